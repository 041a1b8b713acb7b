// Singular value decomposition (Golub-Reinsch) and the hypotenuse it uses.
//
// Every value is float except three steps that run in double and are rounded
// back: the Householder square roots, the root inside pythag, and the second
// stage of the QR shift. Negligibility is the absolute test |x| < 1e-6f.
//
// The arithmetic is that of the textbook loop nest; only the memory walk
// differs. Independent column sums are accumulated side by side, in registers,
// while walking rows; independent row sums sixteen rows at a time. A sum whose
// terms are final before the pass that finishes them ends is formed in that
// pass, term by term as they become final and in order: the accumulations sum
// for the next step while they update, and the row reflection takes each block
// of rows right after its column update. The
// diagonalisation works on transposed copies of U and V, so that every plane
// rotation of two columns runs over two contiguous rows, and applies its
// rotations a few sweeps at a time (svd/rotation_log.h).
//
// Plain reference: tests/plain/svdcmp.h (the bit-for-bit tests hold this code to it).

#include <cmath>
#include <cstring>

#include "morvane_fit.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "simd/simd.h"
#include "svd/convergence_flag.h"
#include "svd/rotation_log.h"
#include "svd/row_dots_lanes.h"
#include "svd/streaming_kernels.h"
#include "svd/svd.h"
#include "work_storage.h"

bool NoConvergenceInSVD = false;

