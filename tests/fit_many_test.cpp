// Fit objects with their own storage, whole fits under the stopping rule, and
// fit_many over threads: the same bits as the global mrqmin, and as each
// series fitted alone, whatever the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "arrays.h"
#include "bits.h"
#include "fatal.h"
#include "morvane_errors.h"
#include "morvane_fit.h"
#include "stat.h"

namespace {

using morvane::FitStatus;
using morvane_test::bits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two noisy Gaussians on 0..10: x, y and sigma, 1-based (element 0 unused).
struct Series {
  std::vector<float> x, y, sig;
  // The vectors hold one placeholder more than there are points, so it is taken off again: 61
  // stored values give n() = 60.
  int n() const { return static_cast<int>(x.size()) - 1; }
};

// Samples the curve that truth describes and adds normal noise of standard deviation 0.05, the
// same value stored as sigma. The generator is seeded per call, so the same n and seed give the
// same series. x depends on n alone, which lets gaussianBatch share one x among series of
// different seeds.
Series gaussians(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  float truth[] = {0, 3.0f, 3.0f, 1.0f, 2.0f, 6.5f, 1.5f};
  // Each vector starts with its placeholder, so the first push_back lands at index 1, where a
  // 1-based routine looks for the first point.
  Series s{{0}, {0}, {0}};
  for (int i = 1; i <= n; i++) {
    // i starts at 1, so the grid leaves out 0 itself: for n = 50 it runs 0.2, 0.4, ... 10.
    const float x = 10.0f * static_cast<float>(i) / static_cast<float>(n);
    // fgauss writes derivatives as well as the value. Seven elements give it indices 1 to 6; only
    // y is used here.
    float y, dyda[7];
    fgauss(x, truth, &y, dyda, 6);
    s.x.push_back(x);
    s.y.push_back(y + noise(gen));
    s.sig.push_back(0.05f);
  }
  return s;
}

// Everything a driven fit leaves after each call, as bits.
using Trace = std::vector<std::uint32_t>;

// Runs one fit by hand through step, which gets the call's index and then the arguments of mrqmin.
// There are calls + 1 steps: the first initialises, the last finishes, and those between iterate
// with whatever alamda the step before left. Recording the state after each one makes two traces
// differ at the first call that diverges, not just at the end result.
template <class Step>
Trace drive(Series& s, const std::vector<float>& start, int calls, Step step) {
  // ma is read before the placeholder goes into a; taken from a afterwards it would be one too
  // large.
  const int ma = static_cast<int>(start.size());
  std::vector<float> a(start);
  a.insert(a.begin(), 0.0f);
  std::vector<int> ia(ma + 1, 1);
  ia[3] = 0;  // one held parameter
  morvane_test::Matrix covar(ma, ma), alpha(ma, ma);
  // A negative alamda makes the first step an initialising one.
  float chisq = 0, alamda = -1;
  Trace t;
  for (int c = 0; c <= calls; c++) {
    // Zero replaces the damping factor reached so far and asks for the closing step. For calls =
    // 25 that is step 25, the 26th.
    if (c == calls) alamda = 0;  // the final call
    step(c, s.x.data(), s.y.data(), s.sig.data(), s.n(), a.data(), ia.data(), ma, covar.m, alpha.m,
         &chisq, fgauss, &alamda);
    for (int j = 1; j <= ma; j++) t.push_back(bits(a[j]));
    for (float v : covar.flat()) t.push_back(bits(v));
    t.push_back(bits(chisq));
    t.push_back(bits(alamda));
  }
  return t;
}

// Starting values 0-based and near the truth used in gaussians, but off it in each parameter, so
// that a fit has some way to go.
const std::vector<float> kStart = {2.5f, 2.6f, 1.3f, 1.6f, 6.9f, 1.2f};

// The reference traces are made one after another with the global mrqmin, then the same data are
// fitted by objects on eight threads at once. The series differ in length (60 to 130 points) and
// in seed, so state leaking from one fit into another would change a trace.
TEST(LevenbergMarquardt, ObjectsOnEightThreadsGiveTheGlobalMrqminsBits) {
  constexpr int kThreads = 8, kCalls = 25;
  std::vector<Series> data;
  for (int t = 0; t < kThreads; t++) data.push_back(gaussians(60 + 10 * t, 100 + t));

  std::vector<Trace> serial;
  for (int t = 0; t < kThreads; t++)
    serial.push_back(drive(data[t], kStart, kCalls, [](int, auto... args) { mrqmin(args...); }));

  // Sized before the threads start: each thread assigns its own element, so the vector does not
  // reallocate under them and no lock is needed.
  std::vector<Trace> concurrent(kThreads);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the thread runs.
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      // Half way through, the fit moves to another object and goes on there.
      morvane::LevenbergMarquardt first, second;
      concurrent[t] = drive(data[t], kStart, kCalls, [&](int call, auto... args) {
        // With 25 calls the move comes just before call 12: calls 0 to 11 run on first, 12 to 25
        // on second. State lost in the move would show as a difference from the serial trace.
        if (call == kCalls / 2) second = std::move(first);
        morvane::LevenbergMarquardt& lm = call < kCalls / 2 ? first : second;
        lm.mrqmin(args...);
        if (call == kCalls / 2) {
          // A moved-from object must no longer count as having a fit under way.
          EXPECT_FALSE(first.active());
        }
      });
      EXPECT_FALSE(second.active());  // the final call ended the fit
    });
  // The traces may be read only after the joins.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(concurrent[t], serial[t]) << "thread " << t;
}

