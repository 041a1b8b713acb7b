#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arrays.h"
#include "fatal.h"
#include "lanes.h"
#include "morvane_errors.h"
#include "nrutil.h"
#include "plain/jacobi.h"
#include "same_bits.h"
#include "stat.h"

namespace {

using morvane_test::bits;
using morvane_test::expectSameBits;
using morvane_test::sameBits;

// A 1-based n x n matrix; n is its size.
struct Mat : morvane_test::Matrix {
  explicit Mat(int size) : Matrix(size, size), n(size) {}
  Mat(const Mat& o) : Matrix(o), n(o.n) {}
  const int n;
};

Mat fromRows(const std::vector<std::vector<float>>& rows) {
  Mat out(static_cast<int>(rows.size()));
  for (int i = 1; i <= out.n; i++)
    for (int j = 1; j <= out.n; j++) out[i][j] = rows[i - 1][j - 1];
  return out;
}

Mat randomSymmetric(int n, std::mt19937& gen, float offScale = 1.0f) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Mat a(n);
  for (int i = 1; i <= n; i++) {
    a[i][i] = u(gen);
    for (int j = i + 1; j <= n; j++) a[i][j] = a[j][i] = offScale * u(gen);
  }
  return a;
}

struct Eigen {
  std::vector<float> d;
  Mat v;
  int nrot = -1;
  explicit Eigen(int n) : d(n + 1), v(n) {}
};

Eigen runJacobi(const Mat& input) {
  Mat a(input);
  Eigen e(input.n);
  jacobi(a.m, a.n, e.d.data(), e.v.m, &e.nrot);
  return e;
}

}  // namespace

#ifdef MORVANE_HAVE_LAPACK
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t,
                       std::size_t);
#endif

// ---------------------------------------------------------------------------
// jacobi
// ---------------------------------------------------------------------------

TEST(Jacobi, TwoByTwoTakesOneRotation) {
  Mat a = fromRows({{2, 1}, {1, 2}});
  Eigen e(2);
  jacobi(a.m, 2, e.d.data(), e.v.m, &e.nrot);
  const float r = 1.0f / std::sqrt(2.0f);
  EXPECT_EQ(e.nrot, 1);
  EXPECT_FLOAT_EQ(e.d[1], 1.0f);
  EXPECT_FLOAT_EQ(e.d[2], 3.0f);
  EXPECT_FLOAT_EQ(e.v[1][1], r);
  EXPECT_FLOAT_EQ(e.v[1][2], r);
  EXPECT_FLOAT_EQ(e.v[2][1], -r);
  EXPECT_FLOAT_EQ(e.v[2][2], r);

  eigsrt(e.d.data(), e.v.m, 2);
  EXPECT_FLOAT_EQ(e.d[1], 3.0f);
  EXPECT_FLOAT_EQ(e.d[2], 1.0f);
  EXPECT_FLOAT_EQ(e.v[1][1], r);
  EXPECT_FLOAT_EQ(e.v[1][2], r);
  EXPECT_FLOAT_EQ(e.v[2][1], r);
  EXPECT_FLOAT_EQ(e.v[2][2], -r);
}

TEST(Jacobi, DiagonalMatrixNeedsNoRotation) {
  Mat a = fromRows({{3, 0, 0}, {0, -1, 0}, {0, 0, 2}});
  Eigen e = runJacobi(a);
  EXPECT_EQ(e.nrot, 0);
  EXPECT_EQ(e.d, (std::vector<float>{0, 3, -1, 2}));
  expectSameBits(e.v, fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), "v");

  Mat one = fromRows({{5}});
  Eigen e1 = runJacobi(one);
  EXPECT_EQ(e1.nrot, 0);
  EXPECT_EQ(e1.d[1], 5.0f);
  EXPECT_EQ(e1.v[1][1], 1.0f);
}

TEST(Jacobi, ThreeByThreeEigenvaluesInJacobiOrder) {
  Mat a = fromRows({{4, 1, 2}, {1, 3, 0}, {2, 0, 5}});
  Eigen e = runJacobi(a);
  EXPECT_NEAR(e.d[1], 3.476f, 1e-3f);
  EXPECT_NEAR(e.d[2], 1.855f, 1e-3f);
  EXPECT_NEAR(e.d[3], 6.669f, 1e-3f);
}

