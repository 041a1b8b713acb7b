// The routines that keep no state between calls run from several threads at
// once, each thread on its own data, and every result must be bit-identical
// to a serial run of the same inputs. The build with MORVANE_TSAN runs this
// under ThreadSanitizer, which also reports any shared write.
//
// Left out on purpose, because they keep process-wide state: mrqmin (its work
// storage), ran1 and gasdev (the shuffle table and the saved deviate), and
// svdcmp, svdfit and getInverseMatrixUsingSVD (the convergence flag). Their
// forms with state of their own (morvane_fit.h) are in, and so is fit_many,
// which starts threads of its own inside each thread here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "morvane_errors.h"
#include "morvane_fit.h"
#include "nrutil.h"
#include "stat.h"

namespace {

// The outputs of one case, as raw bits, in the order they were produced.
class Record {
 public:
  // Keeping the bits instead of the value makes the later comparison exact: -0 and 0 differ, and a
  // NaN equals a NaN with the same bits, which comparing floats would not give.
  void add(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    bits_.push_back(b);
  }
  void add(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    bits_.push_back(b);
  }
  void add(long x) { bits_.push_back(static_cast<uint64_t>(x)); }
  // Without this overload an int argument would be ambiguous, since int converts equally well to
  // long, float and double.
  void add(int x) { add(static_cast<long>(x)); }
  void add(unsigned short x) { add(static_cast<long>(x)); }
  // Both bounds are inclusive, matching the index ranges given to vector and matrix, so addAll(v,
  // 1, n) records n values.
  void addAll(const float* v, long lo, long hi) {
    for (long i = lo; i <= hi; ++i) add(v[i]);
  }
  void addAll(float** m, long r0, long r1, long c0, long c1) {
    for (long i = r0; i <= r1; ++i) addAll(m[i], c0, c1);
  }
  const std::vector<uint64_t>& bits() const { return bits_; }

 private:
  std::vector<uint64_t> bits_;
};

// Inputs derived from the seed alone, the same in every thread that uses it.
class Source {
 public:
  // The generator below cannot leave a zero state, so seed 0 has to be moved off zero by the + 1.
  // The multiplier is odd, so different values of seed + 1 give different states.
  explicit Source(unsigned seed) : state_(0x9e3779b97f4a7c15ull * (seed + 1)) {}
  // Uniform in [lo, hi).
  float uniform(float lo, float hi) {
    // These three shift-and-xor steps are invertible, so a non-zero state stays non-zero. The
    // state advances once per draw, so adding or removing a draw changes the inputs that follow it
    // in the same case.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The shift keeps the top 24 bits and 16777216 is 2^24, so the fraction is a multiple of 2^-24
    // below 1. A float holds it exactly, so the cast cannot round it up to 1.
    return lo + (hi - lo) * static_cast<float>((state_ >> 40) * (1.0 / 16777216.0));
  }
  // The caller owns the result and must release it with free_vector and the same lo and hi.
  float* vec(long lo, long hi, float a = -1.0f, float b = 1.0f) {
    float* v = vector(lo, hi);
    for (long i = lo; i <= hi; ++i) v[i] = uniform(a, b);
    return v;
  }
  // Elements are drawn row by row. The caller frees the matrix with the same four bounds.
  float** mat(long r0, long r1, long c0, long c1, float a = -1.0f, float b = 1.0f) {
    float** m = matrix(r0, r1, c0, c1);
    for (long i = r0; i <= r1; ++i)
      for (long j = c0; j <= c1; ++j) m[i][j] = uniform(a, b);
    return m;
  }

