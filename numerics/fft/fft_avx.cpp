// The Danielson-Lanczos passes of four1 and fourn with AVX intrinsics, chosen
// at run time by fft.cpp where the processor has AVX. Each vector lane performs
// exactly the plain butterfly's operations on one element (conversions to and
// from double are exact and round to nearest, as the plain casts do).
// Butterflies of one pass touch disjoint elements, so running several
// twiddles' butterflies side by side, block after block, gives the same bits;
// so does taking an element through two or three passes before the next
// element, since each element still meets its butterflies in pass order. The
// twiddles come from the recurrence in its usual order, or from its tables.

#include "simd/simd.h"

#if MORVANE_VECTOR
#include <immintrin.h>

#include <algorithm>

#include "fft/passes.h"
#include "simd/nan.h"

#define MORVANE_FFT_TARGET MORVANE_TARGET_AVX
#include "fft/sweep.h"

namespace morvane_fft {

namespace {
// t = w * q for two complex floats q, with twiddles (wr0, wr0, wr1, wr1) and
// (wi0, wi0, wi1, wi1): real wr*re - wi*im, imaginary wr*im + wi*re, in double.
MORVANE_TARGET_AVX inline __m128 twiddleTimes(__m256d wr, __m256d wi, __m128 q) {
  const __m256d d = _mm256_cvtps_pd(q);             // re0 im0 re1 im1
  const __m256d swapped = _mm256_permute_pd(d, 5);  // im0 re0 im1 re1
  return _mm256_cvtpd_ps(_mm256_addsub_pd(_mm256_mul_pd(wr, d), _mm256_mul_pd(wi, swapped)));
}

// t = w * q in float for interleaved complex q: real wr*re - wi*im, imaginary
// wr*im + wi*re, with wr and wi repeated for both parts of each element.
MORVANE_TARGET_AVX inline __m256 floatTwiddleTimes(__m256 wr, __m256 wi, __m256 q) {
  return _mm256_addsub_ps(_mm256_mul_ps(wr, q), _mm256_mul_ps(wi, _mm256_permute_ps(q, 0xb1)));
}
MORVANE_TARGET_AVX inline __m128 floatTwiddleTimes(__m128 wr, __m128 wi, __m128 q) {
  return _mm_addsub_ps(_mm_mul_ps(wr, q), _mm_mul_ps(wi, _mm_permute_ps(q, 0xb1)));
}

// The table entries m and m + 1 as (wr_m, wr_m, wr_m+1, wr_m+1) and (wi_m, ...).
MORVANE_TARGET_AVX MORVANE_INLINE void loadTwiddles(const double* t, __m256d& wr, __m256d& wi) {
  const __m256d v = _mm256_loadu_pd(t);  // wr0 wi0 wr1 wi1
  wr = _mm256_movedup_pd(v);
  wi = _mm256_permute_pd(v, 0xf);
}

// The table entries m .. m + 3 rounded to float, as (wr_m, wr_m, ... wr_m+3,
// wr_m+3) and (wi_m, wi_m, ...).
MORVANE_TARGET_AVX MORVANE_INLINE void loadFloatTwiddles(const double* t, __m256& wr, __m256& wi) {
  const __m128 lo = _mm256_cvtpd_ps(_mm256_loadu_pd(t));      // wr0 wi0 wr1 wi1
  const __m128 hi = _mm256_cvtpd_ps(_mm256_loadu_pd(t + 4));  // wr2 wi2 wr3 wi3
  const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
  wr = _mm256_moveldup_ps(v);
  wi = _mm256_movehdup_ps(v);
}

// t = w * q with one twiddle for both complex values of q, in double (four1)
// or in float (fourn).
struct DoubleTimes {
  __m256d wr, wi;
  MORVANE_TARGET_AVX MORVANE_INLINE __m128 operator()(__m128 q) const {
    return twiddleTimes(wr, wi, q);
  }
};
struct FloatTimes {
  __m128 wr, wi;
  MORVANE_TARGET_AVX MORVANE_INLINE __m128 operator()(__m128 q) const {
    return floatTwiddleTimes(wr, wi, q);
  }
};

// The butterflies one element apart, (z0, z1), (z2, z3), ... of data[i ..], in
// blocks p0 q0 p1 q1 while eight floats remain up to data[n], with
// t = times(q); returns the index of the first float left.
template <class Times>
MORVANE_TARGET_AVX MORVANE_INLINE unsigned long adjacentButterflies(float* data, unsigned long n,
                                                                    Times times) {
  unsigned long i = 1;
  for (; i + 7 <= n; i += 8) {
    const __m128 lo = _mm_loadu_ps(data + i);      // p0 q0
    const __m128 hi = _mm_loadu_ps(data + i + 4);  // p1 q1
    const __m128 p = _mm_movelh_ps(lo, hi);
    const __m128 t = times(_mm_movehl_ps(hi, lo));
    const __m128 sum = _mm_add_ps(p, t), diff = _mm_sub_ps(p, t);
    _mm_storeu_ps(data + i, _mm_movelh_ps(sum, diff));
    _mm_storeu_ps(data + i + 4, _mm_movehl_ps(diff, sum));
  }
  return i;
}

// Two butterflies of four1 side by side: q <- p - w q, p <- p + w q.
MORVANE_TARGET_AVX MORVANE_INLINE void butterflies(__m128& p, __m128& q, __m256d wr, __m256d wi) {
  const __m128 t = twiddleTimes(wr, wi, q);
  q = _mm_sub_ps(p, t);
  p = _mm_add_ps(p, t);
}

// The first two passes (butterflies one and two elements apart) in one sweep
// over the complex elements z[0 .. count): per run of four, the pairs (0, 1)
// and (2, 3) with w = 1, then (0, 2) with w[0] and (1, 3) with w[1] of the
// second pass.
MORVANE_TARGET_AVX void firstTwoPasses(float* z, unsigned long count, const double* w1,
                                       const double* w2) {
  const __m256d ar = _mm256_set1_pd(w1[0]), ai = _mm256_set1_pd(w1[1]);
  __m256d br, bi;
  loadTwiddles(w2, br, bi);
  for (unsigned long i = 0; i < count; i += 4) {
    float* const p = z + 2 * i;
    const __m128 lo = _mm_loadu_ps(p);      // z0 z1
    const __m128 hi = _mm_loadu_ps(p + 4);  // z2 z3
    __m128 x = _mm_movelh_ps(lo, hi);       // z0 z2
    __m128 y = _mm_movehl_ps(hi, lo);       // z1 z3
    butterflies(x, y, ar, ai);
    __m128 u = _mm_movelh_ps(x, y);  // z0 z1
    __m128 v = _mm_movehl_ps(y, x);  // z2 z3
    butterflies(u, v, br, bi);
    _mm_storeu_ps(p, u);
    _mm_storeu_ps(p + 4, v);
  }
}

// The lanes of the fused sweeps: four1's, two complex floats to a vector with
// the product w * q in double, and fourn's, four to a vector with w * q in
// float. butterfly(p, q, t) makes q <- p - w q and p <- p + w q, w from the
// table entries at t onward (along the last dimension); columnButterfly does
// the same with one factor for the whole vector (along the others).
struct DoubleTwiddleLanes {
  using V = __m128;
  static constexpr unsigned long kElements = 2;
  static constexpr int kMaxPasses = 3;
  MORVANE_TARGET_AVX MORVANE_INLINE static V load(const float* p) { return _mm_loadu_ps(p); }
  MORVANE_TARGET_AVX MORVANE_INLINE static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  MORVANE_TARGET_AVX MORVANE_INLINE static void storeCanonical(float* p, V v) {
    const __m128 nan =
        _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(morvane_nan::kCanonicalBits)));
    _mm_storeu_ps(p, _mm_blendv_ps(v, nan, _mm_cmpunord_ps(v, v)));
  }
  MORVANE_TARGET_AVX MORVANE_INLINE static void butterfly(V& p, V& q, const double* t) {
    __m256d wr, wi;
    loadTwiddles(t, wr, wi);
    butterflies(p, q, wr, wi);
  }
};

