#ifndef MORVANE_STATS_H
#define MORVANE_STATS_H

// Statistics: conversions, two-sample tests and correlation. Part of the numerical library
// (umbrella header stat.h); arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Statistic and probability conversions
// ---------------------------------------------------------------------------
//
// t_to_p(t, df)         two-sided P(|T| >= |t|), Student's t with df degrees of freedom.
// F_to_p(F, df1, df2)   upper tail P(F' >= F); 0 for F < 0.
// r_to_p(r, n)          two-sided probability of a correlation |r| among n pairs;
//                       1 for n < 2 or r = 0, 0 for r = 1, NaN for |r| > 1.
// p_to_t, p_to_F, p_to_r invert these by exactly 25 moves of a halving step
//                       search (starts 4, 10, 0.4; steps 2, 2, 0.2) with no
//                       tolerance and no clamping: the result is within the last
//                       step of the root, or start +- 25 steps when p is out of reach.
// p_to_z(p)             sqrt(-4 ln(1 - p)), with p = 1 taken as 1 - 2^-23.
// None of these reports an error; undefined cases come out as NaN.

MORVANE_API float t_to_p(float t, unsigned long df);
MORVANE_API float p_to_t(float p, unsigned long df);
MORVANE_API float F_to_p(float F, unsigned long df1, unsigned long df2);
MORVANE_API float p_to_F(float p, unsigned long df1, unsigned long df2);
MORVANE_API float r_to_p(float r, unsigned long n);
MORVANE_API float p_to_r(float p, unsigned long n);
MORVANE_API float p_to_z(float p);

// ---------------------------------------------------------------------------
// Tests on two samples. Samples are 1-based float vectors data[1..n]. The
// tests return their statistic only (no significance level); their last
// argument is neither read nor written.
// ---------------------------------------------------------------------------

// Mean and unbiased variance (two-pass, with the rounding-error correction of
// the mean), all in float. n = 1 gives var = NaN; n = 0 gives both NaN.
MORVANE_API void avevar(float* data, unsigned long n, float* ave, float* var);
// Student's t with pooled variance; *t = 0 when the pooled variance is 0
// (both samples constant).
MORVANE_API void ttest(float* data1, unsigned long n1, float* data2, unsigned long n2, float* t,
                       float* prob);
// Welch's t for unequal variances; *t = 0 when both variances are 0.
MORVANE_API void tutest(float* data1, unsigned long n1, float* data2, unsigned long n2, float* t,
                        float* prob);
// Two-sample Kolmogorov-Smirnov D. Sorts both samples ascending in place
// (pass copies to keep them). A NaN met while merging the two samples ends the
// process through nrerror ("NaN in data in kstwo").
MORVANE_API void kstwo(float* data1, unsigned long n1, float* data2, unsigned long n2, float* d,
                       float* prob);

// ---------------------------------------------------------------------------
// Correlation of paired 1-based samples x[1..n], y[1..n]. Arguments not named
// below are neither read nor written. A sample without spread gives r = 0.
// ---------------------------------------------------------------------------

// Pearson's r in float. All three forms hold r to [-1, 1].
MORVANE_API void pearsn(float* x, float* y, unsigned long n, float* r, float* prob, float* z);
// Pearson's r (quotient in double) and its two-sided significance *prob
// through betai; *prob = 1 when r = 0. n = 2 leaves zero degrees of freedom:
// *prob is NaN.
MORVANE_API void pearsn_prob(float* x, float* y, unsigned long n, float* r, float* prob, float* z);
// Running r: one pair per call. The caller owns the six running values
// (count, sums of x and y, xx-, yy- and xy-sums) and sets them to 0 first;
// deviations are taken from the running mean, so the sums differ from pearsn's.
MORVANE_API void pearsn_inc(float x, float y, float& n, float& sx, float& sy, float& sxx,
                            float& syy, float& sxy, float* r);
// Replaces the sorted w[1..n] by its 1-based ranks, ties by their mid-rank;
// *s = sum of t^3 - t over tie groups of size t.
MORVANE_API void crank(unsigned long n, float* w, float* s);
// Spearman's rank correlation: *d = sum of squared rank differences, *zd its
// normal deviate, *probd the two-sided significance of *zd, *rs the
// tie-corrected coefficient, held to [-1, 1] (a held r_s gets the z of the
// bound, -r_s sqrt(n - 1), and its significance). When D has no spread (a constant sample), *rs and
// *probrs are set to 0 and *zd, *probd left alone; otherwise *probrs is never
// written. The inputs are not modified (two work vectors per call).
MORVANE_API void spear(float* data1, float* data2, unsigned long n, float* d, float* zd,
                       float* probd, float* rs, float* probrs);

#endif
