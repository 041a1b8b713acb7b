#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bits.h"
#include "morvane_fit.h"
#include "nrutil.h"
#include "plain/svdcmp.h"
#include "stat.h"

namespace {

using morvane_test::bits;
using morvane_test::expectedBits;

// ---------------------------------------------------------------------------
// Fixture: a 1-based m x n input and the outputs of one decomposition.
// ---------------------------------------------------------------------------
struct Svd {
  int m, n;
  float** a;
  float* w;
  float** v;
  Svd(int rows, int cols, const std::vector<float>& rowMajor) : m(rows), n(cols) {
    a = matrix(1, m, 1, n);
    w = vector(1, n);
    v = matrix(1, n, 1, n);
    for (int i = 1; i <= m; i++)
      for (int j = 1; j <= n; j++) a[i][j] = rowMajor[(i - 1) * n + (j - 1)];
  }
  ~Svd() {
    free_matrix(v, 1, n, 1, n);
    free_vector(w, 1, n);
    free_matrix(a, 1, m, 1, n);
  }
  Svd(const Svd&) = delete;
  Svd& operator=(const Svd&) = delete;
  void run() { svdcmp(a, m, n, w, v); }
};

std::vector<float> randomMatrix(int m, int n, unsigned seed, int rank = -1) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> out(static_cast<size_t>(m) * n);
  if (rank < 0) {
    for (float& x : out) x = dist(gen);
    return out;
  }
  // A product of m x rank and rank x n factors, accumulated in double.
  std::vector<double> left(static_cast<size_t>(m) * rank), right(static_cast<size_t>(rank) * n);
  for (double& x : left) x = dist(gen);
  for (double& x : right) x = dist(gen);
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int r = 0; r < rank; r++) s += left[i * rank + r] * right[r * n + j];
      out[i * n + j] = static_cast<float>(s);
    }
  return out;
}

