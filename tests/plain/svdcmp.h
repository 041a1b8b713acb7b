/*
 * Factors an m by n matrix, indexed from 1, into U, singular values and V: a is overwritten by U,
 * w receives the values and v receives V, not its transpose. Reflections first reduce a to a
 * diagonal in w and a superdiagonal in e, then are multiplied out into v and a. Shifted QR
 * rotations finally shrink e to nothing, settling the values from last to first. The values are
 * not sorted.
 */
#ifndef MORVANE_TEST_PLAIN_SVDCMP_H
#define MORVANE_TEST_PLAIN_SVDCMP_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace plain {

// ---------------------------------------------------------------------------
// A plain transcription of the decomposition, loop for loop, kept apart from
// the library's restructured one: the two must agree to the last bit.
// Returns false where the library raises its convergence flag: a singular
// value took the full 100 sweeps.
// ---------------------------------------------------------------------------

inline float root(float x) { return (float)std::sqrt((double)x); }

// Length of the hypotenuse with the larger side factored out, so squaring cannot overflow: for 3
// and 4 the ratio is 0.75 and 4 * sqrt(1.5625) gives 5.
inline float pythag(float a, float b) {
  float absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) {
    float r = absb / absa;
    float r2 = r * r;
    return absa * (float)std::sqrt(1.0 + (double)r2);
  }
  if (absb == 0.0f) return 0.0f;
  float r = absa / absb;
  float r2 = r * r;
  return absb * (float)std::sqrt(1.0 + (double)r2);
}

// The cutoff is absolute, so it does not adapt to the magnitude of the matrix.
inline bool refNegligible(float x) { return std::fabs(x) < 1e-6f; }

