#ifndef MORVANE_SVD_ROTATION_LOG_H
#define MORVANE_SVD_ROTATION_LOG_H

// The plane rotations that svdcmp's diagonalisation makes on the rows of U or
// V transposed, recorded as they are made and applied later in one pass over
// the matrix. They depend on the bidiagonal alone, never on U or V, so the
// matrix can wait. The pass goes band by band over the columns: a band of every
// row stays in cache through all the rotations recorded, and along a chase the
// row that two consecutive rotations share stays in registers. Every element
// still meets its rotations in the order they were made, each the same pair
// (y, z) -> (y*c + z*s, z*c - y*s), so deferring them changes no bit.

#include "simd/simd.h"
#include "work_storage.h"

namespace {

// Kinds of recorded step.
enum RotationKind : int {
  kChase,   // rotations of rows (r + q, r + q + 1), q = 0, 1, ...
  kFan,     // rotations of rows (r, r + 1 + q), q = 0, 1, ...
  kNegate,  // row r negated
};

// One lane block: a float, or a vector of lanes where vector paths are built.
template <class B>
MORVANE_INLINE B loadBlock(const float* p) {
  if constexpr (sizeof(B) == sizeof(float)) {
    return *p;
  } else {
    return morvane_simd::Lanes<B>::load(p);
  }
}
template <class B>
MORVANE_INLINE void storeBlock(float* p, B x) {
  if constexpr (sizeof(B) == sizeof(float)) {
    *p = x;
  } else {
    morvane_simd::Lanes<B>::store(p, x);
  }
}

// A rotated pair of blocks: y (the upper row) and z (the lower) ->
// (y*c + z*s, z*c - y*s).
template <class B>
struct RotatedPair {
  B upper, lower;
};
template <class B>
MORVANE_INLINE RotatedPair<B> rotatePair(B y, B z, float c, float s) {
  return {y * c + z * s, z * c - y * s};
}

// One rotation of V blocks of type B: y and z as in rotatePair, the upper one
// into up, the lower into y.
template <class B, int V>
MORVANE_INLINE void rotateBlocks(B* up, B* y, const B* z, float c, float s) {
#pragma GCC unroll 4
  for (int v = 0; v < V; v++) {
    const RotatedPair<B> r = rotatePair(y[v], z[v], c, s);
    up[v] = r.upper;
    y[v] = r.lower;
  }
}

template <class B, int V>
MORVANE_INLINE void loadBlocks(B* x, const float* p) {
  constexpr int kWidth = sizeof(B) / sizeof(float);
#pragma GCC unroll 4
  for (int v = 0; v < V; v++) x[v] = loadBlock<B>(p + v * kWidth);
}

template <class B, int V>
MORVANE_INLINE void storeBlocks(float* p, const B* x) {
  constexpr int kWidth = sizeof(B) / sizeof(float);
#pragma GCC unroll 4
  for (int v = 0; v < V; v++) storeBlock<B>(p + v * kWidth, x[v]);
}

// Two chases in a row, a of ca rotations from row ra, then b of cb from row
// rb, where ra <= rb < ra + ca (the rows they share are rb .. ra + ca), in
// one walk down the rows: b rotates rows (r - 1, r) as soon as a has emitted
// row r, so that a row a leaves goes to b in registers, and the rows both
// touch are loaded and stored once. Every row meets a's rotations, then b's,
// in order, as when the chases run one after the other.
template <class B, int V, class Row>
MORVANE_INLINE void chasePair(Row row, int ra, int ca, const float* csa, int rb, int cb,
                              const float* csb) {
  B ya[V], yb[V], z[V], out[V];
  loadBlocks<B, V>(ya, row(ra));
  // a alone down to row rb.
  int q = 0;
  for (; ra + q < rb; q++) {
    loadBlocks<B, V>(z, row(ra + q + 1));
    rotateBlocks<B, V>(out, ya, z, csa[2 * q], csa[2 * q + 1]);
    storeBlocks<B, V>(row(ra + q), out);
  }
  // a emits row rb, where b starts.
  loadBlocks<B, V>(z, row(rb + 1));
  rotateBlocks<B, V>(yb, ya, z, csa[2 * q], csa[2 * q + 1]);
  q++;
  // Side by side: a's rotation q emits row ra + q = rb + k + 1, with which b
  // makes its rotation k.
  int k = 0;
  for (; q < ca && k < cb; q++, k++) {
    loadBlocks<B, V>(z, row(ra + q + 1));
    rotateBlocks<B, V>(out, ya, z, csa[2 * q], csa[2 * q + 1]);
    rotateBlocks<B, V>(z, yb, out, csb[2 * k], csb[2 * k + 1]);
    storeBlocks<B, V>(row(rb + k), z);
  }
  if (k == cb) {
    // b has ended at row rb + cb; a goes on alone.
    storeBlocks<B, V>(row(rb + cb), yb);
    for (; q < ca; q++) {
      loadBlocks<B, V>(z, row(ra + q + 1));
      rotateBlocks<B, V>(out, ya, z, csa[2 * q], csa[2 * q + 1]);
      storeBlocks<B, V>(row(ra + q), out);
    }
    storeBlocks<B, V>(row(ra + ca), ya);
    return;
  }
  // a has ended: its last row ra + ca = rb + k + 1 goes to b, which goes on
  // alone.
  rotateBlocks<B, V>(z, yb, ya, csb[2 * k], csb[2 * k + 1]);
  storeBlocks<B, V>(row(rb + k), z);
  for (k++; k < cb; k++) {
    loadBlocks<B, V>(z, row(rb + k + 1));
    rotateBlocks<B, V>(out, yb, z, csb[2 * k], csb[2 * k + 1]);
    storeBlocks<B, V>(row(rb + k), out);
  }
  storeBlocks<B, V>(row(rb + cb), yb);
}

// Applies the recorded steps to V blocks of type B per row, at row(r) for row r.
template <class B, int V, class Row>
MORVANE_INLINE void applyBand(Row row, const int* ops, long nOps, const float* cs) {
  constexpr int kWidth = sizeof(B) / sizeof(float);
  for (long o = 0; o < nOps; o++) {
    const int kind = ops[3 * o], r = ops[3 * o + 1], count = ops[3 * o + 2];
    if (kind == kChase && o + 1 < nOps && ops[3 * o + 3] == kChase && count > 0 &&
        ops[3 * o + 5] > 0 && r <= ops[3 * o + 4] && ops[3 * o + 4] < r + count) {
      const int rb = ops[3 * o + 4], cb = ops[3 * o + 5];
      chasePair<B, V>(row, r, count, cs, rb, cb, cs + 2 * count);
      cs += 2 * (count + cb);
      o++;
      continue;
    }
    B carry[V];
    float* p = row(r);
    loadBlocks<B, V>(carry, p);
    if (kind == kNegate) {
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) storeBlock<B>(p + v * kWidth, -carry[v]);
      continue;
    }
    if (kind == kChase) {
      // carry is row r + q, rotated already by the rotation before.
      for (int q = 0; q < count; q++) {
        const float c = cs[2 * q], s = cs[2 * q + 1];
        float* z = row(r + q + 1);
#pragma GCC unroll 4
        for (int v = 0; v < V; v++) {
          const RotatedPair<B> rv = rotatePair(carry[v], loadBlock<B>(z + v * kWidth), c, s);
          storeBlock<B>(p + v * kWidth, rv.upper);
          carry[v] = rv.lower;
        }
        p = z;
      }
    } else {
      // carry is the pivot row r.
      for (int q = 0; q < count; q++) {
        const float c = cs[2 * q], s = cs[2 * q + 1];
        float* z = row(r + q + 1);
#pragma GCC unroll 4
        for (int v = 0; v < V; v++) {
          const RotatedPair<B> rv = rotatePair(carry[v], loadBlock<B>(z + v * kWidth), c, s);
          carry[v] = rv.upper;
          storeBlock<B>(z + v * kWidth, rv.lower);
        }
      }
    }
    storeBlocks<B, V>(p, carry);
    cs += 2 * count;
  }
}

