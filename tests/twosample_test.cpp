// avevar, ttest, tutest and kstwo: exact small cases, independent double
// precision formulas on random samples, degenerate inputs, and the NaN guard
// of kstwo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fatal.h"
#include "nrutil.h"
#include "stat.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kSentinel = -12345.5f;

// The 1-based view of a sample; an empty sample is never addressed.
float* one_based(std::vector<float>& v) { return v.empty() ? nullptr : v.data() - 1; }

std::vector<float> randomSample(size_t n, unsigned seed, float mean, float spread) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> d(mean, spread);
  std::vector<float> x(n);
  for (float& v : x) v = d(gen);
  return x;
}

struct Moments {
  double mean, var;
};

Moments moments(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += v;
  const double m = s / static_cast<double>(x.size());
  double q = 0;
  for (float v : x) q += (v - m) * (v - m);
  return {m, q / static_cast<double>(x.size() - 1)};
}

// ---------------------------------------------------------------------------
// avevar
// ---------------------------------------------------------------------------

TEST(Avevar, MeanAndUnbiasedVariance) {
  std::vector<float> x = {1, 2, 3, 4};
  float ave, var;
  avevar(one_based(x), 4, &ave, &var);
  EXPECT_EQ(ave, 2.5f);
  EXPECT_EQ(var, 5.0f / 3.0f);  // sum of squares 5 over n - 1
}

TEST(Avevar, AgreesWithDoublePrecision) {
  // A large offset: the float sum leaves the mean off by about sqrt(n) ulps,
  // and the e^2/n term removes that error from the variance (without it the
  // variance here is off by 3e-6 relative).
  std::vector<float> x = randomSample(5000, 1, 1000.0f, 0.5f);
  float ave, var;
  avevar(one_based(x), x.size(), &ave, &var);
  const Moments m = moments(x);
  EXPECT_NEAR(ave, m.mean, 5e-6 * m.mean);
  EXPECT_NEAR(var, m.var, 1e-6 * m.var);
}

TEST(Avevar, DegenerateSizesGiveNaN) {
  std::vector<float> one = {7.0f};
  float ave, var;
  avevar(one_based(one), 1, &ave, &var);
  EXPECT_EQ(ave, 7.0f);
  EXPECT_TRUE(std::isnan(var));
  avevar(one_based(one), 0, &ave, &var);
  EXPECT_TRUE(std::isnan(ave));
  EXPECT_TRUE(std::isnan(var));
}

// ---------------------------------------------------------------------------
// ttest / tutest
// ---------------------------------------------------------------------------

using TestFn = void (*)(float*, unsigned long, float*, unsigned long, float*, float*);

struct TCase {
  const char* name;
  TestFn fn;
};
const TCase kTTests[] = {{"ttest", ttest}, {"tutest", tutest}};

TEST(TTests, EqualSizesAndUnitVariancesGiveTheSameT) {
  for (const TCase& c : kTTests) {
    SCOPED_TRACE(c.name);
    std::vector<float> a = {1, 2, 3}, b = {4, 5, 6};
    float t = 0, prob = kSentinel;
    c.fn(one_based(a), 3, one_based(b), 3, &t, &prob);
    EXPECT_EQ(t, static_cast<float>(-3.0 / std::sqrt(2.0 / 3.0)));
    EXPECT_FLOAT_EQ(t, -3.6742346f);
    EXPECT_EQ(prob, kSentinel);
  }
}

TEST(TTests, AgreeWithDoublePrecisionFormulas) {
  struct Sizes {
    size_t n1, n2;
    float mean2, spread2;
  };
  for (const Sizes& s :
       {Sizes{10, 10, 0.5f, 1.0f}, Sizes{30, 7, -0.2f, 3.0f}, Sizes{1000, 2500, 0.05f, 0.5f}}) {
    SCOPED_TRACE("n1=" + std::to_string(s.n1) + " n2=" + std::to_string(s.n2));
    std::vector<float> a = randomSample(s.n1, 3, 0.0f, 1.0f);
    std::vector<float> b = randomSample(s.n2, 4, s.mean2, s.spread2);
    const Moments ma = moments(a), mb = moments(b);
    const double n1 = static_cast<double>(s.n1), n2 = static_cast<double>(s.n2);
    const double pooled = ((n1 - 1) * ma.var + (n2 - 1) * mb.var) / (n1 + n2 - 2);
    const double t_pooled = (ma.mean - mb.mean) / std::sqrt(pooled * (1 / n1 + 1 / n2));
    const double t_welch = (ma.mean - mb.mean) / std::sqrt(ma.var / n1 + mb.var / n2);
    float t, prob = kSentinel;
    ttest(one_based(a), s.n1, one_based(b), s.n2, &t, &prob);
    EXPECT_NEAR(t, t_pooled, 1e-4 * std::fabs(t_pooled) + 1e-5);
    tutest(one_based(a), s.n1, one_based(b), s.n2, &t, &prob);
    EXPECT_NEAR(t, t_welch, 1e-4 * std::fabs(t_welch) + 1e-5);
    EXPECT_EQ(prob, kSentinel);
  }
}

TEST(TTests, ConstantSamplesGiveZero) {
  for (const TCase& c : kTTests) {
    SCOPED_TRACE(c.name);
    std::vector<float> a = {2, 2, 2}, b = {9, 9};
    float t = kSentinel, prob = kSentinel;
    c.fn(one_based(a), 3, one_based(b), 2, &t, &prob);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(prob, kSentinel);
  }
}

