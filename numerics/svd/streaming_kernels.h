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

#if MORVANE_VECTOR
// Offset of block v of a band of V sixteen-lane blocks from j0, the last one
// at last (the final window of a row, which may overlap the block before).
template <int V>
MORVANE_SUMS long blockAt(long j0, long last, int v) {
  return v == V - 1 ? last : j0 + 16 * v;
}

// columnSumsBand over V sixteen-lane blocks, the last at last. Where the last
// overlaps the one before, both form the same sums bit for bit.
template <int V, class Alpha, class Row>
MORVANE_SUMS void columnSumsBlocks(float* t, long j0, long last, int k0, int k1, Alpha alpha,
                                   Row row) {
  using morvane_simd::v16f;
  v16f acc[V];
#pragma GCC unroll 8
  for (int v = 0; v < V; v++) acc[v] = v16f{};
  for (int k = k0; k <= k1; k++) {
    const float f = alpha(k);
    const float* x = row(k);
#pragma GCC unroll 8
    for (int v = 0; v < V; v++) acc[v] = acc[v] + f * load16(x + blockAt<V>(j0, last, v));
  }
#pragma GCC unroll 8
  for (int v = 0; v < V; v++) store16(t + blockAt<V>(j0, last, v), acc[v]);
}
#endif

// t[j] for j in [0, len): the sums above over whole rows. Below 128 columns
// left, one band takes them all, so that the chains of sums run side by side.
template <class Alpha, class Row>
MORVANE_SUMS void columnSums(float* t, long len, int k0, int k1, Alpha alpha, Row row) {
  long j = 0;
#if MORVANE_VECTOR
  using morvane_simd::v8f;
  for (; j + 128 <= len; j += 128) columnSumsBlocks<8>(t, j, j + 112, k0, k1, alpha, row);
  if (j < len && len >= 16) {
    const long last = len - 16;
    switch ((len - j + 15) / 16) {
      case 1:
        return columnSumsBlocks<1>(t, j, last, k0, k1, alpha, row);
      case 2:
        return columnSumsBlocks<2>(t, j, last, k0, k1, alpha, row);
      case 3:
        return columnSumsBlocks<3>(t, j, last, k0, k1, alpha, row);
      case 4:
        return columnSumsBlocks<4>(t, j, last, k0, k1, alpha, row);
      case 5:
        return columnSumsBlocks<5>(t, j, last, k0, k1, alpha, row);
      case 6:
        return columnSumsBlocks<6>(t, j, last, k0, k1, alpha, row);
      case 7:
        return columnSumsBlocks<7>(t, j, last, k0, k1, alpha, row);
      default:
        return columnSumsBlocks<8>(t, j, last, k0, k1, alpha, row);
    }
  }
  if (j + 8 <= len) {
    columnSumsBand<v8f, 1>(t, j, k0, k1, alpha, row);
    j += 8;
  }
#endif
  for (; j + 4 <= len; j += 4) columnSumsBand<float, 4>(t, j, k0, k1, alpha, row);
  for (; j < len; j++) columnSumsBand<float, 1>(t, j, k0, k1, alpha, row);
}

// One pass that finishes an update and starts the next step's sums: for k in
// [k0, k1], row(k)[j] = row(k)[j] + mult(k) * t[j], then acc[j] = acc[j] +
// alpha(k) * row(k)[j] with the value just stored, for V blocks of B at offset
// j0. acc holds the sums so far on entry. side(k) runs after row k when last
// is set: the band that runs last may change what mult reads.
template <class B, int V, class Mult, class Alpha, class Row, class Side>
MORVANE_SUMS void updateSumBand(const float* t, float* acc, long j0, int k0, int k1, Mult mult,
                                Alpha alpha, Row row, Side side, bool last) {
  constexpr int kWidth = sizeof(B) / sizeof(float);
  B tv[V], av[V];
  std::memcpy(tv, t + j0, sizeof tv);
  std::memcpy(av, acc + j0, sizeof av);
  for (int k = k0; k <= k1; k++) {
    const float c = mult(k);
    const float f = alpha(k);
    float* x = row(k) + j0;
#pragma GCC unroll 8
    for (int v = 0; v < V; v++) {
      B xv;
      std::memcpy(&xv, x + v * kWidth, sizeof(B));
      xv = xv + c * tv[v];
      std::memcpy(x + v * kWidth, &xv, sizeof(B));
      av[v] = av[v] + f * xv;
    }
    if (last) side(k);
  }
  std::memcpy(acc + j0, av, sizeof av);
}

