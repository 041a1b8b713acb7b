#ifndef MORVANE_BENCH_RATIOS_H
#define MORVANE_BENCH_RATIOS_H

// A main for Google Benchmark that, after the usual console table, prints the
// ratio of each of our timings to a peer's: ratio = ours / peer, lower is better.
// Unless told otherwise on the command line, every benchmark runs five times and
// the ratios use the medians, which a busy machine disturbs least; the process
// stays on the CPU it started on, so that ours and the peer's run alike. Names
// are matched without the "/manual_time" and "/real_time" suffixes.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvane_bench {

// A run's name without the suffix that manual or real timing adds to it.
inline std::string plainName(std::string name) {
  for (const char* suffix : {"/manual_time", "/real_time"}) {
    const std::string s(suffix);
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
      name.resize(name.size() - s.size());
  }
  return name;
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // real time per iteration (median if repeated)
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((median || r.run_type == Run::RT_Iteration) && r.iterations > 0)
        seconds[plainName(r.run_name.str())] =
            r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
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

using RatioList = std::vector<std::pair<std::string, std::string>>;  // {ours, peer}

inline int runWithRatios(int argc, char** argv, const RatioList& ratios) {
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
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);  // best effort
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (ours / peer, real time):\n");
  for (const auto& [ours, peer] : ratios) {
    const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(peer);
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) continue;
    std::printf("  %-28s / %-32s %6.2f\n", ours.c_str(), peer.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace morvane_bench

#endif