namespace {

const float kNegligible = 1e-6f;

// Rotations a log of the diagonalisation holds before it is applied (or n, if
// more): a few sweeps' worth, in cache through every band of the pass.
const long kLogCapacity = 4096;

// The capacity for n columns: below 128 columns a quarter of n^2, so that a
// small decomposition's work storage fits in the free memory malloc keeps at
// the top of its heap. Storage that outgrows it has the heap grown on every
// call and trimmed again on release, its fresh pages faulted in each time.
long logCapacity(int n) {
  const long quarter = static_cast<long>(n) * n / 4;
  const long capacity = quarter < kLogCapacity ? quarter : kLogCapacity;
  return capacity > n ? capacity : n;
}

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

// The scale of a Householder vector: the sum of its magnitudes, in order.
// The sums run in locals, so that each chain of additions stays in a register.
float magnitudes(const float* x, long len) {
  float sum = 0.0f;
  for (long k = 0; k < len; k++) sum += std::fabs(x[k]);
  return sum;
}

float columnMagnitudes(float** a, int i, int m) {
  float sum = 0.0f;
  for (int k = i; k <= m; k++) sum += std::fabs(a[k][i]);
  return sum;
}

// Divides the vector by its scale and returns the sum of its squares, in order.
MORVANE_CLONES float normalise(float* x, long len, float scale) {
  for (long k = 0; k < len; k++) x[k] /= scale;
  float sum = 0.0f;
  for (long k = 0; k < len; k++) sum += x[k] * x[k];
  return sum;
}

float columnNormalise(float** a, int i, int m, float scale) {
  float sum = 0.0f;
  for (int k = i; k <= m; k++) {
    const float x = a[k][i] / scale;
    a[k][i] = x;
    sum += x * x;
  }
  return sum;
}

// The phases before the diagonalisation are written over the lane type V of
// their vector kernels (svd/streaming_kernels.h): one lane-width kernel
// (simd/simd.h).

// The column reflection of step i of bidiagonalise on a[i..m][i] (i <= m):
// returns its scale (0: no reflection) and sets g, the diagonal being scale g.
// The scale is summed here unless known points at it, summed already.
// The factors of the update of the columns l = i + 1 .. n go to w[l..n] (free
// until those steps), t points at them, and row i is updated at once; the rows
// below wait for the row reflection (t stays null if there is no update).
template <class V>
MORVANE_INLINE float columnReflection(float** a, int m, int n, int i, float* w, float& g,
                                      const float*& t, const float* known) {
  const int l = i + 1;
  const long len = n - i;
  const float scale = known ? *known : columnMagnitudes(a, i, m);
  if (scale == 0.0f) return scale;
  const float s = columnNormalise(a, i, m, scale);
  const float f = a[i][i];
  g = f >= 0.0f ? -rootf(s) : rootf(s);
  const float h = f * g - s;
  a[i][i] = f - g;
  if (l <= n) {
    // The column sums of every later column, side by side, each still summed
    // over k in order.
    float* sums = w + l;
    columnSums<V>(
        sums, len, i, m, [a, i](int k) { return a[k][i]; }, [a, l](int k) { return a[k] + l; });
    for (long j = 0; j < len; j++) sums[j] = sums[j] / h;
    axpy<V>(a[i] + l, a[i][i], sums, len);
    t = sums;
  }
  return scale;
}

// Rows j..j + rows - 1 of the column reflection's update: columns l.. (len of
// them) gain a[row][i] times the factors t, if any.
template <class V>
MORVANE_INLINE void columnUpdate(float** a, int i, int l, const float* t, long len, int j,
                                 int rows) {
  if (t)
    for (int q = 0; q < rows; q++) axpy<V>(a[j + q] + l, a[j + q][i], t, len);
}

// The row reflection's update of rows l..m, whose reflection vector is
// a[i][l..n] and whose factors are e[l..n]: a block of rows at a time, each
// first taking the column update t, then its dot with the vector, then the
// update, so that a block passes through the cache once. Returns the next
// step's column scale, the magnitudes of column l (final here) summed in order
// as the rows leave.
template <class V>
MORVANE_INLINE float reflectRows(float** a, int m, int n, int i, const float* t, const float* e) {
  const int l = i + 1;
  const long len = n - i;
  float next = 0.0f;
  int j = l;
#if MORVANE_VECTOR
  const float* x = a[i] + l;
  constexpr int kRows = morvane_simd::Lanes<V>::kCount;
  for (; j + kRows <= m + 1; j += kRows) {
    columnUpdate<V>(a, i, l, t, len, j, kRows);
    const float* rows[kRows];
    float sums[kRows];
    for (int q = 0; q < kRows; q++) rows[q] = a[j + q] + l;
    rowDotsLanes<V>(rows, x, len, sums);
    for (int q = 0; q < kRows; q++) axpy<V>(a[j + q] + l, sums[q], e + l, len);
    for (int q = 0; q < kRows; q++) next += std::fabs(a[j + q][l]);
  }
  if (j <= m) {
    // The last rows, the final one repeated into the lanes left over.
    const int left = m + 1 - j;
    columnUpdate<V>(a, i, l, t, len, j, left);
    const float* rows[kRows];
    float sums[kRows];
    for (int q = 0; q < kRows; q++) rows[q] = a[j + (q < left ? q : left - 1)] + l;
    rowDotsLanes<V>(rows, x, len, sums);
    for (int q = 0; q < left; q++) axpy<V>(a[j + q] + l, sums[q], e + l, len);
    for (int q = 0; q < left; q++) next += std::fabs(a[j + q][l]);
    j = m + 1;
  }
#endif
  // Without vector paths, row by row.
  for (; j <= m; j++) {
    columnUpdate<V>(a, i, l, t, len, j, 1);
    float sj = 0.0f;
    for (int k = l; k <= n; k++) sj += a[j][k] * a[i][k];
    axpy<V>(a[j] + l, sj, e + l, len);
    next += std::fabs(a[j][l]);
  }
  return next;
}

// The row reflection of step i on a[i][i+1..n] (i <= m, i < n): returns its
// scale (0: no reflection, the rows below not updated) and sets g, the
// superdiagonal being scale g, and, where it updates the rows, next, the next
// step's column scale.
template <class V>
MORVANE_INLINE float rowReflection(float** a, int m, int n, int i, float* e, const float* t,
                                   float& g, float& next) {
  const int l = i + 1;
  const long len = n - i;
  const float scale = magnitudes(a[i] + l, len);
  if (scale == 0.0f) return scale;
  const float s = normalise(a[i] + l, len, scale);
  const float f = a[i][l];
  g = f >= 0.0f ? -rootf(s) : rootf(s);
  const float h = f * g - s;
  a[i][l] = f - g;
  for (int k = l; k <= n; k++) e[k] = a[i][k] / h;
  next = reflectRows<V>(a, m, n, i, t, e);
  for (int k = l; k <= n; k++) a[i][k] *= scale;
  return scale;
}

// Householder reduction to upper bidiagonal form: the diagonal goes to w, the
// superdiagonal to e; the reflection vectors stay in the columns and rows of a.
// The column reflection of step i updates row i first; the row reflection then
// takes the rows below a block at a time, each updated by the column reflection
// just before its dot, so that a block passes through the cache once, and sums
// the next column's magnitudes as the rows leave it.
template <class V>
MORVANE_INLINE void bidiagonalise(float** a, int m, int n, float* w, float* e) {
  float g = 0.0f, scale = 0.0f;
  // The column scale of the step to come, summed by the row reflection where
  // it updated the rows (scale != 0).
  float next = 0.0f;
  for (int i = 1; i <= n; i++) {
    const int l = i + 1;
    const long len = n - i;
    e[i] = scale * g;
    const float* t = nullptr;
    g = 0.0f;
    const float columnScale =
        i <= m ? columnReflection<V>(a, m, n, i, w, g, t, scale != 0.0f ? &next : nullptr) : 0.0f;
    w[i] = columnScale * g;
    g = 0.0f;
    scale = i <= m && i != n ? rowReflection<V>(a, m, n, i, e, t, g, next) : 0.0f;
    if (scale == 0.0f && t)
      for (int k = l; k <= m; k++) axpy<V>(a[k] + l, a[k][i], t, len);
    // The column vector, multiplied back by its scale, stays for the left
    // accumulation.
    if (columnScale != 0.0f)
      for (int k = i; k <= m; k++) a[k][i] *= columnScale;
  }
}

// Accumulation of the right-hand transformations into v. The pass that
// updates the rows l..n for step i also does what step i - 1 can do before
// it: its quotients v[j][i - 1] (of a alone), and its sums over k = i..n, which
// take rows i..n as they leave step i: row i is 0 but for v[i][i] = 1, column i
// is cleared as the last band leaves each row, the rest is as just stored.
template <class V>
MORVANE_INLINE void accumulateRight(float** a, int n, float** v, const float* e) {
  bool ahead = false;  // step i's quotients and sums (in v[i][l..n]) are formed
  for (int i = n; i >= 1; i--) {
    const int l = i + 1;
    if (i < n) {
      const float g = e[i + 1];
      bool cleared = false;  // column i below the diagonal
      if (g != 0.0f) {
        // The sums for the columns j = l..n, side by side in v[i][l..n]
        // (overwritten with zeros below), each in order over k.
        float* t = v[i] + l;
        const long len = n - i;
        if (!ahead) {
          for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
          columnSums<V>(
              t, len, l, n, [a, i](int k) { return a[i][k]; }, [v, l](int k) { return v[k] + l; });
        }
        ahead = i > 1 && e[i] != 0.0f;
        if (ahead) {
          // Step i - 1's sums over the columns i..n go to v[i - 1][i..n], the
          // first term (row i) in place before the pass adds rows l..n.
          const float* next = a[i - 1];
          const float pivot = next[i], gNext = e[i];
          float* acc = v[i - 1] + i;
          float first = 0.0f + next[i] * 1.0f;
          for (long j = 1; j <= len; j++) acc[j] = 0.0f + next[i] * 0.0f;
          v[i][i - 1] = (next[i] / pivot) / gNext;
          updateSums<V>(
              t, acc + 1, len, l, n, [v, i](int k) { return v[k][i]; },
              [next](int k) { return next[k]; }, [v, l](int k) { return v[k] + l; },
              [v, i, next, pivot, gNext, &first](int k) {
                v[k][i] = 0.0f;
                v[k][i - 1] = (next[k] / pivot) / gNext;
                first = first + next[k] * 0.0f;
              });
          acc[0] = first;
          cleared = true;
        } else {
          for (int k = l; k <= n; k++) axpy<V>(v[k] + l, v[k][i], t, len);
        }
      } else {
        ahead = false;
      }
      for (int j = l; j <= n; j++) v[i][j] = 0.0f;
      if (!cleared)
        for (int j = l; j <= n; j++) v[j][i] = 0.0f;
    }
    v[i][i] = 1.0f;
  }
}

// Accumulation of the left-hand transformations in place in a. As on the
// right, the pass that updates rows l..m for step i sums them for step i - 1
// into row i - 1 (free now, and cleared by that step before it is used): row i
// and column i enter as they leave step i, column i scaled as the last band
// leaves each row.
template <class V>
MORVANE_INLINE void accumulateLeft(float** a, int m, int n, const float* w) {
  bool summed = false;  // a[i][l..n] holds the sums of step i already
  for (int i = m < n ? m : n; i >= 1; i--) {
    const int l = i + 1;
    float g = w[i];
    if (!summed)
      for (int j = l; j <= n; j++) a[i][j] = 0.0f;
    const bool merge = summed;
    summed = false;
    if (g != 0.0f) {
      g = 1.0f / g;
      int scaledFrom = m + 1;  // rows from here on have column i scaled
      if (l <= n) {
        // Row i (zero now, and zero plus t times a[i][i] at the end) holds
        // the column sums side by side, then the factors t.
        float* t = a[i] + l;
        const long len = n - i;
        if (!merge)
          columnSums<V>(
              t, len, l, m, [a, i](int k) { return a[k][i]; }, [a, l](int k) { return a[k] + l; });
        const float aii = a[i][i];
        for (long j = 0; j < len; j++) t[j] = (t[j] / aii) * g;
        summed = i > 1 && w[i - 1] != 0.0f;
        if (summed) {
          // Step i - 1's sums over the columns i..n, from row i as it will
          // leave this step, then rows l..m as the pass leaves them.
          float* acc = a[i - 1] + i;
          const float ai = a[i][i - 1];
          float first = 0.0f + ai * (aii * g + 1.0f);
          for (long j = 0; j < len; j++) acc[1 + j] = 0.0f + ai * (0.0f + t[j] * aii);
          updateSums<V>(
              t, acc + 1, len, l, m, [a, i](int k) { return a[k][i]; },
              [a, i](int k) { return a[k][i - 1]; }, [a, l](int k) { return a[k] + l; },
              [a, i, g, &first](int k) {
                a[k][i] *= g;
                first = first + a[k][i - 1] * a[k][i];
              });
          acc[0] = first;
          scaledFrom = l;
        } else {
          for (int k = l; k <= m; k++) axpy<V>(a[k] + l, a[k][i], t, len);
        }
        for (long j = 0; j < len; j++) t[j] = 0.0f + t[j] * aii;
      }
      for (int k = i; k < scaledFrom; k++) a[k][i] *= g;
    } else {
      for (int k = i; k <= m; k++) a[k][i] = 0.0f;
    }
    a[i][i] += 1.0f;
  }
}

// Bidiagonalisation and both accumulations.
struct Reduce {
  template <class V>
  MORVANE_INLINE static void run(float** a, int m, int n, float* w, float* e, float** v) {
    bidiagonalise<V>(a, m, n, w, e);
    accumulateRight<V>(a, n, v, e);
    accumulateLeft<V>(a, m, n, w);
  }
};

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

// The diagonalisation works on the bidiagonal (w, e) and records its rotations
// of U's and V's columns in logs over ut and vt, U and V transposed: row j of ut
// (m long) is column j of U, row j of vt (n long) is column j of V.

// Top l of the block ending at k that the next sweep works on. Returns true when
// w[l-1] is negligible and e[l] must be cancelled first; false when e[l] itself
// is negligible (e[1] is zero, so the search ends at l = 1 at the latest).
bool findSplit(const float* w, const float* e, int k, int& l) {
  for (l = k; l >= 1; l--) {
    if (negligible(e[l])) return false;
    if (negligible(w[l - 1])) return true;
  }
  return true;  // not reached: e[1] is zero
}

// w[l-1] is negligible: chase e[l] out with rotations of U's columns l-1 and i.
void cancelSuperdiagonal(int l, int k, float* w, float* e, RotationLog& u) {
  const int p = l - 1;
  float c = 0.0f, s = 1.0f;
  u.begin(kFan, p, k - l + 1);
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
    u.add(c, s);
  }
}

