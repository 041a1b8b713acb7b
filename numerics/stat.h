#ifndef MORVANE_STAT_H
#define MORVANE_STAT_H

// Single-precision numerical and statistical routines.
//
// Arrays are those of nrutil.h: offset-indexed vectors and row-pointer matrices.
// Every routine indexes from 1 (v[1..n], a[1..m][1..n]) except the dense kernels
// and getInverseMatrixUsingSVD, which index from 0. A plain C array p of n
// elements is passed to a 1-based routine as `p - 1`.
//
// Values are stored as float; the steps that each routine documents run in
// double and are rounded back. Callers allocate every output; routines allocate
// only their own work storage and release it before returning.
//
// Failures are fixed per routine: fatal through nrerror (three lines on stderr,
// exit status 1), a defined value without a report, or the SVD's convergence
// flag. Routines that keep state between calls (mrqmin, ran1, gasdev, and the
// SVD flag read by getInverseMatrixUsingSVD) serve one thread at a time; all
// others keep no state and may run concurrently on separate data.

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
// y[i] = sum over j < m of a[i][j]*x[j], for i < n (accumulated in y[i]).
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

// ---------------------------------------------------------------------------
// Singular value decomposition (1-based)
//
// svdcmp factors the m x n matrix a[1..m][1..n] (m larger or smaller than n)
// as A = U diag(w) V^T: a is overwritten by U (m x n), w[1..n] receives the
// singular values and v[1..n][1..n] receives V itself (not V^T), column j of
// U and V belonging to w[j]. Values are neither sorted nor reordered; for
// m < n, n - m of them come out as zero at whatever positions.
//
// Negligibility is absolute: a quantity counts as zero when |x| < 1e-6f, with
// no regard to the size of the matrix. Matrices whose entries are far below 1
// (all of them near 1e-6 or smaller) or far above 1 are misjudged: tiny
// entries are taken for zeros and left unrotated, huge ones may never look
// converged. Scale such a matrix to entries of order 1 first and scale the
// singular values back.
//
// Each singular value gets at most 100 QR sweeps. Reaching the limit is no
// error: the module's convergence flag is raised (it is read by
// getInverseMatrixUsingSVD), the value is left as the last sweep made it
// (possibly negative) and the decomposition goes on. The flag describes the
// most recent decomposition, so svdcmp is not reentrant.
//
// The only fatal path is the allocation of work storage (nrerror). Sizes and
// pointers are not validated; m >= 1 and n >= 1 are required.
// ---------------------------------------------------------------------------

// sqrt(a^2 + b^2) without overflow; pythag(0, 0) = 0.
MORVANE_API float pythag(float a, float b);
MORVANE_API void svdcmp(float** a, int m, int n, float* w, float** v);

// ---------------------------------------------------------------------------
// SVD solvers, linear least squares and the pseudo-inverse
//
// (u, w, v) is a decomposition as svdcmp leaves it (1-based). A zero in w
// marks a singular value to leave out; every other value is used, however
// small. Callers allocate every output.
// ---------------------------------------------------------------------------

// x[1..n] = V diag(1/w) U^T b[1..m], leaving out the zero values of w.
MORVANE_API void svbksb(float** u, float* w, float** v, int m, int n, float* b, float* x);
// cvm[1..ma][1..ma] = V diag(1/w^2) V^T (exactly symmetric), leaving out zero w.
MORVANE_API void svdvar(float** v, int ma, float* w, float** cvm);
// General linear least squares: fits a[1..ma] to the points (x[i], y[i]) with
// standard deviations sig[i], i = 1..ndata, over the basis that funcs(x, p, ma)
// stores in p[1..ma]. Singular values below 1e-5 of the largest (and negative
// ones) are zeroed, so an underdetermined or rank-deficient fit returns the
// minimum-norm coefficients. On return u[1..ndata][1..ma], v[1..ma][1..ma] and
// w[1..ma] hold that thresholded decomposition of the weighted design matrix
// (svdvar(v, ma, w, cvm) then gives the covariance of a) and *chisq the
// chi-square. funcs is called 2*ndata times: once per point, twice over.
MORVANE_API void svdfit(float* x, float* y, float* sig, int ndata, float* a, int ma, float** u,
                        float** v, float* w, float* chisq, void (*funcs)(float, float*, int));
// Polynomial basis for svdfit: p[1..np] = 1, x, x^2, ... (p[1] is set even for np < 1).
MORVANE_API void fpoly(float x, float* p, int np);
// Inverse of the 0-based n x n matrix a (left unchanged) into ainv[0..n-1][0..n-1],
// or its pseudo-inverse: reciprocals of singular values below 1e-6 of the
// largest are replaced by 0, and so is every zero value (the zero matrix
// gives the zero matrix). Singular values that the decomposition left
// negative at its sweep limit are made positive first. Returns 1, or 0 when an
// element of the result is infinite or NaN (the decomposition broke down, as it
// does for entries near 2e19 and above, or the inverse is beyond float range).
MORVANE_API int getInverseMatrixUsingSVD(float** a, float** ainv, int n);

