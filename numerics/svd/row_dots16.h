#ifndef MORVANE_SVD_ROW_DOTS16_H
#define MORVANE_SVD_ROW_DOTS16_H

// rowDots16: the sums of sixteen rows side by side, one to a lane, after 16x16
// transposes of the rows' elements, so that every load walks along a row. Each
// lane adds its row's products in order over k, from 0, as the plain loop does.
// Written against the generic vector types: it runs in the caller's clone.

#include "simd/simd.h"

namespace {

constexpr int kDotRows16 = 16;

#if MORVANE_VECTOR
using morvane_simd::v16f;
using morvane_simd::v16i;

// One step of the transpose: swaps the off-diagonal b x b blocks of the
// pairs of registers (r, r + b).
template <int B>
__attribute__((always_inline)) inline void swapBlocks(v16f* t) {
  constexpr v16i lo = {
      (0 & B) ? 16 + 0 - B : 0,    (1 & B) ? 16 + 1 - B : 1,    (2 & B) ? 16 + 2 - B : 2,
      (3 & B) ? 16 + 3 - B : 3,    (4 & B) ? 16 + 4 - B : 4,    (5 & B) ? 16 + 5 - B : 5,
      (6 & B) ? 16 + 6 - B : 6,    (7 & B) ? 16 + 7 - B : 7,    (8 & B) ? 16 + 8 - B : 8,
      (9 & B) ? 16 + 9 - B : 9,    (10 & B) ? 16 + 10 - B : 10, (11 & B) ? 16 + 11 - B : 11,
      (12 & B) ? 16 + 12 - B : 12, (13 & B) ? 16 + 13 - B : 13, (14 & B) ? 16 + 14 - B : 14,
      (15 & B) ? 16 + 15 - B : 15};
  constexpr v16i hi = {
      (0 & B) ? 16 + 0 : 0 + B,    (1 & B) ? 16 + 1 : 1 + B,    (2 & B) ? 16 + 2 : 2 + B,
      (3 & B) ? 16 + 3 : 3 + B,    (4 & B) ? 16 + 4 : 4 + B,    (5 & B) ? 16 + 5 : 5 + B,
      (6 & B) ? 16 + 6 : 6 + B,    (7 & B) ? 16 + 7 : 7 + B,    (8 & B) ? 16 + 8 : 8 + B,
      (9 & B) ? 16 + 9 : 9 + B,    (10 & B) ? 16 + 10 : 10 + B, (11 & B) ? 16 + 11 : 11 + B,
      (12 & B) ? 16 + 12 : 12 + B, (13 & B) ? 16 + 13 : 13 + B, (14 & B) ? 16 + 14 : 14 + B,
      (15 & B) ? 16 + 15 : 15 + B};
#pragma GCC unroll 8
  for (int p = 0; p < 8; p++) {
    const int r = (p / B) * 2 * B + p % B;  // the p-th index without bit B
    const v16f x = t[r], y = t[r + B];
    t[r] = __builtin_shuffle(x, y, lo);
    t[r + B] = __builtin_shuffle(x, y, hi);
  }
}

// out[q] = sum over k in [0, len) of rows[q][k] * x[k], q in [0, 16).
__attribute__((always_inline)) inline void rowDots16(const float* const* rows, const float* x,
                                                     long len, float* out) {
  v16f acc = morvane_simd::splat16(0.0f);
  long k = 0;
  for (; k + 16 <= len; k += 16) {
    v16f t[16];
#pragma GCC unroll 16
    for (int q = 0; q < 16; q++) t[q] = morvane_simd::load16(rows[q] + k);
    swapBlocks<8>(t);
    swapBlocks<4>(t);
    swapBlocks<2>(t);
    swapBlocks<1>(t);
    // t[c] holds element k + c of every row.
#pragma GCC unroll 16
    for (int c = 0; c < 16; c++) acc = acc + t[c] * x[k + c];
  }
  if (k < len && len >= 16) {
    // The last sixteen elements of each row, of which those from k on are added.
    const long t = len - 16;
    v16f r[16];
#pragma GCC unroll 16
    for (int q = 0; q < 16; q++) r[q] = morvane_simd::load16(rows[q] + t);
    swapBlocks<8>(r);
    swapBlocks<4>(r);
    swapBlocks<2>(r);
    swapBlocks<1>(r);
    const long first = k - t;
#pragma GCC unroll 16
    for (int c = 0; c < 16; c++)
      if (c >= first) acc = acc + r[c] * x[t + c];
    k = len;
  }
  morvane_simd::store16(out, acc);
  for (; k < len; k++)
    for (int q = 0; q < 16; q++) out[q] += rows[q][k] * x[k];
}
#endif

}  // namespace

#endif
