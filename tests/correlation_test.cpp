// Pearson and Spearman correlation against independent double-precision
// computations (Pearson's r of the samples and of their mid-ranks, closed
// forms of the t tail for one and two degrees of freedom, Boost.Math's
// incomplete beta where installed), crank's tie sums, degenerate samples and
// the arguments that must stay untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "nrutil.h"
#include "stat.h"

#if __has_include(<boost/math/special_functions/beta.hpp>)
#include <boost/math/special_functions/beta.hpp>
#define HAVE_BOOST_IBETA 1
#endif

namespace {

const float kSentinel = -12345.5f;

float* one_based(std::vector<float>& v) { return v.data() - 1; }

double pearsonDouble(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

std::vector<double> widen(const std::vector<float>& v) { return {v.begin(), v.end()}; }

// Mid-ranks (1-based) and the tie sum of t^3 - t over tie groups.
std::vector<double> midRanks(const std::vector<float>& v, double* ties) {
  std::vector<size_t> idx(v.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> rank(v.size());
  *ties = 0;
  for (size_t s = 0; s < idx.size();) {
    size_t e = s;
    while (e < idx.size() && v[idx[e]] == v[idx[s]]) ++e;
    for (size_t k = s; k < e; ++k) rank[idx[k]] = 0.5 * static_cast<double>(s + 1 + e);
    const double t = static_cast<double>(e - s);
    *ties += t * t * t - t;
    s = e;
  }
  return rank;
}

// Standard normal values, rounded to multiples of 1/levels when levels > 0.
std::vector<float> normalSample(size_t n, unsigned seed, int levels) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) {
    x = d(gen);
    if (levels > 0) x = std::round(x * static_cast<float>(levels)) / static_cast<float>(levels);
  }
  return v;
}

// ---------------------------------------------------------------------------
// Pearson
// ---------------------------------------------------------------------------

TEST(Pearson, ExactLineGivesOneInAllForms) {
  std::vector<float> x = {1, 2, 3}, y = {2, 4, 6};
  float r = 0, prob = kSentinel, z = kSentinel;
  pearsn(one_based(x), one_based(y), 3, &r, &prob, &z);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(prob, kSentinel);
  EXPECT_EQ(z, kSentinel);
  prob = 0.5f;
  pearsn_prob(one_based(x), one_based(y), 3, &r, &prob, &z);
  EXPECT_EQ(r, 1.0f);
  EXPECT_LT(prob, 1e-6f);
  EXPECT_EQ(z, kSentinel);
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < 3; ++i) pearsn_inc(x[i], y[i], n, sx, sy, sxx, syy, sxy, &r);
  EXPECT_FLOAT_EQ(r, 1.0f);
}

// r of all three forms, and the significance from pearsn_prob.
struct Pearson3 {
  float r, rProb, rInc, prob;
};

Pearson3 allForms(std::vector<float> x, std::vector<float> y) {
  Pearson3 out{};
  float unused = kSentinel;
  pearsn(one_based(x), one_based(y), x.size(), &out.r, &unused, &unused);
  pearsn_prob(one_based(x), one_based(y), x.size(), &out.rProb, &out.prob, &unused);
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) pearsn_inc(x[i], y[i], n, sx, sy, sxx, syy, sxy, &out.rInc);
  return out;
}

