#ifndef MORVANE_TEST_SAME_BITS_H
#define MORVANE_TEST_SAME_BITS_H

// Bit-for-bit comparisons of results: single values, float arrays and vectors,
// and blocks of row-pointer matrices. Each reports how many elements differ and
// the first of them.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bits.h"

namespace morvane_test {

inline bool sameBits(float x, float y) { return bits(x) == bits(y); }

// How the wanted values are read: as they stand, or as a routine that writes
// every NaN as one pattern would give them (expectedBits).
enum class Nans { kAsTheyStand, kCanonical };

inline std::uint32_t wantedBits(float want, Nans nans) {
  return nans == Nans::kCanonical ? expectedBits(want) : bits(want);
}

// got[0 .. n) against want[0 .. n).
inline void expectSameBits(const float* got, const float* want, std::size_t n,
                           const std::string& what, Nans nans = Nans::kAsTheyStand) {
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < n; i++)
    if (bits(got[i]) != wantedBits(want[i], nans) && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << what << ": " << differ << " of " << n << " differ, the first at "
                        << first << ": " << (differ ? got[first] : 0.0f) << " vs "
                        << (differ ? want[first] : 0.0f);
}

inline void expectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                           const std::string& what, Nans nans = Nans::kAsTheyStand) {
  ASSERT_EQ(got.size(), want.size()) << what;
  expectSameBits(got.data(), want.data(), got.size(), what, nans);
}

// Rows r0..r1, columns c0..c1 of two row-pointer matrices.
inline void expectSameBits(float* const* got, float* const* want, long r0, long r1, long c0,
                           long c1, const std::string& what, Nans nans = Nans::kAsTheyStand) {
  long differ = 0, firstRow = 0, firstColumn = 0;
  for (long i = r0; i <= r1; i++)
    for (long j = c0; j <= c1; j++)
      if (bits(got[i][j]) != wantedBits(want[i][j], nans) && differ++ == 0) {
        firstRow = i;
        firstColumn = j;
      }
  EXPECT_EQ(differ, 0) << what << ": " << differ << " elements differ, the first at (" << firstRow
                       << ", " << firstColumn
                       << "): " << (differ ? got[firstRow][firstColumn] : 0.0f) << " vs "
                       << (differ ? want[firstRow][firstColumn] : 0.0f);
}

}  // namespace morvane_test

#endif
