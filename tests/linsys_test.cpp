#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "fatal.h"
#include "lanes.h"
#include "nrutil.h"
#include "plain/gaussj.h"
#include "same_bits.h"
#include "stat.h"

namespace {

using morvane_test::bits;
using morvane_test::expectSameBits;
using morvane_test::Nans;
using morvane_test::sameBits;
using Mat = morvane_test::Matrix;

Mat fromRows(const std::vector<std::vector<float>>& rows) { return Mat::fromRows(rows); }
Mat column(const std::vector<float>& v) { return Mat::column(v); }

Mat randomMatrix(int rows, int cols, std::mt19937& gen) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Mat out(rows, cols);
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j <= cols; j++) out[i][j] = u(gen);
  return out;
}

// Small integers: many equal magnitudes, so the tie rules of the pivot search decide.
Mat tieHeavyMatrix(int rows, int cols, std::mt19937& gen) {
  std::uniform_int_distribution<int> u(-2, 2);
  Mat out(rows, cols);
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j <= cols; j++) out[i][j] = static_cast<float>(u(gen));
  return out;
}

}  // namespace

#ifdef MORVANE_HAVE_LAPACK
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);
#endif

// ---------------------------------------------------------------------------
// gaussj
// ---------------------------------------------------------------------------

TEST(Gaussj, SmallSystemsHaveTheirExactInverseAndSolution) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> a, inverse;
    std::vector<float> rhs, solution;
  };
  const Case cases[] = {
      {"one by one", {{4}}, {{0.25f}}, {8}, {2}},
      {"permutation with row interchange",
       {{0, 2, 0}, {1, 0, 0}, {0, 0, 4}},
       {{0, 1, 0}, {0.5f, 0, 0}, {0, 0, 0.25f}},
       {2, 3, 8},
       {3, 1, 2}},
      {"equal diagonal", {{2, 0}, {0, 2}}, {{0.5f, 0}, {0, 0.5f}}, {1, 3}, {0.5f, 1.5f}},
      {"two by two", {{1, 2}, {3, 4}}, {{-2, 1}, {1.5f, -0.5f}}, {5, 6}, {-4, 4.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mat a = fromRows(c.a);
    Mat b = column(c.rhs);
    gaussj(a.m, a.rows, b.m, 1);
    expectSameBits(a, fromRows(c.inverse), "inverse");
    expectSameBits(b, column(c.solution), "solution");
  }
}

TEST(Gaussj, NoRightHandSideLeavesBUntouched) {
  Mat a = fromRows({{1, 2}, {3, 4}});
  gaussj(a.m, 2, nullptr, 0);  // b is never dereferenced
  expectSameBits(a, fromRows({{-2, 1}, {1.5f, -0.5f}}), "inverse");

  Mat a2 = fromRows({{1, 2}, {3, 4}});
  Mat b = column({7, 9});
  gaussj(a2.m, 2, b.m, 0);
  expectSameBits(b, column({7, 9}), "b");
}

// n = 0 reads and writes nothing: the elements around the empty system keep
// their bits, and the empty shapes themselves allocate and release cleanly.
TEST(Gaussj, EmptySystemTouchesNothing) {
  Mat a = fromRows({{0.0f, 2.0f}, {3.0f, 4.0f}}), b = column({5.0f, 6.0f});
  const Mat aBefore(a), bBefore(b);
  gaussj(a.m, 0, b.m, 1);
  expectSameBits(a, aBefore, "a");
  expectSameBits(b, bBefore, "b");

  float** empty = matrix(1, 0, 1, 0);
  float** rhs = matrix(1, 0, 1, 1);
  gaussj(empty, 0, rhs, 1);
  free_matrix(rhs, 1, 0, 1, 1);
  free_matrix(empty, 1, 0, 1, 0);
}

struct Order {
  int n, m;
  bool ties;
  std::string name() const {
    return std::to_string(n) + "by" + std::to_string(m) + (ties ? "ties" : "");
  }
};

// Orders around the 8-, 16- and 32-column steps of the row kernels, odd and
// even (the rows are reduced in pairs, so one row may be left alone), and last
// one past the order from which the passes fetch rows ahead (256).
const Order kOrders[] = {{1, 1, false},  {2, 0, false},  {3, 2, false},   {7, 1, false},
                         {8, 3, false},  {9, 1, false},  {15, 1, false},  {17, 5, false},
                         {24, 1, false}, {31, 2, false}, {32, 1, false},  {33, 1, false},
                         {47, 3, false}, {64, 2, false}, {100, 9, false}, {6, 2, true},
                         {9, 1, true},   {16, 3, true},  {25, 1, true},   {32, 2, true},
                         {40, 4, true},  {48, 1, true},  {63, 17, true},  {257, 3, false}};

using GaussjPlain = morvane_test::AtEveryLevel<Order>;

// Three regular systems of each order against the plain transcription.
TEST_P(GaussjPlain, BitForBit) {
  const Order& s = shape();
  std::mt19937 gen(20261222 + 31 * s.n + s.m);
  int compared = 0;
  for (int draw = 0; draw < 12 && compared < 3; draw++) {
    Mat a0 = s.ties ? tieHeavyMatrix(s.n, s.n, gen) : randomMatrix(s.n, s.n, gen);
    Mat b0 = s.ties ? tieHeavyMatrix(s.n, s.m, gen) : randomMatrix(s.n, s.m, gen);
    Mat aRef(a0), bRef(b0);
    if (!plain::gaussj(aRef.m, s.n, bRef.m, s.m)) continue;  // singular: tested elsewhere
    Mat a(a0), b(b0);
    gaussj(a.m, s.n, b.m, s.m);
    expectSameBits(a, aRef, "inverse");
    expectSameBits(b, bRef, "solution");
    compared++;
  }
  EXPECT_EQ(compared, 3);
}

INSTANTIATE_TEST_SUITE_P(Orders, GaussjPlain,
                         testing::ValuesIn(morvane_test::atEveryLevel(kOrders)),
                         morvane_test::shapeAndLevel<Order>);

TEST(Gaussj, TinyPivotIsUsedWithoutTolerance) {
  const float tiny = 1e-30f;
  Mat a = fromRows({{tiny, 0}, {0, 1}});
  Mat aRef(a);
  Mat b = column({1, 1}), bRef(b);
  ASSERT_TRUE(plain::gaussj(aRef.m, 2, bRef.m, 1));
  gaussj(a.m, 2, b.m, 1);
  expectSameBits(a, aRef, "inverse");
  EXPECT_EQ(a[1][1], 1.0f / tiny);
}

// Signed zeros and infinities in the fused pivot search: equal magnitudes of
// either sign tie, an infinite candidate wins (and the last of several). A NaN
// in a always ends in a failed search (see the death tests), so none is planted
// here; a NaN arising from inf - inf is compared as the one pattern the library
// writes.
struct Special {
  int n;
  std::string name() const { return "order" + std::to_string(n); }
};

const Special kSpecials[] = {{2},  {3},  {5},  {8},  {12}, {15}, {16},
                             {17}, {24}, {31}, {32}, {33}, {48}};

using GaussjPlainNonFinite = morvane_test::AtEveryLevel<Special>;

TEST_P(GaussjPlainNonFinite, BitForBit) {
  const int n = shape().n;
  std::mt19937 gen(4242 + n);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::uniform_int_distribution<int> small(-2, 2);
  const float inf = std::numeric_limits<float>::infinity();
  std::uniform_int_distribution<int> special(0, 3);
  auto entry = [&] {
    const float r = u(gen);
    if (r < 0.3f) return r < 0.15f ? 0.0f : -0.0f;
    return static_cast<float>(small(gen));
  };
  int compared = 0;
  for (int rep = 0; rep < 16; rep++) {
    Mat a0(n, n), b0(n, 2);
    for (int i = 1; i <= n; i++) {
      for (int j = 1; j <= n; j++) a0[i][j] = entry();
      b0[i][1] = entry();
      b0[i][2] = static_cast<float>(small(gen));
    }
    // A few infinities at random places.
    std::uniform_int_distribution<int> at(1, n);
    for (int k = special(gen); k > 0; k--) a0[at(gen)][at(gen)] = u(gen) < 0.5f ? -inf : inf;
    Mat aRef(a0), bRef(b0);
    if (!plain::gaussj(aRef.m, n, bRef.m, 2)) continue;  // singular: tested elsewhere
    Mat a(a0), b(b0);
    gaussj(a.m, n, b.m, 2);
    expectSameBits(a.m, aRef.m, 1, n, 1, n, "inverse", Nans::kCanonical);
    expectSameBits(b.m, bRef.m, 1, n, 1, 2, "solution", Nans::kCanonical);
    compared++;
  }
  EXPECT_GE(compared, 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, GaussjPlainNonFinite,
                         testing::ValuesIn(morvane_test::atEveryLevel(kSpecials)),
                         morvane_test::shapeAndLevel<Special>);

#ifdef MORVANE_HAVE_LAPACK
// Against double-precision LAPACK: for random uniform matrices of order up to
// 64 (condition numbers in the hundreds), the float inverse and solutions agree
// with dgesv to 2e-4 relative to the largest entry of the exact result.
TEST(Gaussj, AgreesWithLapackDgesv) {
  std::mt19937 gen(7);
  for (int n : {3, 10, 31, 64}) {
    for (int rep = 0; rep < 2; rep++) {
      SCOPED_TRACE("n = " + std::to_string(n));
      const int m = 2;
      Mat a = randomMatrix(n, n, gen);
      Mat b = randomMatrix(n, m, gen);
      // Column-major double copy of a, and [b | I] as right-hand sides.
      const int nrhs = m + n;
      std::vector<double> ad(n * n), bd(n * nrhs, 0.0);
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) ad[i + j * n] = a[i + 1][j + 1];
        for (int j = 0; j < m; j++) bd[i + j * n] = b[i + 1][j + 1];
        bd[i + (m + i) * n] = 1.0;
      }
      std::vector<int> piv(n);
      int info = 0;
      dgesv_(&n, &nrhs, ad.data(), &n, piv.data(), bd.data(), &n, &info);
      ASSERT_EQ(info, 0);

      gaussj(a.m, n, b.m, m);
      double scaleX = 0, scaleInv = 0, errX = 0, errInv = 0;
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) {
          scaleX = std::max(scaleX, std::fabs(bd[i + j * n]));
          errX = std::max(errX, std::fabs(b[i + 1][j + 1] - bd[i + j * n]));
        }
        for (int j = 0; j < n; j++) {
          const double want = bd[i + (m + j) * n];
          scaleInv = std::max(scaleInv, std::fabs(want));
          errInv = std::max(errInv, std::fabs(a[i + 1][j + 1] - want));
        }
      }
      EXPECT_LE(errX, 2e-4 * scaleX);
      EXPECT_LE(errInv, 2e-4 * scaleInv);
    }
  }
}
#endif

