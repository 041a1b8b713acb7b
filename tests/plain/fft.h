/*
 * Computes Fourier transforms in place on float data that is indexed from 1 and stores each
 * complex value as a real part followed by an imaginary part. four1 handles one complex dimension
 * and fourn several; realft and rlft3 treat n reals as n/2 complex values, so they need an extra
 * step that separates or rejoins the mixed spectra. That step follows the complex transform when
 * isign is 1 and precedes it when isign is -1. Lengths must be powers of two, and no routine
 * divides by the length afterwards.
 */
#ifndef MORVANE_TEST_PLAIN_FFT_H
#define MORVANE_TEST_PLAIN_FFT_H

#include <cmath>
#include <utility>

// ---------------------------------------------------------------------------
// Plain transcription: the loops in their textbook order, one butterfly at a
// time. Arithmetic (precision of each step, operand order) is the reference.

namespace plain {

// Turns (wr, wi) by a fixed angle, given wpr = cos - 1 and wpi = sin. Adding a small correction
// loses less precision than multiplying by a cosine near 1. For a quarter turn wpr is -1 and wpi
// is 1, so (1, 0) becomes (0, 1). The old wr is kept in t because the second line still needs it.
inline void rotate(double& wr, double& wi, double wpr, double wpi) {
  const double t = wr;
  wr = wr + (wpr * wr - wpi * wi);
  wi = wi + (wpr * wi + wpi * t);
}

// Transforms nn complex values in d[1..2*nn]. A call with isign 1 followed by one with -1 returns
// nn times the input.
inline void four1(float* d, unsigned long nn, int isign) {
  const unsigned long n = 2 * nn;
  // Bit-reversal reordering: j is the mirrored position of i, and testing j > i swaps each pair
  // once only.
  for (unsigned long i = 1, j = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    unsigned long m = nn;
    // Adds one to a counter whose bits run backwards, carrying from the top bit down. With nn = 4,
    // j takes the values 1, 5, 3, 7 as i takes 1, 3, 5, 7.
    for (; m >= 2 && j > m; m /= 2) j -= m;
    j += m;
  }
  for (unsigned long mmax = 2; mmax < n; mmax *= 2) {
    const double theta = isign * (6.28318530717959 / mmax);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s, wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (unsigned long m = 1; m < mmax; m += 2) {
      for (unsigned long i = m; i <= n; i += 2 * mmax) {
        const unsigned long j = i + mmax;
        const float tr = static_cast<float>(wr * d[j] - wi * d[j + 1]);
        const float ti = static_cast<float>(wr * d[j + 1] + wi * d[j]);
        // The j half must be written first, since it needs d[i] before the sum replaces it.
        d[j] = d[i] - tr;
        d[j + 1] = d[i + 1] - ti;
        d[i] = d[i] + tr;
        d[i + 1] = d[i + 1] + ti;
      }
      rotate(wr, wi, wpr, wpi);
    }
  }
}

// After the forward call d[1] holds the zero frequency and d[2] the frequency n/2, both purely
// real; the other pairs hold frequencies 1 to n/2 - 1. The backward call expects that layout and
// yields n/2 times the original reals.
inline void realft(float* d, unsigned long n, int isign) {
  double theta = 3.141592653589793 / static_cast<double>(n / 2);
  float c2 = 0.5f;
  if (isign == 1) {
    c2 = -0.5f;
    four1(d, n / 2, 1);
  } else {
    theta = -theta;
  }
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s, wpi = std::sin(theta);
  double wr = 1.0 + wpr, wi = wpi;
  // Combines frequency k with its mirror n/2 - k. With n = 8 only k = 1 runs, on d[3] and d[7];
  // the middle pair d[5], d[6] would come out unchanged, so it is left alone.
  for (unsigned long k = 1; k < n / 4; ++k) {
    float* a = d + 2 * k + 1;
    float* b = d + n - 2 * k + 1;
    const float er = 0.5f * (a[0] + b[0]), ei = 0.5f * (a[1] - b[1]);
    const float orr = -c2 * (a[1] + b[1]), oi = c2 * (a[0] - b[0]);
    a[0] = static_cast<float>(er + wr * orr - wi * oi);
    a[1] = static_cast<float>(ei + wr * oi + wi * orr);
    b[0] = static_cast<float>(er - wr * orr + wi * oi);
    b[1] = static_cast<float>(-ei + wr * oi + wi * orr);
    rotate(wr, wi, wpr, wpi);
  }
  const float h = d[1];
  if (isign == 1) {
    d[1] = h + d[2];
    d[2] = h - d[2];
  } else {
    // Undoes the forward sum and difference: 6 and 2 were packed as 8 and 4, and half of 12 and of
    // 4 gives them back.
    d[1] = 0.5f * (h + d[2]);
    d[2] = 0.5f * (h - d[2]);
    four1(d, n / 2, -1);
  }
}

// nn[1..ndim] lists the lengths, the last one varying fastest in memory.
inline void fourn(float* d, const unsigned long* nn, int ndim, int isign) {
  unsigned long total = 2;
  for (int k = 1; k <= ndim; ++k) total *= nn[k];
  unsigned long stride = 2;
  for (int dim = ndim; dim >= 1; --dim) {
    // stride is the distance in floats between neighbours along this dimension and run the span of
    // a whole line. For lengths 4 and 8, dimension 2 has 2 and 16, then dimension 1 has 16 and 64.
    const unsigned long run = stride * nn[dim];
    for (unsigned long p = 1, q = 1; p <= run; p += stride) {
      if (p < q)
        for (unsigned long o = 0; o < stride; o += 2)
          for (unsigned long b = 0; b < total; b += run) {
            std::swap(d[p + o + b], d[q + o + b]);
            std::swap(d[p + o + b + 1], d[q + o + b + 1]);
          }
      unsigned long h = run / 2;
      for (; h >= stride && q > h; h /= 2) q -= h;
      q += h;
    }
    for (unsigned long half = stride; half < run; half *= 2) {
      const double theta = isign * 6.28318530717959 / static_cast<double>(2 * half / stride);
      const double s = std::sin(0.5 * theta);
      const double wpr = -2.0 * s * s, wpi = std::sin(theta);
      double wr = 1.0, wi = 0.0;
      for (unsigned long u = 1; u <= half; u += stride) {
        // The factor is rounded to float before the products, whereas four1 multiplies in double;
        // changing either alters the low bits.
        const float fr = static_cast<float>(wr), fi = static_cast<float>(wi);
        for (unsigned long o = 0; o < stride; o += 2)
          for (unsigned long p = u + o; p <= total; p += 2 * half) {
            const unsigned long q = p + half;
            const float tr = fr * d[q] - fi * d[q + 1];
            const float ti = fr * d[q + 1] + fi * d[q];
            d[q] = d[p] - tr;
            d[q + 1] = d[p + 1] - ti;
            d[p] = d[p] + tr;
            d[p + 1] = d[p + 1] + ti;
          }
        rotate(wr, wi, wpr, wpi);
      }
    }
    stride = run;
  }
}

// The rows of d must be contiguous, as fourn walks them as one array. The spectrum has one more
// plane than d can hold, so frequency n3/2 of the last dimension lives in e, which the backward
// call reads as input.
inline void rlft3(float*** d, float** e, unsigned long n1, unsigned long n2, unsigned long n3,
                  int isign) {
  const float c2 = static_cast<float>(-0.5 * isign);
  const double theta = isign * (6.28318530717959 / n3);
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s, wpi = std::sin(theta);
  const unsigned long nn[4] = {0, n1, n2, n3 / 2};
  if (isign == 1) {
    fourn(&d[1][1][1] - 1, nn, 3, 1);
    for (unsigned long i = 1; i <= n1; ++i)
      for (unsigned long j = 1; j <= n2; ++j) {
        // The plane past the end equals the first by periodicity, and it must be copied before the
        // loop below overwrites d.
        e[i][2 * j - 1] = d[i][j][1];
        e[i][2 * j] = d[i][j][2];
      }
  }
  for (unsigned long i = 1; i <= n1; ++i) {
    // Index of the negative frequency: 1 maps to itself, 2 to n1, 3 to n1 - 1.
    const unsigned long ii = i == 1 ? 1 : n1 - i + 2;
    double wr = 1.0, wi = 0.0;
    for (unsigned long m = 1; m <= n3 / 4 + 1; ++m) {
      for (unsigned long j = 1; j <= n2; ++j) {
        const unsigned long jj = j == 1 ? 1 : n2 - j + 2;
        float* a = &d[i][j][2 * m - 1];
        // For m = 1 the mirror would fall at n3 + 1, beyond the row, hence e. With n3 = 8, m = 2
        // pairs columns 3 and 7.
        float* b = m == 1 ? &e[ii][2 * jj - 1] : &d[ii][jj][n3 + 3 - 2 * m];
        const float er = 0.5f * (a[0] + b[0]), ei = 0.5f * (a[1] - b[1]);
        const float orr = -c2 * (a[1] + b[1]), oi = c2 * (a[0] - b[0]);
        float v[4];
        if (m == 1) {
          v[0] = er + orr;
          v[1] = ei + oi;
          v[2] = er - orr;
          v[3] = -ei + oi;
        } else {
          v[0] = static_cast<float>(er + wr * orr - wi * oi);
          v[1] = static_cast<float>(ei + wr * oi + wi * orr);
          v[2] = static_cast<float>(er - wr * orr + wi * oi);
          v[3] = static_cast<float>(-ei + wr * oi + wi * orr);
        }
        a[0] = v[0];
        a[1] = v[1];
        b[0] = v[2];
        b[1] = v[3];
      }
      rotate(wr, wi, wpr, wpi);
    }
  }
  if (isign == -1) fourn(&d[1][1][1] - 1, nn, 3, -1);
}

}  // namespace plain

#endif
