#ifndef MORVANE_BENCH_RATIOS_H
#define MORVANE_BENCH_RATIOS_H

// A main for Google Benchmark that, after the usual console table, prints the
// ratio of each of our timings to a peer's: ratio = ours / peer, lower is better.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvane_bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // real time per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

using RatioList = std::vector<std::pair<std::string, std::string>>;  // {ours, peer}

inline int runWithRatios(int argc, char** argv, const RatioList& ratios) {
  benchmark::Initialize(&argc, argv);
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
