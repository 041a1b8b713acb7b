// Gauss-Jordan elimination with full pivoting.
//
// gaussj builds the inverse in place. Each pass reduces the other rows two at a
// time against the pivot row, sixteen lanes at a time where vector paths are
// built (simd/simd.h), and finds the next pivot in the rows as it leaves them.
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

// Pivot counts are kept as 0 (column not yet used) or kUsed (used once). kUsed
// is also the bit pattern of -inf: OR-ed into |x| it turns a used column's
// magnitude into -inf or NaN, neither of which can win a maximum search.
constexpr int kUsed = -8388608;  // 0xff800000

constexpr int kAbsMask = 0x7fffffff;

__attribute__((always_inline)) inline float scalarMaxMagnitude(float m, float x, int used) {
  return used == 0 && std::fabs(x) > m ? std::fabs(x) : m;
}

// The pivot of a pass. The row-by-row search keeps the last maximum met, so the
// pivot row is the last row whose largest candidate reaches the maximum, and
// the pivot column the last candidate column of that row that does.
struct Pivot {
  float mag = 0.0f;
  int row = 0;
  bool found = false;

  int column(const float* rowValues, const int* used, int n) const {
    int k = n;
    while (used[k] != 0 || !(std::fabs(rowValues[k]) == mag)) k--;
    return k;
  }
};

#if MORVANE_VECTOR
using morvane_simd::load16;
using morvane_simd::load8;
using morvane_simd::splat16;
using morvane_simd::store16;
using morvane_simd::store8;
using morvane_simd::v16f;
using morvane_simd::v16i;

// The largest candidate magnitudes of one row, by lane: each lane holds the
// maximum over its own subset of the columns, -1 where it has no candidate.
// The lanes are never NaN.
typedef v16f RowMax;

__attribute__((always_inline)) inline RowMax noCandidate() { return splat16(-1.0f); }

// Largest of m and the magnitudes of x over the unused columns (NaN never wins).
__attribute__((always_inline)) inline v16f maxMagnitude(v16f m, v16f x, v16i used) {
  const v16f mag = reinterpret_cast<v16f>((reinterpret_cast<v16i>(x) & kAbsMask) | used);
  return mag > m ? mag : m;
}

// Adds the maximum m of the columns past the last whole vector.
__attribute__((always_inline)) inline void addTail(RowMax& lanes, float m) {
  if (m > lanes[0]) lanes[0] = m;
}

// The search of a pass, lane by lane: best holds the largest candidate each
// lane has met and row the last row that reached it. The pivot's magnitude is
// the largest lane; its row, the last row met in any lane holding it.
class PivotSearch {
 public:
  __attribute__((always_inline)) void offer(int r, RowMax m, bool candidateRow) {
    const v16i take = (m >= best_) & (candidateRow ? -1 : 0);
    best_ = take ? m : best_;
    row_ = take ? r : row_;
  }

  __attribute__((always_inline)) Pivot pivot() const {
    Pivot p;
    float mag = -1.0f;
    for (int k = 0; k < 16; k++)
      if (best_[k] > mag) mag = best_[k];
    if (mag < 0.0f) return p;
    for (int k = 0; k < 16; k++)
      if (best_[k] == mag && row_[k] > p.row) p.row = row_[k];
    p.mag = mag;
    p.found = true;
    return p;
  }

 private:
  v16f best_ = splat16(-1.0f);
  v16i row_ = {};
};
#else
// Without vector paths a row's maximum is one number, offered in row order.
typedef float RowMax;

inline RowMax noCandidate() { return -1.0f; }

// The tail is the whole row.
inline void addTail(RowMax& lanes, float m) { lanes = m; }

class PivotSearch {
 public:
  void offer(int r, RowMax m, bool candidateRow) {
    if (candidateRow && m >= 0.0f && m >= p_.mag) {
      p_.mag = m;
      p_.row = r;
      p_.found = true;
    }
  }

  Pivot pivot() const { return p_; }

 private:
  Pivot p_;
};
#endif