TEST(LevenbergMarquardt, MisuseIsTheGlobalMrqminsError) {
  Series s = gaussians(20, 1);
  std::vector<float> a = {0, 1, 5, 1};
  std::vector<int> ia = {0, 1, 1, 1};
  morvane_test::Matrix covar(3, 3), alpha(3, 3);
  // alamda = 0 asks for the closing step although no call with a negative value has started a fit.
  float chisq = 0, alamda = 0;
  morvane::LevenbergMarquardt lm;
  // While this object lives, a numerical error arrives as an exception, so the message can be
  // checked without a child process.
  const morvane::throw_on_error scope;
  try {
    lm.mrqmin(s.x.data(), s.y.data(), s.sig.data(), s.n(), a.data(), ia.data(), 3, covar.m, alpha.m,
              &chisq, fgauss, &alamda);
    FAIL() << "no error";
  } catch (const morvane::numerical_error& e) {
    EXPECT_STREQ(e.what(), "mrqmin: no fit under way; initialise with alamda < 0 first");
  }
}

// Outside an error scope the object's misuse, and a singular system, end the
// process as the global mrqmin's do.
TEST(LevenbergMarquardtDeath, MisuseAndSingularSystemsEndTheProcess) {
  // In this style the child re-executes the test binary instead of carrying on from a bare fork,
  // so it does not inherit the state of a process that may have run threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Series s = gaussians(20, 1);
  // a and alamda are taken by value because mrqmin receives pointers to them: each death statement
  // works on its own copies.
  const auto call = [&s](morvane::LevenbergMarquardt& lm, std::vector<float> a, float alamda) {
    std::vector<int> ia = {0, 1, 1, 1};
    morvane_test::Matrix covar(3, 3), alpha(3, 3);
    float chisq = 0;
    lm.mrqmin(s.x.data(), s.y.data(), s.sig.data(), s.n(), a.data(), ia.data(), 3, covar.m, alpha.m,
              &chisq, fgauss, &alamda);
  };
  EXPECT_NR_FATAL(
      {
        morvane::LevenbergMarquardt lm;
        call(lm, {0, 1, 5, 1}, 0.001f);
      },
      "mrqmin: no fit under way; initialise with alamda < 0 first");
  // No amplitude: the derivatives by centre and width vanish.
  EXPECT_NR_FATAL(
      {
        morvane::LevenbergMarquardt lm;
        call(lm, {0, 0, 5, 1}, -1.0f);
      },
      "gaussj: Singular Matrix-2");
}

// ---------------------------------------------------------------------------
// fit_many
// ---------------------------------------------------------------------------