// ---------------------------------------------------------------------------
// Gauss-Jordan elimination and covariance reordering (1-based, float)
// ---------------------------------------------------------------------------

// Inverts a[1..n][1..n] in place by Gauss-Jordan elimination with full
// pivoting and replaces each of the m columns of b[1..n][1..m] by the solution
// of a*x = that column (m = 0: b is not touched and may be null). The pivot is
// the largest unused |a[j][k]|, the last one met row by row on ties; there is
// no tolerance. Ends through nrerror with "gaussj: Singular Matrix-2" when the
// largest candidate is exactly zero, and with "gaussj: Singular Matrix-1" when
// there is no candidate at all (only NaN left); a and b are then partly
// transformed. Work storage: three ivector(1, n), released before returning.
//   gaussj(a, n, b, 1);  // a := inverse(a), b[.][1] := solution
MORVANE_API void gaussj(float** a, int n, float** b, int m);

// Spreads the covariance of the mfit fitted parameters, held in the leading
// mfit x mfit block of covar[1..ma][1..ma] in fitted order, over all ma
// parameters: ia[j] != 0 marks parameter j as fitted. Rows and columns of held
// parameters become zero. Validates nothing.
MORVANE_API void covsrt(float** covar, int ma, int* ia, int mfit);

// ---------------------------------------------------------------------------
// Jacobi eigen-decomposition (1-based, float)
// ---------------------------------------------------------------------------

// Eigenvalues d[1..n] (in no particular order) and normalised eigenvectors, as
// the columns of v[1..n][1..n], of the symmetric matrix a[1..n][1..n], by
// cyclic Jacobi sweeps until the off-diagonal part is exactly zero. Reads only
// the diagonal and the strict upper triangle of a; on return that triangle is
// zero and the rest of a is unchanged. *nrot receives the rotation count. Ends
// through nrerror with "Too many iterations in routine jacobi" after 50 sweeps
// (for example when the upper triangle holds a NaN). Work storage: two
// vector(1, n) and two matrix(1, n, 1, n), released before returning.
MORVANE_API void jacobi(float** a, int n, float* d, float** v, int* nrot);

// Sorts d[1..n] into descending order (the last of equal values first) and
// moves the columns of v[1..n][1..n] with their eigenvalues.
MORVANE_API void eigsrt(float* d, float** v, int n);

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

// ---------------------------------------------------------------------------
// Special functions
// ---------------------------------------------------------------------------
//
// gammln(x)          ln Gamma(x), Lanczos, in double; no check (x = 0 gives +inf).
// gser(&p, a, x, &g) P(a, x) by its series; g = ln Gamma(a) as float. Fatal for
//                    x < 0 and where the series cannot converge: past 100 terms
//                    it goes on to 100 + ceil(10 sqrt(a)) while a + that < 2^24.
//                    A sum that overflows float (subnormal a) gives P = 1.
// gcf(&q, a, x, &g)  Q(a, x) by its continued fraction; the same limits.
// gammq(a, x)        Q(a, x) = 1 - P(a, x): series when x < a + 1, else the
//                    fraction. Fatal for x < 0 or a <= 0 (NaN a included);
//                    Q(a, +inf) = 0, NaN x gives NaN, the value is in [0, 1].
// betacf(a, b, x)    continued fraction of I_x(a, b); after 100 +
//                    ceil(10 sqrt(max(a, b))) steps (at most 65536) the current
//                    value is returned without a report.
// betai(a, b, x)     I_x(a, b); 0 for x outside [0, 1], no report. A value that
//                    passes 0 or 1 (a and b many orders apart) is held there.
// erfcc(x)           erfc(x) by a fitted formula (relative error about 1e-7).
// probks(lambda)     Kolmogorov-Smirnov tail 2 sum (-1)^(j-1) exp(-2 j^2 lambda^2);
//                    1 when 100 terms do not settle (lambda near 0).
// Fatal errors go through nrerror. docs/accuracy.md lists the errors measured
// against high-precision references.

MORVANE_API double gammln(double xx);
MORVANE_API void gser(float* gamser, float a, float x, float* gln);
MORVANE_API void gcf(float* gammcf, float a, float x, float* gln);
MORVANE_API float gammq(float a, float x);
MORVANE_API float betacf(double a, double b, double x);
MORVANE_API float betai(float a, float b, float x);
MORVANE_API float erfcc(float x);
MORVANE_API float probks(float alam);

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
// through betai; *prob = 1 when r = 0.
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
// tie-corrected coefficient. When D has no spread (a constant sample), *rs and
// *probrs are set to 0 and *zd, *probd left alone; otherwise *probrs is never
// written. The inputs are not modified (two work vectors per call).
MORVANE_API void spear(float* data1, float* data2, unsigned long n, float* d, float* zd,
                       float* probd, float* rs, float* probrs);

