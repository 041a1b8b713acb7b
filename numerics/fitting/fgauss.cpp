// The sum-of-Gaussians model for mrqmin: y(x) = sum over triples (B, E, G) of
// B exp(-((x - E)/G)^2), with its derivatives by B, E and G.

#include <cmath>

#include "fitting/fitting.h"

void fgauss(float x, float* a, float* y, float* dyda, int na) {
  // Whole triples (B, E, G) only; a trailing partial triple does not enter the
  // model, so its derivatives are zero.
  *y = 0.0f;
  int i = 1;
  for (; i + 2 <= na; i += 3) {
    const float arg = (x - a[i + 1]) / a[i + 2];
    const float ex = std::exp(-arg * arg);  // single-precision exponential
    // widened: the doubling and the product with arg run in double
    const float fac = static_cast<float>(2.0 * static_cast<double>(a[i] * ex) * arg);
    *y += a[i] * ex;
    dyda[i] = ex;
    dyda[i + 1] = fac / a[i + 2];
    dyda[i + 2] = fac * arg / a[i + 2];
  }
  for (; i <= na; i++) dyda[i] = 0.0f;
}