struct FloatTwiddleLanes {
  using V = __m256;
  static constexpr unsigned long kElements = 4;
  static constexpr int kMaxPasses = 3;
  MORVANE_TARGET_AVX MORVANE_INLINE static V load(const float* p) { return _mm256_loadu_ps(p); }
  MORVANE_TARGET_AVX MORVANE_INLINE static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  MORVANE_TARGET_AVX MORVANE_INLINE static void butterfly(V& p, V& q, const double* t) {
    __m256 wr, wi;
    loadFloatTwiddles(t, wr, wi);
    const __m256 w = floatTwiddleTimes(wr, wi, q);
    q = _mm256_sub_ps(p, w);
    p = _mm256_add_ps(p, w);
  }
  // The same with the one factor (f[0], f[1]) in every element: the column
  // passes (sweep.h).
  MORVANE_TARGET_AVX MORVANE_INLINE static void columnButterfly(V& p, V& q, const float* f) {
    const __m256 w = floatTwiddleTimes(_mm256_broadcast_ss(f), _mm256_broadcast_ss(f + 1), q);
    q = _mm256_sub_ps(p, w);
    p = _mm256_add_ps(p, w);
  }
};

// Passes first .. last (numbered from 1, butterflies 2^(s-1) elements apart)
// over z[0 .. count), three at a time, two when that leaves no single one; with
// `canonical`, the results leave with their NaNs canonical.
MORVANE_TARGET_AVX void passRange(float* z, unsigned long count, int first, int last,
                                  const double* const* w, bool canonical) {
  int s = first;
  if (s == 1 && last >= 2) {
    firstTwoPasses(z, count, w[1], w[2]);
    s = 3;
    if (s > last && canonical) morvane_nan::canonicalise(z, static_cast<long>(2 * count));
  }
  sweepPasses<DoubleTwiddleLanes>(z, count, s, last, w, canonical);
}

}  // namespace

