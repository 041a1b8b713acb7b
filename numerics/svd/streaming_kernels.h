#ifndef MORVANE_SVD_STREAMING_KERNELS_H
#define MORVANE_SVD_STREAMING_KERNELS_H

// The streaming kernels of svdcmp's phases: element-wise loops over rows, eight
// lanes at a time where vector paths are built (simd/simd.h).

#include "simd/simd.h"

namespace {

using morvane_simd::load8;
using morvane_simd::store8;
using morvane_simd::v8f;

// y[j] = y[j] + alpha * x[j] for j in [0, len).
inline void axpy(float* __restrict y, float alpha, const float* __restrict x, long len) {
  long j = 0;
#if MORVANE_VECTOR
  for (; j + 8 <= len; j += 8) store8(y + j, load8(y + j) + alpha * load8(x + j));
#endif
  for (; j < len; j++) y[j] = y[j] + alpha * x[j];
}

// Rotation of a pair of columns held as two contiguous rows p and q:
// (y, z) becomes (y*c + z*s, z*c - y*s) element by element.
inline void rotate(float* __restrict p, float* __restrict q, float c, float s, long len) {
  long r = 0;
#if MORVANE_VECTOR
  for (; r + 8 <= len; r += 8) {
    const v8f y = load8(p + r);
    const v8f z = load8(q + r);
    store8(p + r, y * c + z * s);
    store8(q + r, z * c - y * s);
  }
#endif
  for (; r < len; r++) {
    const float y = p[r];
    const float z = q[r];
    p[r] = y * c + z * s;
    q[r] = z * c - y * s;
  }
}

// rowDots(rows, x, len, out): out[q] = sum over k in [0, len) of
// rows[q][k] * x[k] for the kDotRows rows, each sum from 0 in order over k.
constexpr int kDotRows = 8;

}  // namespace

#if MORVANE_VECTOR
#include "svd/row_dots_sse.h"
#else
namespace {
inline void rowDots(const float* const* rows, const float* x, long len, float* out) {
  for (int q = 0; q < kDotRows; q++) out[q] = 0.0f;
  for (long k = 0; k < len; k++)
    for (int q = 0; q < kDotRows; q++) out[q] += rows[q][k] * x[k];
}
}  // namespace
#endif

#endif