#if MORVANE_VECTOR
// The band above over V sixteen-lane blocks, the last at last and, where it
// overlaps the one before, updating only its columns from the end of that
// one: the shared columns take the value that block stores, and their sums
// here are dropped.
template <int V, class Mult, class Alpha, class Row, class Side>
MORVANE_SUMS void updateSumBlocks(const float* t, float* acc, long j0, long last, int k0, int k1,
                                  Mult mult, Alpha alpha, Row row, Side side, bool runSide) {
  using morvane_simd::v16f;
  using morvane_simd::v16i;
  const v16i lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const v16i mine = lane >= static_cast<int>(j0 + 16 * (V - 1) - last);
  v16f tv[V], av[V];
#pragma GCC unroll 8
  for (int v = 0; v < V; v++) {
    tv[v] = load16(t + blockAt<V>(j0, last, v));
    av[v] = load16(acc + blockAt<V>(j0, last, v));
  }
  for (int k = k0; k <= k1; k++) {
    const float c = mult(k);
    const float f = alpha(k);
    float* x = row(k);
    // Every load of the row before its stores; the last block's store goes
    // first, so that the one before overwrites what they share.
    v16f xv[V];
#pragma GCC unroll 8
    for (int v = 0; v < V; v++) xv[v] = load16(x + blockAt<V>(j0, last, v));
    const v16f nl = mine ? xv[V - 1] + c * tv[V - 1] : xv[V - 1];
    store16(x + last, nl);
    av[V - 1] = av[V - 1] + f * nl;
#pragma GCC unroll 8
    for (int v = 0; v < V - 1; v++) {
      const v16f nv = xv[v] + c * tv[v];
      store16(x + j0 + 16 * v, nv);
      av[v] = av[v] + f * nv;
    }
    if (runSide) side(k);
  }
#pragma GCC unroll 8
  for (int v = 0; v < V - 1; v++) store16(acc + j0 + 16 * v, av[v]);
  const v16f done = load16(acc + last);
  store16(acc + last, mine ? av[V - 1] : done);
}
#endif

// The pass above over whole rows of len columns, side(k) once for each row
// after its last band. Below 128 columns left, one band takes them all.
template <class Mult, class Alpha, class Row, class Side>
MORVANE_SUMS void updateSums(const float* t, float* acc, long len, int k0, int k1, Mult mult,
                             Alpha alpha, Row row, Side side) {
  long j = 0;
#if MORVANE_VECTOR
  using morvane_simd::v8f;
  for (; j + 128 <= len; j += 128)
    updateSumBlocks<8>(t, acc, j, j + 112, k0, k1, mult, alpha, row, side, j + 128 == len);
  if (j < len && len >= 16) {
    const long last = len - 16;
    switch ((len - j + 15) / 16) {
      case 1:
        return updateSumBlocks<1>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 2:
        return updateSumBlocks<2>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 3:
        return updateSumBlocks<3>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 4:
        return updateSumBlocks<4>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 5:
        return updateSumBlocks<5>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 6:
        return updateSumBlocks<6>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      case 7:
        return updateSumBlocks<7>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
      default:
        return updateSumBlocks<8>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
    }
  }
  if (j + 8 <= len) {
    updateSumBand<v8f, 1>(t, acc, j, k0, k1, mult, alpha, row, side, j + 8 == len);
    j += 8;
  }
#endif
  for (; j + 4 <= len; j += 4)
    updateSumBand<float, 4>(t, acc, j, k0, k1, mult, alpha, row, side, j + 4 == len);
  for (; j < len; j++)
    updateSumBand<float, 1>(t, acc, j, k0, k1, mult, alpha, row, side, j + 1 == len);
  if (len == 0)
    for (int k = k0; k <= k1; k++) side(k);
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
