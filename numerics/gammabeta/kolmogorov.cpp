// The tail of the Kolmogorov-Smirnov distribution by its alternating series
// (probks).

#include <cmath>

#include "gammabeta/gammabeta.h"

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
