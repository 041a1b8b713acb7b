// sort, hpsort and select against std::sort, std::make_heap + std::sort_heap
// and std::nth_element, on random and all-equal floats, and on 600,000 floats
// built against median-of-three (where sort, sort2, select and kstwo finish by
// heapsort after their level limit instead of taking n^2/4 comparisons). Every
// iteration sorts a fresh copy of the same input (the copy is timed on both
// sides). After the runs the ratio of each routine to its peer is printed, from
// CPU time (the median with --benchmark_repetitions) so that a busy machine
// disturbs it less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "median3_killer.h"
#include "stat.h"

namespace {

enum Shape { kRandom, kAllEqual, kMedian3Killer };

std::vector<float> input(Shape shape, size_t n) {
  if (shape == kMedian3Killer) return morvane_test::median3Killer(n);
  std::vector<float> x(n, 1.5f);
  if (shape == kRandom) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : x) v = d(gen);
  }
  return x;
}

template <typename Op>
void run(benchmark::State& state, Shape shape, Op op) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<float> x0 = input(shape, n);
  std::vector<float> x(n);
  for (auto _ : state) {
    std::copy(x0.begin(), x0.end(), x.begin());
    op(x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_sort(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) { sort(x.size(), x.data() - 1); });
}
void BM_std_sort(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) { std::sort(x.begin(), x.end()); });
}
void BM_hpsort(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) { hpsort(x.size(), x.data() - 1); });
}
void BM_std_heapsort(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) {
    std::make_heap(x.begin(), x.end());
    std::sort_heap(x.begin(), x.end());
  });
}
void BM_select(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) {
    benchmark::DoNotOptimize(select(x.size() / 2 + 1, x.size(), x.data() - 1));
  });
}
void BM_std_nth_element(benchmark::State& s, Shape sh) {
  run(s, sh, [](std::vector<float>& x) {
    std::nth_element(x.begin(), x.begin() + static_cast<long>(x.size() / 2), x.end());
  });
}
// Without peers: the other two users of the quicksort, on the built input only.
void BM_sort2(benchmark::State& s, Shape sh) {
  std::vector<float> y(static_cast<size_t>(s.range(0)));
  run(s, sh, [&y](std::vector<float>& x) { sort2(x.size(), x.data() - 1, y.data() - 1); });
}
void BM_kstwo(benchmark::State& s, Shape sh) {
  std::vector<float> other;
  run(s, sh, [&other](std::vector<float>& x) {
    other = x;
    float d;
    kstwo(x.data() - 1, x.size(), other.data() - 1, other.size(), &d, nullptr);
    benchmark::DoNotOptimize(d);
  });
}

#define MORVANE_SORT_BENCH(fn)                                                                    \
  BENCHMARK_CAPTURE(fn, random, kRandom)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, all_equal, kAllEqual)                                                     \
      ->Arg(1000)                                                                                 \
      ->Arg(1000000)                                                                              \
      ->Unit(benchmark::kMicrosecond);                                                            \
  MORVANE_KILLER_BENCH(fn)
#define MORVANE_KILLER_BENCH(fn) \
  BENCHMARK_CAPTURE(fn, median3_killer, kMedian3Killer)->Arg(600000)->Unit(benchmark::kMillisecond)

MORVANE_SORT_BENCH(BM_sort);
MORVANE_SORT_BENCH(BM_std_sort);
MORVANE_SORT_BENCH(BM_hpsort);
MORVANE_SORT_BENCH(BM_std_heapsort);
MORVANE_SORT_BENCH(BM_select);
MORVANE_SORT_BENCH(BM_std_nth_element);
MORVANE_KILLER_BENCH(BM_sort2);
MORVANE_KILLER_BENCH(BM_kstwo);

// Console output as usual, plus the time per iteration of every run by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the name.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedCPUTime();
        medians[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !medians[name]) {
        times[name] = r.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> times;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const char* pairs[][2] = {{"BM_sort", "BM_std_sort"},
                            {"BM_hpsort", "BM_std_heapsort"},
                            {"BM_select", "BM_std_nth_element"}};
  std::printf("\nratio (CPU time of ours / CPU time of peer):\n");
  for (const auto& p : pairs) {
    for (const char* shape : {"random", "all_equal", "median3_killer"}) {
      for (const char* n : {"1000", "600000", "1000000"}) {
        const std::string suffix = std::string("/") + shape + "/" + n;
        const auto a = reporter.times.find(p[0] + suffix);
        const auto b = reporter.times.find(p[1] + suffix);
        if (a == reporter.times.end() || b == reporter.times.end()) continue;
        std::printf("  %-10s vs %-19s %-10s n=%-8s %.3f\n", p[0] + 3, p[1] + 3, shape, n,
                    a->second / b->second);
      }
    }
  }
  return 0;
}
