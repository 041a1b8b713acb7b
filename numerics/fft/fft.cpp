// In-place radix-2 fast Fourier transforms: complex (four1, fourn) and real
// (realft, rlft3) data, decimation in time, unnormalised. The plain passes are
// here; their AVX forms are in fft_avx.cpp, the AVX-512 ones of four1, of
// fourn and of the untangling of realft and rlft3 in fft_avx512.cpp, chosen at
// run time by the processor's level (simd/simd.h); the reordering that comes
// first is in bit_reversal.h, or, with AVX-512, fused into the first three
// passes of four1 and of fourn's long runs along the last dimension, or into
// the transpose that takes fourn's shorter runs eight at a time
// (fft_avx512.cpp).
//
// Plain reference: tests/plain/fft.h (the bit-for-bit tests hold this code to it).
//
// Twiddle factors come from the recurrence w <- w + (alpha w_re - beta w_im,
// alpha w_im + beta w_re) held in double, with alpha = -2 sin^2(theta/2) and
// beta = sin(theta): two sine calls per pass, none per factor. The AVX passes
// read the same values from tables made once per pass length (twiddles.cpp).

#include "fft/fft.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fft/bit_reversal.h"
#include "fft/passes.h"
#include "morvane_errors.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"

namespace {

using morvane_fft::bitReverse;
using morvane_fft::butterfly;
using morvane_fft::kPi;
using morvane_fft::kTwoPi;
using morvane_fft::Rotation;
using morvane_simd::Level;

inline bool isPowerOfTwo(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// Danielson-Lanczos passes of four1 over n = 2N floats, butterfly by butterfly.
void four1PassesScalar(float* data, unsigned long n, int isign) {
  for (unsigned long mmax = 2; n > mmax; mmax <<= 1) {
    const unsigned long istep = mmax << 1;
    const Rotation rot(isign * (kTwoPi / static_cast<double>(mmax)));
    double wr = 1.0;
    double wi = 0.0;
    for (unsigned long m = 1; m < mmax; m += 2) {
      for (unsigned long i = m; i <= n; i += istep) butterfly(data, i, i + mmax, wr, wi);
      rot.rotate(wr, wi);
    }
  }
}

// Danielson-Lanczos passes of fourn along one dimension (stride ip1 floats, run
// ip2, total ip3), one butterfly at a time; w * z in float.
void fournPassesScalar(float* data, unsigned long ip1, unsigned long ip2, unsigned long ip3,
                       int isign) {
  for (unsigned long ifp1 = ip1; ifp1 < ip2; ifp1 <<= 1) {
    const unsigned long ifp2 = ifp1 << 1;
    const Rotation rot(isign * kTwoPi / static_cast<double>(ifp2 / ip1));
    double wr = 1.0;
    double wi = 0.0;
    for (unsigned long i3 = 1; i3 <= ifp1; i3 += ip1) {
      const float wrf = static_cast<float>(wr);
      const float wif = static_cast<float>(wi);
      for (unsigned long i1 = i3; i1 <= i3 + ip1 - 2; i1 += 2) {
        for (unsigned long i2 = i1; i2 <= ip3; i2 += ifp2) {
          const unsigned long k1 = i2;
          const unsigned long k2 = k1 + ifp1;
          const float tr = wrf * data[k2] - wif * data[k2 + 1];
          const float ti = wrf * data[k2 + 1] + wif * data[k2];
          data[k2] = data[k1] - tr;
          data[k2 + 1] = data[k1 + 1] - ti;
          data[k1] += tr;
          data[k1 + 1] += ti;
        }
      }
      rot.rotate(wr, wi);
    }
  }
}

// The vector passes where the processor has AVX-512 or AVX, else the scalar
// ones; all give the same bits. With `canonical`, every NaN of the result is
// left canonical (the vector passes do it in their last sweep).
void four1Passes(float* data, unsigned long n, int isign, bool canonical) {
#if MORVANE_VECTOR
  const Level level = morvane_simd::level();
  if (level >= Level::kAvx512) return morvane_fft::four1PassesAvx512(data, n, isign, canonical);
  if (level >= Level::kAvx) return morvane_fft::four1PassesAvx(data, n, isign, canonical);
#endif
  four1PassesScalar(data, n, isign);
  if (canonical) morvane_nan::canonicalise(data + 1, static_cast<long>(n));
}

// Returns whether the passes left every NaN canonical: the AVX-512 ones may,
// with `canonical`, in their last sweep.
bool fournPasses(float* data, unsigned long ip1, unsigned long ip2, unsigned long ip3, int isign,
                 bool canonical) {
#if MORVANE_VECTOR
  const Level level = morvane_simd::level();
  if (level >= Level::kAvx512)
    return morvane_fft::fournPassesAvx512(data, ip1, ip2, ip3, isign, canonical);
  if (level >= Level::kAvx) {
    morvane_fft::fournPassesAvx(data, ip1, ip2, ip3, isign);
    return false;
  }
#endif
  (void)canonical;
  fournPassesScalar(data, ip1, ip2, ip3, isign);
  return false;
}

// One pair of the real transforms' untangling: A and B (two complex values, or
// one) give the even part E and the odd part O, and become A = E + w O and
// B = conj(E - w O), the combination in double and each part rounded to float.
// All four parts are read before any is written, so A and B may be one element.
inline void untangle(float* a, float* b, float c1, float c2, double wr, double wi) {
  const float er = c1 * (a[0] + b[0]);
  const float ei = c1 * (a[1] - b[1]);
  const float orr = -c2 * (a[1] + b[1]);
  const float oi = c2 * (a[0] - b[0]);
  a[0] = static_cast<float>(er + wr * orr - wi * oi);
  a[1] = static_cast<float>(ei + wr * oi + wi * orr);
  b[0] = static_cast<float>(er - wr * orr + wi * oi);
  b[1] = static_cast<float>(-ei + wr * oi + wi * orr);
}

// rlft3's tensor is not one contiguous block: the process ends with status 1
// and no message, or, inside a throw_on_error scope, the error is thrown.
[[noreturn]] void notOneBlock() {
  if (morvane::throw_on_error::active())
    throw morvane::numerical_error("rlft3: the tensor is not one contiguous block");
  std::exit(1);
}

// four1, leaving the NaNs of the result canonical (see nan.h) only with
// `canonical`: realft's forward transform continues from it.
void four1Transform(float* data, unsigned long nn, int isign, bool canonical) {
  if (!isPowerOfTwo(nn)) nrerror("four1: length is not a power of 2");
#if MORVANE_VECTOR
  if (morvane_simd::level() >= Level::kAvx512 &&
      morvane_fft::four1Avx512(data, nn, isign, canonical))
    return;
#endif
  bitReverse(data + 1, nn, 2, nn << 1);
  four1Passes(data, nn << 1, isign, canonical);
}

// Floats in a run of one dimension that fourn transforms on its own (256 KiB).
constexpr unsigned long kRunInCache = 1UL << 16;
// Floats of an array that fills L2 (1 MiB): smaller ones stay there from sweep
// to sweep.
constexpr unsigned long kArrayFillingL2 = 1UL << 18;

// The dimensions of fourn over data[1 .. ip3], the last first; with
// `canonical`, the NaNs of the result are left canonical.
void fournDimensions(float* data, const unsigned long* nn, int ndim, unsigned long ip3, int isign,
                     bool canonical) {
  unsigned long nprev = 1;
  bool leftCanonical = false;
  bool reorderNext = false;  // whether the last dimension's runs left reordered
  for (int idim = ndim; idim >= 1; --idim) {
    const bool reordered = reorderNext;  // this dimension's reversal already done
    reorderNext = false;
    const unsigned long n = nn[idim];
    const unsigned long ip1 = nprev << 1;  // stride of this dimension, floats
    const unsigned long ip2 = ip1 * n;     // run of this dimension, floats

#if MORVANE_VECTOR
    // The last dimension, and with it the reversal of the dimension done next
    // where that has at most kMaxReorderedItems items.
    if (ip1 == 2 && ip2 < ip3 && morvane_simd::level() >= Level::kAvx512) {
      const unsigned long next = idim > 1 ? nn[idim - 1] : 1;
      const unsigned long items = next <= morvane_fft::kMaxReorderedItems ? next : 1;
      if (morvane_fft::fournRunsAvx512(data, n, items, ip3, isign)) {
        nprev *= n;
        reorderNext = items > 1;
        continue;
      }
    }
#endif
    if (ip2 < ip3 && ip2 <= kRunInCache) {
      // Runs of this dimension are independent transforms: a few at a time
      // are reordered and transformed while they are in cache.
      const unsigned long chunk = ip2 >= kRunInCache / 4 ? ip2 : kRunInCache / 4;
      const unsigned long step = chunk < ip3 ? chunk : ip3;
      for (unsigned long r = 0; r < ip3; r += step) {
#if MORVANE_VECTOR
        if (ip1 == 2 && morvane_simd::level() >= Level::kAvx512 &&
            morvane_fft::fournRowsAvx512(data + r, n, step, isign))
          continue;
#endif
        if (!reordered) bitReverse(data + 1 + r, n, ip1, step);
        fournPasses(data + r, ip1, ip2, step, isign, false);
      }
    } else {
      // Runs too long for the cache, and the first dimension (the last done),
      // whose passes may leave the NaNs canonical on their way.
      if (!reordered) bitReverse(data + 1, n, ip1, ip3);
      leftCanonical = fournPasses(data, ip1, ip2, ip3, isign, canonical && idim == 1);
    }
    nprev *= n;
  }
  if (canonical && !leftCanonical) morvane_nan::canonicalise(data + 1, static_cast<long>(ip3));
}

// fourn, leaving the NaNs of the result canonical (see nan.h) only with
// `canonical`: rlft3's forward transform continues from it.
void fournTransform(float* data, unsigned long* nn, int ndim, int isign, bool canonical) {
  unsigned long ntot = 1;
  for (int idim = 1; idim <= ndim; ++idim) {
    if (!isPowerOfTwo(nn[idim])) nrerror("fourn: a dimension size is not a power of 2");
    ntot *= nn[idim];
  }
  const unsigned long ip3 = ntot << 1;  // all floats
  const unsigned long n = nn[1];
  const unsigned long slab = ip3 / n;  // floats of one item of the first dimension
  if (ndim < 3 || n < 4 || slab > kRunInCache || ip3 < kArrayFillingL2)
    return fournDimensions(data, nn, ndim, ip3, isign, canonical);

  // Three dimensions or more, filling L2, in items of the first that fit it: the
  // items k and rev(k) of the first dimension's reordering go through the
  // other dimensions one after the other and trade places while both are in
  // cache, which saves the reordering its own sweep over the array. Items are
  // independent until the first dimension's passes, which come last.
  const int bits = __builtin_ctzl(n);
  unsigned long rk = 0;
  for (unsigned long k = 0; k < n; ++k) {
    if (k <= rk) {
      fournDimensions(data + k * slab, nn + 1, ndim - 1, slab, isign, false);
      if (k < rk) {
        fournDimensions(data + rk * slab, nn + 1, ndim - 1, slab, isign, false);
        morvane_fft::swapItems(data + 1 + k * slab, data + 1 + rk * slab, slab);
      }
    }
    if (k + 1 < n) rk = morvane_fft::reversedIncrement(rk, k, bits);
  }
  const bool leftCanonical = fournPasses(data, slab, ip3, ip3, isign, canonical);
  if (canonical && !leftCanonical) morvane_nan::canonicalise(data + 1, static_cast<long>(ip3));
}

}  // namespace

void four1(float* data, unsigned long nn, int isign) { four1Transform(data, nn, isign, true); }

void realft(float* data, unsigned long n, int isign) {
  if (n < 2 || !isPowerOfTwo(n)) nrerror("realft: length is not a power of 2 of at least 2");
  const unsigned long half = n >> 1;
  double theta = kPi / static_cast<double>(half);
  const float c1 = 0.5f;
  float c2;
  if (isign == 1) {
    c2 = -0.5f;
    four1Transform(data, half, 1, false);
  } else {
    c2 = 0.5f;
    theta = -theta;
  }
  // Untangle the transforms of the even and odd points: pair k is
  // A = Z_k, B = Z_(n/2-k).
  const auto pair = [data, n, c1, c2](unsigned long k, double wr, double wi) {
    untangle(data + 2 * k + 1, data + n - 2 * k + 1, c1, c2, wr, wi);
  };
  // The factors from the table where there is one (the pairs are then
  // independent of one another), else from the recurrence. The AVX-512 pairs
  // of the forward transform leave with their NaNs canonical, so that only the
  // elements outside them need the pass at the end.
  bool pairsCanonical = false;
  if (const double* const w =
          morvane_fft::realftTwiddles(__builtin_ctzl(half), isign == 1 ? 1 : -1)) {
    unsigned long k = 1;
#if MORVANE_VECTOR
    if (morvane_simd::level() >= Level::kAvx512 && (n >> 2) > 1) {
      pairsCanonical = isign == 1;
      morvane_fft::untangleAvx512(data + 3, data + n - 1, (n >> 2) - 1, c1, c2, w + 2,
                                  pairsCanonical);
      k = n >> 2;
    }
#endif
    for (; k + 1 <= (n >> 2); ++k) pair(k, w[2 * k], w[2 * k + 1]);
  } else {
    const Rotation rot(theta);
    double wr = 1.0 + rot.alpha;
    double wi = rot.beta;
    for (unsigned long k = 1; k + 1 <= (n >> 2); ++k) {
      pair(k, wr, wi);
      rot.rotate(wr, wi);
    }
  }

  // The zero and Nyquist frequencies, both real, share the first element.
  const float h = data[1];
  if (isign == 1) {
    data[1] = h + data[2];
    data[2] = h - data[2];
  } else {
    data[1] = c1 * (h + data[2]);
    data[2] = c1 * (h - data[2]);
    four1Transform(data, half, -1, true);
    return;
  }
  if (pairsCanonical) {
    // Left: the first element and Z_(n/4), which no pair touches.
    morvane_nan::canonicalise(data + 1, 2);
    morvane_nan::canonicalise(data + half + 1, 2);
    return;
  }
  morvane_nan::canonicalise(data + 1, static_cast<long>(n));
}

void fourn(float* data, unsigned long* nn, int ndim, int isign) {
  fournTransform(data, nn, ndim, isign, true);
}

namespace {

// rlft3 needs the tensor as one row-major block of nn1*nn2*nn3 floats, and the
// untangling reaches rows through their pointers: every row pointer must sit
// where that block puts it (notOneBlock otherwise).
void requireOneBlock(float*** data, unsigned long nn1, unsigned long nn2, unsigned long nn3) {
  const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(data[1][1]);
  const std::uintptr_t rowBytes = nn3 * sizeof(float);
  for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
    for (unsigned long i2 = 1; i2 <= nn2; ++i2) {
      const std::uintptr_t expected = origin + ((i1 - 1) * nn2 + (i2 - 1)) * rowBytes;
      if (reinterpret_cast<std::uintptr_t>(data[i1][i2]) != expected) notOneBlock();
    }
  }
}

// The index of the row mirrored to i among n (1 is its own mirror).
inline unsigned long mirrored(unsigned long i, unsigned long n) { return i != 1 ? n - i + 2 : 1; }

// rlft3's untangling of the complex transform of the packed tensor into the
// half spectrum (in data) and the highest third-dimension frequency (the edge
// plane, speq), frequency i3 of row (i1, i2) against its mirror.
class Rlft3Untangling {
 public:
  Rlft3Untangling(float*** data, float** speq, unsigned long nn1, unsigned long nn2,
                  unsigned long nn3, int isign)
      : data_(data),
        speq_(speq),
        nn1_(nn1),
        nn2_(nn2),
        nn3_(nn3),
        isign_(isign),
        c2_(static_cast<float>(-0.5 * isign)),
        middle_((nn3 >> 2) + 1) {}

