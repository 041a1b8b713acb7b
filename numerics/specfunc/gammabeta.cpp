// Special functions: log-gamma, incomplete gamma (series and continued
// fraction), incomplete beta, complementary error function and the
// Kolmogorov-Smirnov tail.
//
// Interfaces are float except gammln (double in, double out) and betacf (double
// arguments). Each routine fixes which values are held as float and which
// steps run in double; the casts below mark every widening and rounding.
//
// Plain reference: tests/plain/specfunc.h (gammln, erfcc) (the bit-for-bit tests hold this code to it).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "nrutil.h"
#include "simd/simd.h"
#include "specfunc/specfunc.h"

// The libm entry points are reached through the GOT rather than a PLT stub:
// one indirect jump less on every call.
#if defined(__GNUC__) && !defined(__clang__)
extern "C" double exp(double) __attribute__((noplt));
extern "C" double log(double) __attribute__((noplt));
#endif

namespace {

// The routines call one another through these internal bodies; the exported
// names are thin wrappers, so internal calls skip the PLT.

// Lanczos coefficients (shift 5.5, six terms).
constexpr double kGammlnCof[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                  -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};

// Two doubles in one register: lane-wise arithmetic, exactly the scalar IEEE
// operations on each lane.
typedef double V2d __attribute__((vector_size(16)));

constexpr int kGammaItmax = 100;
constexpr double kGammaEps = 3e-7;
constexpr double kGcfFloor = 1e-30;   // compared in double ...
constexpr float kGcfFloorF = 1e-30f;  // ... replaced by the nearest float

constexpr int kBetaItmax = 100;
constexpr double kBetaEps = 3e-7;
constexpr double kBetaFloor = 1e-30;

// A series or fraction still converging after the first 100 iterations is
// followed further; those 100 run exactly as always. Near x = a the gamma
// series needs about 5.5 sqrt(a) terms and the fraction fewer, so they may go
// on to 100 + ceil(10 sqrt(a)) in all, but only while every k = a + n stays
// below 2^24, where adding 1 in float still advances k by one. Past that
// (and for a NaN or infinite a) the limit stays 100.
int gammaIterationLimit(float a) {
  const double ad = static_cast<double>(a);
  const double extra = std::ceil(10.0 * std::sqrt(ad));
  if (!(ad + kGammaItmax + extra < 0x1p24)) return kGammaItmax;
  return kGammaItmax + static_cast<int>(extra);
}

// The beta fraction likewise, up to 100 + ceil(10 sqrt(max(a, b))) (it needs
// far fewer, about 3 max(a, b)^(1/3) at worst) and never more than 2^16, which
// serves a and b up to about 10^12. Arguments that are not finite and positive
// keep the limit of 100.
constexpr int kBetaHardLimit = 1 << 16;

int betaIterationLimit(double a, double b) {
  const double big = a > b ? a : b;
  if (!(a > 0.0 && b > 0.0) || !std::isfinite(big)) return kBetaItmax;
  const double extra = std::ceil(10.0 * std::sqrt(big));
  return extra < kBetaHardLimit - kBetaItmax ? kBetaItmax + static_cast<int>(extra)
                                             : kBetaHardLimit;
}

// exp(-x + ln(x)*a - g) in double: the common prefactor of P(a, x) and Q(a, x).
inline double gammaPrefactor(float a, float x, float g) {
  const double xd = static_cast<double>(x);
  return std::exp(-xd + std::log(xd) * static_cast<double>(a) - static_cast<double>(g));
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
  V2d y12, y34, y56;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // When x has at most 24 significant bits and lies in [2^-26, 2^28), every
  // x + k (k <= 6) fits in 53 bits, so the repeated sums are exact and equal
  // x + k: they can then be formed side by side.
  constexpr std::uint64_t kLo = 0x3E50000000000000ull;  // 2^-26
  constexpr std::uint64_t kHi = 0x41B0000000000000ull;  // 2^28
  if (__builtin_expect((bits & 0x1FFFFFFFull) == 0 && bits - kLo < kHi - kLo, 1)) {
    const V2d xx = {x, x};
    y12 = xx + V2d{1.0, 2.0};
    y34 = xx + V2d{3.0, 4.0};
    y56 = xx + V2d{5.0, 6.0};
  } else {
    const double y1 = x + 1.0, y2 = y1 + 1.0, y3 = y2 + 1.0;
    const double y4 = y3 + 1.0, y5 = y4 + 1.0, y6 = y5 + 1.0;
    y12 = V2d{y1, y2};
    y34 = V2d{y3, y4};
    y56 = V2d{y5, y6};
  }
  const V2d q12 = V2d{kGammlnCof[0], kGammlnCof[1]} / y12;
  const V2d q34 = V2d{kGammlnCof[2], kGammlnCof[3]} / y34;
  const V2d q56 = V2d{kGammlnCof[4], kGammlnCof[5]} / y56;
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

// A probability that rounding has carried past 0 or 1 is set to that bound;
// NaN passes. The bound keeps such a value a probability; it does not make it
// accurate. In gammq it is a last bit (P just above 1 for a tiny a) or, for a
// beyond about 10^6, the rounding of ln Gamma(a) to float, which is then off
// by up to half a unit in the exponent of the prefactor. In betai, where a and
// b differ by many orders of magnitude, the float sum a + b drops part of the
// smaller one and the prefactor can be off by a large factor.
inline float clampToUnit(float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

// Lentz floor of betacf: magnitudes below 1e-30 become +1e-30; NaN passes.
inline double betaFloor(double v) { return std::fabs(v) < kBetaFloor ? kBetaFloor : v; }

inline __attribute__((always_inline)) double lnGamma(double xx) {
  // The series and the quotient w are formed first so that their division chain
  // (the long dependency) runs while ln t is being computed.
  double w = (2.5066282746310007 * lanczosSum(xx)) / xx;
  keepInRegister(w);
  const double t = xx + 5.5;
  const double u = (xx + 0.5) * std::log(t);
  return std::log(w) - (t - u);
}

void seriesP(float* gamser, float a, float x, float* gln) {
  *gln = static_cast<float>(lnGamma(static_cast<double>(a)));
  if (x <= 0.0f) {
    if (x < 0.0f) nrerror("x less than 0 in routine gser");
    *gamser = 0.0f;
    return;
  }
  float ap = a;
  float del = 1.0f / a;
  float sum = del;
  const int itmax = gammaIterationLimit(a);
  for (int n = 1; n <= itmax; ++n) {
    ap += 1.0f;
    del *= x / ap;
    sum += del;
    if (std::fabs(static_cast<double>(del)) < std::fabs(static_cast<double>(sum)) * kGammaEps) {
      if (!std::isfinite(sum)) break;  // an infinite sum meets the test too
      *gamser = static_cast<float>(static_cast<double>(sum) * gammaPrefactor(a, x, *gln));
      return;
    }
  }
  // With a and x positive the sum leaves the finite floats only by passing
  // FLT_MAX (later terms may turn it into NaN). Such a sum belongs to a P that
  // rounds to 1: it comes from a subnormal a, where 1/a is near or past
  // FLT_MAX and Q < a (1 - ln x), or from an x far above a.
  if (a > 0.0f && !std::isnan(x) && !std::isfinite(sum)) {
    *gamser = 1.0f;
    return;
  }
  nrerror("a too large, ITMAX too small in routine gser");
}

void fractionQ(float* gammcf, float a, float x, float* gln) {
  *gln = static_cast<float>(lnGamma(static_cast<double>(a)));
  float b = static_cast<float>(static_cast<double>(x) + 1.0 - static_cast<double>(a));
  float c = 1e30f;
  float d = 1.0f / b;
  float h = d;
  const int itmax = gammaIterationLimit(a);
  int i = 1;
  for (; i <= itmax; ++i) {
    const float an = -static_cast<float>(i) * (static_cast<float>(i) - a);
    b += 2.0f;
    d = an * d + b;
    if (std::fabs(static_cast<double>(d)) < kGcfFloor) d = kGcfFloorF;
    c = b + an / c;
    if (std::fabs(static_cast<double>(c)) < kGcfFloor) c = kGcfFloorF;
    d = 1.0f / d;
    const float del = d * c;
    h *= del;
    if (std::fabs(static_cast<double>(del) - 1.0) < kGammaEps) break;
  }
  if (i > itmax) nrerror("a too large, ITMAX too small in gcf");
  *gammcf = static_cast<float>(gammaPrefactor(a, x, *gln) * static_cast<double>(h));
}

float betaFraction(double a, double b, double x) {
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = betaFloor(1.0 - qab * x / qap);
  d = 1.0 / d;
  double h = d;
  const int itmax = betaIterationLimit(a, b);
  for (int m = 1; m <= itmax; ++m) {
    const double md = static_cast<double>(m);
    const double m2 = static_cast<double>(2 * m);
    // Even step of the fraction.
    double aa = (b - md) * md * x / ((qam + m2) * (a + m2));
    d = betaFloor(1.0 + aa * d);
    c = betaFloor(1.0 + aa / c);
    d = 1.0 / d;
    h *= d * c;
    // Odd step.
    aa = -(a + md) * (qab + md) * x / ((a + m2) * (qap + m2));
    d = betaFloor(1.0 + aa * d);
    c = betaFloor(1.0 + aa / c);
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kBetaEps) break;
  }
  // Unconverged after the limit: the current value is returned as it stands.
  return static_cast<float>(h);
}

}  // namespace

double gammln(double xx) { return lnGamma(xx); }

void gser(float* gamser, float a, float x, float* gln) { seriesP(gamser, a, x, gln); }

void gcf(float* gammcf, float a, float x, float* gln) { fractionQ(gammcf, a, x, gln); }

float gammq(float a, float x) {
  if (x < 0.0f || !(a > 0.0f)) nrerror("Invalid arguments in routine gammq");
  if (std::isnan(x)) return x;
  // Q(a, +inf) = 0; neither the series nor the fraction can be evaluated there.
  if (x == std::numeric_limits<float>::infinity() && std::isfinite(a)) return 0.0f;
  float result;
  float gln;
  // x < a + 1: the series converges fast; otherwise the continued fraction.
  if (static_cast<double>(a) + 1.0 > static_cast<double>(x)) {
    seriesP(&result, a, x, &gln);
    return clampToUnit(1.0f - result);
  }
  fractionQ(&result, a, x, &gln);
  return clampToUnit(result);
}

float betacf(double a, double b, double x) { return betaFraction(a, b, x); }

float betai(float a, float b, float x) {
  if (x < 0.0f || x > 1.0f) return 0.0f;
  const float ab = a + b;  // float sum, widened where it is used
  float bt;
  if (x == 0.0f || x == 1.0f) {
    bt = 0.0f;
  } else {
    const double xd = static_cast<double>(x);
    bt = static_cast<float>(
        std::exp(lnGamma(static_cast<double>(ab)) - lnGamma(static_cast<double>(a)) -
                 lnGamma(static_cast<double>(b)) + std::log(xd) * static_cast<double>(a) +
                 std::log(1.0 - xd) * static_cast<double>(b)));
  }
  // The fraction converges fast below the mean (a+1)/(a+b+2); above it use the
  // symmetry I_x(a, b) = 1 - I_{1-x}(b, a).
  if (static_cast<double>(x) < (static_cast<double>(a) + 1.0) / (static_cast<double>(ab) + 2.0)) {
    return clampToUnit(betaFraction(a, b, x) * bt / a);
  }
  // 1 - x is formed in double and goes to betacf as that double, unrounded.
  return clampToUnit(1.0f - betaFraction(b, a, 1.0 - static_cast<double>(x)) * bt / b);
}

float erfcc(float x) {
  // z = |x| widened; t = 1/(1 + z/2) in double, rounded to float. It is formed
  // as 2/(2 + z): doubling the exact z scales the rounded sum by exactly 2, so
  // the quotient is the same double, one multiplication sooner.
  const double z = std::fabs(static_cast<double>(x));
  const double t = static_cast<float>(2.0 / (2.0 + z));
  // Horner's rule in double, highest coefficient first.
  const double poly =
      t * (1.00002368 +
           t * (0.37409196 +
                t * (0.09678418 +
                     t * (-0.18628806 +
                          t * (0.27886807 +
                               t * (-1.13520398 +
                                    t * (1.48851587 + t * (-0.82215223 + t * 0.17087277))))))));
  // (-z*z, a float product, widened) - 1.26551223 + poly, written as
  // poly - (x*x + 1.26551223): the same operations up to exact negations.
  const double expo = poly - (static_cast<double>(x * x) + 1.26551223);
  // r = t*exp(expo) rounded to float; the result is r for x >= 0 and 2 - r
  // otherwise (a float difference is the double one rounded). Both are formed
  // as base + (+-t*exp(expo)): rounding is symmetric, so the sign may be
  // applied to t, and 0 + r is r. This keeps the sign test off the path that
  // follows the exponential.
  const bool nonNegative = x >= 0.0f;
  const float base = nonNegative ? 0.0f : 2.0f;
  const double signedT = nonNegative ? t : -t;
  return base + static_cast<float>(signedT * std::exp(expo));
}

float probks(float alam) {
  constexpr int kTerms = 100;
  constexpr double kEps1 = 0.001;
  constexpr double kEps2 = 1e-8;
  const float a2 = static_cast<float>(-2.0 * static_cast<double>(alam) * static_cast<double>(alam));
  float fac = 2.0f;
  float sum = 0.0f;
  float termbf = 0.0f;
  for (int j = 1; j <= kTerms; ++j) {
    const float fj = static_cast<float>(j);
    const float term =
        static_cast<float>(static_cast<double>(fac) * std::exp(static_cast<double>(a2 * fj * fj)));
    sum += term;
    const double mag = std::fabs(static_cast<double>(term));
    if (mag <= kEps1 * static_cast<double>(termbf) || mag <= kEps2 * static_cast<double>(sum)) {
      return sum;
    }
    fac = -fac;
    termbf = std::fabs(term);
  }
  // No convergence (λ near 0, where the partial sums alternate).
  return 1.0f;
}
