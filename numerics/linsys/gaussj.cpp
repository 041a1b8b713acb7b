// Gauss-Jordan elimination with full pivoting.
//
// gaussj builds the inverse in place. The row kernels below walk whole rows,
// eight lanes at a time where vector paths are built (simd/simd.h).
//
// Plain reference: tests/plain/gaussj.h (the bit-for-bit tests hold this code to it).

#include <cmath>
#include <cstring>
#include <utility>

#include "linsys/linsys.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"
#include "work_storage.h"

namespace {

using morvane_simd::load8;
using morvane_simd::splat8;
using morvane_simd::store8;
using morvane_simd::v8f;
using morvane_simd::v8i;

// Pivot counts are kept as 0 (column not yet used) or kUsed (used once). kUsed
// is also the bit pattern of -inf: OR-ed into |x| it turns a used column's
// magnitude into -inf or NaN, neither of which can win a maximum search.
constexpr int kUsed = -8388608;  // 0xff800000

constexpr int kAbsMask = 0x7fffffff;

// Largest of m and the magnitudes of x over the unused columns (NaN never wins).
__attribute__((always_inline)) inline v8f maxMagnitude(v8f m, v8f x, v8i used) {
  const v8i absMask = {kAbsMask, kAbsMask, kAbsMask, kAbsMask,
                       kAbsMask, kAbsMask, kAbsMask, kAbsMask};
  const v8f mag = reinterpret_cast<v8f>((reinterpret_cast<v8i>(x) & absMask) | used);
  return mag > m ? mag : m;
}

__attribute__((always_inline)) inline float horizontalMax(v8f m0, v8f m1, float m) {
  for (int lane = 0; lane < 8; lane++) {
    if (m0[lane] > m) m = m0[lane];
    if (m1[lane] > m) m = m1[lane];
  }
  return m;
}

// Largest |row[k]| over the unused columns, or -1 when there is none.
MORVANE_CLONES float rowMaxMagnitude(const float* row, const int* used, int n) {
  float m = -1.0f;
  int k = 0;
#if MORVANE_VECTOR
  v8f m0 = splat8(-1.0f);
  v8f m1 = m0;
  for (; k + 16 <= n; k += 16) {
    m0 = maxMagnitude(m0, load8(row + k), load8(used + k));
    m1 = maxMagnitude(m1, load8(row + k + 8), load8(used + k + 8));
  }
  for (; k + 8 <= n; k += 8) m0 = maxMagnitude(m0, load8(row + k), load8(used + k));
  m = horizontalMax(m0, m1, m);
#endif
  for (; k < n; k++)
    if (used[k] == 0 && std::fabs(row[k]) > m) m = std::fabs(row[k]);
  return m;
}

// r[l] = r[l] - q[l]*d for l = 0..n-1; returns the largest new |r[l]| over the
// unused columns, or -1 when there is none.
MORVANE_CLONES float eliminateRowMax(float* __restrict r, const float* __restrict q, float d,
                                     const int* used, int n) {
  float m = -1.0f;
  int l = 0;
#if MORVANE_VECTOR
  const v8f d8 = splat8(d);
  v8f m0 = splat8(-1.0f);
  v8f m1 = m0;
  for (; l + 16 <= n; l += 16) {
    const v8f x0 = load8(r + l) - load8(q + l) * d8;
    const v8f x1 = load8(r + l + 8) - load8(q + l + 8) * d8;
    store8(r + l, x0);
    store8(r + l + 8, x1);
    m0 = maxMagnitude(m0, x0, load8(used + l));
    m1 = maxMagnitude(m1, x1, load8(used + l + 8));
  }
  for (; l + 8 <= n; l += 8) {
    const v8f x0 = load8(r + l) - load8(q + l) * d8;
    store8(r + l, x0);
    m0 = maxMagnitude(m0, x0, load8(used + l));
  }
  m = horizontalMax(m0, m1, m);
#endif
  for (; l < n; l++) {
    r[l] = r[l] - q[l] * d;
    if (used[l] == 0 && std::fabs(r[l]) > m) m = std::fabs(r[l]);
  }
  return m;
}

// r[l] = r[l] - q[l]*d for l = 0..n-1.
MORVANE_CLONES void eliminateRow(float* __restrict r, const float* __restrict q, float d, int n) {
  int l = 0;
#if MORVANE_VECTOR
  const v8f d8 = splat8(d);
  for (; l + 8 <= n; l += 8) store8(r + l, load8(r + l) - load8(q + l) * d8);
#endif
  for (; l < n; l++) r[l] = r[l] - q[l] * d;
}

// r[l] = r[l] * p for l = 0..n-1.
MORVANE_CLONES void scaleRow(float* r, float p, int n) {
  int l = 0;
#if MORVANE_VECTOR
  const v8f p8 = splat8(p);
  for (; l + 8 <= n; l += 8) store8(r + l, load8(r + l) * p8);
#endif
  for (; l < n; l++) r[l] = r[l] * p;
}

void swapRows(float* x, float* y, int n) {
  for (int l = 0; l < n; l++) std::swap(x[l], y[l]);
}

// Pivot of the next pass. The row-by-row search keeps the last maximum met, so
// the pivot row is the last row whose largest candidate reaches the maximum,
// and the pivot column the last candidate column of that row that does.
struct Pivot {
  float mag = 0.0f;
  int row = 0;
  bool found = false;