// Blocks of lanes per band of the pass, for both widths: the carried row
// stays in registers, and a band of every row stays in cache.
constexpr int kRotationBlocks = 4;

// The most lanes a kernel takes, which sizes the scratch rows below.
constexpr int kMaxLanes = morvane_simd::Lanes<morvane_simd::v16f>::kCount;

// Applies the steps to rows 1..rows (elements 1..len) of m, with lanes V;
// scratch holds kMaxLanes * rows floats for the last columns of the vector path.
template <class V>
MORVANE_INLINE void applyRotationsOver(float** m, long rows, long len, const int* ops, long nOps,
                                       const float* cs, float* scratch) {
  long col = 1;
#if MORVANE_VECTOR
  constexpr int kLanes = morvane_simd::Lanes<V>::kCount;
  for (; col + kRotationBlocks * kLanes <= len + 1; col += kRotationBlocks * kLanes)
    applyBand<V, kRotationBlocks>([m, col](int r) { return m[r] + col; }, ops, nOps, cs);
  for (; col + kLanes <= len + 1; col += kLanes)
    applyBand<V, 1>([m, col](int r) { return m[r] + col; }, ops, nOps, cs);
  if (col <= len) {
    // Fewer than kCount columns left: a copy of them, padded with zeros, takes
    // the vector path; the padding lanes are thrown away.
    const long tail = len + 1 - col;
    for (long r = 1; r <= rows; r++)
      for (long t = 0; t < kLanes; t++)
        scratch[kLanes * (r - 1) + t] = t < tail ? m[r][col + t] : 0.0f;
    applyBand<V, 1>([scratch](int r) { return scratch + kLanes * (r - 1); }, ops, nOps, cs);
    for (long r = 1; r <= rows; r++)
      for (long t = 0; t < tail; t++) m[r][col + t] = scratch[kLanes * (r - 1) + t];
  }
#else
  (void)rows;
  (void)scratch;
  for (; col + 4 <= len + 1; col += 4)
    applyBand<float, 4>([m, col](int r) { return m[r] + col; }, ops, nOps, cs);
  for (; col <= len; col++)
    applyBand<float, 1>([m, col](int r) { return m[r] + col; }, ops, nOps, cs);
#endif
}