// ---------------------------------------------------------------------------
TEST(Pythag, HypotenuseWithoutOverflow) {
  struct Case {
    float a, b, expected;
  } cases[] = {
      {3, 4, 5},
      {4, 3, 5},
      {0, 0, 0},
      {-3, 0, 3},
      {0, -3, 3},
      {1, 1, std::sqrt(2.0f)},
      {3e30f, 4e30f, 5e30f},
      {3e-30f, 4e-30f, 5e-30f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(pythag(c.a, c.b), c.expected) << c.a << "," << c.b;
  EXPECT_EQ(pythag(3, 4), 5.0f);
  EXPECT_EQ(pythag(-3, 0), 3.0f);
  // The root of 1 + r^2 is taken in double and rounded once.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  for (int t = 0; t < 1000; t++) {
    const float a = dist(gen), b = dist(gen);
    ASSERT_EQ(bits(pythag(a, b)), bits(plain::pythag(a, b))) << a << "," << b;
  }
}

struct Exact {
  const char* name;
  int m, n;
  std::vector<float> a;
  std::vector<float> w, u, v;  // expected outputs, exact
};

TEST(Svdcmp, SmallCasesWithExactResults) {
  const Exact cases[] = {
      {"positive 1x1", 1, 1, {5}, {5}, {-1}, {-1}},
      {"negative 1x1", 1, 1, {-5}, {5}, {-1}, {1}},
      {"zero 3x3",
       3,
       3,
       std::vector<float>(9, 0.0f),
       {0, 0, 0},
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"diagonal, unsorted",
       3,
       3,
       {1, 0, 0, 0, 3, 0, 0, 0, 2},
       {1, 3, 2},
       {-1, 0, 0, 0, -1, 0, 0, 0, -1},
       {-1, 0, 0, 0, -1, 0, 0, 0, -1}},
      // 9.9e-7 lies below the absolute 1e-6 test: no sweep at all.
      {"negligible superdiagonal",
       2,
       2,
       {1, 9.9e-7f, 0, 1},
       {1, 1},
       {-1, 0, 0, -1},
       {-1, 0, 0, -1}},
  };
  for (const Exact& c : cases) {
    SCOPED_TRACE(c.name);
    Svd s(c.m, c.n, c.a);
    s.run();
    for (int j = 1; j <= c.n; j++) EXPECT_EQ(s.w[j], c.w[j - 1]) << "w " << j;
    for (int i = 1; i <= c.m; i++)
      for (int j = 1; j <= c.n; j++) EXPECT_EQ(s.a[i][j], c.u[(i - 1) * c.n + j - 1]);
    for (int i = 1; i <= c.n; i++)
      for (int j = 1; j <= c.n; j++) EXPECT_EQ(s.v[i][j], c.v[(i - 1) * c.n + j - 1]);
  }
}

TEST(Svdcmp, ValuesStayWhereTheIterationLeavesThem) {
  struct Case {
    const char* name;
    int m, n;
    std::vector<float> a, w;
    float tol;
  } cases[] = {
      {"symmetric 2x2", 2, 2, {2, 1, 1, 2}, {1, 3}, 1e-6f},
      {"tall 3x2", 3, 2, {1, 2, 3, 4, 5, 6}, {0.5143f, 9.5255f}, 1e-4f},
      {"wide 2x3", 2, 3, {1, 2, 3, 4, 5, 6}, {9.5080f, 0.7729f, 0}, 1e-4f},
      // Absolute test: 3e-7 counts as zero, so the bidiagonal input is taken as
      // diagonal (true values 5.16e-7 and 1.55e-7).
      {"tiny entries", 2, 2, {4e-7f, 3e-7f, 0, 2e-7f}, {4e-7f, 2e-7f}, 0},
      // 1e-6 itself is not negligible: one sweep.
      {"threshold itself", 2, 2, {1, 1e-6f, 0, 1}, {0.9999995f, 1.0000007f}, 6e-8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Svd s(c.m, c.n, c.a);
    s.run();
    for (int j = 1; j <= c.n; j++) EXPECT_NEAR(s.w[j], c.w[j - 1], c.tol) << "w " << j;
  }
  Svd tiny(2, 2, {4e-7f, 3e-7f, 0, 2e-7f});
  tiny.run();
  EXPECT_EQ(tiny.w[1], 4e-7f);
  EXPECT_EQ(tiny.w[2], 2e-7f);
}

// The restructured decomposition against the plain transcription, bit for bit.
TEST(Svdcmp, MatchesPlainTranscriptionBitForBit) {
  struct Shape {
    int m, n, rank;
  } shapes[] = {{1, 1, -1},
                {1, 5, -1},
                {5, 1, -1},
                {2, 2, -1},
                {3, 2, -1},
                {2, 3, -1},
                {7, 7, -1},
                {16, 16, -1},
                {40, 17, -1},
                {17, 40, -1},
                {64, 64, -1},
                {33, 20, 5},
                {20, 33, 4},
                {24, 24, 1},
                {9, 9, 0},
                // Row and column lengths around 16, 64 and 128 lanes, row blocks
                // of 16 with ragged tails, and enough sweeps to apply the
                // recorded rotations several times over.
                {90, 71, -1},
                {71, 90, 3},
                {141, 129, -1},
                {150, 150, -1},
                {300, 45, -1},
                {45, 300, -1},
                {200, 200, 30},
                // Two bands of 128 and a ragged band after them in every pass,
                // with and without a chain of nonzero steps to merge.
                {270, 260, -1},
                {260, 270, 40}};
  unsigned seed = 1;
  for (const Shape& sh : shapes) {
    const std::vector<float> input = randomMatrix(sh.m, sh.n, seed++, sh.rank);
    Svd lib(sh.m, sh.n, input), ref(sh.m, sh.n, input);
    lib.run();
    plain::svdcmp(ref.a, sh.m, sh.n, ref.w, ref.v);
    SCOPED_TRACE(testing::Message() << sh.m << "x" << sh.n << " rank " << sh.rank);
    int mismatches = 0;
    for (int j = 1; j <= sh.n; j++) mismatches += bits(lib.w[j]) != expectedBits(ref.w[j]);
    for (int i = 1; i <= sh.m; i++)
      for (int j = 1; j <= sh.n; j++) mismatches += bits(lib.a[i][j]) != expectedBits(ref.a[i][j]);
    for (int i = 1; i <= sh.n; i++)
      for (int j = 1; j <= sh.n; j++) mismatches += bits(lib.v[i][j]) != expectedBits(ref.v[i][j]);
    EXPECT_EQ(mismatches, 0);
  }
}

// Inputs that reach the other branches: entries around the 1e-6 negligibility
// bound (cancellation, early splits), sparse entries (zero scales), and
// magnitudes spread over many decades, which stall at the sweep limit and
// leave values negative. Still bit for bit against the transcription.
TEST(Svdcmp, MatchesPlainTranscriptionOnTinySparseAndStalledInputs) {
  struct Case {
    const char* name;
    int m, n;
    float (*draw)(std::mt19937&);
  } cases[] = {
      {"near the bound", 9, 7,
       [](std::mt19937& g) { return std::uniform_real_distribution<float>(-3e-6f, 3e-6f)(g); }},
      {"sparse", 12, 10, [](std::mt19937& g) { return g() % 4 ? 0.0f : (g() % 2 ? 1.0f : -1.0f); }},
      {"wide, tall", 14, 9,
       [](std::mt19937& g) {
         const float x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(g);
         return g() % 5 ? x * std::pow(10.0f, static_cast<float>(g() % 61) - 30.0f) : 0.0f;
       }},
      {"wide, wide", 7, 15,
       [](std::mt19937& g) {
         const float x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(g);
         return x * std::pow(10.0f, static_cast<float>(g() % 61) - 30.0f);
       }},
      // Past the vector widths, with the odd NaN or infinity among the entries.
      {"non-finite", 37, 33,
       [](std::mt19937& g) {
         const unsigned pick = g() % 400;
         if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
         if (pick == 1) return -std::numeric_limits<float>::infinity();
         return std::uniform_real_distribution<float>(-1.0f, 1.0f)(g);
       }},
  };
  bool stalled = false;
  std::mt19937 gen(2024);
  for (const Case& c : cases) {
    for (int rep = 0; rep < 6; rep++) {
      SCOPED_TRACE(testing::Message() << c.name << " " << rep);
      std::vector<float> input(static_cast<size_t>(c.m) * c.n);
      for (float& x : input) x = c.draw(gen);
      Svd lib(c.m, c.n, input), ref(c.m, c.n, input), flagged(c.m, c.n, input);
      lib.run();
      plain::svdcmp(ref.a, c.m, c.n, ref.w, ref.v);
      stalled = stalled || plain::svdcmpFlag;
      // The form that returns the flag: the same bits, and the flag itself.
      EXPECT_EQ(morvane::svdcmp(flagged.a, c.m, c.n, flagged.w, flagged.v), !plain::svdcmpFlag);
      for (int j = 1; j <= c.n; j++) EXPECT_EQ(bits(flagged.w[j]), bits(lib.w[j]));
      for (int i = 1; i <= c.m; i++)
        for (int j = 1; j <= c.n; j++) EXPECT_EQ(bits(flagged.a[i][j]), bits(lib.a[i][j]));
      for (int i = 1; i <= c.n; i++)
        for (int j = 1; j <= c.n; j++) EXPECT_EQ(bits(flagged.v[i][j]), bits(lib.v[i][j]));
      int mismatches = 0;
      for (int j = 1; j <= c.n; j++) mismatches += bits(lib.w[j]) != expectedBits(ref.w[j]);
      for (int i = 1; i <= c.m; i++)
        for (int j = 1; j <= c.n; j++) mismatches += bits(lib.a[i][j]) != expectedBits(ref.a[i][j]);
      for (int i = 1; i <= c.n; i++)
        for (int j = 1; j <= c.n; j++) mismatches += bits(lib.v[i][j]) != expectedBits(ref.v[i][j]);
      EXPECT_EQ(mismatches, 0);
    }
  }
  EXPECT_TRUE(stalled);  // the sweep limit was reached at least once
}

#ifdef MORVANE_HAVE_LAPACK
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info);

std::vector<double> lapackSingularValues(int m, int n, const std::vector<float>& rowMajor) {
  std::vector<double> a(static_cast<size_t>(m) * n);  // column-major
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) a[j * m + i] = rowMajor[i * n + j];
  std::vector<double> s(std::min(m, n));
  double dummy = 0, query = 0;
  int one = 1, lwork = -1, info = 0;
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, &query, &lwork,
          &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dgesvd_("N", "N", &m, &n, a.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork,
          &info);
  EXPECT_EQ(info, 0);
  return s;
}