// ---------------------------------------------------------------------------
// Sorting and selection of 1-based arrays x[1..n], ascending by < and >. None
// is stable; the permutation, including that of equal keys, is fixed by the
// algorithm (median-of-three quicksort, insertion for at most 7 elements). A
// part with 10 floor(log2 n) partitions above it, which only inputs built
// against the pivot choice reach, is finished by heapsort, so the work is of
// order n log n for any input. sort and sort2 allocate an int stack per call
// and need n < 2^31; n = 0 returns at once.
// ---------------------------------------------------------------------------

// Quicksort in place.
MORVANE_API void sort(unsigned long n, float* arr);
// Quicksort of arr carrying brr along by the same permutation.
MORVANE_API void sort2(unsigned long n, float* arr, float* brr);
// Heapsort in place; no work storage.
MORVANE_API void hpsort(unsigned long n, float* ra);
// The k-th smallest value (k = 1: the minimum), left at arr[k] with no greater
// values before it and no smaller ones after it. k outside 1..n ends the
// process through nrerror.
MORVANE_API float select(unsigned long k, unsigned long n, float* arr);
// As select, comparing unsigned 16-bit values.
MORVANE_API unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* arr);

// ---------------------------------------------------------------------------
// Random deviates (shared state: one thread at a time)
// ---------------------------------------------------------------------------
//
// The caller owns the seed, a long whose address is passed on every call:
//   long seed = -42;           // negative (or zero): restart from |seed|
//   float u = ran1(&seed);     // uniform in (0, 1); seed now holds the state
//   float z = gasdev(&seed);   // standard normal, from pairs of ran1 values
// ran1 is the minimal standard generator (16807 s mod 2^31-1) behind a 32-entry
// shuffle table. A seed <= 0 refills the table, and what follows depends on
// |seed| alone (seed magnitudes are taken modulo 2^31-1, a multiple of it as
// 1); a positive seed continues from that value (on the very first call it
// counts as 1). Values lie strictly inside (0, 1): from 1/(2^31-1) up to
// 1 - 2^-23. gasdev (polar Box-Muller) returns one deviate of each pair and
// saves the other for its next call, which then uses no seed at all, even if
// the seed was reset meanwhile. The table, the last output and the saved
// deviate are process-wide, shared by every seed variable.

MORVANE_API float ran1(long* idum);
MORVANE_API float gasdev(long* idum);

// ---------------------------------------------------------------------------
// Fast Fourier transforms (in place, radix 2, unnormalised)
// ---------------------------------------------------------------------------
//
// Complex values are interleaved (real, imaginary) in 1-based float arrays:
// complex element k = 1..N of data is data[2k-1], data[2k]. isign = +1 computes
// X_k = sum_j x_j exp(+2 pi i jk/N) (indices from 0), -1 the same with
// exp(-...). Nothing is normalised: forward then inverse multiplies by N
// (four1), by the number of complex elements (fourn), by n/2 (realft) and by
// nn1*nn2*nn3/2 (rlft3). No storage is allocated; the routines keep no state.
//
//   four1(data, N, isign)        data[1..2N]
//   realft(data, n, isign)       n real values; isign = 1 gives the packed half
//       spectrum: data[1] = F_0, data[2] = F_(n/2), data[2k+1], data[2k+2] =
//       Re, Im F_k for k = 1..n/2-1. Any other isign is the inverse.
//   fourn(data, nn, ndim, isign) data[1..2T], sizes nn[1..ndim], T their
//       product, row-major with the last dimension fastest.
//   rlft3(data, speq, nn1, nn2, nn3, isign)  real tensor data[1..nn1][1..nn2]
//       [1..nn3] (one contiguous block, as f3tensor allocates) and matrix
//       speq[1..nn1][1..2*nn2]: isign = 1 leaves frequencies 0..nn3/2-1 of the
//       last index in data (complex pairs) and frequency nn3/2 in speq;
//       isign = -1 inverts from that form. nn1 = 1 is a 2-D transform.
// Every length must be a power of 2 (realft's n and rlft3's nn3 at least 2);
// other lengths end through nrerror ("four1: length is not a power of 2",
// "realft: length is not a power of 2 of at least 2", "fourn: a dimension size
// is not a power of 2", "rlft3: sizes must be powers of 2, the last at least
// 2"). A tensor whose row pointers are not those of one block ends the process
// with status 1 and no output, leaving the data untouched.

MORVANE_API void four1(float* data, unsigned long nn, int isign);
MORVANE_API void realft(float* data, unsigned long n, int isign);
MORVANE_API void fourn(float* data, unsigned long* nn, int ndim, int isign);
MORVANE_API void rlft3(float*** data, float** speq, unsigned long nn1, unsigned long nn2,
                       unsigned long nn3, int isign);

#endif
