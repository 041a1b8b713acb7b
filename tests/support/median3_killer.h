#ifndef MORVANE_TEST_MEDIAN3_KILLER_H
#define MORVANE_TEST_MEDIAN3_KILLER_H

// An input of n distinct floats on which the library's quicksort, taken
// without its level limit, partitions n/2 times: every partition of x[l..r]
// finds the two smallest values of the part at x[l] and x[(l+r)/2], takes the
// second as its pivot and splits off x[l] alone, so the part shrinks by two
// while each split scans all of it.
//
// Built by following those partitions on positions rather than values: at each
// step the element at l and the one at the middle (which the partition first
// moves to l+1) receive the next two ranks; nothing else moves, because both
// scans stop at once. What is left at the end gets the remaining ranks in
// place. The values are the ranks 1..n, exact as floats for n <= 2^24.

#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace morvane_test {

// Values for positions 0..n-1 (position p is x[p + 1] of the 1-based array).
inline std::vector<float> median3Killer(std::size_t n) {
  std::vector<std::size_t> at(n + 1);  // at[i]: original position now at i
  std::iota(at.begin(), at.end(), std::size_t{0});
  std::vector<float> value(n + 1, 0.0f);
  float rank = 1.0f;
  std::size_t l = 1;
  const std::size_t r = n;
  for (; r >= l + 7; l += 2) {  // r - l >= 7: the part is partitioned
    std::swap(at[(l + r) / 2], at[l + 1]);
    value[at[l]] = rank++;
    value[at[l + 1]] = rank++;
  }
  for (std::size_t i = l; i <= r; ++i) value[at[i]] = rank++;
  return std::vector<float>(value.begin() + 1, value.end());
}

}  // namespace morvane_test

#endif
