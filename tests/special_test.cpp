/*
 * Checks the special functions at single points, with exact equality at limits and out-of-range
 * arguments and a tolerance elsewhere. The death test covers arguments that gammq refuses by
 * ending the process.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fatal.h"
#include "stat.h"

namespace {

TEST(Gammln, KnownValues) {
  EXPECT_NEAR(gammln(1.0), 0.0, 1e-9);
  EXPECT_NEAR(gammln(2.0), 0.0, 1e-9);
  // This is ln(sqrt(pi)); the next value is ln(9!) = ln(362880).
  EXPECT_NEAR(gammln(0.5), 0.5723649429247001, 1e-9);
  EXPECT_NEAR(gammln(10.0), 12.801827480081469, 1e-9);
  EXPECT_EQ(gammln(0.0), INFINITY);
}

TEST(Gammq, KnownValues) {
  EXPECT_EQ(gammq(2.5f, 0.0f), 1.0f);
  EXPECT_NEAR(gammq(1.0f, 1.0f), 0.36787944f, 1e-6f);
  // For a = 2 the function is (1 + x) exp(-x), here 4 exp(-3).
  EXPECT_NEAR(gammq(2.0f, 3.0f), 0.19914827f, 1e-6f);
}

TEST(Betai, KnownValues) {
  EXPECT_EQ(betai(2.0f, 3.0f, -0.1f), 0.0f);
  // An x outside 0..1 gives 0 on either side, even above 1.
  EXPECT_EQ(betai(2.0f, 3.0f, 1.5f), 0.0f);
  EXPECT_EQ(betai(2.0f, 3.0f, 0.0f), 0.0f);
  EXPECT_EQ(betai(2.0f, 3.0f, 1.0f), 1.0f);
  EXPECT_NEAR(betai(1.0f, 1.0f, 0.3f), 0.3f, 1e-6f);
  EXPECT_NEAR(betai(2.0f, 3.0f, 0.4f), 0.5248f, 1e-6f);
  EXPECT_NEAR(betai(0.5f, 0.5f, 0.5f), 0.5f, 1e-6f);
}

TEST(Erfcc, KnownValues) {
  EXPECT_NEAR(erfcc(0.0f), 1.0f, 2e-7f);
  EXPECT_NEAR(erfcc(1.0f), 0.1572992f, 2e-7f);
  // Uses erfc(-x) = 2 - erfc(x).
  EXPECT_NEAR(erfcc(-1.0f), 2.0f - 0.1572992f, 2e-7f);
}

TEST(Probks, KnownValues) {
  EXPECT_EQ(probks(0.0f), 1.0f);
  EXPECT_NEAR(probks(1.0f), 0.2700f, 1e-4f);
  EXPECT_NEAR(probks(1.36f), 0.04949f, 1e-5f);
}

TEST(SpecialDeath, GammqInvalidArguments) {
  EXPECT_NR_FATAL(gammq(1.0f, -0.5f), "Invalid arguments in routine gammq");
  EXPECT_NR_FATAL(gammq(0.0f, 1.0f), "Invalid arguments in routine gammq");
}

}  // namespace
