// Cost of ran1 and gasdev against the standard library's engines, per batch of
// 1000 deviates (summed, so that each is used). Every generator runs alone
// ("BM_...") and in a round-robin trial with its peer ("Pair/...").

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench_ratios.h"
#include "stat.h"

namespace {

constexpr int kBatch = 1000;

// The library's generators, which keep their state in `seed`.
template <float (*deviate)(long*)>
morvane_bench::Side ours() {
  auto seed = std::make_shared<long>(-12345);
  return {[] {},
          [seed] {
            float s = 0;
            for (int i = 0; i < kBatch; ++i) s += deviate(seed.get());
            morvane_bench::keep(s);
          }};
}

// A standard engine through a standard distribution.
template <class Engine, class Distribution>
morvane_bench::Side standard() {
  struct Gen {
    Engine engine{12345};
    Distribution distribution{0.0f, 1.0f};
  };
  auto g = std::make_shared<Gen>();
  return {[] {},
          [g] {
            float s = 0;
            for (int i = 0; i < kBatch; ++i) s += g->distribution(g->engine);
            morvane_bench::keep(s);
          }};
}
using Uniform = std::uniform_real_distribution<float>;
using Normal = std::normal_distribution<float>;

}  // namespace

int main(int argc, char** argv) {
  morvane_bench::Comparisons c;
  const std::string batch = std::to_string(kBatch);
  const auto ns = benchmark::kNanosecond;
  c.add("BM_ran1", "BM_minstd_rand_uniform_float", batch, ours<ran1>,
        standard<std::minstd_rand, Uniform>, ns);
  c.add("BM_ran1", "BM_knuth_b_uniform_float", batch, ours<ran1>, standard<std::knuth_b, Uniform>,
        ns);
  c.add("BM_gasdev", "BM_minstd_rand_normal_float", batch, ours<gasdev>,
        standard<std::minstd_rand, Normal>, ns);
  c.add("BM_gasdev", "BM_knuth_b_normal_float", batch, ours<gasdev>, standard<std::knuth_b, Normal>,
        ns);
  return morvane_bench::runBenchmarks(argc, argv);
}
