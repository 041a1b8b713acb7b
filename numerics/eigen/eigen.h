#ifndef MORVANE_EIGEN_H
#define MORVANE_EIGEN_H

// Jacobi eigen-decomposition. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Jacobi eigen-decomposition (1-based, float)
// ---------------------------------------------------------------------------

// Eigenvalues d[1..n] (in no particular order) and normalised eigenvectors, as
// the columns of v[1..n][1..n], of the symmetric matrix a[1..n][1..n], by
// cyclic Jacobi sweeps until the off-diagonal part is exactly zero. Reads only
// the diagonal and the strict upper triangle of a; on return that triangle is
// zero and the rest of a is unchanged. *nrot receives the rotation count. Ends
// through nrerror with "Too many iterations in routine jacobi" after 50 sweeps
// (for example when the upper triangle holds a NaN). Work storage: two
// vector(1, n) and two matrix(1, n, 1, n), released before returning.
MORVANE_API void jacobi(float** a, int n, float* d, float** v, int* nrot);

// Sorts d[1..n] into descending order (the last of equal values first) and
// moves the columns of v[1..n][1..n] with their eigenvalues.
MORVANE_API void eigsrt(float* d, float** v, int n);

#endif
