#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <random>
#include <vector>

#include "arrays.h"
#include "fatal.h"
#include "nrutil.h"
#include "stat.h"

namespace {

using Model = void (*)(float, float*, float*, float*, int);

// A 1-based n x n matrix filled with a sentinel; n is its size.
struct Mat : morvane_test::Matrix {
  Mat(int size, float fill) : Matrix(size, size, 1, fill), n(size) {}
  const int n;
};

// Data set for a fit: 1-based views of x, y and sigma.
struct Data {
  std::vector<float> x, y, sig;
  int size() const { return static_cast<int>(x.size()) - 1; }
};

// Sum of two Gaussians plus normal noise of standard deviation sigma; the noise
// comes from a local generator (mt19937 and the Box-Muller transform).
Data twoGaussians(const std::vector<float>& truth, int n, float sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Data data;
  data.x.push_back(0);
  data.y.push_back(0);
  data.sig.push_back(0);
  std::vector<float> a(truth);
  a.insert(a.begin(), 0.0f);
  std::vector<float> dyda(a.size());
  for (int i = 1; i <= n; i++) {
    const float x = 10.0f * static_cast<float>(i) / static_cast<float>(n);
    float y;
    fgauss(x, a.data(), &y, dyda.data(), static_cast<int>(truth.size()));
    const double u1 = 1.0 - u(gen), u2 = u(gen);
    const double noise = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    data.x.push_back(x);
    data.y.push_back(y + sigma * static_cast<float>(noise));
    data.sig.push_back(sigma);
  }
  return data;
}

// Straight line a1 + a2*x plus an unused third parameter; derivatives exact.
void line(float x, float* a, float* y, float* dyda, int) {
  *y = a[1] + a[2] * x;
  dyda[1] = 1.0f;
  dyda[2] = x;
  dyda[3] = 7.0f;  // never read: the third parameter is held in the tests
}

struct Fit {
  std::vector<float> a;
  std::vector<int> ia;
  Mat covar, alpha;
  float chisq = -1.0f, alamda = -1.0f;
  Fit(std::vector<float> start, std::vector<int> mask)
      : a(std::move(start)),
        ia(std::move(mask)),
        covar(static_cast<int>(a.size()) - 1, 0.0f),
        alpha(static_cast<int>(a.size()) - 1, -7.0f) {}
  int ma() const { return static_cast<int>(a.size()) - 1; }
  void step(Data& d, Model model = fgauss) {
    mrqmin(d.x.data(), d.y.data(), d.sig.data(), d.size(), a.data(), ia.data(), ma(), covar.m,
           alpha.m, &chisq, model, &alamda);
  }
  void finish(Data& d, Model model = fgauss) {
    alamda = 0.0f;
    step(d, model);
  }
};

const std::vector<float> kTruth = {3.0f, 3.0f, 1.0f, 2.0f, 6.5f, 1.5f};

}  // namespace

// ---------------------------------------------------------------------------
// fgauss
// ---------------------------------------------------------------------------

TEST(Fgauss, OneGaussianAtItsCentre) {
  float a[] = {0, 2.5f, 1.25f, 0.75f};
  float y, dyda[4];
  fgauss(1.25f, a, &y, dyda, 3);
  EXPECT_EQ(y, 2.5f);
  EXPECT_EQ(dyda[1], 1.0f);
  EXPECT_EQ(dyda[2], 0.0f);
  EXPECT_EQ(dyda[3], 0.0f);
}

