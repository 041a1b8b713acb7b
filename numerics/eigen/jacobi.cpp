// Cyclic Jacobi eigen-decomposition of a real symmetric matrix, and sorting of
// its eigenpairs.
//
// The rotations run on work copies laid out so that each one walks contiguous
// rows: a full symmetric copy of the off-diagonal part and the transposed
// eigenvector matrix; the mirrored entries of the symmetric copy are brought up
// to date lazily, in square tiles (see sweepBody). They are written back to a and
// v before returning. Every element sees the same single-precision operations
// in the same order as in the upper-triangle formulation.
//
// Plain reference: tests/plain/jacobi.h (the bit-for-bit tests hold this code to it).

#include <cmath>
#include <cstdint>
#include <utility>

#include "eigen/eigen.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"
#include "work_storage.h"

namespace {

using morvane_simd::Lanes;
using morvane_simd::v4f;
using morvane_simd::v4i;
using morvane_simd::v8f;

// A work matrix over rows and columns 1..n whose rows all start (at column 1)
// on a 64-byte boundary, so that the row operations (sixteen lanes at most)
// never split a cache line: row p lies at base + p * stride, stride a multiple
// of 16.
class AlignedRows {
 public:
  static long strideFor(int n) { return (static_cast<long>(n) + 15) / 16 * 16; }
  // Floats to allocate: the rows 0..n and room to align.
  static long sizeFor(int n) { return (n + 1) * strideFor(n) + 16; }
  AlignedRows(float* storage, int n) : stride_(strideFor(n)) {
    // storage + k + 1 on a 64-byte boundary, k in 0..15
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage + 1);
    base_ = storage + ((64 - at % 64) % 64) / sizeof(float);
  }
  float* operator[](int p) const { return base_ + p * stride_; }
  long stride() const { return stride_; }

 private:
  float* base_;
  long stride_;
};

// to[k * toStride] = from[k * fromStride] for k < count: a column of a work
// matrix into a row (toStride 1) or a row into a column (fromStride 1).
// kStep elements a step, so that the loop's own instructions (pointer steps,
// compare, branch) do not outnumber the loads and stores; the refresh grid of
// the lane type V sets it (see copyColumnToRow).
template <int kStep>
MORVANE_INLINE void copyStrided(float* __restrict to, long toStride, const float* __restrict from,
                                long fromStride, int count) {
  int k = 0;
  for (; k + kStep <= count; k += kStep, to += kStep * toStride, from += kStep * fromStride) {
    float x[kStep];
#pragma GCC unroll 4
    for (int i = 0; i < kStep; i++) x[i] = from[i * fromStride];
#pragma GCC unroll 4
    for (int i = 0; i < kStep; i++) to[i * toStride] = x[i];
  }
  for (; k < count; k++, to += toStride, from += fromStride) *to = *from;
}

// A column into a row, and a row into a column, of the work matrix w, for the
// sweep over lane type V: four elements a step on the grid of 16, whose
// copies run up to 15 long; one at a time on the grid of 8, where the copies
// are short and four a step measured slower.
template <class V>
MORVANE_INLINE void copyColumnToRow(float* to, const float* from, long stride, int count) {
  copyStrided<(Lanes<V>::kCount > 8 ? 4 : 1)>(to, 1, from, stride, count);
}
template <class V>
MORVANE_INLINE void copyRowToColumn(float* to, const float* from, long stride, int count) {
  copyStrided<(Lanes<V>::kCount > 8 ? 4 : 1)>(to, stride, from, 1, count);
}