TEST(GaussjDeath, SingularMatricesEndTheProcess) {
  // Dependent rows: the second pivot is exactly zero.
  EXPECT_NR_FATAL(
      {
        Mat a = fromRows({{1, 2}, {2, 4}});
        Mat b = column({1, 1});
        gaussj(a.m, 2, b.m, 1);
      },
      "gaussj: Singular Matrix-2");
  EXPECT_NR_FATAL(
      {
        Mat a(3, 3);
        gaussj(a.m, 3, nullptr, 0);
      },
      "gaussj: Singular Matrix-2");
}

// NaNs of the right-hand sides, with the sign set and a payload, spread
// through their columns and come out as the one pattern 0xffc00000.
TEST(Gaussj, NaNsOfTheRightHandSidesComeOutAsOnePattern) {
  const float quiet = morvane_test::payloadQuietNaN();
  const float signalling = morvane_test::payloadSignallingNaN();
  for (const int n : {3, 20}) {
    SCOPED_TRACE(n);
    std::mt19937 gen(static_cast<unsigned>(n));
    Mat a = randomMatrix(n, n, gen), b = randomMatrix(n, 3, gen);
    for (int i = 1; i <= n; i++) a[i][i] += static_cast<float>(n);
    b[n][1] = quiet;
    b[1][3] = signalling;
    gaussj(a.m, n, b.m, 3);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= 3; j++) {
        EXPECT_EQ(std::isnan(b[i][j]), j != 2) << i << ", " << j;
        EXPECT_EQ(bits(b[i][j]), morvane_test::expectedBits(b[i][j])) << i << ", " << j;
      }
  }
}