 private:
  uint64_t state_;
};

// Runs the dense matrix routines on one set of operands, a (n x k) and b (k x m), recording each
// result before its buffer is used again. The sizes differ, so rows and columns cannot be swapped
// unnoticed.
void denseKernels(Source& in, Record& out) {
  const int n = 24, k = 17, m = 20;
  float** a = in.mat(0, n - 1, 0, k - 1);
  float** b = in.mat(0, k - 1, 0, m - 1);
  float** c = matrix(0, n - 1, 0, m - 1);
  float** s = matrix(0, n - 1, 0, n - 1);
  float** t = matrix(0, k - 1, 0, n - 1);
  float** one = matrix(1, n, 1, k);
  float** back = matrix(0, n - 1, 0, k - 1);
  float* x = in.vec(0, k - 1);
  float* y = vector(0, n - 1);
  float* d = in.vec(0, n - 1);
  matrix_matrix_mult(a, b, c, n, k, m);
  out.addAll(c, 0, n - 1, 0, m - 1);
  transposematrix_matrix_mult(a, s, n, k);
  out.addAll(s, 0, n - 1, 0, n - 1);
  fast_matrix_matrix_mult(a, b, s, n, 3, k, true, false);
  out.addAll(s, 0, n - 1, 0, n - 1);
  matrix_vector_mult(a, x, y, n, k);
  out.addAll(y, 0, n - 1);
  // x has k = 17 elements and y has n = 24, so the product runs over the shorter length.
  out.add(vector_vector_mult(x, y, k < n ? k : n));
  matrix_transpose(a, t, n, k);
  out.addAll(t, 0, k - 1, 0, n - 1);
  // The last argument selects the index base of source and destination: 2 copies 0-based to
  // 1-based, 3 goes back, 0 stays 0-based and 1 stays 1-based. It must agree with how both
  // matrices were allocated.
  copy_matrix(a, one, n, k, 2);
  out.addAll(one, 1, n, 1, k);
  copy_matrix(one, back, n, k, 3);
  out.addAll(back, 0, n - 1, 0, k - 1);
  // c has 20 columns but back has 17, so the copy is limited to the smaller count and replaces the
  // whole of back.
  copy_matrix(c, back, n, k < m ? k : m, 0);
  out.addAll(back, 0, n - 1, 0, k - 1);
  float** again = matrix(1, n, 1, k);
  copy_matrix(one, again, n, k, 1);
  out.addAll(again, 1, n, 1, k);
  free_matrix(again, 1, n, 1, k);
  // The product is read back from a itself, so this comes after the calls that need a as it was
  // drawn.
  diagmatrix_matrix_mult(d, a, n, k);
  out.addAll(a, 0, n - 1, 0, k - 1);
  free_vector(d, 0, n - 1);
  free_vector(y, 0, n - 1);
  free_vector(x, 0, k - 1);
  free_matrix(back, 0, n - 1, 0, k - 1);
  free_matrix(one, 1, n, 1, k);
  free_matrix(t, 0, k - 1, 0, n - 1);
  free_matrix(s, 0, n - 1, 0, n - 1);
  free_matrix(c, 0, n - 1, 0, m - 1);
  free_matrix(b, 0, k - 1, 0, m - 1);
  free_matrix(a, 0, n - 1, 0, k - 1);
}

void svdSolvers(Source& in, Record& out) {
  const int m = 12, n = 7;
  // Any u, w, v will do: svbksb and svdvar only combine them.
  float** u = in.mat(1, m, 1, n);
  float* w = in.vec(1, n, 0.5f, 4.0f);
  // The other values are drawn from 0.5 to 4, so this one zero is what takes both routines through
  // their handling of a zero singular value.
  w[3] = 0.0f;
  float** v = in.mat(1, n, 1, n);
  float* b = in.vec(1, m);
  float* x = vector(1, n);
  float** cvm = matrix(1, n, 1, n);
  float* p = vector(1, 6);
  svbksb(u, w, v, m, n, b, x);
  out.addAll(x, 1, n);
  svdvar(v, n, w, cvm);
  out.addAll(cvm, 1, n, 1, n);
  for (int i = 1; i <= m; ++i) out.add(pythag(b[i], u[i][1]));
  fpoly(in.uniform(-2, 2), p, 6);
  out.addAll(p, 1, 6);
  free_vector(p, 1, 6);
  free_matrix(cvm, 1, n, 1, n);
  free_vector(x, 1, n);
  free_vector(b, 1, m);
  free_matrix(v, 1, n, 1, n);
  free_vector(w, 1, n);
  free_matrix(u, 1, m, 1, n);
}

void gaussJordan(Source& in, Record& out) {
  const int n = 9, m = 3;
  float** a = in.mat(1, n, 1, n);
  // The eight other entries of a row sum to at most 8 in magnitude, while the diagonal entry is at
  // least 9.
  for (int i = 1; i <= n; ++i) a[i][i] += 10.0f;  // diagonally dominant: never singular
  float** b = in.mat(1, n, 1, m);
  // gaussj works in place: a becomes its inverse and b the solutions, so both are outputs.
  gaussj(a, n, b, m);
  out.addAll(a, 1, n, 1, n);
  out.addAll(b, 1, n, 1, m);
  // Element 0 is filler for 1-based indexing. Ones stand at 1, 3, 4, 6 and 9, and the 5 passed to
  // covsrt must equal that count.
  int ia[] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1};  // ia[1..9]
  covsrt(a, n, ia, 5);
  out.addAll(a, 1, n, 1, n);
  free_matrix(b, 1, n, 1, m);
  free_matrix(a, 1, n, 1, n);
}

