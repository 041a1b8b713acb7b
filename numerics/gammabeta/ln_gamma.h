#ifndef MORVANE_GAMMABETA_LN_GAMMA_H
#define MORVANE_GAMMABETA_LN_GAMMA_H

// What the gamma and beta functions share: ln Gamma by the Lanczos series (in
// double) and the bound that keeps a probability in [0, 1].

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/simd.h"

// The libm entry points are reached through the GOT rather than a PLT stub:
// one indirect jump less on every call.
#if defined(__GNUC__) && !defined(__clang__)
extern "C" double exp(double) __attribute__((noplt));
extern "C" double log(double) __attribute__((noplt));
#endif

namespace morvane_gammabeta {

// Lanczos coefficients (shift 5.5, six terms).
constexpr double kGammlnCof[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                  -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};

// Whether every x + k (k = 1..6) is exact in double, so that the repeated
// sums y(j+1) = yj + 1 equal x + k and can be formed side by side: true when x
// has at most 24 significant bits (the 29 low mantissa bits clear) and lies in
// [2^-26, 2^28). Rotating the offset from 2^-26 right by 29 leaves the range
// test in the low bits and moves any set low mantissa bit above the bound, so
// one unsigned comparison tests both.
inline bool lanczosSumsExact(double x) {
  constexpr std::uint64_t kLo = 0x3E50000000000000ull;  // 2^-26
  constexpr std::uint64_t kHi = 0x41B0000000000000ull;  // 2^28
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t offset = bits - kLo;
  return ((offset >> 29) | (offset << 35)) < ((kHi - kLo) >> 29);
}

// s = 1.000000000190015 + c1/y1 + ... + c6/y6, added left to right, where
// y1 = x + 1 and y(j+1) = yj + 1 in double. The six quotients are independent
// and are formed two per instruction (each lane an ordinary IEEE division).
inline double lanczosSum(double x) {
#if !MORVANE_VECTOR
  double s = 1.000000000190015;
  double y = x;
  for (const double c : kGammlnCof) {
    y = y + 1.0;
    s = s + c / y;
  }
  return s;
#else
  using morvane_simd::v2d;
  v2d y12, y34, y56;
  if (__builtin_expect(lanczosSumsExact(x), 1)) {
    const v2d xx = {x, x};
    y12 = xx + v2d{1.0, 2.0};
    y34 = xx + v2d{3.0, 4.0};
    y56 = xx + v2d{5.0, 6.0};
  } else {
    const double y1 = x + 1.0, y2 = y1 + 1.0, y3 = y2 + 1.0;
    const double y4 = y3 + 1.0, y5 = y4 + 1.0, y6 = y5 + 1.0;
    y12 = v2d{y1, y2};
    y34 = v2d{y3, y4};
    y56 = v2d{y5, y6};
  }
  const v2d q12 = v2d{kGammlnCof[0], kGammlnCof[1]} / y12;
  const v2d q34 = v2d{kGammlnCof[2], kGammlnCof[3]} / y34;
  const v2d q56 = v2d{kGammlnCof[4], kGammlnCof[5]} / y56;
  double s = 1.000000000190015;
  s = s + q12[0];
  s = s + q12[1];
  s = s + q34[0];
  s = s + q34[1];
  s = s + q56[0];
  s = s + q56[1];
  return s;
#endif
}

// Makes the compiler finish v here, before the call that follows, instead of
// splitting its computation around the call. No effect on the value.
inline void keepInRegister(double& v) {
#if defined(__x86_64__)
  asm volatile("" : "+x"(v));
#else
  (void)v;
#endif
}

MORVANE_INLINE double lnGamma(double xx) {
  // The series and the quotient w are formed first so that their division chain
  // (the long dependency) runs while ln t is being computed.
  double w = (2.5066282746310007 * lanczosSum(xx)) / xx;
  keepInRegister(w);
  const double t = xx + 5.5;
  const double u = (xx + 0.5) * std::log(t);
  return std::log(w) - (t - u);
}

// A probability that rounding has carried past 0 or 1 is set to that bound;
// NaN passes. The bound keeps such a value a probability; it does not make it
// accurate. In gammq it is a last bit (P just above 1 for a tiny a) or, for a
// beyond about 10^6, the rounding of ln Gamma(a) to float, which is then off
// by up to half a unit in the exponent of the prefactor. In betai, where a and
// b differ by many orders of magnitude, the float sum a + b drops part of the
// smaller one and the prefactor can be off by a large factor.
inline float clampToUnit(float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

}  // namespace morvane_gammabeta

#endif
