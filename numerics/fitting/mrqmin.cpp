// Levenberg-Marquardt non-linear least squares: one damped step per mrqmin
// call, the curvature and gradient from mrqcof.

#include "fitting/fitting.h"
#include "linsys/linsys.h"
#include "morvane_fit.h"
#include "nrutil.h"
#include "work_storage.h"

// Every fit's work storage lives in a LevenbergMarquardt object, from the
// initialising call (lambda < 0) to the final call (lambda == 0); the global
// mrqmin is one such object for the whole process.

namespace {
morvane::LevenbergMarquardt processFit;
}  // namespace

namespace morvane {

LevenbergMarquardt::~LevenbergMarquardt() { release(); }

LevenbergMarquardt::LevenbergMarquardt(LevenbergMarquardt&& other) noexcept
    : active_(other.active_),
      ma_(other.ma_),
      mfit_(other.mfit_),
      ochisq_(other.ochisq_),
      atry_(other.atry_),
      beta_(other.beta_),
      da_(other.da_),
      oneda_(other.oneda_) {
  other.active_ = false;
  other.atry_ = other.beta_ = other.da_ = nullptr;
  other.oneda_ = nullptr;
}

LevenbergMarquardt& LevenbergMarquardt::operator=(LevenbergMarquardt&& other) noexcept {
  if (this != &other) {
    release();
    active_ = other.active_;
    ma_ = other.ma_;
    mfit_ = other.mfit_;
    ochisq_ = other.ochisq_;
    atry_ = other.atry_;
    beta_ = other.beta_;
    da_ = other.da_;
    oneda_ = other.oneda_;
    other.active_ = false;
    other.atry_ = other.beta_ = other.da_ = nullptr;
    other.oneda_ = nullptr;
  }
  return *this;
}

// Frees what is allocated (all of it, or the part that an initialisation that
// failed had made) and leaves no fit under way.
void LevenbergMarquardt::release() noexcept {
  if (oneda_) free_matrix(oneda_, 1, mfit_, 1, 1);
  if (da_) free_vector(da_, 1, ma_);
  if (beta_) free_vector(beta_, 1, ma_);
  if (atry_) free_vector(atry_, 1, ma_);
  active_ = false;
  ma_ = mfit_ = 0;
  ochisq_ = 0.0f;
  atry_ = beta_ = da_ = nullptr;
  oneda_ = nullptr;
}

void LevenbergMarquardt::step(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma,
                              float** covar, float** alpha, float* chisq, ModelFunction funcs,
                              float* alamda) {
  if (*alamda < 0.0f) {
    // A new fit replaces one still under way.
    release();
    ma_ = ma;
    atry_ = vector(1, ma);
    beta_ = vector(1, ma);
    da_ = vector(1, ma);
    mfit_ = 0;
    for (int j = 1; j <= ma; j++)
      if (ia[j]) mfit_++;
    oneda_ = matrix(1, mfit_, 1, 1);
    active_ = true;
    *alamda = 0.001f;
    ::mrqcof(x, y, sig, ndata, a, ia, ma, alpha, beta_, chisq, funcs);
    ochisq_ = *chisq;
    for (int j = 1; j <= ma; j++) atry_[j] = a[j];
  } else if (!active_) {
    nrerror("mrqmin: no fit under way; initialise with alamda < 0 first");
  }

  const int mfit = mfit_;
  float** oneda = oneda_;
  float* beta = beta_;
  float* da = da_;
  float* atry = atry_;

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
    release();
    return;
  }

  // Trial point; held parameters keep the values copied at initialisation.
  for (int j = 0, l = 1; l <= ma; l++)
    if (ia[l]) atry[l] = a[l] + da[++j];
  ::mrqcof(x, y, sig, ndata, atry, ia, ma, covar, da, chisq, funcs);

  if (*chisq < ochisq_) {
    // Accepted: move to the trial point and damp less.
    *alamda = static_cast<float>(static_cast<double>(*alamda) * 0.1);
    ochisq_ = *chisq;
    for (int j = 1; j <= mfit; j++) {
      for (int k = 1; k <= mfit; k++) alpha[j][k] = covar[j][k];
      beta[j] = da[j];
    }
    for (int l = 1; l <= ma; l++) a[l] = atry[l];
  } else {
    // Rejected (ties included): stay and damp more.
    *alamda = 10.0f * *alamda;
    *chisq = ochisq_;
  }
}

void LevenbergMarquardt::mrqmin(float* x, float* y, float* sig, int ndata, float* a, int* ia,
                                int ma, float** covar, float** alpha, float* chisq,
                                ModelFunction funcs, float* alamda) {
  // An error thrown from inside the step (a singular system, an allocation, or
  // the model callback) ends the fit and releases its storage.
  try {
    step(x, y, sig, ndata, a, ia, ma, covar, alpha, chisq, funcs, alamda);
  } catch (...) {
    release();
    throw;
  }
}

}  // namespace morvane

void mrqmin(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma, float** covar,
            float** alpha, float* chisq, void (*funcs)(float, float*, float*, float*, int),
            float* alamda) {
  processFit.mrqmin(x, y, sig, ndata, a, ia, ma, covar, alpha, chisq, funcs, alamda);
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
