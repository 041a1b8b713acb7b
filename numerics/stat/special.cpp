// Special functions: log-gamma, incomplete gamma (series and continued
// fraction), incomplete beta, complementary error function and the
// Kolmogorov-Smirnov tail.
//
// Interfaces are float except gammln (double in, double out) and betacf (double
// arguments). Each routine fixes which values are held as float and which
// steps run in double; the casts below mark every widening and rounding.

#include <cmath>

#include "nrutil.h"
#include "stat.h"

namespace {

// Lanczos coefficients (shift 5.5, six terms).
constexpr double kGammlnCof[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                  -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};

constexpr int kGammaItmax = 100;
constexpr double kGammaEps = 3e-7;
constexpr double kGcfFloor = 1e-30;   // compared in double ...
constexpr float kGcfFloorF = 1e-30f;  // ... replaced by the nearest float

constexpr int kBetaItmax = 100;
constexpr double kBetaEps = 3e-7;
constexpr double kBetaFloor = 1e-30;

// exp(-x + ln(x)*a - g) in double: the common prefactor of P(a, x) and Q(a, x).
inline double gammaPrefactor(float a, float x, float g) {
  const double xd = static_cast<double>(x);
  return std::exp(-xd + std::log(xd) * static_cast<double>(a) - static_cast<double>(g));
}

// Lentz floor of betacf: magnitudes below 1e-30 become +1e-30; NaN passes.
inline double betaFloor(double v) { return std::fabs(v) < kBetaFloor ? kBetaFloor : v; }

}  // namespace

double gammln(double xx) {
  const double t = xx + 5.5;
  const double u = (xx + 0.5) * std::log(t);
  double s = 1.000000000190015;
  double y = xx;
  for (const double c : kGammlnCof) {
    y = y + 1.0;
    s = s + c / y;
  }
  return std::log((2.5066282746310007 * s) / xx) - (t - u);
}

void gser(float* gamser, float a, float x, float* gln) {
  *gln = static_cast<float>(gammln(static_cast<double>(a)));
  if (x <= 0.0f) {
    if (x < 0.0f) nrerror("x less than 0 in routine gser");
    *gamser = 0.0f;
    return;
  }
  float ap = a;
  float del = 1.0f / a;
  float sum = del;
  for (int n = 1; n <= kGammaItmax; ++n) {
    ap += 1.0f;
    del *= x / ap;
    sum += del;
    if (std::fabs(static_cast<double>(del)) < std::fabs(static_cast<double>(sum)) * kGammaEps) {
      *gamser = static_cast<float>(static_cast<double>(sum) * gammaPrefactor(a, x, *gln));
      return;
    }
  }
  nrerror("a too large, ITMAX too small in routine gser");
}

void gcf(float* gammcf, float a, float x, float* gln) {
  *gln = static_cast<float>(gammln(static_cast<double>(a)));
  float b = static_cast<float>(static_cast<double>(x) + 1.0 - static_cast<double>(a));
  float c = 1e30f;
  float d = 1.0f / b;
  float h = d;
  int i = 1;
  for (; i <= kGammaItmax; ++i) {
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
  if (i > kGammaItmax) nrerror("a too large, ITMAX too small in gcf");
  *gammcf = static_cast<float>(gammaPrefactor(a, x, *gln) * static_cast<double>(h));
}

float gammq(float a, float x) {
  if (x < 0.0f || !(a > 0.0f)) nrerror("Invalid arguments in routine gammq");
  float result;
  float gln;
  // x < a + 1: the series converges fast; otherwise the continued fraction.
  if (static_cast<double>(a) + 1.0 > static_cast<double>(x)) {
    gser(&result, a, x, &gln);
    return 1.0f - result;
  }
  gcf(&result, a, x, &gln);
  return result;
}

float betacf(double a, double b, double x) {
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = betaFloor(1.0 - qab * x / qap);
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= kBetaItmax; ++m) {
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

float betai(float a, float b, float x) {
  if (x < 0.0f || x > 1.0f) return 0.0f;
  const float ab = a + b;  // float sum, widened where it is used
  float bt;
  if (x == 0.0f || x == 1.0f) {
    bt = 0.0f;
  } else {
    const double xd = static_cast<double>(x);
    bt = static_cast<float>(
        std::exp(gammln(static_cast<double>(ab)) - gammln(static_cast<double>(a)) -
                 gammln(static_cast<double>(b)) + std::log(xd) * static_cast<double>(a) +
                 std::log(1.0 - xd) * static_cast<double>(b)));
  }
  // The fraction converges fast below the mean (a+1)/(a+b+2); above it use the
  // symmetry I_x(a, b) = 1 - I_{1-x}(b, a).
  if (static_cast<double>(x) < (static_cast<double>(a) + 1.0) / (static_cast<double>(ab) + 2.0)) {
    return betacf(a, b, x) * bt / a;
  }
  return 1.0f - betacf(b, a, 1.0 - static_cast<double>(x)) * bt / b;
}

float erfcc(float x) {
  const float z = std::fabs(x);
  const float t = static_cast<float>(1.0 / (1.0 + 0.5 * static_cast<double>(z)));
  const double td = static_cast<double>(t);
  // Horner's rule in double, highest coefficient first.
  const double poly =
      td *
      (1.00002368 +
       td * (0.37409196 +
             td * (0.09678418 +
                   td * (-0.18628806 +
                         td * (0.27886807 +
                               td * (-1.13520398 +
                                     td * (1.48851587 + td * (-0.82215223 + td * 0.17087277))))))));
  const double expo = static_cast<double>(-z * z) - 1.26551223 + poly;
  const float r = static_cast<float>(td * std::exp(expo));
  return x >= 0.0f ? r : static_cast<float>(2.0 - static_cast<double>(r));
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
