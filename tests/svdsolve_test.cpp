#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "morvane_fit.h"
#include "nrutil.h"
#include "stat.h"

namespace {

using V = std::vector<float>;

// getInverseMatrixUsingSVD on a 0-based n x n matrix; returns the result and
// checks the return value, that the input is left as it was, and that the form
// without the process-wide flag gives the same bits.
V inverse(int n, const V& rowMajor, int expectedReturn = 1) {
  float** a = matrix(0, n - 1, 0, n - 1);
  float** ainv = matrix(0, n - 1, 0, n - 1);
  std::memcpy(&a[0][0], rowMajor.data(), sizeof(float) * n * n);
  EXPECT_EQ(getInverseMatrixUsingSVD(a, ainv, n), expectedReturn);
  EXPECT_EQ(0, std::memcmp(&a[0][0], rowMajor.data(), sizeof(float) * n * n)) << "input changed";
  V out(&ainv[0][0], &ainv[0][0] + n * n);
  EXPECT_EQ(morvane::getInverseMatrixUsingSVD(a, ainv, n), expectedReturn);
  EXPECT_EQ(0, std::memcmp(&ainv[0][0], out.data(), sizeof(float) * n * n)) << "reentrant form";
  free_matrix(ainv, 0, n - 1, 0, n - 1);
  free_matrix(a, 0, n - 1, 0, n - 1);
  return out;
}

TEST(GetInverseMatrixUsingSVD, InverseOrPseudoInverse) {
  struct Case {
    const char* name;
    int n;
    V a, expected;
    float tol;
  } cases[] = {
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"diagonal", 2, {2, 0, 0, 4}, {0.5f, 0, 0, 0.25f}, 0},
      {"general", 2, {4, 7, 2, 6}, {0.6f, -0.7f, -0.2f, 0.4f}, 2e-6f},
      {"singular: pseudo-inverse", 2, {1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f}, 1e-6f},
      // The threshold is 1e-6 of the largest value; a value equal to it stays.
      {"value at the threshold", 2, {1e6f, 0, 0, 1}, {1e-6f, 0, 0, 1}, 0},
      {"value below the threshold", 2, {1e6f, 0, 0, 0.99f}, {1e-6f, 0, 0, 0}, 0},
      // Every value zero: the zero matrix, never a reciprocal of zero.
      {"zero matrix", 3, V(9, 0.0f), V(9, 0.0f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const V got = inverse(c.n, c.a);
    for (int k = 0; k < c.n * c.n; k++) {
      ASSERT_TRUE(std::isfinite(got[k]));
      EXPECT_NEAR(got[k], c.expected[k], c.tol) << "element " << k;
    }
  }
}

// An inverse that is not finite is reported with 0. The decomposition's
// negligibility test is absolute (1e-6), so entries near 2e19 and above never
// look converged and give NaN singular values; so do entries that are not
// finite, or tiny ones. 1e18 times the same matrix still inverts.
TEST(GetInverseMatrixUsingSVD, NonFiniteInverseReturnsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    V a;
    int expectedReturn;
  } cases[] = {
      {"1e20 [[4, 7], [2, 6]]", {4e20f, 7e20f, 2e20f, 6e20f}, 0},
      {"2e19 [[4, 7], [2, 6]]", {8e19f, 1.4e20f, 4e19f, 1.2e20f}, 0},
      {"an infinite entry", {inf, 0, 0, 1}, 0},
      {"a NaN entry", {nan, 0, 0, 1}, 0},
      {"1e-39 I", {1e-39f, 0, 0, 1e-39f}, 0},
      {"1e18 [[4, 7], [2, 6]]", {4e18f, 7e18f, 2e18f, 6e18f}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const V got = inverse(2, c.a, c.expectedReturn);
    bool finite = true;
    for (const float v : got) finite = finite && std::isfinite(v);
    EXPECT_EQ(finite, c.expectedReturn == 1);
  }
  const V scaled = inverse(2, {4e18f, 7e18f, 2e18f, 6e18f});
  const V expected = {6e-19f, -7e-19f, -2e-19f, 4e-19f};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(scaled[k], expected[k], 1e-24f) << "element " << k;
}

// A finished decomposition of diag-like data, set up by hand: u = v = I.
struct Decomposition {
  int m, n;
  float** u;
  float** v;
  float* w;
  Decomposition(int rows, int cols) : m(rows), n(cols) {
    u = matrix(1, m, 1, n);
    v = matrix(1, n, 1, n);
    w = vector(1, n);
    for (int i = 1; i <= m; i++)
      for (int j = 1; j <= n; j++) u[i][j] = i == j ? 1.0f : 0.0f;
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) v[i][j] = i == j ? 1.0f : 0.0f;
  }
  ~Decomposition() {
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(u, 1, m, 1, n);
  }
  Decomposition(const Decomposition&) = delete;
  Decomposition& operator=(const Decomposition&) = delete;
};

TEST(Svbksb, ZeroSingularValuesAreLeftOutEntirely) {
  Decomposition d(4, 3);
  d.w[1] = 2;
  d.w[2] = 0;
  d.w[3] = 4;
  // Whatever column 2 of u holds, it is never read.
  for (int i = 1; i <= 4; i++) d.u[i][2] = std::numeric_limits<float>::quiet_NaN();
  float* b = vector(1, 4);
  float* x = vector(1, 3);
  b[1] = 2;
  b[2] = 5;
  b[3] = 8;
  b[4] = 100;
  svbksb(d.u, d.w, d.v, 4, 3, b, x);
  EXPECT_EQ(V(x + 1, x + 4), V({1, 0, 2}));
  free_vector(x, 1, 3);
  free_vector(b, 1, 4);
}

TEST(Svdvar, CovarianceIsSymmetricAndSkipsZeroValues) {
  const int ma = 4;
  float** a = matrix(1, ma, 1, ma);
  float** v = matrix(1, ma, 1, ma);
  float** cvm = matrix(1, ma, 1, ma);
  float* w = vector(1, ma);
  for (int i = 1; i <= ma; i++)
    for (int j = 1; j <= ma; j++) a[i][j] = std::sin(1.0f + i * 3 + j * j);
  svdcmp(a, ma, ma, w, v);
  w[3] = 0;
  svdvar(v, ma, w, cvm);
  for (int i = 1; i <= ma; i++)
    for (int j = 1; j <= ma; j++) {
      EXPECT_EQ(cvm[i][j], cvm[j][i]);
      double expected = 0;
      for (int k = 1; k <= ma; k++)
        if (k != 3) expected += double(v[i][k]) * v[j][k] / (double(w[k]) * w[k]);
      EXPECT_NEAR(cvm[i][j], expected, 1e-5 * std::fabs(expected) + 1e-6);
    }
  free_vector(w, 1, ma);
  free_matrix(cvm, 1, ma, 1, ma);
  free_matrix(v, 1, ma, 1, ma);
  free_matrix(a, 1, ma, 1, ma);
}

TEST(Fpoly, PowersOfX) {
  float p[6] = {-1, -1, -1, -1, -1, -1};
  fpoly(2, p, 4);
  EXPECT_EQ(V(p, p + 6), V({-1, 1, 2, 4, 8, -1}));
  float q[3] = {-1, -1, -1};
  fpoly(5, q, 1);
  EXPECT_EQ(V(q, q + 3), V({-1, 1, -1}));
  fpoly(5, q, 0);  // p[1] is stored even then
  EXPECT_EQ(q[1], 1);
}

// Records the points at which the basis is evaluated.
std::vector<float> calls;
void recordingLine(float x, float* p, int np) {
  calls.push_back(x);
  fpoly(x, p, np);
}
// Two identical basis columns: the design matrix has rank 2.
void duplicatedLine(float x, float* p, int np) {
  EXPECT_EQ(np, 3);
  p[1] = 1;
  p[2] = x;
  p[3] = x;
}

struct Fit {
  int ndata, ma;
  float *a, *w, chisq = -1;
  float **u, **v;
  Fit(int nd, int m) : ndata(nd), ma(m) {
    a = vector(1, ma);
    w = vector(1, ma);
    u = matrix(1, ndata, 1, ma);
    v = matrix(1, ma, 1, ma);
  }
  ~Fit() {
    free_matrix(v, 1, ma, 1, ma);
    free_matrix(u, 1, ndata, 1, ma);
    free_vector(w, 1, ma);
    free_vector(a, 1, ma);
  }
  Fit(const Fit&) = delete;
  Fit& operator=(const Fit&) = delete;
  void run(V x, V y, V sig, void (*funcs)(float, float*, int)) {
    svdfit(x.data() - 1, y.data() - 1, sig.data() - 1, ndata, a, ma, u, v, w, &chisq, funcs);
  }
};

TEST(Svdfit, ExactPolynomialData) {
  const V x = {0, 1, 2, 3, 4}, y = {3, 5, 7, 9, 11}, sig(5, 1.0f);
  struct Case {
    const char* name;
    int ma;
    void (*funcs)(float, float*, int);
    V expected;
  } cases[] = {
      {"line", 2, fpoly, {3, 2}},
      {"quadratic", 3, fpoly, {3, 2, 0}},
      {"rank-deficient basis: minimum norm", 3, duplicatedLine, {3, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit f(5, c.ma);
    f.run(x, y, sig, c.funcs);
    for (int j = 1; j <= c.ma; j++) EXPECT_NEAR(f.a[j], c.expected[j - 1], 2e-5f) << j;
    EXPECT_NEAR(f.chisq, 0, 1e-9f);
    for (int j = 1; j <= c.ma; j++) EXPECT_GE(f.w[j], 0);
  }
  // The rank-2 design has one value below 1e-5 of the largest: zeroed.
  Fit f(5, 3);
  f.run(x, y, sig, duplicatedLine);
  int zeros = 0;
  for (int j = 1; j <= 3; j++) zeros += f.w[j] == 0.0f;
  EXPECT_EQ(zeros, 1);
}

TEST(Svdfit, MoreCoefficientsThanPointsGiveTheMinimumNorm) {
  Fit f(2, 3);
  f.run({1, 2}, {5, 7}, {1, 1}, fpoly);
  EXPECT_NEAR(f.a[1], 3, 1e-5f);
  EXPECT_NEAR(f.a[2], 2, 1e-5f);
  EXPECT_NEAR(f.a[3], 0, 1e-5f);
  EXPECT_NEAR(f.chisq, 0, 1e-9f);
}

TEST(Svdfit, WeightsAndCallbackOrder) {
  // sig scales each residual: one outlier with a large sig barely moves the fit.
  calls.clear();
  Fit f(4, 2);
  f.run({0, 1, 2, 3}, {1, 3, 5, 100}, {1, 1, 1, 1e6f}, recordingLine);
  EXPECT_NEAR(f.a[1], 1, 1e-4f);
  EXPECT_NEAR(f.a[2], 2, 1e-4f);
  EXPECT_NEAR(f.chisq, (93.0 * 93.0) / 1e12, 1e-9);
  // Two passes over the points, in increasing order.
  EXPECT_EQ(calls, V({0, 1, 2, 3, 0, 1, 2, 3}));
}

// NIST StRD Norris: y = B0 + B1 x, 36 observations.
// Two basis functions, each non-zero at one point: the design matrix is
// diag(1, 3e-6), whose singular-value ratio lies between 1e-6 and 1e-5. The
// relative threshold 1e-5 drops the small value, so its coefficient is 0 (a
// threshold of 1e-6 would give y2 / 3e-6).
void separatedBasis(float x, float* p, int) {
  p[1] = x == 1.0f ? 1.0f : 0.0f;
  p[2] = x == 2.0f ? 3e-6f : 0.0f;
}

TEST(Svdfit, SingularValuesBelowTheRelativeThresholdAreDropped) {
  float x[] = {0, 1, 2}, y[] = {0, 5, 2}, sig[] = {0, 1, 1};
  float a[3], w[3], chisq = -1;
  float** u = matrix(1, 2, 1, 2);
  float** v = matrix(1, 2, 1, 2);
  svdfit(x, y, sig, 2, a, 2, u, v, w, &chisq, separatedBasis);
  EXPECT_EQ(a[1], 5.0f);
  EXPECT_EQ(a[2], 0.0f);
  EXPECT_EQ(std::min(w[1], w[2]), 0.0f);
  EXPECT_EQ(chisq, 4.0f);  // the second point is not fitted at all
  free_matrix(v, 1, 2, 1, 2);
  free_matrix(u, 1, 2, 1, 2);
}

TEST(Svdfit, ReproducesTheCertifiedNorrisRegression) {
  std::ifstream in(std::string(MORVANE_TEST_DATA_DIR) + "/Norris.dat");
  ASSERT_TRUE(in) << "tests/data/Norris.dat";
  std::string line;
  V x, y;
  for (int number = 1; std::getline(in, line); number++) {
    if (number < 61) continue;  // the data are lines 61 to 96: y, then x
    std::istringstream fields(line);
    float yi, xi;
    if (fields >> yi >> xi) {
      y.push_back(yi);
      x.push_back(xi);
    }
  }
  ASSERT_EQ(x.size(), 36u);
  Fit f(36, 2);
  f.run(x, y, V(36, 1.0f), fpoly);

  const double b0 = -0.262323073774029, b1 = 1.00211681802045;
  const double sd0 = 0.232818234301152, sd1 = 0.429796848199937e-03;
  const double rss = 26.6173985294224;
  // Float accuracy. B1 to 4 float epsilons relative. B0 is an intercept next to
  // responses near 1000, whose float ulp is 6.1e-5: 5e-4 absolute (8 of those
  // ulps). The residual sum of squares to 1e-4 relative.
  const double eps = std::numeric_limits<float>::epsilon();
  EXPECT_NEAR(f.a[2], b1, 4 * eps * b1);
  EXPECT_NEAR(f.a[1], b0, 5e-4);
  EXPECT_NEAR(f.chisq, rss, 1e-4 * rss);

  // Standard deviations of the estimates from svdvar's covariance, to 1e-5.
  float** cvm = matrix(1, 2, 1, 2);
  svdvar(f.v, 2, f.w, cvm);
  const double s2 = rss / 34;
  EXPECT_NEAR(std::sqrt(cvm[1][1] * s2), sd0, 1e-5 * sd0);
  EXPECT_NEAR(std::sqrt(cvm[2][2] * s2), sd1, 1e-5 * sd1);
  free_matrix(cvm, 1, 2, 1, 2);
}

}  // namespace
