#ifndef MORVANE_LINSYS_H
#define MORVANE_LINSYS_H

// Gauss-Jordan elimination and covariance reordering. Part of the numerical library (umbrella
// header stat.h); arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Gauss-Jordan elimination and covariance reordering (1-based, float)
// ---------------------------------------------------------------------------

// Inverts a[1..n][1..n] in place by Gauss-Jordan elimination with full
// pivoting and replaces each of the m columns of b[1..n][1..m] by the solution
// of a*x = that column (m = 0: b is not touched and may be null). The pivot is
// the largest unused |a[j][k]|, the last one met row by row on ties; there is
// no tolerance. Ends through nrerror with "gaussj: Singular Matrix-2" when the
// largest candidate is exactly zero, and with "gaussj: Singular Matrix-1" when
// there is no candidate at all (only NaN left); a and b are then partly
// transformed. Work storage: three ivector(1, n), released before returning.
//   gaussj(a, n, b, 1);  // a := inverse(a), b[.][1] := solution
MORVANE_API void gaussj(float** a, int n, float** b, int m);

// Spreads the covariance of the mfit fitted parameters, held in the leading
// mfit x mfit block of covar[1..ma][1..ma] in fitted order, over all ma
// parameters: ia[j] != 0 marks parameter j as fitted. Rows and columns of held
// parameters become zero. Validates nothing.
MORVANE_API void covsrt(float** covar, int ma, int* ia, int mfit);

#endif