// One implicit-shift QR sweep over the block l..k, chasing the bulge down.
void qrSweep(int l, int k, float* w, float* e, RotationLog& u, RotationLog& v) {
  float z = w[k];
  float x = w[l];
  float y = w[k - 1];
  float g = e[k - 1];
  float h = e[k];
  float f = shift(x, y, z, g, h);
  float c = 1.0f, s = 1.0f;
  v.begin(kChase, l, k - l);
  u.begin(kChase, l, k - l);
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
    v.add(c, s);
    z = hypotenuse(f, h);
    w[j] = z;
    if (z != 0.0f) {
      z = 1.0f / z;
      c = f * z;
      s = h * z;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    u.add(c, s);
  }
  e[l] = 0.0f;
  e[k] = f;
  w[k] = x;
}

// Diagonalisation by implicit-shift QR sweeps, at most 100 per singular value;
// reaching the limit sets `stalled` and keeps the values as they stand. A
// converged negative value is made non-negative with column k of V. A function
// of its own starting on a cache line, so that the placement of its chase,
// to which its speed is sensitive, does not depend on the code around it.
__attribute__((noinline, aligned(64))) void diagonalise(int n, float* w, float* e, RotationLog& u,
                                                        RotationLog& v, bool& stalled) {
  for (int k = n; k >= 1; k--) {
    for (int its = 1; its <= 100; its++) {
      int l;
      if (findSplit(w, e, k, l)) cancelSuperdiagonal(l, k, w, e, u);
      if (l == k) {
        if (w[k] < 0.0f) {
          w[k] = -w[k];
          v.negate(k);
        }
        break;
      }
      if (its == 100) stalled = true;
      qrSweep(l, k, w, e, u, v);
    }
  }
  u.flush();
  v.flush();
}

