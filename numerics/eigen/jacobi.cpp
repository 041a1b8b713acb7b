// Cyclic Jacobi eigen-decomposition of a real symmetric matrix, and sorting of
// its eigenpairs.
//
// The rotations run on work copies laid out so that each one walks contiguous
// rows: a full symmetric copy of the off-diagonal part and the transposed
// eigenvector matrix. They are written back to a and v before returning. Every
// element sees the same single-precision operations in the same order as in
// the upper-triangle formulation.
//
// Plain reference: tests/plain/jacobi.h (the bit-for-bit tests hold this code to it).

#include <cmath>
#include <cstring>
#include <utility>

#include "eigen/eigen.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"
#include "work_storage.h"

namespace {

using morvane_simd::load8;
using morvane_simd::splat8;
using morvane_simd::store8;
using morvane_simd::v8f;

// Rotates the pairs (x[j], y[j]), j = 0..n-1:
// x' = x - (x*tau + y)*s, y' = (x - y*tau)*s + y, both from the old values.
MORVANE_CLONES void rotateRows(float* __restrict x, float* __restrict y, float s, float tau,
                               int n) {
  int j = 0;
#if MORVANE_VECTOR
  const v8f s8 = splat8(s);
  const v8f t8 = splat8(tau);
  for (; j + 8 <= n; j += 8) {
    const v8f g = load8(x + j);
    const v8f h = load8(y + j);
    store8(x + j, g - (g * t8 + h) * s8);
    store8(y + j, (g - h * t8) * s8 + h);
  }
#endif
  for (; j < n; j++) {
    const float g = x[j];
    const float h = y[j];
    x[j] = g - (g * tau + h) * s;
    y[j] = (g - h * tau) * s + h;
  }
}

// w[j][c] = w[c][j] for j = p+1..n, walking the contiguous element block of w
// (row stride n) instead of its row pointers.
inline void refreshColumn(float** w, int p, int c, int n) {
  const float* src = w[c];
  float* dst = &w[p + 1][c];
  const long stride = n;
  int j = p + 1;
  for (; j + 3 <= n; j += 4, dst += 4 * stride) {
    dst[0] = src[j];
    dst[stride] = src[j + 1];
    dst[2 * stride] = src[j + 2];
    dst[3 * stride] = src[j + 3];
  }
  for (; j <= n; j++, dst += stride) *dst = src[j];
}

// Writes the results held in the work copies back (NaNs as one pattern): the
// eigenvalues d, the strict upper triangle
// of a from the symmetric copy, v from its transpose.
void storeResults(float** w, float** vt, float** a, float** v, float* d, int n) {
  using morvane_nan::canonical;
  for (int p = 1; p <= n; p++)
    for (int q = p + 1; q <= n; q++) a[p][q] = canonical(w[p][q]);
  for (int j = 1; j <= n; j++)
    for (int p = 1; p <= n; p++) v[j][p] = canonical(vt[p][j]);
  morvane_nan::canonicalise(&d[1], n);
}

// Sum of |w[p][q]| over the strict upper triangle, row by row in float.
float offDiagonalSum(float** w, int n) {
  float sm = 0.0f;
  for (int p = 1; p <= n - 1; p++)
    for (int q = p + 1; q <= n; q++) sm += std::fabs(w[p][q]);
  return sm;
}

// Elements at or below this are not rotated in sweep i: (0.2 S)/(n n) in
// double during the first three sweeps, 0 afterwards.
float sweepThreshold(int i, float sm, int n) {
  return i < 4 ? static_cast<float>(0.2 * static_cast<double>(sm) / static_cast<double>(n * n))
               : 0.0f;
}

// t = tan(phi) of the rotation that annihilates apq, from the smaller root of
// t^2 + 2 t theta - 1 = 0 with theta = h / (2 apq); g = 100 |apq|.
float rotationTangent(float h, float apq, float g) {
  if (std::fabs(h) + g == std::fabs(h)) return apq / h;
  const float theta = static_cast<float>(0.5 * static_cast<double>(h) / static_cast<double>(apq));
  const float theta2 = theta * theta;
  // widened: the root and the reciprocal are taken in double
  float t =
      static_cast<float>(1.0 / (static_cast<double>(std::fabs(theta)) + std::sqrt(1.0 + theta2)));
  if (theta < 0.0f) t = -t;
  return t;
}

// The rotation in the plane (p, q) that annihilates w[p][q] = apq: the diagonal
// estimates d and their sweep corrections z, the rows p and q of w (with
// column q refreshed for the rows after p), and the eigenvector rows of vt.
void rotate(float** w, float** vt, float* d, float* z, int n, int p, int q, float apq, float t) {
  const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(1.0f + t * t)));
  const float s = t * c;
  const float tau = static_cast<float>(static_cast<double>(s) / (1.0 + c));
  const float h = t * apq;
  z[p] -= h;
  z[q] += h;
  d[p] -= h;
  d[q] += h;
  float* wp = w[p];
  float* wq = w[q];
  // The pairs at j = p and j = q are not rotated: those four entries are the
  // annihilated element and the unused diagonal, set afterwards.
  rotateRows(&wp[1], &wq[1], s, tau, n);
  wp[p] = wq[q] = 0.0f;
  wp[q] = wq[p] = 0.0f;
  refreshColumn(w, p, q, n);
  rotateRows(&vt[p][1], &vt[q][1], s, tau, n);
}