// Rotates the pairs (x[j], y[j]) and (u[j], v[j]), j = 0..n-1, by the same
// rotation: x' = x - (x*tau + y)*s, y' = (x - y*tau)*s + y, both from the old
// values, in vectors of type V. The two pairs of rows share one loop.
template <class V>
MORVANE_INLINE void rotateRows(float* __restrict x, float* __restrict y, float* __restrict u,
                               float* __restrict v, float s, float tau, int n) {
  int j = 0;
#if MORVANE_VECTOR
  constexpr int kLanes = Lanes<V>::kCount;
  // The scalars s and tau are broadcast by the vector arithmetic itself.
  for (; j + kLanes <= n; j += kLanes) {
    const V g = Lanes<V>::load(x + j);
    const V h = Lanes<V>::load(y + j);
    Lanes<V>::store(x + j, g - (g * tau + h) * s);
    Lanes<V>::store(y + j, (g - h * tau) * s + h);
    const V g2 = Lanes<V>::load(u + j);
    const V h2 = Lanes<V>::load(v + j);
    Lanes<V>::store(u + j, g2 - (g2 * tau + h2) * s);
    Lanes<V>::store(v + j, (g2 - h2 * tau) * s + h2);
  }
#endif
  for (; j < n; j++) {
    const float g = x[j];
    const float h = y[j];
    x[j] = g - (g * tau + h) * s;
    y[j] = (g - h * tau) * s + h;
    const float g2 = u[j];
    const float h2 = v[j];
    u[j] = g2 - (g2 * tau + h2) * s;
    v[j] = (g2 - h2 * tau) * s + h2;
  }
}

// One past the last index of the tile of side kTile that starts at i0 (a line
// of the grid 1 + k kTile, or a later index), at most n + 1.
template <int kTile>
inline int blockEnd(int i0, int n) {
  const int end = (i0 - 1) / kTile * kTile + kTile + 1;
  return end < n + 1 ? end : n + 1;
}

// w[r0+i][c0+j] = w[c0+j][r0+i] for i < nr, j < nc (nr, nc <= L, the lane
// count of V): the rows r0.. take their entries in the columns c0.. from the
// rows c0.., whose entries in the columns r0.. are current. The two ranges do
// not overlap. A whole L x L tile of the grid is transposed in registers when
// the columns fill one and the rows end where one ends (the rows before r0 in
// it are read, not written); other tiles are copied element by element.
template <class V>
MORVANE_INLINE void copyTransposedTile(AlignedRows w, int r0, int nr, int c0, int nc) {
#if MORVANE_VECTOR
  constexpr int kLanes = Lanes<V>::kCount;
  if (nc == kLanes && (r0 - 1) % kLanes + nr == kLanes) {
    const int rt = r0 - (r0 - 1) % kLanes;
    V r[kLanes];
#pragma GCC unroll 16
    for (int j = 0; j < kLanes; j++) r[j] = Lanes<V>::load(&w[c0 + j][rt]);
    morvane_simd::transposeTile(r);
    // Unrolled, so that r stays in registers.
#pragma GCC unroll 16
    for (int i = 0; i < kLanes; i++)
      if (rt + i >= r0) Lanes<V>::store(&w[rt + i][c0], r[i]);
    return;
  }
#endif
  for (int i = 0; i < nr; i++) copyColumnToRow<V>(&w[r0 + i][c0], &w[c0][r0 + i], w.stride(), nc);
}

// Writes the results held in the work copies back (NaNs as one pattern): the
// eigenvalues d, the strict upper triangle
// of a from the symmetric copy, v from its transpose.
void storeResults(AlignedRows w, AlignedRows vt, float** a, float** v, float* d, int n) {
  using morvane_nan::canonical;
  for (int p = 1; p <= n; p++)
    for (int q = p + 1; q <= n; q++) a[p][q] = canonical(w[p][q]);
  for (int j = 1; j <= n; j++)
    for (int p = 1; p <= n; p++) v[j][p] = canonical(vt[p][j]);
  morvane_nan::canonicalise(&d[1], n);
}

// Sum of |w[p][q]| over the strict upper triangle, row by row in float.
float offDiagonalSum(AlignedRows w, int n) {
  float sm = 0.0f;
  for (int p = 1; p <= n - 1; p++)
    for (int q = p + 1; q <= n; q++) sm += std::fabs(w[p][q]);
  return sm;
}

// Elements at or below this are not rotated in sweep i: (0.2 S)/(n n) in
// double during the first three sweeps, 0 afterwards.
float sweepThreshold(int i, float sm, int n) {
  return i < 4 ? static_cast<float>(0.2 * static_cast<double>(sm) / static_cast<double>(n * n))
               : 0.0f;
}