// The passes with the recurrence run in place, pass after pass over the whole
// array: for signs and lengths without twiddle tables.
MORVANE_TARGET_AVX void four1PassesRecurrence(float* data, unsigned long n, int isign) {
  for (unsigned long mmax = 2; n > mmax; mmax <<= 1) {
    const unsigned long istep = mmax << 1;
    const Rotation rot(isign * (kTwoPi / static_cast<double>(mmax)));
    double wr = 1.0;
    double wi = 0.0;
    if (mmax == 2) {
      // One twiddle; blocks of two complex elements, two blocks per step.
      unsigned long i =
          adjacentButterflies(data, n, DoubleTimes{_mm256_set1_pd(wr), _mm256_set1_pd(wi)});
      for (; i <= n; i += istep) butterfly(data, i, i + mmax, wr, wi);
    } else if (mmax == 4) {
      // Two twiddles; each block holds both of their butterflies.
      const double wr0 = wr, wi0 = wi;
      rot.rotate(wr, wi);
      const __m256d vwr = _mm256_set_pd(wr, wr, wr0, wr0), vwi = _mm256_set_pd(wi, wi, wi0, wi0);
      for (unsigned long i = 1; i <= n; i += istep) {
        const __m128 p = _mm_loadu_ps(data + i);
        const __m128 t = twiddleTimes(vwr, vwi, _mm_loadu_ps(data + i + 4));
        _mm_storeu_ps(data + i, _mm_add_ps(p, t));
        _mm_storeu_ps(data + i + 4, _mm_sub_ps(p, t));
      }
    } else {
      // Eight consecutive twiddles at a time (four when the half span has only
      // four), then their butterflies in every block: a whole cache line of p
      // and of q per visit, the next lines prefetched. With spans of 4 KiB and
      // more the blocks fall into one cache set, so a line must be used up the
      // first time it is fetched.
      const unsigned long width = mmax >= 16 ? 16 : 8;
      for (unsigned long m = 1; m < mmax; m += width) {
        __m256d vwr[4], vwi[4];
        for (unsigned long c = 0; c < width / 4; ++c) {
          // Straight from registers: vectors built from a stored array would
          // stall on store forwarding.
          const double wr0 = wr, wi0 = wi;
          rot.rotate(wr, wi);
          vwr[c] = _mm256_set_pd(wr, wr, wr0, wr0);
          vwi[c] = _mm256_set_pd(wi, wi, wi0, wi0);
          rot.rotate(wr, wi);
        }
        for (unsigned long i = m; i <= n; i += istep) {
          float* const p = data + i;
          float* const q = p + mmax;
          _mm_prefetch(reinterpret_cast<const char*>(p + 16), _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(q + 16), _MM_HINT_T0);
          for (unsigned long o = 0; o < width; o += 8) {
            const unsigned long c = o / 4;
            const __m256 qv = _mm256_loadu_ps(q + o);
            const __m128 tLo = twiddleTimes(vwr[c], vwi[c], _mm256_castps256_ps128(qv));
            const __m128 tHi = twiddleTimes(vwr[c + 1], vwi[c + 1], _mm256_extractf128_ps(qv, 1));
            const __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(tLo), tHi, 1);
            const __m256 pv = _mm256_loadu_ps(p + o);
            _mm256_storeu_ps(q + o, _mm256_sub_ps(pv, t));
            _mm256_storeu_ps(p + o, _mm256_add_ps(pv, t));
          }
        }
      }
    }
  }
}

