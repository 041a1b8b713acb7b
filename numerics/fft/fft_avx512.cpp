// The Danielson-Lanczos passes of four1 and of fourn and the untangling of
// realft and rlft3 with AVX-512, chosen at run time by fft.cpp where the
// processor has it (the AVX passes of fft_avx.cpp serve the others and the
// short transforms). The sweeps are those of the AVX passes (sweep.h) with four
// (four1) or eight (fourn) complex values to a vector and up to four passes to
// a sweep; from 2^6 elements (four1) or 2^7 (runs of fourn's last dimension)
// the bit reversal and the first three passes share one sweep, tile by tile.
// Runs of 2^3 to 2^9 elements, eight runs or more, go eight at a time through
// a transposed scratch array instead, the reversal in the transpose.
// Each lane performs exactly the plain operations on its element: the
// products in double after exact conversions, rounded to float as the plain
// casts round (four1), or in float (fourn); where the AVX code has addsub, a
// masked subtraction over an addition gives the same two results.

#include "simd/simd.h"

#if MORVANE_VECTOR
// GCC 12 warns of the undefined source operand that its AVX-512 intrinsics pass
// to their unmasked forms (never read); only the intrinsics' headers are quieted.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "fft/passes.h"
#include "simd/nan.h"

#define MORVANE_FFT_TARGET MORVANE_TARGET_AVX512
#include "fft/sweep.h"

namespace morvane_fft {

namespace {

// The even lanes of a 512-bit double vector: the real parts of complex values.
constexpr __mmask8 kReal = 0x55;

// x - y in the real lanes and x + y in the imaginary ones.
MORVANE_TARGET_AVX512 MORVANE_INLINE __m512d subAdd(__m512d x, __m512d y) {
  return _mm512_mask_sub_pd(_mm512_add_pd(x, y), kReal, x, y);
}

// (im, re) of each complex value.
MORVANE_TARGET_AVX512 MORVANE_INLINE __m512d swapParts(__m512d d) {
  return _mm512_permute_pd(d, 0x55);
}

// The sign bits of the real lanes of a 512-bit double vector.
MORVANE_TARGET_AVX512 MORVANE_INLINE __m512d realSigns() {
  return _mm512_castsi512_pd(
      _mm512_setr_epi64(INT64_MIN, 0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN, 0));
}

// t = w * q for four complex floats q, with twiddles (wr0, wr0, wr1, wr1, ...)
// and (-wi0, wi0, -wi1, wi1, ...): real wr*re - wi*im, imaginary wr*im + wi*re,
// in double, rounded to float. The real part is formed as wr*re + (-wi)*im:
// the product with -wi is exactly the negated product, and x + (-y) is x - y,
// NaNs included (a NaN product carries the operand's NaN either way), so one
// addition gives both parts.
MORVANE_TARGET_AVX512 MORVANE_INLINE __m256 twiddleTimes(__m512d wr, __m512d wi, __m256 q) {
  const __m512d d = _mm512_cvtps_pd(q);
  return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(wr, d), _mm512_mul_pd(wi, swapParts(d))));
}

// The table entries m .. m + 3 as (wr_m, wr_m, ..., wr_m+3, wr_m+3) and
// (-wi_m, wi_m, ...).
MORVANE_TARGET_AVX512 MORVANE_INLINE void loadTwiddles(const double* t, __m512d& wr, __m512d& wi) {
  const __m512d v = _mm512_loadu_pd(t);
  wr = _mm512_movedup_pd(v);
  wi = _mm512_xor_pd(_mm512_permute_pd(v, 0xff), realSigns());
}

// Four butterflies of four1 side by side: q <- p - w q, p <- p + w q.
MORVANE_TARGET_AVX512 MORVANE_INLINE void butterflies(__m256& p, __m256& q, __m512d wr,
                                                      __m512d wi) {
  const __m256 t = twiddleTimes(wr, wi, q);
  q = _mm256_sub_ps(p, t);
  p = _mm256_add_ps(p, t);
}

MORVANE_TARGET_AVX512 MORVANE_INLINE __m256 canonicalNans(__m256 v) {
  const __m256 nan =
      _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(morvane_nan::kCanonicalBits)));
  return _mm256_mask_mov_ps(v, _mm256_cmp_ps_mask(v, v, _CMP_UNORD_Q), nan);
}