void eigen(Source& in, Record& out) {
  const int n = 10;
  // The entries are drawn independently, so a is not symmetric. This case compares bits between
  // runs and does not check that the results are eigenvalues.
  float** a = in.mat(1, n, 1, n);
  float** v = matrix(1, n, 1, n);
  float* d = vector(1, n);
  int nrot = 0;
  jacobi(a, n, d, v, &nrot);
  out.add(nrot);
  out.addAll(d, 1, n);
  out.addAll(v, 1, n, 1, n);
  // eigsrt reorders d and v in place. Recording them before and after tells a difference in jacobi
  // from one in the sort.
  eigsrt(d, v, n);
  out.addAll(d, 1, n);
  out.addAll(v, 1, n, 1, n);
  free_vector(d, 1, n);
  free_matrix(v, 1, n, 1, n);
  free_matrix(a, 1, n, 1, n);
}

void modelFits(Source& in, Record& out) {
  const int ndata = 40, ma = 6;
  float* x = vector(1, ndata);
  float* y = vector(1, ndata);
  float* sig = in.vec(1, ndata, 0.5f, 1.5f);
  // Element 0 is filler; the six parameters form two groups of three, one for each Gaussian that
  // fgauss sums.
  float a[ma + 1] = {0, 2.0f, 3.0f, 1.5f, 1.0f, 7.0f, 2.0f};
  for (int i = 1; i <= ndata; ++i) {
    x[i] = 0.25f * static_cast<float>(i);
    float yi, dyda[ma + 1];
    fgauss(x[i], a, &yi, dyda, ma);
    y[i] = yi + in.uniform(-0.1f, 0.1f);
    out.add(yi);
    out.addAll(dyda, 1, ma);
  }
  // Parameter 3 is held fixed, which leaves five fitted ones.
  int ia[ma + 1] = {0, 1, 1, 0, 1, 1, 1};
  float** alpha = matrix(1, ma, 1, ma);
  float beta[ma + 1], chisq = 0;
  // Moving one parameter off the values that produced y makes the residuals more than just the
  // added noise.
  a[2] += 0.1f;
  mrqcof(x, y, sig, ndata, a, ia, ma, alpha, beta, &chisq, fgauss);
  out.add(chisq);
  // With five fitted parameters, the results are the leading 5 x 5 block of alpha and the first
  // five elements of beta. The sixth row, column and element are not set here, so recording them
  // could make equal runs differ.
  out.addAll(alpha, 1, 5, 1, 5);
  out.addAll(beta, 1, 5);

  float fa, fb, siga, sigb, chi2, q;
  // The fifth argument chooses the weighting: 0 ignores sig, and 1 in the second call weights the
  // points by it.
  fit(x, y, ndata, sig, 0, &fa, &fb, &siga, &sigb, &chi2, &q);
  for (float r : {fa, fb, siga, sigb, chi2, q}) out.add(r);
  fit(x, y, ndata, sig, 1, &fa, &fb, &siga, &sigb, &chi2, &q);
  for (float r : {fa, fb, siga, sigb, chi2, q}) out.add(r);
  // The running sums live in these locals and are handed to regr_inc at each point, starting from
  // zero.
  float cnt = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, ra, rb, ym;
  for (int i = 1; i <= ndata; ++i) {
    regr_inc(x[i], y[i], cnt, sx, sy, sxx, syy, sxy, &ra, &rb, &ym);
    out.add(ra);
    out.add(rb);
    out.add(ym);
  }
  free_matrix(alpha, 1, ma, 1, ma);
  free_vector(sig, 1, ndata);
  free_vector(y, 1, ndata);
  free_vector(x, 1, ndata);
}

