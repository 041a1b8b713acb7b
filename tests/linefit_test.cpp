#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fatal.h"
#include "stat.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Fit {
  float a, b, siga, sigb, chi2, q;
};

// x, y, sig are plain arrays; fit indexes them from 1. Unweighted fits get a
// null sig: it must not be read.
Fit runFit(std::vector<float> x, std::vector<float> y, std::vector<float> sig, int mwt) {
  Fit f{};
  float* s = mwt ? sig.data() - 1 : nullptr;
  fit(x.data() - 1, y.data() - 1, static_cast<int>(x.size()), s, mwt, &f.a, &f.b, &f.siga, &f.sigb,
      &f.chi2, &f.q);
  return f;
}

TEST(Fit, ThreePointsUnweightedAndWeighted) {
  const Fit u = runFit({0, 1, 2}, {0, 1, 0}, {}, 0);
  EXPECT_EQ(u.b, 0.0f);
  EXPECT_NEAR(u.a, 1.0f / 3, 1e-7f);
  EXPECT_NEAR(u.chi2, 2.0f / 3, 1e-7f);
  EXPECT_EQ(u.q, 1.0f);
  EXPECT_NEAR(u.siga, 0.745356f, 1e-6f);  // sqrt(5/6) * sqrt(2/3)
  EXPECT_NEAR(u.sigb, 0.577350f, 1e-6f);  // sqrt(1/2) * sqrt(2/3)

  const Fit w = runFit({0, 1, 2}, {0, 1, 0}, {1, 1, 1}, 1);
  EXPECT_EQ(w.a, u.a);
  EXPECT_EQ(w.b, u.b);
  EXPECT_EQ(w.chi2, u.chi2);
  EXPECT_NEAR(w.siga, 0.912871f, 1e-6f);
  EXPECT_NEAR(w.sigb, 0.707107f, 1e-6f);
  EXPECT_NEAR(w.q, 0.414216f, 1e-5f);  // Q(1/2, 1/3) = erfc(sqrt(1/3))
  EXPECT_EQ(w.q, gammq(0.5f, 0.5f * w.chi2));
}

// Equal sigmas s give the unit-sigma slope and intercept with sigma-scaled errors.
TEST(Fit, WeightsScaleStandardErrors) {
  const Fit one = runFit({1, 2, 3, 4, 5}, {2.1f, 3.9f, 6.2f, 7.8f, 10.1f}, {1, 1, 1, 1, 1}, 1);
  const Fit two = runFit({1, 2, 3, 4, 5}, {2.1f, 3.9f, 6.2f, 7.8f, 10.1f}, {2, 2, 2, 2, 2}, 1);
  EXPECT_NEAR(two.b, one.b, 1e-6f);
  EXPECT_NEAR(two.a, one.a, 1e-6f);
  EXPECT_NEAR(two.sigb, 2 * one.sigb, 1e-6f);
  EXPECT_NEAR(two.chi2, one.chi2 / 4, 1e-6f);
  EXPECT_GT(two.q, one.q);
}

// 3000 points with sigma = 1 and residuals of +-0.97194 about a line give
// chi-square 2834: the probability is Q(1499, 1417), whose series needs 126
// terms. It used to end the process after 100.
TEST(Fit, ThreeThousandPointsGetTheirProbability) {
  const int n = 3000;
  std::vector<float> x(n), y(n), sig(n, 1.0f);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<float>(i + 1);
    y[i] = 1.0f + 0.25f * x[i] + (i % 2 ? 0.97194f : -0.97194f);
  }
  const Fit f = runFit(x, y, sig, 1);
  EXPECT_NEAR(f.chi2, 2834.0f, 0.01f);
  // Q(1499, 1416.99963), the float chi-square halved, to 30 digits: 0.98419064.
  EXPECT_NEAR(f.q, 0.98419064, 2e-5);
}

TEST(FitDeath, WeightedWithTwoPointsHasNoDegreesOfFreedom) {
  EXPECT_NR_FATAL(runFit({0, 1}, {0, 1}, {1, 1}, 1), "Invalid arguments in routine gammq");
  // The argument check comes first even when chi-square is not finite.
  EXPECT_NR_FATAL(runFit({0, 1}, {0, kNaN}, {1, 1}, 1), "Invalid arguments in routine gammq");
}

