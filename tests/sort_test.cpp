// Sorting and selection: sortedness against the standard library, pairing of
// companions, and the exact permutation against a plain transcription of the
// quicksort and quickselect written out below.
//
// The stack-overflow messages of sort and sort2 are not tested: the larger
// part is always deferred, so sort cannot exceed its 60 entries for any
// n < 2^31 and sort2 its 50 only from n of about 3e8 on.

#include "plain/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "fatal.h"
#include "nrutil.h"
#include "stat.h"

namespace {

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

enum class Shape { kRandom, kSorted, kReversed, kAllEqual, kManyRepeats, kOrganPipe, kRareOthers };

const char* name(Shape s) {
  switch (s) {
    case Shape::kRandom:
      return "random";
    case Shape::kSorted:
      return "sorted";
    case Shape::kReversed:
      return "reversed";
    case Shape::kAllEqual:
      return "all-equal";
    case Shape::kManyRepeats:
      return "many-repeats";
    case Shape::kOrganPipe:
      return "organ-pipe";
    case Shape::kRareOthers:
      return "rare-others";
  }
  return "?";
}

const Shape kShapes[] = {Shape::kRandom,    Shape::kSorted,      Shape::kReversed,
                         Shape::kAllEqual,  Shape::kManyRepeats, Shape::kOrganPipe,
                         Shape::kRareOthers};

std::vector<float> make(Shape s, size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> uni(-1000.0f, 1000.0f);
  std::uniform_int_distribution<int> small(0, 9);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    switch (s) {
      case Shape::kRandom:
        x[i] = uni(gen);
        break;
      case Shape::kSorted:
        x[i] = static_cast<float>(i);
        break;
      case Shape::kReversed:
        x[i] = static_cast<float>(n - i);
        break;
      case Shape::kAllEqual:
        x[i] = 3.25f;
        break;
      case Shape::kManyRepeats:
        x[i] = static_cast<float>(small(gen));
        break;
      case Shape::kOrganPipe:
        x[i] = static_cast<float>(std::min(i, n - i));
        break;
      case Shape::kRareOthers:
        // One key in a hundred differs: blocks where every element stops
        // alternate with blocks where one does not, at every block width.
        x[i] = percent(gen) == 0 ? uni(gen) : 3.25f;
        break;
    }
  }
  return x;
}

using morvane_test::bits;

// Companion values: the original position, so a permutation is read off exactly.
std::vector<float> positions(size_t n) {
  // A float holds integers exactly up to 2^24, so the sizes used here, at most 20011, give each
  // element a distinct companion.
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<float>(i);
  return y;
}

// Sizes around the insertion limit, around the thresholds of the partition's
// block stages (two blocks of 4, 16, 64 or 256 beside the two bounds), and a
// few large ones.
const size_t kExactSizes[] = {1,   2,   3,   6,   7,   8,   9,   10,   11,   12,   13,   15,  33,
                              34,  35,  36,  37,  64,  127, 128, 129,  130,  131,  132,  133, 134,
                              255, 256, 257, 258, 259, 260, 261, 300,  383,  384,  385,  511, 512,
                              513, 514, 515, 516, 517, 518, 777, 1000, 1030, 4099, 20011};

// Sizes checked against the standard library.
const size_t kStdSizes[] = {1, 2, 7, 8, 100, 1000, 31337, 1000000};

// ---------------------------------------------------------------------------
// sort / sort2 / hpsort
// ---------------------------------------------------------------------------

// Both in-place sorts, on every shape and size, against the standard library.
TEST(Sort, SortAndHpsortAgreeWithStdSortOnEveryShapeAndSize) {
  // Both routines share one signature, so a single loop drives them. The separate seeds give them
  // different random data at the same n.
  const struct {
    const char* name;
    void (*sorts)(unsigned long, float*);
    unsigned seed;
  } sorters[] = {{"sort", sort, 11}, {"hpsort", hpsort, 23}};
  for (const auto& sorter : sorters) {
    for (Shape s : kShapes) {
      for (size_t n : kStdSizes) {
        // The million-element size runs on random data alone; the other shapes stop at 31337.
        if (n == 1000000 && s != Shape::kRandom) continue;
        SCOPED_TRACE(std::string(sorter.name) + " " + name(s) + " n=" + std::to_string(n));
        std::vector<float> x = make(s, n, sorter.seed + static_cast<unsigned>(n));
        std::vector<float> expect = x;
        std::sort(expect.begin(), expect.end());
        // The routines index from 1, so they get a pointer one before the data: their x[1] is the
        // vector's x[0], and their x[n] its last element.
        sorter.sorts(n, x.data() - 1);
        EXPECT_EQ(x, expect);
      }
    }
  }
}