// Row length to allocate for the transposed copies of rows of len elements.
// From 256 elements on, the rows are padded to an odd multiple of 16 floats
// (64 bytes): at a power-of-two stride the rows of a band of the rotation pass
// share a few cache sets and evict one another before the next chase returns
// to them.
long paddedRow(long len) { return len >= 256 ? len + (48 - len % 32) % 32 : len; }

// The transposes: dst[j][i] = src[i][j], bit copies or, with kCanonical, with
// every NaN written as one (morvane_nan::canonical), for the copies back.
template <bool kCanonical>
MORVANE_INLINE float copied(float x) {
  return kCanonical ? morvane_nan::canonical(x) : x;
}

// For i in i0..rows, j in 1..cols, element by element in tiles that stay in
// cache. Inlined into the kernel below, so that the kernel ends in a return
// and clears the upper halves of the vector registers there: left dirty by a
// jump into plain code, they slowed the diagonalisation's SSE code after it by
// 3 % at 64 x 64.
template <bool kCanonical>
MORVANE_INLINE void transposeFrom(float** src, float** dst, int i0, int rows, int cols) {
  const int kTile = 32;
  for (; i0 <= rows; i0 += kTile) {
    const int i1 = i0 + kTile <= rows + 1 ? i0 + kTile : rows + 1;
    for (int j0 = 1; j0 <= cols; j0 += kTile) {
      const int j1 = j0 + kTile <= cols + 1 ? j0 + kTile : cols + 1;
      for (int j = j0; j < j1; j++) {
        float* out = dst[j];
        for (int i = i0; i < i1; i++) out[i] = copied<kCanonical>(src[i][j]);
      }
    }
  }
}