// One cyclic sweep over the strict upper triangle, row p by row p. Within the
// loop over q, rows p..n of w are kept current: a rotation rewrites rows p and
// q whole, and column q is refreshed from row q for the rows after p. Column p
// is refreshed once the loop is done; the rows before p are not read again in
// this sweep. Returns the number of rotations.
int sweep(float** w, float** vt, float* d, float* z, int n, int i, float tresh) {
  int rotations = 0;
  for (int p = 1; p <= n - 1; p++) {
    float* wp = w[p];
    for (int q = p + 1; q <= n; q++) {
      const float apq = wp[q];
      const float g = 100.0f * std::fabs(apq);
      // After four sweeps an element negligible against both diagonal entries
      // is set to zero without a rotation.
      if (i > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
          std::fabs(d[q]) + g == std::fabs(d[q])) {
        wp[q] = w[q][p] = 0.0f;
        continue;
      }
      if (!(std::fabs(apq) > tresh)) continue;
      rotate(w, vt, d, z, n, p, q, apq, rotationTangent(d[q] - d[p], apq, g));
      ++rotations;
    }
    refreshColumn(w, p, p, n);
  }
  // Every entry below the diagonal is current; make w symmetric again.
  for (int p = 1; p <= n; p++)
    for (int q = p + 1; q <= n; q++) w[p][q] = w[q][p];
  return rotations;
}

// The eigenvalue estimates from the start-of-sweep diagonal b and the sweep's
// corrections z.
void refreshEigenvalues(float* b, float* d, float* z, int n) {
  for (int p = 1; p <= n; p++) {
    b[p] += z[p];
    d[p] = b[p];
    z[p] = 0.0f;
  }
}

}  // namespace

void jacobi(float** a, int n, float* d, float** v, int* nrot) {
  const morvane_work::Vector<float> b(1, n), z(1, n);
  // w holds the off-diagonal part as a full symmetric matrix (zero diagonal),
  // so that a rotation in the plane (p, q) updates the contiguous rows w[p]
  // and w[q]; the pair at index j is (w[p][j], w[q][j]) whether j lies before
  // p, between p and q, or after q. vt holds the eigenvectors by rows.
  const morvane_work::Matrix w(1, n, 1, n), vt(1, n, 1, n);

  for (int p = 1; p <= n; p++) {
    for (int q = 1; q <= n; q++) vt[p][q] = 0.0f;
    vt[p][p] = 1.0f;
    w[p][p] = 0.0f;
    for (int q = p + 1; q <= n; q++) w[p][q] = w[q][p] = a[p][q];
  }
  for (int p = 1; p <= n; p++) {
    b[p] = d[p] = a[p][p];
    z[p] = 0.0f;
  }
  *nrot = 0;

  for (int i = 1; i <= 50; i++) {
    // Converged when the off-diagonal part is exactly zero.
    const float sm = offDiagonalSum(w, n);
    if (sm == 0.0f) {
      storeResults(w, vt, a, v, d, n);
      return;
    }
    *nrot += sweep(w, vt, d, z, n, i, sweepThreshold(i, sm, n));
    refreshEigenvalues(b, d, z, n);
  }
  storeResults(w, vt, a, v, d, n);
  nrerror("Too many iterations in routine jacobi");
}

void eigsrt(float* d, float** v, int n) {
  for (int i = 1; i < n; i++) {
    // Largest remaining value, the last of equals.
    int k = i;
    float p = d[i];
    for (int j = i + 1; j <= n; j++) {
      if (d[j] >= p) {
        k = j;
        p = d[j];
      }
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 1; j <= n; j++) std::swap(v[j][i], v[j][k]);
    }
  }
}
