// Sorting, selection and ranking on arbitrary values: NaN, infinities, signed
// zeros, subnormals and long runs of repeats. Every routine must stay inside
// x[1..n] and return a permutation of its input; without NaN the order
// properties are checked as well, and crank's ranks against a direct count.

#include <algorithm>

#include "fuzz_input.h"
#include "stat.h"

namespace {

using fuzzin::bitsOf;
using fuzzin::check;

// The result switches off the order checks: a NaN compares false with everything, so such data has
// no sorted order to test against.
bool hasNan(const std::vector<float>& v) {
  return std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); });
}

// Reduces the values to a sorted list of bit patterns, so two vectors match when they hold the
// same values equally often. Integers have a total order, which keeps std::sort valid even when
// the floats include NaN, and 0 and -0 stay distinct.
std::vector<uint32_t> sortedBits(const std::vector<float>& v) {
  std::vector<uint32_t> b;
  for (float x : v) b.push_back(bitsOf(x));
  std::sort(b.begin(), b.end());
  return b;
}

void checkPermutation(const std::vector<float>& before, const std::vector<float>& after,
                      const char* what) {
  check(sortedBits(before) == sortedBits(after), what);
}

// Equal neighbours pass, as do 0 and -0 in either order. A NaN hides disorder: {3, NaN, 1} returns
// true, so callers ask only when there is none.
bool ascending(const std::vector<float>& v) {
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] > v[i]) return false;
  return true;
}

void fuzzSort(const std::vector<float>& data, bool nan) {
  std::vector<float> x = data;
  sort(x.size(), x.data() - 1);
  checkPermutation(data, x, "sort keeps the values");
  if (!nan) check(ascending(x), "sort orders the values");
}

void fuzzSort2(const std::vector<float>& data, bool nan) {
  const std::size_t n = data.size();
  std::vector<float> x = data, y(n);
  // Each companion is the original index of its key, which a float holds exactly at these sizes.
  // Sorting {5, 2} should give keys {2, 5} and companions {1, 0}.
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<float>(i);
  sort2(n, x.data() - 1, y.data() - 1);
  checkPermutation(data, x, "sort2 keeps the keys");
  std::vector<bool> seen(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = static_cast<std::size_t>(y[i]);
    // The comparison with the converted index rejects fractions, and the bound is tested before
    // seen is indexed. A repeated index fails as well, so n passes mean that each index occurs
    // once.
    check(y[i] == static_cast<float>(from) && from < n && !seen[from], "sort2 permutes companions");
    seen[from] = true;
    check(bitsOf(x[i]) == bitsOf(data[from]), "sort2 keeps each companion with its key");
  }
  if (!nan) check(ascending(x), "sort2 orders the keys");
}

void fuzzHpsort(const std::vector<float>& data, std::size_t n, bool nan) {
  std::vector<float> x(data.begin(), data.begin() + static_cast<long>(n));
  const std::vector<float> before = x;
  // One guard on each side: hpsort must touch x[1..n] only (n may be 0).
  x.insert(x.begin(), 7.0f);
  x.push_back(9.0f);
  // No - 1 here: the front guard occupies element 0, so the first real value is already x[1]. With
  // n = 0 the vector holds just the two guards.
  hpsort(n, x.data());
  check(x.front() == 7.0f && x.back() == 9.0f, "hpsort stays inside x[1..n]");
  const std::vector<float> after(x.begin() + 1, x.end() - 1);
  checkPermutation(before, after, "hpsort keeps the values");
  if (!nan) check(ascending(after), "hpsort orders the values");
}

// k counts from 1 and must lie in 1..size. For {4, 1, 3} and k = 2 the result is 3, with x[0] <= 3
// and x[2] >= 3 afterwards.
void fuzzSelect(const std::vector<float>& data, std::size_t k, bool nan) {
  std::vector<float> x = data;
  const float got = select(k, x.size(), x.data() - 1);
  checkPermutation(data, x, "select keeps the values");
  check(bitsOf(got) == bitsOf(x[k - 1]), "select returns x[k]");
  // std::sort needs a consistent ordering, which NaN breaks, so the reference result below exists
  // only for data without it.
  if (nan) return;
  std::vector<float> sorted = data;
  std::sort(sorted.begin(), sorted.end());
  // Compares by value, not by bits, since 0 and -0 tie and either may end up at position k.
  check(got == sorted[k - 1], "select finds the k-th smallest");
  for (std::size_t i = 0; i < x.size(); ++i)
    check(i < k - 1   ? x[i] <= got
          : i > k - 1 ? x[i] >= got
                      : true,
          "select partitions around x[k]");
}