// K series of the two-Gaussian model over one x, 0-based and contiguous.
struct Batch {
  // n is points per series and ma parameters per series. y holds one row of n values per series,
  // while sig and a0 hold either one shared row or a row per series. n must be set before count()
  // divides by it.
  int n = 0, ma = 6;
  std::vector<float> x, y, sig, a0;
  std::size_t count() const { return y.size() / static_cast<std::size_t>(n); }
  // The result points into this batch's vectors, so the batch must outlive it and the vectors must
  // not be resized meanwhile. Sizes tell shared rows from per-series ones: with 90 series of 50
  // points, 4500 sigmas exceed the 50 x values and count as per series, while 50 would be shared.
  // With a single series both readings reach the same row.
  morvane::FitManyInput input() const {
    morvane::FitManyInput in;
    in.x = x.data();
    in.y = y.data();
    in.sig = sig.data();
    in.sig_per_series = sig.size() > x.size();
    in.a0 = a0.data();
    in.a0_per_series = a0.size() > static_cast<std::size_t>(ma);
    in.count = count();
    in.ndata = n;
    in.ma = ma;
    in.model = fgauss;
    return in;
  }
  // The pointer is into v itself, so tests plant bad values by writing through it. len must be the
  // row length of that array: n for y and sig, ma for a0.
  float* row(std::vector<float>& v, std::size_t k, int len) { return v.data() + k * len; }
};

// Series k takes seed 7 + k whatever the count, so a smaller batch equals the beginning of a
// larger one with the same n. The begin() + 1 drops the placeholder, since fit_many takes 0-based
// arrays.
Batch gaussianBatch(std::size_t count, int n) {
  Batch b;
  b.n = n;
  for (std::size_t k = 0; k < count; k++) {
    Series s = gaussians(n, 7 + static_cast<unsigned>(k));
    if (k == 0) b.x.assign(s.x.begin() + 1, s.x.end());
    b.y.insert(b.y.end(), s.y.begin() + 1, s.y.end());
    b.sig.insert(b.sig.end(), s.sig.begin() + 1, s.sig.end());
    b.a0.insert(b.a0.end(), kStart.begin(), kStart.end());
  }
  return b;
}

// The batch's arrays as bits, for comparisons that NaN does not defeat.
Trace batchBits(const morvane::FitBatch& r) {
  // Messages are left out of the trace; expectEachSeriesAlone compares them.
  Trace t;
  for (float v : r.a) t.push_back(bits(v));
  for (float v : r.var) t.push_back(bits(v));
  for (float v : r.chisq) t.push_back(bits(v));
  for (long long v : r.iterations) t.push_back(static_cast<std::uint32_t>(v));
  for (FitStatus v : r.status) t.push_back(static_cast<std::uint32_t>(v));
  return t;
}

morvane::FitBatch runBatch(const Batch& b, unsigned threads) {
  morvane::FitManyOptions options;
  options.threads = threads;
  return morvane::fit_many(b.input(), options);
}

// fit_many against each series fitted alone with LevenbergMarquardt::fit on
// 1-based copies: status, steps, message and the bits of a, var and chisq.
void expectEachSeriesAlone(const morvane::FitManyInput& in, const morvane::FitBatch& r) {
  // in.skip is not consulted here, so a batch with masked series must not be passed: they would be
  // fitted and their status would differ.
  const int n = in.ndata, ma = in.ma;
  std::vector<int> ia(ma + 1, 1);
  // hold is 0-based and true for a fixed parameter, ia is 1-based and nonzero for a fitted one.
  // Thus {false, false, true} becomes ia[1] = 1, ia[2] = 1, ia[3] = 0, and a null hold fits all.
  for (int j = 1; j <= ma; j++) ia[j] = in.hold && in.hold[j - 1] ? 0 : 1;
  morvane::LevenbergMarquardt lm;  // one object for every series, as a worker has
  for (std::size_t k = 0; k < in.count; k++) {
    const float* sig = in.sig ? in.sig + (in.sig_per_series ? k * n : 0) : nullptr;
    const float* a0 = in.a0 + (in.a0_per_series ? k * ma : 0);
    std::vector<float> x(in.x, in.x + n), y(in.y + k * n, in.y + k * n + n), a(a0, a0 + ma);
    std::vector<float> s = sig ? std::vector<float>(sig, sig + n) : std::vector<float>(n, 1.0f);
    // The placeholders go in after the rows are copied, turning the 0-based copies into the
    // 1-based arrays that fit takes.
    for (auto* v : {&x, &y, &a, &s}) v->insert(v->begin(), 0.0f);
    morvane_test::Matrix covar(ma, ma), alpha(ma, ma);
    float chisq = kNaN;
    const morvane::FitOutcome o = lm.fit(x.data(), y.data(), s.data(), n, a.data(), ia.data(), ma,
                                         covar.m, alpha.m, &chisq, in.model, {});
    ASSERT_EQ(r.status[k], o.status) << k;
    EXPECT_EQ(r.iterations[k], o.steps) << k;
    EXPECT_EQ(r.message[k], o.message) << k;
    // For series rejected before a step, fit_many is expected to give NaN in place of parameters
    // and chi-square, so only status, steps and message are compared with the lone fit.
    if (o.status == FitStatus::not_finite && o.steps == 0) continue;
    EXPECT_EQ(bits(r.chisq[k]), bits(chisq)) << k;
    // A fit that broke off has no final covariance, so its variances are not compared.
    const bool finished = o.status != FitStatus::singular && o.status != FitStatus::not_finite;
    for (int j = 0; j < ma; j++) {
      EXPECT_EQ(bits(r.a[k * ma + j]), bits(a[j + 1])) << k << ", " << j;
      if (finished) {
        EXPECT_EQ(bits(r.var[k * ma + j]), bits(covar[j + 1][j + 1])) << k << ", " << j;
      }
    }
  }
}

