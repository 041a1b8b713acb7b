// Cost per deviate of ran1 and gasdev against the standard library's engines.

#include <benchmark/benchmark.h>

#include <random>

#include "bench_ratios.h"
#include "stat.h"

namespace {

// One deviate a call from the library's generators, which keep their state in `seed`.
template <float (*deviate)(long*)>
void BM_deviate(benchmark::State& state) {
  long seed = -12345;
  for (auto _ : state) benchmark::DoNotOptimize(deviate(&seed));
}

// One float deviate a call from a standard engine through a standard distribution.
template <class Engine, class Distribution>
void BM_std_float(benchmark::State& state) {
  Engine engine(12345);
  Distribution distribution(0.0f, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(distribution(engine));
}
using Uniform = std::uniform_real_distribution<float>;
using Normal = std::normal_distribution<float>;

BENCHMARK(BM_deviate<ran1>)->Name("BM_ran1");
BENCHMARK(BM_std_float<std::minstd_rand, Uniform>)->Name("BM_minstd_rand_uniform_float");
BENCHMARK(BM_std_float<std::knuth_b, Uniform>)->Name("BM_knuth_b_uniform_float");
BENCHMARK(BM_deviate<gasdev>)->Name("BM_gasdev");
BENCHMARK(BM_std_float<std::minstd_rand, Normal>)->Name("BM_minstd_rand_normal_float");
BENCHMARK(BM_std_float<std::knuth_b, Normal>)->Name("BM_knuth_b_normal_float");

}  // namespace

int main(int argc, char** argv) {
  return morvane_bench::runWithRatios(argc, argv,
                                      {{"BM_ran1", "BM_minstd_rand_uniform_float"},
                                       {"BM_ran1", "BM_knuth_b_uniform_float"},
                                       {"BM_gasdev", "BM_minstd_rand_normal_float"},
                                       {"BM_gasdev", "BM_knuth_b_normal_float"}});
}