// t = tan(phi) of the rotation that annihilates apq, from the smaller root of
// t^2 + 2 t theta - 1 = 0 with theta = h / (2 apq); g = 100 |apq|.
MORVANE_INLINE float rotationTangent(float h, float apq, float g) {
  // Rare (apq negligible against h); marked so, the root path is laid out
  // straight rather than out of line behind a jump.
  if (__builtin_expect(std::fabs(h) + g == std::fabs(h), 0)) return apq / h;
  const float theta = static_cast<float>(0.5 * static_cast<double>(h) / static_cast<double>(apq));
  const float theta2 = theta * theta;
  // widened: the root and the reciprocal are taken in double
  const float t =
      static_cast<float>(1.0 / (static_cast<double>(std::fabs(theta)) + std::sqrt(1.0 + theta2)));
  // -t when theta < 0, by the sign bit: the sign of theta is random, a branch
  // on it would be mispredicted half the time. The mask is formed off the
  // chain of dependent operations and applied in a vector register, so t
  // does not pass through an integer register.
  const v4i sign = {theta < 0.0f ? static_cast<int>(0x80000000u) : 0};
  const v4f tv = {t};
  return reinterpret_cast<v4f>(reinterpret_cast<v4i>(tv) ^ sign)[0];
}

// A rotation in the plane (p, q), by s = sin(phi) and tau = tan(phi/2).
struct Rotation {
  int q;
  float s, tau;
};

// The parameters of the rotation that annihilates w[p][q] = apq with
// tangent t, and its effect on the diagonal estimates d and their sweep
// corrections z.
MORVANE_INLINE Rotation rotationFor(float* d, float* z, int p, int q, float apq, float t) {
  const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(1.0f + t * t)));
  const float s = t * c;
  const float tau = static_cast<float>(static_cast<double>(s) / (1.0 + c));
  const float h = t * apq;
  z[p] -= h;
  z[q] += h;
  d[p] -= h;
  d[q] += h;
  return {q, s, tau};
}

// The first entry of the pair (x, y) after rotation r, as rotateRows computes
// it; x itself when r is none (r.q = 0).
MORVANE_INLINE float rotatedFirst(float x, float y, Rotation r) {
  return r.q ? x - (x * r.tau + y) * r.s : x;
}

// Applies rotation r in the plane (p, r.q) to the rows p and r.q of w and of
// vt, in vectors of type V. The pairs at j = p and j = q are not rotated:
// those four entries are the annihilated element and the unused diagonal, set
// afterwards.
template <class V>
MORVANE_INLINE void applyRotation(AlignedRows w, AlignedRows vt, int n, int p, Rotation r) {
  float* wp = w[p];
  float* wq = w[r.q];
  rotateRows<V>(&wp[1], &wq[1], &vt[p][1], &vt[r.q][1], r.s, r.tau, n);
  wp[p] = wq[r.q] = 0.0f;
  wp[r.q] = wq[p] = 0.0f;
}