TEST(GaussjDeath, NoPivotCandidateEndsTheProcess) {
  // NaN never qualifies as a pivot; when nothing else is left the pivot search
  // itself fails, at the first pass or once NaN has spread by elimination.
  const float nan = std::nanf("");
  EXPECT_NR_FATAL(
      {
        Mat a = fromRows({{nan, nan}, {nan, nan}});
        gaussj(a.m, 2, nullptr, 0);
      },
      "gaussj: Singular Matrix-1");
  EXPECT_NR_FATAL(
      {
        Mat a = fromRows({{1, nan}, {nan, 1}});
        Mat b = column({1, 1});
        gaussj(a.m, 2, b.m, 1);
      },
      "gaussj: Singular Matrix-1");
}

// ---------------------------------------------------------------------------
// covsrt
// ---------------------------------------------------------------------------

TEST(Covsrt, SpreadsTheFittedBlockOverTheFittedParameters) {
  const float x = 1.5f, y = -0.25f, z = 3.0f, junk = 99.0f;
  Mat covar = fromRows({{x, y, junk}, {y, z, junk}, {junk, junk, junk}});
  int ia[] = {0, 1, 0, 1};
  covsrt(covar.m, 3, ia, 2);
  expectSameBits(covar, fromRows({{x, 0, y}, {0, 0, 0}, {y, 0, z}}), "covar");

  // Held parameters first and last; the 2 x 2 block goes to rows/columns 2 and 3.
  Mat c4 = fromRows(
      {{x, y, junk, junk}, {y, z, junk, junk}, {junk, junk, junk, junk}, {junk, junk, junk, junk}});
  int ia4[] = {0, 0, 1, 1, 0};
  covsrt(c4.m, 4, ia4, 2);
  expectSameBits(c4, fromRows({{0, 0, 0, 0}, {0, x, y, 0}, {0, y, z, 0}, {0, 0, 0, 0}}), "covar 4");
}

TEST(Covsrt, AllFittedLeavesCovarianceUnchanged) {
  Mat covar = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  int ia[] = {0, 1, 2, -1};
  covsrt(covar.m, 3, ia, 3);
  expectSameBits(covar, fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), "covar");
}

TEST(Covsrt, NothingFittedClearsEverything) {
  Mat covar = fromRows({{1, 2}, {3, 4}});
  int ia[] = {0, 0, 0};
  covsrt(covar.m, 2, ia, 0);
  expectSameBits(covar, fromRows({{0, 0}, {0, 0}}), "covar");
}
