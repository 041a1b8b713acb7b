#ifndef MORVANE_TEST_PLAIN_GAMMABETA_H
#define MORVANE_TEST_PLAIN_GAMMABETA_H

#include <cmath>

namespace plain {

// gammln and erfcc reorder independent work and form some steps in an
// equivalent way for speed; across a sweep of all float bit patterns they must
// agree bit for bit with the formulas written out step by step.
inline double gammln(double x) {
  if (x == 0.0 || x == INFINITY) return INFINITY;  // ln Gamma at +-0 and +inf
  static const double cof[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};
  const double t = x + 5.5;
  const double u = (x + 0.5) * std::log(t);
  double s = 1.000000000190015, y = x;
  for (const double c : cof) {
    y = y + 1.0;
    s = s + c / y;
  }
  return std::log((2.5066282746310007 * s) / x) - (t - u);
}

inline float erfcc(float x) {
  const float z = std::fabs(x);
  const double t = static_cast<float>(1.0 / (1.0 + 0.5 * static_cast<double>(z)));
  const double poly =
      t * (1.00002368 +
           t * (0.37409196 +
                t * (0.09678418 +
                     t * (-0.18628806 +
                          t * (0.27886807 +
                               t * (-1.13520398 +
                                    t * (1.48851587 + t * (-0.82215223 + t * 0.17087277))))))));
  const float r = static_cast<float>(t * std::exp(static_cast<double>(-z * z) - 1.26551223 + poly));
  return x >= 0.0f ? r : static_cast<float>(2.0 - static_cast<double>(r));
}

// The incomplete gamma and beta functions step by step, each with the number of
// iterations it may take (`limit`) and the number it took (`steps`; limit + 1
// when it never met its test). They return the value the last iteration gives,
// or, where it never converged, NaN for gser and gcf and the current value for
// betacf.

// P(a, x) by the series, for x > 0.
inline float gser(float a, float x, int limit, int* steps) {
  const float gln = static_cast<float>(gammln(static_cast<double>(a)));
  float ap = a;
  float term = 1.0f / a;
  float sum = term;
  for (int n = 1; n <= limit; ++n) {
    ap = ap + 1.0f;
    term = term * (x / ap);
    sum = sum + term;
    if (std::fabs(static_cast<double>(term)) < std::fabs(static_cast<double>(sum)) * 3e-7) {
      *steps = n;
      const double xd = x;
      return static_cast<float>(
          static_cast<double>(sum) *
          std::exp(-xd + std::log(xd) * static_cast<double>(a) - static_cast<double>(gln)));
    }
  }
  *steps = limit + 1;
  return NAN;
}

// Q(a, x) by the continued fraction (modified Lentz, in float).
inline float gcf(float a, float x, int limit, int* steps) {
  const float gln = static_cast<float>(gammln(static_cast<double>(a)));
  float b = static_cast<float>(static_cast<double>(x) + 1.0 - static_cast<double>(a));
  float n = 1e30f;
  float d = 1.0f / b;
  float f = d;
  for (int i = 1; i <= limit; ++i) {
    const float e = -static_cast<float>(i) * (static_cast<float>(i) - a);
    b = b + 2.0f;
    d = e * d + b;
    if (std::fabs(static_cast<double>(d)) < 1e-30) d = 1e-30f;
    n = b + e / n;
    if (std::fabs(static_cast<double>(n)) < 1e-30) n = 1e-30f;
    d = 1.0f / d;
    const float delta = d * n;
    f = f * delta;
    if (std::fabs(static_cast<double>(delta) - 1.0) < 3e-7) {
      *steps = i;
      const double xd = x;
      return static_cast<float>(
          std::exp(-xd + std::log(xd) * static_cast<double>(a) - static_cast<double>(gln)) *
          static_cast<double>(f));
    }
  }
  *steps = limit + 1;
  return NAN;
}

// The continued fraction of the incomplete beta function, in double.
inline float betacf(double a, double b, double x, int limit, int* steps) {
  const auto floor = [](double v) { return std::fabs(v) < 1e-30 ? 1e-30 : v; };
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double n = 1.0;
  double d = floor(1.0 - qab * x / qap);
  d = 1.0 / d;
  double f = d;
  *steps = limit + 1;
  for (int m = 1; m <= limit; ++m) {
    const double md = m;
    const double m2 = 2.0 * m;
    double e = (b - md) * md * x / ((qam + m2) * (a + m2));
    d = floor(1.0 + e * d);
    n = floor(1.0 + e / n);
    d = 1.0 / d;
    f = f * (d * n);
    e = -(a + md) * (qab + md) * x / ((a + m2) * (qap + m2));
    d = floor(1.0 + e * d);
    n = floor(1.0 + e / n);
    d = 1.0 / d;
    const double delta = d * n;
    f = f * delta;
    if (std::fabs(delta - 1.0) < 3e-7) {
      *steps = m;
      break;
    }
  }
  return static_cast<float>(f);
}

// I_x(a, b), its fraction given `limit` iterations; a value rounding carried
// past 0 or 1 is held to that bound.
inline float betai(float a, float b, float x, int limit) {
  if (x < 0.0f || x > 1.0f) return 0.0f;
  const float ab = a + b;
  const double xd = x;
  const float w = x == 0.0f || x == 1.0f
                      ? 0.0f
                      : static_cast<float>(std::exp(
                            gammln(static_cast<double>(ab)) - gammln(static_cast<double>(a)) -
                            gammln(static_cast<double>(b)) + std::log(xd) * static_cast<double>(a) +
                            std::log(1.0 - xd) * static_cast<double>(b)));
  const auto unit = [](float p) { return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); };
  int steps;
  if (xd < (static_cast<double>(a) + 1.0) / (static_cast<double>(ab) + 2.0))
    return unit(betacf(a, b, xd, limit, &steps) * w / a);
  return unit(1.0f - betacf(b, a, 1.0 - xd, limit, &steps) * w / b);
}

}  // namespace plain

#endif
