// The built-in models of fit_many: fgauss (fgauss.cpp) and the mono-exponential
// decay fexp, with the lookup by name.

#include <cmath>

#include "fitting/fitting.h"
#include "fitting/model_terms.h"
#include "morvane_fit.h"

namespace morvane {

void fexp(float x, float* a, float* y, float* dyda, int na) {
  (void)na;  // always 2: a[1] the amplitude, a[2] the decay constant
  // Every step in float, left to right.
  const float t = x / a[2];
  const float e = std::exp(-t);  // single-precision exponential
  morvane_models::expTerms(t, e, a[1], a[2], *y, dyda[2]);
  dyda[1] = e;
}

ModelFunction builtin_model(const std::string& name) {
  if (name == "gauss") return fgauss;
  if (name == "exp") return fexp;
  return nullptr;
}

}  // namespace morvane
