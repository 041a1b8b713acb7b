#ifndef MORVANE_BENCH_FIT_SERIES_H
#define MORVANE_BENCH_FIT_SERIES_H

// Batches of noisy series for fit_many, the same in every program that times
// them: a Gaussian peak on 80 points (three parameters) and a mono-exponential
// decay over 8 echoes (two), each series with its own noise.

#include <cmath>
#include <random>
#include <vector>

#include "morvane_fit.h"
#include "stat.h"

namespace morvane_bench {

struct FitSeries {
  int ndata = 0, ma = 0;
  std::vector<float> x, y, sig, a0;
  morvane::ModelFunction model = nullptr;
  std::size_t count() const { return y.size() / static_cast<std::size_t>(ndata); }
  morvane::FitManyInput input() const {
    morvane::FitManyInput in;
    in.x = x.data();
    in.y = y.data();
    in.sig = sig.data();
    in.a0 = a0.data();
    in.count = count();
    in.ndata = ndata;
    in.ma = ma;
    in.model = model;
    return in;
  }
};

// "gauss": B exp(-((x - E)/G)^2) with (B, E, G) = (2, 5, 1.2) on x in (0, 10],
// noise 0.05; "exp": S0 exp(-x/T2), S0 = 1000, T2 from 30 to 120 ms, echoes
// 10..80 ms, noise 10.
inline FitSeries fitSeries(bool gauss, std::size_t count) {
  FitSeries s;
  std::mt19937 gen(2027);
  if (gauss) {
    s.ndata = 80;
    s.ma = 3;
    s.model = fgauss;
    s.a0 = {1.6f, 4.6f, 1.0f};
    for (int i = 1; i <= s.ndata; i++) s.x.push_back(10.0f * static_cast<float>(i) / 80.0f);
  } else {
    s.ndata = 8;
    s.ma = 2;
    s.model = morvane::fexp;
    s.a0 = {800.0f, 60.0f};
    for (int i = 1; i <= s.ndata; i++) s.x.push_back(10.0f * static_cast<float>(i));
  }
  const float sigma = gauss ? 0.05f : 10.0f;
  std::normal_distribution<float> noise(0.0f, sigma);
  std::uniform_real_distribution<float> t2(30.0f, 120.0f);
  for (std::size_t k = 0; k < count; k++) {
    const float decay = t2(gen);
    for (float x : s.x) {
      const float u = (x - 5.0f) / 1.2f;
      const float clean = gauss ? 2.0f * std::exp(-u * u) : 1000.0f * std::exp(-x / decay);
      s.y.push_back(clean + noise(gen));
    }
  }
  s.sig.assign(s.x.size(), sigma);
  return s;
}

}  // namespace morvane_bench

#endif