TEST(Sort, PermutationIsExactlyThatOfThePlainAlgorithm) {
  for (Shape s : kShapes) {
    for (size_t n : kExactSizes) {
      SCOPED_TRACE(std::string(name(s)) + " n=" + std::to_string(n));
      std::vector<float> x = make(s, n, 5 + static_cast<unsigned>(n));
      // The reference result has to be taken first, because sort then overwrites x in place.
      const std::vector<float> expect = plain::sort(x);
      sort(n, x.data() - 1);
      EXPECT_EQ(bits(x), bits(expect));
    }
  }
}

// With positions as companions, the final y lists where each key came from. For kAllEqual the keys
// look the same in any order, so y alone shows which exchanges were made.
TEST(Sort2, CompanionPermutationIsExactlyThatOfThePlainAlgorithm) {
  for (Shape s : kShapes) {
    for (size_t n : kExactSizes) {
      SCOPED_TRACE(std::string(name(s)) + " n=" + std::to_string(n));
      std::vector<float> x = make(s, n, 7 + static_cast<unsigned>(n));
      std::vector<float> y = positions(n);
      const auto expect = plain::sort2(x, y);
      sort2(n, x.data() - 1, y.data() - 1);
      EXPECT_EQ(bits(x), bits(expect.first));
      EXPECT_EQ(bits(y), bits(expect.second));
    }
  }
}

// Signed zeros and NaNs make the order of "equal" and unordered values visible
// in the bits; the result must still be exactly the plain algorithm's.
TEST(Sort, SignedZerosAndNaNsFollowThePlainAlgorithm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (size_t n : {size_t{9}, size_t{300}, size_t{1000}, size_t{20000}}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    std::mt19937 gen(static_cast<unsigned>(n));
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<float> x(n);
    for (float& v : x) {
      const int p = pick(gen);
      v = p == 0 ? nan : p < 4 ? -0.0f : p < 7 ? 0.0f : static_cast<float>(p);
    }
    // In the second half, runs of signed zeros long enough to fill whole
    // blocks, broken by a rare NaN or one.
    for (size_t i = n / 2; i < n; ++i)
      x[i] = i % 97 == 0 ? nan : i % 89 == 0 ? 1.0f : pick(gen) < 5 ? -0.0f : 0.0f;
    std::vector<float> y = positions(n);
    std::vector<float> x1 = x;
    sort(n, x1.data() - 1);
    EXPECT_EQ(bits(x1), bits(plain::sort(x)));
    const auto expect = plain::sort2(x, y);
    sort2(n, x.data() - 1, y.data() - 1);
    EXPECT_EQ(bits(x), bits(expect.first));
    EXPECT_EQ(bits(y), bits(expect.second));
  }
}

TEST(Sort2, CompanionsStayPairedWithTheirKeys) {
  for (Shape s : kShapes) {
    for (size_t n : kStdSizes) {
      if (n == 1000000) continue;
      SCOPED_TRACE(std::string(name(s)) + " n=" + std::to_string(n));
      const std::vector<float> x0 = make(s, n, 3 + static_cast<unsigned>(n));
      std::vector<float> x = x0;
      std::vector<float> y(n);
      // The companion mixes the key with the position, so equal keys still get different
      // companions: for kAllEqual they run from 1.625 to 13.625 in steps of 1.
      for (size_t i = 0; i < n; ++i) y[i] = x0[i] * 0.5f + static_cast<float>(i % 13);
      std::vector<std::pair<float, float>> before(n);
      for (size_t i = 0; i < n; ++i) before[i] = {x[i], y[i]};
      sort2(n, x.data() - 1, y.data() - 1);
      EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
      std::vector<std::pair<float, float>> after(n);
      for (size_t i = 0; i < n; ++i) after[i] = {x[i], y[i]};
      // Sorting both lists of pairs removes the order that sort2 chose among equal keys. What is
      // left to compare is the collection of pairs, which changes if a companion ends up beside
      // another key or a value is lost or doubled.
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before);
    }
  }
}