  // Frequency by frequency over every row, the factors from the recurrence.
  void byRecurrence() const {
    const Rotation rot(isign_ * (kTwoPi / static_cast<double>(nn3_)));
    for (unsigned long i1 = 1; i1 <= nn1_; ++i1) {
      const unsigned long j1 = mirrored(i1, nn1_);
      double wr = 1.0;
      double wi = 0.0;
      for (unsigned long i3 = 1; i3 <= middle_; ++i3) {
        for (unsigned long i2 = 1; i2 <= nn2_; ++i2) {
          if (i3 == 1)
            edgePair(i1, j1, i2);
          else
            pair(i1, j1, i2, i3, wr, wi);
        }
        rot.rotate(wr, wi);
      }
    }
  }

#if MORVANE_VECTOR
  // With the factors of the pass table w for nn3 (the factor of frequency i3
  // is entry i3 - 1) and AVX-512. Only the middle column's pairs share
  // elements (each of its elements is untangled twice, once from each side),
  // so the other columns go first, each row's frequencies 2 .. nn3/4 against
  // its mirror four at a time, then the middle column in the order of
  // byRecurrence. In the forward transform the vector pairs leave with their
  // NaNs canonical (see canonicaliseOthers).
  void byTable(const double* w) const {
    for (unsigned long i1 = 1; i1 <= nn1_; ++i1) {
      const unsigned long j1 = mirrored(i1, nn1_);
      for (unsigned long i2 = 1; i2 <= nn2_; ++i2) {
        edgePair(i1, j1, i2);
        if (middle_ > 2)
          morvane_fft::untangleAvx512(&data_[i1][i2][3], &data_[j1][mirrored(i2, nn2_)][nn3_ - 1],
                                      middle_ - 2, kC1, c2_, w + 2, vectorPairsCanonical());
      }
    }
    if (middle_ > 1)
      for (unsigned long i1 = 1; i1 <= nn1_; ++i1)
        for (unsigned long i2 = 1; i2 <= nn2_; ++i2)
          pair(i1, mirrored(i1, nn1_), i2, middle_, w[2 * middle_ - 2], w[2 * middle_ - 1]);
  }
#endif

