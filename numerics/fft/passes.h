#ifndef MORVANE_FFT_PASSES_H
#define MORVANE_FFT_PASSES_H

// What the plain passes (fft.cpp) and their vector forms (fft_avx.cpp with AVX,
// fft_avx512.cpp with AVX-512) share: the prescribed constants, the twiddle
// recurrence, the step of a bit-reversed counter, one butterfly of four1, the
// twiddle tables (twiddles.cpp), and the entry points of the vector passes.

#include <cmath>

namespace morvane_fft {

// The constant the transforms prescribe for 2 pi, to 15 significant digits: it
// is not the double nearest 2 pi (nor 2 * kPi), and the twiddle factors of
// four1, fourn and rlft3 depend on exactly this value.
constexpr double kTwoPi = 6.28318530717959;
// pi to full double precision, as realft's angle uses it.
constexpr double kPi = 3.141592653589793;

// The rotation per step of a pass with angle theta.
struct Rotation {
  double alpha;                          // -2 sin^2(theta/2)
  double beta;                           // sin(theta)
  Rotation() : alpha(0.0), beta(0.0) {}  // the identity, for a pass that reads a table
  explicit Rotation(double theta) {
    const double s = std::sin(0.5 * theta);
    alpha = -2.0 * s * s;
    beta = std::sin(theta);
  }
  // w <- w + (alpha w_re - beta w_im, alpha w_im + beta w_re), in that grouping.
  void rotate(double& wr, double& wi) const {
    const double old = wr;
    wr = wr + (alpha * wr - beta * wi);
    wi = wi + (alpha * wi + beta * old);
  }
};

// Advances r, the h-bit reversal of x, to the reversal of x + 1 (x + 1 < 2^h):
// the bits that the increment flips, mirrored.
inline unsigned long reversedIncrement(unsigned long r, unsigned long x, int h) {
  const int low = __builtin_ctzl(x + 1);
  return r ^ (((2UL << low) - 1) << (h - low - 1));
}

// One butterfly of four1: t = w * z[k] with each part formed in double and
// rounded to float, then z[k] = z[i] - t and z[i] = z[i] + t in float.
inline void butterfly(float* data, unsigned long i, unsigned long k, double wr, double wi) {
  const float tr = static_cast<float>(wr * data[k] - wi * data[k + 1]);
  const float ti = static_cast<float>(wr * data[k + 1] + wi * data[k]);
  data[k] = data[i] - tr;
  data[k + 1] = data[i + 1] - ti;
  data[i] += tr;
  data[i + 1] += ti;
}

// Tables of twiddle factors (twiddles.cpp), pairs (wr, wi) in double, for
// isign = 1 or -1: built on first use, immutable once returned, shared by all
// threads. Each holds exactly the values the recurrence produces in its order,
// so a routine that reads a table gets the bits it would compute itself. Null
// for another isign, for lengths past kMaxTwiddleLog or when memory is short:
// the caller then runs the recurrence.
//
// passTwiddles(lg, isign): the 2^lg factors of the pass of four1 or fourn whose
// butterflies are 2^lg elements apart (angle isign 2 pi / 2^(lg+1)); entry m
// is w after m steps from 1. One table serves every length that has the pass.
// realftTwiddles(lg, isign): the 2^(lg-1) factors of realft's untangling for
// 2^lg complex points (angle isign pi / 2^lg); entry k, k >= 1, is the factor
// of the pair k.
constexpr int kMaxTwiddleLog = 19;  // at most 8 MiB for one table
const double* passTwiddles(int lg, int isign);
const double* realftTwiddles(int lg, int isign);

// w[lg] = passTwiddles(lg, isign) for first <= lg < last; false as soon as a
// table is missing (the entries after it left unset).
inline bool passTables(const double** w, int first, int last, int isign) {
  for (int lg = first; lg < last; ++lg)
    if ((w[lg] = passTwiddles(lg, isign)) == nullptr) return false;
  return true;
}

// The Danielson-Lanczos passes with AVX (fft_avx.cpp) and AVX-512
// (fft_avx512.cpp), lane by lane the same operations as the plain passes of
// fft.cpp; call only where the processor has the instruction set. With
// `canonical`, four1's passes also leave every NaN of the result canonical
// (see nan.h).
void four1PassesAvx(float* data, unsigned long n, int isign, bool canonical);
void four1PassesAvx512(float* data, unsigned long n, int isign, bool canonical);
// four1 as a whole (the reversal and the passes) with AVX-512 for nn complex
// values; false, with data untouched, where it does not apply.
bool four1Avx512(float* data, unsigned long nn, int isign, bool canonical);
void fournPassesAvx(float* data, unsigned long ip1, unsigned long ip2, unsigned long ip3,
                    int isign);
// fourn's reversal and passes along the last dimension (runs of n complex
// values) with AVX-512 over data[1 .. total]; false, with data untouched,
// where it does not apply.
bool fournRowsAvx512(float* data, unsigned long n, unsigned long total, int isign);
// fourn along the last dimension with AVX-512 over data[1 .. total], runs of n
// complex values, and with `items` above 1 the reordering of the next
// dimension too: in each group of `items` consecutive runs, run k trades places
// with run rev(k). False, with data untouched, where it does not apply.
constexpr unsigned long kMaxReorderedItems = 1024;
bool fournRunsAvx512(float* data, unsigned long n, unsigned long items, unsigned long total,
                     int isign);
// With `canonical`, fourn's AVX-512 passes may leave every NaN canonical in
// their last sweep; they return whether they did.
bool fournPassesAvx512(float* data, unsigned long ip1, unsigned long ip2, unsigned long ip3,
                       int isign, bool canonical);
// The untangling of realft and rlft3 (fft.cpp) with AVX-512: the pairs
// k = 0 .. count - 1 of A_k at a + 2k and B_k at b - 2k (complex values, no
// element in two pairs) with the factors w[2k], w[2k + 1]; with `canonical`,
// every NaN of the results written canonical.
void untangleAvx512(float* a, float* b, unsigned long count, float c1, float c2, const double* w,
                    bool canonical);

}  // namespace morvane_fft

#endif
