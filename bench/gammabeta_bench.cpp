// Per-call cost of the special functions against the standard library and
// Boost.Math. Each iteration evaluates the routine over a fixed set of inputs
// spread across its branches; the results are summed so the calls stay.
//
// gammln and erfcc are timed on two input sets: random points (/random) and an
// even grid (/grid: 1000 points over [0.1, 100] for gammln, 1001 over [-5, 5]
// for erfcc). On the grid each also has a floor: the C library calls that its
// formula cannot do without, timed alone over the same points with the
// arguments the formula hands them. gammln takes two logarithms per point
// (ln(x + 5.5) and that of the scaled Lanczos sum), erfcc one exponential.
// Neither routine can be faster than its floor.
//
// The Ratio/* benchmarks time this library and its peer over the same inputs
// within one run and report ours/peer as the counter "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "stat.h"

// Called as the library calls them: through the GOT, without a PLT stub.
#if defined(__GNUC__) && !defined(__clang__)
extern "C" double exp(double) __attribute__((noplt));
extern "C" double log(double) __attribute__((noplt));
#endif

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

// n points evenly spread over [lo, hi], ends included.
std::vector<float> grid(float lo, float hi, int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i)
    v[i] = static_cast<float>(lo + (static_cast<double>(hi) - lo) * i / (n - 1));
  return v;
}
const std::vector<float>& gammaGrid() {
  static const std::vector<float> v = grid(0.1f, 100.0f, 1000);
  return v;
}
const std::vector<float>& erfcGrid() {
  static const std::vector<float> v = grid(-5.0f, 5.0f, 1001);
  return v;
}

// The arguments of gammln's two logarithms at each grid point: t = x + 5.5 and
// w = sqrt(2 pi) * (Lanczos sum) / x, which is Gamma(x) e^t / t^(x + 0.5) up to
// the series' error.
struct LogArgs {
  double t, w;
};
const std::vector<LogArgs>& gammlnLogArgs() {
  static const std::vector<LogArgs> v = [] {
    std::vector<LogArgs> out;
    for (const float xf : gammaGrid()) {
      const double x = xf, t = x + 5.5;
      out.push_back({t, std::exp(std::lgamma(x) + t - (x + 0.5) * std::log(t))});
    }
    return out;
  }();
  return v;
}
// The argument of erfcc's exponential at each grid point: erfc(|x|) = t e^e
// with t = 1/(1 + |x|/2), so e = ln(erfc(|x|) / t) up to the fit's error.
const std::vector<double>& erfccExpArgs() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    for (const float xf : erfcGrid()) {
      const double z = std::fabs(static_cast<double>(xf)), t = 1.0 / (1.0 + 0.5 * z);
      out.push_back(std::log(std::erfc(z) / t));
    }
    return out;
  }();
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

double gammlnOver(const std::vector<float>& xs) {
  double s = 0;
  for (const float x : xs) s += gammln(static_cast<double>(x));
  return s;
}
double lgammaOver(const std::vector<float>& xs) {
  double s = 0;
  for (const float x : xs) s += std::lgamma(static_cast<double>(x));
  return s;
}
float erfccOver(const std::vector<float>& xs) {
  float s = 0;
  for (const float x : xs) s += erfcc(x);
  return s;
}
float erfcfOver(const std::vector<float>& xs) {
  float s = 0;
  for (const float x : xs) s += std::erfc(x);
  return s;
}
double runGammln() { return gammlnOver(gammaArgs()); }
double runLgamma() { return lgammaOver(gammaArgs()); }
float runErfcc() { return erfccOver(erfcArgs()); }
float runErfcf() { return erfcfOver(erfcArgs()); }
double runGammlnGrid() { return gammlnOver(gammaGrid()); }
double runLgammaGrid() { return lgammaOver(gammaGrid()); }
float runErfccGrid() { return erfccOver(erfcGrid()); }
float runErfcfGrid() { return erfcfOver(erfcGrid()); }
// The floors: only the C library calls, summed as the routines' results are.
double runGammlnFloor() {
  double s = 0;
  for (const LogArgs& a : gammlnLogArgs()) s += std::log(a.w) - std::log(a.t);
  return s;
}
float runErfccFloor() {
  float s = 0;
  for (const double e : erfccExpArgs()) s += static_cast<float>(std::exp(e));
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
void perCall(benchmark::State& state, F f, int points = kInputs) {
  for (auto _ : state) benchmark::DoNotOptimize(f());
  state.SetItemsProcessed(state.iterations() * points);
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

void BM_gammln(benchmark::State& s, double (*f)(), int points) { perCall(s, f, points); }
void BM_std_lgamma(benchmark::State& s, double (*f)(), int points) { perCall(s, f, points); }
void BM_gammln_floor(benchmark::State& s, double (*f)(), int points) { perCall(s, f, points); }
void BM_erfcc(benchmark::State& s, float (*f)(), int points) { perCall(s, f, points); }
void BM_std_erfc_float(benchmark::State& s, float (*f)(), int points) { perCall(s, f, points); }
void BM_erfcc_floor(benchmark::State& s, float (*f)(), int points) { perCall(s, f, points); }
void BM_gammq(benchmark::State& s) { perCall(s, runGammq); }
void BM_betai(benchmark::State& s) { perCall(s, runBetai); }
void Ratio_gammln_over_std_lgamma(benchmark::State& s) { ratio(s, runGammln, runLgamma); }
void Ratio_erfcc_over_std_erfc_float(benchmark::State& s) { ratio(s, runErfcc, runErfcf); }
BENCHMARK_CAPTURE(BM_gammln, random, runGammln, kInputs);
BENCHMARK_CAPTURE(BM_std_lgamma, random, runLgamma, kInputs);
BENCHMARK_CAPTURE(BM_gammln, grid, runGammlnGrid, 1000);
BENCHMARK_CAPTURE(BM_std_lgamma, grid, runLgammaGrid, 1000);
BENCHMARK_CAPTURE(BM_gammln_floor, grid, runGammlnFloor, 1000);
BENCHMARK_CAPTURE(BM_erfcc, random, runErfcc, kInputs);
BENCHMARK_CAPTURE(BM_std_erfc_float, random, runErfcf, kInputs);
BENCHMARK_CAPTURE(BM_erfcc, grid, runErfccGrid, 1001);
BENCHMARK_CAPTURE(BM_std_erfc_float, grid, runErfcfGrid, 1001);
BENCHMARK_CAPTURE(BM_erfcc_floor, grid, runErfccFloor, 1001);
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
