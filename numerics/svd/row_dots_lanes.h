#ifndef MORVANE_SVD_ROW_DOTS_LANES_H
#define MORVANE_SVD_ROW_DOTS_LANES_H

// rowDotsLanes: the sums of as many rows as a vector of lanes V holds, side by
// side, one to a lane, after transposes of square tiles of the rows' elements,
// so that every load walks along a row. Each lane adds its row's products in
// order over k, from 0, as the plain loop does. Written over the lane type: it
// runs in the caller's build.

#include "simd/simd.h"

namespace {

#if MORVANE_VECTOR
// out[q] = sum over k in [0, len) of rows[q][k] * x[k], q in [0, kCount).
template <class V>
MORVANE_INLINE void rowDotsLanes(const float* const* rows, const float* x, long len, float* out) {
  using L = morvane_simd::Lanes<V>;
  constexpr int kLanes = L::kCount;
  V acc = L::splat(0.0f);
  long k = 0;
  for (; k + kLanes <= len; k += kLanes) {
    V t[kLanes];
#pragma GCC unroll 16
    for (int q = 0; q < kLanes; q++) t[q] = L::load(rows[q] + k);
    morvane_simd::transposeTile(t);
    // t[c] holds element k + c of every row.
#pragma GCC unroll 16
    for (int c = 0; c < kLanes; c++) acc = acc + t[c] * x[k + c];
  }
  if (k < len && len >= kLanes) {
    // The last kCount elements of each row, of which those from k on are added.
    const long t = len - kLanes;
    V r[kLanes];
#pragma GCC unroll 16
    for (int q = 0; q < kLanes; q++) r[q] = L::load(rows[q] + t);
    morvane_simd::transposeTile(r);
    const long first = k - t;
#pragma GCC unroll 16
    for (int c = 0; c < kLanes; c++)
      if (c >= first) acc = acc + r[c] * x[t + c];
    k = len;
  }
  L::store(out, acc);
  for (; k < len; k++)
    for (int q = 0; q < kLanes; q++) out[q] += rows[q][k] * x[k];
}
#endif

}  // namespace

#endif
