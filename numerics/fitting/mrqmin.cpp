// Levenberg-Marquardt non-linear least squares: one damped step per mrqmin
// call, the curvature and gradient from mrqcof.

#include "fitting/fitting.h"
#include "linsys/linsys.h"
#include "nrutil.h"
#include "work_storage.h"

namespace {

// Work storage of the fit under way, from the initialising call (lambda < 0)
// to the final call (lambda == 0). One fit per process at a time.
struct FitState {
  bool active = false;
  int ma = 0;
  int mfit = 0;
  float ochisq = 0.0f;
  float* atry = nullptr;    // trial parameters [1..ma]
  float* beta = nullptr;    // gradient at the accepted parameters [1..mfit]
  float* da = nullptr;      // step, then the gradient at the trial point [1..mfit]
  float** oneda = nullptr;  // right-hand side and solution of the step [1..mfit][1..1]

  // Frees what is allocated (all of it, or the part that an initialisation
  // that failed had made) and leaves no fit under way.
  void release() {
    if (oneda) free_matrix(oneda, 1, mfit, 1, 1);
    if (da) free_vector(da, 1, ma);
    if (beta) free_vector(beta, 1, ma);
    if (atry) free_vector(atry, 1, ma);
    *this = FitState();
  }
};

FitState work;

void step(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma, float** covar,
          float** alpha, float* chisq, void (*funcs)(float, float*, float*, float*, int),
          float* alamda) {
  if (*alamda < 0.0f) {
    // A new fit replaces one still under way.
    work.release();
    work.ma = ma;
    work.atry = vector(1, ma);
    work.beta = vector(1, ma);
    work.da = vector(1, ma);
    work.mfit = 0;
    for (int j = 1; j <= ma; j++)
      if (ia[j]) work.mfit++;
    work.oneda = matrix(1, work.mfit, 1, 1);
    work.active = true;
    *alamda = 0.001f;
    mrqcof(x, y, sig, ndata, a, ia, ma, alpha, work.beta, chisq, funcs);
    work.ochisq = *chisq;
    for (int j = 1; j <= ma; j++) work.atry[j] = a[j];
  } else if (!work.active) {
    nrerror("mrqmin: no fit under way; initialise with alamda < 0 first");
  }

  const int mfit = work.mfit;
  float** oneda = work.oneda;
  float* beta = work.beta;
  float* da = work.da;
  float* atry = work.atry;

  // Damped normal equations: the diagonal scaled by 1 + lambda, in double.
  for (int j = 1; j <= mfit; j++) {
    for (int k = 1; k <= mfit; k++) covar[j][k] = alpha[j][k];
    covar[j][j] =
        static_cast<float>(static_cast<double>(alpha[j][j]) * (1.0 + static_cast<double>(*alamda)));
    oneda[j][1] = beta[j];
  }
  gaussj(covar, mfit, oneda, 1);
  for (int j = 1; j <= mfit; j++) da[j] = oneda[j][1];

  // Final call: expand the covariance over all parameters and end the work.
  if (*alamda == 0.0f) {
    covsrt(covar, ma, ia, mfit);
    work.release();
    return;
  }

  // Trial point; held parameters keep the values copied at initialisation.
  for (int j = 0, l = 1; l <= ma; l++)
    if (ia[l]) atry[l] = a[l] + da[++j];
  mrqcof(x, y, sig, ndata, atry, ia, ma, covar, da, chisq, funcs);

  if (*chisq < work.ochisq) {
    // Accepted: move to the trial point and damp less.
    *alamda = static_cast<float>(static_cast<double>(*alamda) * 0.1);
    work.ochisq = *chisq;
    for (int j = 1; j <= mfit; j++) {
      for (int k = 1; k <= mfit; k++) alpha[j][k] = covar[j][k];
      beta[j] = da[j];
    }
    for (int l = 1; l <= ma; l++) a[l] = atry[l];
  } else {
    // Rejected (ties included): stay and damp more.
    *alamda = 10.0f * *alamda;
    *chisq = work.ochisq;
  }
}

}  // namespace

void mrqmin(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma, float** covar,
            float** alpha, float* chisq, void (*funcs)(float, float*, float*, float*, int),
            float* alamda) {
  // An error thrown from inside the step (a singular system, an allocation, or
  // the model callback) ends the fit and releases its storage.
  try {
    step(x, y, sig, ndata, a, ia, ma, covar, alpha, chisq, funcs, alamda);
  } catch (...) {
    work.release();
    throw;
  }
}

void mrqcof(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma, float** alpha,
            float* beta, float* chisq, void (*funcs)(float, float*, float*, float*, int)) {
  const morvane_work::Vector<float> dyda(1, ma);
  int mfit = 0;
  for (int j = 1; j <= ma; j++)
    if (ia[j]) mfit++;
  for (int j = 1; j <= mfit; j++) {
    for (int k = 1; k <= j; k++) alpha[j][k] = 0.0f;
    beta[j] = 0.0f;
  }
  *chisq = 0.0f;

  // Accumulate the lower triangle of the curvature, the gradient and chi-square.
  for (int i = 1; i <= ndata; i++) {
    float ymod;
    (*funcs)(x[i], a, &ymod, dyda, ma);
    const float sig2i = 1.0f / (sig[i] * sig[i]);
    const float dy = y[i] - ymod;
    for (int j = 0, l = 1; l <= ma; l++) {
      if (!ia[l]) continue;
      const float wt = dyda[l] * sig2i;
      float* row = alpha[++j];
      for (int k = 0, m = 1; m <= l; m++)
        if (ia[m]) row[++k] += wt * dyda[m];
      beta[j] += dy * wt;
    }
    *chisq += dy * dy * sig2i;
  }

  for (int j = 2; j <= mfit; j++)
    for (int k = 1; k < j; k++) alpha[k][j] = alpha[j][k];
}
