#ifndef MORVANE_TEST_REFERENCE_WITHIN_BOUNDS_H
#define MORVANE_TEST_REFERENCE_WITHIN_BOUNDS_H

// The test side of the reference tables: every point of a routine's mpmath
// table lies within the routine's error model (the models are spelled out in
// tables.h, which the docs/accuracy.md generator shares without GoogleTest).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tables.h"

namespace morvane_reference {

inline void expectWithinBounds(const char* name) {
  for (const auto& routine : routines()) {
    if (std::string(routine.name) != name) continue;
    const auto samples = routine.run(MORVANE_TEST_DATA_DIR);
    ASSERT_GT(samples.size(), 20u);
    for (const auto& s : samples) {
      EXPECT_LE(std::fabs(s.got - s.ref), s.bound)
          << name << "(" << s.input << ") = " << s.got << ", exact " << s.ref;
    }
    return;
  }
  FAIL() << "no table for " << name;
}

}  // namespace morvane_reference

#endif
