// The regularised incomplete beta function I_x(a, b) (betai) and its
// continued fraction (betacf), all in double inside, the result in float.
//
// Plain reference: tests/plain/gammabeta.h (the bit-for-bit tests hold this code to it).

#include <cmath>

#include "gammabeta/gammabeta.h"
#include "gammabeta/ln_gamma.h"

namespace {

using morvane_gammabeta::clampToUnit;
using morvane_gammabeta::lnGamma;

constexpr int kBetaItmax = 100;
constexpr double kBetaEps = 3e-7;
constexpr double kBetaFloor = 1e-30;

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

// Lentz floor of betacf: magnitudes below 1e-30 become +1e-30; NaN passes.
inline double betaFloor(double v) { return std::fabs(v) < kBetaFloor ? kBetaFloor : v; }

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
