#ifndef MORVANE_FFT_BIT_REVERSAL_H
#define MORVANE_FFT_BIT_REVERSAL_H

// The reordering before the passes of four1 and fourn: items of one
// dimension trade places with those at the bit-reversed index. Included by
// fft.cpp alone (internal linkage), so that the transforms' calls, with
// their constant widths, are built with it.

#include <cstdint>
#include <cstring>

#include "fft/passes.h"

namespace morvane_fft {
namespace {

inline void swapComplex(float* a, float* b) {
  std::uint64_t x, y;  // one complex float
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  std::memcpy(a, &y, sizeof y);
  std::memcpy(b, &x, sizeof x);
}

// The h-bit reversal of x.
inline unsigned long reversed(unsigned long x, int h) {
  unsigned long r = 0;
  for (int i = 0; i < h; ++i, x >>= 1) r = (r << 1) | (x & 1);
  return r;
}

// Exchanges the items of `width` floats at x and y: whole complex values, and
// eight floats at a time where the items are that long.
inline void swapItems(float* x, float* y, unsigned long width) {
  if (width == 2) return swapComplex(x, y);
  unsigned long o = 0;
  for (; o + 8 <= width; o += 8) {
    float a[8], b[8];
    std::memcpy(a, x + o, sizeof a);
    std::memcpy(b, y + o, sizeof b);
    std::memcpy(x + o, b, sizeof b);
    std::memcpy(y + o, a, sizeof a);
  }
  for (; o < width; o += 2) swapComplex(x + o, y + o);
}

// Many short runs: the pairs (k, rev(k)), k < rev(k), listed once, then
// exchanged in every run.
constexpr unsigned long kListedReversal = 1024;

void bitReverseListed(float* z, unsigned long n, unsigned long width, unsigned long total) {
  const int bits = __builtin_ctzl(n);
  unsigned int pairs[kListedReversal][2];
  unsigned long count = 0;
  unsigned long rk = 0;
  for (unsigned long k = 0; k < n; ++k) {
    if (k < rk) {
      pairs[count][0] = static_cast<unsigned int>(k * width);
      pairs[count][1] = static_cast<unsigned int>(rk * width);
      ++count;
    }
    if (k + 1 < n) rk = reversedIncrement(rk, k, bits);
  }
  for (float* r = z; r < z + total; r += n * width)
    for (unsigned long i = 0; i < count; ++i) swapItems(r + pairs[i][0], r + pairs[i][1], width);
}

// Complex values only, n >= 2^6 of them, one run: with the index bits split as
// k = (a, c, b), a and b three bits each, rev(k) = (rev(b), rev(c), rev(a)).
// The 64 elements with middle bits c (eight rows a of eight consecutive b, a
// cache line each) trade places with the 64 of rev(c), element (a, b) with
// (rev(b), rev(a)): each visit of two such tiles uses up all sixteen lines.
// Within a tile that is its own reversal, each pair is exchanged once.
void bitReverseTiles(float* z, unsigned long n) {
  constexpr int kSideBits = 3;
  constexpr unsigned long kSide = 1UL << kSideBits;
  static constexpr unsigned char kRev[kSide] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int middleBits = __builtin_ctzl(n) - 2 * kSideBits;
  const unsigned long middles = 1UL << middleBits;
  const unsigned long rowStride = 2 * (n >> kSideBits);  // floats from row a to a + 1
  unsigned long rc = 0;
  for (unsigned long c = 0; c < middles; ++c) {
    float* const x = z + 2 * (c << kSideBits);
    float* const y = z + 2 * (rc << kSideBits);
    if (c < rc) {
      for (unsigned long a = 0; a < kSide; ++a)
        for (unsigned long b = 0; b < kSide; ++b)
          swapComplex(x + a * rowStride + 2 * b, y + kRev[b] * rowStride + 2 * kRev[a]);
    } else if (c == rc) {
      for (unsigned long a = 0; a < kSide; ++a)
        for (unsigned long b = 0; b < kSide; ++b)
          if (a * kSide + b < kRev[b] * kSide + kRev[a])
            swapComplex(x + a * rowStride + 2 * b, y + kRev[b] * rowStride + 2 * kRev[a]);
    }
    if (c + 1 < middles) rc = reversedIncrement(rc, c, middleBits);
  }
}

// The pairs (k, rev(k)), k < rev(k), of runs of n items (see bitReverse): with
// the L index bits split as k = (a, c, b) -- a the top h = L/2 bits, b the
// bottom h, c the middle bit when L is odd -- rev(k) = (rev(b), c, rev(a)), and
// k < rev(k) exactly when a < rev(b). So each pair is exchanged once, by loops
// without data-dependent branches: for a group of at most 16 values of a, every
// b, and within it the a of the group below rev(b). The group keeps the lines
// of the k side few (their addresses are a power of two apart and share a
// handful of cache sets).
void bitReverseGrouped(float* z, unsigned long n, unsigned long width, unsigned long total) {
  const int bits = __builtin_ctzl(n);
  const int h = bits / 2;
  const unsigned long half = 1UL << h;                 // range of a and of b
  const unsigned long middle = 1UL << (bits - 2 * h);  // range of c
  const unsigned long aStride = half * middle;
  const unsigned long group = half < 16 ? half : 16;
  const unsigned long run = n * width;
  for (float* r = z; r < z + total; r += run) {
    for (unsigned long a0 = 0; a0 < half; a0 += group) {
      const unsigned long ra0 = reversed(a0, h);
      unsigned long rb = 0;
      for (unsigned long b = 0; b < half; ++b) {
        const unsigned long aEnd = rb < a0 + group ? rb : a0 + group;
        unsigned long ra = ra0;
        for (unsigned long a = a0; a < aEnd; ++a) {
          for (unsigned long c = 0; c < middle; ++c) {
            float* const x = r + width * (a * aStride + c * half + b);
            float* const y = r + width * (rb * aStride + c * half + ra);
            swapItems(x, y, width);
          }
          ra = reversedIncrement(ra, a, h);
        }
        if (b + 1 < half) rb = reversedIncrement(rb, b, h);
      }
    }
  }
}

// Bit-reverse the order of n items along one dimension: item k (from 0) of
// `width` floats, at z + k*width within each run of n*width floats, trades
// places with item rev(k), in each of the runs that follow one another up to
// z + total. Many short runs go through a list of pairs, complex values of
// longer runs by tiles, the others by groups (above). Only data moves, so the
// order of the exchanges does not matter.
void bitReverse(float* z, unsigned long n, unsigned long width, unsigned long total) {
  if (n < 4) return;  // 0 and 1 are their own reversals
  if (n <= kListedReversal && total > n * width && n * width <= 0xffffffffUL)
    return bitReverseListed(z, n, width, total);
  if (width == 2 && n >= 64) {
    for (float* r = z; r < z + total; r += 2 * n) bitReverseTiles(r, n);
    return;
  }
  bitReverseGrouped(z, n, width, total);
}

}  // namespace
}  // namespace morvane_fft

#endif
