// Dense kernels on 0-based row-pointer matrices. Every sum runs in float from
// 0, adding the products in increasing order of the summation index.

#include "dense/dense.h"

#include "simd/nan.h"

using morvane_nan::canonical;
using morvane_nan::canonicalise;

void matrix_matrix_mult(float** a, float** b, float** out, int rows, int inner, int cols) {
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      float sum = 0.0f;
      // Float addition is not associative: 1e8 + 1 - 1e8 gives 0, but 1e8 - 1e8 + 1 gives 1.
      // Regrouping these sums can therefore change the results.
      for (int k = 0; k < inner; k++) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
    canonicalise(out[i], cols);
  }
}

// Each pair of rows is summed once: for n = 3 that is 6 sums instead of 9.
void transposematrix_matrix_mult(float** a, float** out, int n, int m) {
  // Lower triangle with the diagonal, then mirrored.
  for (int i = 0; i < n; i++) {
    for (int j = 0; j <= i; j++) {
      float sum = 0.0f;
      for (int k = 0; k < m; k++) sum += a[i][k] * a[j][k];
      out[i][j] = sum;
    }
    // Only the i + 1 entries summed so far are treated; the rest of the row is not written until
    // the mirroring, which then copies entries already canonicalised.
    canonicalise(out[i], i + 1);
  }
  for (int i = 0; i < n; i++)
    for (int j = 0; j < i; j++) out[j][i] = out[i][j];
}

void fast_matrix_matrix_mult(float** a, float** /*b*/, float** out, int rows, int /*inner*/,
                             int cols, bool, bool) {
  // cols serves as the number of columns of a to sum over, and out is rows x rows.
  transposematrix_matrix_mult(a, out, rows, cols);
}

void matrix_vector_mult(float** a, float* x, float* y, int n, int m) {
  for (int i = 0; i < n; i++) {
    y[i] = 0.0f;
    // The sum builds up in y[i] itself, so if y were x, setting y[0] to 0 would destroy x[0]
    // before it is read.
    for (int j = 0; j < m; j++) y[i] += a[i][j] * x[j];
  }
  if (n > 0) canonicalise(y, n);
}

float vector_vector_mult(float* x, float* y, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; i++) sum += x[i] * y[i];
  return canonical(sum);
}

void matrix_transpose(float** a, float** b, int n, int m) {
  // b needs m rows of n elements. Transposing a square matrix onto itself would overwrite a[j][i]
  // before it is read.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) b[j][i] = a[i][j];
}

void copy_matrix(float** source, float** destination, int n, int m, int mode) {
  switch (mode) {
    case 0:
      for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) destination[i][j] = source[i][j];
      break;
    // Indices run up to n and m inclusive, so both matrices need a row pointer n; row 0 and column
    // 0 are left alone.
    case 1:
      for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++) destination[i][j] = source[i][j];
      break;
    case 2:  // 0-based source into a 1-based destination
      for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) destination[i + 1][j + 1] = source[i][j];
      break;
    case 3:  // 1-based source into a 0-based destination
      for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) destination[i][j] = source[i + 1][j + 1];
      break;
    default:
      break;
  }
}

void diagmatrix_matrix_mult(float* d, float** a, int n, int m) {
  for (int i = 0; i < n; i++) {
    // Works in place because each new element depends only on its old value and d[i]; d must not
    // overlap the row being scaled.
    for (int j = 0; j < m; j++) a[i][j] = a[i][j] * d[i];
    canonicalise(a[i], m);
  }
}