// One cyclic sweep over the strict upper triangle, row p by row p.
//
// A rotation (p, q) rewrites rows p and q of w whole, so the other rows' copies
// in the columns p and q go stale. They are refreshed lazily: in the loop over
// q for a fixed p, the rows q are taken in the blocks of the grid of tiles of
// side kTile, the lane count of V (the first and the last may be shorter), and
// before a block is rotated its rows take their entries in the columns after p
// from those columns, tile by tile. This is sound because every entry (q, c)
// with p < q, c is current in row c at that point: in row c's last refresh it
// was copied in, and since then only a rotation of row c (of this loop, if c
// lies before q's block) can have changed it. Within the block, the entries
// above the diagonal are refreshed with the block, those below just before the
// row is rotated. Row p takes its entries after p from column p before the loop
// over q, and column p below the diagonal is refreshed from row p after it; the
// rows before p are not read again in this sweep.
//
// w is symmetric at the start of the sweep, and the two copies of an entry
// (q, c) can only part when row q or row c is rotated. The rows after p are
// rotated only as the second row of a rotation, so a copy between two blocks
// of the grid none of whose rows has been rotated that way in this sweep
// changes nothing and is left out (touched marks the blocks); in the last
// sweeps, which rotate little or not at all, that leaves out most of them.
//
// The rotations form a chain: each one's parameters need w[p][q] as the
// previous one left it, and their double-precision roots and quotients take
// far longer than rotating the rows. So the next element is computed alone as
// soon as a rotation's parameters are known, and the rows are rotated one step
// behind, after the next rotation's parameters in program order, where they
// overlap with that chain; likewise a block's refresh comes after the
// parameters of its first rotation, which do not depend on it. Returns the
// number of rotations.
//
// Written once over the lane type V (v8f or v16f); the grid decides only
// which entries are copied when, so both instances compute the same values.
template <class V>
MORVANE_INLINE int sweepBody(AlignedRows w, AlignedRows vt, float* d, float* z, int n, int i,
                             float threshold, int* touched) {
  constexpr int kTile = Lanes<V>::kCount;
  for (int k = 0; k < (n + kTile - 1) / kTile; k++) touched[k] = 0;
  int rotations = 0;
  for (int p = 1; p <= n - 1; p++) {
    float* wp = w[p];
    if (rotations != 0) copyColumnToRow<V>(&wp[p + 1], &w[p + 1][p], w.stride(), n - p);
    // The rotation whose rows are still to be rotated (q = 0: none), and
    // w[p][q] as it stands after it.
    Rotation pending = {0, 0.0f, 0.0f};
    float apq = wp[p + 1];
    // w[p][q + 1] after the rotation of q - 1, one element ahead of apq: the
    // chain takes its elements from these scalars, not from row p, so that it
    // does not wait for the row work of the rotation just before.
    float next = p + 2 <= n ? wp[p + 2] : 0.0f;
    for (int q0 = p + 1, q1; q0 <= n; q0 = q1) {
      q1 = blockEnd<kTile>(q0, n);
      int& rowsTouched = touched[(q0 - 1) / kTile];
      for (int q = q0; q < q1; q++) {
        float* wq = w[q];
        const float g = 100.0f * std::fabs(apq);
        // After four sweeps an element negligible against both diagonal
        // entries is set to zero without a rotation.
        const bool skip = i > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                          std::fabs(d[q]) + g == std::fabs(d[q]);
        Rotation r = {0, 0.0f, 0.0f};
        // Most elements are rotated: marked so, the rotation's parameters
        // are laid out in line, not reached and left by two jumps a link.
        if (__builtin_expect(!skip && std::fabs(apq) > threshold, 1)) {
          r = rotationFor(d, z, p, q, apq, rotationTangent(d[q] - d[p], apq, g));
          ++rotations;
        }
        // w[p][q + 2] after the rotation of q - 1: as row p stands, through
        // the pending rotation, with row pending.q as it is before it.
        float ahead = 0.0f;
        if (q + 2 <= n) {
          ahead = wp[q + 2];
          if (pending.q) ahead = rotatedFirst(ahead, w[pending.q][q + 2], pending);
        }
        if (pending.q) applyRotation<V>(w, vt, n, p, pending);
        if (q == q0) {
          for (int c0 = p + 1, c1; c0 <= n; c0 = c1) {
            c1 = blockEnd<kTile>(c0, n);
            if (c0 != q0 && (rowsTouched || touched[(c0 - 1) / kTile]))
              copyTransposedTile<V>(w, q0, q1 - q0, c0, c1 - c0);
          }
          if (rowsTouched)
            for (int b = q0; b < q1; b++)
              copyColumnToRow<V>(&w[b][b + 1], &w[b + 1][b], w.stride(), q1 - b - 1);
        }
        if (skip) wp[q] = wq[p] = 0.0f;
        if (rowsTouched) copyColumnToRow<V>(&wq[q0], &w[q0][q], w.stride(), q - q0);
        if (r.q) rowsTouched = 1;
        pending = r;
        if (q < n) {
          apq = rotatedFirst(next, wq[q + 1], r);
          next = q + 2 <= n ? rotatedFirst(ahead, wq[q + 2], r) : 0.0f;
        }
      }
    }
    if (pending.q) applyRotation<V>(w, vt, n, p, pending);
    if (rotations != 0) copyRowToColumn<V>(&w[p + 1][p], &wp[p + 1], w.stride(), n - p);
  }
  // Every entry below the diagonal is current; make w symmetric again.
  if (rotations != 0)
    for (int p = 1; p < n; p++) copyColumnToRow<V>(&w[p][p + 1], &w[p + 1][p], w.stride(), n - p);
  return rotations;
}

