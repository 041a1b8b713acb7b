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
// Each sum runs alone ("BM_...") and in a round-robin trial with its peer
// ("Pair/...", the ratio ours / peer in the counter "ratio").

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_ratios.h"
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

// A side that evaluates one of the run* sums above (nothing to restore).
template <class R>
morvane_bench::SideMaker over(R (*sum)()) {
  return [sum] { return morvane_bench::Side{[] {}, [sum] { morvane_bench::keep(sum()); }}; };
}

}  // namespace

int main(int argc, char** argv) {
  morvane_bench::Comparisons c;
  const auto ns = benchmark::kNanosecond;
  c.add("BM_gammln", "BM_std_lgamma", "random", over(runGammln), over(runLgamma), ns);
  c.add("BM_gammln", "BM_std_lgamma", "grid", over(runGammlnGrid), over(runLgammaGrid), ns);
  c.add("BM_gammln", "BM_gammln_floor", "grid", over(runGammlnGrid), over(runGammlnFloor), ns);
  c.add("BM_gammln_floor", "BM_std_lgamma", "grid", over(runGammlnFloor), over(runLgammaGrid), ns);
  c.add("BM_erfcc", "BM_std_erfc_float", "random", over(runErfcc), over(runErfcf), ns);
  c.add("BM_erfcc", "BM_std_erfc_float", "grid", over(runErfccGrid), over(runErfcfGrid), ns);
  c.add("BM_erfcc", "BM_erfcc_floor", "grid", over(runErfccGrid), over(runErfccFloor), ns);
  c.add("BM_erfcc_floor", "BM_std_erfc_float", "grid", over(runErfccFloor), over(runErfcfGrid), ns);
#ifdef MORVANE_HAVE_BOOST_MATH
  c.add("BM_gammq", "BM_boost_gamma_q", "", over(runGammq), over(runBoostGammaQ));
  c.add("BM_betai", "BM_boost_ibeta", "", over(runBetai), over(runBoostIbeta));
#endif
  return morvane_bench::runBenchmarks(argc, argv);
}
