// Inside a throw_on_error scope, a routine whose n-th request for memory is
// refused throws the allocator's message and holds no block afterwards: the
// storage it had allocated earlier in the same call is released too. Every n
// is tried, up to the first that the routine no longer reaches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arrays.h"
#include "morvane_errors.h"
#include "nrutil.h"
#include "stat.h"

// The numerics objects and this file call these instead of malloc and free.
extern "C" void* __real_malloc(std::size_t);
extern "C" void __real_free(void*);

namespace {

long refuseAt = 0;  // 0: refuse nothing; otherwise the request number to refuse
long requests = 0;  // requests since the count was last reset
long held = 0;      // blocks handed out and not yet freed

}  // namespace

extern "C" void* __wrap_malloc(std::size_t bytes) {
  if (++requests == refuseAt) return nullptr;
  void* p = __real_malloc(bytes);
  if (p) ++held;
  return p;
}

extern "C" void __wrap_free(void* p) {
  if (p) --held;
  __real_free(p);
}

namespace {

// A routine's inputs and outputs are made before the counting starts and
// refreshed by `prepare` (which allocates nothing); `call` makes only the
// routine's own requests.
struct Routine {
  const char* name;
  std::function<void()> prepare, call;
};

// Two samples of 20 values for the statistics, remade before every call.
float s1[21], s2[21];
void makeSamples() {
  for (int i = 1; i <= 20; i++) {
    s1[i] = std::sin(static_cast<float>(i * i));
    s2[i] = std::cos(static_cast<float>(3 * i));
  }
}

void fill(float** a, int rows, int cols, float seed) {
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j <= cols; j++)
      a[i][j] = std::sin(seed * static_cast<float>(i * cols + j)) + (i == j ? 3.0f : 0.0f);
}

// Inputs and outputs are made once for the whole run (and released at exit, so
// that a leak checker sees them freed).
using morvane_test::Matrix;