TEST(Fgauss, ValueAndDerivativesOffCentre) {
  float a[] = {0, 2.5f, 1.25f, 0.75f, -1.0f, 4.0f, 2.0f};
  float y, dyda[7];
  const float x = 2.0f;
  fgauss(x, a, &y, dyda, 6);
  float want = 0.0f;
  for (int i = 1; i <= 4; i += 3) {
    const float u = (x - a[i + 1]) / a[i + 2];
    const float e = expf(-u * u);
    const float h = static_cast<float>(2.0 * (a[i] * e) * u);
    want += a[i] * e;
    EXPECT_EQ(dyda[i], e);
    EXPECT_EQ(dyda[i + 1], h / a[i + 2]);
    EXPECT_EQ(dyda[i + 2], h * u / a[i + 2]);
    // and the derivative in double, for the meaning
    const double ud = (x - a[i + 1]) / double(a[i + 2]);
    EXPECT_NEAR(dyda[i + 1], 2.0 * a[i] * std::exp(-ud * ud) * ud / a[i + 2], 1e-6);
  }
  EXPECT_EQ(y, want);
}

TEST(Fgauss, PartialTripleIsIgnoredAndNeverRead) {
  // The parameters live in a block of exactly M floats, so a read past a[M]
  // is caught by the address sanitizer.
  for (int extra : {1, 2}) {
    const int na = 3 + extra;
    float* a = vector(1, na);
    float* dyda = vector(1, na);
    a[1] = 2.0f;
    a[2] = 1.0f;
    a[3] = 0.5f;
    for (int i = 4; i <= na; i++) a[i] = 100.0f;
    float y, y3, dyda3[4];
    fgauss(1.5f, a, &y, dyda, na);
    fgauss(1.5f, a, &y3, dyda3, 3);
    EXPECT_EQ(y, y3) << "M = " << na;
    for (int i = 1; i <= 3; i++) EXPECT_EQ(dyda[i], dyda3[i]);
    for (int i = 4; i <= na; i++) EXPECT_EQ(dyda[i], 0.0f) << "M = " << na;
    free_vector(dyda, 1, na);
    free_vector(a, 1, na);
  }
}

// ---------------------------------------------------------------------------
// mrqcof
// ---------------------------------------------------------------------------

TEST(Mrqcof, CurvatureGradientAndChiSquareInCompactNumbering) {
  // Line through (0, 1), (1, 2), (2, 5) with sigma (1, 0.5, 1) at a = (1, 1);
  // the third parameter is held, so alpha is 2 x 2.
  Data d{{0, 0, 1, 2}, {0, 1, 2, 5}, {0, 1, 0.5f, 1}};
  std::vector<float> a = {0, 1, 1, 0};
  std::vector<int> ia = {0, 1, 1, 0};
  Mat alpha(3, -7.0f);
  std::vector<float> beta(4, -7.0f);
  float chisq = -1;
  mrqcof(d.x.data(), d.y.data(), d.sig.data(), 3, a.data(), ia.data(), 3, alpha.m, beta.data(),
         &chisq, line);
  // weights (1, 4, 1); residuals (0, 0, 2)
  EXPECT_EQ(alpha[1][1], 6.0f);
  EXPECT_EQ(alpha[1][2], 6.0f);
  EXPECT_EQ(alpha[2][1], 6.0f);
  EXPECT_EQ(alpha[2][2], 8.0f);
  EXPECT_EQ(beta[1], 2.0f);
  EXPECT_EQ(beta[2], 4.0f);
  EXPECT_EQ(chisq, 4.0f);
  // Outside the leading block nothing is written.
  EXPECT_EQ(alpha[3][3], -7.0f);
  EXPECT_EQ(alpha[1][3], -7.0f);
  EXPECT_EQ(beta[3], -7.0f);

  // Holding the first parameter instead: alpha is 1 x 1 in the second's terms.
  ia = {0, 0, 1, 0};
  mrqcof(d.x.data(), d.y.data(), d.sig.data(), 3, a.data(), ia.data(), 3, alpha.m, beta.data(),
         &chisq, line);
  EXPECT_EQ(alpha[1][1], 8.0f);
  EXPECT_EQ(beta[1], 4.0f);
  EXPECT_EQ(alpha[1][2], 6.0f);  // left from the first call
}

// ---------------------------------------------------------------------------
// mrqmin
// ---------------------------------------------------------------------------

