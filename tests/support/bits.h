#ifndef MORVANE_TEST_BITS_H
#define MORVANE_TEST_BITS_H

// Bit patterns for exact comparisons.

#include <cstdint>
#include <cstring>
#include <vector>

namespace morvane_test {

inline std::uint32_t bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline float fromBits(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// NaNs with the sign set and a payload, quiet and signalling: inputs whose
// bits a routine must not pass on (it writes the one NaN pattern instead).
inline float payloadQuietNaN() { return fromBits(0xffc05678u); }
inline float payloadSignallingNaN() { return fromBits(0xff800001u); }

inline std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(bits(x));
  return b;
}

// The bits a library routine that writes NaNs as one pattern gives for a value
// that a plain transcription computed: the value itself, or 0xffc00000 for any
// NaN (the plain code's NaN sign depends on how the compiler ordered operands).
inline std::uint32_t expectedBits(float plain) {
  const std::uint32_t b = bits(plain);
  return (b & 0x7fffffffu) > 0x7f800000u ? 0xffc00000u : b;
}

}  // namespace morvane_test

#endif