// Candidate maxima of row[0..n-1] over the unused columns.
__attribute__((always_inline)) inline RowMax rowCandidates(const float* row, const int* used,
                                                           int n) {
  RowMax lanes = noCandidate();
  int k = 0;
#if MORVANE_VECTOR
  for (; k + 16 <= n; k += 16) lanes = maxMagnitude(lanes, load16(row + k), load16(used + k));
#endif
  float m = -1.0f;
  for (; k < n; k++) m = scalarMaxMagnitude(m, row[k], used[k]);
  addTail(lanes, m);
  return lanes;
}

// r[l] = r[l] - q[l]*d for l = 0..n-1.
__attribute__((always_inline)) inline void eliminateRow(float* __restrict r,
                                                        const float* __restrict q, float d, int n) {
  int l = 0;
#if MORVANE_VECTOR
  for (; l + 16 <= n; l += 16) store16(r + l, load16(r + l) - load16(q + l) * d);
  if (l + 8 <= n) {
    store8(r + l, load8(r + l) - load8(q + l) * d);
    l += 8;
  }
#endif
  for (; l < n; l++) r[l] = r[l] - q[l] * d;
}

// The same on two rows, sharing the loads of q, while the rows ahead0 and
// ahead1 of the next pair are fetched; max0 and max1 receive the candidate
// maxima of the new rows.
__attribute__((always_inline)) inline void eliminateRowPair(
    float* __restrict r0, float* __restrict r1, const float* __restrict q, float d0, float d1,
    const int* used, int n, const float* ahead0, const float* ahead1, RowMax& max0, RowMax& max1) {
  RowMax lanes0 = noCandidate(), lanes1 = noCandidate();
  int l = 0;
#if MORVANE_VECTOR
  for (; l + 16 <= n; l += 16) {
    __builtin_prefetch(ahead0 + l, 1, 3);
    __builtin_prefetch(ahead1 + l, 1, 3);
    const v16f qv = load16(q + l);
    const v16i u = load16(used + l);
    const v16f x0 = load16(r0 + l) - qv * d0;
    const v16f x1 = load16(r1 + l) - qv * d1;
    store16(r0 + l, x0);
    store16(r1 + l, x1);
    lanes0 = maxMagnitude(lanes0, x0, u);
    lanes1 = maxMagnitude(lanes1, x1, u);
  }
#else
  (void)ahead0;
  (void)ahead1;
#endif
  float m0 = -1.0f, m1 = -1.0f;
  for (; l < n; l++) {
    r0[l] = r0[l] - q[l] * d0;
    r1[l] = r1[l] - q[l] * d1;
    m0 = scalarMaxMagnitude(m0, r0[l], used[l]);
    m1 = scalarMaxMagnitude(m1, r1[l], used[l]);
  }
  addTail(lanes0, m0);
  addTail(lanes1, m1);
  max0 = lanes0;
  max1 = lanes1;
}

// One row alone (the last of an odd count).
__attribute__((always_inline)) inline RowMax eliminateRowMax(float* __restrict r,
                                                             const float* __restrict q, float d,
                                                             const int* used, int n) {
  RowMax lanes = noCandidate();
  int l = 0;
#if MORVANE_VECTOR
  for (; l + 16 <= n; l += 16) {
    const v16f x = load16(r + l) - load16(q + l) * d;
    store16(r + l, x);
    lanes = maxMagnitude(lanes, x, load16(used + l));
  }
#endif
  float m = -1.0f;
  for (; l < n; l++) {
    r[l] = r[l] - q[l] * d;
    m = scalarMaxMagnitude(m, r[l], used[l]);
  }
  addTail(lanes, m);
  return lanes;
}

// r[l] = r[l] * p for l = 0..n-1.
MORVANE_CLONES void scaleRow(float* r, float p, int n) {
  int l = 0;
#if MORVANE_VECTOR
  for (; l + 16 <= n; l += 16) store16(r + l, load16(r + l) * p);
#endif
  for (; l < n; l++) r[l] = r[l] * p;
}

