// The complementary error function by its fitted formula (erfcc).
//
// Plain reference: tests/plain/gammabeta.h (the bit-for-bit tests hold this code to it).

#include <cmath>

#include "gammabeta/gammabeta.h"
#include "gammabeta/ln_gamma.h"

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
