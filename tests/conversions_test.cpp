/*
 * Checks the conversions between test statistics and p-values in both directions. The forward
 * ones, from t, F or r to p, are held to reference bounds by name and then to limits, symmetry and
 * NaN cases. The inverse ones walk a fixed 25 moves from a starting value, so even a p that cannot
 * be reached gives an exact finite result to compare. One test replays that walk with t_to_p and
 * must end on the same float.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reference/within_bounds.h"
#include "stat.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

using morvane_reference::expectWithinBounds;

TEST(ConversionsReference, TToP) { expectWithinBounds("t_to_p"); }
TEST(ConversionsReference, FToP) { expectWithinBounds("F_to_p"); }
TEST(ConversionsReference, RToP) { expectWithinBounds("r_to_p"); }

TEST(TToP, SymmetryAndLimits) {
  EXPECT_EQ(t_to_p(0.0f, 10), 1.0f);
  EXPECT_EQ(t_to_p(-2.228f, 10), t_to_p(2.228f, 10));
  EXPECT_NEAR(t_to_p(2.228f, 10), 0.05f, 1e-4f);
  EXPECT_EQ(t_to_p(kInf, 10), 0.0f);
  EXPECT_TRUE(std::isnan(t_to_p(1.0f, 0)));
}

TEST(FToP, NegativeZeroAndDegenerate) {
  EXPECT_EQ(F_to_p(-1.0f, 5, 10), 0.0f);
  EXPECT_EQ(F_to_p(0.0f, 5, 10), 1.0f);
  EXPECT_NEAR(F_to_p(3.33f, 5, 10), 0.0498f, 1e-4f);
  EXPECT_TRUE(std::isnan(F_to_p(1.0f, 0, 10)));
  EXPECT_TRUE(std::isnan(F_to_p(1.0f, 5, 0)));
}

TEST(RToP, SpecialValues) {
  struct Case {
    float r;
    unsigned long n;
    float expected;
  };
  const Case cases[] = {{0.0f, 12, 1}, {1.0f, 12, 0}, {1.0f, 2, 0},
                        {0.7f, 0, 1},  {0.7f, 1, 1},  {-1.0f, 12, 0}};
  for (const auto& c : cases) EXPECT_EQ(r_to_p(c.r, c.n), c.expected) << c.r << ", " << c.n;
  EXPECT_NEAR(r_to_p(0.5f, 12), 0.0979f, 1e-4f);
  EXPECT_EQ(r_to_p(-0.5f, 12), r_to_p(0.5f, 12));
  EXPECT_TRUE(std::isnan(r_to_p(1.5f, 12)));
  EXPECT_TRUE(std::isnan(r_to_p(0.3f, 2)));  // no degrees of freedom
}

// End values fixed by the 25 moves alone: every move up, every move down (the
// step halves once, after the first), and the oscillation about t = 0.
TEST(StepSearch, EndValuesOfTheFixedMoves) {
  // From 4 with a step of 2, 25 moves up end at 4 + 25 * 2 = 54. For p = 1.5 the first move down
  // halves the step, giving 4 - 2 - 24 * 1 = -22.
  EXPECT_EQ(p_to_t(0.0f, 10), 54.0f);
  EXPECT_EQ(p_to_F(0.0f, 5, 10), 60.0f);
  EXPECT_EQ(p_to_r(0.0f, 12), 5.3999991f);
  EXPECT_EQ(p_to_t(1.5f, 10), -22.0f);
  EXPECT_EQ(p_to_F(1.5f, 5, 10), -16.0f);
  EXPECT_EQ(p_to_t(1.0f, 10), 0.00048828125f);
  EXPECT_EQ(p_to_F(1.0f, 5, 10), 0.0f);
}

// The moves described for p = 0.05, nu = 10, followed against t_to_p: each
// visited value must send the search the way the described sequence goes, and
// the 25-move continuation must land where p_to_t does.
TEST(StepSearch, VisitedSequenceForStudentT) {
  const std::vector<float> described = {4, 2, 3, 2.5f, 2.25f, 2.0f, 2.25f, 2.125f};
  float value = 4.0f, step = 2.0f;
  bool up = true;
  std::vector<float> visited;
  for (int move = 0; move < 25; ++move) {
    visited.push_back(value);
    const bool down = 0.05f > t_to_p(value, 10);
    value += down ? -step : step;
    // up still holds the previous direction, so equality means the search has just turned. The
    // move itself used the old step: 4 - 2 = 2, then 2 + 1 = 3.
    if (down == up) step *= 0.5f;
    up = !down;
  }
  EXPECT_EQ(std::vector<float>(visited.begin(), visited.begin() + 8), described);
  EXPECT_EQ(p_to_t(0.05f, 10), value);
}

TEST(StepSearch, InversesNearTheTabulatedQuantiles) {
  EXPECT_NEAR(p_to_t(0.05f, 10), 2.2281f, 1e-4f);
  EXPECT_NEAR(p_to_t(0.01f, 10), 3.1693f, 1e-4f);
  EXPECT_NEAR(p_to_t(0.05f, 1), 12.706f, 1e-3f);
  EXPECT_NEAR(p_to_F(0.05f, 5, 10), 3.3257f, 1e-4f);
  EXPECT_NEAR(p_to_r(0.05f, 12), 0.5760f, 1e-4f);
}

TEST(PToZ, ClosedFormula) {
  const float zero = p_to_z(0.0f);
  EXPECT_EQ(zero, 0.0f);
  // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(zero));
  // The expected values follow 2 * sqrt(-ln(1 - p)): p = 0.5 gives 2 * sqrt(0.6931) = 1.6651. At p
  // = 1 the logarithm would be infinite, so the result for 0.99999988f is expected instead.
  EXPECT_NEAR(p_to_z(0.5f), 1.6651f, 1e-4f);
  EXPECT_NEAR(p_to_z(0.95f), 3.4616f, 1e-4f);
  EXPECT_NEAR(p_to_z(1.0f), 7.9856f, 1e-4f);
  EXPECT_EQ(p_to_z(1.0f), p_to_z(0.99999988f));
  EXPECT_LT(p_to_z(1.5f), 0.0f);
  EXPECT_TRUE(std::isnan(p_to_z(-0.5f)));
}

}  // namespace
