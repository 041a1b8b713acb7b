#ifndef MORVANE_GAMMABETA_H
#define MORVANE_GAMMABETA_H

// Special functions. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Special functions
// ---------------------------------------------------------------------------
//
// gammln(x)          ln Gamma(x), Lanczos, in double; +inf at +-0 and +inf, no
//                    other check (x < 0 is not served).
// gser(&p, a, x, &g) P(a, x) by its series; g = ln Gamma(a) as float. Fatal for
//                    x < 0 and where the series cannot converge: past 100 terms
//                    it goes on to 100 + ceil(10 sqrt(a)) while a + that < 2^24.
//                    A sum that overflows float (subnormal a) gives P = 1.
// gcf(&q, a, x, &g)  Q(a, x) by its continued fraction; the same limits.
// gammq(a, x)        Q(a, x) = 1 - P(a, x): series when x < a + 1, else the
//                    fraction. Fatal for x < 0 or a <= 0 (NaN a included);
//                    Q(a, +inf) = 0, Q(+inf, x) = 1, Q(+inf, +inf) and a NaN x
//                    give NaN; the value is in [0, 1].
// betacf(a, b, x)    continued fraction of I_x(a, b); after 100 +
//                    ceil(10 sqrt(max(a, b))) steps (at most 65536) the current
//                    value is returned without a report.
// betai(a, b, x)     I_x(a, b); 0 for x outside [0, 1], no report. A value that
//                    passes 0 or 1 (a and b many orders apart) is held there.
// erfcc(x)           erfc(x) by a fitted formula (relative error about 1e-7).
// probks(lambda)     Kolmogorov-Smirnov tail 2 sum (-1)^(j-1) exp(-2 j^2 lambda^2);
//                    1 when 100 terms do not settle (lambda near 0).
// Fatal errors go through nrerror. docs/accuracy.md lists the errors measured
// against high-precision references.

MORVANE_API double gammln(double xx);
MORVANE_API void gser(float* gamser, float a, float x, float* gln);
MORVANE_API void gcf(float* gammcf, float a, float x, float* gln);
MORVANE_API float gammq(float a, float x);
MORVANE_API float betacf(double a, double b, double x);
MORVANE_API float betai(float a, float b, float x);
MORVANE_API float erfcc(float x);
MORVANE_API float probks(float alam);

#endif
