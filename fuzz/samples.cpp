// Two-sample statistics and correlation on arbitrary values. The routines must
// not read or write outside their samples, must leave the inputs they do not
// own untouched (and the arguments they never use), and kstwo must leave both
// samples sorted with D in [0, 1]. kstwo gets no NaN: a NaN that stops its
// merge walk ends the process ("NaN in data in kstwo").

#include <algorithm>

#include "fuzz_input.h"
#include "stat.h"

namespace {

using fuzzin::bitsOf;
using fuzzin::check;

// Goes into output arguments before a call. If the bits are the same afterwards, the routine
// stored nothing there.
constexpr float kSentinel = -12345.625f;

// Compares bit patterns, because == would report an untouched NaN as changed and would miss a zero
// that lost its sign.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bitsOf(a[i]) != bitsOf(b[i])) return false;
  return true;
}

// The routines count elements from 1, so each gets data() - 1: its element 1 is then the vector's
// element 0.
void fuzzMoments(std::vector<float> x, std::vector<float> y) {
  const std::vector<float> x0 = x, y0 = y;
  float ave = 0, var = 0;
  avevar(x.data() - 1, x.size(), &ave, &var);
  // With a count of 0 there is no element that may be read. The results are not checked, only that
  // the call returns cleanly.
  avevar(x.data() - 1, 0, &ave, &var);

  float t = 0, unused = kSentinel;
  ttest(x.data() - 1, x.size(), y.data() - 1, y.size(), &t, &unused);
  check(bitsOf(unused) == bitsOf(kSentinel), "ttest leaves its last argument alone");
  tutest(x.data() - 1, x.size(), y.data() - 1, y.size(), &t, &unused);
  check(bitsOf(unused) == bitsOf(kSentinel), "tutest leaves its last argument alone");
  check(sameBits(x, x0) && sameBits(y, y0), "avevar, ttest and tutest do not change the data");
}

// Takes its samples by value because kstwo sorts them in place, while the caller still needs the
// original pairing for the correlation routines.
void fuzzKstwo(std::vector<float> x, std::vector<float> y) {
  for (float& v : x)
    if (std::isnan(v)) v = 0.0f;
  for (float& v : y)
    if (std::isnan(v)) v = 0.0f;
  // Starts outside [0, 1], so the range check also fails if kstwo never stores D. A NaN result
  // fails it too.
  float d = -1, unused = kSentinel;
  kstwo(x.data() - 1, x.size(), y.data() - 1, y.size(), &d, &unused);
  check(d >= 0.0f && d <= 1.0f, "kstwo gives D in [0, 1]");
  check(bitsOf(unused) == bitsOf(kSentinel), "kstwo leaves its last argument alone");
  check(std::is_sorted(x.begin(), x.end()) && std::is_sorted(y.begin(), y.end()),
        "kstwo leaves both samples sorted");
}

void fuzzCorrelation(std::vector<float> x, std::vector<float> y) {
  const std::size_t n = x.size();
  const std::vector<float> x0 = x, y0 = y;
  float r = 0, prob = kSentinel, z = kSentinel;
  pearsn(x.data() - 1, y.data() - 1, n, &r, &prob, &z);
  // Must come before pearsn_prob, which is allowed to write prob. z keeps its sentinel through
  // both calls.
  check(bitsOf(prob) == bitsOf(kSentinel) && bitsOf(z) == bitsOf(kSentinel),
        "pearsn writes r only");
  pearsn_prob(x.data() - 1, y.data() - 1, n, &r, &prob, &z);
  check(bitsOf(z) == bitsOf(kSentinel), "pearsn_prob leaves its last argument alone");

  float count = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  // Feeds the pairs one at a time, with the sums starting at zero. The resulting r is not compared
  // with the one from pearsn.
  for (std::size_t i = 0; i < n; ++i) pearsn_inc(x[i], y[i], count, sx, sy, sxx, syy, sxy, &r);

  float d = kSentinel, zd = kSentinel, probd = kSentinel, rs = kSentinel, probrs = kSentinel;
  spear(x.data() - 1, y.data() - 1, n, &d, &zd, &probd, &rs, &probrs);
  check(bitsOf(probrs) == bitsOf(kSentinel) || (probrs == 0.0f && rs == 0.0f),
        "spear writes its last argument only in the degenerate case");
  check(sameBits(x, x0) && sameBits(y, y0), "pearsn, pearsn_prob and spear do not change the data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::size_t n1 = in.ConsumeIntegralInRange<std::size_t>(1, 200);
  const std::size_t n2 = in.ConsumeIntegralInRange<std::size_t>(1, 200);
  const std::vector<float> x = fuzzin::drawFloats(in, n1, fuzzin::Nan::allowed);
  const std::vector<float> y = fuzzin::drawFloats(in, n2, fuzzin::Nan::allowed);

  fuzzMoments(x, y);
  fuzzKstwo(x, y);
  // Correlation needs pairs, so both samples are cut to the shorter length: 200 and 50 values give
  // the first 50 pairs. Both counts are at least 1, so n is never 0.
  const std::size_t n = std::min(n1, n2);
  fuzzCorrelation(std::vector<float>(x.begin(), x.begin() + static_cast<long>(n)),
                  std::vector<float>(y.begin(), y.begin() + static_cast<long>(n)));
  return 0;
}