TEST(FitMany, OneAndFifteenThreadsGiveIdenticalArraysEqualToEachSeriesAlone) {
  Batch b = gaussianBatch(90, 50);
  // The single-thread run is the reference: the other two must equal it, and it alone is then held
  // against the lone fits.
  const morvane::FitBatch one = runBatch(b, 1), many = runBatch(b, 15), all = runBatch(b, 0);
  EXPECT_EQ(batchBits(many), batchBits(one));
  EXPECT_EQ(batchBits(all), batchBits(one));
  // Every series finishes its fit, so every variance is compared too.
  for (std::size_t k = 0; k < b.count(); k++)
    ASSERT_TRUE(one.status[k] != FitStatus::singular && one.status[k] != FitStatus::not_finite)
        << k;
  expectEachSeriesAlone(b.input(), one);
  // Guards against agreement that means little: more than 80 of the 90 fits must really converge.
  EXPECT_GT(std::count(one.status.begin(), one.status.end(), FitStatus::converged), 80);
}

// fgauss through a pointer that is not the built-in one: the point-by-point path.
void gaussCallback(float x, float* a, float* y, float* dyda, int na) { fgauss(x, a, y, dyda, na); }

TEST(FitMany, EveryModelPathGivesEachSeriesAlonesBits) {
  // One Gaussian on 40 points, its starts spread so that some fits fail.
  Batch g;
  g.n = 40;
  g.ma = 3;
  std::mt19937 gen(11);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  // Factors from 0.5 to 1.5 put the start centres anywhere from 2.5 to 7.5 around the true 5.
  std::uniform_real_distribution<float> spread(0.5f, 1.5f);
  for (int i = 1; i <= g.n; i++) g.x.push_back(10.0f * static_cast<float>(i) / 40.0f);
  for (std::size_t k = 0; k < 60; k++) {
    float truth[] = {0, 2.0f, 5.0f, 1.2f}, v, d[4];
    for (float x : g.x) {
      fgauss(x, truth, &v, d, 3);
      g.y.push_back(v + noise(gen));
      // Sigma cycles through 0.04, 0.06 and 0.08 from series to series, so using another series'
      // row would change the weights.
      g.sig.push_back(0.04f + 0.02f * static_cast<float>(k % 3));
    }
    // Values in a braced list are evaluated left to right, so the three draws come in a fixed
    // order and the starts are reproducible.
    g.a0.insert(g.a0.end(), {2.0f * spread(gen), 5.0f * spread(gen), 1.2f * spread(gen)});
  }
  g.row(g.a0, 5, 3)[0] = 0.0f;    // no amplitude: singular, and the worker goes on
  // The value itself still fits a float, whose limit is about 3.4e38; it is the squared residual
  // that does not.
  g.row(g.y, 9, g.n)[3] = 1e38f;  // chi-square overflows
  // A partial triple: a fourth parameter with no effect, held.
  Batch partial = g;
  // The copy was made after the two bad series were planted, so it has them too. Parameter rows
  // grow from three to four values, which means a0 has to be rebuilt with the new stride.
  partial.ma = 4;
  partial.a0.clear();
  for (std::size_t k = 0; k < g.count(); k++) {
    partial.a0.insert(partial.a0.end(), g.row(g.a0, k, 3), g.row(g.a0, k, 3) + 3);
    partial.a0.push_back(7.0f);
  }
  // Mono-exponential decays.
  Batch e;
  e.n = 8;
  e.ma = 2;
  for (int i = 1; i <= 8; i++) e.x.push_back(10.0f * static_cast<float>(i));
  std::normal_distribution<float> echoNoise(0.0f, 10.0f);
  for (std::size_t k = 0; k < 60; k++) {
    const float t2 = 30.0f + static_cast<float>(k);
    for (float x : e.x) e.y.push_back(1000.0f * std::exp(-x / t2) + echoNoise(gen));
    e.a0.insert(e.a0.end(), {900.0f, 60.0f});
  }
  // Eight sigmas for eight x values: input() reads this as one row shared by all 60 series.
  e.sig.assign(8, 10.0f);

  // Each hold array must have as many elements as its batch's ma: three for g, four for partial,
  // two for e.
  const bool holdWidth[] = {false, false, true};
  const bool holdFourth[] = {false, false, false, true};
  const bool holdAmplitude[] = {true, false};
  struct Case {
    const char* name;
    const Batch* batch;
    morvane::ModelFunction model;
    const bool* hold;
    bool noSig;
  };
  const Case cases[] = {
      {"gauss", &g, fgauss, nullptr, false},
      {"gauss, width held", &g, fgauss, holdWidth, false},
      {"gauss, sig all ones", &g, fgauss, nullptr, true},
      {"gauss, partial triple held", &partial, fgauss, holdFourth, false},
      {"gauss, partial triple fitted", &partial, fgauss, nullptr, false},
      {"gauss by callback", &g, gaussCallback, holdWidth, false},
      {"exp", &e, morvane::fexp, nullptr, false},
      {"exp, amplitude held", &e, morvane::fexp, holdAmplitude, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    morvane::FitManyInput in = c.batch->input();
    // input() sets fgauss and no hold, so both are replaced for the case at hand.
    in.model = c.model;
    in.hold = c.hold;
    if (c.noSig) in.sig = nullptr;
    morvane::FitManyOptions options;
    options.threads = 1;
    const morvane::FitBatch one = morvane::fit_many(in, options);
    options.threads = 4;
    // Four threads are compared with one, then the one-thread result with lone fits, which covers
    // both thread counts.
    EXPECT_EQ(batchBits(morvane::fit_many(in, options)), batchBits(one));
    expectEachSeriesAlone(in, one);
  }
}

// A model whose second parameter barely enters: its curvature is subnormal, so
// the covariance's diagonal overflows to infinity.
void faintSlope(float x, float* a, float* y, float* dyda, int) {
  *y = a[1] + a[2] * 1e-21f * x;
  dyda[1] = 1.0f;
  // For x = 0 to 7 the squares add up to 140, so the curvature is about 1.4e-40, below the
  // smallest normal float of about 1.2e-38. Its reciprocal, about 7e39, is above the float limit
  // of 3.4e38.
  dyda[2] = 1e-21f * x;
}

TEST(FitMany, FailingSeriesGetTheirStatusAndLeaveTheOthersUnchanged) {
  // The untouched copy supplies the expected results for the series that are left alone in b.
  Batch clean = gaussianBatch(40, 50);
  Batch b = clean;
  // Per-series starts: series 3 starts with no amplitude, so the derivatives
  // by its centre and width vanish and the damped system is singular.
  b.row(b.a0, 3, 6)[0] = 0.0f;
  // Both amplitudes, at offsets 0 and 3 of the row, are cleared, so neither Gaussian has a centre
  // or width that affects the curve.
  b.row(b.a0, 3, 6)[3] = 0.0f;
  b.row(b.y, 11, b.n)[7] = kNaN;    // NaN data
  b.row(b.sig, 17, b.n)[2] = 0.0f;  // an infinite weight
  b.row(b.a0, 23, 6)[1] = kNaN;     // a NaN start
  // A plain bool array, because std::vector<bool> cannot hand out a bool pointer. The trailing
  // parentheses set the elements to false, and the array must live until fit_many returns.
  std::unique_ptr<bool[]> skip(new bool[b.count()]());
  skip[29] = true;
  morvane::FitManyInput in = b.input();
  in.skip = skip.get();
  morvane::FitManyOptions options;
  options.threads = 6;
  const morvane::FitBatch r = morvane::fit_many(in, options);
  const morvane::FitBatch expected = runBatch(clean, 1);

  EXPECT_EQ(r.status[3], FitStatus::singular);
  EXPECT_EQ(r.message[3], "gaussj: Singular Matrix-2");
  EXPECT_EQ(r.iterations[3], 0);  // the initialising call failed
  // A singular start leaves the parameters as given rather than NaN; element 19 is the first
  // centre of series 3.
  EXPECT_EQ(r.a[3 * 6 + 1], b.row(b.a0, 3, 6)[1]);
  for (std::size_t k : {11, 17, 23}) {
    EXPECT_EQ(r.status[k], FitStatus::not_finite) << k;
    EXPECT_EQ(r.iterations[k], 0) << k;
    EXPECT_TRUE(std::isnan(r.a[k * 6]) && std::isnan(r.chisq[k])) << k;
  }
  EXPECT_EQ(r.status[29], FitStatus::masked);
  EXPECT_EQ(r.iterations[29], 0);
  for (int j = 0; j < 6; j++)
    EXPECT_TRUE(std::isnan(r.a[29 * 6 + j]) && std::isnan(r.var[29 * 6 + j]));

  for (std::size_t k = 0; k < b.count(); k++) {
    // The five altered series were checked above. The other 35 must match the clean batch,
    // although that ran on one thread and this on six.
    if (k == 3 || k == 11 || k == 17 || k == 23 || k == 29) continue;
    EXPECT_EQ(r.status[k], expected.status[k]) << k;
    EXPECT_TRUE(r.message[k].empty()) << k;
    EXPECT_EQ(r.iterations[k], expected.iterations[k]) << k;
    EXPECT_EQ(bits(r.chisq[k]), bits(expected.chisq[k])) << k;
    for (int j = 0; j < 6; j++) EXPECT_EQ(bits(r.a[k * 6 + j]), bits(expected.a[k * 6 + j]));
  }

  // A covariance that overflows: bad_covariance, with the variance kept.
  Batch faint;
  faint.n = 8;
  faint.ma = 2;
  for (int i = 0; i < 8; i++) faint.x.push_back(static_cast<float>(i));
  for (int i = 0; i < 8; i++) faint.y.push_back(1.0f + 0.01f * static_cast<float>(i % 3));
  faint.sig.assign(8, 1.0f);
  faint.a0 = {0.5f, 1.0f};
  morvane::FitManyInput fin = faint.input();
  fin.model = faintSlope;
  const morvane::FitBatch fr = morvane::fit_many(fin);
  EXPECT_EQ(fr.status[0], FitStatus::bad_covariance);
  // Infinity, NaN and non-positive values all pass this check: the status alone marks the variance
  // as unusable, and the value is not replaced by a good-looking one.
  EXPECT_FALSE(std::isfinite(fr.var[1]) && fr.var[1] > 0.0f) << fr.var[1];
}

TEST(FitMany, HeldParametersAndTheStoppingRule) {
  Batch b = gaussianBatch(6, 50);
  const bool hold[6] = {false, false, true, false, false, false};
  morvane::FitManyInput in = b.input();
  in.hold = hold;
  in.sig = nullptr;  // all ones
  morvane::FitManyOptions options;
  // Three steps are too few for these starts to settle, so all six series must stop at the limit
  // and report exactly 3.
  options.rule.max_iter = 3;
  const morvane::FitBatch r = morvane::fit_many(in, options);
  for (std::size_t k = 0; k < 6; k++) {
    EXPECT_EQ(r.status[k], FitStatus::iteration_limit);
    EXPECT_EQ(r.iterations[k], 3);
    // A held parameter comes back exactly as it started, 1.3, and its variance is exactly zero.
    EXPECT_EQ(r.a[k * 6 + 2], kStart[2]);
    EXPECT_EQ(r.var[k * 6 + 2], 0.0f);
  }
}

TEST(FitMany, ExpRecoversKnownDecayConstants) {
  // Eight echoes, 10 ms apart; T2 from 20 to 150 ms, S0 = 1000, noise 1%.
  Batch b;
  b.n = 8;
  b.ma = 2;
  for (int i = 1; i <= 8; i++) b.x.push_back(10.0f * static_cast<float>(i));
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 10.0f);
  std::vector<float> t2;
  for (int k = 0; k < 50; k++) {
    // The constants are evenly spaced, 130 / 49 or about 2.65 apart, with the last at 150.
    t2.push_back(20.0f + 130.0f * static_cast<float>(k) / 49.0f);
    for (float x : b.x) b.y.push_back(1000.0f * std::exp(-x / t2.back()) + noise(gen));
  }
  // Sigma equals the noise that was added, so the fitted variances are on the true scale and can
  // serve as tolerances below.
  b.sig.assign(8, 10.0f);
  b.a0 = {500.0f, 50.0f};
  morvane::FitManyInput in = b.input();
  in.model = morvane::builtin_model("exp");
  ASSERT_EQ(in.model, &morvane::fexp);
  const morvane::FitBatch r = morvane::fit_many(in);
  for (std::size_t k = 0; k < 50; k++) {
    ASSERT_EQ(r.status[k], FitStatus::converged) << k;
    const float sd = std::sqrt(r.var[k * 2 + 1]);
    EXPECT_NEAR(r.a[k * 2 + 1], t2[k], 4.0f * sd) << k;
    // Bounds the error estimate itself; otherwise a huge sd would let the four-sd check above pass
    // for a poor fit. For a constant of 150, sd must be below 15.
    EXPECT_LT(sd, 0.1f * t2[k]) << k;
    EXPECT_NEAR(r.a[k * 2], 1000.0f, 4.0f * std::sqrt(r.var[k * 2])) << k;
  }
}

