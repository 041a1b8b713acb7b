#ifndef MORVANE_SVD_H
#define MORVANE_SVD_H

// Singular value decomposition and its uses. Part of the numerical library (umbrella header
// stat.h); arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Singular value decomposition (1-based)
//
// svdcmp factors the m x n matrix a[1..m][1..n] (m larger or smaller than n)
// as A = U diag(w) V^T: a is overwritten by U (m x n), w[1..n] receives the
// singular values and v[1..n][1..n] receives V itself (not V^T), column j of
// U and V belonging to w[j]. Values are neither sorted nor reordered; for
// m < n, n - m of them come out as zero at whatever positions.
//
// Negligibility is absolute: a quantity counts as zero when |x| < 1e-6f, with
// no regard to the size of the matrix. Matrices whose entries are far below 1
// (all of them near 1e-6 or smaller) or far above 1 are misjudged: tiny
// entries are taken for zeros and left unrotated, huge ones may never look
// converged. Scale such a matrix to entries of order 1 first and scale the
// singular values back.
//
// Each singular value gets at most 100 QR sweeps. Reaching the limit is no
// error: the module's convergence flag is raised (it is read by
// getInverseMatrixUsingSVD), the value is left as the last sweep made it
// (possibly negative) and the decomposition goes on. The flag describes the
// most recent decomposition, so svdcmp is not reentrant.
//
// The only fatal path is the allocation of work storage (nrerror). Sizes and
// pointers are not validated; m >= 1 and n >= 1 are required.
// ---------------------------------------------------------------------------

// sqrt(a^2 + b^2) without overflow; pythag(0, 0) = 0.
MORVANE_API float pythag(float a, float b);
MORVANE_API void svdcmp(float** a, int m, int n, float* w, float** v);

// ---------------------------------------------------------------------------
// SVD solvers, linear least squares and the pseudo-inverse
//
// (u, w, v) is a decomposition as svdcmp leaves it (1-based). A zero in w
// marks a singular value to leave out; every other value is used, however
// small. Callers allocate every output.
// ---------------------------------------------------------------------------

// x[1..n] = V diag(1/w) U^T b[1..m], leaving out the zero values of w.
MORVANE_API void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x);
// cvm[1..ma][1..ma] = V diag(1/w^2) V^T (exactly symmetric), leaving out zero w.
MORVANE_API void svdvar(float** v, int ma, float* w, float** cvm);
// General linear least squares: fits a[1..ma] to the points (x[i], y[i]) with
// standard deviations sig[i], i = 1..ndata, over the basis that funcs(x, p, ma)
// stores in p[1..ma]. Singular values below 1e-5 of the largest (and negative
// ones) are zeroed, so an underdetermined or rank-deficient fit returns the
// minimum-norm coefficients. On return u[1..ndata][1..ma], v[1..ma][1..ma] and
// w[1..ma] hold that thresholded decomposition of the weighted design matrix
// (svdvar(v, ma, w, cvm) then gives the covariance of a) and *chisq the
// chi-square. funcs is called 2*ndata times: once per point, twice over.
MORVANE_API void svdfit(float* x, float* y, float* sig, int ndata, float* a, int ma, float** u,
                        float** v, float* w, float* chisq, void (*funcs)(float, float*, int));
// Polynomial basis for svdfit: p[1..np] = 1, x, x^2, ... (p[1] is set even for np < 1).
MORVANE_API void fpoly(float x, float* p, int np);
// Inverse of the 0-based n x n matrix a (left unchanged) into ainv[0..n-1][0..n-1],
// or its pseudo-inverse: reciprocals of singular values below 1e-6 of the
// largest are replaced by 0, and so is every zero value (the zero matrix
// gives the zero matrix). Singular values that the decomposition left
// negative at its sweep limit are made positive first. Returns 1, or 0 when an
// element of the result is infinite or NaN (the decomposition broke down, as it
// does for entries near 2e19 and above, or the inverse is beyond float range).
MORVANE_API int getInverseMatrixUsingSVD(float** a, float** ainv, int n);

#endif