void specialFunctions(Source& in, Record& out) {
  for (int i = 0; i < 40; ++i) {
    const float a = in.uniform(0.2f, 20.0f), b = in.uniform(0.2f, 20.0f);
    const float x = in.uniform(0.0f, 30.0f), p = in.uniform(0.0f, 1.0f);
    out.add(gammln(a));
    float g, gln;
    // The series suits x below a + 1 and the continued fraction suits x above it, so x is moved
    // where needed. With a = 2 and x = 5, gser gets 1 and gcf gets 8.
    gser(&g, a, x < a + 1 ? x : a * 0.5f, &gln);
    out.add(g);
    out.add(gln);
    gcf(&g, a, a + 1 + x, &gln);
    out.add(g);
    out.add(gln);
    out.add(gammq(a, x));
    out.add(betacf(a, b, p));
    out.add(betai(a, b, p));
    // Shifting x by 15 gives arguments of both signs, from -15 up to 15.
    out.add(erfcc(x - 15.0f));
    out.add(probks(p * 2.0f));
  }
}

void conversions(Source& in, Record& out) {
  for (int i = 0; i < 8; ++i) {
    // The cast drops the fraction, so df runs from 3 to 42.
    const unsigned long df = 3 + static_cast<unsigned long>(in.uniform(0, 40));
    const float p = in.uniform(0.001f, 0.5f);
    // Each statement here makes at most one draw. Two draws in one argument list would have no
    // fixed order, and the inputs could then differ between compilers.
    out.add(t_to_p(in.uniform(-5, 5), df));
    out.add(p_to_t(p, df));
    out.add(F_to_p(in.uniform(0, 8), df, df + 3));
    out.add(p_to_F(p, df, df + 3));
    out.add(r_to_p(in.uniform(-1, 1), df));
    out.add(p_to_r(p, df));
    out.add(p_to_z(p));
  }
}

void twoSamples(Source& in, Record& out) {
  const unsigned long n1 = 150, n2 = 97;
  float* d1 = in.vec(1, n1);
  float* d2 = in.vec(1, n2, -0.5f, 1.5f);
  // unused takes the probability argument of ttest, tutest and kstwo. It is not recorded, because
  // they leave it as it was.
  float ave, var, t, d, unused = 0;
  avevar(d1, n1, &ave, &var);
  out.add(ave);
  out.add(var);
  ttest(d1, n1, d2, n2, &t, &unused);
  out.add(t);
  tutest(d1, n1, d2, n2, &t, &unused);
  out.add(t);
  // kstwo sorts both samples in place, so it runs after the routines that sum them in drawn order.
  // Recording d1 afterwards covers the sort as well.
  kstwo(d1, n1, d2, n2, &d, &unused);
  out.add(d);
  out.addAll(d1, 1, n1);
  free_vector(d2, 1, n2);
  free_vector(d1, 1, n1);
}

void correlation(Source& in, Record& out) {
  const unsigned long n = 120;
  float* x = in.vec(1, n);
  float* y = vector(1, n);
  for (unsigned long i = 1; i <= n; ++i) y[i] = 0.5f * x[i] + in.uniform(-0.5f, 0.5f);
  // Indices 1, 8, 15 up to 120 get the same value, a run of 18 ties.
  for (unsigned long i = 1; i <= n; i += 7) y[i] = y[1];  // ties for the ranks
  float r, prob, z = 0;
  pearsn(x, y, n, &r, &prob, &z);
  out.add(r);
  pearsn_prob(x, y, n, &r, &prob, &z);
  out.add(r);
  out.add(prob);
  float c = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (unsigned long i = 1; i <= n; ++i) {
    pearsn_inc(x[i], y[i], c, sx, sy, sxx, syy, sxy, &r);
    out.add(r);
  }
  float d, zd, probd, rs, probrs = 0;
  spear(x, y, n, &d, &zd, &probd, &rs, &probrs);
  for (float v : {d, zd, probd, rs}) out.add(v);
  float s;
  // crank needs sorted input and overwrites it with ranks, so y is given up here, after its last
  // use as data. A run of 18 ties adds 18^3 - 18 = 5814 to s.
  sort(n, y);
  crank(n, y, &s);
  out.add(s);
  out.addAll(y, 1, n);
  free_vector(y, 1, n);
  free_vector(x, 1, n);
}

