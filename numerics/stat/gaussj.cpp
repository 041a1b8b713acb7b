// Gauss-Jordan elimination with full pivoting, and covariance reordering.
//
// gaussj builds the inverse in place. The kernels below walk whole rows and run
// eight lanes at a time; each lane performs exactly the single-precision
// operations of the scalar formulation (a separate multiply and subtract, no
// contraction), so results do not depend on the vector width.

#include <cmath>
#include <cstring>
#include <utility>

#include "nrutil.h"
#include "stat.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_CLONES
#endif

namespace {

typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

inline v8f load8(const float* p) {
  v8f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline v8i load8(const int* p) {
  v8i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store8(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

// Selects lanes of x where mask is all ones, lanes of y elsewhere.
inline v8f select8(v8i mask, v8f x, v8f y) {
  return reinterpret_cast<v8f>((reinterpret_cast<v8i>(x) & mask) |
                               (reinterpret_cast<v8i>(y) & ~mask));
}

// Candidate of one row: the largest |row[k]| over the columns whose pivot count
// is 0, the last such column on ties; NaN never qualifies. col < 0 when the row
// has no candidate. Indices are 0-based within the row.
struct RowCandidate {
  float mag;
  int col;
};

MORVANE_CLONES RowCandidate rowCandidate(const float* row, const int* count, int n) {
  const v8i signMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                        0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const v8f nan8 = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
  v8f best = {-1, -1, -1, -1, -1, -1, -1, -1};
  v8i bestCol = {-1, -1, -1, -1, -1, -1, -1, -1};
  v8i col = {0, 1, 2, 3, 4, 5, 6, 7};
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    // Held columns become NaN so that they never qualify.
    v8f mag = reinterpret_cast<v8f>(reinterpret_cast<v8i>(load8(row + k)) & signMask);
    mag = select8(load8(count + k) == 0, mag, nan8);
    const v8i take = mag >= best;  // false for NaN
    best = select8(take, mag, best);
    bestCol = (bestCol & ~take) | (col & take);
    col += 8;
  }
  // Per lane the last occurrence of that lane's maximum; the row's answer is
  // the latest column among the lanes that reach the overall maximum.
  RowCandidate c = {-1.0f, -1};
  for (int lane = 0; lane < 8; lane++) {
    if (best[lane] > c.mag || (best[lane] == c.mag && bestCol[lane] > c.col)) {
      c.mag = best[lane];
      c.col = bestCol[lane];
    }
  }
  for (; k < n; k++) {
    if (count[k] != 0) continue;
    const float mag = std::fabs(row[k]);
    if (mag >= c.mag) {
      c.mag = mag;
      c.col = k;
    }
  }
  return c;
}

// r[l] = r[l] - q[l]*d for l = 0..n-1.
MORVANE_CLONES void eliminateRow(float* __restrict r, const float* __restrict q, float d, int n) {
  const v8f d8 = {d, d, d, d, d, d, d, d};
  int l = 0;
  for (; l + 8 <= n; l += 8) store8(r + l, load8(r + l) - load8(q + l) * d8);
  for (; l < n; l++) r[l] = r[l] - q[l] * d;
}

// r[l] = r[l] * p for l = 0..n-1.
MORVANE_CLONES void scaleRow(float* r, float p, int n) {
  const v8f p8 = {p, p, p, p, p, p, p, p};
  int l = 0;
  for (; l + 8 <= n; l += 8) store8(r + l, load8(r + l) * p8);
  for (; l < n; l++) r[l] = r[l] * p;
}

void swapRows(float* x, float* y, int n) {
  for (int l = 0; l < n; l++) std::swap(x[l], y[l]);
}

// Pivot of the next pass: rows are offered in increasing order and a row's
// candidate wins on ties, so the result is the last maximum in a row-by-row scan.
struct Pivot {
  float mag = 0.0f;
  int row = 0;
  int col = 0;
  bool found = false;

  void offer(int r, const RowCandidate& c) {
    if (c.col >= 0 && c.mag >= mag) {
      mag = c.mag;
      row = r;
      col = c.col + 1;
      found = true;
    }
  }
};

}  // namespace

void gaussj(float** a, int n, float** b, int m) {
  int* indxc = ivector(1, n);
  int* indxr = ivector(1, n);
  int* ipiv = ivector(1, n);
  for (int j = 1; j <= n; j++) ipiv[j] = 0;

  // Pivot search of the first pass; each later one is made on the rows as the
  // elimination of the previous pass leaves them, while they are in cache.
  // Pivot counts never exceed 1 here: only columns with count 0 are chosen.
  Pivot next;
  for (int j = 1; j <= n; j++) next.offer(j, rowCandidate(&a[j][1], &ipiv[1], n));

  for (int i = 1; i <= n; i++) {
    // No candidate at all means every unused element is NaN: no usable pivot.
    if (!next.found) nrerror("gaussj: Singular Matrix-1");
    const int irow = next.row;
    const int icol = next.col;
    ++ipiv[icol];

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

    // Reduce every other row, and look for the next pivot among the rows that
    // have not yet served as pivot rows.
    next = Pivot();
    const float* qa = &a[icol][1];
    const float* qb = m > 0 ? &b[icol][1] : nullptr;
    for (int ll = 1; ll <= n; ll++) {
      if (ll == icol) continue;
      const float dum = a[ll][icol];
      a[ll][icol] = 0.0f;
      eliminateRow(&a[ll][1], qa, dum, n);
      if (m > 0) eliminateRow(&b[ll][1], qb, dum, m);
      if (i < n && ipiv[ll] != 1) next.offer(ll, rowCandidate(&a[ll][1], &ipiv[1], n));
    }
  }

  // Undo the column permutation, last interchange first, one row at a time.
  for (int k = 1; k <= n; k++) {
    float* row = a[k];
    for (int l = n; l >= 1; l--)
      if (indxr[l] != indxc[l]) std::swap(row[indxr[l]], row[indxc[l]]);
  }

  free_ivector(ipiv, 1, n);
  free_ivector(indxr, 1, n);
  free_ivector(indxc, 1, n);
}

void covsrt(float** covar, int ma, int* ia, int mfit) {
  // Clear the rows and columns beyond the fitted block.
  for (int i = mfit + 1; i <= ma; i++)
    for (int j = 1; j <= i; j++) covar[i][j] = covar[j][i] = 0.0f;

  // Move the fitted block out to the positions of the fitted parameters, last first.
  int k = mfit;
  for (int j = ma; j >= 1; j--) {
    if (ia[j]) {
      for (int i = 1; i <= ma; i++) std::swap(covar[i][k], covar[i][j]);
      for (int i = 1; i <= ma; i++) std::swap(covar[k][i], covar[j][i]);
      k--;
    }
  }
}