inline bool svdcmp(float** a, int m, int n, float* w, float** v) {
  bool converged = true;
  std::vector<float> ev(n + 1);
  float* e = ev.data();
  float g = 0.0f, scale = 0.0f, s, f, h;
  int l;
  for (int i = 1; i <= n; i++) {
    l = i + 1;
    // Stores the superdiagonal left by the previous row's reflection. On the first pass both
    // factors are 0, so e[1] is 0, which the split search below relies on.
    e[i] = scale * g;
    g = s = scale = 0.0f;
    if (i <= m) {
      // Dividing by the sum of magnitudes keeps the squares in range; the column is scaled back
      // afterwards.
      for (int k = i; k <= m; k++) scale += std::fabs(a[k][i]);
      if (scale != 0.0f) {
        for (int k = i; k <= m; k++) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        f = a[i][i];
        // g takes the sign opposite to f so that f - g cannot cancel. A column (3, 4) has scale 7,
        // f = 3/7 and g = -5/7, giving w = -5.
        g = (f >= 0.0f) ? -root(s) : root(s);
        h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j <= n; j++) {
          s = 0.0f;
          for (int k = i; k <= m; k++) s += a[k][i] * a[k][j];
          f = s / h;
          for (int k = i; k <= m; k++) a[k][j] += f * a[k][i];
        }
        for (int k = i; k <= m; k++) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0f;
    if (i <= m && i != n) {
      for (int k = l; k <= n; k++) scale += std::fabs(a[i][k]);
      if (scale != 0.0f) {
        for (int k = l; k <= n; k++) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        f = a[i][l];
        g = (f >= 0.0f) ? -root(s) : root(s);
        h = f * g - s;
        a[i][l] = f - g;
        // The tail of e serves as scratch here; later passes overwrite these slots with their real
        // values.
        for (int k = l; k <= n; k++) e[k] = a[i][k] / h;
        for (int j = l; j <= m; j++) {
          s = 0.0f;
          for (int k = l; k <= n; k++) s += a[j][k] * a[i][k];
          for (int k = l; k <= n; k++) a[j][k] += s * e[k];
        }
        for (int k = l; k <= n; k++) a[i][k] *= scale;
      }
    }
  }
  for (int i = n; i >= 1; i--) {
    l = i + 1;
    if (i < n) {
      g = e[i + 1];
      if (g != 0.0f) {
        // Two divisions avoid forming the product a[i][l] * g, which could underflow.
        for (int j = l; j <= n; j++) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j <= n; j++) {
          s = 0.0f;
          for (int k = l; k <= n; k++) s += a[i][k] * v[k][j];
          for (int k = l; k <= n; k++) v[k][j] += s * v[k][i];
        }
      }
      for (int j = l; j <= n; j++) v[i][j] = v[j][i] = 0.0f;
    }
    v[i][i] = 1.0f;
  }
  // Runs backwards so that each reflection meets only the columns already built to its right.
  for (int i = std::min(m, n); i >= 1; i--) {
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; j++) a[i][j] = 0.0f;
    if (g != 0.0f) {
      g = 1.0f / g;
      for (int j = l; j <= n; j++) {
        s = 0.0f;
        for (int k = l; k <= m; k++) s += a[k][i] * a[k][j];
        f = (s / a[i][i]) * g;
        for (int k = i; k <= m; k++) a[k][j] += f * a[k][i];
      }
      for (int k = i; k <= m; k++) a[k][i] *= g;
    } else {
      for (int k = i; k <= m; k++) a[k][i] = 0.0f;
    }
    a[i][i] += 1.0f;
  }
  for (int k = n; k >= 1; k--) {
    for (int its = 1; its <= 100; its++) {
      bool flag = true;
      int nm = 0;
      // Looks upwards for a place to split the matrix. A negligible e[l] means rows l to k stand
      // alone; a negligible w[l - 1] means e[l] must first be rotated away. Since e[1] is 0, the
      // loop stops before w[0] is read.
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (refNegligible(e[l])) {
          flag = false;
          break;
        }
        if (refNegligible(w[nm])) break;
      }
      if (flag) {
        float c = 0.0f;
        s = 1.0f;
        // Rotates e[l] out of the matrix against the diagonal entries below it, applying the same
        // rotations to the columns of U.
        for (int i = l; i <= k; i++) {
          f = s * e[i];
          e[i] = c * e[i];
          if (refNegligible(f)) break;
          g = w[i];
          h = pythag(f, g);
          w[i] = h;
          h = 1.0f / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; j++) {
            float y = a[j][nm];
            float z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
          }
        }
      }
      float z = w[k];
      // The block has shrunk to one entry, so this value is done. A negative one is made positive
      // by flipping its column of v, which leaves the product unchanged.
      if (l == k) {
        if (z < 0.0f) {
          w[k] = -z;
          for (int j = 1; j <= n; j++) v[j][k] = -v[j][k];
        }
        break;
      }
      // The flag is recorded, but this last step still runs and the remaining values are still
      // processed.
      if (its == 100) converged = false;
      float x = w[l];
      nm = k - 1;
      float y = w[nm];
      g = e[nm];
      h = e[k];
      // Derives the shift from the bottom 2 by 2 part of the block; rho below takes the sign of f
      // so that their sum cannot cancel.
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
      g = pythag(f, 1.0f);
      float rho = (f >= 0.0f) ? g : -g;
      float xz = (x - z) * (x + z);
      f = (float)(((double)xz + (double)h * ((double)y / ((double)f + (double)rho) - (double)h)) /
                  (double)x);
      float c = 1.0f;
      s = 1.0f;
      // Each turn makes two rotations, one on the columns of v and one on those of a, pushing the
      // unwanted element down until it leaves at row k.
      for (int j = l; j <= nm; j++) {
        int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; jj++) {
          float p = v[jj][j];
          float q = v[jj][i];
          v[jj][j] = p * c + q * s;
          v[jj][i] = q * c - p * s;
        }
        z = pythag(f, h);
        w[j] = z;
        // When z is 0 the rotation is arbitrary, so c and s keep their earlier values and no
        // division by zero occurs.
        if (z != 0.0f) {
          z = 1.0f / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; jj++) {
          float p = a[jj][j];
          float q = a[jj][i];
          a[jj][j] = p * c + q * s;
          a[jj][i] = q * c - p * s;
        }
      }
      e[l] = 0.0f;
      e[k] = f;
      w[k] = x;
    }
  }
  return converged;
}

}  // namespace plain

#endif
