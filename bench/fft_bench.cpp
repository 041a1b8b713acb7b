// The radix-2 transforms against FFTW's single-precision plans (planned once,
// outside the timing) and GSL's double-precision radix-2 complex transform.
// Every iteration copies a fresh input into the work buffer, for all libraries
// alike, so that repeated in-place transforms do not overflow.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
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

constexpr unsigned long kCube = 64;

template <class T>
std::vector<T> noise(std::size_t n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<T> u(-1, 1);
  std::vector<T> v(n);
  for (T& x : v) x = u(gen);
  return v;
}

// The timed loop every benchmark here shares: a fresh copy of `input` into the
// work buffer at `in`, then the transform, whose output at `out` must be kept.
template <class T, class Transform>
void timeOnFreshCopy(benchmark::State& state, const std::vector<T>& input, void* in, void* out,
                     Transform transform) {
  for (auto _ : state) {
    std::memcpy(in, input.data(), input.size() * sizeof(T));
    transform();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

void BM_four1(benchmark::State& state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise<float>(2 * n);
  std::vector<float> work(2 * n);
  timeOnFreshCopy(state, input, work.data(), work.data(), [&] { four1(work.data() - 1, n, 1); });
}
BENCHMARK(BM_four1)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);

void BM_realft(benchmark::State& state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise<float>(n);
  std::vector<float> work(n);
  timeOnFreshCopy(state, input, work.data(), work.data(), [&] { realft(work.data() - 1, n, 1); });
}
BENCHMARK(BM_realft)->Arg(1 << 14);

void BM_fourn_64cubed(benchmark::State& state) {
  const std::vector<float> input = noise<float>(2 * kCube * kCube * kCube);
  std::vector<float> work(input.size());
  unsigned long nn[4] = {0, kCube, kCube, kCube};
  timeOnFreshCopy(state, input, work.data(), work.data(),
                  [&] { fourn(work.data() - 1, nn, 3, 1); });
}
BENCHMARK(BM_fourn_64cubed)->Unit(benchmark::kMicrosecond);

void BM_rlft3_64cubed(benchmark::State& state) {
  const long n = static_cast<long>(kCube);
  const std::vector<float> input = noise<float>(kCube * kCube * kCube);
  float*** data = f3tensor(1, n, 1, n, 1, n);
  float** edge = matrix(1, n, 1, 2 * n);
  timeOnFreshCopy(state, input, &data[1][1][1], &data[1][1][1],
                  [&] { rlft3(data, edge, kCube, kCube, kCube, 1); });
  free_matrix(edge, 1, n, 1, 2 * n);
  free_f3tensor(data, 1, n, 1, n, 1, n);
}
BENCHMARK(BM_rlft3_64cubed)->Unit(benchmark::kMicrosecond);

#ifdef MORVANE_HAVE_FFTW
// Runs `plan` (from `in` to `out`) on a fresh copy of `input`, then destroys it.
void timeFftwf(benchmark::State& state, const std::vector<float>& input, void* in, void* out,
               fftwf_plan plan) {
  timeOnFreshCopy(state, input, in, out, [plan] { fftwf_execute(plan); });
  fftwf_destroy_plan(plan);
}

// Plans made with FFTW_MEASURE on the work buffer, then the input copied in.
void BM_fftwf_c2c(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> input = noise<float>(2 * static_cast<std::size_t>(n));
  fftwf_complex* work = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, work, work, FFTW_BACKWARD, FFTW_MEASURE);
  timeFftwf(state, input, work, work, plan);
  fftwf_free(work);
}
BENCHMARK(BM_fftwf_c2c)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);

void BM_fftwf_r2c(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> input = noise<float>(static_cast<std::size_t>(n));
  float* work = fftwf_alloc_real(n + 2);  // in place: n/2+1 complex outputs
  fftwf_plan plan =
      fftwf_plan_dft_r2c_1d(n, work, reinterpret_cast<fftwf_complex*>(work), FFTW_MEASURE);
  timeFftwf(state, input, work, work, plan);
  fftwf_free(work);
}
BENCHMARK(BM_fftwf_r2c)->Arg(1 << 14);

void BM_fftwf_c2c_64cubed(benchmark::State& state) {
  const int n = static_cast<int>(kCube);
  const std::vector<float> input = noise<float>(2 * kCube * kCube * kCube);
  fftwf_complex* work = fftwf_alloc_complex(kCube * kCube * kCube);
  fftwf_plan plan = fftwf_plan_dft_3d(n, n, n, work, work, FFTW_BACKWARD, FFTW_MEASURE);
  timeFftwf(state, input, work, work, plan);
  fftwf_free(work);
}
BENCHMARK(BM_fftwf_c2c_64cubed)->Unit(benchmark::kMicrosecond);

void BM_fftwf_r2c_64cubed(benchmark::State& state) {
  const int n = static_cast<int>(kCube);
  const std::vector<float> input = noise<float>(kCube * kCube * kCube);
  float* in = fftwf_alloc_real(kCube * kCube * kCube);
  fftwf_complex* out = fftwf_alloc_complex(kCube * kCube * (kCube / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_3d(n, n, n, in, out, FFTW_MEASURE);
  timeFftwf(state, input, in, out, plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_fftwf_r2c_64cubed)->Unit(benchmark::kMicrosecond);
#endif

#ifdef MORVANE_HAVE_GSL
void BM_gsl_radix2(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> input = noise<double>(2 * n);
  std::vector<double> work(2 * n);
  timeOnFreshCopy(state, input, work.data(), work.data(),
                  [&] { gsl_fft_complex_radix2_forward(work.data(), 1, n); });
}
BENCHMARK(BM_gsl_radix2)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);
#endif

}  // namespace

int main(int argc, char** argv) {
  morvane_bench::RatioList ratios;
  for (const char* n : {"1024", "16384", "262144"}) {
    ratios.push_back({std::string("BM_four1/") + n, std::string("BM_gsl_radix2/") + n});
    ratios.push_back({std::string("BM_four1/") + n, std::string("BM_fftwf_c2c/") + n});
  }
  ratios.push_back({"BM_realft/16384", "BM_fftwf_r2c/16384"});
  ratios.push_back({"BM_fourn_64cubed", "BM_fftwf_c2c_64cubed"});
  ratios.push_back({"BM_rlft3_64cubed", "BM_fftwf_r2c_64cubed"});
  return morvane_bench::runWithRatios(argc, argv, ratios);
}
