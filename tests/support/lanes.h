#ifndef MORVANE_TEST_LANES_H
#define MORVANE_TEST_LANES_H

// The processor levels at which a test runs the library's vector kernels, so
// that one machine runs the sixteen-lane, the eight-lane and the baseline
// kernels: the levels up to the processor's own (just the baseline in a
// portable build), each chosen for the library by a LevelScope. The tests that
// use them link the numerics objects, where the level is reachable.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "simd/simd.h"

namespace morvane_test {

using morvane_simd::Level;

inline std::vector<Level> levelsToTest() {
  std::vector<Level> out;
  for (Level l : {Level::kAvx512, Level::kAvx2, Level::kAvx, Level::kBaseline})
    if (l <= morvane_simd::detectedLevel()) out.push_back(l);
  return out;
}

inline std::string levelName(Level l) {
  static const char* const kNames[] = {"Baseline", "Avx", "Avx2", "Avx512"};
  return kNames[static_cast<int>(l)];
}

// The library's kernels at level l (or the processor's, if lower) while in scope.
class LevelScope {
 public:
  explicit LevelScope(Level l) { morvane_simd::forceLevel(l); }
  ~LevelScope() { morvane_simd::forceLevel(Level::kAvx512); }
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;
};

// One shape of a parameterised test (a Param, which has a name()) at one level.
template <class Param>
struct AtLevel {
  Param shape;
  Level level;
};

template <class Param>
std::ostream& operator<<(std::ostream& out, const AtLevel<Param>& p) {
  return out << p.shape.name() << " at " << levelName(p.level);
}

// Every shape at every level to test.
template <class Param, std::size_t N>
std::vector<AtLevel<Param>> atEveryLevel(const Param (&shapes)[N]) {
  std::vector<AtLevel<Param>> out;
  for (const Param& shape : shapes)
    for (Level l : levelsToTest()) out.push_back({shape, l});
  return out;
}

// The test's name: the shape's name, then the level's.
template <class Param>
std::string shapeAndLevel(const ::testing::TestParamInfo<AtLevel<Param>>& info) {
  return info.param.shape.name() + "_" + levelName(info.param.level);
}

// A test over the shapes at their levels; each runs at its level.
template <class Param>
class AtEveryLevel : public ::testing::TestWithParam<AtLevel<Param>> {
 protected:
  const Param& shape() const { return this->GetParam().shape; }

 private:
  LevelScope scope_{this->GetParam().level};
};

}  // namespace morvane_test

#endif
