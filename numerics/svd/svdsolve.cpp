// Uses of the singular value decomposition: back-substitution, covariance,
// general linear least squares and the pseudo-inverse. All arithmetic is
// float, sums in increasing index order; the two thresholds are formed in
// double and rounded to float.

#include <cmath>

#include "dense/dense.h"
#include "morvane_fit.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "svd/convergence_flag.h"
#include "svd/svd.h"
#include "work_storage.h"

void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x) {
  const morvane_work::Vector<float> t(1, n);
  // t = diag(w+) U^T b, leaving out the zero singular values entirely.
  for (int j = 1; j <= n; j++) {
    float s = 0.0f;
    if (w[j] != 0.0f) {
      for (int i = 1; i <= m; i++) s += u[i][j] * b[i];
      s /= w[j];
    }
    t[j] = s;
  }
  // x = V t
  for (int j = 1; j <= n; j++) {
    float s = 0.0f;
    for (int k = 1; k <= n; k++) s += v[j][k] * t[k];
    x[j] = s;
  }
  morvane_nan::canonicalise(&x[1], n);
}

void svdvar(float** v, int ma, float* w, float** cvm) {
  const morvane_work::Vector<float> wti(1, ma);
  for (int i = 1; i <= ma; i++) {
    wti[i] = 0.0f;
    if (w[i] != 0.0f) wti[i] = 1.0f / (w[i] * w[i]);
  }
  for (int i = 1; i <= ma; i++) {
    for (int j = 1; j <= i; j++) {
      float sum = 0.0f;
      for (int k = 1; k <= ma; k++) sum += v[i][k] * v[j][k] * wti[k];
      cvm[j][i] = cvm[i][j] = morvane_nan::canonical(sum);
    }
  }
}

void svdfit(float* x, float* y, float* sig, int ndata, float* a, int ma, float** u, float** v,
            float* w, float* chisq, void (*funcs)(float, float*, int)) {
  const morvane_work::Vector<float> b(1, ndata), afunc(1, ma);
  // Design matrix and right-hand side, each row weighted by 1/sig.
  for (int i = 1; i <= ndata; i++) {
    (*funcs)(x[i], afunc, ma);
    const float tmp = 1.0f / sig[i];
    for (int j = 1; j <= ma; j++) u[i][j] = afunc[j] * tmp;
    b[i] = y[i] * tmp;
  }
  svdcmp(u, ndata, ma, w, v);
  // Zero the singular values below 1e-5 of the largest (and any negative one).
  float wmax = 0.0f;
  for (int j = 1; j <= ma; j++)
    if (w[j] > wmax) wmax = w[j];
  const float thresh = static_cast<float>(static_cast<double>(wmax) * 1.0e-5);
  for (int j = 1; j <= ma; j++)
    if (w[j] < thresh) w[j] = 0.0f;
  svbksb(u, w, v, ndata, ma, b, a);
  // Chi-square of the fit; the basis is evaluated a second time per point.
  *chisq = 0.0f;
  for (int i = 1; i <= ndata; i++) {
    (*funcs)(x[i], afunc, ma);
    float sum = 0.0f;
    for (int j = 1; j <= ma; j++) sum += a[j] * afunc[j];
    const float d = (y[i] - sum) / sig[i];
    *chisq += d * d;
  }
  *chisq = morvane_nan::canonical(*chisq);
}

void fpoly(float x, float* p, int np) {
  p[1] = 1.0f;
  for (int j = 2; j <= np; j++) p[j] = p[j - 1] * x;
}

namespace {

// The pseudo-inverse from a decomposition made by `decompose`, which returns
// whether every singular value converged.
template <class Decompose>
int inverse(float** a, float** ainv, int n, Decompose decompose) {
  const morvane_work::Matrix u(1, n, 1, n), v(1, n, 1, n);
  const morvane_work::Vector<float> w(1, n);
  copy_matrix(a, u, n, n, 2);
  // A decomposition stopped at its sweep limit may leave negative values.
  if (!decompose(u, w, v)) {
    for (int k = 1; k <= n; k++) {
      if (w[k] < 0.0f) {
        w[k] = -w[k];
        for (int j = 1; j <= n; j++) v[j][k] = -v[j][k];
      }
    }
  }
  float wmax = 0.0f;
  for (int k = 1; k <= n; k++)
    if (w[k] > wmax) wmax = w[k];
  const float thresh = static_cast<float>(static_cast<double>(wmax) * 1.0e-6);
  // w+ in place. A zero value is left out even when the threshold itself is
  // zero (the zero matrix), so no reciprocal of zero is ever taken.
  for (int k = 1; k <= n; k++) w[k] = (w[k] < thresh || w[k] == 0.0f) ? 0.0f : 1.0f / w[k];

  // ainv = V (diag(w+) U^T), through the 0-based product kernel.
  const morvane_work::Matrix v0(0, n - 1, 0, n - 1), t0(0, n - 1, 0, n - 1);
  copy_matrix(v, v0, n, n, 3);
  for (int k = 0; k < n; k++)
    for (int j = 0; j < n; j++) t0[k][j] = u[j + 1][k + 1] * w[k + 1];
  matrix_matrix_mult(v0, t0, ainv, n, n, n);
  // An inverse with an infinite or NaN element is reported as a failure: the
  // decomposition broke down (entries far above 1, or not finite) or an
  // element of the inverse lies beyond the float range.
  int finite = 1;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (!std::isfinite(ainv[i][j])) finite = 0;
  return finite;
}

}  // namespace

int getInverseMatrixUsingSVD(float** a, float** ainv, int n) {
  return inverse(a, ainv, n, [n](float** u, float* w, float** v) {
    svdcmp(u, n, n, w, v);
    return !NoConvergenceInSVD;
  });
}

int morvane::getInverseMatrixUsingSVD(float** a, float** ainv, int n) {
  return inverse(a, ainv, n,
                 [n](float** u, float* w, float** v) { return morvane::svdcmp(u, n, n, w, v); });
}
