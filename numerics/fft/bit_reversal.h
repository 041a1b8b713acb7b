#ifndef MORVANE_FFT_BIT_REVERSAL_H
#define MORVANE_FFT_BIT_REVERSAL_H

namespace morvane_fft {

// Bit-reverses the order of n items (n a power of two) along one dimension:
// item k (from 0) of `width` floats (an even number), at z + k*width within
// each run of n*width floats, trades places with item rev(k), in each of the
// runs that follow one another up to z + total (bit_reversal.cpp).
void bitReverse(float* z, unsigned long n, unsigned long width, unsigned long total);

}  // namespace morvane_fft

#endif