  void offer(int r, float rowMax) {
    if (rowMax >= 0.0f && rowMax >= mag) {
      mag = rowMax;
      row = r;
      found = true;
    }
  }

  int column(const float* rowValues, const int* used, int n) const {
    int k = n;
    while (used[k] != 0 || !(std::fabs(rowValues[k]) == mag)) k--;
    return k;
  }
};

}  // namespace

void gaussj(float** a, int n, float** b, int m) {
  const morvane_work::Vector<int> indxc(1, n), indxr(1, n), ipiv(1, n);
  for (int j = 1; j <= n; j++) ipiv[j] = 0;

  // Pivot search of the first pass; each later one is made on the rows as the
  // elimination of the previous pass leaves them, while they are in cache.
  // A column is chosen only while unused, so no count ever exceeds 1.
  Pivot next;
  for (int j = 1; j <= n; j++) next.offer(j, rowMaxMagnitude(&a[j][1], &ipiv[1], n));

  for (int i = 1; i <= n; i++) {
    // No candidate at all: every element in the unused rows and columns is NaN.
    if (!next.found) nrerror("gaussj: Singular Matrix-1");
    const int irow = next.row;
    const int icol = next.column(a[irow], ipiv, n);
    ipiv[icol] = kUsed;

    // Bring the pivot onto the diagonal.
    if (irow != icol) {
      swapRows(&a[irow][1], &a[icol][1], n);
      if (m > 0) swapRows(&b[irow][1], &b[icol][1], m);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a[icol][icol] == 0.0f) nrerror("gaussj: Singular Matrix-2");

    // Scale the pivot row; the diagonal ends as the reciprocal pivot.
    const float pivinv = 1.0f / a[icol][icol];
    a[icol][icol] = 1.0f;
    scaleRow(&a[icol][1], pivinv, n);
    if (m > 0) scaleRow(&b[icol][1], pivinv, m);

    // Reduce every other row, and look for the next pivot in the rows whose
    // index has not yet served as pivot column.
    next = Pivot();
    const float* qa = &a[icol][1];
    const float* qb = m > 0 ? &b[icol][1] : nullptr;
    for (int ll = 1; ll <= n; ll++) {
      if (ll == icol) continue;
      const float dum = a[ll][icol];
      a[ll][icol] = 0.0f;
      if (i < n && ipiv[ll] == 0)
        next.offer(ll, eliminateRowMax(&a[ll][1], qa, dum, &ipiv[1], n));
      else
        eliminateRow(&a[ll][1], qa, dum, n);
      if (m > 0) eliminateRow(&b[ll][1], qb, dum, m);
    }
  }

  // Undo the column permutation, last interchange first, one row at a time.
  for (int k = 1; k <= n; k++) {
    float* row = a[k];
    for (int l = n; l >= 1; l--)
      if (indxr[l] != indxc[l]) std::swap(row[indxr[l]], row[indxc[l]]);
  }
  morvane_nan::canonicalise(a, 1, n, 1, n);
  if (m > 0) morvane_nan::canonicalise(b, 1, n, 1, m);
}