TEST(Mrqmin, TwoGaussianFitRecoversTheParametersAndEndsRejectingSteps) {
  Data d = twoGaussians(kTruth, 200, 0.05f, 42);
  Fit f({0, 2.5f, 2.6f, 1.3f, 1.6f, 6.9f, 1.2f}, {0, 1, 1, 1, 1, 1, 1});
  f.step(d);
  // lambda starts at 0.001 and the first step is taken in the same call.
  EXPECT_TRUE(f.alamda == static_cast<float>(0.001f * 0.1) || f.alamda == 10.0f * 0.001f);

  // The caller's stopping rule: three rejected steps in a row.
  int rejections = 0, calls = 0;
  while (rejections < 3 && calls < 100) {
    const float lambdaBefore = f.alamda, chisqBefore = f.chisq;
    std::vector<float> aBefore = f.a;
    f.step(d);
    calls++;
    if (f.alamda > lambdaBefore) {
      // Rejected: parameters kept, previous chi-square returned, lambda times 10.
      EXPECT_EQ(f.a, aBefore);
      EXPECT_EQ(f.chisq, chisqBefore);
      EXPECT_EQ(f.alamda, 10.0f * lambdaBefore);
      rejections++;
    } else {
      // Accepted: chi-square falls, lambda times 0.1 in double.
      EXPECT_EQ(f.alamda, static_cast<float>(lambdaBefore * 0.1));
      EXPECT_LT(f.chisq, chisqBefore);
      rejections = 0;
    }
  }
  ASSERT_EQ(rejections, 3) << "no convergence in " << calls << " calls";
  EXPECT_GT(f.alamda, 0.0f);

  const float chisq = f.chisq;
  std::vector<float> fitted = f.a;
  f.finish(d);
  EXPECT_EQ(f.chisq, chisq);
  EXPECT_EQ(f.a, fitted);
  const int dof = d.size() - 6;
  EXPECT_GT(chisq / dof, 0.7f);
  EXPECT_LT(chisq / dof, 1.3f);
  for (int j = 1; j <= 6; j++) {
    const float err = std::sqrt(f.covar[j][j]);
    EXPECT_GT(err, 0.0f);
    EXPECT_LT(err, 0.2f);
    EXPECT_NEAR(f.a[j], kTruth[j - 1], 4.0f * err) << "parameter " << j;
  }
  // With every parameter fitted the covariance is the inverse of the curvature.
  for (int j = 1; j <= 6; j++) {
    for (int l = 1; l <= 6; l++) {
      double sum = 0;
      for (int k = 1; k <= 6; k++) sum += double(f.covar[j][k]) * f.alpha[k][l];
      EXPECT_NEAR(sum, j == l ? 1.0 : 0.0, 1e-3) << j << ", " << l;
    }
  }
}

TEST(Mrqmin, HeldParametersNeverMoveAndHaveZeroCovariance) {
  Data d = twoGaussians(kTruth, 120, 0.05f, 9);
  std::vector<int> mask = {0, 1, 0, 1, 1, 1, 0};  // E1 and G2 held
  Fit f({0, 2.5f, 3.1f, 1.3f, 1.6f, 6.9f, 1.4f}, mask);
  for (int call = 0; call < 25; call++) {
    f.step(d);
    EXPECT_EQ(f.a[2], 3.1f);
    EXPECT_EQ(f.a[6], 1.4f);
  }
  f.finish(d);
  EXPECT_EQ(f.a[2], 3.1f);
  EXPECT_EQ(f.a[6], 1.4f);
  for (int k = 1; k <= 6; k++) {
    EXPECT_EQ(f.covar[2][k], 0.0f);
    EXPECT_EQ(f.covar[k][2], 0.0f);
    EXPECT_EQ(f.covar[6][k], 0.0f);
    EXPECT_EQ(f.covar[k][6], 0.0f);
  }
  for (int j : {1, 3, 4, 5}) EXPECT_GT(f.covar[j][j], 0.0f);
  // The curvature stays compact: 4 x 4, the rest as the caller left it.
  for (int k = 1; k <= 6; k++) {
    EXPECT_EQ(f.alpha[5][k], -7.0f);
    EXPECT_EQ(f.alpha[k][6], -7.0f);
  }
  EXPECT_NE(f.alpha[4][4], -7.0f);
}

