// Cost per deviate of ran1 and gasdev against the standard library's engines.

#include <benchmark/benchmark.h>

#include <random>

#include "bench_ratios.h"
#include "stat.h"

namespace {

void BM_ran1(benchmark::State& state) {
  long seed = -12345;
  for (auto _ : state) benchmark::DoNotOptimize(ran1(&seed));
}
BENCHMARK(BM_ran1);

template <class Engine>
void BM_uniform_float(benchmark::State& state) {
  Engine engine(12345);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(uniform(engine));
}
BENCHMARK(BM_uniform_float<std::minstd_rand>)->Name("BM_minstd_rand_uniform_float");
BENCHMARK(BM_uniform_float<std::knuth_b>)->Name("BM_knuth_b_uniform_float");

void BM_gasdev(benchmark::State& state) {
  long seed = -12345;
  for (auto _ : state) benchmark::DoNotOptimize(gasdev(&seed));
}
BENCHMARK(BM_gasdev);

template <class Engine>
void BM_normal_float(benchmark::State& state) {
  Engine engine(12345);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (auto _ : state) benchmark::DoNotOptimize(normal(engine));
}
BENCHMARK(BM_normal_float<std::minstd_rand>)->Name("BM_minstd_rand_normal_float");
BENCHMARK(BM_normal_float<std::knuth_b>)->Name("BM_knuth_b_normal_float");

}  // namespace

int main(int argc, char** argv) {
  return morvane_bench::runWithRatios(argc, argv,
                                      {{"BM_ran1", "BM_minstd_rand_uniform_float"},
                                       {"BM_ran1", "BM_knuth_b_uniform_float"},
                                       {"BM_gasdev", "BM_minstd_rand_normal_float"},
                                       {"BM_gasdev", "BM_knuth_b_normal_float"}});
}
