#ifndef MORVANE_DENSE_H
#define MORVANE_DENSE_H

// Dense matrix and vector kernels. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Dense kernels (0-based row-pointer matrices). Sums run in float from 0, in
// increasing order of the summation index. Outputs must not alias inputs.
// Only the row pointers and the elements in the stated ranges are touched; a
// size of 0 or less makes its loop run zero times. Nothing is validated.
// ---------------------------------------------------------------------------

// out[i][j] = sum over k < inner of a[i][k]*b[k][j], for i < rows, j < cols.
MORVANE_API void matrix_matrix_mult(float** a, float** b, float** out, int rows, int inner,
                                    int cols);
// out = a a^T (n x n, from columns 0..m-1 of a): the lower triangle is summed,
// the upper one mirrored from it, so out is exactly symmetric.
MORVANE_API void transposematrix_matrix_mult(float** a, float** out, int n, int m);
// transposematrix_matrix_mult(a, out, rows, cols); b, inner and the flags are unused.
MORVANE_API void fast_matrix_matrix_mult(float** a, float** b, float** out, int rows, int inner,
                                         int cols, bool, bool);
// y[i] = sum over j < m of a[i][j]*x[j], for i < n (y[i] is set to 0 first).
MORVANE_API void matrix_vector_mult(float** a, float* x, float* y, int n, int m);
// sum over i < n of x[i]*y[i]; 0 for n <= 0.
MORVANE_API float vector_vector_mult(float* x, float* y, int n);
// b[j][i] = a[i][j] for the n x m matrix a (bit copies).
MORVANE_API void matrix_transpose(float** a, float** b, int n, int m);
// Copies an n x m block (bit copies). mode 0: [0..n-1][0..m-1] to the same;
// 1: [1..n][1..m] to the same; 2: 0-based source into 1-based destination;
// 3: 1-based source into 0-based destination; any other mode copies nothing.
MORVANE_API void copy_matrix(float** source, float** destination, int n, int m, int mode);
// a = diag(d) a in place: row i is scaled by d[i], for i < n, j < m.
MORVANE_API void diagmatrix_matrix_mult(float* d, float** a, int n, int m);

#endif