TEST(FitMany, ExpModelValueAndDerivatives) {
  float a[] = {0, 2.0f, 4.0f}, y, dyda[3];
  morvane::fexp(8.0f, a, &y, dyda, 2);
  const float e = std::exp(-2.0f);
  EXPECT_EQ(y, 2.0f * e);
  EXPECT_EQ(dyda[1], e);
  // The derivative by the decay constant is a1 * e * x / a2^2, here 2e * (8 / 4) / 4 = e, about
  // 0.135. The order of operations is written out because the comparison is exact.
  EXPECT_EQ(dyda[2], 2.0f * e * 2.0f / 4.0f);
  EXPECT_EQ(morvane::builtin_model("gauss"), &fgauss);
  EXPECT_EQ(morvane::builtin_model("lorentz"), nullptr);
}

void throwingModel(float x, float* a, float* y, float* dyda, int na) {
  // On the 50-point grid the first 25 points, up to x = 5.0, are evaluated normally; the exception
  // comes at 5.2, in the middle of a series.
  if (x > 5.0f) throw std::runtime_error("model failed");
  fgauss(x, a, y, dyda, na);
}

TEST(FitMany, AModelsExceptionStopsTheBatchAndIsRethrown) {
  Batch b = gaussianBatch(64, 50);
  morvane::FitManyInput in = b.input();
  in.model = throwingModel;
  // With four threads the exception has to travel from the place it was thrown to the caller, with
  // the same type as in the single-thread run.
  for (unsigned threads : {1u, 4u}) {
    morvane::FitManyOptions options;
    options.threads = threads;
    EXPECT_THROW(morvane::fit_many(in, options), std::runtime_error) << threads;
  }
  in.ndata = 0;
  // The model still throws runtime_error, so getting invalid_argument shows that the empty size
  // was rejected for itself.
  EXPECT_THROW(morvane::fit_many(in), std::invalid_argument);
  // fexp has two parameters: another count would have it write past the
  // derivatives, or leave some unset.
  in.ndata = 50;
  in.model = morvane::fexp;
  for (int ma : {1, 3}) {
    in.ma = ma;
    EXPECT_THROW(morvane::fit_many(in), std::invalid_argument) << ma;
  }
}

TEST(FitMany, ProgressIsReportedOnTheCallingThreadAndCanStopTheBatch) {
  Batch b = gaussianBatch(200, 50);
  morvane::FitManyOptions options;
  options.threads = 3;
  std::vector<std::size_t> seen;
  const std::thread::id caller = std::this_thread::get_id();
  // seen is filled without a lock, which is sound only because the callback runs on the calling
  // thread, as the first check demands.
  options.progress = [&](std::size_t done) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    seen.push_back(done);
  };
  morvane::fit_many(b.input(), options);
  ASSERT_FALSE(seen.empty());
  // The last report must be the full count, 200; how many come before it is left open.
  EXPECT_EQ(seen.back(), b.count());
  // An exception from the callback is the way to stop a batch: it must come out of fit_many
  // unchanged in type.
  options.progress = [](std::size_t) { throw std::runtime_error("stop"); };
  EXPECT_THROW(morvane::fit_many(b.input(), options), std::runtime_error);
}

}  // namespace