// The pass as a lane-width kernel (simd/simd.h).
struct ApplyRotations {
  template <class V>
  MORVANE_INLINE static void run(float** m, long rows, long len, const int* ops, long nOps,
                                 const float* cs, float* scratch) {
    applyRotationsOver<V>(m, rows, len, ops, nOps, cs, scratch);
  }
};

// The steps recorded for one matrix since its last flush.
class RotationLog {
 public:
  // m: rows 1..rows of len elements each (1-based); capacity: rotations held
  // before a flush, at least the longest step; lanes: the level whose kernel
  // applies them.
  RotationLog(float** m, long rows, long len, long capacity, morvane_simd::Level lanes)
      : lanes_(lanes),
        m_(m),
        rows_(rows),
        len_(len),
        capacity_(capacity),
        cs_(0, 2 * capacity - 1),
        ops_(0, 3 * capacity - 1),
        scratch_(0, kMaxLanes * rows - 1) {}
  RotationLog(const RotationLog&) = delete;
  RotationLog& operator=(const RotationLog&) = delete;

  // Opens a chase or fan from row r of at most maxCount rotations.
  void begin(RotationKind kind, int r, long maxCount) {
    if (nRotations_ + maxCount > capacity_ || nOps_ == capacity_) flush();
    int* op = ops_ + 3 * nOps_++;
    op[0] = kind;
    op[1] = r;
    op[2] = 0;
  }
  // Appends a rotation to the step opened last.
  void add(float c, float s) {
    float* p = cs_ + 2 * nRotations_++;
    p[0] = c;
    p[1] = s;
    ops_[3 * nOps_ - 1]++;
  }
  void negate(int r) {
    if (nOps_ == capacity_) flush();
    int* op = ops_ + 3 * nOps_++;
    op[0] = kNegate;
    op[1] = r;
    op[2] = 0;
  }
  void flush() {
    if (nOps_ > 0) {
      morvane_simd::runLanes<ApplyRotations>(lanes_, m_, rows_, len_, static_cast<const int*>(ops_),
                                             nOps_, static_cast<const float*>(cs_),
                                             static_cast<float*>(scratch_));
    }
    nOps_ = nRotations_ = 0;
  }

 private:
  const morvane_simd::Level lanes_;
  float** const m_;
  const long rows_, len_, capacity_;
  const morvane_work::Vector<float> cs_;
  const morvane_work::Vector<int> ops_;
  const morvane_work::Vector<float> scratch_;
  long nOps_ = 0, nRotations_ = 0;
};

}  // namespace

#endif
