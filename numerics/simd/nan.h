#ifndef MORVANE_SIMD_NAN_H
#define MORVANE_SIMD_NAN_H

// One NaN for every path and every build.
//
// Which NaN an operation returns depends on the order of its operands in the
// machine code (on x86 the first of two NaNs wins, and an invalid operation makes
// 0xffc00000), and compilers commute additions and multiplications freely, per
// build type and per instruction set. Whether a value is NaN never depends on
// that order. So the routines that combine many values write every NaN of their
// outputs as one pattern, the quiet NaN that an invalid operation produces on
// x86-64; every other bit of every output is untouched.

#include <cstdint>
#include <cstring>

#include "simd/simd.h"

namespace morvane_nan {

constexpr std::uint32_t kCanonicalBits = 0xffc00000u;

inline std::uint32_t canonicalBits(std::uint32_t b) {
  return (b & 0x7fffffffu) > 0x7f800000u ? kCanonicalBits : b;
}

inline float canonical(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  b = canonicalBits(b);
  std::memcpy(&x, &b, sizeof b);
  return x;
}

// canonicalBits on every lane of b, a vector of 32-bit integers holding the
// bits of floats.
template <class I>
MORVANE_INLINE I canonicalLaneBits(I b) {
  const I nan = (b & 0x7fffffff) > 0x7f800000;  // all ones where NaN
  return (b & ~nan) | (static_cast<int>(kCanonicalBits) & nan);
}

// p[0..n-1], in place; written on the bits, four at a time where the vector
// layer is on (the same test on each lane, in the baseline's SSE2).
inline void canonicalise(float* p, long n) {
  long i = 0;
#if MORVANE_VECTOR
  for (; i + 4 <= n; i += 4) {
    morvane_simd::v4i b;
    std::memcpy(&b, p + i, sizeof b);
    b = canonicalLaneBits(b);
    std::memcpy(p + i, &b, sizeof b);
  }
#endif
  for (; i < n; i++) {
    std::uint32_t b;
    std::memcpy(&b, p + i, sizeof b);
    b = canonicalBits(b);
    std::memcpy(p + i, &b, sizeof b);
  }
}

// Rows r0..r1, columns c0..c1 of a row-pointer matrix.
inline void canonicalise(float** m, long r0, long r1, long c0, long c1) {
  for (long i = r0; i <= r1; i++) canonicalise(&m[i][c0], c1 - c0 + 1);
}

}  // namespace morvane_nan

#endif