#if MORVANE_VECTOR
// morvane_nan::canonical on every lane of x.
template <class V>
MORVANE_INLINE V canonicalLanes(V x) {
  typedef typename morvane_simd::Lanes<V>::Int I;
  I b;
  std::memcpy(&b, &x, sizeof b);
  b = morvane_nan::canonicalLaneBits(b);
  std::memcpy(&x, &b, sizeof x);
  return x;
}
#endif

// For i in 1..rows, j in 1..cols: bands of as many rows as a vector of lanes V
// holds, each square tile of them transposed in registers; the columns and
// rows left over element by element.
template <bool kCanonical>
struct Transpose {
  template <class V>
  MORVANE_INLINE static void run(float** src, float** dst, int rows, int cols) {
    int i0 = 1;
#if MORVANE_VECTOR
    using L = morvane_simd::Lanes<V>;
    constexpr int kLanes = L::kCount;
    for (; i0 + kLanes <= rows + 1; i0 += kLanes) {
      int j0 = 1;
      for (; j0 + kLanes <= cols + 1; j0 += kLanes) {
        V t[kLanes];
#pragma GCC unroll 16
        for (int q = 0; q < kLanes; q++) t[q] = L::load(src[i0 + q] + j0);
        morvane_simd::transposeTile(t);
        // t[c] holds column j0 + c of the rows i0.. .
#pragma GCC unroll 16
        for (int c = 0; c < kLanes; c++)
          L::store(dst[j0 + c] + i0, kCanonical ? canonicalLanes(t[c]) : t[c]);
      }
      for (int j = j0; j <= cols; j++)
        for (int i = i0; i < i0 + kLanes; i++) dst[j][i] = copied<kCanonical>(src[i][j]);
    }
#endif
    transposeFrom<kCanonical>(src, dst, i0, rows, cols);
  }
};

