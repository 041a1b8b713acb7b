/*
 * Finds the eigenvalues (d) and eigenvectors (columns of v) of a symmetric matrix by rotating away
 * one off-diagonal element at a time. Only the diagonal and upper triangle of a are read, and the
 * elements above the diagonal are destroyed. Sweeps repeat until those elements sum to exactly
 * zero.
 */
#ifndef MORVANE_TEST_PLAIN_JACOBI_H
#define MORVANE_TEST_PLAIN_JACOBI_H

#include <cmath>
#include <utility>
#include <vector>

namespace plain {

// Plain transcription of the cyclic Jacobi method on a and v directly, kept
// independent of the library's transposed accumulation. Returns false where the
// library would end the process after the sweep limit.
inline bool jacobi(float** a, int n, float* d, float** v, int* nrot) {
  // b holds the diagonal as of the last sweep and z the changes since, so d can be rebuilt with
  // less accumulated rounding.
  std::vector<float> b(n + 1), z(n + 1);
  for (int p = 1; p <= n; p++) {
    for (int q = 1; q <= n; q++) v[p][q] = 0.0f;
    v[p][p] = 1.0f;
  }
  for (int p = 1; p <= n; p++) {
    b[p] = d[p] = a[p][p];
    z[p] = 0.0f;
  }
  *nrot = 0;
  // Equals x*c - y*s and x*s + y*c, written as small corrections to the old values.
  auto rotate = [](float& x, float& y, float s, float tau) {
    const float g = x, h = y;
    x = g - (g * tau + h) * s;
    y = (g - h * tau) * s + h;
  };
  for (int i = 1; i <= 50; i++) {
    float sm = 0.0f;
    for (int p = 1; p <= n - 1; p++)
      for (int q = p + 1; q <= n; q++) sm += std::fabs(a[p][q]);
    if (sm == 0.0f) return true;
    float tresh = 0.0f;
    // Early sweeps skip small elements: n = 3 and sm = 9 give a threshold of 0.2.
    if (i < 4) tresh = static_cast<float>(0.2 * sm / (n * n));
    for (int p = 1; p <= n - 1; p++) {
      for (int q = p + 1; q <= n; q++) {
        const float g = 100.0f * std::fabs(a[p][q]);
        if (i > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          a[p][q] = 0.0f;
        } else if (std::fabs(a[p][q]) > tresh) {
          float h = d[q] - d[p];
          float t;
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a[p][q] / h;
          } else {
            const float theta = static_cast<float>(0.5 * h / a[p][q]);
            const float theta2 = theta * theta;
            // Takes the smaller root, keeping the angle within 45 degrees; h = 0 gives t = 1.
            t = static_cast<float>(1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta2)));
            if (theta < 0.0f) t = -t;
          }
          const float tt = 1.0f + t * t;
          const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(tt)));
          const float s = t * c;
          const float tau = static_cast<float>(s / (1.0 + c));
          h = t * a[p][q];
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          a[p][q] = 0.0f;
          // Three ranges keep every access to a above the diagonal.
          for (int j = 1; j <= p - 1; j++) rotate(a[j][p], a[j][q], s, tau);
          for (int j = p + 1; j <= q - 1; j++) rotate(a[p][j], a[j][q], s, tau);
          for (int j = q + 1; j <= n; j++) rotate(a[p][j], a[q][j], s, tau);
          for (int j = 1; j <= n; j++) rotate(v[j][p], v[j][q], s, tau);
          ++*nrot;
        }
      }
    }
    for (int p = 1; p <= n; p++) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0f;
    }
  }
  return false;
}

}  // namespace plain

#endif