// With tables, blocked as blockedPasses says; without, by the recurrence.
MORVANE_TARGET_AVX void four1PassesAvx(float* data, unsigned long n, int isign, bool canonical) {
  const unsigned long count = n >> 1;  // complex elements
  const int passes = count < 4 ? 0 : __builtin_ctzl(count);
  const double* w[64];
  for (int s = 1; s <= passes; ++s) w[s] = passTwiddles(s - 1, isign);
  if (passes == 0 || std::find(w + 1, w + passes + 1, nullptr) != w + passes + 1) {
    four1PassesRecurrence(data, n, isign);
    if (canonical) morvane_nan::canonicalise(data + 1, static_cast<long>(n));
    return;
  }
  float* const z = data + 1;
  blockedPasses<passRange>(z, count, passes, w, canonical);
}

namespace {

// The factors of one pass of fourn in their order, as floats: read from the
// pass's table where there is one, else from the recurrence.
class PassFactors {
 public:
  PassFactors(const double* table, double theta) : table_(table) {
    if (table == nullptr) rot_ = Rotation(theta);
  }
  float re() const { return static_cast<float>(table_ != nullptr ? table_[m_] : wr_); }
  float im() const { return static_cast<float>(table_ != nullptr ? table_[m_ + 1] : wi_); }
  void next() {
    if (table_ != nullptr)
      m_ += 2;
    else
      rot_.rotate(wr_, wi_);
  }