// hpsort is not stable, but the order of equal keys is fixed by the heap. +0
// and -0 are equal keys with different bits, so a single -0 among the zeros
// shows where the heap takes that one element: each zero in turn, which
// together give the whole permutation of the zeros, then random sign patterns.
TEST(Hpsort, EqualKeysComeOutInTheHeapsOrder) {
  for (size_t n :
       {size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{17}, size_t{100}, size_t{1000}}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    std::vector<float> base(n);
    // Zeros stand at each multiple of 3 and of 5, among keys 1 to 4: n = 7 gives 0, 1, 2, 0, 4, 0,
    // 0.
    for (size_t i = 0; i < n; ++i) base[i] = i % 3 == 0 ? 0.0f : static_cast<float>(i % 5);
    std::vector<float> allZero(n, 0.0f);
    for (const std::vector<float>* keys : {&base, &allZero}) {
      for (size_t p = 0; p < n; ++p) {
        // Only a zero can change its bits and still be an equal key, so the other positions are
        // passed over.
        if ((*keys)[p] != 0.0f) continue;
        std::vector<float> x = *keys;
        x[p] = -0.0f;
        const std::vector<float> expect = plain::hpsort(x);
        hpsort(n, x.data() - 1);
        ASSERT_EQ(bits(x), bits(expect)) << "-0 at " << p;
      }
    }
    std::mt19937 gen(static_cast<unsigned>(n));
    for (int pattern = 0; pattern < 20; ++pattern) {
      std::vector<float> x = base;
      // The generator is drawn from only when v is zero, and its lowest bit then picks the sign.
      // It is not reseeded between patterns, so the 20 rounds continue one sequence.
      for (float& v : x)
        if (v == 0.0f && (gen() & 1)) v = -0.0f;
      const std::vector<float> expect = plain::hpsort(x);
      hpsort(n, x.data() - 1);
      ASSERT_EQ(bits(x), bits(expect)) << "pattern " << pattern;
    }
  }
}

// Insertion keeps equal keys in order, so short inputs are sorted stably.
TEST(Sort2, ShortInputsUseInsertionOnly) {
  std::vector<float> x = {2, 1, 2, 1, 2, 1, 2};
  std::vector<float> y = {0, 1, 2, 3, 4, 5, 6};
  sort2(7, x.data() - 1, y.data() - 1);
  EXPECT_EQ(x, (std::vector<float>{1, 1, 1, 2, 2, 2, 2}));
  // The ones came from positions 1, 3 and 5 and the twos from 0, 2, 4 and 6; each group is still
  // ascending, which is what stability means here.
  EXPECT_EQ(y, (std::vector<float>{1, 3, 5, 0, 2, 4, 6}));
}

// n = 0 touches nothing; x[1] would be the first guard element.
TEST(Sort, EmptyInputTouchesNothing) {
  // The values descend, so ordering any two of them would show in the comparison below.
  std::vector<float> guard = {3.0f, 2.0f, 1.0f};
  std::vector<float> other = {9.0f, 8.0f, 7.0f};
  sort(0, guard.data());
  sort2(0, guard.data(), other.data());
  hpsort(0, guard.data());
  EXPECT_EQ(guard, (std::vector<float>{3.0f, 2.0f, 1.0f}));
  EXPECT_EQ(other, (std::vector<float>{9.0f, 8.0f, 7.0f}));
  // With n = 0 a null array is allowed; reading or writing an element through it would crash the
  // test.
  sort(0, nullptr);
  sort2(0, nullptr, nullptr);
  hpsort(0, nullptr);
}

TEST(Sort, SingleElementIsLeftAlone) {
  std::vector<float> x = {-7.5f}, y = {4.0f};
  sort(1, x.data() - 1);
  sort2(1, x.data() - 1, y.data() - 1);
  hpsort(1, x.data() - 1);
  EXPECT_EQ(x[0], -7.5f);
  EXPECT_EQ(y[0], 4.0f);
}

// ---------------------------------------------------------------------------
// select / select_ushort
// ---------------------------------------------------------------------------

template <typename T>
void checkSelect(std::vector<T> x, unsigned long k) {
  // The vector arrives by value, so a caller can try several ranks on the same input although
  // select rearranges it. The rank k must be in 1..n, or the iterator given to nth_element would
  // leave the range.
  const size_t n = x.size();
  std::vector<T> expect = x;
  std::nth_element(expect.begin(), expect.begin() + static_cast<long>(k - 1), expect.end());
  const auto ref = plain::select(k, x);
  T got;
  // The branch is chosen at compile time, and the other one is not instantiated, so each routine
  // is only compiled against its own element type.
  if constexpr (std::is_same_v<T, float>) {
    got = select(k, n, x.data() - 1);
  } else {
    got = select_ushort(k, n, x.data() - 1);
  }
  EXPECT_EQ(got, expect[k - 1]);
  EXPECT_EQ(x[k - 1], got);
  // Everything before index k - 1 may be at most the result and everything after it at least the
  // result. For n = 5 and k = 3 these are indices 0 and 1, then 3 and 4.
  for (size_t i = 0; i + 1 < k; ++i) ASSERT_LE(x[i], got) << i;
  for (size_t i = k; i < n; ++i) ASSERT_GE(x[i], got) << i;
  EXPECT_TRUE(x == ref.second) << "permutation differs from the plain algorithm";
}

