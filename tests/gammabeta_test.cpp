#include "plain/gammabeta.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "bits.h"
#include "fatal.h"
#include "reference/within_bounds.h"
#include "stat.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using morvane_test::bits;

using morvane_reference::expectWithinBounds;

TEST(SpecialReference, Gammln) { expectWithinBounds("gammln"); }
TEST(SpecialReference, Gammq) { expectWithinBounds("gammq"); }
TEST(SpecialReference, Betai) { expectWithinBounds("betai"); }
TEST(SpecialReference, Erfcc) { expectWithinBounds("erfcc"); }
TEST(SpecialReference, Probks) { expectWithinBounds("probks"); }

TEST(Gammln, ZerosAndPoles) {
  EXPECT_NEAR(gammln(1.0), 0.0, 1e-9);
  EXPECT_NEAR(gammln(2.0), 0.0, 1e-9);
  // ln Gamma is +inf at both zeros and at +inf; the last finite values grow on.
  for (const double x : {0.0, -0.0, static_cast<double>(INFINITY)})
    EXPECT_EQ(gammln(x), INFINITY) << x;
  EXPECT_NEAR(gammln(1e300), 6.89775527898214e302, 1e290);
  EXPECT_GT(gammln(0x1p-1074), 744.0);
}

TEST(Gser, ZeroXGivesZeroAndStillStoresLnGamma) {
  float p = -1.0f, gln = 0.0f;
  gser(&p, 10.0f, 0.0f, &gln);
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(gln, static_cast<float>(gammln(10.0)));
  EXPECT_EQ(gammq(3.0f, 0.0f), 1.0f);
}

// x < a + 1 takes the series, x >= a + 1 the continued fraction.
TEST(Gammq, BranchPointGoesToContinuedFraction) {
  float q, p, gln;
  gcf(&q, 2.0f, 3.0f, &gln);
  EXPECT_EQ(gammq(2.0f, 3.0f), q);
  EXPECT_NEAR(q, 0.19914827f, 2e-7f);
  const float below = std::nextafter(3.0f, 0.0f);
  gser(&p, 2.0f, below, &gln);
  EXPECT_EQ(gammq(2.0f, below), 1.0f - p);
  EXPECT_NEAR(gammq(1.0f, 1.0f), 0.36787944f, 2e-7f);
}

// Half a unit in the last place of ln Gamma(a) rounded to float: the error that
// this rounding puts into the exponent of the prefactor of P and Q.
double halfUlpOfFloatLnGamma(float a) {
  const float g = static_cast<float>(gammln(a));
  return 0.5 * (std::nextafter(g, INFINITY) - g);
}

// The series and the fraction go on past their first 100 iterations while they
// still converge. At x = a the series takes exactly 100 terms for a = 388 (and
// up to 396) and 101 for a = 397; 1499 is the probability of a weighted fit of
// 3000 points. Each value is pinned bit for bit and lies within the error of
// the float ln Gamma(a) (plus 1e-5) of Q computed to 30 digits.
TEST(Gammq, SeriesAndFractionBeyondOneHundredTerms) {
  struct Case {
    float a, x;
    std::uint32_t bits;
    double exact;
  };
  const Case cases[] = {
      {388, 388, 0x3efc8abe, 0.49324882865},      // series, 100 terms
      {397, 397, 0x3efc9826, 0.493325794094},     // series, 101 terms
      {1499, 1417, 0x3f7bf3c0, 0.984190247651},   // series, 126 terms
      {1e4f, 1e4f, 0x3effa472, 0.49867019166},    // series, 455 terms
      {1e4f, 10001, 0x3efcf5a1, 0.494681068038},  // fraction, 113 steps
      {5e4f, 5e4f, 0x3f01a8f6, 0.499405291895},   // series
      {5e4f, 50001, 0x3efb2eae, 0.49762119454},   // fraction
  };
  for (const auto& c : cases) {
    const float q = gammq(c.a, c.x);
    EXPECT_EQ(bits(q), c.bits) << c.a << ", " << c.x;
    EXPECT_NEAR(q, c.exact, halfUlpOfFloatLnGamma(c.a) + 1e-5) << c.a << ", " << c.x;
  }
  // The exported routines go as far: P + Q is 1 up to the error of the float
  // ln Gamma(a), which their common prefactor shares.
  float p, q, gln;
  gser(&p, 388.0f, 388.0f, &gln);
  EXPECT_EQ(bits(p), 0x3f01baa1u);
  gser(&p, 1e4f, 1e4f, &gln);
  gcf(&q, 1e4f, 1e4f, &gln);
  EXPECT_NEAR(p + q, 1.0f, halfUlpOfFloatLnGamma(1e4f) + 1e-5);
}