template <bool kCanonical = false>
void transpose(float** src, float** dst, int rows, int cols, morvane_simd::Level lanes) {
  morvane_simd::runLanes<Transpose<kCanonical>>(lanes, src, dst, rows, cols);
}

}  // namespace

float pythag(float a, float b) { return morvane_nan::canonical(hypotenuse(a, b)); }

// The process-wide flag is cleared first, as the decomposition starts, and
// raised if a value stalled.
void svdcmp(float** a, int m, int n, float* w, float** v) {
  NoConvergenceInSVD = false;
  NoConvergenceInSVD = !morvane::svdcmp(a, m, n, w, v);
}

bool morvane::svdcmp(float** a, int m, int n, float* w, float** v) {
  bool stalled = false;
  const morvane_work::Vector<float> e(1, n);
  const morvane_simd::Level lanes = morvane_simd::level();
  morvane_simd::runLanes<Reduce>(lanes, a, m, n, w, static_cast<float*>(e), v);
  {
    const morvane_work::Matrix ut(1, n, 1, paddedRow(m)), vt(1, n, 1, paddedRow(n));
    transpose(a, ut, m, n, lanes);
    transpose(v, vt, n, n, lanes);
    const long capacity = logCapacity(n);
    RotationLog u(ut, n, m, capacity, lanes), vl(vt, n, n, capacity, lanes);
    diagonalise(n, w, e, u, vl, stalled);
    // Back, with the NaNs of U and V written as one.
    transpose<true>(ut, a, n, m, lanes);
    transpose<true>(vt, v, n, n, lanes);
  }
  morvane_nan::canonicalise(&w[1], n);
  return !stalled;
}
