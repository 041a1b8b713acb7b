#ifndef MORVANE_FITTING_MODEL_TERMS_H
#define MORVANE_FITTING_MODEL_TERMS_H

// The element-wise steps of the built-in models, written once for fexp (one
// point) and for fit_many's in-place evaluation (F = float, or eight floats at
// a time as v8f with v8d for the double steps).

#include "simd/simd.h"

namespace morvane_models {

#if MORVANE_VECTOR
using morvane_simd::narrow;
using morvane_simd::widen;
#endif
inline double widen(float v) { return static_cast<double>(v); }
inline float narrow(double v) { return static_cast<float>(v); }

// fgauss's terms of triple (b, e, g) once ex = exp(-arg^2) is known: y gains
// b ex; the derivatives by e and g, with fac = 2 (b ex) arg in double.
template <class F>
MORVANE_INLINE void gaussTerms(F arg, F ex, F b, F g, F& y, F& de, F& dg) {
  const F fac = narrow(2.0 * widen(b * ex) * widen(arg));
  y = y + b * ex;
  de = fac / g;
  dg = fac * arg / g;
}

// fexp's value and derivative by a2 once e = exp(-t), t = x/a2, is known.
template <class F>
MORVANE_INLINE void expTerms(F t, F e, F a1, F a2, F& y, F& d2) {
  const F s = a1 * e;
  y = s;
  d2 = s * t / a2;
}

}  // namespace morvane_models

#endif