void sorting(Source& in, Record& out) {
  const unsigned long n = 300;
  float* x = in.vec(1, n);
  float* y = in.vec(1, n);
  float* h = in.vec(1, n);
  float* s = in.vec(1, n);
  // This sets 60 of the 300 elements to the same value in both arrays, so the sort and the
  // selection have to deal with equal keys.
  for (unsigned long i = 1; i <= n; i += 5) x[i] = s[i] = 0.25f;  // repeats
  unsigned short u[n + 1];
  for (unsigned long i = 1; i <= n; ++i)
    u[i] = static_cast<unsigned short>(in.uniform(0, 65535.0f));
  // Selection also rearranges the array around the chosen element, so the whole array is recorded
  // and not just the value returned.
  out.add(select(n / 3, n, s));
  out.addAll(s, 1, n);
  out.add(select_ushort(n / 2, n, u));
  for (unsigned long i = 1; i <= n; ++i) out.add(u[i]);
  // sort2 orders x and carries y along. Where x has equal keys, the order of y depends on the
  // exact sequence of exchanges, so recording y checks that too.
  sort2(n, x, y);
  out.addAll(x, 1, n);
  out.addAll(y, 1, n);
  sort(n, y);
  out.addAll(y, 1, n);
  hpsort(n, h);
  out.addAll(h, 1, n);
  free_vector(s, 1, n);
  free_vector(h, 1, n);
  free_vector(y, 1, n);
  free_vector(x, 1, n);
}

void transforms(Source& in, Record& out) {
  const unsigned long n = 256;
  // n counts complex values, each a pair of floats, hence 2 * n elements. n must be a power of
  // two.
  float* c = in.vec(1, 2 * n);
  four1(c, n, 1);
  // The inverse transform does not divide by n, so c ends near 256 times its input. That is left
  // as it is, since runs are compared with one another and not with the input.
  four1(c, n, -1);
  out.addAll(c, 1, 2 * n);
  float* r = in.vec(1, n);
  realft(r, n, 1);
  out.addAll(r, 1, n);
  realft(r, n, -1);
  out.addAll(r, 1, n);
  unsigned long dims[] = {0, 4, 8, 16};  // dims[1..3]
  // 4 * 8 * 16 = 512 complex values take 1024 floats.
  float* g = in.vec(1, 2 * 4 * 8 * 16);
  fourn(g, dims, 3, 1);
  out.addAll(g, 1, 2 * 4 * 8 * 16);
  float*** t = f3tensor(1, 4, 1, 8, 1, 16);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 8; ++j)
      for (int k = 1; k <= 16; ++k) t[i][j][k] = in.uniform(-1, 1);
  // The 16 columns here are twice the second dimension, 2 * 8, and not the third dimension, which
  // happens to be 16 too. Changing the dimensions must keep that relation.
  float** edge = matrix(1, 4, 1, 16);
  rlft3(t, edge, 4, 8, 16, 1);
  out.addAll(edge, 1, 4, 1, 16);
  rlft3(t, edge, 4, 8, 16, -1);
  // The tensor's elements lie in one contiguous block, so its 512 values are read as a plain array
  // with offsets 0 to 511.
  out.addAll(&t[1][1][1], 0, 4 * 8 * 16 - 1);
  free_matrix(edge, 1, 4, 1, 16);
  free_f3tensor(t, 1, 4, 1, 8, 1, 16);
  free_vector(g, 1, 2 * 4 * 8 * 16);
  free_vector(r, 1, n);
  free_vector(c, 1, 2 * n);
}

