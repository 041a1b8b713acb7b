#ifndef MORVANE_FITTING_H
#define MORVANE_FITTING_H

// Model fitting: Levenberg-Marquardt and straight lines. Part of the numerical library (umbrella
// header stat.h); arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Levenberg-Marquardt fitting (1-based, float; shared state: one fit at a time)
// ---------------------------------------------------------------------------
//
// Data x, y, sig [1..ndata]; parameters a[1..ma] with mask ia[1..ma] (nonzero:
// fitted, zero: held). funcs(x, a, &yfit, dyda, ma) gives the model value and
// its derivatives dyda[1..ma]. alpha and covar are [1..ma][1..ma]; the
// curvature and gradient use the compact numbering of the mfit fitted
// parameters.
//
// A fit with mrqmin is driven by the caller:
//   float lambda = -1;  // initialise; the first step is taken in this call
//   mrqmin(x, y, sig, ndata, a, ia, ma, covar, alpha, &chisq, fgauss, &lambda);
//   while (!done) mrqmin(..., &lambda);  // one step each: lambda x0.1 if
//                                        // accepted, x10 if rejected
//   lambda = 0;                          // covariance into covar, state released
//   mrqmin(..., &lambda);
// Calling with lambda >= 0 when no fit is under way (before the first
// initialisation, or after the final call) ends through nrerror with
// "mrqmin: no fit under way; initialise with alamda < 0 first". A new
// initialisation during a fit abandons that fit. A singular damped curvature
// ends the process through gaussj.
//
// mrqcof computes alpha[1..mfit][1..mfit], beta[1..mfit] and chi-square at a.
// fgauss is a sum of Gaussians B*exp(-((x-E)/G)^2), parameters in triples
// (B, E, G); a trailing partial triple is ignored and gets zero derivatives.

MORVANE_API void mrqcof(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma,
                        float** alpha, float* beta, float* chisq,
                        void (*funcs)(float, float*, float*, float*, int));
MORVANE_API void mrqmin(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma,
                        float** covar, float** alpha, float* chisq,
                        void (*funcs)(float, float*, float*, float*, int), float* alamda);
MORVANE_API void fgauss(float x, float* a, float* y, float* dyda, int na);

// ---------------------------------------------------------------------------
// Straight-line fit and incremental regression
// ---------------------------------------------------------------------------

// Fits y = a + b*x to x[1..ndata], y[1..ndata]. With mwt != 0 each point is
// weighted by 1/sig[i]^2 and q = gammq((ndata-2)/2, chi2/2) is the goodness of
// fit; with mwt == 0 sig is not read, q = 1 and the standard errors are scaled
// by sqrt(chi2/(ndata-2)). No argument is checked: a zero sigma or a NaN value
// gives infinite or NaN results and q = NaN; weighted with ndata <= 2 ends the
// process ("Invalid arguments in routine gammq").
//   fit(x - 1, y - 1, n, sig - 1, 1, &a, &b, &siga, &sigb, &chi2, &q);
MORVANE_API void fit(float* x, float* y, int ndata, float* sig, int mwt, float* a, float* b,
                     float* siga, float* sigb, float* chi2, float* q);

// Adds the point (x, y) to the caller's running sums (count, sums of x and y,
// and the xx, yy and xy sums of deviations from the running means, all starting
// at 0) and returns the current intercept a, slope b (0 while the xx sum is not
// positive) and mean of y. The slope depends on the order of the points unless
// they lie on a line.
MORVANE_API void regr_inc(float x, float y, float& n, float& sx, float& sy, float& sxx, float& syy,
                          float& sxy, float* a, float* b, float* ymean);

#endif
