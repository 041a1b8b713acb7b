// In-place radix-2 fast Fourier transforms: complex (four1, fourn) and real
// (realft, rlft3) data, decimation in time, unnormalised. The plain passes are
// here; their AVX forms are in fft_avx.cpp, the AVX-512 ones of four1, of
// fourn and of the untangling of realft and rlft3 in fft_avx512.cpp, chosen at
// run time.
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

#include "fft/passes.h"
#include "morvane_errors.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"

namespace {

using morvane_fft::butterfly;
using morvane_fft::kPi;
using morvane_fft::kTwoPi;
using morvane_fft::Rotation;
using morvane_simd::Level;

inline bool isPowerOfTwo(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }

// Advances r, the h-bit reversal of x, to the reversal of x + 1 (x + 1 < 2^h):
// the bits that the increment flips, mirrored.
inline unsigned long reversedIncrement(unsigned long r, unsigned long x, int h) {
  const int low = __builtin_ctzl(x + 1);
  return r ^ (((2UL << low) - 1) << (h - low - 1));
}

inline void swapComplex(float* a, float* b) {
  std::uint64_t x, y;  // one complex float
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  std::memcpy(a, &y, sizeof y);
  std::memcpy(b, &x, sizeof x);
}

// The h-bit reversal of x.
inline unsigned long reversed(unsigned long x, int h) {
  unsigned long r = 0;
  for (int i = 0; i < h; ++i, x >>= 1) r = (r << 1) | (x & 1);
  return r;
}

// Exchanges the items of `width` floats at x and y: whole complex values, and
// eight floats at a time where the items are that long.
inline void swapItems(float* x, float* y, unsigned long width) {
  if (width == 2) return swapComplex(x, y);
  unsigned long o = 0;
  for (; o + 8 <= width; o += 8) {
    float a[8], b[8];
    std::memcpy(a, x + o, sizeof a);
    std::memcpy(b, y + o, sizeof b);
    std::memcpy(x + o, b, sizeof b);
    std::memcpy(y + o, a, sizeof a);
  }
  for (; o < width; o += 2) swapComplex(x + o, y + o);
}

// Many short runs: the pairs (k, rev(k)), k < rev(k), listed once, then
// exchanged in every run.
constexpr unsigned long kListedReversal = 1024;

void bitReverseListed(float* z, unsigned long n, unsigned long width, unsigned long total) {
  const int bits = __builtin_ctzl(n);
  unsigned int pairs[kListedReversal][2];
  unsigned long count = 0;
  unsigned long rk = 0;
  for (unsigned long k = 0; k < n; ++k) {
    if (k < rk) {
      pairs[count][0] = static_cast<unsigned int>(k * width);
      pairs[count][1] = static_cast<unsigned int>(rk * width);
      ++count;
    }
    if (k + 1 < n) rk = reversedIncrement(rk, k, bits);
  }
  for (float* r = z; r < z + total; r += n * width)
    for (unsigned long i = 0; i < count; ++i) swapItems(r + pairs[i][0], r + pairs[i][1], width);
}

// Complex values only, n >= 2^6 of them, one run: with the index bits split as
// k = (a, c, b), a and b three bits each, rev(k) = (rev(b), rev(c), rev(a)).
// The 64 elements with middle bits c (eight rows a of eight consecutive b, a
// cache line each) trade places with the 64 of rev(c), element (a, b) with
// (rev(b), rev(a)): each visit of two such tiles uses up all sixteen lines.
// Within a tile that is its own reversal, each pair is exchanged once.
void bitReverseTiles(float* z, unsigned long n) {
  constexpr int kSideBits = 3;
  constexpr unsigned long kSide = 1UL << kSideBits;
  static constexpr unsigned char kRev[kSide] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int middleBits = __builtin_ctzl(n) - 2 * kSideBits;
  const unsigned long middles = 1UL << middleBits;
  const unsigned long rowStride = 2 * (n >> kSideBits);  // floats from row a to a + 1
  unsigned long rc = 0;
  for (unsigned long c = 0; c < middles; ++c) {
    float* const x = z + 2 * (c << kSideBits);
    float* const y = z + 2 * (rc << kSideBits);
    if (c < rc) {
      for (unsigned long a = 0; a < kSide; ++a)
        for (unsigned long b = 0; b < kSide; ++b)
          swapComplex(x + a * rowStride + 2 * b, y + kRev[b] * rowStride + 2 * kRev[a]);
    } else if (c == rc) {
      for (unsigned long a = 0; a < kSide; ++a)
        for (unsigned long b = 0; b < kSide; ++b)
          if (a * kSide + b < kRev[b] * kSide + kRev[a])
            swapComplex(x + a * rowStride + 2 * b, y + kRev[b] * rowStride + 2 * kRev[a]);
    }
    if (c + 1 < middles) rc = reversedIncrement(rc, c, middleBits);
  }
}

// Bit-reverse the order of n items along one dimension: item k (from 0) of
// `width` floats, at z + k*width within each run of n*width floats, trades
// places with item rev(k), in each of the runs that follow one another up to
// z + total. Many short runs go through a list of pairs, complex values of
// longer runs by tiles (above). Otherwise, with the L index bits split as
// k = (a, c, b) -- a the top h = L/2 bits, b the bottom h, c the middle bit
// when L is odd -- rev(k) = (rev(b), c, rev(a)), and k < rev(k) exactly when
// a < rev(b). So each pair is exchanged once, by loops without data-dependent
// branches: for a group of at most 16 values of a, every b, and within it the
// a of the group below rev(b). The group keeps the lines of the k side few
// (their addresses are a power of two apart and share a handful of cache
// sets). Only data moves, so the order of the exchanges does not matter.
void bitReverse(float* z, unsigned long n, unsigned long width, unsigned long total) {
  if (n < 4) return;  // 0 and 1 are their own reversals
  if (n <= kListedReversal && total > n * width && n * width <= 0xffffffffUL)
    return bitReverseListed(z, n, width, total);
  if (width == 2 && n >= 64) {
    for (float* r = z; r < z + total; r += 2 * n) bitReverseTiles(r, n);
    return;
  }
  const int bits = __builtin_ctzl(n);
  const int h = bits / 2;
  const unsigned long half = 1UL << h;                 // range of a and of b
  const unsigned long middle = 1UL << (bits - 2 * h);  // range of c
  const unsigned long aStride = half * middle;
  const unsigned long group = half < 16 ? half : 16;
  const unsigned long run = n * width;
  for (float* r = z; r < z + total; r += run) {
    for (unsigned long a0 = 0; a0 < half; a0 += group) {
      const unsigned long ra0 = reversed(a0, h);
      unsigned long rb = 0;
      for (unsigned long b = 0; b < half; ++b) {
        const unsigned long aEnd = rb < a0 + group ? rb : a0 + group;
        unsigned long ra = ra0;
        for (unsigned long a = a0; a < aEnd; ++a) {
          for (unsigned long c = 0; c < middle; ++c) {
            float* const x = r + width * (a * aStride + c * half + b);
            float* const y = r + width * (rb * aStride + c * half + ra);
            swapItems(x, y, width);
          }
          ra = reversedIncrement(ra, a, h);
        }
        if (b + 1 < half) rb = reversedIncrement(rb, b, h);
      }
    }
  }
}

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
  bitReverse(data + 1, nn, 2, nn << 1);
  four1Passes(data, nn << 1, isign, canonical);
}