void allocators(Source& in, Record& out) {
  // The lower bound may be negative, zero or positive, so the offset arithmetic of the allocators
  // is tried on both sides of zero.
  const long lo = static_cast<long>(in.uniform(-5, 5));
  int* iv = ivector(lo, lo + 9);
  unsigned char* cv = cvector(lo, lo + 9);
  unsigned long* lv = lvector(lo, lo + 9);
  double* dv = dvector(lo, lo + 9);
  double** dm = dmatrix(lo, lo + 3, 1, 4);
  int** im = imatrix(lo, lo + 3, 1, 4);
  unsigned char*** ct = c3tensor(1, 2, lo, lo + 2, 0, 3);
  float* block = in.vec(0, 11);
  // cm and sm are row pointers into block and hold no elements. sm renumbers rows 2 to 3 and
  // columns 2 to 4 of cm from 1, so sm[2][3] is cm[3][4], which is block[11].
  float** cm = convert_matrix(block, 1, 3, 1, 4);
  float** sm = submatrix(cm, 2, 3, 2, 4, 1, 1);
  for (long i = lo; i <= lo + 9; ++i) {
    iv[i] = static_cast<int>(i);
    // A negative index wraps modulo 256. For i = -3 the three values are -3, 253 and 9, and their
    // sum 259 is recorded.
    cv[i] = static_cast<unsigned char>(i);
    lv[i] = static_cast<unsigned long>(i * i);
    dv[i] = 0.5 * static_cast<double>(i);
    out.add(iv[i] + cv[i] + static_cast<long>(lv[i]));
    out.add(dv[i]);
  }
  // Writing the far corner of each range checks that the upper bounds are inside the allocation.
  dm[lo + 3][4] = 1.0;
  im[lo + 3][4] = 2;
  ct[2][lo + 2][3] = 3;
  out.add(dm[lo + 3][4]);
  out.add(im[lo + 3][4] + ct[2][lo + 2][3]);
  out.add(sm[2][3]);
  // The views go before the storage they point into: sm, then cm, then block. free_submatrix takes
  // the renumbered ranges, not those of cm.
  free_submatrix(sm, 1, 2, 1, 3);
  free_convert_matrix(cm, 1, 3, 1, 4);
  free_vector(block, 0, 11);
  free_c3tensor(ct, 1, 2, lo, lo + 2, 0, 3);
  free_imatrix(im, lo, lo + 3, 1, 4);
  free_dmatrix(dm, lo, lo + 3, 1, 4);
  free_dvector(dv, lo, lo + 9);
  free_lvector(lv, lo, lo + 9);
  free_cvector(cv, lo, lo + 9);
  free_ivector(iv, lo, lo + 9);
}

// A fit driven call by call through an object, then whole fits by the
// stopping rule, then fit_many on two threads of its own.
void fitObjects(Source& in, Record& out) {
  const int ndata = 30, ma = 3;
  // Element 0 is unused, so data() can be passed directly to routines that index from 1.
  std::vector<float> x(ndata + 1), y(ndata + 1), sig(ndata + 1, 0.1f);
  float truth[ma + 1] = {0, 2.0f, 4.0f, 1.5f};
  for (int i = 1; i <= ndata; ++i) {
    x[i] = 0.3f * static_cast<float>(i);
    float dyda[ma + 1];
    fgauss(x[i], truth, &y[i], dyda, ma);
    y[i] += in.uniform(-0.1f, 0.1f);
  }
  float a[ma + 1] = {0, 1.6f, 3.7f, 1.2f};
  int ia[ma + 1] = {0, 1, 1, 1};
  float** covar = matrix(1, ma, 1, ma);
  float** alpha = matrix(1, ma, 1, ma);
  float chisq = 0, alamda = -1;
  morvane::LevenbergMarquardt lm;
  for (int call = 0; call < 8; ++call) {
    // A negative alamda makes the first call initialise, and zero makes the last one finish and
    // fill covar. That is why covar is recorded after the loop and not inside it.
    if (call == 7) alamda = 0;
    lm.mrqmin(x.data(), y.data(), sig.data(), ndata, a, ia, ma, covar, alpha, &chisq, fgauss,
              &alamda);
    out.addAll(a, 1, ma);
    out.add(chisq);
  }
  out.addAll(covar, 1, ma, 1, ma);
  // The calls above moved a, so the starting values are restored before the same object runs a
  // whole fit.
  a[1] = 1.6f;
  a[2] = 3.7f;
  a[3] = 1.2f;
  const morvane::FitOutcome r =
      lm.fit(x.data(), y.data(), sig.data(), ndata, a, ia, ma, covar, alpha, &chisq, fgauss, {});
  out.add(static_cast<int>(r.status));
  out.add(static_cast<long>(r.steps));
  out.addAll(a, 1, ma);

  std::vector<float> ys;
  // The 12 data sets are laid end to end, 30 values each, with no filler element: set k starts at
  // ys[30 * k].
  for (int k = 0; k < 12; ++k)
    for (int i = 1; i <= ndata; ++i) ys.push_back(y[i] + in.uniform(-0.05f, 0.05f));
  const float a0[ma] = {1.6f, 3.7f, 1.2f};
  morvane::FitManyInput many;
  // fit_many takes arrays that start at index 0, so the filler element of x and sig is skipped.
  many.x = x.data() + 1;
  many.y = ys.data();
  many.sig = sig.data() + 1;
  many.a0 = a0;
  many.count = 12;
  many.ndata = ndata;
  many.ma = ma;
  many.model = fgauss;
  morvane::FitManyOptions options;
  options.threads = 2;
  const morvane::FitBatch batch = morvane::fit_many(many, options);
  for (float v : batch.a) out.add(v);
  for (float v : batch.var) out.add(v);
  for (long long v : batch.iterations) out.add(static_cast<long>(v));
  free_matrix(alpha, 1, ma, 1, ma);
  free_matrix(covar, 1, ma, 1, ma);
}