  // Whether byTable leaves its vector pairs canonical.
  bool vectorPairsCanonical() const { return isign_ == 1; }

  // After byTable with canonical vector pairs: the NaNs of the elements they
  // do not cover, the first and the middle column, canonical.
  void canonicaliseOthers() const {
    for (unsigned long i1 = 1; i1 <= nn1_; ++i1)
      for (unsigned long i2 = 1; i2 <= nn2_; ++i2) {
        morvane_nan::canonicalise(&data_[i1][i2][1], 2);
        if (middle_ > 1) morvane_nan::canonicalise(&data_[i1][i2][2 * middle_ - 1], 2);
      }
  }

 private:
  static constexpr float kC1 = 0.5f;

  // The zero third-dimension frequency of row (i1, i2) against the edge
  // plane, w = 1, in float throughout.
  void edgePair(unsigned long i1, unsigned long j1, unsigned long i2) const {
    const unsigned long j2 = (i2 != 1 ? ((nn2_ - i2) << 1) + 3 : 1);
    float* const a = &data_[i1][i2][1];
    float* const b = &speq_[j1][j2];
    const float er = kC1 * (a[0] + b[0]);
    const float ei = kC1 * (a[1] - b[1]);
    const float orr = -c2_ * (a[1] + b[1]);
    const float oi = c2_ * (a[0] - b[0]);
    a[0] = er + orr;
    a[1] = ei + oi;
    b[0] = er - orr;
    b[1] = -ei + oi;
  }

