// Per-call cost of the special functions against the standard library and
// Boost.Math. Each iteration evaluates the routine over a fixed set of inputs
// spread across its branches; the results are summed so the calls stay.
//
// The Ratio/* benchmarks time this library and its peer over the same inputs
// within one run and report ours/peer as the counter "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "stat.h"

#ifdef MORVANE_HAVE_BOOST_MATH
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#endif

namespace {

constexpr int kInputs = 1024;

std::vector<float> uniform(float lo, float hi, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(kInputs);
  for (float& x : v) x = dist(gen);
  return v;
}

// Arguments of the log-gamma benchmarks (0.1 .. 50) and of erfc (-3 .. 9).
const std::vector<float>& gammaArgs() {
  static const std::vector<float> v = uniform(0.1f, 50.0f, 1);
  return v;
}
const std::vector<float>& erfcArgs() {
  static const std::vector<float> v = uniform(-3.0f, 9.0f, 2);
  return v;
}

// (a, x) for the incomplete gamma, both branches; (a, b, x) for the beta.
struct GammaArg {
  float a, x;
};
struct BetaArg {
  float a, b, x;
};
const std::vector<GammaArg>& gammqArgs() {
  static const std::vector<GammaArg> v = [] {
    const auto a = uniform(0.5f, 20.0f, 3);
    const auto f = uniform(0.1f, 3.0f, 4);
    std::vector<GammaArg> out;
    for (int i = 0; i < kInputs; ++i) out.push_back({a[i], a[i] * f[i]});
    return out;
  }();
  return v;
}
const std::vector<BetaArg>& betaiArgs() {
  static const std::vector<BetaArg> v = [] {
    const auto a = uniform(0.5f, 20.0f, 5);
    const auto b = uniform(0.5f, 20.0f, 6);
    const auto x = uniform(0.01f, 0.99f, 7);
    std::vector<BetaArg> out;
    for (int i = 0; i < kInputs; ++i) out.push_back({a[i], b[i], x[i]});
    return out;
  }();
  return v;
}

double runGammln() {
  double s = 0;
  for (const float x : gammaArgs()) s += gammln(static_cast<double>(x));
  return s;
}
double runLgamma() {
  double s = 0;
  for (const float x : gammaArgs()) s += std::lgamma(static_cast<double>(x));
  return s;
}
float runErfcc() {
  float s = 0;
  for (const float x : erfcArgs()) s += erfcc(x);
  return s;
}
float runErfcf() {
  float s = 0;
  for (const float x : erfcArgs()) s += std::erfc(x);
  return s;
}
float runGammq() {
  float s = 0;
  for (const auto& g : gammqArgs()) s += gammq(g.a, g.x);
  return s;
}
float runBetai() {
  float s = 0;
  for (const auto& g : betaiArgs()) s += betai(g.a, g.b, g.x);
  return s;
}
#ifdef MORVANE_HAVE_BOOST_MATH
float runBoostGammaQ() {
  float s = 0;
  for (const auto& g : gammqArgs()) s += boost::math::gamma_q(g.a, g.x);
  return s;
}
float runBoostIbeta() {
  float s = 0;
  for (const auto& g : betaiArgs()) s += boost::math::ibeta(g.a, g.b, g.x);
  return s;
}
#endif

template <class F>
void perCall(benchmark::State& state, F f) {
  for (auto _ : state) benchmark::DoNotOptimize(f());
  state.SetItemsProcessed(state.iterations() * kInputs);
}

// Ours and the peer alternate within every iteration, so both see the same
// machine state; the counter is the ratio of their total times.
template <class F, class G>
void ratio(benchmark::State& state, F ours, G peer) {
  using Clock = std::chrono::steady_clock;
  Clock::duration tOurs{}, tPeer{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(peer());
    auto t2 = Clock::now();
    tOurs += t1 - t0;
    tPeer += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(tOurs).count() / std::chrono::duration<double>(tPeer).count();
}

void BM_gammln(benchmark::State& s) { perCall(s, runGammln); }
void BM_std_lgamma(benchmark::State& s) { perCall(s, runLgamma); }
void BM_erfcc(benchmark::State& s) { perCall(s, runErfcc); }
void BM_std_erfc_float(benchmark::State& s) { perCall(s, runErfcf); }
void BM_gammq(benchmark::State& s) { perCall(s, runGammq); }
void BM_betai(benchmark::State& s) { perCall(s, runBetai); }
void Ratio_gammln_over_std_lgamma(benchmark::State& s) { ratio(s, runGammln, runLgamma); }
void Ratio_erfcc_over_std_erfc_float(benchmark::State& s) { ratio(s, runErfcc, runErfcf); }
BENCHMARK(BM_gammln);
BENCHMARK(BM_std_lgamma);
BENCHMARK(BM_erfcc);
BENCHMARK(BM_std_erfc_float);
BENCHMARK(BM_gammq);
BENCHMARK(BM_betai);
BENCHMARK(Ratio_gammln_over_std_lgamma);
BENCHMARK(Ratio_erfcc_over_std_erfc_float);

#ifdef MORVANE_HAVE_BOOST_MATH
void BM_boost_gamma_q(benchmark::State& s) { perCall(s, runBoostGammaQ); }
void BM_boost_ibeta(benchmark::State& s) { perCall(s, runBoostIbeta); }
void Ratio_gammq_over_boost_gamma_q(benchmark::State& s) { ratio(s, runGammq, runBoostGammaQ); }
void Ratio_betai_over_boost_ibeta(benchmark::State& s) { ratio(s, runBetai, runBoostIbeta); }
BENCHMARK(BM_boost_gamma_q);
BENCHMARK(BM_boost_ibeta);
BENCHMARK(Ratio_gammq_over_boost_gamma_q);
BENCHMARK(Ratio_betai_over_boost_ibeta);
#endif

}  // namespace