// Floats in a run of one dimension that fourn transforms on its own (256 KiB).
constexpr unsigned long kRunInCache = 1UL << 16;

// fourn, leaving the NaNs of the result canonical (see nan.h) only with
// `canonical`: rlft3's forward transform continues from it.
void fournTransform(float* data, unsigned long* nn, int ndim, int isign, bool canonical) {
  unsigned long ntot = 1;
  for (int idim = 1; idim <= ndim; ++idim) {
    if (!isPowerOfTwo(nn[idim])) nrerror("fourn: a dimension size is not a power of 2");
    ntot *= nn[idim];
  }
  const unsigned long ip3 = ntot << 1;  // all floats
  unsigned long nprev = 1;
  bool leftCanonical = false;
  for (int idim = ndim; idim >= 1; --idim) {
    const unsigned long n = nn[idim];
    const unsigned long ip1 = nprev << 1;  // stride of this dimension, floats
    const unsigned long ip2 = ip1 * n;     // run of this dimension, floats

    if (ip2 < ip3 && ip2 <= kRunInCache) {
      // Runs of this dimension are independent transforms: a few at a time
      // are reordered and transformed while they are in cache.
      const unsigned long chunk = ip2 >= kRunInCache / 4 ? ip2 : kRunInCache / 4;
      const unsigned long step = chunk < ip3 ? chunk : ip3;
      for (unsigned long r = 0; r < ip3; r += step) {
        bitReverse(data + 1 + r, n, ip1, step);
        fournPasses(data + r, ip1, ip2, step, isign, false);
      }
    } else {
      // Runs too long for the cache, and the first dimension (the last done),
      // whose passes may leave the NaNs canonical on their way.
      bitReverse(data + 1, n, ip1, ip3);
      leftCanonical = fournPasses(data, ip1, ip2, ip3, isign, canonical && idim == 1);
    }
    nprev *= n;
  }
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

void rlft3(float*** data, float** speq, unsigned long nn1, unsigned long nn2, unsigned long nn3,
           int isign) {
  if (!isPowerOfTwo(nn1) || !isPowerOfTwo(nn2) || nn3 < 2 || !isPowerOfTwo(nn3))
    nrerror("rlft3: sizes must be powers of 2, the last at least 2");
  // The transform needs the tensor as one row-major block of nn1*nn2*nn3 floats,
  // and the untangling reaches rows through their pointers: every row pointer
  // must sit where that block puts it. Checked before anything is touched.
  const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(data[1][1]);
  const std::uintptr_t rowBytes = nn3 * sizeof(float);
  for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
    for (unsigned long i2 = 1; i2 <= nn2; ++i2) {
      const std::uintptr_t expected = origin + ((i1 - 1) * nn2 + (i2 - 1)) * rowBytes;
      if (reinterpret_cast<std::uintptr_t>(data[i1][i2]) != expected) notOneBlock();
    }
  }

  const float c1 = 0.5f;
  const float c2 = static_cast<float>(-0.5 * isign);
  const Rotation rot(isign * (kTwoPi / static_cast<double>(nn3)));
  unsigned long nn[4] = {0, nn1, nn2, nn3 >> 1};
  float* const block = &data[1][1][1] - 1;

  if (isign == 1) {
    fournTransform(block, nn, 3, isign, false);
    // Keep the first complex element of every row: it and the packed rows give
    // the highest third-dimension frequency below.
    for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
      for (unsigned long i2 = 1, j2 = 0; i2 <= nn2; ++i2) {
        speq[i1][++j2] = data[i1][i2][1];
        speq[i1][++j2] = data[i1][i2][2];
      }
    }
  }

  // The zero third-dimension frequency of row (i1, i2) against the edge plane,
  // w = 1, in float throughout.
  const auto edgePair = [&](unsigned long i1, unsigned long j1, unsigned long i2) {
    const unsigned long j2 = (i2 != 1 ? ((nn2 - i2) << 1) + 3 : 1);
    float* const a = &data[i1][i2][1];
    float* const b = &speq[j1][j2];
    const float er = c1 * (a[0] + b[0]);
    const float ei = c1 * (a[1] - b[1]);
    const float orr = -c2 * (a[1] + b[1]);
    const float oi = c2 * (a[0] - b[0]);
    a[0] = er + orr;
    a[1] = ei + oi;
    b[0] = er - orr;
    b[1] = -ei + oi;
  };
  // Frequency i3 of row (i1, i2) against its mirror in row (j1, j2'); at the
  // middle frequency nn3/4 + 1 both sides lie in the same column.
  const auto pair = [&](unsigned long i1, unsigned long j1, unsigned long i2, unsigned long i3,
                        double wr, double wi) {
    const unsigned long j2 = (i2 != 1 ? nn2 - i2 + 2 : 1);
    untangle(&data[i1][i2][2 * i3 - 1], &data[j1][j2][nn3 + 3 - (i3 << 1)], c1, c2, wr, wi);
  };
  const unsigned long middle = (nn3 >> 2) + 1;

  const double* w = nullptr;