// For exactly proportional samples the float sums can put |S_xy| above
// sqrt(S_xx S_yy): (7, 0, 3) against 3 times itself gave r = 1.00000012 and a
// NaN probability. r is held to [-1, 1], and the probability of |r| = 1 is that
// of the exact line (1, 2, 3), (2, 4, 6) with as many pairs.
TEST(Pearson, ProportionalSamplesStayWithinPlusMinusOne) {
  const Pearson3 line = allForms({1, 2, 3}, {2, 4, 6});
  for (const float c : {3.0f, -3.0f}) {
    SCOPED_TRACE(c);
    const Pearson3 got = allForms({7, 0, 3}, {7 * c, 0, 3 * c});
    const float unit = c > 0 ? 1.0f : -1.0f;
    EXPECT_EQ(got.r, unit);
    EXPECT_EQ(got.rProb, unit);
    EXPECT_EQ(got.rInc, unit);
    EXPECT_EQ(got.prob, line.prob);
  }
  // 2000 random samples y = c x: never |r| > 1, never a NaN probability.
  std::mt19937 gen(2000);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f), factor(-10.0f, 10.0f);
  int bad = 0;
  for (int t = 0; t < 2000; ++t) {
    const size_t n = 3 + gen() % 20;
    const float c = factor(gen);
    std::vector<float> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = value(gen);
      y[i] = c * x[i];
    }
    const Pearson3 got = allForms(x, y);
    const bool ok = std::fabs(got.r) <= 1.0f && std::fabs(got.rProb) <= 1.0f &&
                    std::fabs(got.rInc) <= 1.0f && got.prob >= 0.0f && got.prob <= 1.0f;
    if (!ok && bad++ < 5) {
      ADD_FAILURE() << "n=" << n << " c=" << c << ": r " << got.r << ", " << got.rProb << ", "
                    << got.rInc << ", prob " << got.prob;
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(Pearson, ConstantSampleGivesZeroAndProbabilityOne) {
  std::vector<float> x = {2, 2, 2}, y = {1, 5, 3};
  float r = kSentinel, prob = kSentinel, z = kSentinel;
  pearsn(one_based(x), one_based(y), 3, &r, &prob, &z);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(prob, kSentinel);
  r = kSentinel;
  pearsn_prob(one_based(x), one_based(y), 3, &r, &prob, &z);
  EXPECT_EQ(r, 0.0f);
  EXPECT_EQ(prob, 1.0f);
  EXPECT_EQ(z, kSentinel);
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < 3; ++i) {
    r = kSentinel;
    pearsn_inc(x[i], y[i], n, sx, sy, sxx, syy, sxy, &r);
    EXPECT_EQ(r, 0.0f);
  }
}

// Two pairs leave zero degrees of freedom: the probability is NaN, as in
// r_to_p, even for a sample without spread. One pair or none gives r = 0 and 1.
TEST(Pearson, ProbabilityOfTwoPairsIsNaN) {
  const std::vector<std::vector<float>> ys = {{1, 3}, {3, 1}, {2, 2}};
  for (const auto& y0 : ys) {
    std::vector<float> x = {1, 2}, y = y0;
    float r = kSentinel, prob = kSentinel;
    pearsn_prob(one_based(x), one_based(y), 2, &r, &prob, nullptr);
    EXPECT_EQ(r, y[0] == y[1] ? 0.0f : (y[0] < y[1] ? 1.0f : -1.0f));
    EXPECT_TRUE(std::isnan(prob)) << prob;
    for (unsigned long n : {0ul, 1ul}) {
      pearsn_prob(one_based(x), one_based(y), n, &r, &prob, nullptr);
      EXPECT_EQ(r, 0.0f);
      EXPECT_EQ(prob, 1.0f);
    }
  }
}

TEST(Pearson, AgreesWithDoublePrecision) {
  for (size_t n : {size_t{5}, size_t{50}, size_t{2000}}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    std::vector<float> x = normalSample(n, 1, 0), y = normalSample(n, 2, 0);
    for (size_t i = 0; i < n; ++i) y[i] = 0.6f * x[i] + 0.8f * y[i] + 3.0f;
    const double expect = pearsonDouble(widen(x), widen(y));
    float r, prob, z;
    pearsn(one_based(x), one_based(y), n, &r, &prob, &z);
    EXPECT_NEAR(r, expect, 2e-6);
    pearsn_prob(one_based(x), one_based(y), n, &r, &prob, &z);
    EXPECT_NEAR(r, expect, 2e-6);
  }
}

