#ifndef MORVANE_FITTING_LM_CORE_H
#define MORVANE_FITTING_LM_CORE_H

// The arithmetic of one mrqmin call and the stopping rule of a whole fit, each
// written once as a template over where the curvature comes from (mrqcof) and
// how the damped system is solved (gaussj). mrqmin instantiates them with the
// library's routines; fit_many with forms that keep their work storage across
// series and call the built-in models directly. Every instance performs the
// same floating-point operations in the same order.

#include <cmath>

#include "linsys/linsys.h"
#include "morvane_errors.h"
#include "morvane_fit.h"

namespace morvane_lm {

// The state a fit keeps between mrqmin calls, 1-based as mrqmin's arrays.
struct StepState {
  int mfit = 0;
  float ochisq = 0.0f;
  float* atry = nullptr;    // [1..ma]
  float* beta = nullptr;    // [1..mfit]
  float* da = nullptr;      // [1..mfit]
  float** oneda = nullptr;  // [1..mfit][1..1]
};

// The start of a fit (alamda < 0): lambda 0.001, the curvature, gradient and
// chi-square at a, the trial parameters a copy of a. cof(a, alpha, beta, chisq)
// is mrqcof on the fit's data.
template <class Cof>
inline void initialise(StepState& s, float* a, int ma, float** alpha, float* chisq, float* alamda,
                       Cof&& cof) {
  *alamda = 0.001f;
  cof(a, alpha, s.beta, chisq);
  s.ochisq = *chisq;
  for (int j = 1; j <= ma; j++) s.atry[j] = a[j];
}

// The rest of an mrqmin call. Returns true after the final call (alamda == 0),
// when covar holds the covariance and the fit's storage may go. solve(covar,
// mfit, oneda) is gaussj(covar, mfit, oneda, 1).
template <class Cof, class Solve>
inline bool dampedStep(StepState& s, float* a, int* ia, int ma, float** covar, float** alpha,
                       float* chisq, float* alamda, Cof&& cof, Solve&& solve) {
  const int mfit = s.mfit;
  float** oneda = s.oneda;
  float* beta = s.beta;
  float* da = s.da;
  float* atry = s.atry;

  // Damped normal equations: the diagonal scaled by 1 + lambda, in double.
  for (int j = 1; j <= mfit; j++) {
    for (int k = 1; k <= mfit; k++) covar[j][k] = alpha[j][k];
    covar[j][j] =
        static_cast<float>(static_cast<double>(alpha[j][j]) * (1.0 + static_cast<double>(*alamda)));
    oneda[j][1] = beta[j];
  }
  solve(covar, mfit, oneda);
  for (int j = 1; j <= mfit; j++) da[j] = oneda[j][1];

  // Final call: the covariance over all parameters.
  if (*alamda == 0.0f) {
    covsrt(covar, ma, ia, mfit);
    return true;
  }

  // Trial point; held parameters keep the values copied at initialisation.
  for (int j = 0, l = 1; l <= ma; l++)
    if (ia[l]) atry[l] = a[l] + da[++j];
  cof(atry, covar, da, chisq);

  if (*chisq < s.ochisq) {
    // Accepted: move to the trial point and damp less.
    *alamda = static_cast<float>(static_cast<double>(*alamda) * 0.1);
    s.ochisq = *chisq;
    for (int j = 1; j <= mfit; j++) {
      for (int k = 1; k <= mfit; k++) alpha[j][k] = covar[j][k];
      beta[j] = da[j];
    }
    for (int l = 1; l <= ma; l++) a[l] = atry[l];
  } else {
    // Rejected (ties included): stay and damp more.
    *alamda = 10.0f * *alamda;
    *chisq = s.ochisq;
  }
  return false;
}

// Chi-square and the leading mfit x mfit block of the curvature are finite.
inline bool finiteState(float chisq, float** alpha, int mfit) {
  if (!std::isfinite(chisq)) return false;
  for (int j = 1; j <= mfit; j++)
    for (int k = 1; k <= mfit; k++)
      if (!std::isfinite(alpha[j][k])) return false;
  return true;
}

// A whole fit under `rule` (LevenbergMarquardt::fit). call(&alamda) is one
// mrqmin call; abandon() ends a fit under way without its final call. The
// caller has checked the inputs (valid) and made an error scope, so a singular
// system arrives here as numerical_error.
template <class Call, class Abandon>
morvane::FitOutcome runRule(bool valid, int* ia, int ma, float** covar, float** alpha, float* chisq,
                            const morvane::StoppingRule& rule, Call&& call, Abandon&& abandon) {
  using morvane::FitStatus;
  morvane::FitOutcome out;
  if (!valid) {
    out.status = FitStatus::not_finite;
    return out;
  }
  int mfit = 0;
  for (int j = 1; j <= ma; j++)
    if (ia[j]) mfit++;

  float alamda = -1.0f;
  try {
    // The initialising call already takes the first step.
    call(&alamda);
    out.steps = 1;
    long long quiet = 0;
    float previous = *chisq;
    bool finite = finiteState(*chisq, alpha, mfit);
    // A lambda that has shrunk to 0 would make the next call the final one,
    // so it ends the steps too.
    while (finite && quiet < rule.quiet_steps && out.steps < rule.max_iter && alamda != 0.0f) {
      call(&alamda);
      ++out.steps;
      quiet = previous - *chisq < rule.tol ? quiet + 1 : 0;
      previous = *chisq;
      finite = finiteState(*chisq, alpha, mfit);
    }
    out.alamda = alamda;
    if (!finite) {
      abandon();
      out.status = FitStatus::not_finite;
      return out;
    }
    // The final call: the covariance into covar, the work storage released.
    alamda = 0.0f;
    call(&alamda);
    out.rule_met = quiet >= rule.quiet_steps;
    out.status = out.rule_met ? FitStatus::converged : FitStatus::iteration_limit;
    for (int j = 1; j <= ma; j++)
      if (ia[j] && !(covar[j][j] > 0.0f && std::isfinite(covar[j][j])))
        out.status = FitStatus::bad_covariance;
  } catch (const morvane::numerical_error& e) {
    // The fit has ended; a and *chisq hold what was accepted last.
    out.status = FitStatus::singular;
    out.message = e.what();
  }
  return out;
}

}  // namespace morvane_lm

#endif