TEST(Mrqmin, EveryParameterHeldRejectsEqualChiSquare) {
  // Nothing to fit: the trial point is the start, chi-square ties and a tie is
  // a rejection, so lambda grows tenfold from the first call on.
  Data d = twoGaussians(kTruth, 30, 0.05f, 5);
  std::vector<float> start = {0.0f};
  start.insert(start.end(), kTruth.begin(), kTruth.end());
  Fit f(start, std::vector<int>(7, 0));
  f.step(d);
  EXPECT_EQ(f.alamda, 10.0f * 0.001f);
  const float chisq = f.chisq;
  f.step(d);
  EXPECT_EQ(f.alamda, 10.0f * (10.0f * 0.001f));
  EXPECT_EQ(f.chisq, chisq);
  f.finish(d);
  for (int j = 1; j <= 6; j++)
    for (int k = 1; k <= 6; k++) EXPECT_EQ(f.covar[j][k], 0.0f);
  for (int j = 1; j <= 6; j++) EXPECT_EQ(f.a[j], kTruth[j - 1]);
}

TEST(Mrqmin, NewInitialisationDuringAFitStartsAfresh) {
  // The leak checker sees the first fit's storage if it is not released.
  Data d = twoGaussians(kTruth, 60, 0.05f, 1);
  Fit first({0, 2.5f, 2.6f, 1.3f, 1.6f, 6.9f, 1.2f}, {0, 1, 1, 1, 1, 1, 1});
  first.step(d);
  first.step(d);

  Data line3{{0, 0, 1, 2}, {0, 1, 2, 5}, {0, 1, 0.5f, 1}};
  Fit second({0, 0, 0, 0}, {0, 1, 1, 0});
  for (int call = 0; call < 10; call++) second.step(line3, line);
  second.finish(line3, line);
  // Weighted least-squares line: intercept 1/3, slope 2 (held third parameter).
  EXPECT_NEAR(second.a[1], 1.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(second.a[2], 2.0f, 1e-4f);
  EXPECT_EQ(second.a[3], 0.0f);
}

TEST(MrqminDeath, MisuseOutsideAFitEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no fit under way
  const char* message = "mrqmin: no fit under way; initialise with alamda < 0 first";
  Data d = twoGaussians(kTruth, 20, 0.05f, 2);
  EXPECT_NR_FATAL(
      {
        Fit f(std::vector<float>(7, 1.0f), std::vector<int>(7, 1));
        f.alamda = 0.001f;
        f.step(d);
      },
      message);
  EXPECT_NR_FATAL(
      {
        Fit f(std::vector<float>(7, 1.0f), std::vector<int>(7, 1));
        f.finish(d);
      },
      message);
  EXPECT_NR_FATAL(
      {
        Fit f({0, 2.5f, 2.6f, 1.3f, 1.6f, 6.9f, 1.2f}, {0, 1, 1, 1, 1, 1, 1});
        f.step(d);
        f.finish(d);
        f.finish(d);
      },
      message);
}

TEST(MrqminDeath, SingularCurvatureEndsTheProcess) {
  // A fitted parameter the model does not depend on: a zero row in alpha.
  Data d{{0, 0, 1, 2}, {0, 1, 2, 5}, {0, 1, 1, 1}};
  EXPECT_NR_FATAL(
      {
        Fit f({0, 1, 1, 0}, {0, 1, 1, 1});
        f.step(d, [](float x, float* a, float* y, float* dyda, int) {
          *y = a[1] + a[2] * x;
          dyda[1] = 1.0f;
          dyda[2] = x;
          dyda[3] = 0.0f;
        });
      },
      "gaussj: Singular Matrix-2");
}
