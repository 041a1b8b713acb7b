// Singular value decomposition (Golub-Reinsch) and the hypotenuse it uses.
//
// Every value is float except three steps that run in double and are rounded
// back: the Householder square roots, the root inside pythag, and the second
// stage of the QR shift. Negligibility is the absolute test |x| < 1e-6f.
//
// The arithmetic is that of the textbook loop nest; only the memory walk
// differs. Independent column sums are accumulated side by side while walking
// rows, and the diagonalisation works on transposed copies of U and V so that
// every plane rotation of two columns runs over two contiguous rows.

#include <cmath>
#include <cstring>

#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"
#include "svd/convergence_flag.h"
#include "svd/svd.h"
#if MORVANE_VECTOR
#include <xmmintrin.h>
#endif

bool NoConvergenceInSVD = false;

namespace {

const float kNegligible = 1e-6f;

bool negligible(float x) { return std::fabs(x) < kNegligible; }

// sqrt in double, rounded once to float.
float rootf(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// widened: sqrt(1 + r2) with the sum and the root in double, rounded once.
float onePlusSquareRoot(float r2) {
  return static_cast<float>(std::sqrt(1.0 + static_cast<double>(r2)));
}

// sqrt(a^2 + b^2) without destructive overflow or underflow.
float hypotenuse(float a, float b) {
  const float absa = std::fabs(a);
  const float absb = std::fabs(b);
  if (absa > absb) {
    const float r = absb / absa;
    return absa * onePlusSquareRoot(r * r);
  }
  if (absb == 0.0f) return 0.0f;
  const float r = absa / absb;
  return absb * onePlusSquareRoot(r * r);
}

// The streaming kernels below work on eight lanes at a time, element by
// element; the phases that use them are cloned per instruction set.
using morvane_simd::load8;
using morvane_simd::store8;
using morvane_simd::v8f;

// acc[j] = acc[j] + alpha * x[j] for j in [0, len).
inline void accumulate(float* __restrict acc, float alpha, const float* __restrict x, long len) {
  long j = 0;
#if MORVANE_VECTOR
  for (; j + 8 <= len; j += 8) store8(acc + j, load8(acc + j) + alpha * load8(x + j));
#endif
  for (; j < len; j++) acc[j] = acc[j] + alpha * x[j];
}

// x[j] = x[j] + t[j] * alpha for j in [0, len).
inline void update(float* __restrict x, const float* __restrict t, float alpha, long len) {
  long j = 0;
#if MORVANE_VECTOR
  for (; j + 8 <= len; j += 8) store8(x + j, load8(x + j) + load8(t + j) * alpha);
#endif
  for (; j < len; j++) x[j] = x[j] + t[j] * alpha;
}

// Rotation of a pair of columns held as two contiguous rows p and q:
// (y, z) becomes (y*c + z*s, z*c - y*s) element by element.
inline void rotate(float* __restrict p, float* __restrict q, float c, float s, long len) {
  long r = 0;
#if MORVANE_VECTOR
  for (; r + 8 <= len; r += 8) {
    const v8f y = load8(p + r);
    const v8f z = load8(q + r);
    store8(p + r, y * c + z * s);
    store8(q + r, z * c - y * s);
  }
#endif
  for (; r < len; r++) {
    const float y = p[r];
    const float z = q[r];
    p[r] = y * c + z * s;
    q[r] = z * c - y * s;
  }
}

// out[q] = sum over k in [0, len) of rows[q][k] * x[k], for kDotRows rows.
// Each sum runs in order over k; the rows are summed side by side, four to a
// vector after 4x4 transposes, so that every load walks along a row.
const int kDotRows = 8;
inline void rowDots(const float* const* rows, const float* x, long len, float* out) {
  long k = 0;
#if MORVANE_VECTOR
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
#else
  for (int q = 0; q < kDotRows; q++) out[q] = 0.0f;
#endif
  for (; k < len; k++)
    for (int q = 0; q < kDotRows; q++) out[q] += rows[q][k] * x[k];
}

// Householder reduction to upper bidiagonal form: the diagonal goes to w, the
// superdiagonal to e; the reflection vectors stay in the columns and rows of a.
MORVANE_CLONES void bidiagonalise(float** a, int m, int n, float* w, float* e) {
  float g = 0.0f, scale = 0.0f;
  for (int i = 1; i <= n; i++) {
    const int l = i + 1;
    e[i] = scale * g;
    g = scale = 0.0f;
    float s = 0.0f;
    if (i <= m) {
      // Column reflection on a[i..m][i].
      for (int k = i; k <= m; k++) scale += std::fabs(a[k][i]);
      if (scale != 0.0f) {
        for (int k = i; k <= m; k++) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        const float f = a[i][i];
        g = f >= 0.0f ? -rootf(s) : rootf(s);
        const float h = f * g - s;
        a[i][i] = f - g;
        if (l <= n) {
          // The column sums of every later column, side by side in e[l..n]
          // (free until the next i), each still summed over k in order.
          float* t = e + l;
          const long len = n - i;
          for (long j = 0; j < len; j++) t[j] = 0.0f;
          for (int k = i; k <= m; k++) accumulate(t, a[k][i], a[k] + l, len);
          for (long j = 0; j < len; j++) t[j] = t[j] / h;
          for (int k = i; k <= m; k++) update(a[k] + l, t, a[k][i], len);
        }
        for (int k = i; k <= m; k++) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0f;
    if (i <= m && i != n) {
      // Row reflection on a[i][i+1..n].
      for (int k = l; k <= n; k++) scale += std::fabs(a[i][k]);
      if (scale != 0.0f) {
        for (int k = l; k <= n; k++) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const float f = a[i][l];
        g = f >= 0.0f ? -rootf(s) : rootf(s);
        const float h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k <= n; k++) e[k] = a[i][k] / h;
        const float* x = a[i] + l;
        const long len = n - i;
        int j = l;
        for (; j + kDotRows <= m + 1; j += kDotRows) {
          const float* rows[kDotRows];
          float sums[kDotRows];
          for (int q = 0; q < kDotRows; q++) rows[q] = a[j + q] + l;
          rowDots(rows, x, len, sums);
          for (int q = 0; q < kDotRows; q++) accumulate(a[j + q] + l, sums[q], e + l, len);
        }
        for (; j <= m; j++) {
          float sj = 0.0f;
          for (int k = l; k <= n; k++) sj += a[j][k] * a[i][k];
          accumulate(a[j] + l, sj, e + l, len);
        }
        for (int k = l; k <= n; k++) a[i][k] *= scale;
      }
    }
  }
}

// Accumulation of the right-hand transformations into v.
MORVANE_CLONES void accumulateRight(float** a, int n, float** v, const float* e) {
  for (int i = n; i >= 1; i--) {
    const int l = i + 1;
    if (i < n) {
      const float g = e[i + 1];
      if (g != 0.0f) {
        for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
        // The sums for the columns j = l..n, side by side in v[i][l..n]
        // (overwritten with zeros below), each in order over k.
        float* t = v[i] + l;
        const long len = n - i;
        for (long j = 0; j < len; j++) t[j] = 0.0f;
        for (int k = l; k <= n; k++) accumulate(t, a[i][k], v[k] + l, len);
        for (int k = l; k <= n; k++) update(v[k] + l, t, v[k][i], len);
      }
      for (int j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0f;
    }
    v[i][i] = 1.0f;
  }
}

// Accumulation of the left-hand transformations in place in a.
MORVANE_CLONES void accumulateLeft(float** a, int m, int n, const float* w) {
  for (int i = m < n ? m : n; i >= 1; i--) {
    const int l = i + 1;
    float g = w[i];
    for (int j = l; j <= n; j++) a[i][j] = 0.0f;
    if (g != 0.0f) {
      g = 1.0f / g;
      if (l <= n) {
        // Row i (zero now, and zero plus t times a[i][i] at the end) holds
        // the column sums side by side, then the factors t.
        float* t = a[i] + l;
        const long len = n - i;
        for (int k = l; k <= m; k++) accumulate(t, a[k][i], a[k] + l, len);
        const float aii = a[i][i];
        for (long j = 0; j < len; j++) t[j] = (t[j] / aii) * g;
        for (int k = l; k <= m; k++) update(a[k] + l, t, a[k][i], len);
        for (long j = 0; j < len; j++) t[j] = 0.0f + t[j] * aii;
      }
      for (int k = i; k <= m; k++) a[k][i] *= g;
    } else {
      for (int k = i; k <= m; k++) a[k][i] = 0.0f;
    }
    a[i][i] += 1.0f;
  }
}

// QR shift from the trailing 2x2 block of the bidiagonal l..k.
float shift(float x, float y, float z, float g, float h) {
  float f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
  const float r = hypotenuse(f, 1.0f);
  const float rho = f >= 0.0f ? r : -r;
  const float xz = (x - z) * (x + z);
  // widened: from f + rho onwards the shift is one double expression
  const double fr = static_cast<double>(f) + static_cast<double>(rho);
  const double hd = static_cast<double>(h);
  return static_cast<float>((static_cast<double>(xz) + hd * (static_cast<double>(y) / fr - hd)) /
                            static_cast<double>(x));
}

// Diagonalisation of the bidiagonal (w, e) by implicit-shift QR sweeps, at
// most 100 per singular value. ut and vt are U and V transposed: row j of ut
// (m long) is column j of U, row j of vt (n long) is column j of V.
MORVANE_CLONES void diagonalise(int m, int n, float* w, float* e, float** ut, float** vt) {
  for (int k = n; k >= 1; k--) {
    for (int its = 1; its <= 100; its++) {
      // Split search: e[1] is zero, so it ends at l = 1 at the latest.
      bool cancel = true;
      int l = k;
      for (; l >= 1; l--) {
        if (negligible(e[l])) {
          cancel = false;
          break;
        }
        if (negligible(w[l - 1])) break;
      }
      if (cancel) {
        // d[l-1] is negligible: chase e[l] out with rotations of columns l-1, i.
        const int p = l - 1;
        float c = 0.0f, s = 1.0f;
        for (int i = l; i <= k; i++) {
          const float f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f)) break;
          const float g = w[i];
          float h = hypotenuse(f, g);
          w[i] = h;
          h = 1.0f / h;
          c = g * h;
          s = -f * h;
          rotate(ut[p] + 1, ut[i] + 1, c, s, m);
        }
      }
      float z = w[k];
      if (l == k) {
        // Converged; make the singular value non-negative.
        if (z < 0.0f) {
          w[k] = -z;
          float* col = vt[k] + 1;
          for (int j = 0; j < n; j++) col[j] = -col[j];
        }
        break;
      }
      if (its == 100) NoConvergenceInSVD = true;
      float x = w[l];
      float y = w[k - 1];
      float g = e[k - 1];
      float h = e[k];
      float f = shift(x, y, z, g, h);
      // QR sweep chasing the bulge from l to k.
      float c = 1.0f, s = 1.0f;
      for (int j = l; j <= k - 1; j++) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = hypotenuse(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        rotate(vt[j] + 1, vt[i] + 1, c, s, n);
        z = hypotenuse(f, h);
        w[j] = z;
        if (z != 0.0f) {
          z = 1.0f / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        rotate(ut[j] + 1, ut[i] + 1, c, s, m);
      }
      e[l] = 0.0f;
      e[k] = f;
      w[k] = x;
    }
  }
}

// dst[j][i] = src[i][j] for i in 1..rows, j in 1..cols (bit copies).
void transpose(float** src, float** dst, int rows, int cols) {
  for (int i = 1; i <= rows; i++) {
    const float* row = src[i];
    for (int j = 1; j <= cols; j++) dst[j][i] = row[j];
  }
}

}  // namespace

float pythag(float a, float b) { return morvane_nan::canonical(hypotenuse(a, b)); }

void svdcmp(float** a, int m, int n, float* w, float** v) {
  NoConvergenceInSVD = false;
  float* e = vector(1, n);
  bidiagonalise(a, m, n, w, e);
  accumulateRight(a, n, v, e);
  accumulateLeft(a, m, n, w);
  float** ut = matrix(1, n, 1, m);
  float** vt = matrix(1, n, 1, n);
  transpose(a, ut, m, n);
  transpose(v, vt, n, n);
  diagonalise(m, n, w, e, ut, vt);
  transpose(ut, a, n, m);
  transpose(vt, v, n, n);
  morvane_nan::canonicalise(a, 1, m, 1, n);
  morvane_nan::canonicalise(&w[1], n);
  morvane_nan::canonicalise(v, 1, n, 1, n);
  free_matrix(vt, 1, n, 1, n);
  free_matrix(ut, 1, n, 1, m);
  free_vector(e, 1, n);
}