#if MORVANE_VECTOR
  // The factor of frequency i3 is entry i3 - 1 of the pass table for nn3.
  if (morvane_simd::level() >= Level::kAvx512)
    w = morvane_fft::passTwiddles(__builtin_ctzl(nn3) - 1, isign);
#endif
  if (w != nullptr) {
    // Only the middle column's pairs share elements (each of its elements is
    // untangled twice, once from each side), so the other columns go first,
    // each row's frequencies 2 .. nn3/4 against its mirror four at a time,
    // then the middle column in the order of the loop below. In the forward
    // transform the vector pairs leave with their NaNs canonical.
    const bool canonical = isign == 1;
    for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
      const unsigned long j1 = (i1 != 1 ? nn1 - i1 + 2 : 1);
      for (unsigned long i2 = 1; i2 <= nn2; ++i2) {
        edgePair(i1, j1, i2);
#if MORVANE_VECTOR  // w is null otherwise
        if (middle > 2) {
          const unsigned long j2 = (i2 != 1 ? nn2 - i2 + 2 : 1);
          morvane_fft::untangleAvx512(&data[i1][i2][3], &data[j1][j2][nn3 - 1], middle - 2, c1, c2,
                                      w + 2, canonical);
        }
#endif
      }
    }
    if (middle > 1)
      for (unsigned long i1 = 1; i1 <= nn1; ++i1)
        for (unsigned long i2 = 1; i2 <= nn2; ++i2)
          pair(i1, (i1 != 1 ? nn1 - i1 + 2 : 1), i2, middle, w[2 * middle - 2], w[2 * middle - 1]);
    if (canonical) {
      // Left: the first and the middle column, and the edge plane.
      for (unsigned long i1 = 1; i1 <= nn1; ++i1)
        for (unsigned long i2 = 1; i2 <= nn2; ++i2) {
          morvane_nan::canonicalise(&data[i1][i2][1], 2);
          if (middle > 1) morvane_nan::canonicalise(&data[i1][i2][2 * middle - 1], 2);
        }
      morvane_nan::canonicalise(speq, 1, static_cast<long>(nn1), 1, static_cast<long>(2 * nn2));
      return;
    }
  } else {
    for (unsigned long i1 = 1; i1 <= nn1; ++i1) {
      const unsigned long j1 = (i1 != 1 ? nn1 - i1 + 2 : 1);
      double wr = 1.0;
      double wi = 0.0;
      for (unsigned long i3 = 1; i3 <= middle; ++i3) {
        for (unsigned long i2 = 1; i2 <= nn2; ++i2) {
          if (i3 == 1)
            edgePair(i1, j1, i2);
          else
            pair(i1, j1, i2, i3, wr, wi);
        }
        rot.rotate(wr, wi);
      }
    }
  }

  if (isign == -1)
    fournTransform(block, nn, 3, isign, true);
  else
    morvane_nan::canonicalise(block + 1, static_cast<long>(nn1 * nn2 * nn3));
  morvane_nan::canonicalise(speq, 1, static_cast<long>(nn1), 1, static_cast<long>(2 * nn2));
}
