/*
 * Checks the flag NoConvergenceInSVD and the bits of the results that svdcmp and
 * getInverseMatrixUsingSVD leave behind. Square holds 1-based arrays for svdcmp, while the
 * pseudo-inverse works on 0-based ones, so expectedInverse shifts indices between the two. The
 * flag is shared state that the next decomposition overwrites, so a test has to read it before
 * decomposing again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "nrutil.h"
#include "plain/svdcmp.h"
#include "stat.h"
#include "svd/convergence_flag.h"

namespace {

// Owns the input and outputs of one square decomposition. decompose() overwrites a with the left
// vectors, so a second call would not work on the original input.
struct Square {
  int n;
  float** a;
  float** v;
  float* w;
  // The order n comes from the element count, which must be a perfect square: 9 values give n = 3.
  explicit Square(const std::vector<float>& rowMajor)
      : n(static_cast<int>(std::lround(std::sqrt(rowMajor.size())))) {
    a = matrix(1, n, 1, n);
    v = matrix(1, n, 1, n);
    w = vector(1, n);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) a[i][j] = rowMajor[(i - 1) * n + (j - 1)];
  }
  ~Square() {
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
  }
  // A copy would free the same three arrays twice.
  Square(const Square&) = delete;
  Square& operator=(const Square&) = delete;
  void decompose() { svdcmp(a, n, n, w, v); }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Entries spanning 21 decades: the absolute 1e-6 test never lets the last
// singular value settle, and the sweep limit leaves it negative.
const std::vector<float> kStalls = {1671.93079f,     -7.49681181e+17f, -288503552.0f,
                                    5.70499754e+15f, -8.97427456e+10f, 5.49500027e+11f,
                                    0.0277029146f,   -259.920135f,     0.000213996551f};

TEST(ConvergenceFlag, RaisedAtTheSweepLimitAndKeptUntilTheNextDecomposition) {
  Square nan({1, kNaN, 0, 1});
  nan.decompose();
  EXPECT_TRUE(NoConvergenceInSVD);

  // Other routines neither clear nor set it.
  float** u = matrix(1, 2, 1, 2);
  float** cvm = matrix(1, 2, 1, 2);
  float* b = vector(1, 2);
  float* x = vector(1, 2);
  float* w = vector(1, 2);
  // With u the identity and every w equal to 1, u can also stand in for v in the two calls below.
  u[1][1] = u[2][2] = w[1] = w[2] = b[1] = b[2] = 1;
  u[1][2] = u[2][1] = 0;
  svbksb(u, w, u, 2, 2, b, x);
  svdvar(u, 2, w, cvm);
  EXPECT_EQ(pythag(3, 4), 5.0f);
  EXPECT_TRUE(NoConvergenceInSVD);
  free_vector(w, 1, 2);
  free_vector(x, 1, 2);
  free_vector(b, 1, 2);
  free_matrix(cvm, 1, 2, 1, 2);
  free_matrix(u, 1, 2, 1, 2);

  // This symmetric input converges, so the flag raised by the NaN matrix must drop again.
  Square fine({2, 1, 1, 2});
  fine.decompose();
  EXPECT_FALSE(NoConvergenceInSVD);

  Square stalls(kStalls);
  stalls.decompose();
  EXPECT_TRUE(NoConvergenceInSVD);
  bool negative = false;
  for (int k = 1; k <= 3; k++) {
    EXPECT_TRUE(std::isfinite(stalls.w[k]));
    negative = negative || stalls.w[k] < 0;
  }
  EXPECT_TRUE(negative) << "the unconverged value keeps its sign";
}

// The pseudo-inverse rebuilt step by step from the public pieces, with or
// without the sign correction that an unconverged decomposition calls for.
std::vector<float> expectedInverse(const std::vector<float>& input, bool correctSigns) {
  Square s(input);
  s.decompose();
  const int n = s.n;
  if (correctSigns)
    for (int k = 1; k <= n; k++)
      if (s.w[k] < 0) {
        // Negating w[k] together with column k of v leaves the product U diag(w) V^T unchanged.
        s.w[k] = -s.w[k];
        for (int j = 1; j <= n; j++) s.v[j][k] = -s.v[j][k];
      }
  float wmax = 0;
  for (int k = 1; k <= n; k++) wmax = s.w[k] > wmax ? s.w[k] : wmax;
  // The product is formed in double and rounded once; the result is later compared bit for bit, so
  // the rounding matters.
  const float thresh = static_cast<float>(static_cast<double>(wmax) * 1e-6);
  float** v0 = matrix(0, n - 1, 0, n - 1);
  float** t0 = matrix(0, n - 1, 0, n - 1);
  float** out = matrix(0, n - 1, 0, n - 1);
  copy_matrix(s.v, v0, n, n, 3);
  for (int k = 0; k < n; k++) {
    // A negative value is always below the threshold and would be dropped: -5 gives 0, but 1/5
    // once its sign is corrected.
    const float winv = s.w[k + 1] < thresh ? 0.0f : 1.0f / s.w[k + 1];
    // Row k of t0 is column k + 1 of U times the reciprocal, so v0 * t0 is V diag(1/w) U^T.
    for (int j = 0; j < n; j++) t0[k][j] = s.a[j + 1][k + 1] * winv;
  }
  matrix_matrix_mult(v0, t0, out, n, n, n);
  std::vector<float> flat(&out[0][0], &out[0][0] + n * n);
  free_matrix(out, 0, n - 1, 0, n - 1);
  free_matrix(t0, 0, n - 1, 0, n - 1);
  free_matrix(v0, 0, n - 1, 0, n - 1);
  return flat;
}

TEST(ConvergenceFlag, ReadByThePseudoInverseToRestoreTheSigns) {
  const int n = 3;
  float** a = matrix(0, n - 1, 0, n - 1);
  float** ainv = matrix(0, n - 1, 0, n - 1);
  std::memcpy(&a[0][0], kStalls.data(), sizeof(float) * n * n);
  EXPECT_EQ(getInverseMatrixUsingSVD(a, ainv, n), 1);
  // Read before expectedInverse, whose own decompositions write the flag too.
  EXPECT_TRUE(NoConvergenceInSVD);
  const std::vector<float> got(&ainv[0][0], &ainv[0][0] + n * n);
  const std::vector<float> corrected = expectedInverse(kStalls, true);
  const std::vector<float> uncorrected = expectedInverse(kStalls, false);
  EXPECT_EQ(0, std::memcmp(got.data(), corrected.data(), sizeof(float) * n * n));
  // Shows that the correction matters for this input; otherwise the match above would prove
  // nothing.
  EXPECT_NE(0, std::memcmp(got.data(), uncorrected.data(), sizeof(float) * n * n));
  free_matrix(ainv, 0, n - 1, 0, n - 1);
  free_matrix(a, 0, n - 1, 0, n - 1);
}

// This build of the module has no AVX clones: the portable path of the
// restructured decomposition against the plain transcription, bit for bit.
TEST(PortableBuild, MatchesPlainTranscriptionBitForBit) {
  // Square, tall and wide shapes, down to a single element.
  const int shapes[][2] = {{1, 1}, {3, 2}, {2, 3}, {9, 9}, {40, 17}, {17, 40}, {64, 64}};
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (const auto& sh : shapes) {
    const int m = sh[0], n = sh[1];
    float** a = matrix(1, m, 1, n);
    float** ra = matrix(1, m, 1, n);
    float** v = matrix(1, n, 1, n);
    float** rv = matrix(1, n, 1, n);
    float* w = vector(1, n);
    float* rw = vector(1, n);
    for (int i = 1; i <= m; i++)
      for (int j = 1; j <= n; j++) ra[i][j] = a[i][j] = dist(gen);
    svdcmp(a, m, n, w, v);
    plain::svdcmp(ra, m, n, rw, rv);
    // memcmp also tells -0 from 0, and it needs the rows to lie contiguously in memory.
    EXPECT_EQ(0, std::memcmp(&a[1][1], &ra[1][1], sizeof(float) * m * n)) << m << "x" << n;
    EXPECT_EQ(0, std::memcmp(&v[1][1], &rv[1][1], sizeof(float) * n * n)) << m << "x" << n;
    EXPECT_EQ(0, std::memcmp(&w[1], &rw[1], sizeof(float) * n)) << m << "x" << n;
    free_vector(rw, 1, n);
    free_vector(w, 1, n);
    free_matrix(rv, 1, n, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(ra, 1, m, 1, n);
    free_matrix(a, 1, m, 1, n);
  }
}

}  // namespace