// The tail of t with df degrees of freedom at t^2 = df r^2 / (1 - r^2) is
// 1 - (2/pi) asin|r| for df = 1 and 1 - |r| for df = 2.
TEST(Pearson, ProbabilityMatchesClosedFormsForOneAndTwoDegreesOfFreedom) {
  const std::vector<std::vector<float>> ys = {{0.3f, -1, 2},   {1, 2, 2.5f}, {5, 1, 4},
                                              {1, 3, 2.2f, 4}, {0, 1, 0, 1}, {4, 3, 2.5f, 1.2f}};
  for (const auto& y0 : ys) {
    std::vector<float> y = y0;
    std::vector<float> x(y.size());
    std::iota(x.begin(), x.end(), 1.0f);
    float r, prob, z = kSentinel;
    pearsn_prob(one_based(x), one_based(y), y.size(), &r, &prob, &z);
    const double ar = std::fabs(static_cast<double>(r));
    const double expect = y.size() == 3 ? 1 - 2 / M_PI * std::asin(ar) : 1 - ar;
    SCOPED_TRACE("n=" + std::to_string(y.size()) + " r=" + std::to_string(r));
    EXPECT_NEAR(prob, expect, 3e-6 + 1e-5 * expect);
    EXPECT_EQ(z, kSentinel);
  }
}

#ifdef HAVE_BOOST_IBETA
TEST(Pearson, ProbabilityMatchesIncompleteBetaInDouble) {
  for (size_t n : {size_t{10}, size_t{25}, size_t{200}}) {
    // |r| well away from 0: near x = 1 the tail is far more sensitive to the
    // rounding of its float argument x = df / (df + t^2) than betai's own error.
    for (float c : {0.4f, 0.6f, 0.9f}) {
      std::vector<float> x = normalSample(n, 5, 0), y = normalSample(n, 6, 0);
      for (size_t i = 0; i < n; ++i) y[i] = c * x[i] + (1 - c) * y[i];
      float r, prob, z;
      pearsn_prob(one_based(x), one_based(y), n, &r, &prob, &z);
      const double df = static_cast<double>(n - 2), rd = r;
      const double expect = boost::math::ibeta(0.5 * df, 0.5, 1 - rd * rd);
      SCOPED_TRACE("n=" + std::to_string(n) + " r=" + std::to_string(r));
      EXPECT_NEAR(prob, expect, 1e-5 * expect + 1e-30);
    }
  }
}
#endif

TEST(Pearson, RunningFormStartsAtZeroAndTracksTheRunningMean) {
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, r = kSentinel;
  pearsn_inc(3.0f, -1.0f, n, sx, sy, sxx, syy, sxy, &r);
  EXPECT_EQ(n, 1.0f);
  EXPECT_EQ(sx, 3.0f);
  EXPECT_EQ(sy, -1.0f);
  EXPECT_EQ(sxx, 0.0f);
  EXPECT_EQ(syy, 0.0f);
  EXPECT_EQ(sxy, 0.0f);
  EXPECT_EQ(r, 0.0f);

  // Deviations from the mean that includes the new pair, in double.
  std::vector<float> x = normalSample(500, 7, 0), y = normalSample(500, 8, 0);
  n = sx = sy = sxx = syy = sxy = 0;
  double dn = 0, dsx = 0, dsy = 0, dxx = 0, dyy = 0, dxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float yi = x[i] - 0.5f * y[i];
    pearsn_inc(x[i], yi, n, sx, sy, sxx, syy, sxy, &r);
    dn += 1;
    dsx += x[i];
    dsy += yi;
    const double dx = x[i] - dsx / dn, dy = yi - dsy / dn;
    dxx += dx * dx;
    dyy += dy * dy;
    dxy += dx * dy;
  }
  EXPECT_EQ(n, 500.0f);
  EXPECT_NEAR(r, dxy / std::sqrt(dxx * dyy), 1e-5);

  // Pairs on a falling line give -1.
  n = sx = sy = sxx = syy = sxy = 0;
  for (int i = 0; i < 50; ++i) pearsn_inc(i * 0.5f, 7.0f - 2.0f * i, n, sx, sy, sxx, syy, sxy, &r);
  EXPECT_NEAR(r, -1.0f, 1e-6);
}