void swapRows(float* x, float* y, int n) {
  for (int l = 0; l < n; l++) std::swap(x[l], y[l]);
}

// Pivot of the first pass: all rows and columns are candidates.
MORVANE_CLONES Pivot firstPivot(float** a, int n, const int* ipiv) {
  PivotSearch search;
  for (int j = 1; j <= n; j++) search.offer(j, rowCandidates(&a[j][1], &ipiv[1], n), true);
  return search.pivot();
}

// One pass with pivot row q: reduces the other rows of a (1..n) and b (1..m)
// in increasing order, two at a time, and searches the rows whose index is
// still unused as a column. Each row of a is updated with its whole length,
// the element in column q included, and then that element is set to
// 0 - a[q][q]*d, the value the update gives once it has been cleared to 0.
// Column q is used, so its intermediate value never enters a maximum.
class Pass {
 public:
  __attribute__((always_inline))
  Pass(float** a, float** b, int n, int m, int q, const int* ipiv, bool search)
      : a_(a),
        b_(b),
        n_(n),
        m_(m),
        q_(q),
        ipiv_(ipiv),
        searching_(search),
        qa_(&a[q][1]),
        qb_(m > 0 ? &b[q][1] : nullptr),
        qq_(a[q][q]) {}

  __attribute__((always_inline)) Pivot run() {
    int r0 = after(0);
    while (r0 <= n_) {
      const int r1 = after(r0);
      if (r1 > n_) {
        single(r0);
        break;
      }
      const int next0 = after(r1);
      pair(r0, r1, next0, after(next0));
      r0 = next0;
    }
    return search_.pivot();
  }

 private:
  // The row after r, skipping the pivot row.
  __attribute__((always_inline)) int after(int r) const { return r + 1 == q_ ? r + 2 : r + 1; }

  __attribute__((always_inline)) const float* rowOrPivot(int r) const {
    return r <= n_ ? &a_[r][1] : qa_;
  }

  __attribute__((always_inline)) void finish(int r, float d, const RowMax& rowMax) {
    a_[r][q_] = 0.0f - qq_ * d;
    if (m_ > 0) eliminateRow(&b_[r][1], qb_, d, m_);
    search_.offer(r, rowMax, searching_ && ipiv_[r] == 0);
  }

  __attribute__((always_inline)) void pair(int r0, int r1, int next0, int next1) {
    const float d0 = a_[r0][q_], d1 = a_[r1][q_];
    RowMax max0, max1;
    eliminateRowPair(&a_[r0][1], &a_[r1][1], qa_, d0, d1, &ipiv_[1], n_, rowOrPivot(next0),
                     rowOrPivot(next1), max0, max1);
    finish(r0, d0, max0);
    finish(r1, d1, max1);
  }

  __attribute__((always_inline)) void single(int r) {
    const float d = a_[r][q_];
    finish(r, d, eliminateRowMax(&a_[r][1], qa_, d, &ipiv_[1], n_));
  }

  float** a_;
  float** b_;
  int n_, m_, q_;
  const int* ipiv_;
  bool searching_;
  const float* qa_;
  const float* qb_;
  float qq_;
  PivotSearch search_;
};

MORVANE_CLONES Pivot eliminatePass(float** a, float** b, int n, int m, int q, const int* ipiv,
                                   bool search) {
  return Pass(a, b, n, m, q, ipiv, search).run();
}

}  // namespace

void gaussj(float** a, int n, float** b, int m) {
  const morvane_work::Vector<int> indxc(1, n), indxr(1, n), ipiv(1, n);
  for (int j = 1; j <= n; j++) ipiv[j] = 0;

  // Pivot search of the first pass; each later one is made on the rows as the
  // elimination of the previous pass leaves them, while they are in cache.
  // A column is chosen only while unused, so no count ever exceeds 1.
  Pivot next = firstPivot(a, n, ipiv);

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
    next = eliminatePass(a, b, n, m, icol, ipiv, i < n);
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