TEST(Jacobi, ReadsOnlyTheUpperTriangleAndDestroysOnlyIt) {
  std::mt19937 gen(3);
  Mat sym = randomSymmetric(9, gen);
  Mat skew(sym);  // same upper triangle, unrelated lower triangle
  for (int i = 2; i <= 9; i++)
    for (int j = 1; j < i; j++) skew[i][j] = 1000.0f * i + j;
  Mat a(skew);
  Eigen e(9);
  jacobi(a.m, 9, e.d.data(), e.v.m, &e.nrot);
  Eigen ref = runJacobi(sym);
  EXPECT_EQ(e.nrot, ref.nrot);
  expectSameBits(e.v, ref.v, "v");
  for (int i = 1; i <= 9; i++) {
    EXPECT_TRUE(sameBits(e.d[i], ref.d[i]));
    for (int j = 1; j <= 9; j++) {
      if (j > i)
        EXPECT_EQ(a[i][j], 0.0f) << i << ", " << j;
      else
        EXPECT_TRUE(sameBits(a[i][j], skew[i][j])) << i << ", " << j;
    }
  }
}

struct Case {
  int n;
  float offScale;  // small: nearly diagonal, exercises the skip and small-angle paths
  // > 0: only the indices in the even-numbered runs of this length are
  // coupled, the rest of the matrix is diagonal and never rotates
  int coupledRun = 0;
  std::string name() const {
    std::string scale = std::to_string(static_cast<int>(-std::log10(offScale) + 0.5f));
    return "n" + std::to_string(n) + "scale" + scale + "run" + std::to_string(coupledRun);
  }
};

// Sizes around the blocks and tiles of 8 or 16 rows (by the lane width) in
// which the rows of the symmetric work copy are refreshed (partial and whole
// tiles, one block or several), nearly diagonal inputs among them, and inputs
// in which whole blocks, or parts of blocks, are never rotated.
const Case kCases[] = {
    {2, 1},          {3, 1},         {5, 1},      {8, 1},      {9, 1},      {15, 1},
    {16, 1},         {17, 1},        {31, 1},     {32, 1},     {33, 1},     {40, 1},
    {47, 1},         {48, 1},        {49, 1},     {64, 1},     {97, 1},     {129, 1},
    {6, 1e-4f},      {12, 1e-6f},    {20, 1e-3f}, {33, 1e-5f}, {50, 1e-4f}, {81, 1e-6f},
    {10, 1e-12f},    {1, 1},         {48, 1, 16}, {70, 1, 16}, {64, 1, 8},  {40, 1, 32},
    {50, 1e-4f, 16}, {33, 1e-5f, 5}, {23, 1},     {24, 1},     {25, 1},     {44, 1, 4}};

using JacobiPlain = morvane_test::AtEveryLevel<Case>;

TEST_P(JacobiPlain, BitForBit) {
  const Case& c = shape();
  std::mt19937 gen(20261222 + 97 * c.n + c.coupledRun);
  for (int rep = 0; rep < 2; rep++) {
    SCOPED_TRACE("draw " + std::to_string(rep));
    Mat input = randomSymmetric(c.n, gen, c.offScale);
    if (c.coupledRun > 0)
      for (int i = 1; i <= c.n; i++)
        for (int j = 1; j <= c.n; j++)
          if (i != j && ((i - 1) / c.coupledRun % 2 || (j - 1) / c.coupledRun % 2))
            input[i][j] = 0.0f;
    if (rep == 1 && c.n >= 4) {
      // Repeated diagonal values and exact zeros off the diagonal.
      for (int i = 1; i <= c.n; i += 2) input[i][i] = 0.5f;
      input[1][2] = input[2][1] = 0.0f;
      input[2][4] = -0.0f;
    }
    Mat a(input), aRef(input);
    Eigen got(c.n), want(c.n);
    jacobi(a.m, c.n, got.d.data(), got.v.m, &got.nrot);
    ASSERT_TRUE(plain::jacobi(aRef.m, c.n, want.d.data(), want.v.m, &want.nrot));
    EXPECT_EQ(got.nrot, want.nrot);
    expectSameBits(got.d, want.d, "d");
    expectSameBits(got.v, want.v, "v");
    expectSameBits(a, aRef, "a");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JacobiPlain, testing::ValuesIn(morvane_test::atEveryLevel(kCases)),
                         morvane_test::shapeAndLevel<Case>);

#ifdef MORVANE_HAVE_LAPACK
// Against double-precision LAPACK: for random symmetric matrices with entries in
// [-1, 1], the sorted eigenvalues agree with dsyev to 1e-5 * n, and each
// eigenvector matches dsyev's up to sign to 1e-3 when its eigenvalue is
// separated from the others by at least 0.01 (the angle error is about
// eps * |A| / gap). V stays orthonormal to 1e-5 * n.
TEST(Jacobi, AgreesWithLapackDsyev) {
  std::mt19937 gen(11);
  for (int n : {4, 16, 64}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Mat input = randomSymmetric(n, gen);
    std::vector<double> ad(n * n), w(n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) ad[i + j * n] = input[i + 1][j + 1];
    int lwork = -1, info = 0;
    double query = 0;
    dsyev_("V", "U", &n, ad.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dsyev_("V", "U", &n, ad.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);

    Eigen e = runJacobi(input);
    eigsrt(e.d.data(), e.v.m, n);  // descending; dsyev is ascending
    for (int k = 1; k <= n; k++) {
      const int lk = n - k;  // LAPACK column of the same eigenvalue
      EXPECT_NEAR(e.d[k], w[lk], 1e-5 * n) << "eigenvalue " << k;
      double gap = 1e30;
      if (lk > 0) gap = std::min(gap, w[lk] - w[lk - 1]);
      if (lk < n - 1) gap = std::min(gap, w[lk + 1] - w[lk]);
      if (gap < 0.01) continue;
      double dot = 0;
      for (int j = 0; j < n; j++) dot += e.v[j + 1][k] * ad[j + lk * n];
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-3) << "eigenvector " << k;
    }
    for (int p = 1; p <= n; p++) {
      for (int q = p; q <= n; q++) {
        double dot = 0;
        for (int j = 1; j <= n; j++) dot += e.v[j][p] * e.v[j][q];
        EXPECT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-5 * n) << p << ", " << q;
      }
    }
  }
}
#endif

