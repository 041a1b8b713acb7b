// Straight-line fit y = a + b*x: batch (fit) and incremental (regr_inc).
//
// Sums run in float in increasing index order; the few double steps are marked.

#include <cmath>
#include <limits>

#include "fitting/fitting.h"
#include "gammabeta/gammabeta.h"
#include "running_sums.h"

void fit(float* x, float* y, int ndata, float* sig, int mwt, float* a, float* b, float* siga,
         float* sigb, float* chi2, float* q) {
  float sx = 0.0f;
  float sy = 0.0f;
  float ss;
  float slope = 0.0f;  // accumulates sum t_i*y_i, then divided by St2

  // Sums of weights, x and y.
  if (mwt) {
    ss = 0.0f;
    for (int i = 1; i <= ndata; ++i) {
      // widened: 1/sigma^2 as a double quotient of the float square.
      const float wt = static_cast<float>(1.0 / static_cast<double>(sig[i] * sig[i]));
      ss += wt;
      sx += x[i] * wt;
      sy += y[i] * wt;
    }
  } else {
    for (int i = 1; i <= ndata; ++i) {
      sx += x[i];
      sy += y[i];
    }
    ss = static_cast<float>(ndata);
  }
  const float sxoss = sx / ss;

  // Centred abscissae: St2 and the slope numerator.
  float st2 = 0.0f;
  if (mwt) {
    for (int i = 1; i <= ndata; ++i) {
      const float t = (x[i] - sxoss) / sig[i];
      st2 += t * t;
      slope += t * y[i] / sig[i];
    }
  } else {
    for (int i = 1; i <= ndata; ++i) {
      const float t = x[i] - sxoss;
      st2 += t * t;
      slope += t * y[i];
    }
  }
  slope /= st2;
  const float icept = (sy - sx * slope) / ss;

  // Unscaled standard errors; the quotient sx^2/(ss*st2) stays float.
  float sa = static_cast<float>(
      std::sqrt((1.0 + static_cast<double>(sx * sx / (ss * st2))) / static_cast<double>(ss)));
  float sb = static_cast<float>(std::sqrt(1.0 / static_cast<double>(st2)));

  // Chi-square: float residuals and squares, each addition in double.
  float chisq = 0.0f;
  for (int i = 1; i <= ndata; ++i) {
    float r = (y[i] - icept) - slope * x[i];
    if (mwt) r /= sig[i];
    chisq = static_cast<float>(static_cast<double>(chisq) + static_cast<double>(r * r));
  }

  float prob;
  if (mwt == 0) {
    // Without sigmas the residual spread stands in for them.
    prob = 1.0f;
    const float sdat = std::sqrt(chisq / static_cast<float>(ndata - 2));
    sa *= sdat;
    sb *= sdat;
  } else {
    const float ga = static_cast<float>(0.5 * static_cast<double>(ndata - 2));
    const float gx = 0.5f * chisq;
    // A non-finite chi-square (zero sigma, NaN data) has no probability; gammq
    // would not converge on it. N <= 2 still reaches gammq's argument check.
    if (ga > 0.0f && !std::isfinite(gx)) {
      prob = std::numeric_limits<float>::quiet_NaN();
    } else {
      prob = gammq(ga, gx);
    }
  }

  *a = icept;
  *b = slope;
  *siga = sa;
  *sigb = sb;
  *chi2 = chisq;
  *q = prob;
}

void regr_inc(float x, float y, float& n, float& sx, float& sy, float& sxx, float& syy, float& sxy,
              float* a, float* b, float* ymean) {
  morvane_sums::addRunningPoint(x, y, n, sx, sy, sxx, syy, sxy);
  const float slope = sxx > 0.0f ? sxy / sxx : 0.0f;
  *b = slope;
  *ymean = sy / n;
  *a = sy / n - (slope * sx) / n;
}
