// Mean and variance of a sample (avevar), the moments the two-sample t tests
// are built on.

#include "stats/stats.h"

void avevar(float* data, unsigned long n, float* ave, float* var) {
  *ave = 0.0f;
  for (unsigned long j = 1; j <= n; ++j) *ave += data[j];
  *ave /= static_cast<float>(n);
  // Second pass; e collects the rounding error of the mean and corrects q.
  float e = 0.0f;
  float q = 0.0f;
  for (unsigned long j = 1; j <= n; ++j) {
    const float s = data[j] - *ave;
    e += s;
    q += s * s;
  }
  *var = (q - e * e / static_cast<float>(n)) / static_cast<float>(n - 1);
}