TEST(TTests, WelchDividesWhenOnlyOneVarianceIsZero) {
  std::vector<float> a = {2, 2, 2, 2}, b = {1, 3};
  float t, prob = kSentinel;
  tutest(one_based(a), 4, one_based(b), 2, &t, &prob);
  // means 2 and 2: difference 0 over sqrt(0/4 + 2/2)
  EXPECT_EQ(t, 0.0f);
  b = {3, 5};
  tutest(one_based(a), 4, one_based(b), 2, &t, &prob);
  EXPECT_EQ(t, -2.0f);
}

TEST(TTests, SingleElementSamplesGiveNaN) {
  for (const TCase& c : kTTests) {
    SCOPED_TRACE(c.name);
    std::vector<float> a = {1}, b = {2};
    float t = 0, prob = kSentinel;
    c.fn(one_based(a), 1, one_based(b), 1, &t, &prob);
    EXPECT_TRUE(std::isnan(t));
  }
}

// ---------------------------------------------------------------------------
// kstwo
// ---------------------------------------------------------------------------

// D from the empirical distribution functions evaluated at every sample value.
double referenceD(std::vector<float> a, std::vector<float> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  double d = 0;
  auto ecdf = [](const std::vector<float>& s, float x) {
    return static_cast<double>(std::upper_bound(s.begin(), s.end(), x) - s.begin()) /
           static_cast<double>(s.size());
  };
  for (const auto* s : {&a, &b}) {
    for (float x : *s) d = std::max(d, std::fabs(ecdf(a, x) - ecdf(b, x)));
  }
  return d;
}

TEST(Kstwo, SmallCases) {
  struct Case {
    const char* name;
    std::vector<float> a, b;
    float d;
  };
  const Case cases[] = {
      {"disjoint", {3, 1, 2}, {7, 5, 4, 6}, 1.0f},
      {"disjoint other way", {10, 11}, {-1, 0, 1}, 1.0f},
      {"identical", {4, 1, 3, 1}, {1, 3, 1, 4}, 0.0f},
      {"tie then step", {1, 2}, {1, 3}, 0.5f},
      {"interleaved", {1, 3, 5}, {2, 4, 6}, static_cast<float>(1.0f / 3.0f)},
      {"empty first", {}, {1, 2}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> a = c.a, b = c.b;
    float d = kSentinel, prob = kSentinel;
    kstwo(one_based(a), a.size(), one_based(b), b.size(), &d, &prob);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(prob, kSentinel);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
  }
}

// Values shared between the samples (but not repeated within one) advance both
// positions together, so D is the largest gap of the two distribution functions.
TEST(Kstwo, AgreesWithEmpiricalDistributionsOnRandomSamples) {
  std::mt19937 gen(8);
  for (size_t n1 : {size_t{5}, size_t{200}, size_t{3000}}) {
    for (size_t n2 : {size_t{1}, size_t{77}, size_t{1500}}) {
      SCOPED_TRACE("n1=" + std::to_string(n1) + " n2=" + std::to_string(n2));
      std::vector<float> pool(4000);
      for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<float>(i) * 0.25f;
      std::shuffle(pool.begin(), pool.end(), gen);
      std::vector<float> a(pool.begin(), pool.begin() + static_cast<long>(n1));
      std::shuffle(pool.begin(), pool.begin() + 3500, gen);
      std::vector<float> b(pool.begin(), pool.begin() + static_cast<long>(n2));
      const double expect = referenceD(a, b);
      float d, prob = kSentinel;
      kstwo(one_based(a), n1, one_based(b), n2, &d, &prob);
      EXPECT_NEAR(d, expect, 1e-6);
    }
  }
}

// Repeats within one sample are stepped through one at a time, so D is also
// taken inside a run of equal values: {1, 1} against {1} gives 1/2, not 0.
TEST(Kstwo, RepeatsWithinOneSampleAreSteppedSingly) {
  std::vector<float> a = {1, 1}, b = {1};
  float d, prob = kSentinel;
  kstwo(one_based(a), 2, one_based(b), 1, &d, &prob);
  EXPECT_EQ(d, 0.5f);
}

// A NaN that the merge never reaches does not stop it.
TEST(Kstwo, NaNBeyondTheMergeIsHarmless) {
  std::vector<float> a = {1}, b = {2, kNaN};
  float d, prob = kSentinel;
  kstwo(one_based(a), 1, one_based(b), 2, &d, &prob);
  EXPECT_EQ(d, 1.0f);
}

void kstwoOn(std::vector<float> a, std::vector<float> b) {
  float d, prob;
  kstwo(one_based(a), a.size(), one_based(b), b.size(), &d, &prob);
}

TEST(KstwoDeathTest, NaNThatStopsTheMergeIsFatal) {
  const std::string msg = "NaN in data in kstwo";
  EXPECT_NR_FATAL(kstwoOn({kNaN, 1, 2}, {0.5f, 1.5f}), msg);
  EXPECT_NR_FATAL(kstwoOn({1, 2}, {kNaN}), msg);
  EXPECT_NR_FATAL(kstwoOn({1, 2, 3}, {2, kNaN, 0}), msg);
}

}  // namespace
