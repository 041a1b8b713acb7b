#ifndef MORVANE_SVD_ROW_DOTS_SSE_H
#define MORVANE_SVD_ROW_DOTS_SSE_H

// rowDots with SSE: the kDotRows sums side by side, four to a vector after 4x4
// transposes, so that every load walks along a row. Each lane adds its row's
// products in order over k, from 0, as the plain loop does.

#include <xmmintrin.h>

namespace {

inline void rowDots(const float* const* rows, const float* x, long len, float* out) {
  long k = 0;
  __m128 lo = _mm_setzero_ps();
  __m128 hi = _mm_setzero_ps();
  for (; k + 4 <= len; k += 4) {
    __m128 a0 = _mm_loadu_ps(rows[0] + k), a1 = _mm_loadu_ps(rows[1] + k);
    __m128 a2 = _mm_loadu_ps(rows[2] + k), a3 = _mm_loadu_ps(rows[3] + k);
    __m128 b0 = _mm_loadu_ps(rows[4] + k), b1 = _mm_loadu_ps(rows[5] + k);
    __m128 b2 = _mm_loadu_ps(rows[6] + k), b3 = _mm_loadu_ps(rows[7] + k);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 x0 = _mm_set1_ps(x[k]), x1 = _mm_set1_ps(x[k + 1]);
    const __m128 x2 = _mm_set1_ps(x[k + 2]), x3 = _mm_set1_ps(x[k + 3]);
    lo = _mm_add_ps(lo, _mm_mul_ps(a0, x0));
    hi = _mm_add_ps(hi, _mm_mul_ps(b0, x0));
    lo = _mm_add_ps(lo, _mm_mul_ps(a1, x1));
    hi = _mm_add_ps(hi, _mm_mul_ps(b1, x1));
    lo = _mm_add_ps(lo, _mm_mul_ps(a2, x2));
    hi = _mm_add_ps(hi, _mm_mul_ps(b2, x2));
    lo = _mm_add_ps(lo, _mm_mul_ps(a3, x3));
    hi = _mm_add_ps(hi, _mm_mul_ps(b3, x3));
  }
  _mm_storeu_ps(out, lo);
  _mm_storeu_ps(out + 4, hi);
  for (; k < len; k++)
    for (int q = 0; q < kDotRows; q++) out[q] += rows[q][k] * x[k];
}

}  // namespace

#endif
