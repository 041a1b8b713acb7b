// The level limit of the quicksorts and selections: a part that has had
// 10 floor(log2 n) partitions above it is finished by heapsort. An input built
// against median-of-three reaches it (and would otherwise cost n^2/4
// comparisons); random and structured data do not, and keep the quicksort's
// own permutation. The time of the built input is measured by make bench.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "median3_killer.h"
#include "sort/fallback_counter.h"
#include "stat.h"

namespace {

using morvane_test::median3Killer;

// Parts finished by heapsort while f runs.
unsigned long fallbacksIn(const std::function<void()>& f) {
  const unsigned long before = QuicksortFallbacks.load();
  f();
  return QuicksortFallbacks.load() - before;
}

std::vector<float> sortedCopy(std::vector<float> x) {
  std::sort(x.begin(), x.end());
  return x;
}

// Each routine on the built input: the result is right, and exactly one part
// (all that is left after the limit) went to heapsort in each sort.
TEST(LevelLimit, InputBuiltAgainstMedianOfThreeIsFinishedByHeapsort) {
  const size_t n = 100000;
  const std::vector<float> input = median3Killer(n);
  const std::vector<float> sorted = sortedCopy(input);

  std::vector<float> x = input;
  EXPECT_EQ(fallbacksIn([&] { sort(n, x.data() - 1); }), 1u);
  EXPECT_EQ(x, sorted);

  // sort2: every companion (the original position) stays with its key.
  x = input;
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<float>(i);
  EXPECT_EQ(fallbacksIn([&] { sort2(n, x.data() - 1, y.data() - 1); }), 1u);
  EXPECT_EQ(x, sorted);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(input[static_cast<size_t>(y[i])], x[i]) << i;

  for (const unsigned long k : {1ul, n / 2 + 1, n}) {
    SCOPED_TRACE("k=" + std::to_string(k));
    x = input;
    float got = 0.0f;
    const unsigned long used = fallbacksIn([&] { got = select(k, n, x.data() - 1); });
    EXPECT_EQ(got, sorted[k - 1]);
    for (size_t i = 0; i + 1 < k; ++i) ASSERT_LE(x[i], got);
    for (size_t i = k; i < n; ++i) ASSERT_GE(x[i], got);
    // k = 1 takes the left part at once and never goes deep.
    EXPECT_EQ(used, k == 1 ? 0u : 1u);
  }

  // The same ranks as unsigned 16-bit values.
  const std::vector<float> ranks = median3Killer(60000);
  std::vector<unsigned short> u(ranks.size());
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<unsigned short>(ranks[i]);
  unsigned short median = 0;
  EXPECT_EQ(fallbacksIn([&] { median = select_ushort(30001, u.size(), u.data() - 1); }), 1u);
  EXPECT_EQ(median, 30001);

  // kstwo sorts both samples.
  std::vector<float> d1 = input, d2 = input;
  float d = -1.0f;
  EXPECT_EQ(fallbacksIn([&] { kstwo(d1.data() - 1, n, d2.data() - 1, n, &d, nullptr); }), 2u);
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(d1, sorted);
}

// The built input makes one partition per level, two elements apart, so its
// depth is set by n: with 146 elements the 70 levels allowed (10 floor(log2
// 146)) finish it, with 148 one part of 8 elements is left at the limit.
TEST(LevelLimit, TheLimitIsTenFloorLog2N) {
  for (const size_t n : {size_t{146}, size_t{148}}) {
    std::vector<float> x = median3Killer(n);
    const std::vector<float> sorted = sortedCopy(x);
    EXPECT_EQ(fallbacksIn([&] { sort(n, x.data() - 1); }), n == 146 ? 0u : 1u) << n;
    EXPECT_EQ(x, sorted);
  }
  // Selection partitions its part down to two elements (no insertion sort
  // below seven), so on the same input the 70 levels allowed from 128
  // elements on run out from 144 elements; k = n follows the deep side.
  for (const size_t n : {size_t{143}, size_t{144}}) {
    SCOPED_TRACE(n);
    const unsigned long expected = n == 143 ? 0u : 1u;
    std::vector<float> x = median3Killer(n);
    float got = 0.0f;
    EXPECT_EQ(fallbacksIn([&] { got = select(n, n, x.data() - 1); }), expected);
    EXPECT_EQ(got, static_cast<float>(n));
    const std::vector<float> ranks = median3Killer(n);
    std::vector<unsigned short> u(ranks.begin(), ranks.end());
    unsigned short top = 0;
    EXPECT_EQ(fallbacksIn([&] { top = select_ushort(n, n, u.data() - 1); }), expected);
    EXPECT_EQ(top, n);
  }
}

// Random data and the deepest structured data measured (organ pipe, evens then
// odds: about 0.3 (log2 n)^2 levels) stay below the limit.
TEST(LevelLimit, OrdinaryDataNeverReachIt) {
  const size_t n = 1000000;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> digit(0, 9);
  struct Shape {
    const char* name;
    std::function<float(size_t)> value;
  } shapes[] = {
      {"random", [&](size_t) { return uniform(gen); }},
      {"sorted", [](size_t i) { return static_cast<float>(i); }},
      {"reversed", [&](size_t i) { return static_cast<float>(n - i); }},
      {"organ pipe", [&](size_t i) { return static_cast<float>(std::min(i, n - i)); }},
      {"evens then odds",
       [&](size_t i) { return static_cast<float>(i < n / 2 ? 2 * i : 2 * (i - n / 2) + 1); }},
      {"all equal", [](size_t) { return 1.5f; }},
      {"ten values", [&](size_t) { return static_cast<float>(digit(gen)); }},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = s.value(i);
    std::vector<float> x2 = x, y(n, 0.0f), x3 = x;
    EXPECT_EQ(fallbacksIn([&] {
                sort(n, x.data() - 1);
                sort2(n, x2.data() - 1, y.data() - 1);
                select(n / 2 + 1, n, x3.data() - 1);
              }),
              0u);
  }
}

}  // namespace
