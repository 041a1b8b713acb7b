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
// Every iteration first copies a fresh input into the work buffer, for all
// libraries alike (repeated in-place transforms would overflow). Only the
// transform is timed (manual time, a steady clock read on each side of it): at
// 2^14 points the copy alone is about 5% of FFTW's time, and pausing the
// benchmark's own timers costs more than the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench_ratios.h"
#include "nrutil.h"
#include "stat.h"

#ifdef MORVANE_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef MORVANE_HAVE_GSL
#include <gsl/gsl_fft_complex.h>
#endif

namespace {

// Sizes measured: complex lengths of four1, real lengths of realft, and the
// edge of the cubes given to fourn and rlft3.
const std::vector<long> kFour1Sizes = {1 << 10, 1 << 14, 1 << 18, 1 << 20};
const std::vector<long> kGslSizes = {1 << 10, 1 << 14, 1 << 18};
const std::vector<long> kRealftSizes = {1 << 14, 1 << 20};
const std::vector<long> kCubeEdges = {64, 128};

template <class T>
std::vector<T> noise(std::size_t n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<T> u(-1, 1);
  std::vector<T> v(n);
  for (T& x : v) x = u(gen);
  return v;
}

// The timed loop every benchmark here shares: a fresh copy of `input` into the
// work buffer at `in` (not timed), then the transform (timed), whose output
// must be kept.
template <class T, class Transform>
void timeOnFreshCopy(benchmark::State& state, const std::vector<T>& input, void* in,
                     Transform transform) {
  morvane_bench::timeBody(
      state, [&] { std::memcpy(in, input.data(), input.size() * sizeof(T)); }, transform);
}

void sizes(benchmark::internal::Benchmark* b, const std::vector<long>& list) {
  for (const long n : list) b->Arg(n);
  b->UseManualTime();
}
void four1Sizes(benchmark::internal::Benchmark* b) { sizes(b, kFour1Sizes); }
void gslSizes(benchmark::internal::Benchmark* b) { sizes(b, kGslSizes); }
void realftSizes(benchmark::internal::Benchmark* b) { sizes(b, kRealftSizes); }
void cubeEdges(benchmark::internal::Benchmark* b) {
  sizes(b, kCubeEdges);
  b->Unit(benchmark::kMicrosecond);
}

void BM_four1(benchmark::State& state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise<float>(2 * n);
  std::vector<float> work(2 * n);
  timeOnFreshCopy(state, input, work.data(), [&] { four1(work.data() - 1, n, 1); });
}
BENCHMARK(BM_four1)->Apply(four1Sizes);

void BM_realft(benchmark::State& state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise<float>(n);
  std::vector<float> work(n);
  timeOnFreshCopy(state, input, work.data(), [&] { realft(work.data() - 1, n, 1); });
}
BENCHMARK(BM_realft)->Apply(realftSizes);

void BM_fourn(benchmark::State& state) {
  const unsigned long e = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise<float>(2 * e * e * e);
  std::vector<float> work(input.size());
  unsigned long nn[4] = {0, e, e, e};
  timeOnFreshCopy(state, input, work.data(), [&] { fourn(work.data() - 1, nn, 3, 1); });
}
BENCHMARK(BM_fourn)->Apply(cubeEdges);

void BM_rlft3(benchmark::State& state) {
  const unsigned long e = static_cast<unsigned long>(state.range(0));
  const long n = static_cast<long>(e);
  const std::vector<float> input = noise<float>(e * e * e);
  float*** data = f3tensor(1, n, 1, n, 1, n);
  float** edge = matrix(1, n, 1, 2 * n);
  std::memset(&edge[1][1], 0, sizeof(float) * e * 2 * e);  // touched before the timing
  timeOnFreshCopy(state, input, &data[1][1][1], [&] { rlft3(data, edge, e, e, e, 1); });
  free_matrix(edge, 1, n, 1, 2 * n);
  free_f3tensor(data, 1, n, 1, n, 1, n);
}
BENCHMARK(BM_rlft3)->Apply(cubeEdges);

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

template <Kind kind, unsigned flags>
void BM_fftwf(benchmark::State& state) {
  FftwCase& c = fftwCase(kind, static_cast<int>(state.range(0)), flags);
  const std::vector<float> input = noise<float>(c.inputFloats);
  const fftwf_plan plan = c.plan;
  timeOnFreshCopy(state, input, c.in, [plan] { fftwf_execute(plan); });
}

BENCHMARK(BM_fftwf<kC2c, FFTW_MEASURE>)->Name("BM_fftwf_c2c_measure")->Apply(four1Sizes);
BENCHMARK(BM_fftwf<kC2c, FFTW_ESTIMATE>)->Name("BM_fftwf_c2c_estimate")->Apply(four1Sizes);
BENCHMARK(BM_fftwf<kR2c, FFTW_MEASURE>)->Name("BM_fftwf_r2c_measure")->Apply(realftSizes);
BENCHMARK(BM_fftwf<kR2c, FFTW_ESTIMATE>)->Name("BM_fftwf_r2c_estimate")->Apply(realftSizes);
BENCHMARK(BM_fftwf<kC2c3d, FFTW_MEASURE>)->Name("BM_fftwf_c2c_3d_measure")->Apply(cubeEdges);
BENCHMARK(BM_fftwf<kC2c3d, FFTW_ESTIMATE>)->Name("BM_fftwf_c2c_3d_estimate")->Apply(cubeEdges);
BENCHMARK(BM_fftwf<kR2c3d, FFTW_MEASURE>)->Name("BM_fftwf_r2c_3d_measure")->Apply(cubeEdges);
BENCHMARK(BM_fftwf<kR2c3d, FFTW_ESTIMATE>)->Name("BM_fftwf_r2c_3d_estimate")->Apply(cubeEdges);
#endif

#ifdef MORVANE_HAVE_GSL
void BM_gsl_radix2(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> input = noise<double>(2 * n);
  std::vector<double> work(2 * n);
  timeOnFreshCopy(state, input, work.data(),
                  [&] { gsl_fft_complex_radix2_forward(work.data(), 1, n); });
}
BENCHMARK(BM_gsl_radix2)->Apply(gslSizes);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_FFTW
  makeEstimatePlans();
#endif
  morvane_bench::RatioList ratios;
  const auto add = [&ratios](const char* ours, const char* peer, const std::vector<long>& list) {
    for (const long n : list) {
      const std::string arg = "/" + std::to_string(n);
      ratios.push_back({ours + arg, peer + arg});
    }
  };
  add("BM_four1", "BM_gsl_radix2", kGslSizes);
  add("BM_four1", "BM_fftwf_c2c_estimate", kFour1Sizes);
  add("BM_four1", "BM_fftwf_c2c_measure", kFour1Sizes);
  add("BM_realft", "BM_fftwf_r2c_estimate", kRealftSizes);
  add("BM_realft", "BM_fftwf_r2c_measure", kRealftSizes);
  add("BM_fourn", "BM_fftwf_c2c_3d_estimate", kCubeEdges);
  add("BM_fourn", "BM_fftwf_c2c_3d_measure", kCubeEdges);
  add("BM_rlft3", "BM_fftwf_r2c_3d_estimate", kCubeEdges);
  add("BM_rlft3", "BM_fftwf_r2c_3d_measure", kCubeEdges);
  return morvane_bench::runWithRatios(argc, argv, ratios);
}
