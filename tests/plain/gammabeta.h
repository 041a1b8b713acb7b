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

}  // namespace plain

#endif