// four1's lanes: four complex floats to a vector, w * q in double.
struct DoubleTwiddleLanes {
  using V = __m256;
  static constexpr unsigned long kElements = 4;
  static constexpr int kMaxPasses = 4;
  MORVANE_TARGET_AVX512 MORVANE_INLINE static V load(const float* p) { return _mm256_loadu_ps(p); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void storeCanonical(float* p, V v) {
    _mm256_storeu_ps(p, canonicalNans(v));
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void butterfly(V& p, V& q, const double* t) {
    __m512d wr, wi;
    loadTwiddles(t, wr, wi);
    butterflies(p, q, wr, wi);
  }
};

// The factor w[0] of a table in every lane, or the entries (w[0], w[1]) in
// turn, with the imaginary parts signed as twiddleTimes takes them.
MORVANE_TARGET_AVX512 MORVANE_INLINE void splatTwiddle(const double* t, __m512d& wr, __m512d& wi) {
  wr = _mm512_set1_pd(t[0]);
  wi = _mm512_setr_pd(-t[1], t[1], -t[1], t[1], -t[1], t[1], -t[1], t[1]);
}
MORVANE_TARGET_AVX512 MORVANE_INLINE void alternateTwiddles(const double* t, __m512d& wr,
                                                            __m512d& wi) {
  wr = _mm512_setr_pd(t[0], t[0], t[2], t[2], t[0], t[0], t[2], t[2]);
  wi = _mm512_setr_pd(-t[1], t[1], -t[3], t[3], -t[1], t[1], -t[3], t[3]);
}

// The first three passes (butterflies one, two and four elements apart) in one
// sweep over the complex elements z[0 .. count), count a multiple of eight. Per
// run e0 .. e7: pass one pairs (e0, e1), (e2, e3), ... with w1[0]; pass two
// (e0, e2) and (e4, e6) with w2[0], (e1, e3) and (e5, e7) with w2[1]; pass three
// (e_i, e_i+4) with w3[i]. The lanes are shuffled between the passes so that
// each vector holds one side of four butterflies. Factors supplies the three
// passes' butterflies: first(p, q), second(p, q) and third(p, q).
template <class Factors>
MORVANE_TARGET_AVX512 MORVANE_INLINE void firstThreeSweep(float* z, unsigned long count,
                                                          const Factors& f) {
  const __m256i evens = _mm256_setr_epi64x(0, 2, 4, 6), odds = _mm256_setr_epi64x(1, 3, 5, 7);
  for (unsigned long i = 0; i < count; i += 8) {
    float* const p = z + 2 * i;
    const __m256d lo = _mm256_castps_pd(_mm256_loadu_ps(p));             // e0 e1 e2 e3
    const __m256d hi = _mm256_castps_pd(_mm256_loadu_ps(p + 8));         // e4 e5 e6 e7
    __m256 x = _mm256_castpd_ps(_mm256_permutex2var_pd(lo, evens, hi));  // e0 e2 e4 e6
    __m256 y = _mm256_castpd_ps(_mm256_permutex2var_pd(lo, odds, hi));   // e1 e3 e5 e7
    f.first(x, y);
    const __m256d xd = _mm256_castps_pd(x), yd = _mm256_castps_pd(y);
    __m256 u = _mm256_castpd_ps(_mm256_unpacklo_pd(xd, yd));  // e0 e1 e4 e5
    __m256 v = _mm256_castpd_ps(_mm256_unpackhi_pd(xd, yd));  // e2 e3 e6 e7
    f.second(u, v);
    __m256 s = _mm256_permute2f128_ps(u, v, 0x20);  // e0 e1 e2 e3
    __m256 t = _mm256_permute2f128_ps(u, v, 0x31);  // e4 e5 e6 e7
    f.third(s, t);
    _mm256_storeu_ps(p, s);
    _mm256_storeu_ps(p + 8, t);
  }
}

// The butterflies of the first three passes with the twiddles of each, of
// Base's type Twiddle, and Base's butterflies: first(p, q), second(p, q) and
// third(p, q), as firstThreeSweep takes them.
template <class Base>
struct FirstThree : Base {
  typename Base::Twiddle ar, ai, br, bi, cr, ci;
  MORVANE_TARGET_AVX512 MORVANE_INLINE void first(__m256& p, __m256& q) const {
    Base::apply(p, q, ar, ai);
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE void second(__m256& p, __m256& q) const {
    Base::apply(p, q, br, bi);
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE void third(__m256& p, __m256& q) const {
    Base::apply(p, q, cr, ci);
  }
};

struct DoubleButterflies {
  typedef __m512d Twiddle;
  MORVANE_TARGET_AVX512 MORVANE_INLINE static __m512d splat(double x) { return _mm512_set1_pd(x); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static __m512d splatImaginary(double x) {
    return _mm512_setr_pd(-x, x, -x, x, -x, x, -x, x);
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void apply(__m256& p, __m256& q, __m512d wr,
                                                         __m512d wi) {
    butterflies(p, q, wr, wi);
  }
};

// four1's first three passes, w * q in double.
struct DoubleFirstThree : FirstThree<DoubleButterflies> {
  MORVANE_TARGET_AVX512 MORVANE_INLINE DoubleFirstThree(const double* w1, const double* w2,
                                                        const double* w3) {
    splatTwiddle(w1, ar, ai);
    alternateTwiddles(w2, br, bi);
    loadTwiddles(w3, cr, ci);
  }
};

MORVANE_TARGET_AVX512 void firstThreePasses(float* z, unsigned long count, const double* w1,
                                            const double* w2, const double* w3) {
  firstThreeSweep(z, count, DoubleFirstThree(w1, w2, w3));
}

// Passes first .. last (numbered from 1, butterflies 2^(s-1) elements apart)
// over z[0 .. count), count at least eight: the first three together, then
// four at a time (fewer where that would leave one behind). With `canonical`,
// the results leave with their NaNs canonical.
MORVANE_TARGET_AVX512 void passRange(float* z, unsigned long count, int first, int last,
                                     const double* const* w, bool canonical) {
  int s = first;
  if (s == 1) {
    firstThreePasses(z, count, w[1], w[2], w[3]);
    s = 4;
    if (s > last && canonical) morvane_nan::canonicalise(z, static_cast<long>(2 * count));
  }
  sweepPasses<DoubleTwiddleLanes>(z, count, s, last, w, canonical);
}

}  // namespace

// With tables, from eight complex elements up, blocked as blockedPasses says.
// Shorter transforms, and any without tables, go to the AVX passes.
MORVANE_TARGET_AVX512 void four1PassesAvx512(float* data, unsigned long n, int isign,
                                             bool canonical) {
  const unsigned long count = n >> 1;  // complex elements
  if (count < 8) return four1PassesAvx(data, n, isign, canonical);
  const int passes = __builtin_ctzl(count);
  const double* w[64];
  if (!passTables(w + 1, 0, passes, isign)) return four1PassesAvx(data, n, isign, canonical);
  float* const z = data + 1;
  blockedPasses<passRange>(z, count, passes, w, canonical);
}

namespace {

// q <- p - t, p <- p + t with t = w * q in float: (wr re - wi im, wr im + wi re)
// per element, wr and wi repeated for both parts of each.
MORVANE_TARGET_AVX512 MORVANE_INLINE void floatButterflies(__m512& p, __m512& q, __m512 wr,
                                                           __m512 wi) {
  const __m512 a = _mm512_mul_ps(wr, q);
  const __m512 b = _mm512_mul_ps(wi, _mm512_permute_ps(q, 0xb1));
  const __m512 t = _mm512_mask_sub_ps(_mm512_add_ps(a, b), 0x5555, a, b);
  q = _mm512_sub_ps(p, t);
  p = _mm512_add_ps(p, t);
}
MORVANE_TARGET_AVX512 MORVANE_INLINE void floatButterflies(__m256& p, __m256& q, __m256 wr,
                                                           __m256 wi) {
  const __m256 t =
      _mm256_addsub_ps(_mm256_mul_ps(wr, q), _mm256_mul_ps(wi, _mm256_permute_ps(q, 0xb1)));
  q = _mm256_sub_ps(p, t);
  p = _mm256_add_ps(p, t);
}

// fourn's lanes: eight complex floats to a vector, w * q in float, with the
// factors of eight consecutive table entries (butterfly, along the last
// dimension) or one factor for the whole vector (columnButterfly, along the
// others).
struct FloatTwiddleLanes {
  using V = __m512;
  static constexpr unsigned long kElements = 8;
  static constexpr int kMaxPasses = 4;
  MORVANE_TARGET_AVX512 MORVANE_INLINE static V load(const float* p) { return _mm512_loadu_ps(p); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void storeCanonical(float* p, V v) {
    const __m512 nan =
        _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<int>(morvane_nan::kCanonicalBits)));
    _mm512_storeu_ps(p, _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q), nan));
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void butterfly(V& p, V& q, const double* t) {
    const __m256 lo = _mm512_cvtpd_ps(_mm512_loadu_pd(t));      // wr0 wi0 .. wr3 wi3
    const __m256 hi = _mm512_cvtpd_ps(_mm512_loadu_pd(t + 8));  // wr4 wi4 .. wr7 wi7
    const __m512 v = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    floatButterflies(p, q, _mm512_moveldup_ps(v), _mm512_movehdup_ps(v));
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void columnButterfly(V& p, V& q, const float* f) {
    floatButterflies(p, q, _mm512_set1_ps(f[0]), _mm512_set1_ps(f[1]));
  }
};

struct FloatButterflies {
  typedef __m256 Twiddle;
  MORVANE_TARGET_AVX512 MORVANE_INLINE static __m256 splat(double x) {
    return _mm256_set1_ps(static_cast<float>(x));
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static __m256 splatImaginary(double x) { return splat(x); }
  MORVANE_TARGET_AVX512 MORVANE_INLINE static void apply(__m256& p, __m256& q, __m256 wr,
                                                         __m256 wi) {
    floatButterflies(p, q, wr, wi);
  }
};

// The seven factors of the first three passes in every lane, as Base's
// Twiddle (the imaginary parts through splatImaginary): pass one's w1[0] (f = 0), pass two's w2[0],
// w2[1] (1, 2), pass three's w3[0] .. w3[3] (3 .. 6); apply(p, q, f) is Base's butterfly with f.
template <class Base>
struct SplatFirstThree : Base {
  typename Base::Twiddle r[7], i[7];
  MORVANE_TARGET_AVX512 MORVANE_INLINE SplatFirstThree(const double* w1, const double* w2,
                                                       const double* w3) {
    const double* const t[7] = {w1, w2, w2 + 2, w3, w3 + 2, w3 + 4, w3 + 6};
    for (int f = 0; f < 7; ++f) {
      r[f] = Base::splat(t[f][0]);
      i[f] = Base::splatImaginary(t[f][1]);
    }
  }
  MORVANE_TARGET_AVX512 MORVANE_INLINE void apply(__m256& p, __m256& q, int f) const {
    Base::apply(p, q, r[f], i[f]);
  }
};

// Transposes four vectors of four complex values: x[k] lane l to x[l] lane k.
MORVANE_TARGET_AVX512 MORVANE_INLINE void transposeFour(__m256* x) {
  const __m256d x0 = _mm256_castps_pd(x[0]), x1 = _mm256_castps_pd(x[1]);
  const __m256d x2 = _mm256_castps_pd(x[2]), x3 = _mm256_castps_pd(x[3]);
  const __m256d t0 = _mm256_unpacklo_pd(x0, x1), t1 = _mm256_unpackhi_pd(x0, x1);
  const __m256d t2 = _mm256_unpacklo_pd(x2, x3), t3 = _mm256_unpackhi_pd(x2, x3);
  x[0] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
  x[1] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
  x[2] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
  x[3] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// One tile of the reversal (see bitReverseTiles in bit_reversal.h) with the
// first three passes: the tile at `out` (eight rows a of eight consecutive
// complex values b, rows outStride floats apart) receives element
// (rev(b), rev(a)) of the tile at `in`, then each of its rows goes through
// the passes as in firstThreeSweep. Row rev(b) of `in` is column b of `out`,
// its lanes rows 0 4 2 6 (lo) and 1 5 3 7 (hi), so it is loaded as it stands,
// the butterflies pair whole vectors, and transposes put the rows back, each
// stored where its lane says. Everything is read before anything is written,
// so in and out may be the same tile.
template <class Factors>
MORVANE_TARGET_AVX512 MORVANE_INLINE void reversedTile(const float* in, unsigned long inStride,
                                                       float* out, unsigned long outStride,
                                                       const Factors& f) {
  static constexpr int kRev[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  __m256 lo[8], hi[8];
#pragma GCC unroll 8
  for (int b = 0; b < 8; ++b) {
    const float* const row = in + kRev[b] * inStride;
    lo[b] = _mm256_loadu_ps(row);      // rows 0 4 2 6 of column b
    hi[b] = _mm256_loadu_ps(row + 8);  // rows 1 5 3 7
  }
#pragma GCC unroll 8
  for (int b = 0; b < 8; b += 2) {
    f.apply(lo[b], lo[b + 1], 0);
    f.apply(hi[b], hi[b + 1], 0);
  }
#pragma GCC unroll 8
  for (int b = 0; b < 8; ++b) {
    if (b & 2) continue;
    f.apply(lo[b], lo[b + 2], 1 + (b & 1));
    f.apply(hi[b], hi[b + 2], 1 + (b & 1));
  }
#pragma GCC unroll 8
  for (int b = 0; b < 4; ++b) {
    f.apply(lo[b], lo[b + 4], 3 + b);
    f.apply(hi[b], hi[b + 4], 3 + b);
  }
  __m256* const quarters[4] = {lo, lo + 4, hi, hi + 4};
  for (__m256* q : quarters) transposeFour(q);
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    _mm256_storeu_ps(out + kRev[i] * outStride, lo[i]);
    _mm256_storeu_ps(out + kRev[i] * outStride + 8, lo[4 + i]);
    _mm256_storeu_ps(out + kRev[4 + i] * outStride, hi[i]);
    _mm256_storeu_ps(out + kRev[4 + i] * outStride + 8, hi[4 + i]);
  }
}

// The reversal of the count complex elements z[0 .. count), count at least
// 2^6, and the first three passes over the result (their butterflies those of
// Base, their factors from w1, w2 and w3), in one sweep: tile c and tile
// rev(c) of bitReverseTiles give each other's contents, each tile pair once
// (through a buffer for the first of the two).
template <class Base>
MORVANE_TARGET_AVX512 void reversedFirstThree(float* z, unsigned long count, const double* w1,
                                              const double* w2, const double* w3) {
  const SplatFirstThree<Base> f(w1, w2, w3);
  const int middleBits = __builtin_ctzl(count) - 6;
  const unsigned long middles = 1UL << middleBits;
  const unsigned long rowStride = 2 * (count >> 3);
  alignas(64) float tile[8 * 16];
  unsigned long rc = 0;
  for (unsigned long c = 0; c < middles; ++c) {
    float* const x = z + 16 * c;
    float* const y = z + 16 * rc;
    if (c < rc) {
      reversedTile(y, rowStride, tile, 16, f);
      reversedTile(x, rowStride, y, rowStride, f);
      for (int a = 0; a < 8; ++a)
        _mm512_storeu_ps(x + a * rowStride, _mm512_load_ps(tile + 16 * a));
    } else if (c == rc) {
      reversedTile(x, rowStride, x, rowStride, f);
    }
    if (c + 1 < middles) rc = reversedIncrement(rc, c, middleBits);
  }
}

// The first three passes of fourn along the last dimension (butterflies one,
// two and four elements apart) in one sweep over the complex elements
// z[0 .. count), count a multiple of eight: the pairs and the shuffles of
// fourn's first three passes along the last dimension, w * q in float.
struct FloatFirstThree : FirstThree<FloatButterflies> {
  MORVANE_TARGET_AVX512 MORVANE_INLINE FloatFirstThree(const double* w1, const double* w2,
                                                       const double* w3) {
    const auto f = [](double x) { return static_cast<float>(x); };
    ar = _mm256_set1_ps(f(w1[0]));
    ai = _mm256_set1_ps(f(w1[1]));
    const float r0 = f(w2[0]), i0 = f(w2[1]), r1 = f(w2[2]), i1 = f(w2[3]);
    br = _mm256_setr_ps(r0, r0, r1, r1, r0, r0, r1, r1);
    bi = _mm256_setr_ps(i0, i0, i1, i1, i0, i0, i1, i1);
    const __m256 c = _mm512_cvtpd_ps(_mm512_loadu_pd(w3));  // wr0 wi0 .. wr3 wi3
    cr = _mm256_moveldup_ps(c);
    ci = _mm256_movehdup_ps(c);
  }
};

MORVANE_TARGET_AVX512 void firstThreeRowPasses(float* z, unsigned long count, const double* w1,
                                               const double* w2, const double* w3) {
  firstThreeSweep(z, count, FloatFirstThree(w1, w2, w3));
}

// fourn's passes first .. last - 1 along the last dimension (pass s with
// butterflies 2^s elements apart, w[s] its table) over z[0 .. count): the
// first three together, then up to four to a sweep.
MORVANE_TARGET_AVX512 void rowSweeps(float* z, unsigned long count, int first, int last,
                                     const double* const* w) {
  int s = first;
  if (s == 0) {
    firstThreeRowPasses(z, count, w[0], w[1], w[2]);
    s = 3;
  }
  while (s < last) {
    const int k = passesPerSweep(last - s, FloatTwiddleLanes::kMaxPasses);
    fusedPasses<FloatTwiddleLanes, false>(k, z, count, 1UL << s, w + s);
    s += k;
  }
}

}  // namespace

// four1 with AVX-512 from 2^6 complex elements up where every pass has its
// table: the reversal fused with the first three passes, then the others as
// four1PassesAvx512 runs them. Returns false, with data untouched, otherwise.
MORVANE_TARGET_AVX512 bool four1Avx512(float* data, unsigned long nn, int isign, bool canonical) {
  if (nn < 64) return false;
  const int passes = __builtin_ctzl(nn);
  const double* w[64];
  if (!passTables(w + 1, 0, passes, isign)) return false;
  float* const z = data + 1;
  reversedFirstThree<DoubleButterflies>(z, nn, w[1], w[2], w[3]);
  blockedPasses<passRange>(z, nn, passes, w, canonical, 3);
  return true;
}

// fourn along the last dimension, n complex elements to a run (2^7 .. 2^11,
// every pass with its table), over the runs of data[1 .. total]: each run's
// reversal fused with its first three passes, then the others. Returns false,
// with data untouched, otherwise.
MORVANE_TARGET_AVX512 bool fournRowsAvx512(float* data, unsigned long n, unsigned long total,
                                           int isign) {
  if (n < 128 || n > 2048) return false;
  const int passes = __builtin_ctzl(n);
  const double* w[64];
  if (!passTables(w, 0, passes, isign)) return false;
  float* const z = data + 1;
  for (unsigned long r = 0; r < total; r += 2 * n)
    reversedFirstThree<FloatButterflies>(z + r, n, w[0], w[1], w[2]);
  rowSweeps(z, total >> 1, 3, passes, w);
  return true;
}

namespace {

// Transposes eight vectors of eight complex values: x[k] element l to x[l]
// element k. Values only move.
MORVANE_TARGET_AVX512 MORVANE_INLINE void transposeEight(__m512d* x) {
  __m512d b[8], c[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; k += 2) {
    b[k] = _mm512_unpacklo_pd(x[k], x[k + 1]);      // elements 0 2 4 6 of x[k], x[k + 1] in turn
    b[k + 1] = _mm512_unpackhi_pd(x[k], x[k + 1]);  // elements 1 3 5 7
  }
  const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
#pragma GCC unroll 2
  for (int g = 0; g < 8; g += 4)
#pragma GCC unroll 2
    for (int o = 0; o < 2; ++o) {
      // Element o and 4 + o (low), 2 + o and 6 + o (high) of x[g] .. x[g + 3].
      c[g + o] = _mm512_permutex2var_pd(b[g + o], low, b[g + 2 + o]);
      c[g + 2 + o] = _mm512_permutex2var_pd(b[g + o], high, b[g + 2 + o]);
    }
#pragma GCC unroll 4
  for (int e = 0; e < 4; ++e) {
    x[e] = _mm512_shuffle_f64x2(c[e], c[e + 4], 0x44);
    x[e + 4] = _mm512_shuffle_f64x2(c[e], c[e + 4], 0xee);
  }
}

// The scratch array of fournRunsAvx512: n rows of eight complex values.
constexpr unsigned long kRunsScratch = 8192;  // floats (32 KiB)

// K consecutive passes over the rows of fournRunsAvx512's scratch array s, each
// row one vector, the first pass pairing rows h apart: the butterflies and
// factors of fusedColumnPasses with a stride of one vector, the factors (in
// float, as that rounds them) from f[l], the factors of pass l, at 2m, 2m + 1.
template <int K>
MORVANE_TARGET_AVX512 void scratchPasses(float* s, unsigned long rows, unsigned long h,
                                         const float* const* f) {
  constexpr int kWays = 1 << K;
  constexpr unsigned long kFloats = 2 * FloatTwiddleLanes::kElements;
  for (unsigned long b = 0; b < rows; b += h << K)
    for (unsigned long j = 0; j < h; ++j) {
      float* const base = s + kFloats * (b + j);
      __m512 x[kWays];
#pragma GCC unroll 16
      for (int k = 0; k < kWays; ++k) x[k] = _mm512_load_ps(base + kFloats * k * h);
#pragma GCC unroll 4
      for (int l = 0; l < K; ++l) {
#pragma GCC unroll 16
        for (int k = 0; k < kWays; ++k) {
          if ((k >> l) & 1) continue;
          FloatTwiddleLanes::columnButterfly(x[k], x[k + (1 << l)],
                                             f[l] + 2 * (j + (k & ((1 << l) - 1)) * h));
        }
      }
#pragma GCC unroll 16
      for (int k = 0; k < kWays; ++k) _mm512_store_ps(base + kFloats * k * h, x[k]);
    }
}

}  // namespace

// fourn along the last dimension, runs of n complex values (8 <= n <= 512),
// eight runs at a time: they are transposed into a scratch array whose row e
// holds element rev(e) of each, so that the reversal costs no sweep of its
// own and every pass pairs whole rows, as along any other dimension
// (scratchPasses: the butterflies and factors of columnSweeps with a stride
// of eight elements), and transposed back. With `items` above 1 (at most
// kMaxReorderedItems), each group of `items` consecutive runs is also
// reordered as the next dimension's reversal reorders it: a run leaves at the
// place of its bit-reversed index in its group. The runs are taken so that
// each batch of eight holds whole pairs of that reordering, and all eight are
// read before any is written. Returns false, with data untouched, where it
// does not apply (fewer than eight runs, or runs out of range).
MORVANE_TARGET_AVX512 bool fournRunsAvx512(float* data, unsigned long n, unsigned long items,
                                           unsigned long total, int isign) {
  constexpr unsigned long kBatch = 8;
  constexpr unsigned long kFloats = 2 * FloatTwiddleLanes::kElements;
  const unsigned long runs = total / (2 * n);
  if (n < kBatch || kFloats * n > kRunsScratch || runs % kBatch != 0 || items == 0 ||
      items > kMaxReorderedItems || runs % items != 0)
    return false;
  const int passes = __builtin_ctzl(n);
  const double* w[64];
  if (!passTables(w, 0, passes, isign)) return false;

  // The order of the runs within a group, from[i] to to[i]: the pairs of the
  // reordering first, then the runs that stay.
  unsigned short from[kMaxReorderedItems], to[kMaxReorderedItems];
  {
    const int bits = __builtin_ctzl(items);
    unsigned long pairs = 0, stay = items;
    unsigned long rk = 0;
    for (unsigned long k = 0; k < items; ++k) {
      if (k < rk) {
        from[pairs] = to[pairs + 1] = static_cast<unsigned short>(k);
        from[pairs + 1] = to[pairs] = static_cast<unsigned short>(rk);
        pairs += 2;
      } else if (k == rk) {
        --stay;
        from[stay] = to[stay] = static_cast<unsigned short>(k);
      }
      if (k + 1 < items) rk = reversedIncrement(rk, k, bits);
    }
  }
  unsigned short reversedRow[kRunsScratch / kFloats];
  {
    unsigned long re = 0;
    for (unsigned long e = 0; e < n; ++e) {
      reversedRow[e] = static_cast<unsigned short>(re);
      if (e + 1 < n) re = reversedIncrement(re, e, passes);
    }
  }

  // The factors of every pass rounded to float, pass s's 2^s of them from
  // float 2 (2^s - 1) on.
  float factors[2 * kRunsScratch / kFloats];
  const float* f[64];
  for (int s = 0; s < passes; ++s) {
    float* const fs = factors + 2 * ((1UL << s) - 1);
    f[s] = fs;
    for (unsigned long m = 0; m < 2 * (1UL << s); ++m) fs[m] = static_cast<float>(w[s][m]);
  }

  alignas(64) float scratch[kRunsScratch];
  float* const z = data + 1;
  const unsigned long run = 2 * n;
  for (unsigned long b = 0; b < runs; b += kBatch) {
    const float* in[kBatch];
    float* out[kBatch];
    for (unsigned long t = 0; t < kBatch; ++t) {
      const unsigned long q = b + t, i = q % items, group = q - i;
      in[t] = z + run * (group + from[i]);
      out[t] = z + run * (group + to[i]);
    }
    for (unsigned long e = 0; e < n; e += kBatch) {
      __m512d x[kBatch];
#pragma GCC unroll 8
      for (unsigned long t = 0; t < kBatch; ++t) x[t] = _mm512_loadu_pd(in[t] + 2 * e);
      transposeEight(x);
#pragma GCC unroll 8
      for (unsigned long t = 0; t < kBatch; ++t)
        _mm512_store_pd(scratch + kFloats * reversedRow[e + t], x[t]);
    }
    for (int s = 0; s < passes;) {
      const int k = passesPerSweep(passes - s, FloatTwiddleLanes::kMaxPasses);
      morvane_simd::withCount<FloatTwiddleLanes::kMaxPasses>(
          k, [&](auto count) MORVANE_LAMBDA_INLINE {
            scratchPasses<decltype(count)::value>(scratch, n, 1UL << s, f + s);
          });
      s += k;
    }
    for (unsigned long e = 0; e < n; e += kBatch) {
      __m512d x[kBatch];
#pragma GCC unroll 8
      for (unsigned long t = 0; t < kBatch; ++t) x[t] = _mm512_load_pd(scratch + kFloats * (e + t));
      transposeEight(x);
#pragma GCC unroll 8
      for (unsigned long t = 0; t < kBatch; ++t) _mm512_storeu_pd(out[t] + 2 * e, x[t]);
    }
  }
  return true;
}

// fourn's passes along a dimension with a stride of 16 floats or more, or
// along the last dimension when it has eight elements or more, where every
// pass has its table: those whose butterflies stay within 4096 floats (16 KiB)
// block by block, each block done before the next is touched, then the others
// over the whole of data[1 .. ip3], up to four passes to a sweep. Other
// dimensions go to the AVX passes.
MORVANE_TARGET_AVX512 bool fournPassesAvx512(float* data, unsigned long ip1, unsigned long ip2,
                                             unsigned long ip3, int isign, bool canonical) {
  constexpr unsigned long kFloats = 2 * FloatTwiddleLanes::kElements;
  const int passes = ip2 > ip1 ? __builtin_ctzl(ip2 / ip1) : 0;
  const double* w[64];
  const bool tabled = ((ip1 >= kFloats && passes > 0) || (ip1 == 2 && passes >= 3)) &&
                      passTables(w, 0, passes, isign);
  if (!tabled) {
    fournPassesAvx(data, ip1, ip2, ip3, isign);
    return false;
  }
  float* const z = data + 1;
  constexpr unsigned long kBlock = 4096;
  // Element lines 4 KiB apart or a multiple of that (the span of L1's 64 sets)
  // share one set, and the sixteen of a sweep of four passes overflow its
  // twelve ways: from there on, three passes to a sweep.
  constexpr unsigned long kOneSet = 1024;  // floats
  if (ip1 == 2) {
    // Along the last dimension, at least eight elements long.
    constexpr int kBlockPasses = 11;  // 2^11 elements, kBlock floats
    const unsigned long count = ip3 >> 1;
    if (passes > kBlockPasses) {
      for (unsigned long off = 0; off < ip3; off += kBlock)
        rowSweeps(z + off, kBlock >> 1, 0, kBlockPasses, w);
      rowSweeps(z, count, kBlockPasses, passes, w);
    } else {
      rowSweeps(z, count, 0, passes, w);
    }
    return false;
  }
  int done = 0;
  if (ip2 > kBlock && kBlock >= 2 * ip1) {
    const int top = __builtin_ctzl(kBlock / ip1);
    for (unsigned long off = 0; off < ip3; off += kBlock)
      columnSweeps<FloatTwiddleLanes>(z + off, ip1, 0, top, kBlock, w, false, kOneSet);
    done = top;
  }
  return columnSweeps<FloatTwiddleLanes>(z, ip1, done, passes, ip3, w, canonical, kOneSet);
}

namespace {

// Four untangling pairs of untangleAvx512 from A at pa and B at pb + 6 down to
// pb (B_k+3 .. B_k in memory order), factors from wk; with Masked, only the
// pairs under the masks: A's in the low lanes, B's in the high ones.
template <bool Masked>
MORVANE_TARGET_AVX512 MORVANE_INLINE void untangleFour(float* pa, float* pb, const double* wk,
                                                       __mmask8 lowMask, __mmask8 highMask,
                                                       __m256 half, __m256 odd, bool canonical) {
  const __m512d negateImaginary = _mm512_castsi512_pd(
      _mm512_setr_epi64(0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN));
  const __m256 va = Masked ? _mm256_maskz_loadu_ps(lowMask, pa) : _mm256_loadu_ps(pa);
  const __m256 vbMemory = Masked ? _mm256_maskz_loadu_ps(highMask, pb) : _mm256_loadu_ps(pb);
  const __m256 vb = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(vbMemory), 0x1b));
  const __m256 sum = _mm256_add_ps(va, vb);   // a_re + b_re, a_im + b_im
  const __m256 diff = _mm256_sub_ps(va, vb);  // a_re - b_re, a_im - b_im
  // E = (c1 (a_re + b_re), c1 (a_im - b_im)); O = (-c2 (a_im + b_im), c2 (a_re - b_re)).
  const __m256 e = _mm256_mul_ps(half, _mm256_blend_ps(sum, diff, 0xaa));
  const __m256 o = _mm256_mul_ps(odd, _mm256_permute_ps(_mm256_blend_ps(diff, sum, 0xaa), 0xb1));
  const __m512d v = Masked ? _mm512_maskz_loadu_pd(lowMask, wk) : _mm512_loadu_pd(wk);
  const __m512d wr = _mm512_movedup_pd(v);
  const __m512d wi = _mm512_permute_pd(v, 0xff);
  const __m512d ed = _mm512_cvtps_pd(e), od = _mm512_cvtps_pd(o);
  const __m512d m = _mm512_mul_pd(wr, od);             // wr o_re, wr o_im
  const __m512d q = _mm512_mul_pd(wi, swapParts(od));  // wi o_im, wi o_re
  // A = (e_re + wr o_re - wi o_im, e_im + wr o_im + wi o_re);
  // B = (e_re - wr o_re + wi o_im, -e_im + wr o_im + wi o_re).
  __m256 na = _mm512_cvtpd_ps(subAdd(_mm512_add_pd(ed, m), q));
  __m256 nb = _mm512_cvtpd_ps(_mm512_add_pd(subAdd(_mm512_xor_pd(ed, negateImaginary), m), q));
  if (canonical) {
    na = canonicalNans(na);
    nb = canonicalNans(nb);
  }
  nb = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(nb), 0x1b));
  if (Masked) {
    _mm256_mask_storeu_ps(pa, lowMask, na);
    _mm256_mask_storeu_ps(pb, highMask, nb);
  } else {
    _mm256_storeu_ps(pa, na);
    _mm256_storeu_ps(pb, nb);
  }
}

}  // namespace

// The untangling pairs k = 0 .. count - 1 of realft and rlft3 (see untangle
// in fft.cpp): A_k the complex value at a + 2k, B_k the one at b - 2k, w the
// table entries from w onward. Four pairs to a vector, A side by side and B
// reversed into the same lanes; the last few under masks. No pair shares an
// element with another, so their order is free. With `canonical`, every NaN
// of the results is written canonical.
MORVANE_TARGET_AVX512 void untangleAvx512(float* a, float* b, unsigned long count, float c1,
                                          float c2, const double* w, bool canonical) {
  const __m256 half = _mm256_set1_ps(c1);
  const __m256 odd = _mm256_setr_ps(-c2, c2, -c2, c2, -c2, c2, -c2, c2);
  unsigned long k = 0;
  for (; k + 4 <= count; k += 4)
    untangleFour<false>(a + 2 * k, b - 2 * (k + 3), w + 2 * k, 0xff, 0xff, half, odd, canonical);
  if (k < count) {
    const unsigned long left = count - k;
    const __mmask8 lowMask = static_cast<__mmask8>((1u << (2 * left)) - 1);
    const __mmask8 highMask = static_cast<__mmask8>(0xffu << (8 - 2 * left));
    untangleFour<true>(a + 2 * k, b - 2 * (k + 3), w + 2 * k, lowMask, highMask, half, odd,
                       canonical);
  }
}

}  // namespace morvane_fft

#endif