  // Frequency i3 of row (i1, i2) against its mirror in row (j1, j2'); at the
  // middle frequency nn3/4 + 1 both sides lie in the same column.
  void pair(unsigned long i1, unsigned long j1, unsigned long i2, unsigned long i3, double wr,
            double wi) const {
    untangle(&data_[i1][i2][2 * i3 - 1], &data_[j1][mirrored(i2, nn2_)][nn3_ + 3 - (i3 << 1)], kC1,
             c2_, wr, wi);
  }

  float*** const data_;
  float** const speq_;
  const unsigned long nn1_, nn2_, nn3_;
  const int isign_;
  const float c2_;
  const unsigned long middle_;  // the middle frequency, nn3/4 + 1
};

// Keeps the first complex element of every row of the forward transform: it
// and the packed rows give the highest third-dimension frequency.
void keepEdgePlane(float*** data, float** speq, unsigned long nn1, unsigned long nn2) {
  for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
    for (unsigned long i2 = 1, j2 = 0; i2 <= nn2; ++i2) {
      speq[i1][++j2] = data[i1][i2][1];
      speq[i1][++j2] = data[i1][i2][2];
    }
  }
}

}  // namespace

void rlft3(float*** data, float** speq, unsigned long nn1, unsigned long nn2, unsigned long nn3,
           int isign) {
  if (!isPowerOfTwo(nn1) || !isPowerOfTwo(nn2) || nn3 < 2 || !isPowerOfTwo(nn3))
    nrerror("rlft3: sizes must be powers of 2, the last at least 2");
  // Checked before anything is touched.
  requireOneBlock(data, nn1, nn2, nn3);
  unsigned long nn[4] = {0, nn1, nn2, nn3 >> 1};
  float* const block = &data[1][1][1] - 1;

  if (isign == 1) {
    fournTransform(block, nn, 3, isign, false);
    keepEdgePlane(data, speq, nn1, nn2);
  }

  const Rlft3Untangling untangling(data, speq, nn1, nn2, nn3, isign);
  bool tabled = false;
#if MORVANE_VECTOR
  if (morvane_simd::level() >= Level::kAvx512)
    if (const double* w = morvane_fft::passTwiddles(__builtin_ctzl(nn3) - 1, isign)) {
      untangling.byTable(w);
      tabled = true;
    }
#endif
  if (!tabled) untangling.byRecurrence();

  if (isign == -1)
    fournTransform(block, nn, 3, isign, true);
  else if (tabled && untangling.vectorPairsCanonical())
    untangling.canonicaliseOthers();
  else
    morvane_nan::canonicalise(block + 1, static_cast<long>(nn1 * nn2 * nn3));
  morvane_nan::canonicalise(speq, 1, static_cast<long>(nn1), 1, static_cast<long>(2 * nn2));
}
