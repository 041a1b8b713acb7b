// The radix-2 transforms against FFTW's single-precision plans and GSL's
// double-precision radix-2 complex transform.
//
// FFTW runs with two kinds of plan: FFTW_ESTIMATE (no measurement) and
// FFTW_MEASURE (the planner times candidate algorithms on this machine). Each
// plan is made once per process, outside the timing. Every ESTIMATE plan is made
// before the first MEASURE plan: FFTW hands wisdom from a measured plan to any
// later, less patient request for the same problem, so an ESTIMATE plan made
// afterwards would be the measured one.
//
// Every call is preceded by a fresh copy of the input into the work buffer, for
// all libraries alike (repeated in-place transforms would overflow). Only the
// transform is timed (a steady clock read on each side of it): at 2^14 points
// the copy alone is about 5% of FFTW's time, and pausing the benchmark's own
// timers costs more than the copy. Each routine runs alone ("BM_...") and in a
// round-robin trial with each peer ("Pair/..."), whose ratio is the one to
// trust on a machine whose speed drifts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_ratios.h"
#include "nrutil.h"
#include "stat.h"
#include "uniform_values.h"

#ifdef MORVANE_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef MORVANE_HAVE_GSL
#include <gsl/gsl_fft_complex.h>
#endif

namespace {

using morvane_bench::Side;

// Sizes measured: complex lengths of four1, real lengths of realft, and the
// edge of the cubes given to fourn and rlft3.
const std::vector<long> kFour1Sizes = {1 << 10, 1 << 14, 1 << 18, 1 << 20};
const std::vector<long> kGslSizes = {1 << 10, 1 << 14, 1 << 18};
const std::vector<long> kRealftSizes = {1 << 14, 1 << 20};
const std::vector<long> kCubeEdges = {64, 128};

// n uniform values in [-1, 1), made once per length and shared.
template <class T>
std::shared_ptr<const std::vector<T>> noise(std::size_t n) {
  static std::map<std::size_t, std::shared_ptr<const std::vector<T>>> made;
  auto& v = made[n];
  if (!v) v = std::make_shared<const std::vector<T>>(morvane_test::uniformValues<T>(n, 7));
  return v;
}

// A fresh copy of `input` into the work buffer, before every call.
template <class T>
std::function<void()> copyIn(std::shared_ptr<const std::vector<T>> input, void* work) {
  return [input, work] { std::memcpy(work, input->data(), input->size() * sizeof(T)); };
}

// The work buffers of the library's transforms, aligned (see bench_ratios.h).
using Floats = morvane_bench::Aligned<float>;

Side four1Side(unsigned long n, std::size_t offset = 0) {
  auto work = std::make_shared<Floats>(2 * n, offset);
  return {copyIn(noise<float>(2 * n), work->data()), [work, n] { four1(work->data() - 1, n, 1); }};
}

Side realftSide(unsigned long n, std::size_t offset = 0) {
  auto work = std::make_shared<Floats>(n, offset);
  return {copyIn(noise<float>(n), work->data()), [work, n] { realft(work->data() - 1, n, 1); }};
}

Side fournSide(unsigned long e) {
  auto work = std::make_shared<Floats>(2 * e * e * e);
  return {copyIn(noise<float>(work->size()), work->data()), [work, e] {
            unsigned long nn[4] = {0, e, e, e};
            fourn(work->data() - 1, nn, 3, 1);
          }};
}

// The tensor and the edge planes of rlft3.
struct Rlft3Data {
  morvane_bench::AlignedTensor data;
  morvane_bench::AlignedMatrix edge;
  explicit Rlft3Data(int n) : data(n, n, n), edge(n, 2 * n) {}
};

Side rlft3Side(unsigned long e) {
  auto d = std::make_shared<Rlft3Data>(static_cast<int>(e));
  return {copyIn(noise<float>(e * e * e), d->data.block()),
          [d, e] { rlft3(d->data.get(), d->edge.get(), e, e, e, 1); }};
}

#ifdef MORVANE_HAVE_FFTW
// The transforms compared, with the sign of the library's isign = +1.
enum Kind { kC2c, kR2c, kC2c3d, kR2c3d };

// A plan with the buffers it was made on (in place for the complex and the
// 1-D real transforms, out of place for the 3-D real one, as FFTW does best).
struct FftwCase {
  void* in = nullptr;
  void* out = nullptr;
  fftwf_plan plan = nullptr;
  std::size_t inputFloats = 0;
  std::size_t outputBytes = 0;  // of an out-of-place output
};

FftwCase makeCase(Kind kind, int n, unsigned flags) {
  FftwCase c;
  switch (kind) {
    case kC2c: {
      fftwf_complex* w = fftwf_alloc_complex(n);
      c = {w, w, fftwf_plan_dft_1d(n, w, w, FFTW_BACKWARD, flags), 2 * std::size_t(n)};
      break;
    }
    case kR2c: {
      float* w = fftwf_alloc_real(n + 2);  // in place: n/2+1 complex outputs
      c = {w, w, fftwf_plan_dft_r2c_1d(n, w, reinterpret_cast<fftwf_complex*>(w), flags),
           std::size_t(n)};
      break;
    }
    case kC2c3d: {
      const std::size_t total = std::size_t(n) * n * n;
      fftwf_complex* w = fftwf_alloc_complex(total);
      c = {w, w, fftwf_plan_dft_3d(n, n, n, w, w, FFTW_BACKWARD, flags), 2 * total};
      break;
    }
    case kR2c3d: {
      const std::size_t total = std::size_t(n) * n * n;
      const std::size_t outputs = std::size_t(n) * n * (n / 2 + 1);
      float* in = fftwf_alloc_real(total);
      fftwf_complex* out = fftwf_alloc_complex(outputs);
      c = {in, out, fftwf_plan_dft_r2c_3d(n, n, n, in, out, flags), total,
           outputs * sizeof(fftwf_complex)};
      break;
    }
  }
  // The planner may leave the buffers untouched (ESTIMATE does): fault them in
  // now rather than in the first timed run.
  std::memset(c.in, 0, sizeof(float) * c.inputFloats);
  if (c.out != c.in) std::memset(c.out, 0, c.outputBytes);
  return c;
}

// Plans live for the whole process, one per (kind, size, flags).
FftwCase& fftwCase(Kind kind, int n, unsigned flags) {
  static std::map<std::tuple<int, int, unsigned>, FftwCase> cases;
  const auto key = std::make_tuple(static_cast<int>(kind), n, flags);
  auto found = cases.find(key);
  if (found == cases.end()) found = cases.emplace(key, makeCase(kind, n, flags)).first;
  return found->second;
}

// Every ESTIMATE plan, before any MEASURE plan exists.
void makeEstimatePlans() {
  for (const long n : kFour1Sizes) fftwCase(kC2c, static_cast<int>(n), FFTW_ESTIMATE);
  for (const long n : kRealftSizes) fftwCase(kR2c, static_cast<int>(n), FFTW_ESTIMATE);
  for (const long e : kCubeEdges) {
    fftwCase(kC2c3d, static_cast<int>(e), FFTW_ESTIMATE);
    fftwCase(kR2c3d, static_cast<int>(e), FFTW_ESTIMATE);
  }
}

Side fftwfSide(Kind kind, int n, unsigned flags) {
  FftwCase& c = fftwCase(kind, n, flags);
  const fftwf_plan plan = c.plan;
  return {copyIn(noise<float>(c.inputFloats), c.in), [plan] { fftwf_execute(plan); }};
}
#endif

#ifdef MORVANE_HAVE_GSL
Side gslSide(std::size_t n) {
  auto work = std::make_shared<morvane_bench::Aligned<double>>(2 * n);
  return {copyIn(noise<double>(2 * n), work->data()),
          [work, n] { gsl_fft_complex_radix2_forward(work->data(), 1, n); }};
}
#endif

// Transforms of tens of milliseconds get more time per repetition.
constexpr double kLongMinTime = 0.4;

void registerAll() {
  morvane_bench::Comparisons c;
  const auto us = benchmark::kMicrosecond;
  const auto minTime = [](long points) { return points >= (1 << 20) ? kLongMinTime : 0.0; };
  using U = unsigned long;
  for (const long n : kFour1Sizes) {
    const std::string arg = std::to_string(n);
    const auto ours = [n] { return four1Side(U(n)); };
#ifdef MORVANE_HAVE_FFTW
    const int m = static_cast<int>(n);
    c.add(
        "BM_four1", "BM_fftwf_c2c_measure", arg, ours,
        [m] { return fftwfSide(kC2c, m, FFTW_MEASURE); }, us, minTime(n));
    c.add(
        "BM_four1", "BM_fftwf_c2c_estimate", arg, ours,
        [m] { return fftwfSide(kC2c, m, FFTW_ESTIMATE); }, us, minTime(n));
#endif
#ifdef MORVANE_HAVE_GSL
    if (std::find(kGslSizes.begin(), kGslSizes.end(), n) != kGslSizes.end())
      c.add("BM_four1", "BM_gsl_radix2", arg, ours, [n] { return gslSide(std::size_t(n)); });
#endif
  }
  // The cost of a start 16 or 32 bytes past a cache line (malloc, and
  // nrutil's vector(), guarantee 16).
  for (const std::size_t offset : {16, 32}) {
    const std::string name = "BM_four1_offset" + std::to_string(offset);
    const long n = 1 << 14;
    c.add(
        name, "BM_four1", std::to_string(n), [n, offset] { return four1Side(U(n), offset); },
        [n] { return four1Side(U(n)); });
    const std::string real = "BM_realft_offset" + std::to_string(offset);
    c.add(
        real, "BM_realft", std::to_string(n), [n, offset] { return realftSide(U(n), offset); },
        [n] { return realftSide(U(n)); });
  }
#ifdef MORVANE_HAVE_FFTW
  for (const long n : kRealftSizes) {
    const std::string arg = std::to_string(n);
    const auto ours = [n] { return realftSide(U(n)); };
    const int m = static_cast<int>(n);
    c.add(
        "BM_realft", "BM_fftwf_r2c_measure", arg, ours,
        [m] { return fftwfSide(kR2c, m, FFTW_MEASURE); }, us, minTime(n));
    c.add(
        "BM_realft", "BM_fftwf_r2c_estimate", arg, ours,
        [m] { return fftwfSide(kR2c, m, FFTW_ESTIMATE); }, us, minTime(n));
  }
  for (const long e : kCubeEdges) {
    const std::string arg = std::to_string(e);
    const int m = static_cast<int>(e);
    const auto fourn = [e] { return fournSide(U(e)); };
    const auto rlft3 = [e] { return rlft3Side(U(e)); };
    c.add(
        "BM_fourn", "BM_fftwf_c2c_3d_measure", arg, fourn,
        [m] { return fftwfSide(kC2c3d, m, FFTW_MEASURE); }, us, minTime(e * e * e));
    c.add(
        "BM_fourn", "BM_fftwf_c2c_3d_estimate", arg, fourn,
        [m] { return fftwfSide(kC2c3d, m, FFTW_ESTIMATE); }, us, minTime(e * e * e));
    c.add(
        "BM_rlft3", "BM_fftwf_r2c_3d_measure", arg, rlft3,
        [m] { return fftwfSide(kR2c3d, m, FFTW_MEASURE); }, us, minTime(e * e * e));
    c.add(
        "BM_rlft3", "BM_fftwf_r2c_3d_estimate", arg, rlft3,
        [m] { return fftwfSide(kR2c3d, m, FFTW_ESTIMATE); }, us, minTime(e * e * e));
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_FFTW
  makeEstimatePlans();
#endif
  registerAll();
  return morvane_bench::runBenchmarks(argc, argv);
}
