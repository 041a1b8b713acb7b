// sort, hpsort and select against std::sort, std::make_heap + std::sort_heap
// and std::nth_element, on random and all-equal floats, and on 600,000 floats
// built against median-of-three (where sort, sort2, select and kstwo finish a
// part by heapsort after their level limit instead of taking n^2/4
// comparisons; there hpsort is the peer). Every call works on a fresh copy of
// the same input (short random inputs: of one of 256), made outside the
// timing. Every routine runs alone ("BM_...") and in a round-robin trial with
// its peer ("Pair/...").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "median3_killer.h"
#include "stat.h"

namespace {

enum Shape { kRandom, kAllEqual, kMedian3Killer };

std::shared_ptr<const std::vector<float>> input(Shape shape, size_t n, unsigned seed = 12345) {
  if (shape == kMedian3Killer)
    return std::make_shared<const std::vector<float>>(morvane_test::median3Killer(n));
  std::vector<float> x(n, 1.5f);
  if (shape == kRandom) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : x) v = d(gen);
  }
  return std::make_shared<const std::vector<float>>(std::move(x));
}

// Random inputs short enough for the branch predictor to learn them when one
// is sorted over and over (at 1000 elements std::sort then runs ten times
// faster than on data it has not seen) come as a cycle of this many
// different inputs, the same cycle for both sides of a trial.
constexpr std::size_t kLearnable = 100000;
constexpr unsigned kCycle = 256;

using Op = std::function<void(float*, std::size_t)>;

// A side that copies the input into an aligned buffer, then runs `op` on it.
morvane_bench::SideMaker side(Shape shape, std::size_t n, Op op) {
  return [shape, n, op] {
    const unsigned inputs = shape == kRandom && n <= kLearnable ? kCycle : 1;
    auto x0 = std::make_shared<std::vector<std::shared_ptr<const std::vector<float>>>>();
    for (unsigned k = 0; k < inputs; ++k) x0->push_back(input(shape, n, 12345 + k));
    auto next = std::make_shared<unsigned>(0);
    auto x = std::make_shared<morvane_bench::Aligned<float>>(n);
    return morvane_bench::Side{[x0, next, x] {
                                 const auto& from = *(*x0)[(*next)++ % x0->size()];
                                 std::copy(from.begin(), from.end(), x->data());
                               },
                               [x, op] { op(x->data(), x->size()); }};
  };
}

void sortOurs(float* x, std::size_t n) { sort(n, x - 1); }
void sortStd(float* x, std::size_t n) { std::sort(x, x + n); }
void heapOurs(float* x, std::size_t n) { hpsort(n, x - 1); }
void heapStd(float* x, std::size_t n) {
  std::make_heap(x, x + n);
  std::sort_heap(x, x + n);
}
void selectOurs(float* x, std::size_t n) { morvane_bench::keep(select(n / 2 + 1, n, x - 1)); }
void selectStd(float* x, std::size_t n) { std::nth_element(x, x + n / 2, x + n); }
void sort2Ours(float* x, std::size_t n) {
  static std::vector<float> companion;
  companion.assign(n, 0.0f);
  sort2(n, x - 1, companion.data() - 1);
}
void kstwoOurs(float* x, std::size_t n) {
  static std::vector<float> other;
  other.assign(x, x + n);
  float d;
  kstwo(x - 1, n, other.data() - 1, n, &d, nullptr);
  morvane_bench::keep(d);
}

}  // namespace

int main(int argc, char** argv) {
  morvane_bench::Comparisons c;
  struct Pair {
    const char *ours, *peer;
    Op a, b;
  };
  const Pair pairs[] = {{"BM_sort", "BM_std_sort", sortOurs, sortStd},
                        {"BM_hpsort", "BM_std_heapsort", heapOurs, heapStd},
                        {"BM_select", "BM_std_nth_element", selectOurs, selectStd}};
  const std::pair<Shape, const char*> shapes[] = {{kRandom, "random"}, {kAllEqual, "all_equal"}};
  for (const Pair& p : pairs)
    for (const auto& [shape, name] : shapes)
      for (const std::size_t n : {1000, 1000000}) {
        const std::string arg = std::string(name) + "/" + std::to_string(n);
        c.add(p.ours, p.peer, arg, side(shape, n, p.a), side(shape, n, p.b));
      }
  // Inputs built against median-of-three: the level limit's fallback, with
  // hpsort on the same input as the peer.
  const Pair killers[] = {{"BM_sort", "BM_hpsort", sortOurs, heapOurs},
                          {"BM_sort2", "BM_hpsort", sort2Ours, heapOurs},
                          {"BM_select", "BM_hpsort", selectOurs, heapOurs},
                          {"BM_kstwo", "BM_hpsort", kstwoOurs, heapOurs}};
  for (const Pair& p : killers)
    c.add(p.ours, p.peer, "median3_killer/600000", side(kMedian3Killer, 600000, p.a),
          side(kMedian3Killer, 600000, p.b), benchmark::kMillisecond, 0.5);
  return morvane_bench::runBenchmarks(argc, argv);
}