TEST(Svdcmp, AgreesWithLapackDouble) {
  struct Shape {
    int m, n, rank;
  } shapes[] = {{30, 12, -1}, {12, 30, -1}, {25, 25, -1}, {40, 20, 6}, {20, 40, 6}, {50, 3, -1}};
  unsigned seed = 100;
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.m << "x" << sh.n << " rank " << sh.rank);
    const std::vector<float> input = randomMatrix(sh.m, sh.n, seed++, sh.rank);
    Svd s(sh.m, sh.n, input);
    s.run();
    std::vector<double> ours(s.w + 1, s.w + 1 + sh.n);
    for (double x : ours) EXPECT_GE(x, 0.0);
    std::sort(ours.rbegin(), ours.rend());
    const std::vector<double> ref = lapackSingularValues(sh.m, sh.n, input);
    // Single precision relative to the largest value; the n - m (or n - rank)
    // extra values are zero within the same bound.
    const double tol = 1e-5 * ref[0];
    for (size_t k = 0; k < ours.size(); k++)
      EXPECT_NEAR(ours[k], k < ref.size() ? ref[k] : 0.0, tol) << "value " << k;
    // U diag(w) V^T reproduces A.
    double worst = 0;
    for (int i = 1; i <= sh.m; i++)
      for (int j = 1; j <= sh.n; j++) {
        double sum = 0;
        for (int k = 1; k <= sh.n; k++) sum += double(s.a[i][k]) * s.w[k] * s.v[j][k];
        worst = std::max(worst, std::fabs(sum - input[(i - 1) * sh.n + (j - 1)]));
      }
    EXPECT_LT(worst, 1e-5 * ref[0]);
    // V is orthogonal.
    for (int i = 1; i <= sh.n; i++)
      for (int j = 1; j <= sh.n; j++) {
        double dot = 0;
        for (int k = 1; k <= sh.n; k++) dot += double(s.v[k][i]) * s.v[k][j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5);
      }
  }
}
#endif

// The convergence flag is module state, not part of the exported surface.
TEST(SvdModule, ConvergenceFlagIsNotExported) {
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "NoConvergenceInSVD"), nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "_Z6svdcmpPPfiiS_S0_"), nullptr);
}

}  // namespace