 private:
  const double* table_;
  Rotation rot_;
  double wr_ = 1.0;
  double wi_ = 0.0;
  unsigned long m_ = 0;
};

// The steps of fournPass below, one pass of fournPassesScalar (butterflies
// ifp1 floats apart, ifp2 = 2 ifp1 from one pair to the next, data[1 .. ip3])
// each for one kind of stride, lane by lane the same operations.

// A stride of eight floats or more: all of a factor's butterflies side by side.
MORVANE_TARGET_AVX void widePass(float* data, unsigned long ip1, unsigned long ifp1,
                                 unsigned long ip3, PassFactors& f) {
  const unsigned long ifp2 = ifp1 << 1;
  for (unsigned long i3 = 1; i3 <= ifp1; i3 += ip1) {
    const __m256 vwr = _mm256_set1_ps(f.re());
    const __m256 vwi = _mm256_set1_ps(f.im());
    for (unsigned long i2 = i3; i2 <= ip3; i2 += ifp2) {
      float* const p = data + i2;
      float* const q = p + ifp1;
      for (unsigned long o = 0; o < ip1; o += 8) {
        const __m256 t = floatTwiddleTimes(vwr, vwi, _mm256_loadu_ps(q + o));
        const __m256 pv = _mm256_loadu_ps(p + o);
        _mm256_storeu_ps(q + o, _mm256_sub_ps(pv, t));
        _mm256_storeu_ps(p + o, _mm256_add_ps(pv, t));
      }
    }
    f.next();
  }
}

// A stride of two elements: one factor's two butterflies in one vector.
MORVANE_TARGET_AVX void pairPass(float* data, unsigned long ip1, unsigned long ifp1,
                                 unsigned long ip3, PassFactors& f) {
  const unsigned long ifp2 = ifp1 << 1;
  for (unsigned long i3 = 1; i3 <= ifp1; i3 += ip1) {
    const __m128 vwr = _mm_set1_ps(f.re());
    const __m128 vwi = _mm_set1_ps(f.im());
    for (unsigned long i2 = i3; i2 <= ip3; i2 += ifp2) {
      float* const p = data + i2;
      const __m128 t = floatTwiddleTimes(vwr, vwi, _mm_loadu_ps(p + ifp1));
      const __m128 pv = _mm_loadu_ps(p);
      _mm_storeu_ps(p + ifp1, _mm_sub_ps(pv, t));
      _mm_storeu_ps(p, _mm_add_ps(pv, t));
    }
    f.next();
  }
}

// Stride one element, one twiddle (butterflies one element apart): blocks
// p q, two blocks per step.
MORVANE_TARGET_AVX void firstRowPass(float* data, unsigned long ip3, PassFactors& f) {
  unsigned long i2 =
      adjacentButterflies(data, ip3, FloatTimes{_mm_set1_ps(f.re()), _mm_set1_ps(f.im())});
  for (; i2 <= ip3; i2 += 4) {
    const float* q = data + i2 + 2;
    const float wrf = f.re(), wif = f.im();
    const float tr = wrf * q[0] - wif * q[1];
    const float ti = wrf * q[1] + wif * q[0];
    data[i2 + 2] = data[i2] - tr;
    data[i2 + 3] = data[i2 + 1] - ti;
    data[i2] += tr;
    data[i2 + 1] += ti;
  }
}

// Stride one element, two twiddles (butterflies two elements apart), both in
// every block.
MORVANE_TARGET_AVX void secondRowPass(float* data, unsigned long ip3, PassFactors& f) {
  const float wr0 = f.re(), wi0 = f.im();
  f.next();
  const float wr1 = f.re(), wi1 = f.im();
  const __m128 vwr = _mm_set_ps(wr1, wr1, wr0, wr0), vwi = _mm_set_ps(wi1, wi1, wi0, wi0);
  for (unsigned long i2 = 1; i2 <= ip3; i2 += 8) {
    float* const p = data + i2;
    const __m128 t = floatTwiddleTimes(vwr, vwi, _mm_loadu_ps(p + 4));
    const __m128 pv = _mm_loadu_ps(p);
    _mm_storeu_ps(p + 4, _mm_sub_ps(pv, t));
    _mm_storeu_ps(p, _mm_add_ps(pv, t));
  }
}

// Stride one element, butterflies four elements apart or more: four
// consecutive twiddles, then their butterflies.
MORVANE_TARGET_AVX void laterRowPass(float* data, unsigned long ifp1, unsigned long ip3,
                                     PassFactors& f) {
  const unsigned long ifp2 = ifp1 << 1;
  for (unsigned long i3 = 1; i3 <= ifp1; i3 += 8) {
    const float wr0 = f.re(), wi0 = f.im();
    f.next();
    const float wr1 = f.re(), wi1 = f.im();
    f.next();
    const float wr2 = f.re(), wi2 = f.im();
    f.next();
    const float wr3 = f.re(), wi3 = f.im();
    f.next();
    const __m256 vwr = _mm256_set_ps(wr3, wr3, wr2, wr2, wr1, wr1, wr0, wr0);
    const __m256 vwi = _mm256_set_ps(wi3, wi3, wi2, wi2, wi1, wi1, wi0, wi0);
    for (unsigned long i2 = i3; i2 <= ip3; i2 += ifp2) {
      float* const p = data + i2;
      float* const q = p + ifp1;
      const __m256 t = floatTwiddleTimes(vwr, vwi, _mm256_loadu_ps(q));
      const __m256 pv = _mm256_loadu_ps(p);
      _mm256_storeu_ps(q, _mm256_sub_ps(pv, t));
      _mm256_storeu_ps(p, _mm256_add_ps(pv, t));
    }
  }
}

// One pass of fournPassesScalar (butterflies ifp1 floats apart) with AVX, by
// the stride ip1 of the dimension: along dimensions with a stride of several
// elements all of a factor's butterflies sit side by side; along the last
// dimension (stride one element) up to four consecutive factors are applied
// at once.
MORVANE_TARGET_AVX void fournPass(float* data, unsigned long ip1, unsigned long ifp1,
                                  unsigned long ip3, int isign) {
  PassFactors f(passTwiddles(__builtin_ctzl(ifp1 / ip1), isign),
                isign * kTwoPi / static_cast<double>((ifp1 << 1) / ip1));
  if (ip1 >= 8) return widePass(data, ip1, ifp1, ip3, f);
  if (ip1 == 4) return pairPass(data, ip1, ifp1, ip3, f);
  if (ifp1 == 2) return firstRowPass(data, ip3, f);
  if (ifp1 == 4) return secondRowPass(data, ip3, f);
  laterRowPass(data, ifp1, ip3, f);
}

// The first two passes of fourn along the last dimension (stride one element)
// in one sweep over the complex elements z[0 .. count): per run of four, the
// pairs (0, 1) and (2, 3) with w1[0], then (0, 2) with w2[0] and (1, 3) with
// w2[1]; w * z in float.
MORVANE_TARGET_AVX void firstTwoRowPasses(float* z, unsigned long count, const double* w1,
                                          const double* w2) {
  const __m128 ar = _mm_set1_ps(static_cast<float>(w1[0]));
  const __m128 ai = _mm_set1_ps(static_cast<float>(w1[1]));
  const float r0 = static_cast<float>(w2[0]), i0 = static_cast<float>(w2[1]);
  const float r1 = static_cast<float>(w2[2]), i1 = static_cast<float>(w2[3]);
  const __m128 br = _mm_set_ps(r1, r1, r0, r0), bi = _mm_set_ps(i1, i1, i0, i0);
  for (unsigned long i = 0; i < count; i += 4) {
    float* const p = z + 2 * i;
    const __m128 lo = _mm_loadu_ps(p);       // z0 z1
    const __m128 hi = _mm_loadu_ps(p + 4);   // z2 z3
    const __m128 x = _mm_movelh_ps(lo, hi);  // z0 z2
    const __m128 t = floatTwiddleTimes(ar, ai, _mm_movehl_ps(hi, lo));
    const __m128 sum = _mm_add_ps(x, t), diff = _mm_sub_ps(x, t);  // z0 z2, z1 z3
    const __m128 u = _mm_movelh_ps(sum, diff);                     // z0 z1
    const __m128 s = floatTwiddleTimes(br, bi, _mm_movehl_ps(diff, sum));
    _mm_storeu_ps(p, _mm_add_ps(u, s));
    _mm_storeu_ps(p + 4, _mm_sub_ps(u, s));
  }
}

// The passes with butterflies first .. ip2/2 floats apart over data[1 .. ip3]:
// with a stride of eight floats or more, up to three in one sweep where their
// tables exist; otherwise one by one.
MORVANE_TARGET_AVX void fournPassRange(float* data, unsigned long ip1, unsigned long first,
                                       unsigned long ip2, unsigned long ip3, int isign) {
  unsigned long ifp1 = first;
  if (ip1 == 2) {
    // Stride one element: whole sweeps where the tables exist.
    const int passes = __builtin_ctzl(ip2 >> 1);
    const double* w[64];
    if (passTables(w, __builtin_ctzl(first >> 1), passes, isign)) {
      const unsigned long count = ip3 >> 1;
      int lg = __builtin_ctzl(first >> 1);
      if (lg == 0 && passes >= 2) {
        firstTwoRowPasses(data + 1, count, w[0], w[1]);
        lg = 2;
      }
      while (lg < passes) {
        const int k = passesPerSweep(passes - lg, FloatTwiddleLanes::kMaxPasses);
        if (lg < 2) break;  // butterflies closer than four elements apart
        fusedPasses<FloatTwiddleLanes, false>(k, data + 1, count, 1UL << lg, w + lg);
        lg += k;
      }
      ifp1 = 2UL << lg;
    }
  }
  while (ifp1 < ip2) {
    const int k = passesPerSweep(__builtin_ctzl(ip2 / ifp1), 3);
    const double* w[3] = {nullptr, nullptr, nullptr};
    bool tabled = ip1 >= 8;
    for (int l = 0; l < k && tabled; ++l) {
      w[l] = passTwiddles(__builtin_ctzl((ifp1 << l) / ip1), isign);
      tabled = w[l] != nullptr;
    }
    if (!tabled) {
      fournPass(data, ip1, ifp1, ip3, isign);
      ifp1 <<= 1;
      continue;
    }
    fusedColumnPasses<FloatTwiddleLanes, false>(k, data + 1, ip1, ifp1, ip3, w);
    ifp1 <<= k;
  }
}

}  // namespace

// The passes of fournPassesScalar: those whose butterflies stay within 4096
// floats (16 KiB) block by block, each block done before the next is touched,
// then the others over the whole of data[1 .. ip3]. Butterflies of one pass in
// different blocks are independent, so the order of blocks changes no bit.
MORVANE_TARGET_AVX void fournPassesAvx(float* data, unsigned long ip1, unsigned long ip2,
                                       unsigned long ip3, int isign) {
  constexpr unsigned long kBlock = 4096;
  unsigned long first = ip1;
  if (ip2 > kBlock && kBlock >= 2 * ip1) {
    for (unsigned long off = 0; off < ip3; off += kBlock)
      fournPassRange(data + off, ip1, ip1, kBlock, kBlock, isign);
    first = kBlock;
  }
  fournPassRange(data, ip1, first, ip2, ip3, isign);
}

}  // namespace morvane_fft

#endif
