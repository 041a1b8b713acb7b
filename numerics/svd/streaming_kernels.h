#ifndef MORVANE_SVD_STREAMING_KERNELS_H
#define MORVANE_SVD_STREAMING_KERNELS_H

// The streaming kernels of svdcmp's phases: element-wise loops over rows,
// sixteen lanes at a time where vector paths are built (simd/simd.h).

#include <cstring>

#include "simd/simd.h"

namespace {

using morvane_simd::load16;
using morvane_simd::load8;
using morvane_simd::store16;
using morvane_simd::store8;

// y[j] = y[j] + alpha * x[j] for j in [0, len).
inline void axpy(float* __restrict y, float alpha, const float* __restrict x, long len) {
  long j = 0;
#if MORVANE_VECTOR
  for (; j + 16 <= len; j += 16) store16(y + j, load16(y + j) + alpha * load16(x + j));
  if (j + 8 <= len) {
    store8(y + j, load8(y + j) + alpha * load8(x + j));
    j += 8;
  }
#endif
  for (; j < len; j++) y[j] = y[j] + alpha * x[j];
}

#define MORVANE_SUMS __attribute__((always_inline)) inline

// t[j] = sum over k in [k0, k1] of alpha(k) * row(k)[j], from 0 in order over k,
// for V blocks of B at offset j0: the sums stay in registers down the rows.
template <class B, int V, class Alpha, class Row>
MORVANE_SUMS void columnSumsBand(float* t, long j0, int k0, int k1, Alpha alpha, Row row) {
  constexpr int kWidth = sizeof(B) / sizeof(float);
  B acc[V];
#pragma GCC unroll 8
  for (int v = 0; v < V; v++) acc[v] = B{};
  for (int k = k0; k <= k1; k++) {
    const float f = alpha(k);
    const float* x = row(k) + j0;
    B xv[V];
#pragma GCC unroll 8
    for (int v = 0; v < V; v++) std::memcpy(&xv[v], x + v * kWidth, sizeof(B));
#pragma GCC unroll 8
    for (int v = 0; v < V; v++) acc[v] = acc[v] + f * xv[v];
  }
  std::memcpy(t + j0, acc, sizeof acc);
}

// t[j] for j in [0, len): the sums above over whole rows. The last columns, in
// a window that may overlap those before, repeat their sums bit for bit.
template <class Alpha, class Row>
MORVANE_SUMS void columnSums(float* t, long len, int k0, int k1, Alpha alpha, Row row) {
  long j = 0;
#if MORVANE_VECTOR
  using morvane_simd::v16f;
  using morvane_simd::v8f;
  for (; j + 128 <= len; j += 128) columnSumsBand<v16f, 8>(t, j, k0, k1, alpha, row);
  for (; j + 64 <= len; j += 64) columnSumsBand<v16f, 4>(t, j, k0, k1, alpha, row);
  for (; j + 16 <= len; j += 16) columnSumsBand<v16f, 1>(t, j, k0, k1, alpha, row);
  if (j < len && len >= 16) {
    columnSumsBand<v16f, 1>(t, len - 16, k0, k1, alpha, row);
    return;
  }
  if (j + 8 <= len) {
    columnSumsBand<v8f, 1>(t, j, k0, k1, alpha, row);
    j += 8;
  }
#endif
  for (; j + 4 <= len; j += 4) columnSumsBand<float, 4>(t, j, k0, k1, alpha, row);
  for (; j < len; j++) columnSumsBand<float, 1>(t, j, k0, k1, alpha, row);
}

#undef MORVANE_SUMS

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
