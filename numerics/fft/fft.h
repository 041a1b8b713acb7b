#ifndef MORVANE_FFT_H
#define MORVANE_FFT_H

// Fast Fourier transforms. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Fast Fourier transforms (in place, radix 2, unnormalised)
// ---------------------------------------------------------------------------
//
// Complex values are interleaved (real, imaginary) in 1-based float arrays:
// complex element k = 1..N of data is data[2k-1], data[2k]. isign = +1 computes
// X_k = sum_j x_j exp(+2 pi i jk/N) (indices from 0), -1 the same with
// exp(-...). Nothing is normalised: forward then inverse multiplies by N
// (four1), by the number of complex elements (fourn), by n/2 (realft) and by
// nn1*nn2*nn3/2 (rlft3). No work storage is allocated per call; the twiddle
// factors are tabulated once per pass length and sign, on first use, and only
// read afterwards, so the routines may run on many threads at once.
//
//   four1(data, N, isign)        data[1..2N]
//   realft(data, n, isign)       n real values; isign = 1 gives the packed half
//       spectrum: data[1] = F_0, data[2] = F_(n/2), data[2k+1], data[2k+2] =
//       Re, Im F_k for k = 1..n/2-1. Any other isign is the inverse.
//   fourn(data, nn, ndim, isign) data[1..2T], sizes nn[1..ndim], T their
//       product, row-major with the last dimension fastest.
//   rlft3(data, speq, nn1, nn2, nn3, isign)  real tensor data[1..nn1][1..nn2]
//       [1..nn3] (one contiguous block, as f3tensor allocates) and matrix
//       speq[1..nn1][1..2*nn2]: isign = 1 leaves frequencies 0..nn3/2-1 of the
//       last index in data (complex pairs) and frequency nn3/2 in speq;
//       isign = -1 inverts from that form. nn1 = 1 is a 2-D transform.
// Every length must be a power of 2 (realft's n and rlft3's nn3 at least 2);
// other lengths end through nrerror ("four1: length is not a power of 2",
// "realft: length is not a power of 2 of at least 2", "fourn: a dimension size
// is not a power of 2", "rlft3: sizes must be powers of 2, the last at least
// 2"). A tensor whose row pointers are not those of one block ends the process
// with status 1 and no output, leaving the data untouched.

MORVANE_API void four1(float* data, unsigned long nn, int isign);
MORVANE_API void realft(float* data, unsigned long n, int isign);
MORVANE_API void fourn(float* data, unsigned long* nn, int ndim, int isign);
MORVANE_API void rlft3(float*** data, float** speq, unsigned long nn1, unsigned long nn2,
                       unsigned long nn3, int isign);

#endif