TEST(Select, AgreesWithNthElementAndThePlainAlgorithm) {
  for (Shape s : kShapes) {
    for (size_t n : kStdSizes) {
      if (n == 1000000 && s != Shape::kRandom) continue;
      const std::vector<float> x = make(s, n, 17 + static_cast<unsigned>(n));
      for (unsigned long k : {1ul, 2ul, n / 3 + 1, n / 2 + 1, n - 1, n}) {
        // Small sizes produce ranks outside 1..n, which are dropped: n = 1 yields k = 2 and k = 0.
        // Ranks may also repeat there. At a million elements only k = 500001 is run.
        if (k < 1 || k > n || (n == 1000000 && k != n / 2 + 1)) continue;
        SCOPED_TRACE(std::string(name(s)) + " n=" + std::to_string(n) + " k=" + std::to_string(k));
        checkSelect(x, k);
      }
    }
  }
}

TEST(Select, EverySizeNearTheBlockThresholds) {
  for (size_t n : kExactSizes) {
    if (n > 5000) continue;
    for (Shape s : {Shape::kRandom, Shape::kManyRepeats, Shape::kRareOthers}) {
      const std::vector<float> x = make(s, n, 29 + static_cast<unsigned>(n));
      SCOPED_TRACE(std::string(name(s)) + " n=" + std::to_string(n));
      checkSelect(x, (n + 1) / 2);
    }
  }
}

// Read as signed, 65535 and 32768 would be -1 and -32768 and sort below 0, so rank 5 would give
// 32767 instead of 65535.
TEST(SelectUshort, ComparesAsUnsignedSixteenBit) {
  std::vector<unsigned short> x = {65535, 0, 32768, 32767, 1};
  EXPECT_EQ(select_ushort(5, 5, x.data() - 1), 65535);
  // Refilled before each call, because the previous selection may have reordered x.
  x = {65535, 0, 32768, 32767, 1};
  EXPECT_EQ(select_ushort(4, 5, x.data() - 1), 32768);
  x = {65535, 0, 32768, 32767, 1};
  EXPECT_EQ(select_ushort(3, 5, x.data() - 1), 32767);
  x = {65535, 0, 32768, 32767, 1};
  EXPECT_EQ(select_ushort(1, 5, x.data() - 1), 0);
}

TEST(SelectUshort, AgreesWithNthElementAndThePlainAlgorithm) {
  std::mt19937 gen(99);
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{10}, size_t{300}, size_t{100000}}) {
    // A range of 3 allows four distinct values and so many ties, while 65535 spans the whole type.
    for (int range : {3, 65535}) {
      std::uniform_int_distribution<int> d(0, range);
      std::vector<unsigned short> x(n);
      for (auto& v : x) v = static_cast<unsigned short>(d(gen));
      for (unsigned long k : {1ul, (n + 1) / 2, n}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " range=" + std::to_string(range) +
                     " k=" + std::to_string(k));
        checkSelect(x, k);
      }
    }
  }
}

TEST(Select, SingleAndPairInputs) {
  std::vector<float> one = {4.0f};
  EXPECT_EQ(select(1, 1, one.data() - 1), 4.0f);
  std::vector<unsigned short> u = {7};
  EXPECT_EQ(select_ushort(1, 1, u.data() - 1), 7);
  std::vector<float> two = {5.0f, -1.0f};
  EXPECT_EQ(select(1, 2, two.data() - 1), -1.0f);
  // For a pair, the selection must also leave the two elements in ascending order.
  EXPECT_EQ(two[0], -1.0f);
  EXPECT_EQ(two[1], 5.0f);
}

TEST(SelectDeathTest, RankOutsideOneToNIsFatal) {
  std::vector<float> xs = {1.0f, 2.0f, 3.0f};
  std::vector<unsigned short> us = {1, 2, 3};
  float* x = xs.data();
  unsigned short* u = us.data();
  const std::string msg = "k out of range 1..n in select";
  const std::string umsg = "k out of range 1..n in select_ushort";
  EXPECT_NR_FATAL(select(0, 3, x - 1), msg);
  EXPECT_NR_FATAL(select(4, 3, x - 1), msg);
  // With n = 0 no rank is valid, so even k = 1 must be refused.
  EXPECT_NR_FATAL(select(1, 0, x - 1), msg);
  EXPECT_NR_FATAL(select_ushort(0, 3, u - 1), umsg);
  EXPECT_NR_FATAL(select_ushort(4, 3, u - 1), umsg);
  EXPECT_NR_FATAL(select_ushort(1, 0, u - 1), umsg);
}

}  // namespace
