// ran1 and gasdev: sequences against an independently worked fixture, the seed
// and restart rules, the open interval, and the normal distribution of gasdev.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bits.h"
#include "fatal.h"
#include "morvane_fit.h"
#include "stat.h"

namespace {

constexpr long kModulus = 2147483647;

using morvane_test::bits;

std::vector<float> draws(long seed, int n) {
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(ran1(&seed));
  return out;
}

// Leaves gasdev with no deviate saved, whatever came before.
void clearSavedDeviate() {
  long seed = -1;
  gasdev(&seed);
  if (seed != -1) gasdev(&seed);  // a pair was made: take its saved half
}

struct Case {
  std::string name, kind;
  long seed = 0, cont = 0;
  int n = 0, m = 0;
  std::vector<long> seeds;
  std::vector<std::uint32_t> bits;
};

std::vector<Case> readFixture() {
  std::ifstream in(std::string(MORVANE_TEST_DATA_DIR) + "/ran1_sequences.txt");
  std::vector<Case> cases;
  std::string word;
  while (in >> word) {
    EXPECT_EQ(word, "case");
    Case c;
    in >> c.name >> c.kind >> c.seed >> c.n >> c.cont >> c.m;
    for (int i = 0; i < c.n + c.m; ++i) {
      long s;
      std::string hex;
      in >> s >> hex;
      c.seeds.push_back(s);
      c.bits.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(Ran1, MatchesIndependentlyWorkedSequences) {
  const std::vector<Case> cases = readFixture();
  ASSERT_EQ(cases.size(), 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == "gasdev") clearSavedDeviate();
    float (*gen)(long*) = c.kind == "ran1" ? ran1 : gasdev;
    long seed = c.seed;
    for (int i = 0; i < c.n + c.m; ++i) {
      if (i == c.n) seed = c.cont;
      const float v = gen(&seed);
      ASSERT_EQ(seed, c.seeds[i]) << "draw " << i;
      ASSERT_EQ(bits(v), c.bits[i]) << "draw " << i;
    }
  }
}

TEST(Ran1, ZeroAndMinusOneStartTheSameSequence) { EXPECT_EQ(draws(0, 50), draws(-1, 50)); }

// Run in a fresh process, so that this is the very first call of ran1.
TEST(Ran1DeathTest, PositiveSeedOnFirstCallCountsAsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        long seed = 77;
        std::vector<float> first;
        for (int i = 0; i < 50; ++i) first.push_back(ran1(&seed));
        std::exit(first == draws(-1, 50) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Ran1, NegativeSeedRestartsWhateverCameBefore) {
  long seed = -5;
  const float first = ran1(&seed);
  EXPECT_GT(seed, 0);
  const std::vector<float> rest = draws(seed, 20);  // continues from the variable
  long other = -999;
  for (int i = 0; i < 100; ++i) ran1(&other);
  seed = -5;
  EXPECT_EQ(ran1(&seed), first);
  EXPECT_EQ(draws(seed, 20), rest);
}

// Seeds outside 1..2^31-2 in magnitude act as their residue modulo 2^31-1, a
// multiple of the modulus as 1; none of them may stall the generator at 0.
TEST(Ran1, OutOfRangeSeedsActAsTheirResidue) {
  const struct {
    const char* name;
    long seed, same_as;
  } table[] = {
      {"minus modulus", -kModulus, -1},
      {"minus twice the modulus", -2 * kModulus, -1},
      {"most negative long", LONG_MIN, -2},  // 2^63 = 2 mod 2^31-1
      {"most negative long + 1", LONG_MIN + 1, -1},
      {"modulus + 5", -(kModulus + 5), -5},
      {"far above the modulus", -(1000003L * kModulus + 12345), -12345},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    long seed = row.seed;
    const std::vector<float> got = draws(seed, 200);
    EXPECT_EQ(got, draws(row.same_as, 200));
    for (float v : got) ASSERT_TRUE(v > 0.0f && v < 1.0f);
  }
}

// A continuing seed is the generator's value; choosing it so that the next value
// is 2^31-2 (or 1) plants that value in the table, and ran1 returns it within a
// few dozen draws: the largest and smallest outputs.
TEST(Ran1, ExtremeOutputsAreCappedBelowOneAndAboveZero) {
  const long inverse16807 = 1407677000;  // 16807 * this = 1 mod 2^31-1
  const struct {
    const char* name;
    long plant;
    float expected;
  } table[] = {
      {"largest", 739806647, 0.99999988079071044921875f},  // next value 2^31-2
      {"smallest", inverse16807, static_cast<float>(1.0 / 2147483647.0)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    long seed = -1;
    ran1(&seed);
    seed = row.plant;
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) seen = ran1(&seed) == row.expected;
    EXPECT_TRUE(seen);
  }
}

TEST(Ran1, StaysInsideTheOpenInterval) {
  long seed = -20251222;
  float lo = 1.0f, hi = 0.0f;
  for (int i = 0; i < 1000000; ++i) {
    const float v = ran1(&seed);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GT(lo, 0.0f);
  EXPECT_LT(hi, 1.0f);
  EXPECT_LT(lo, 1e-5f);  // and it does reach both ends of the range
  EXPECT_GT(hi, 1.0f - 1e-5f);
}

TEST(Gasdev, SavesTheSecondDeviateOfEachPair) {
  clearSavedDeviate();
  long seed = -9;
  const float a = gasdev(&seed);
  const long after_pair = seed;
  EXPECT_GT(after_pair, 0);  // ran1 was called
  const float b = gasdev(&seed);
  EXPECT_EQ(seed, after_pair);  // the saved one: ran1 untouched
  EXPECT_NE(a, b);

  // A restart through the seed does not drop a saved deviate: it comes first,
  // with the seed still negative, and the restart happens on the next call.
  seed = -9;
  EXPECT_EQ(gasdev(&seed), a);
  seed = -9;
  EXPECT_EQ(gasdev(&seed), b);
  EXPECT_EQ(seed, -9);
  EXPECT_EQ(gasdev(&seed), a);
  EXPECT_GT(seed, 0);
}

// From seed -1, the drawn pair number 8,918,448 has x^2 + y^2 = 1.0f exactly:
// gasdev must reject it (the point lies on the circle, not inside) and go on to
// the next accepted pair. Checked through the ran1 stream: after the deviates
// of every accepted pair before it, one more gasdev call must use the pair
// after the rejected one, so the next ran1 output is the one after that pair.
TEST(Gasdev, RejectsAPointExactlyOnTheUnitCircle) {
  auto coordinate = [](long* s) {
    return static_cast<float>(2.0 * static_cast<double>(ran1(s)) - 1.0);
  };
  long seed = -1;
  long pair = 0, acceptedBefore = 0, onCircle = 0;
  while (onCircle == 0) {
    const float x = coordinate(&seed), y = coordinate(&seed);
    const float r = x * x + y * y;
    ++pair;
    if (r == 1.0f)
      onCircle = pair;
    else if (r < 1.0f && r != 0.0f)
      ++acceptedBefore;
  }
  ASSERT_EQ(onCircle, 8918448);
  float r;
  do {
    const float x = coordinate(&seed), y = coordinate(&seed);
    r = x * x + y * y;
  } while (r >= 1.0f || r == 0.0f);
  const float nextDraw = ran1(&seed);

  clearSavedDeviate();
  seed = -1;
  for (long i = 0; i < 2 * acceptedBefore; i++) gasdev(&seed);
  gasdev(&seed);
  EXPECT_EQ(ran1(&seed), nextDraw);
  clearSavedDeviate();
}

TEST(Gasdev, IsStandardNormal) {
  clearSavedDeviate();
  long seed = -31337;
  const int n = 20000;
  std::vector<float> x(n + 1);
  double sum = 0.0, sum2 = 0.0;
  for (int i = 1; i <= n; ++i) {
    x[i] = gasdev(&seed);
    sum += x[i];
    sum2 += static_cast<double>(x[i]) * x[i];
  }
  const double mean = sum / n;
  const double var = sum2 / n - mean * mean;
  EXPECT_LT(std::fabs(mean), 4.0 / std::sqrt(n));
  EXPECT_LT(std::fabs(var - 1.0), 4.0 * std::sqrt(2.0 / n));

  // One-sample Kolmogorov-Smirnov distance to the normal distribution.
  std::sort(x.begin() + 1, x.end());
  double d = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double cdf = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
    d = std::max({d, std::fabs(static_cast<double>(i) / n - cdf),
                  std::fabs(static_cast<double>(i - 1) / n - cdf)});
  }
  const double en = std::sqrt(static_cast<double>(n));
  const float p = probks(static_cast<float>((en + 0.12 + 0.11 / en) * d));
  EXPECT_GT(p, 0.01f) << "D = " << d;
  EXPECT_LT(d, 0.02);
}

// A stream object holds the state of the global pair: from the same restart it
// gives the same uniform and normal sequences, interleaved as the caller
// interleaves them, and its own seed variable follows ran1's.
TEST(RandomStream, EqualsTheGlobalSequenceFromTheSameSeed) {
  for (long seed : {-1L, -5L, -123456789L, LONG_MIN, -kModulus}) {
    SCOPED_TRACE(seed);
    clearSavedDeviate();
    long global = seed;
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < 300; ++i)
      expected.push_back(bits(i % 3 == 2 ? ran1(&global) : gasdev(&global)));
    expected.push_back(static_cast<std::uint32_t>(global));

    morvane::RandomStream stream(seed);
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 300; ++i)
      got.push_back(bits(i % 3 == 2 ? stream.uniform() : stream.normal()));
    got.push_back(static_cast<std::uint32_t>(stream.seed()));
    EXPECT_EQ(got, expected);

    // The members taking a seed variable are ran1 and gasdev themselves.
    morvane::RandomStream other;
    long s = seed;
    clearSavedDeviate();
    long g = seed;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(bits(other.gasdev(&s)), bits(gasdev(&g)));
    EXPECT_EQ(s, g);
  }
  clearSavedDeviate();
}

// Every seed magnitude is its own stream: a positive seed gives the stream of
// its negation (not ran1's "positive seed continues" rule), 0 that of -1.
TEST(RandomStream, PositiveAndZeroSeedsStartFromTheirNegation) {
  auto first = [](long seed) {
    morvane::RandomStream s(seed);
    std::vector<float> v;
    for (int i = 0; i < 20; ++i) v.push_back(s.uniform());
    return v;
  };
  EXPECT_EQ(first(42), first(-42));
  EXPECT_EQ(first(0), first(-1));
  EXPECT_NE(first(42), first(43));
  EXPECT_EQ(first(42), draws(-42, 20));
}

}  // namespace
