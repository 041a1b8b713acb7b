#ifndef MORVANE_FFT_SWEEP_H
#define MORVANE_FFT_SWEEP_H

// The fused sweeps of the vector passes, written once for the AVX
// (fft_avx.cpp) and the AVX-512 (fft_avx512.cpp) kernels: each of those files
// defines MORVANE_FFT_TARGET as the target macro of its instruction set
// (simd/simd.h) before including this header, and gets its own copy (internal
// linkage).
// Lanes types supply the vector type V, kElements complex values to a vector,
// kMaxPasses (3, or 4 where the registers hold sixteen vectors and their
// temporaries), load, store, butterfly(p, q, t): q <- p - w q, p <- p + w q
// with w from the table entries at t onward, and, for a sweep that ends a
// transform, storeCanonical (a store with every NaN written canonical, see
// nan.h).

#ifndef MORVANE_FFT_TARGET
#error "define MORVANE_FFT_TARGET before including fft/sweep.h"
#endif

#include "simd/simd.h"

namespace morvane_fft {
namespace {

// K consecutive passes in one sweep over the complex elements z[0 .. count),
// the first with butterflies h elements apart (h a multiple of the lanes'
// elements), w[l] the table of pass l. Each group of 2^K elements j + k h
// (k = 0 .. 2^K - 1) within a block of 2^K h goes through all K passes while in
// registers, kElements groups side by side; pass l pairs k with k + 2^l (bit l
// of k clear) under its factor j + (k mod 2^l) h. Each element meets the same
// butterflies in the same order as pass after pass. With Canonical, the
// results are stored with their NaNs canonical.
template <int K, class Lanes, bool Canonical>
MORVANE_FFT_TARGET void fusedPasses(float* z, unsigned long count, unsigned long h,
                                    const double* const* w) {
  constexpr int kWays = 1 << K;
  for (unsigned long b = 0; b < count; b += h << K) {
    float* const base = z + 2 * b;
    for (unsigned long j = 0; j < h; j += Lanes::kElements) {
      typename Lanes::V x[kWays];
#pragma GCC unroll 16
      for (int k = 0; k < kWays; ++k) x[k] = Lanes::load(base + 2 * (j + k * h));
#pragma GCC unroll 4
      for (int l = 0; l < K; ++l) {
#pragma GCC unroll 16
        for (int k = 0; k < kWays; ++k) {
          if ((k >> l) & 1) continue;
          Lanes::butterfly(x[k], x[k + (1 << l)], w[l] + 2 * (j + (k & ((1 << l) - 1)) * h));
        }
      }
#pragma GCC unroll 16
      for (int k = 0; k < kWays; ++k) {
        if constexpr (Canonical)
          Lanes::storeCanonical(base + 2 * (j + k * h), x[k]);
        else
          Lanes::store(base + 2 * (j + k * h), x[k]);
      }
    }
  }
}

// How many of the `left` passes still to run go into the next sweep, at most
// maxK (3 or 4): as many as allowed, fewer where that would leave a single one
// behind.
inline int passesPerSweep(int left, int maxK) {
  if (maxK >= 4 && left >= 4 && left != 5) return 4;
  return left >= 3 && left != 4 ? 3 : (left >= 2 ? 2 : 1);
}

// fusedPasses with k = 1 .. Lanes::kMaxPasses passes (more take the most).
template <class Lanes, bool Canonical>
MORVANE_FFT_TARGET void fusedPasses(int k, float* z, unsigned long count, unsigned long h,
                                    const double* const* w) {
  morvane_simd::withCount<Lanes::kMaxPasses>(k, [&](auto passes) MORVANE_LAMBDA_INLINE {
    fusedPasses<decltype(passes)::value, Lanes, Canonical>(z, count, h, w);
  });
}

// Passes first .. last (numbered from 1, butterflies 2^(s-1) elements apart)
// in as few sweeps as passesPerSweep allows; with `canonical`, the last sweep
// stores the results with their NaNs canonical.
template <class Lanes>
MORVANE_FFT_TARGET void sweepPasses(float* z, unsigned long count, int first, int last,
                                    const double* const* w, bool canonical) {
  for (int s = first; s <= last;) {
    const int k = passesPerSweep(last - s + 1, Lanes::kMaxPasses);
    if (canonical && s + k > last)
      fusedPasses<Lanes, true>(k, z, count, 1UL << (s - 1), w + s);
    else
      fusedPasses<Lanes, false>(k, z, count, 1UL << (s - 1), w + s);
    s += k;
  }
}

// K consecutive passes of fourn along a dimension with a stride of ip1 floats
// (a multiple of the lanes' 2 kElements floats), in one sweep over
// z[0 .. total) (floats): the first pass's butterflies h floats apart, w[l] the
// table of pass l. Within each block of 2^K h floats, the element lines
// j ip1 + k h (k = 0 .. 2^K - 1), a vector at a time, go through all K passes
// in registers; pass l pairs k with k + 2^l (bit l of k clear) under its
// factor j + (k mod 2^l) h / ip1, rounded to float. Lanes supply
// columnButterfly(p, q, f): q <- p - w q, p <- p + w q in float, with w the
// pair f[0], f[1] in every element. With Canonical, the results are stored
// with their NaNs canonical.
template <int K, class Lanes, bool Canonical>
MORVANE_FFT_TARGET void fusedColumnPasses(float* z, unsigned long ip1, unsigned long h,
                                          unsigned long total, const double* const* w) {
  constexpr int kWays = 1 << K;
  constexpr unsigned long kFloats = 2 * Lanes::kElements;
  const unsigned long factors = h / ip1;
  for (unsigned long b = 0; b < total; b += h << K) {
    for (unsigned long j = 0; j < factors; ++j) {
      float wf[K][kWays / 2][2];
      for (int l = 0; l < K; ++l)
        for (int r = 0; r < (1 << l); ++r) {
          const unsigned long m = j + r * factors;
          wf[l][r][0] = static_cast<float>(w[l][2 * m]);
          wf[l][r][1] = static_cast<float>(w[l][2 * m + 1]);
        }
      float* const base = z + b + j * ip1;
      for (unsigned long o = 0; o < ip1; o += kFloats) {
        typename Lanes::V x[kWays];
#pragma GCC unroll 16
        for (int k = 0; k < kWays; ++k) x[k] = Lanes::load(base + k * h + o);
#pragma GCC unroll 4
        for (int l = 0; l < K; ++l) {
#pragma GCC unroll 16
          for (int k = 0; k < kWays; ++k) {
            if ((k >> l) & 1) continue;
            Lanes::columnButterfly(x[k], x[k + (1 << l)], wf[l][k & ((1 << l) - 1)]);
          }
        }
#pragma GCC unroll 16
        for (int k = 0; k < kWays; ++k) {
          if constexpr (Canonical)
            Lanes::storeCanonical(base + k * h + o, x[k]);
          else
            Lanes::store(base + k * h + o, x[k]);
        }
      }
    }
  }
}

// fusedColumnPasses with k = 1 .. Lanes::kMaxPasses passes (more take the most).
template <class Lanes, bool Canonical>
MORVANE_FFT_TARGET void fusedColumnPasses(int k, float* z, unsigned long ip1, unsigned long h,
                                          unsigned long total, const double* const* w) {
  morvane_simd::withCount<Lanes::kMaxPasses>(k, [&](auto passes) MORVANE_LAMBDA_INLINE {
    fusedColumnPasses<decltype(passes)::value, Lanes, Canonical>(z, ip1, h, total, w);
  });
}

// fourn's passes first .. last - 1 along a dimension with a stride of ip1
// floats (pass s with butterflies ip1 2^s floats apart, w[s] its table) over
// z[0 .. total), in as few sweeps as passesPerSweep allows, and at most three
// to a sweep whose first butterflies are `narrowFrom` floats apart or more;
// with `canonical`, the last sweep stores the results with their NaNs
// canonical. Returns whether one did.
template <class Lanes>
MORVANE_FFT_TARGET bool columnSweeps(float* z, unsigned long ip1, int first, int last,
                                     unsigned long total, const double* const* w, bool canonical,
                                     unsigned long narrowFrom = ~0UL) {
  for (int s = first; s < last;) {
    const int k = passesPerSweep(last - s, (ip1 << s) >= narrowFrom ? 3 : Lanes::kMaxPasses);
    if (canonical && s + k == last)
      fusedColumnPasses<Lanes, true>(k, z, ip1, ip1 << s, total, w + s);
    else
      fusedColumnPasses<Lanes, false>(k, z, ip1, ip1 << s, total, w + s);
    s += k;
  }
  return canonical && first < last;
}

// All `passes` passes of four1 over z[0 .. count) through Range (a file's
// passRange): those whose butterflies stay within 2^11 elements (16 KiB) run
// block by block, each block done before the next is touched; those within
// 2^16 elements (512 KiB) likewise; the rest sweep the whole array. Butterflies
// of one pass in different blocks are independent, so the order of blocks
// changes no bit. With `canonical`, the last sweep writes NaNs canonical.
// With `done`, the first `done` passes have already run.
template <void (*Range)(float*, unsigned long, int, int, const double* const*, bool)>
MORVANE_FFT_TARGET void blockedPasses(float* z, unsigned long count, int passes,
                                      const double* const* w, bool canonical, int done = 0) {
  const int levels[] = {11, 16, passes};
  for (int top : levels) {
    if (top > passes) top = passes;
    if (top <= done) continue;
    const unsigned long block = 1UL << top;
    for (unsigned long b = 0; b < count; b += block)
      Range(z + 2 * b, block, done + 1, top, w, canonical && top == passes);
    done = top;
  }
}

}  // namespace
}  // namespace morvane_fft

#endif