// Random streams of their own, and decompositions that return their flag.
void streamsAndDecompositions(Source& in, Record& out) {
  // The seed is negated after truncation, giving -1 to -1000. It must be negative, which is the
  // convention for starting a new sequence.
  morvane::RandomStream stream(-static_cast<long>(1 + in.uniform(0, 1000)));
  // Alternating the two kinds of draw makes them share one stream, so a normal deviate held over
  // from one call has to survive the uniform draw in between.
  for (int i = 0; i < 64; ++i) out.add(i % 2 ? stream.uniform() : stream.normal());
  long seed = -3;
  morvane::RandomStream other;
  for (int i = 0; i < 16; ++i) out.add(other.gasdev(&seed));
  // gasdev updates the seed through the pointer, so its final value is an output too.
  out.add(seed);

  const int m = 9, n = 6;
  float** a = in.mat(1, m, 1, n);
  float* w = vector(1, n);
  float** v = matrix(1, n, 1, n);
  // The factor u replaces a, so a is recorded next as a result.
  out.add(static_cast<int>(morvane::svdcmp(a, m, n, w, v)));
  out.addAll(a, 1, m, 1, n);
  out.addAll(w, 1, n);
  out.addAll(v, 1, n, 1, n);
  float** sq = in.mat(0, n - 1, 0, n - 1);
  float** inv = matrix(0, n - 1, 0, n - 1);
  out.add(morvane::getInverseMatrixUsingSVD(sq, inv, n));
  out.addAll(inv, 0, n - 1, 0, n - 1);
  free_matrix(inv, 0, n - 1, 0, n - 1);
  free_matrix(sq, 0, n - 1, 0, n - 1);
  free_matrix(v, 1, n, 1, n);
  free_vector(w, 1, n);
  free_matrix(a, 1, m, 1, n);
}

struct Case {
  const char* name;
  void (*run)(Source&, Record&);
};

// A case's position feeds its seed in runAll, so inserting or moving an entry changes the inputs
// of those after it.
const Case kCases[] = {
    {"dense kernels", denseKernels},
    {"svbksb, svdvar, pythag, fpoly", svdSolvers},
    {"gaussj, covsrt", gaussJordan},
    {"jacobi, eigsrt", eigen},
    {"fgauss, mrqcof, fit, regr_inc", modelFits},
    {"special functions", specialFunctions},
    {"conversions", conversions},
    {"avevar, ttest, tutest, kstwo", twoSamples},
    {"pearsn, pearsn_prob, pearsn_inc, spear, crank", correlation},
    {"sort, sort2, hpsort, select, select_ushort", sorting},
    {"four1, realft, fourn, rlft3", transforms},
    {"allocators", allocators},
    {"LevenbergMarquardt, fit, fit_many", fitObjects},
    {"RandomStream, morvane::svdcmp, morvane::getInverseMatrixUsingSVD", streamsAndDecompositions},
};
constexpr std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];