// A zero sigma or a NaN value makes chi-square non-finite: the results come out
// infinite or NaN with q = NaN, and the process goes on.
TEST(Fit, NonFiniteChiSquareGivesNaNProbability) {
  const Fit zeroSigma = runFit({0, 1, 2, 3}, {0, 1, 0, 2}, {1, 0, 1, 1}, 1);
  EXPECT_FALSE(std::isfinite(zeroSigma.chi2));
  EXPECT_TRUE(std::isnan(zeroSigma.q));

  const Fit nanValue = runFit({0, 1, 2, 3}, {0, kNaN, 0, 2}, {1, 1, 1, 1}, 1);
  EXPECT_TRUE(std::isnan(nanValue.chi2));
  EXPECT_TRUE(std::isnan(nanValue.a));
  EXPECT_TRUE(std::isnan(nanValue.q));
}

TEST(Fit, DegenerateInputs) {
  // Two points on a line: chi-square 0 over zero degrees of freedom.
  const Fit two = runFit({0, 1}, {0, 1}, {}, 0);
  EXPECT_EQ(two.b, 1.0f);
  EXPECT_EQ(two.chi2, 0.0f);
  EXPECT_TRUE(std::isnan(two.siga));
  EXPECT_TRUE(std::isnan(two.sigb));
  // All points at one x: St2 = 0.
  const Fit same = runFit({2, 2, 2}, {1, 2, 3}, {}, 0);
  EXPECT_FALSE(std::isfinite(same.b));
}

// NIST StRD Norris (36 points, x and y up to about 1000). The slope is well
// conditioned: a few float roundings, tolerance 5e-7 relative. The intercept is
// the difference of two terms near 430, so it carries a few ulp(430) = 3e-5:
// tolerance 1e-4 absolute. Each residual near 1 is a difference of terms near
// 500, which leaves chi-square within 1e-4 and the scaled errors (through its
// root) within 5e-5, relative.
TEST(Fit, NistNorrisCertifiedValues) {
  std::ifstream in(std::string(MORVANE_TEST_DATA_DIR) + "/Norris.dat");
  ASSERT_TRUE(in);
  std::vector<float> x, y;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n < 61) continue;
    std::istringstream fields(line);
    double yy, xx;
    if (fields >> yy >> xx) {
      y.push_back(static_cast<float>(yy));
      x.push_back(static_cast<float>(xx));
    }
  }
  ASSERT_EQ(x.size(), 36u);
  const Fit f = runFit(x, y, {}, 0);
  EXPECT_NEAR(f.b, 1.00211681802045, 1.00211681802045 * 5e-7);
  EXPECT_NEAR(f.a, -0.262323073774029, 1e-4);
  EXPECT_NEAR(f.siga, 0.232818234301152, 0.232818234301152 * 5e-5);
  EXPECT_NEAR(f.sigb, 0.429796848199937e-03, 0.429796848199937e-03 * 5e-5);
  EXPECT_NEAR(f.chi2, 26.6173985294224, 26.6173985294224 * 1e-4);
  EXPECT_EQ(f.q, 1.0f);
}

struct Step {
  float x, y;
  float a, b, ymean;
};

void feed(const std::vector<Step>& steps, float tol) {
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    float a, b, ym;
    regr_inc(s.x, s.y, n, sx, sy, sxx, syy, sxy, &a, &b, &ym);
    EXPECT_EQ(n, static_cast<float>(i + 1));
    EXPECT_NEAR(a, s.a, tol) << "point " << i + 1;
    EXPECT_NEAR(b, s.b, tol) << "point " << i + 1;
    EXPECT_NEAR(ym, s.ymean, tol) << "point " << i + 1;
  }
}

TEST(RegrInc, RunningMeansGiveOrderDependentSlope) {
  // Deviations from the updated means: after three points xx = 1.25, xy = -1/12,
  // so the slope is -1/15 where least squares would give 0.
  feed({{0, 0, 0, 0, 0}, {1, 1, 0, 1, 0.5f}, {2, 0, 0.4f, -1.0f / 15, 1.0f / 3}}, 2e-7f);
  float n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, a, b, ym;
  for (const float p : {0.0f, 1.0f}) regr_inc(p, p, n, sx, sy, sxx, syy, sxy, &a, &b, &ym);
  regr_inc(2, 0, n, sx, sy, sxx, syy, sxy, &a, &b, &ym);
  EXPECT_NEAR(sxx, 1.25f, 1e-7f);
  EXPECT_NEAR(sxy, -1.0f / 12, 1e-7f);
  EXPECT_NEAR(syy, 0.361111f, 1e-6f);
}

TEST(RegrInc, ExactOnALine) { feed({{1, 2, 2, 0, 2}, {2, 4, 0, 2, 3}, {3, 6, 0, 2, 4}}, 0.0f); }

}  // namespace