// Arguments the series and the fraction cannot evaluate as they stand.
TEST(Gammq, InfiniteNaNAndTinyArguments) {
  struct Case {
    const char* what;
    float a, x, expected;
  };
  const Case cases[] = {
      {"Q(a, +inf) = 0", 1.0f, INFINITY, 0.0f},
      {"Q(a, +inf) = 0, tiny a", 1e-40f, INFINITY, 0.0f},
      // 1/a overflows float; Q < a (1 - ln x) rounds away in 1 - P.
      {"subnormal a, series", 1e-40f, 0.5f, 0.0f},
      {"smallest subnormal a and x", 0x1p-149f, 0x1p-149f, 0.0f},
      {"subnormal a, series sum overflows late", 5e-39f, 0.9f, 0.0f},
      // P comes out one unit above 1.
      {"tiny normal a", 7.8e-12f, 2.5e-12f, 0.0f},
      // P(a, x) vanishes as a grows.
      {"Q(+inf, x) = 1", INFINITY, 3.0f, 1.0f},
      {"Q(+inf, x) = 1, large x", INFINITY, 3e38f, 1.0f},
      {"Q(+inf, x) = 1, subnormal x", INFINITY, 1e-45f, 1.0f},
      {"Q(+inf, 0) = 1", INFINITY, 0.0f, 1.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(gammq(c.a, c.x)), bits(c.expected)) << c.what;
  EXPECT_TRUE(std::isnan(gammq(1.0f, kNaN)));
  EXPECT_TRUE(std::isnan(gammq(1e-40f, kNaN)));
  EXPECT_TRUE(std::isnan(gammq(INFINITY, INFINITY)));
  EXPECT_TRUE(std::isnan(gammq(INFINITY, kNaN)));
  // The fraction serves a subnormal a as it stands: Q = a E1(2) = 4.89002e-42.
  EXPECT_NEAR(gammq(1e-40f, 2.0f), 4.89002e-42f, 3e-45f);
  // The exported series gives P = 1 where its sum overflows.
  float p, gln;
  gser(&p, 1e-40f, 0.5f, &gln);
  EXPECT_EQ(p, 1.0f);
  gser(&p, 1.0f, INFINITY, &gln);
  EXPECT_EQ(p, 1.0f);
}

// Where the series or the fraction cannot converge the process still ends:
// x < 0, a NaN x given to gser or gcf themselves, and a so large that a + n
// in float no longer moves on by one (2^24 and beyond).
TEST(SpecialDeath, IncompleteGammaFatalPaths) {
  float r, gln;
  const char* series = "a too large, ITMAX too small in routine gser";
  const char* fraction = "a too large, ITMAX too small in gcf";
  EXPECT_NR_FATAL(gser(&r, 1.0f, -1.0f, &gln), "x less than 0 in routine gser");
  EXPECT_NR_FATAL(gser(&r, 1.0f, kNaN, &gln), series);
  EXPECT_NR_FATAL(gcf(&r, 1.0f, kNaN, &gln), fraction);
  EXPECT_NR_FATAL(gser(&r, 0x1p24f, 0x1p24f, &gln), series);
  EXPECT_NR_FATAL(gammq(0x1p24f, 0x1p24f), series);
  EXPECT_NR_FATAL(gcf(&r, 1e8f, 1e8f + 8.0f, &gln), fraction);
  EXPECT_NR_FATAL(gammq(1e8f, 1e8f + 8.0f), fraction);
}

TEST(SpecialDeath, GammqInvalidArguments) {
  const float cases[][2] = {{1.0f, -0.5f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {kNaN, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_NR_FATAL(gammq(c[0], c[1]), "Invalid arguments in routine gammq")
        << c[0] << ", " << c[1];
  }
}

TEST(Betai, EndpointsAndOutOfRange) {
  struct Case {
    float a, b, x, expected;
  };
  const Case cases[] = {
      {2, 3, -0.1f, 0}, {2, 3, 1.5f, 0}, {2, 3, 0, 0}, {2, 3, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f},
  };
  for (const auto& c : cases) EXPECT_EQ(betai(c.a, c.b, c.x), c.expected) << c.x;
  EXPECT_NEAR(betai(1, 1, 0.3f), 0.3f, 1e-7f);
  EXPECT_NEAR(betai(2, 3, 0.4f), 0.5248f, 2e-7f);
  EXPECT_TRUE(std::isnan(betai(2, 3, kNaN)));
}

// Above (a+1)/(a+b+2) the symmetric fraction is evaluated at 1 - x, formed in
// double and passed on unrounded. Where x < 0.5 that double is not a float, and
// rounding it first changes the last bit of every value below.
TEST(Betai, ReflectedBranchKeepsOneMinusXInDouble) {
  struct Case {
    const char* call;
    float got;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"betai(0.5, 1, 0.447)", betai(0.5f, 1.0f, 0.447f), 0x3f2b2818},
      {"betai(2, 3, 0.447)", betai(2.0f, 3.0f, 0.447f), 0x3f1aa6d0},
      {"betai(3, 5, 0.4)", betai(3.0f, 5.0f, 0.4f), 0x3f14812c},
      {"F_to_p(0.38, 10, 1)", F_to_p(0.38f, 10, 1), 0x3f5d3ab5},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(c.got), c.bits) << c.call;
}

// The fraction goes on past 100 steps while it still converges: I_0.5(a, a) is
// 1/2 for every a, and a = b = 1e6 needs 322 steps (100 steps gave 0.4404).
TEST(Betai, FractionBeyondOneHundredSteps) {
  EXPECT_NEAR(betai(3e4f, 3e4f, 0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(betai(1e6f, 1e6f, 0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(F_to_p(1.0f, 2000000, 2000000), 0.5f, 1e-6f);
  EXPECT_NEAR(t_to_p(0.0001f, 2000000), 1.0f, 1e-4f);
}

// Past its limit of 2^16 steps (a = b = 1e15 needs some 3e5) the unconverged
// value comes back without a report, as a probability.
TEST(Betai, UnconvergedFractionReturnsWithoutError) {
  const float v = betai(1e15f, 1e15f, 0.5f);
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 1.0f);
}

// When a and b lie many orders apart, the float sum a + b drops part of the
// smaller one and the prefactor can be far off; the value is then held to
// [0, 1] (not made accurate: the exact values are given for comparison).
TEST(Betai, ValuesPastZeroOrOneAreHeldToTheBound) {
  struct Case {
    const char* call;
    float got, expected;  // what came out before, and the exact value
    const char *before, *exact;
  };
  const Case cases[] = {
      {"betai(1e6, 0.1, 0.999999)", betai(1e6f, 0.1f, 0.999999f), 0.0f, "-0.379", "0.0236"},
      {"betai(0.1, 1e6, 1e-6)", betai(0.1f, 1e6f, 1e-6f), 1.0f, "1.378", "0.976"},
      {"F_to_p(1, 1000, 2^32)", F_to_p(1.0f, 1000, 1ul << 32), 0.0f, "-inf", "0.49"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(c.got), bits(c.expected))
        << c.call << " (was " << c.before << ", exact " << c.exact << ")";
  }
  // Formerly -5.9e10 through the rounded 1 - x; now 1 - 2^-31 (exact 0.865).
  EXPECT_EQ(F_to_p(0.5f, 1ul << 32, 2), 1.0f);
}

// Over a and b from 0.1 to 1e9, and x within five standard deviations of the
// mean a/(a + b) where I_x(a, b) changes, every value is a probability.
TEST(Betai, EveryValueIsAProbability) {
  std::uint32_t state = 12345;
  const auto uniform = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * (state >> 8) / 16777216.0;
  };
  int outside = 0;
  for (int i = 0; i < 20000; ++i) {
    const double ad = std::pow(10.0, uniform(-1, 9)), bd = std::pow(10.0, uniform(-1, 9));
    const double mean = ad / (ad + bd);
    const double sd = std::sqrt(mean * (1.0 - mean) / (ad + bd + 1.0));
    const float a = static_cast<float>(ad), b = static_cast<float>(bd);
    const float x = static_cast<float>(std::fmin(1.0, std::fmax(0.0, mean + sd * uniform(-5, 5))));
    const float v = betai(a, b, x);
    if (!(v >= 0.0f && v <= 1.0f) && outside++ < 5) ADD_FAILURE() << a << ", " << b << ", " << x;
  }
  EXPECT_EQ(outside, 0);
}

TEST(Erfcc, SymmetryAndSubnormalTail) {
  EXPECT_NEAR(erfcc(0.0f), 1.0f, 2e-7f);
  for (const float x : {0.1f, 1.0f, 2.5f, 7.0f}) {
    EXPECT_EQ(erfcc(-x), static_cast<float>(2.0 - erfcc(x))) << x;
  }
  const float tail = erfcc(10.0f);
  EXPECT_EQ(std::fpclassify(tail), FP_SUBNORMAL);
  EXPECT_LT(tail, 1e-44f);
  EXPECT_EQ(erfcc(-100.0f), 2.0f);
  EXPECT_TRUE(std::isnan(erfcc(kNaN)));
}

// Near λ = 0 the partial sums alternate between about 2 and 0, no stopping rule
// fires, and the term limit returns exactly 1.
TEST(Probks, TermLimitReturnsOne) {
  for (const float lam : {0.0f, 0.01f, 0.03f}) EXPECT_EQ(probks(lam), 1.0f) << lam;
  EXPECT_NEAR(probks(1.0f), 0.27000f, 1e-5f);
  EXPECT_NEAR(probks(1.36f), 0.04949f, 1e-5f);
}

}  // namespace

namespace {

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(SpecialFastPaths, MatchLiteralFormulasBitForBit) {
  int mismatches = 0;
  for (std::uint64_t i = 0; i < (1ull << 32); i += 32771) {
    const std::uint32_t bits = static_cast<std::uint32_t>(i);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    if (!sameBits(erfcc(x), plain::erfcc(x)) && mismatches++ < 5) ADD_FAILURE() << "erfcc " << x;
    const double xd = x;
    if (!sameBits(gammln(xd), plain::gammln(xd)) && mismatches++ < 5) {
      ADD_FAILURE() << "gammln " << xd;
    }
    // Doubles that are not float values take the step-by-step sums.
    const double off = xd * (1.0 + 0x1p-40);
    if (!sameBits(gammln(off), plain::gammln(off)) && mismatches++ < 5) {
      ADD_FAILURE() << "gammln " << off;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The edges of gammln's side-by-side sums: x just inside and outside [2^-26,
// 2^28), with 24 and with 25 significant bits, and the special values.
TEST(SpecialFastPaths, GammlnAtTheExactSumBoundsBitForBit) {
  const double edges[] = {0x1p-26,       0x1p28,        0x1.000001p-26, 0x1.fffffep27,
                          3.0 + 0x1p-21, 3.0 + 0x1p-22, 1.0 + 0x1p-23,  1.0 + 0x1p-24,
                          0x1p-1074,     0x1p-1022,     1e300,          0.0};
  for (const double e : edges) {
    const double cases[] = {e, -e, std::nextafter(e, 0.0), std::nextafter(e, INFINITY)};
    for (const double x : cases) EXPECT_TRUE(sameBits(gammln(x), plain::gammln(x))) << x;
  }
  for (const double x :
       {static_cast<double>(INFINITY), -static_cast<double>(INFINITY), static_cast<double>(kNaN)}) {
    EXPECT_TRUE(sameBits(gammln(x), plain::gammln(x))) << x;
  }
}

// Below 2^-26 the sums x + k are formed one after another; float values there
// have low bits that x + 1 rounds away, so a side-by-side sum would differ.
TEST(SpecialFastPaths, GammlnBelowTheExactSumBoundBitForBit) {
  const std::uint32_t lo = bits(0x1p-30f), hi = bits(0x1p-26f);
  int mismatches = 0;
  for (std::uint32_t b = lo; b < hi; b += 7) {
    const double xd = morvane_test::fromBits(b);
    if (!sameBits(gammln(xd), plain::gammln(xd)) && mismatches++ < 5) {
      ADD_FAILURE() << "gammln " << xd;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The iterations betacf may take: 100 + ceil(10 sqrt(max(a, b))), at most 2^16.
int betaLimit(double a, double b) {
  return static_cast<int>(std::fmin(100.0 + std::ceil(10.0 * std::sqrt(std::fmax(a, b))), 65536.0));
}

// betacf and betai against their step-by-step forms over a grid of shapes and
// of x across (0, 1): betai on both sides of the mean where it changes branch,
// betacf also where its fraction converges slowly (x above the mean).
TEST(SpecialFastPaths, BetaFunctionsMatchThePlainTranscriptionBitForBit) {
  // betacf takes doubles: shapes and x with more bits than a float holds, so
  // that its products round as they are grouped.
  const double shapes[] = {0.3, 1.0, 2.5, 7.1, 31.3, 150.7, 1100.9};
  int mismatches = 0;
  for (const double a : shapes)
    for (const double b : shapes)
      for (int i = 1; i < 64; ++i) {
        const double x = i / 64.0 + 0.001 * (i % 5);
        int steps;
        const float cf = betacf(a, b, x);
        const float plainCf = plain::betacf(a, b, x, betaLimit(a, b), &steps);
        if (!sameBits(cf, plainCf) && mismatches++ < 5) {
          ADD_FAILURE() << "betacf " << a << ", " << b << ", " << x;
        }
        const float af = static_cast<float>(a), bf = static_cast<float>(b),
                    xf = static_cast<float>(x);
        if (!sameBits(betai(af, bf, xf), plain::betai(af, bf, xf, betaLimit(af, bf))) &&
            mismatches++ < 5) {
          ADD_FAILURE() << "betai " << af << ", " << bf << ", " << xf;
        }
      }
  EXPECT_EQ(mismatches, 0);
}

// Past the first 100 iterations the series and the fractions go on up to
// 100 + ceil(10 sqrt(a)) (sqrt(max(a, b)) for betacf), every step as before:
// inputs whose count lies between the two limits, against the plain forms
// given the same limit. 3e6 lies in [2^20, 2^24), where that limit reaches
// thousands.
TEST(SpecialFastPaths, IterationsPastOneHundredMatchThePlainTranscription) {
  struct Case {
    const char* routine;
    float a, x;
  };
  const Case cases[] = {{"gser", 397.0f, 397.0f},
                        {"gser", 1e4f, 1e4f},
                        {"gcf", 1e4f, 10001.0f},
                        {"gser", 3e6f, 3e6f},
                        {"gcf", 3e6f, 3000001.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.routine << "(" << c.a << ", " << c.x << ")");
    const int limit = 100 + static_cast<int>(std::ceil(10.0 * std::sqrt(c.a)));
    const bool series = std::string(c.routine) == "gser";
    int steps;
    const float want =
        series ? plain::gser(c.a, c.x, limit, &steps) : plain::gcf(c.a, c.x, limit, &steps);
    EXPECT_GT(steps, 100);
    EXPECT_LE(steps, limit);
    float got, gln;
    if (series)
      gser(&got, c.a, c.x, &gln);
    else
      gcf(&got, c.a, c.x, &gln);
    EXPECT_EQ(bits(got), bits(want));
  }
  int steps;
  const float want = plain::betacf(1e6, 1e6, 0.5, betaLimit(1e6, 1e6), &steps);
  EXPECT_GT(steps, 100);
  EXPECT_LE(steps, betaLimit(1e6, 1e6));
  EXPECT_EQ(bits(betacf(1e6, 1e6, 0.5)), bits(want));
}

// With x far above a the float sum passes FLT_MAX, with the terms (x = 1e4) or
// alone (a = 1, x = 94: terms up to 3e37, e^94 / 94 = 7e38 in all); P rounds
// to 1 there.
TEST(Gser, SeriesThatOverflowsFloatGivesOne) {
  const float cases[][2] = {{1.0f, 1e4f}, {0.5f, 300.0f}, {20.0f, 3e3f}, {1.0f, 94.0f}};
  for (const auto& c : cases) {
    float p = -1.0f, gln = 0.0f;
    gser(&p, c[0], c[1], &gln);
    EXPECT_EQ(p, 1.0f) << c[0] << ", " << c[1];
    EXPECT_EQ(bits(gln), bits(static_cast<float>(plain::gammln(c[0])))) << c[0];
  }
}

}  // namespace