// The smaller tile side of the two instances, which sizes touched.
constexpr int kMinTile = Lanes<v8f>::kCount;

// The sweep as a lane-width kernel (simd/simd.h).
struct Sweep {
  template <class V>
  MORVANE_INLINE static int run(AlignedRows w, AlignedRows vt, float* d, float* z, int n, int i,
                                float threshold, int* touched) {
    return sweepBody<V>(w, vt, d, z, n, i, threshold, touched);
  }
};

// The eigenvalue estimates from the start-of-sweep diagonal b and the sweep's
// corrections z.
void refreshEigenvalues(float* b, float* d, float* z, int n) {
  for (int p = 1; p <= n; p++) {
    b[p] += z[p];
    d[p] = b[p];
    z[p] = 0.0f;
  }
}

}  // namespace

void jacobi(float** a, int n, float* d, float** v, int* nrot) {
  const morvane_work::Vector<float> b(1, n), z(1, n);
  // w holds the off-diagonal part as a full symmetric matrix (zero diagonal),
  // so that a rotation in the plane (p, q) updates the contiguous rows w[p]
  // and w[q]; the pair at index j is (w[p][j], w[q][j]) whether j lies before
  // p, between p and q, or after q. vt holds the eigenvectors by rows.
  const morvane_work::Vector<float> wStorage(0, AlignedRows::sizeFor(n) - 1),
      vtStorage(0, AlignedRows::sizeFor(n) - 1);
  const AlignedRows w(wStorage, n), vt(vtStorage, n);
  // Per block of the refresh grid: rotated in the current sweep (see sweepBody).
  const morvane_work::Vector<int> touched(0, (n - 1) / kMinTile);
  const morvane_simd::Level lanes = morvane_simd::level();

  for (int p = 1; p <= n; p++) {
    for (int q = 1; q <= n; q++) vt[p][q] = 0.0f;
    vt[p][p] = 1.0f;
    w[p][p] = 0.0f;
    for (int q = p + 1; q <= n; q++) w[p][q] = w[q][p] = a[p][q];
  }
  for (int p = 1; p <= n; p++) {
    b[p] = d[p] = a[p][p];
    z[p] = 0.0f;
  }
  *nrot = 0;

  for (int i = 1; i <= 50; i++) {
    // Converged when the off-diagonal part is exactly zero.
    const float sm = offDiagonalSum(w, n);
    if (sm == 0.0f) {
      storeResults(w, vt, a, v, d, n);
      return;
    }
    const float threshold = sweepThreshold(i, sm, n);
    *nrot += morvane_simd::runLanes<Sweep>(lanes, w, vt, d, static_cast<float*>(z), n, i, threshold,
                                           static_cast<int*>(touched));
    refreshEigenvalues(b, d, z, n);
  }
  storeResults(w, vt, a, v, d, n);
  nrerror("Too many iterations in routine jacobi");
}

void eigsrt(float* d, float** v, int n) {
  for (int i = 1; i < n; i++) {
    // Largest remaining value, the last of equals.
    int k = i;
    float p = d[i];
    for (int j = i + 1; j <= n; j++) {
      if (d[j] >= p) {
        k = j;
        p = d[j];
      }
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 1; j <= n; j++) std::swap(v[j][i], v[j][k]);
    }
  }
}
