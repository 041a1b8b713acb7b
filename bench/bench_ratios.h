#ifndef MORVANE_BENCH_RATIOS_H
#define MORVANE_BENCH_RATIOS_H

// What the benchmark programs share: aligned buffers, the timed loops, and the
// comparisons of a library routine with a peer. A comparison registers each
// side alone ("BM_<routine>/<case>") and a round-robin trial of the two
// ("Pair/BM_<routine>/BM_<peer>/<case>"), whose counters carry each side's
// time per call and the ratio ours / peer, lower is better, measured with both
// calls alternating within every iteration: a machine whose speed drifts
// (frequency, other programs' load) disturbs both alike.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef MORVANE_HAVE_OPENBLAS
extern "C" char* openblas_get_corename(void);
extern "C" char* openblas_get_config(void);
#endif

namespace morvane_bench {

// Buffers handed to the library and to its peers start on a 64-byte boundary
// (a cache line, and the widest vector), as fftwf_malloc's do; nrutil's
// allocators give malloc's 16 bytes, and the transforms run measurably slower
// from some offsets (see BM_four1_offset*), so alignment is fixed here rather
// than left to the heap's history. `offset` shifts the start by that many
// bytes past the boundary.
constexpr std::size_t kAlignment = 64;

template <class T>
class Aligned {
 public:
  explicit Aligned(std::size_t n, std::size_t offset = 0) : n_(n) {
    const std::size_t bytes = (n * sizeof(T) + offset + kAlignment - 1) / kAlignment * kAlignment;
    block_ = std::aligned_alloc(kAlignment, bytes == 0 ? kAlignment : bytes);
    data_ = reinterpret_cast<T*>(static_cast<char*>(block_) + offset);
    for (std::size_t i = 0; i < n; ++i) data_[i] = T();  // touched before any timing
  }
  ~Aligned() { std::free(block_); }
  Aligned(const Aligned&) = delete;
  Aligned& operator=(const Aligned&) = delete;
  T* data() { return data_; }
  std::size_t size() const { return n_; }

 private:
  std::size_t n_;
  void* block_;
  T* data_;
};

// m[1..rows][1..cols] as nrutil's matrix() lays it out (rows one after the
// other in one block), the block aligned.
class AlignedMatrix {
 public:
  AlignedMatrix(int rows, int cols)
      : block_(static_cast<std::size_t>(rows) * cols), rows_(static_cast<std::size_t>(rows)) {
    for (int i = 0; i < rows; ++i)
      rows_.data()[i] = block_.data() + static_cast<std::size_t>(i) * cols - 1;
  }
  float** get() { return rows_.data() - 1; }
  float* block() { return block_.data(); }

 private:
  Aligned<float> block_;
  Aligned<float*> rows_;
};

// t[1..n1][1..n2][1..n3] as nrutil's f3tensor() lays it out (one block), the block aligned.
class AlignedTensor {
 public:
  AlignedTensor(int n1, int n2, int n3)
      : block_(static_cast<std::size_t>(n1) * n2 * n3),
        rows_(static_cast<std::size_t>(n1) * n2),
        planes_(static_cast<std::size_t>(n1)) {
    for (std::size_t k = 0; k < rows_.size(); ++k)
      rows_.data()[k] = block_.data() + k * static_cast<std::size_t>(n3) - 1;
    for (int i = 0; i < n1; ++i)
      planes_.data()[i] = rows_.data() + static_cast<std::size_t>(i) * n2 - 1;
  }
  float*** get() { return planes_.data() - 1; }
  float* block() { return block_.data(); }

 private:
  Aligned<float> block_;
  Aligned<float*> rows_;
  Aligned<float**> planes_;
};

// Marks a result as used without writing to it. Google Benchmark's
// DoNotOptimize on a float or double lvalue, as GCC compiles it, may store a
// wrong value back into the variable; through a const reference the value is
// only read.
template <class T>
inline void keep(const T& value) {
  benchmark::DoNotOptimize(value);
}

// The loop of a benchmark registered with UseManualTime(): each iteration runs
// `prepare` untimed (restoring the input, say), then `body` between two reads of
// a steady clock. Both are opaque calls or followed by a compiler barrier, so
// no work moves across the clock reads.
template <class Prepare, class Body>
void timeBody(benchmark::State& state, Prepare prepare, Body body) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    prepare();
    benchmark::ClobberMemory();
    const Clock::time_point start = Clock::now();
    body();
    benchmark::ClobberMemory();
    const Clock::time_point stop = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}