std::vector<Routine> routines() {
  static const Matrix a(6, 4);
  static const Matrix sq(4, 4);
  static const Matrix v(4, 4);
  static const Matrix b(4, 2);
  static const Matrix covar(3, 3);
  static const Matrix alpha(3, 3);
  static float w[5], d[5];
  static float x[21], y[21], sig[21];
  static float par[4];
  static int ia[4] = {0, 1, 1, 1};
  static const Matrix design(20, 3);
  static const Matrix dv(3, 3);
  static const Matrix cvm(3, 3);
  static const Matrix a0(4, 4, 0);
  static const Matrix ainv(4, 4, 0);
  static float dw[4], coef[4], rhs[7], sol[5];
  for (int i = 1; i <= 20; i++) {
    x[i] = 0.5f * static_cast<float>(i);
    const float z = (x[i] - 5.0f) / 2.0f;
    y[i] = 3.0f * std::exp(-z * z) + 0.01f * std::sin(static_cast<float>(i));
    sig[i] = 0.1f;
  }
  return {
      {"the allocators", [] {},
       [] {
         free_matrix(matrix(1, 3, 0, 4), 1, 3, 0, 4);
         free_dmatrix(dmatrix(1, 3, 0, 4), 1, 3, 0, 4);
         free_imatrix(imatrix(1, 3, 0, 4), 1, 3, 0, 4);
         free_f3tensor(f3tensor(1, 2, 1, 3, 1, 4), 1, 2, 1, 3, 1, 4);
         free_c3tensor(c3tensor(1, 2, 1, 3, 1, 4), 1, 2, 1, 3, 1, 4);
         free_submatrix(submatrix(a.m, 2, 4, 1, 4, 1, 1), 1, 3, 1, 4);
         free_convert_matrix(convert_matrix(&a.m[1][1], 1, 6, 1, 4), 1, 6, 1, 4);
         free_vector(vector(1, 3), 1, 3);
         free_lvector(lvector(1, 3), 1, 3);
         free_dvector(dvector(1, 3), 1, 3);
         free_cvector(cvector(1, 3), 1, 3);
       }},
      {"svdcmp", [] { fill(a.m, 6, 4, 1.3f); }, [] { svdcmp(a.m, 6, 4, w, v.m); }},
      {"gaussj",
       [] {
         fill(sq.m, 4, 4, 0.7f);
         fill(b.m, 4, 2, 0.9f);
       },
       [] { gaussj(sq.m, 4, b.m, 2); }},
      {"jacobi", [] { fill(sq.m, 4, 4, 0.0f); },
       [] {
         int nrot;
         jacobi(sq.m, 4, d, v.m, &nrot);
       }},
      {"svbksb, svdvar", [] { fill(a.m, 6, 4, 1.3f); },
       [] {
         svdcmp(a.m, 6, 4, w, v.m);
         for (int i = 1; i <= 6; i++) rhs[i] = static_cast<float>(i);
         svbksb(a.m, w, v.m, 6, 4, rhs, sol);
         svdvar(v.m, 3, w, cvm.m);
       }},
      {"svdfit", [] {},
       [] {
         float chisq;
         svdfit(x, y, sig, 20, coef, 3, design.m, dv.m, dw, &chisq, fpoly);
       }},
      {"getInverseMatrixUsingSVD",
       [] {
         for (int i = 0; i < 4; i++)
           for (int j = 0; j < 4; j++) a0.m[i][j] = (i == j ? 2.0f : 0.0f) + 0.1f * (i + j);
       },
       [] { getInverseMatrixUsingSVD(a0.m, ainv.m, 4); }},
      {"spear", makeSamples,
       [] {
         float dd, zd, pd, rs, prs;
         spear(s1, s2, 20, &dd, &zd, &pd, &rs, &prs);
       }},
      {"sort, sort2, kstwo", makeSamples,
       [] {
         sort(20, s1);
         makeSamples();
         sort2(20, s1, s2);
         makeSamples();
         float dd, p;
         kstwo(s1, 20, s2, 20, &dd, &p);
       }},
      {"mrqmin (a whole fit)",
       [] {
         par[1] = 2.5f;
         par[2] = 4.5f;
         par[3] = 1.5f;
       },
       [] {
         float chisq, alamda = -1;
         for (int it = 0; it < 3; it++)
           mrqmin(x, y, sig, 20, par, ia, 3, covar.m, alpha.m, &chisq, fgauss, &alamda);
         alamda = 0;
         mrqmin(x, y, sig, 20, par, ia, 3, covar.m, alpha.m, &chisq, fgauss, &alamda);
       }},
  };
}

TEST(ThrownPath, EveryRefusedRequestReleasesWhatTheCallHeld) {
  for (const Routine& r : routines()) {
    SCOPED_TRACE(r.name);
    for (long n = 1;; n++) {
      SCOPED_TRACE("request " + std::to_string(n) + " refused");
      r.prepare();
      requests = 0;
      refuseAt = n;
      const long before = held;
      bool threw = false;
      try {
        morvane::throw_on_error scope;
        r.call();
      } catch (const morvane::numerical_error& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("allocation failure"), std::string::npos) << e.what();
      }
      refuseAt = 0;
      EXPECT_EQ(held, before);
      if (!threw) break;  // the routine made fewer than n requests
      ASSERT_LT(n, 100);
    }
  }
}

// submatrix refuses a row that the column shift would carry past the end of
// the address space, after it has taken its row pointers: the pointers are
// released before the error is thrown. The row is never read, only its
// address.
TEST(ThrownPath, SubmatrixRefusingARowReleasesItsRowPointers) {
  const Matrix a(3, 3);
  float* const kept = a.m[2];
  a.m[2] = reinterpret_cast<float*>(alignof(float));
  requests = 0;
  const long before = held;
  bool threw = false;
  try {
    morvane::throw_on_error scope;
    // Columns 1..3 become 100..102: every row pointer moves down by 99 floats.
    free_submatrix(submatrix(a.m, 1, 3, 1, 3, 1, 100), 1, 3, 100, 102);
  } catch (const morvane::numerical_error& e) {
    threw = true;
    EXPECT_STREQ(e.what(), "allocation failure in submatrix()");
  }
  a.m[2] = kept;
  EXPECT_TRUE(threw);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(held, before);
}

}  // namespace