// All cases for one seed, in a fixed order.
std::vector<std::vector<uint64_t>> runAll(unsigned seed) {
  std::vector<std::vector<uint64_t>> results;
  for (const Case& c : kCases) {
    // With 14 cases, fewer than the factor 31, no two pairs of seed and case share a source: seed
    // 0 uses 0 to 13 and seed 1 starts at 31. More than 31 cases would make them overlap.
    Source in(seed * 31 + static_cast<unsigned>(results.size()));
    Record out;
    c.run(in, out);
    results.push_back(out.bits());
  }
  return results;
}

TEST(Threads, StatelessRoutinesGiveSerialResultsWhenRunConcurrently) {
  constexpr unsigned kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<std::vector<std::vector<uint64_t>>> serial;
  // The reference results are computed before any thread starts, so nothing can interfere with
  // them.
  for (unsigned t = 0; t < kThreads; ++t) serial.push_back(runAll(t));

  // The outer vector has its full size before the threads start and is not resized afterwards.
  // Each thread appends to its own element, so no lock is needed.
  std::vector<std::vector<std::vector<std::vector<uint64_t>>>> concurrent(kThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &concurrent] {
      for (int round = 0; round < kRounds; ++round) concurrent[t].push_back(runAll(t));
    });
  // Joining comes before the comparison, since the main thread may read the results only once the
  // writers have finished.
  for (std::thread& th : threads) th.join();

  for (unsigned t = 0; t < kThreads; ++t)
    for (int round = 0; round < kRounds; ++round)
      for (std::size_t c = 0; c < kCaseCount; ++c)
        EXPECT_EQ(concurrent[t][round][c], serial[t][c])
            << kCases[c].name << ", thread " << t << ", round " << round;
}

// Different seeds must give different inputs, or the comparison above proves little.
TEST(Threads, SeedsGiveDistinctWorkloads) {
  const auto a = runAll(0), b = runAll(1);
  for (std::size_t c = 0; c < kCaseCount; ++c) {
    // An empty record would match any other empty one, and the concurrent comparison would then
    // pass without checking anything.
    EXPECT_FALSE(a[c].empty()) << kCases[c].name;
    EXPECT_NE(a[c], b[c]) << kCases[c].name;
  }
}

// The error scope is per thread: threads that hold one throw, concurrently,
// while the scope of one thread is never seen by another.
TEST(Threads, ErrorScopesBelongToTheirThreads) {
  constexpr unsigned kThreads = 8;
  // The elements are int because threads may write neighbouring ints at the same time, whereas
  // vector<bool> packs its elements into shared words and would make those writes race.
  std::vector<int> caught(kThreads, 0), sawScope(kThreads, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &caught, &sawScope] {
      for (int round = 0; round < 200; ++round) {
        if (t % 2 == 0) {
          // The scope is opened and closed in every round, so its set-up and removal also overlap
          // with the other threads.
          morvane::throw_on_error scope;
          try {
            gammq(-1.0f, 1.0f);
          } catch (const morvane::numerical_error& e) {
            // This adds 1 only for the exact message, so a total of 200 means that every round
            // threw and none carried another text.
            caught[t] += std::string(e.what()) == "Invalid arguments in routine gammq";
          }
        } else {
          // Odd threads open no scope, so one true result here would mean that an even thread's
          // scope had leaked across.
          sawScope[t] += morvane::throw_on_error::active();
          (void)gammq(2.0f, 1.0f);  // valid: no error, no scope needed
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (unsigned t = 0; t < kThreads; ++t) {
    EXPECT_EQ(caught[t], t % 2 == 0 ? 200 : 0) << "thread " << t;
    // Even threads do not write their counter, so this check has force for the odd ones.
    EXPECT_EQ(sawScope[t], 0) << "thread " << t;
  }
}

}  // namespace