// ---------------------------------------------------------------------------
// crank
// ---------------------------------------------------------------------------

TEST(Crank, RanksAndTieSums) {
  struct Case {
    std::vector<float> w, ranks;
    float s;
  };
  const Case cases[] = {
      {{1, 2, 2, 3}, {1, 2.5f, 2.5f, 4}, 6},
      {{5, 5, 5}, {2, 2, 2}, 24},
      {{9}, {1}, 0},
      {{1, 2}, {1, 2}, 0},
      {{4, 4}, {1.5f, 1.5f}, 6},
      {{1, 1, 2, 3, 3, 3}, {1.5f, 1.5f, 3, 5, 5, 5}, 30},
      {{0, 1, 1, 1, 1, 2}, {1, 3.5f, 3.5f, 3.5f, 3.5f, 6}, 60},
      {{-3, -2, -1, 0, 7}, {1, 2, 3, 4, 5}, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> w = c.w;
    float s = kSentinel;
    crank(w.size(), one_based(w), &s);
    EXPECT_EQ(w, c.ranks);
    EXPECT_EQ(s, c.s);
  }
}

TEST(Crank, LongRandomRunsMatchMidRanks) {
  std::vector<float> w = normalSample(3000, 9, 10);
  std::sort(w.begin(), w.end());
  double ties;
  const std::vector<double> expect = midRanks(w, &ties);
  float s;
  crank(w.size(), one_based(w), &s);
  for (size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], static_cast<float>(expect[i])) << i;
  EXPECT_NEAR(s, ties, 1e-6 * ties);  // float sum of the t^3 - t
}

// ---------------------------------------------------------------------------
// spear
// ---------------------------------------------------------------------------

struct SpearOut {
  float d = kSentinel, zd = kSentinel, probd = kSentinel, rs = kSentinel, probrs = kSentinel;
};

SpearOut runSpear(std::vector<float> a, std::vector<float> b) {
  SpearOut o;
  const std::vector<float> a0 = a, b0 = b;
  spear(one_based(a), one_based(b), a.size(), &o.d, &o.zd, &o.probd, &o.rs, &o.probrs);
  EXPECT_EQ(a, a0) << "inputs must not change";
  EXPECT_EQ(b, b0) << "inputs must not change";
  return o;
}

TEST(Spear, IdenticalAndReversedSamples) {
  std::vector<float> a = {3, 1, 4, 1.5f, 9, 2.6f, 5, 3.5f, 8, 7};
  SpearOut o = runSpear(a, a);
  EXPECT_EQ(o.d, 0.0f);
  EXPECT_EQ(o.rs, 1.0f);
  EXPECT_EQ(o.probrs, kSentinel);

  std::vector<float> up(10), down(10);
  for (int i = 0; i < 10; ++i) {
    up[i] = static_cast<float>(i);
    down[i] = static_cast<float>(100 - 3 * i);
  }
  o = runSpear(up, down);
  EXPECT_EQ(o.d, 330.0f);  // (n^3 - n) / 3
  EXPECT_FLOAT_EQ(o.rs, -1.0f);
  EXPECT_EQ(o.probrs, kSentinel);
}

