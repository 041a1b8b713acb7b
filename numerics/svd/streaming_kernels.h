#ifndef MORVANE_SVD_STREAMING_KERNELS_H
#define MORVANE_SVD_STREAMING_KERNELS_H

// The streaming kernels of svdcmp's phases: element-wise loops over rows,
// written over a lane type V (v16f in the AVX-512 build of svdcmp's phases,
// v8f in the others, simd/simd.h). Where vector paths are built they take
// Lanes<V>::kCount elements at a time; the width changes no bit.

#include <cstring>

#include "simd/simd.h"

namespace {

// Blocks of lanes per band of the column sums and of the update passes: the
// sums (and, in an update, the factors) stay in registers through the band.
// Eight serve both widths: with eight lanes and half the registers, narrower
// bands, which walk the rows more often, measure no faster.
constexpr int kBandBlocks = 8;

// y[j] = y[j] + alpha * x[j] for j in [0, len).
template <class V>
MORVANE_INLINE void axpy(float* __restrict y, float alpha, const float* __restrict x, long len) {
  long j = 0;
#if MORVANE_VECTOR
  using L = morvane_simd::Lanes<V>;
  for (; j + L::kCount <= len; j += L::kCount)
    L::store(y + j, L::load(y + j) + alpha * L::load(x + j));
  morvane_simd::halfTail<V>(j, len, [=](auto half, long i) MORVANE_LAMBDA_INLINE {
    typedef morvane_simd::Lanes<typename decltype(half)::type> H;
    H::store(y + i, H::load(y + i) + alpha * H::load(x + i));
  });
#endif
  for (; j < len; j++) y[j] = y[j] + alpha * x[j];
}

// t[j] = sum over k in [k0, k1] of alpha(k) * row(k)[j], from 0 in order over k,
// for V blocks of B at offset j0: the sums stay in registers down the rows.
template <class B, int V, class Alpha, class Row>
MORVANE_INLINE void columnSumsBand(float* t, long j0, int k0, int k1, Alpha alpha, Row row) {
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
// Offset of block v of a band of N blocks of lanes V from j0, the last one at
// last (the final window of a row, which may overlap the block before).
template <class V, int N>
MORVANE_INLINE long blockAt(long j0, long last, int v) {
  return v == N - 1 ? last : j0 + morvane_simd::Lanes<V>::kCount * v;
}

// columnSumsBand over N blocks of lanes V, the last at last. Where the last
// overlaps the one before, both form the same sums bit for bit.
template <class V, int N, class Alpha, class Row>
MORVANE_INLINE void columnSumsBlocks(float* t, long j0, long last, int k0, int k1, Alpha alpha,
                                     Row row) {
  using L = morvane_simd::Lanes<V>;
  V acc[N];
#pragma GCC unroll 8
  for (int v = 0; v < N; v++) acc[v] = V{};
  for (int k = k0; k <= k1; k++) {
    const float f = alpha(k);
    const float* x = row(k);
#pragma GCC unroll 8
    for (int v = 0; v < N; v++) acc[v] = acc[v] + f * L::load(x + blockAt<V, N>(j0, last, v));
  }
#pragma GCC unroll 8
  for (int v = 0; v < N; v++) L::store(t + blockAt<V, N>(j0, last, v), acc[v]);
}
#endif

// t[j] for j in [0, len): the sums above over whole rows. Where fewer columns
// are left than a band holds, one band takes them all, so that the chains of
// sums run side by side.
template <class V, class Alpha, class Row>
MORVANE_INLINE void columnSums(float* t, long len, int k0, int k1, Alpha alpha, Row row) {
  long j = 0;
#if MORVANE_VECTOR
  constexpr int kLanes = morvane_simd::Lanes<V>::kCount;
  constexpr long kCols = kBandBlocks * kLanes;
  for (; j + kCols <= len; j += kCols)
    columnSumsBlocks<V, kBandBlocks>(t, j, j + kCols - kLanes, k0, k1, alpha, row);
  if (j < len && len >= kLanes) {
    const long last = len - kLanes;
    const int blocks = static_cast<int>((len - j + kLanes - 1) / kLanes);
    return morvane_simd::withCount<kBandBlocks>(blocks, [&](auto n) MORVANE_LAMBDA_INLINE {
      columnSumsBlocks<V, decltype(n)::value>(t, j, last, k0, k1, alpha, row);
    });
  }
  morvane_simd::halfTail<V>(j, len, [&](auto half, long i) MORVANE_LAMBDA_INLINE {
    columnSumsBand<typename decltype(half)::type, 1>(t, i, k0, k1, alpha, row);
  });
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
MORVANE_INLINE void updateSumBand(const float* t, float* acc, long j0, int k0, int k1, Mult mult,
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
// The band above over N blocks of lanes V, the last at last and, where it
// overlaps the one before, updating only its columns from the end of that
// one: the shared columns take the value that block stores, and their sums
// here are dropped.
template <class V, int N, class Mult, class Alpha, class Row, class Side>
MORVANE_INLINE void updateSumBlocks(const float* t, float* acc, long j0, long last, int k0, int k1,
                                    Mult mult, Alpha alpha, Row row, Side side, bool runSide) {
  using L = morvane_simd::Lanes<V>;
  typename L::Int lane;
#pragma GCC unroll 16
  for (int q = 0; q < L::kCount; q++) lane[q] = q;
  const typename L::Int mine = lane >= static_cast<int>(j0 + L::kCount * (N - 1) - last);
  V tv[N], av[N];
#pragma GCC unroll 8
  for (int v = 0; v < N; v++) {
    tv[v] = L::load(t + blockAt<V, N>(j0, last, v));
    av[v] = L::load(acc + blockAt<V, N>(j0, last, v));
  }
  for (int k = k0; k <= k1; k++) {
    const float c = mult(k);
    const float f = alpha(k);
    float* x = row(k);
    // Every load of the row before its stores; the last block's store goes
    // first, so that the one before overwrites what they share.
    V xv[N];
#pragma GCC unroll 8
    for (int v = 0; v < N; v++) xv[v] = L::load(x + blockAt<V, N>(j0, last, v));
    const V nl = mine ? xv[N - 1] + c * tv[N - 1] : xv[N - 1];
    L::store(x + last, nl);
    av[N - 1] = av[N - 1] + f * nl;
#pragma GCC unroll 8
    for (int v = 0; v < N - 1; v++) {
      const V nv = xv[v] + c * tv[v];
      L::store(x + j0 + L::kCount * v, nv);
      av[v] = av[v] + f * nv;
    }
    if (runSide) side(k);
  }
#pragma GCC unroll 8
  for (int v = 0; v < N - 1; v++) L::store(acc + j0 + L::kCount * v, av[v]);
  const V done = L::load(acc + last);
  L::store(acc + last, mine ? av[N - 1] : done);
}
#endif

// The pass above over whole rows of len columns, side(k) once for each row
// after its last band. Where fewer columns are left than a band holds, one
// band takes them all.
template <class V, class Mult, class Alpha, class Row, class Side>
MORVANE_INLINE void updateSums(const float* t, float* acc, long len, int k0, int k1, Mult mult,
                               Alpha alpha, Row row, Side side) {
  long j = 0;
#if MORVANE_VECTOR
  constexpr int kLanes = morvane_simd::Lanes<V>::kCount;
  constexpr long kCols = kBandBlocks * kLanes;
  for (; j + kCols <= len; j += kCols)
    updateSumBlocks<V, kBandBlocks>(t, acc, j, j + kCols - kLanes, k0, k1, mult, alpha, row, side,
                                    j + kCols == len);
  if (j < len && len >= kLanes) {
    const long last = len - kLanes;
    const int blocks = static_cast<int>((len - j + kLanes - 1) / kLanes);
    return morvane_simd::withCount<kBandBlocks>(blocks, [&](auto n) MORVANE_LAMBDA_INLINE {
      updateSumBlocks<V, decltype(n)::value>(t, acc, j, last, k0, k1, mult, alpha, row, side, true);
    });
  }
  morvane_simd::halfTail<V>(j, len, [&](auto half, long i) MORVANE_LAMBDA_INLINE {
    updateSumBand<typename decltype(half)::type, 1>(t, acc, i, k0, k1, mult, alpha, row, side,
                                                    i + 8 == len);
  });
#endif
  for (; j + 4 <= len; j += 4)
    updateSumBand<float, 4>(t, acc, j, k0, k1, mult, alpha, row, side, j + 4 == len);
  for (; j < len; j++)
    updateSumBand<float, 1>(t, acc, j, k0, k1, mult, alpha, row, side, j + 1 == len);
  if (len == 0)
    for (int k = k0; k <= k1; k++) side(k);
}

}  // namespace

#endif