TEST(JacobiDeath, NaNOffTheDiagonalExhaustsTheSweeps) {
  EXPECT_NR_FATAL(
      {
        Mat a = fromRows({{1, 0, std::nanf("")}, {0, 2, 1}, {0, 1, 3}});
        Eigen e(3);
        jacobi(a.m, 3, e.d.data(), e.v.m, &e.nrot);
      },
      "Too many iterations in routine jacobi");
}

// Inside an error scope the results jacobi holds are written out before it
// throws, their NaNs (here from inputs with the sign set and a payload) as the
// one pattern 0xffc00000.
TEST(JacobiThrownPath, ResultsAreWrittenWithTheirNaNsAsOnePattern) {
  const float quiet = morvane_test::payloadQuietNaN();
  const float signalling = morvane_test::payloadSignallingNaN();
  for (const int n : {3, 9}) {
    SCOPED_TRACE(n);
    std::mt19937 gen(static_cast<unsigned>(n));
    Mat a = randomSymmetric(n, gen);
    a[1][n] = quiet;
    a[2][3] = signalling;
    Eigen e(n);
    bool threw = false;
    try {
      morvane::throw_on_error scope;
      jacobi(a.m, n, e.d.data(), e.v.m, &e.nrot);
    } catch (const morvane::numerical_error&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    for (int i = 1; i <= n; i++) {
      EXPECT_EQ(bits(e.d[i]), morvane_test::expectedBits(e.d[i])) << "d " << i;
      for (int j = 1; j <= n; j++) {
        EXPECT_EQ(bits(e.v[i][j]), morvane_test::expectedBits(e.v[i][j])) << "v " << i << j;
        if (j > i) {
          EXPECT_EQ(bits(a[i][j]), morvane_test::expectedBits(a[i][j])) << "a " << i << j;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// eigsrt
// ---------------------------------------------------------------------------

TEST(Eigsrt, DescendingWithTheLastOfEqualValuesFirst) {
  {
    std::vector<float> d = {0, 2, 2};
    Mat v = fromRows({{1, 2}, {3, 4}});
    eigsrt(d.data(), v.m, 2);
    EXPECT_EQ(d, (std::vector<float>{0, 2, 2}));
    expectSameBits(v, fromRows({{2, 1}, {4, 3}}), "v");
  }
  {
    std::vector<float> d = {0, 1, 2, 2};
    Mat v = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    eigsrt(d.data(), v.m, 3);
    EXPECT_EQ(d, (std::vector<float>{0, 2, 2, 1}));
    expectSameBits(v, fromRows({{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}), "v");
  }
  {
    std::vector<float> d = {0, 7};
    Mat v = fromRows({{-3}});
    eigsrt(d.data(), v.m, 1);
    EXPECT_EQ(d[1], 7.0f);
    EXPECT_EQ(v[1][1], -3.0f);
  }
}
