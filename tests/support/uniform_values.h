#ifndef MORVANE_TEST_UNIFORM_VALUES_H
#define MORVANE_TEST_UNIFORM_VALUES_H

// Test and benchmark inputs: n values uniform in [-1, 1) from std::mt19937 with
// the given seed, the same on every run.

#include <cstddef>
#include <random>
#include <vector>

namespace morvane_test {

template <class T = float>
std::vector<T> uniformValues(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<T> u(-1, 1);
  std::vector<T> v(n);
  for (T& x : v) x = u(gen);
  return v;
}

}  // namespace morvane_test

#endif