// x = (1..n mod m), y = -x: the float sum D carries the computed r_s below -1
// (-1.0000132 at n = 1000 without ties, -1.0224 at n = 10^6 with m = 2). r_s is
// held to -1, and z and p are those of r_s = -1: z = -r_s sqrt(n - 1).
TEST(Spear, PerfectAnticorrelationHeldToMinusOne) {
  struct Case {
    size_t n, m;
  };
  for (const Case& c : {Case{1000, 1001}, Case{1000, 3}, Case{100000, 7}, Case{1000000, 2}}) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " m=" + std::to_string(c.m));
    std::vector<float> x(c.n), y(c.n);
    for (size_t i = 0; i < c.n; ++i) {
      x[i] = static_cast<float>((i + 1) % c.m);
      y[i] = -x[i];
    }
    const SpearOut o = runSpear(x, y);
    EXPECT_EQ(o.rs, -1.0f);
    const float z = static_cast<float>(std::sqrt(static_cast<double>(c.n) - 1.0));
    EXPECT_EQ(o.zd, z);
    EXPECT_EQ(o.probd, erfcc(static_cast<float>(static_cast<double>(z) / 1.4142136)));
    EXPECT_EQ(o.probrs, kSentinel);
  }
}

TEST(Spear, ConstantSampleIsDegenerate) {
  for (bool first : {true, false}) {
    std::vector<float> c = {4, 4, 4, 4}, v = {1, 3, 2, 5};
    const SpearOut o = first ? runSpear(c, v) : runSpear(v, c);
    EXPECT_EQ(o.rs, 0.0f);
    EXPECT_EQ(o.probrs, 0.0f);
    EXPECT_EQ(o.zd, kSentinel);
    EXPECT_EQ(o.probd, kSentinel);
  }
}

TEST(Spear, AgreesWithIndependentRankComputation) {
  struct Case {
    size_t n;
    int levels;  // 0: continuous; otherwise values rounded to 1/levels (ties)
    float coupling;
  };
  for (const Case& c : {Case{12, 0, 0.5f}, Case{60, 2, 0.2f}, Case{400, 3, 0.7f},
                        Case{2000, 0, -0.3f}, Case{2000, 1, 0.0f}}) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " levels=" + std::to_string(c.levels));
    std::vector<float> a = normalSample(c.n, 11, c.levels);
    std::vector<float> b = normalSample(c.n, 12, 0);
    for (size_t i = 0; i < c.n; ++i) {
      b[i] = c.coupling * a[i] + (1 - std::fabs(c.coupling)) * b[i];
      if (c.levels > 0) b[i] = std::round(b[i] * c.levels) / static_cast<float>(c.levels);
    }
    double t1, t2;
    const std::vector<double> ra = midRanks(a, &t1), rb = midRanks(b, &t2);
    double d = 0;
    for (size_t i = 0; i < c.n; ++i) d += (ra[i] - rb[i]) * (ra[i] - rb[i]);
    const double n = static_cast<double>(c.n), n3 = n * n * n - n;
    const double fac = (1 - t1 / n3) * (1 - t2 / n3);
    const double var = (n - 1) * n * n * (n + 1) * (n + 1) / 36 * fac;

    // D is a float sum of n squares; its rounding (up to about n ulps) is the
    // only error that the cancellation in z and r_s can magnify, so z is
    // checked from the routine's own D and r_s within what D's error allows.
    const SpearOut o = runSpear(a, b);
    EXPECT_NEAR(o.d, d, n * 6e-8 * d);
    const double z = (o.d - (n3 / 6 - (t1 + t2) / 12)) / std::sqrt(var);
    EXPECT_NEAR(o.zd, z, 1e-5 * std::fabs(z) + 2e-5);
    EXPECT_NEAR(o.rs, pearsonDouble(ra, rb), 6 / n3 * std::fabs(o.d - d) + 2e-6);
    const double p = std::erfc(std::fabs(static_cast<double>(o.zd)) / std::sqrt(2.0));
    EXPECT_NEAR(o.probd, p, 1e-5 * p + 1e-7);
    EXPECT_EQ(o.probrs, kSentinel);
  }
}

}  // namespace
