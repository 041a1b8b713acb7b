// The gamma function family: ln Gamma (gammln), the regularised incomplete
// gamma function by its series (gser) and its continued fraction (gcf), and
// the upper tail Q(a, x) that combines them (gammq).
//
// Interfaces are float except gammln (double in, double out). Each routine
// fixes which values are held as float and which steps run in double; the
// casts below mark every widening and rounding.
//
// Plain reference: tests/plain/gammabeta.h (the bit-for-bit tests hold gammln, gser and gcf
// to it).

#include <cmath>
#include <limits>

#include "gammabeta/gammabeta.h"
#include "gammabeta/ln_gamma.h"
#include "nrutil.h"

namespace {

using morvane_gammabeta::clampToUnit;
using morvane_gammabeta::lnGamma;

// The routines call one another through these internal bodies; the exported
// names are thin wrappers, so internal calls skip the PLT.

constexpr int kGammaItmax = 100;
constexpr double kGammaEps = 3e-7;
constexpr double kGcfFloor = 1e-30;   // compared in double ...
constexpr float kGcfFloorF = 1e-30f;  // ... replaced by the nearest float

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

// exp(-x + ln(x)*a - g) in double: the common prefactor of P(a, x) and Q(a, x).
inline double gammaPrefactor(float a, float x, float g) {
  const double xd = static_cast<double>(x);
  return std::exp(-xd + std::log(xd) * static_cast<double>(a) - static_cast<double>(g));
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

}  // namespace

// ln Gamma is +inf at +0, -0 and +inf. The series gives +inf at +0 only: at
// -0 the quotient w is -inf and its logarithm NaN, at +inf the difference
// t - u is inf - inf.
double gammln(double xx) {
  if (xx == 0.0 || xx == std::numeric_limits<double>::infinity())
    return std::numeric_limits<double>::infinity();
  return lnGamma(xx);
}

void gser(float* gamser, float a, float x, float* gln) { seriesP(gamser, a, x, gln); }

void gcf(float* gammcf, float a, float x, float* gln) { fractionQ(gammcf, a, x, gln); }

float gammq(float a, float x) {
  if (x < 0.0f || !(a > 0.0f)) nrerror("Invalid arguments in routine gammq");
  if (std::isnan(x)) return x;
  // Neither the series nor the fraction can be evaluated at an infinite a or
  // x. Q(a, +inf) = 0 for a finite a; Q(+inf, x) = 1 for a finite x (P(a, x)
  // vanishes as a grows); Q(+inf, +inf) has no value.
  const float inf = std::numeric_limits<float>::infinity();
  if (a == inf) return x == inf ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
  if (x == inf) return 0.0f;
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