// One side of a comparison: `prepare` restores the input (not timed), `run`
// makes the call (timed). Buffers they share are held by their captures
// (a shared_ptr each), so they live as long as the side.
struct Side {
  std::function<void()> prepare;
  std::function<void()> run;
};
using SideMaker = std::function<Side()>;

// A side timed alone.
inline void timeSide(benchmark::State& state, const SideMaker& make) {
  Side side = make();
  timeBody(state, side.prepare, side.run);
}

// A round-robin trial of two sides on the same machine state: every iteration
// restores and times one, then the other, the order alternating from one
// iteration to the next. The counters give each side's mean time per call and
// their ratio, ours / peer; the iteration time is the sum of both.
inline void timePair(benchmark::State& state, const SideMaker& makeOurs,
                     const SideMaker& makePeer) {
  using Clock = std::chrono::steady_clock;
  Side ours = makeOurs(), peer = makePeer();
  Clock::duration tOurs{}, tPeer{};
  const auto timed = [](Side& side) {
    side.prepare();
    benchmark::ClobberMemory();
    const Clock::time_point start = Clock::now();
    side.run();
    benchmark::ClobberMemory();
    return Clock::now() - start;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    Clock::duration a, b;
    if (oursFirst) {
      a = timed(ours);
      b = timed(peer);
    } else {
      b = timed(peer);
      a = timed(ours);
    }
    oursFirst = !oursFirst;
    tOurs += a;
    tPeer += b;
    state.SetIterationTime(std::chrono::duration<double>(a + b).count());
  }
  const double n = static_cast<double>(state.iterations());
  const double secondsOurs = std::chrono::duration<double>(tOurs).count();
  const double secondsPeer = std::chrono::duration<double>(tPeer).count();
  state.counters["ours_s"] = secondsOurs / n;
  state.counters["peer_s"] = secondsPeer / n;
  state.counters["ratio"] = secondsOurs / secondsPeer;
}

// Registers `ours` and `peer` alone (as "<ours>/<arg>", "<peer>/<arg>", once
// each however many comparisons they take part in) and their round-robin
// trial, "Pair/<ours>/<peer>/<arg>" (no arg: no trailing part).
class Comparisons {
 public:
  // minTime > 0 sets the least time of one repetition for this comparison
  // (calls of tens of milliseconds need more than the default to repeat).
  void add(const std::string& ours, const std::string& peer, const std::string& arg,
           const SideMaker& makeOurs, const SideMaker& makePeer,
           benchmark::TimeUnit unit = benchmark::kMicrosecond, double minTime = 0) {
    const std::string suffix = arg.empty() ? "" : "/" + arg;
    single(ours + suffix, makeOurs, unit, minTime);
    single(peer + suffix, makePeer, unit, minTime);
    configure(benchmark::RegisterBenchmark(("Pair/" + ours + "/" + peer + suffix).c_str(),
                                           [makeOurs, makePeer](benchmark::State& state) {
                                             timePair(state, makeOurs, makePeer);
                                           }),
              unit, minTime);
  }

 private:
  static void configure(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit,
                        double minTime) {
    b->UseManualTime()->Unit(unit);
    if (minTime > 0) b->MinTime(minTime);
  }
  void single(const std::string& name, const SideMaker& make, benchmark::TimeUnit unit,
              double minTime) {
    if (!registered_.emplace(name, true).second) return;
    configure(benchmark::RegisterBenchmark(
                  name.c_str(), [make](benchmark::State& state) { timeSide(state, make); }),
              unit, minTime);
  }
  std::map<std::string, bool> registered_;
};

// The main of every single-threaded benchmark program: five repetitions
// unless the command line says otherwise (medians disturb least on a busy
// machine), the process kept on the CPU it started on.
// The command line with five repetitions (aggregates only) added unless it
// names a repetition count itself.
inline std::vector<char*> withRepetitions(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregatesOnly);
  }
  return args;
}

// Records in the run's context (the JSON output and the console header) the
// kernel OpenBLAS chose for this processor and its build: the peers' speed
// depends on both, and OPENBLAS_CORETYPE in the environment overrides the
// choice.
inline void recordPeerKernels() {
#ifdef MORVANE_HAVE_OPENBLAS
  benchmark::AddCustomContext("openblas_corename", openblas_get_corename());
  benchmark::AddCustomContext("openblas_config", openblas_get_config());
  const char* forced = std::getenv("OPENBLAS_CORETYPE");
  benchmark::AddCustomContext("openblas_coretype_env", forced ? forced : "(unset)");
#endif
}

inline int runBenchmarks(int argc, char** argv) {
  std::vector<char*> args = withRepetitions(argc, argv);
  recordPeerKernels();
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);  // best effort
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace morvane_bench

#endif
