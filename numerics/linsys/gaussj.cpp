// Gauss-Jordan elimination with full pivoting.
//
// gaussj builds the inverse in place. Each pass reduces the other rows two at a
// time against the pivot row, sixteen lanes at a time on AVX-512 and eight
// elsewhere where vector paths are built (simd/simd.h), and finds the next
// pivot in the rows as it leaves them, forming maxima only in the rows that
// can still hold it.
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

MORVANE_INLINE float scalarMaxMagnitude(float m, float x, int used) {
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

using morvane_simd::Lanes;
using morvane_simd::v16f;
using morvane_simd::v8f;

#if MORVANE_VECTOR
// The largest candidate magnitudes of one row, by lane: each lane holds the
// maximum over its own subset of the columns, -1 where it has no candidate.
// The lanes are never NaN.
template <class V>
using RowMax = V;

template <class V>
MORVANE_INLINE V noCandidate() {
  return Lanes<V>::splat(-1.0f);
}

// Largest of m and the magnitudes of x over the unused columns (NaN never wins).
template <class V, class I>
MORVANE_INLINE V maxMagnitude(V m, V x, I used) {
  const V mag = reinterpret_cast<V>((reinterpret_cast<I>(x) & kAbsMask) | used);
  return mag > m ? mag : m;
}

// Adds the maximum m of the columns past the last whole vector.
template <class V>
MORVANE_INLINE void addTail(V& lanes, float m) {
  if (m > lanes[0]) lanes[0] = m;
}

// The search of a pass, lane by lane: best holds the largest candidate each
// lane has met and row the last row that reached it. The pivot's magnitude is
// the largest lane; its row, the last row met in any lane holding it. Which
// columns a lane covers, and so the lane count, changes neither.
template <class V>
class PivotSearch {
  typedef typename Lanes<V>::Int Int;

 public:
  MORVANE_INLINE void offer(int r, V m) {
    const Int take = m >= best_;
    best_ = take ? m : best_;
    row_ = take ? r : row_;
  }

  MORVANE_INLINE Pivot pivot() const {
    Pivot p;
    float mag = -1.0f;
    for (int k = 0; k < Lanes<V>::kCount; k++)
      if (best_[k] > mag) mag = best_[k];
    if (mag < 0.0f) return p;
    for (int k = 0; k < Lanes<V>::kCount; k++)
      if (best_[k] == mag && row_[k] > p.row) p.row = row_[k];
    p.mag = mag;
    p.found = true;
    return p;
  }

 private:
  V best_ = Lanes<V>::splat(-1.0f);
  Int row_ = {};
};
#else
// Without vector paths a row's maximum is one number, offered in row order.
template <class V>
using RowMax = float;

template <class V>
inline float noCandidate() {
  return -1.0f;
}

// The tail is the whole row.
template <class V>
inline void addTail(float& lanes, float m) {
  lanes = m;
}

template <class V>
class PivotSearch {
 public:
  void offer(int r, float m) {
    if (m >= 0.0f && m >= p_.mag) {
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

// The row kernels below are templates over the lane type V: v16f in the
// sixteen-lane instances, v8f in the others (simd/simd.h). Their
// vector loops walk a row in blocks of sixteen floats, one cache line, each
// block as 16 / kCount vectors.
constexpr int kBlock = 16;

// Candidate maxima of row[0..n-1] over the unused columns.
template <class V>
MORVANE_INLINE RowMax<V> rowCandidates(const float* row, const int* used, int n) {
  RowMax<V> lanes = noCandidate<V>();
  int k = 0;
#if MORVANE_VECTOR
  typedef Lanes<V> L;
  for (; k + L::kCount <= n; k += L::kCount)
    lanes = maxMagnitude(lanes, L::load(row + k), L::load(used + k));
#endif
  float m = -1.0f;
  for (; k < n; k++) m = scalarMaxMagnitude(m, row[k], used[k]);
  addTail<V>(lanes, m);
  return lanes;
}

// r[l] = r[l] - q[l]*d for l = 0..n-1.
template <class V>
MORVANE_INLINE void eliminateRow(float* __restrict r, const float* __restrict q, float d, int n) {
  int l = 0;
#if MORVANE_VECTOR
  typedef Lanes<V> L;
  for (; l + L::kCount <= n; l += L::kCount) L::store(r + l, L::load(r + l) - L::load(q + l) * d);
  morvane_simd::halfTail<V>(l, n, [=](auto half, int j) MORVANE_LAMBDA_INLINE {
    typedef Lanes<typename decltype(half)::type> H;
    H::store(r + j, H::load(r + j) - H::load(q + j) * d);
  });
#endif
  for (; l < n; l++) r[l] = r[l] - q[l] * d;
}

#if MORVANE_VECTOR
// One vector of columns from l of the row pair below. The rows are not
// __restrict and each is stored before the next is formed: as a store might
// then change q and used, the compiler keeps their loads in registers rather
// than reading them again for the second row.
template <class V, bool kSearch0, bool kSearch1>
MORVANE_INLINE void eliminatePairVector(float* r0, float* r1, const float* q, float d0, float d1,
                                        const int* used, int l, V& lanes0, V& lanes1) {
  typedef Lanes<V> L;
  const V qv = L::load(q + l);
  const typename L::Int u = L::load(used + l);
  const V x0 = L::load(r0 + l) - qv * d0;
  L::store(r0 + l, x0);
  const V x1 = L::load(r1 + l) - qv * d1;
  L::store(r1 + l, x1);
  if (kSearch0) lanes0 = maxMagnitude(lanes0, x0, u);
  if (kSearch1) lanes1 = maxMagnitude(lanes1, x1, u);
}
#endif

// The same on two rows, sharing the loads of q, while the rows ahead0 and
// ahead1 of the next pair are fetched if kFetch; max0 and max1 receive the
// candidate maxima of the new rows that are searched (kSearch0, kSearch1).
template <class V, bool kFetch, bool kSearch0, bool kSearch1>
MORVANE_INLINE void eliminateRowPair(float* r0, float* r1, const float* q, float d0, float d1,
                                     const int* used, int n, const float* ahead0,
                                     const float* ahead1, RowMax<V>& max0, RowMax<V>& max1) {
  RowMax<V> lanes0 = noCandidate<V>(), lanes1 = noCandidate<V>();
  int l = 0;
#if MORVANE_VECTOR
  typedef Lanes<V> L;
  for (; l + kBlock <= n; l += kBlock) {
    if (kFetch) {
      __builtin_prefetch(ahead0 + l, 1, 3);
      __builtin_prefetch(ahead1 + l, 1, 3);
    }
#pragma GCC unroll 2
    for (int h = 0; h < kBlock; h += L::kCount)
      eliminatePairVector<V, kSearch0, kSearch1>(r0, r1, q, d0, d1, used, l + h, lanes0, lanes1);
  }
  for (; l + L::kCount <= n; l += L::kCount)
    eliminatePairVector<V, kSearch0, kSearch1>(r0, r1, q, d0, d1, used, l, lanes0, lanes1);
#else
  (void)ahead0;
  (void)ahead1;
#endif
  float m0 = -1.0f, m1 = -1.0f;
  for (; l < n; l++) {
    r0[l] = r0[l] - q[l] * d0;
    r1[l] = r1[l] - q[l] * d1;
    if (kSearch0) m0 = scalarMaxMagnitude(m0, r0[l], used[l]);
    if (kSearch1) m1 = scalarMaxMagnitude(m1, r1[l], used[l]);
  }
  addTail<V>(lanes0, m0);
  addTail<V>(lanes1, m1);
  max0 = lanes0;
  max1 = lanes1;
}

// One row alone (the last of an odd count).
template <class V>
MORVANE_INLINE RowMax<V> eliminateRowMax(float* __restrict r, const float* __restrict q, float d,
                                         const int* used, int n) {
  RowMax<V> lanes = noCandidate<V>();
  int l = 0;
#if MORVANE_VECTOR
  typedef Lanes<V> L;
  for (; l + L::kCount <= n; l += L::kCount) {
    const V x = L::load(r + l) - L::load(q + l) * d;
    L::store(r + l, x);
    lanes = maxMagnitude(lanes, x, L::load(used + l));
  }
#endif
  float m = -1.0f;
  for (; l < n; l++) {
    r[l] = r[l] - q[l] * d;
    m = scalarMaxMagnitude(m, r[l], used[l]);
  }
  addTail<V>(lanes, m);
  return lanes;
}

// r[l] = r[l] * p for l = 0..n-1.
template <class V>
MORVANE_INLINE void scaleRow(float* r, float p, int n) {
  int l = 0;
#if MORVANE_VECTOR
  typedef Lanes<V> L;
  for (; l + L::kCount <= n; l += L::kCount) L::store(r + l, L::load(r + l) * p);
#endif
  for (; l < n; l++) r[l] = r[l] * p;
}

void swapRows(float* x, float* y, int n) {
  for (int l = 0; l < n; l++) std::swap(x[l], y[l]);
}

// Pivot of the first pass: all rows and columns are candidates.
template <class V>
MORVANE_INLINE Pivot searchFirstPivot(float** a, int n, const int* ipiv) {
  PivotSearch<V> search;
  for (int j = 1; j <= n; j++) search.offer(j, rowCandidates<V>(&a[j][1], &ipiv[1], n));
  return search.pivot();
}

// One pass with pivot row q: reduces the other rows of a (1..n) and b (1..m)
// in increasing order, two at a time, and searches the rows whose index is
// still unused as a column. Each row of a is updated with its whole length,
// the element in column q included, and then that element is set to
// 0 - a[q][q]*d, the value the update gives once it has been cleared to 0.
// Column q is used, so its intermediate value never enters a maximum. With
// kFetch, each pair fetches the rows of the next pair as it goes.
template <class V, bool kFetch>
class Pass {
 public:
  MORVANE_INLINE Pass(float** a, float** b, int n, int m, int q, const int* ipiv, bool search)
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

  MORVANE_INLINE Pivot run() {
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
  MORVANE_INLINE int after(int r) const { return r + 1 == q_ ? r + 2 : r + 1; }

  MORVANE_INLINE const float* rowOrPivot(int r) const { return r <= n_ ? &a_[r][1] : qa_; }

  // Whether row r is searched: its index is unused as a column.
  MORVANE_INLINE bool searched(int r) const { return searching_ && ipiv_[r] == 0; }

  MORVANE_INLINE void finish(int r, float d) {
    a_[r][q_] = 0.0f - qq_ * d;
    if (m_ > 0) eliminateRow<V>(&b_[r][1], qb_, d, m_);
  }

  // The maxima are formed for the searched rows only, and offered in row order.
  MORVANE_INLINE void pair(int r0, int r1, int next0, int next1) {
    const bool search0 = searched(r0), search1 = searched(r1);
    if (search0 && search1)
      pair<true, true>(r0, r1, next0, next1);
    else if (search0)
      pair<true, false>(r0, r1, next0, next1);
    else if (search1)
      pair<false, true>(r0, r1, next0, next1);
    else
      pair<false, false>(r0, r1, next0, next1);
  }

  template <bool kSearch0, bool kSearch1>
  MORVANE_INLINE void pair(int r0, int r1, int next0, int next1) {
    const float d0 = a_[r0][q_], d1 = a_[r1][q_];
    RowMax<V> max0, max1;
    eliminateRowPair<V, kFetch, kSearch0, kSearch1>(&a_[r0][1], &a_[r1][1], qa_, d0, d1, &ipiv_[1],
                                                    n_, rowOrPivot(next0), rowOrPivot(next1), max0,
                                                    max1);
    finish(r0, d0);
    finish(r1, d1);
    if (kSearch0) search_.offer(r0, max0);
    if (kSearch1) search_.offer(r1, max1);
  }

  MORVANE_INLINE void single(int r) {
    const float d = a_[r][q_];
    if (searched(r)) {
      const RowMax<V> rowMax = eliminateRowMax<V>(&a_[r][1], qa_, d, &ipiv_[1], n_);
      finish(r, d);
      search_.offer(r, rowMax);
    } else {
      eliminateRow<V>(&a_[r][1], qa_, d, n_);
      finish(r, d);
    }
  }

  float** a_;
  float** b_;
  int n_, m_, q_;
  const int* ipiv_;
  bool searching_;
  const float* qa_;
  const float* qb_;
  float qq_;
  PivotSearch<V> search_;
};

// The order from which the passes fetch rows ahead: a then takes 256 KiB, the
// level-2 cache of many processors. Below it the hardware's own prefetching
// keeps up, and the fetches only cost instructions.
constexpr int kFetchOrder = 256;

// One pass with pivot row q: row q of a (n columns) and of b (m) times p, then
// the elimination (Pass).
template <class V, bool kFetch>
MORVANE_INLINE Pivot runPass(float** a, float** b, int n, int m, int q, float p, const int* ipiv,
                             bool search) {
  scaleRow<V>(&a[q][1], p, n);
  if (m > 0) scaleRow<V>(&b[q][1], p, m);
  return Pass<V, kFetch>(a, b, n, m, q, ipiv, search).run();
}

// The two lane-width kernels (simd/simd.h): the first search, and a pass.
struct FirstPivot {
  template <class V>
  MORVANE_INLINE static Pivot run(float** a, int n, const int* ipiv) {
    return searchFirstPivot<V>(a, n, ipiv);
  }
};

template <bool kFetch>
struct PivotPass {
  template <class V>
  MORVANE_INLINE static Pivot run(float** a, float** b, int n, int m, int q, float p,
                                  const int* ipiv, bool search) {
    return runPass<V, kFetch>(a, b, n, m, q, p, ipiv, search);
  }
};

Pivot pivotPass(morvane_simd::Level lanes, float** a, float** b, int n, int m, int q, float p,
                const int* ipiv, bool search) {
  if (n >= kFetchOrder)
    return morvane_simd::runLanes<PivotPass<true>>(lanes, a, b, n, m, q, p, ipiv, search);
  return morvane_simd::runLanes<PivotPass<false>>(lanes, a, b, n, m, q, p, ipiv, search);
}

}  // namespace

void gaussj(float** a, int n, float** b, int m) {
  const morvane_work::Vector<int> indxc(1, n), indxr(1, n), ipiv(1, n);
  for (int j = 1; j <= n; j++) ipiv[j] = 0;

  // Pivot search of the first pass; each later one is made on the rows as the
  // elimination of the previous pass leaves them, while they are in cache.
  // A column is chosen only while unused, so no count ever exceeds 1.
  const morvane_simd::Level lanes = morvane_simd::level();
  Pivot next = morvane_simd::runLanes<FirstPivot>(lanes, a, n, static_cast<const int*>(ipiv));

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

    // Scale the pivot row, the diagonal ending as the reciprocal pivot; reduce
    // every other row, and look for the next pivot in the rows whose index has
    // not yet served as pivot column.
    const float pivinv = 1.0f / a[icol][icol];
    a[icol][icol] = 1.0f;
    next = pivotPass(lanes, a, b, n, m, icol, pivinv, ipiv, i < n);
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
