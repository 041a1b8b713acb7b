#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "arrays.h"
#include "bits.h"
#include "nrutil.h"
#include "stat.h"

namespace {

using morvane_test::bits;

// A 0-based rows x cols matrix, filled with -99 unless values are given.
struct Mat : morvane_test::Matrix {
  Mat(int rows, int cols, const std::vector<float>& values = {}) : Matrix(rows, cols, 0, -99.0f) {
    for (int i = 0; i < rows && !values.empty(); i++)
      for (int j = 0; j < cols; j++) m[i][j] = values[i * cols + j];
  }
};

using V = std::vector<float>;

TEST(Dense, ProductsOfSmallMatrices) {
  Mat a(2, 2, {1, 2, 3, 4}), b(2, 2, {5, 6, 7, 8}), out(2, 2);
  matrix_matrix_mult(a.m, b.m, out.m, 2, 2, 2);
  EXPECT_EQ(out.flat(), V({19, 22, 43, 50}));

  transposematrix_matrix_mult(a.m, out.m, 2, 2);
  EXPECT_EQ(out.flat(), V({5, 11, 11, 25}));
  transposematrix_matrix_mult(a.m, out.m, 2, 1);  // only column 0 of a is read
  EXPECT_EQ(out.flat(), V({1, 3, 3, 9}));

  Mat junk(2, 2, {-1e30f, 1e30f, 7, 8}), fast(2, 2);
  fast_matrix_matrix_mult(a.m, junk.m, fast.m, 2, 7, 2, true, false);
  EXPECT_EQ(fast.flat(), V({5, 11, 11, 25}));

  // An empty inner dimension gives zeros; empty outer dimensions write nothing.
  Mat wide(2, 3);
  matrix_matrix_mult(a.m, b.m, wide.m, 2, 0, 3);
  EXPECT_EQ(wide.flat(), V(6, 0.0f));
  Mat untouched(2, 2);
  matrix_matrix_mult(a.m, b.m, untouched.m, 0, 2, 2);
  matrix_matrix_mult(a.m, b.m, untouched.m, 2, 2, -1);
  EXPECT_EQ(untouched.flat(), V(4, -99.0f));
}

TEST(Dense, VectorProducts) {
  Mat a(2, 3, {1, 2, 3, 4, 5, 6});
  float x[] = {1, 0, -1};
  float y[] = {-7, -7, -7};
  matrix_vector_mult(a.m, x, y, 2, 3);
  EXPECT_EQ(V(y, y + 3), V({-2, -2, -7}));
  EXPECT_EQ(vector_vector_mult(x, x, 3), 2.0f);
  EXPECT_EQ(vector_vector_mult(x, x, 0), 0.0f);
  EXPECT_EQ(vector_vector_mult(x, x, -3), 0.0f);
}

// Sums run in float from 0, adding the products in increasing index order.
// Each row is a sum whose value tells the order and precision apart: float
// from the left, float from the right, pairwise and double differ on it.
TEST(Dense, SumsAreFloatFromTheLeft) {
  struct Case {
    const char* name;
    std::vector<float> terms;
    float want;  // float, left to right, from 0
  } cases[] = {
      {"1 + 1e8 - 1e8", {1.0f, 1e8f, -1e8f}, 0.0f},                  // right to left or double: 1
      {"1e8 + 1 + 1 + 1 + 1", {1e8f, 1, 1, 1, 1}, 1e8f},             // pairwise or double: 1e8 + 4
      {"0.1 ten times", std::vector<float>(10, 0.1f), 1.00000012f},  // double: 1.0000000149
      {"-0 alone", {-0.0f}, 0.0f},                                   // 0 + -0 is +0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.terms.size());
    std::vector<float> ones(n, 1.0f), x = c.terms;
    EXPECT_EQ(bits(vector_vector_mult(x.data(), ones.data(), n)), bits(c.want));

    Mat row(1, n, c.terms), col(n, 1, ones), out(1, 1);
    float y[1] = {-7.0f};
    matrix_vector_mult(row.m, ones.data(), y, 1, n);
    EXPECT_EQ(bits(y[0]), bits(c.want));
    matrix_matrix_mult(row.m, col.m, out.m, 1, n, 1);
    EXPECT_EQ(bits(out.m[0][0]), bits(c.want));
    // a a^T with a second row of ones: the off-diagonal entry is the same sum.
    std::vector<float> two = c.terms;
    two.insert(two.end(), ones.begin(), ones.end());
    Mat pair(2, n, two), sym(2, 2);
    transposematrix_matrix_mult(pair.m, sym.m, 2, n);
    EXPECT_EQ(bits(sym.m[1][0]), bits(c.want));
    EXPECT_EQ(bits(sym.m[0][1]), bits(c.want));
  }
}

TEST(Dense, TransposeCopyAndScale) {
  Mat a(2, 3, {1, 2, 3, 4, 5, 6}), t(3, 2);
  matrix_transpose(a.m, t.m, 2, 3);
  EXPECT_EQ(t.flat(), V({1, 4, 2, 5, 3, 6}));

  // Mode 2 copies 0-based into 1-based, mode 3 back again, others do nothing.
  float** one = matrix(1, 2, 1, 3);
  for (int i = 1; i <= 2; i++)
    for (int j = 1; j <= 3; j++) one[i][j] = 0;
  copy_matrix(a.m, one, 2, 3, 2);
  EXPECT_EQ(one[1][1], 1);
  EXPECT_EQ(one[1][3], 3);
  EXPECT_EQ(one[2][3], 6);
  Mat back(2, 3);
  copy_matrix(one, back.m, 2, 3, 7);
  EXPECT_EQ(back.flat(), V(6, -99.0f));
  copy_matrix(one, back.m, 2, 3, 3);
  EXPECT_EQ(back.flat(), a.flat());
  float** same = matrix(1, 2, 1, 3);
  copy_matrix(one, same, 2, 3, 1);
  for (int i = 1; i <= 2; i++)
    for (int j = 1; j <= 3; j++) EXPECT_EQ(same[i][j], one[i][j]);
  Mat copy0(2, 3);
  copy_matrix(a.m, copy0.m, 2, 3, 0);
  EXPECT_EQ(copy0.flat(), a.flat());
  free_matrix(same, 1, 2, 1, 3);
  free_matrix(one, 1, 2, 1, 3);

  // Copies move bits: a signalling-looking NaN payload and -0 survive.
  const uint32_t payload = 0x7fa00001u;
  float odd;
  std::memcpy(&odd, &payload, 4);
  Mat src(1, 2, {odd, -0.0f}), dst(1, 2);
  copy_matrix(src.m, dst.m, 1, 2, 0);
  EXPECT_EQ(0, std::memcmp(&src.m[0][0], &dst.m[0][0], 8));

  Mat s(2, 2, {1, 2, 3, 4});
  float d[] = {2, 0.5f};
  diagmatrix_matrix_mult(d, s.m, 2, 2);
  EXPECT_EQ(s.flat(), V({2, 4, 1.5f, 2}));
}

}  // namespace