void fuzzSelectUshort(FuzzedDataProvider& in, std::size_t n, std::size_t k) {
  // Includes both sides of 32768, where a signed 16-bit comparison would put the larger values
  // first.
  static const unsigned short kEdge[] = {0, 1, 32767, 32768, 65534, 65535};
  std::vector<unsigned short> x(n);
  unsigned short previous = 0;
  for (unsigned short& v : x) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    // A quarter of the kinds pick an edge value and a quarter repeat the previous one, which makes
    // runs of ties. Once the input is used up, the provider returns the lowest choice, so the
    // remaining values are 0.
    v = kind == 0   ? kEdge[in.ConsumeIntegralInRange<int>(0, 5)]
        : kind == 1 ? previous
                    : in.ConsumeIntegral<unsigned short>();
    previous = v;
  }
  std::vector<unsigned short> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  const unsigned short got = select_ushort(k, n, x.data() - 1);
  check(got == sorted[k - 1], "select_ushort finds the k-th smallest (unsigned order)");
  check(got == x[k - 1], "select_ushort returns x[k]");
  std::vector<unsigned short> after = x;
  std::sort(after.begin(), after.end());
  check(after == sorted, "select_ushort keeps the values");
  for (std::size_t i = 0; i < n; ++i)
    check(i < k - 1   ? x[i] <= got
          : i > k - 1 ? x[i] >= got
                      : true,
          "select_ushort partitions around x[k]");
}

// Ranks of a sorted array, counted directly: runs of equal neighbours (as
// crank compares them, so each NaN stands alone) share their mean position.
void fuzzCrank(std::vector<float> w) {
  // The expected ranks are worked out before the call because crank overwrites w with its own.
  const std::size_t n = w.size();
  std::vector<float> expected(n);
  double tieSum = 0.0;
  for (std::size_t j = 0; j < n;) {
    std::size_t e = j + 1;
    while (e < n && !(w[e] != w[j])) ++e;
    // The run covers positions j + 1 to e counted from 1, and their mean is (j + e + 1) / 2. In
    // {1, 2, 2, 5} the tie has j = 1 and e = 3, so both get 2.5 and the ranks are 1, 2.5, 2.5, 4.
    const double rank =
        e - j == 1 ? static_cast<double>(j + 1) : 0.5 * static_cast<double>(j + e + 1);
    for (std::size_t i = j; i < e; ++i) expected[i] = static_cast<float>(rank);
    const double t = static_cast<double>(e - j);
    // A value without ties adds 0, a pair adds 8 - 2 = 6.
    tieSum += t * t * t - t;
    j = e;
  }
  float s = -1.0f;
  crank(n, w.data() - 1, &s);
  for (std::size_t i = 0; i < n; ++i)
    check(bitsOf(w[i]) == bitsOf(expected[i]), "crank gives mid-ranks to ties");
  // The tolerance is relative because s is a float and large sums exceed its exact integers: 300
  // equal values give 26999700. Without ties it shrinks to 0, so s must be exactly 0 and its
  // starting -1 would fail.
  check(std::fabs(s - tieSum) <= 1e-5 * tieSum, "crank sums t^3 - t over the ties");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 300);
  // The range depends on n, so n is drawn first; k is then always a valid position.
  const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(1, n);
  const std::size_t heapCount = in.ConsumeIntegralInRange<std::size_t>(0, n);
  const std::vector<float> data = fuzzin::drawFloats(in, n, fuzzin::Nan::allowed);
  const bool nan = hasNan(data);

  fuzzSort(data, nan);
  fuzzSort2(data, nan);
  fuzzHpsort(data, heapCount, nan);
  fuzzSelect(data, k, nan);
  // crank expects sorted input, so it gets a copy ordered by the sort routine that fuzzSort has
  // already checked.
  std::vector<float> sorted = data;
  sort(n, sorted.data() - 1);
  fuzzCrank(sorted);
  // Draws its own values from whatever input is left after the floats.
  fuzzSelectUshort(in, n, k);
  return 0;
}
