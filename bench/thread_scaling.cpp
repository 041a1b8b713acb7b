// Throughput on T threads at once, each transforming or decomposing its own
// data, for T = 1, 2, 4, 8 and every CPU: four1 on 2^14 points against FFTW's
// measured plan, and svdcmp on 64 x 64 against LAPACK sgesdd (OpenBLAS on one
// thread per call). And fit_many on T worker threads of its own (one call from
// one benchmark thread), series per second: a Gaussian on 80 points and a
// mono-exponential on 8 echoes. The scaling efficiency is throughput(T) / (T throughput(1)):
// 1 when T threads get T times the work done.
//
// Each thread allocates (64-byte aligned) and first touches its own buffers. Every iteration
// copies a fresh input into the work buffer and runs the routine; the copy is
// part of the timed work here, on both sides alike, so that every thread keeps
// its memory traffic going without pauses. Times are wall-clock; the iteration
// time reported is wall time over the iterations of all threads, so its inverse
// is the throughput of the whole process.
//
// FFTW plans once, with FFTW_MEASURE, on a buffer of its own; every thread then
// runs that plan on its own arrays through fftwf_execute_dft, which is safe to
// call concurrently (the arrays come from fftwf_malloc, with the plan's
// alignment).
//
// svdcmp keeps one piece of process-wide state, its convergence flag: each
// call clears it on entry and raises it only when a value runs out of sweeps.
// Concurrent calls race on that flag alone, and nothing here reads it, so the
// decompositions and their timing are those of separate processes. (A caller
// that needs the flag, through getInverseMatrixUsingSVD, must still keep the
// decompositions on one thread at a time.)

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratios.h"
#include "fit_series.h"
#include "nrutil.h"
#include "stat.h"
#include "uniform_values.h"

#ifdef MORVANE_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef MORVANE_HAVE_LAPACK
extern "C" void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda,
                        float* s, float* u, const int* ldu, float* vt, const int* ldvt, float* work,
                        const int* lwork, int* iwork, int* info);
#endif
#ifdef MORVANE_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

constexpr int kFftPoints = 1 << 14;
constexpr int kSvdSize = 64;

// The CPUs this process may run on.
int cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> threadCounts() {
  std::vector<int> t;
  for (const int n : {1, 2, 4, 8, cpus()})
    if (n <= cpus() && std::find(t.begin(), t.end(), n) == t.end()) t.push_back(n);
  return t;
}

void onThreads(benchmark::internal::Benchmark* b) {
  for (const int t : threadCounts()) b->Threads(t);
  b->UseRealTime();
}

// Per-thread input: the same values for every thread (the work is identical).
std::vector<float> noise(std::size_t n, unsigned seed) {
  return morvane_test::uniformValues(n, seed);
}

void BM_four1(benchmark::State& state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const std::vector<float> input = noise(2 * n, 7);
  morvane_bench::Aligned<float> work(2 * n);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), input.size() * sizeof(float));
    four1(work.data() - 1, n, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_four1)->Arg(kFftPoints)->Apply(onThreads);

#ifdef MORVANE_HAVE_FFTW
// One measured in-place plan for n points, made by the first thread to ask.
fftwf_plan sharedPlan(int n) {
  static const fftwf_plan plan = [n] {
    fftwf_complex* w = fftwf_alloc_complex(n);
    return fftwf_plan_dft_1d(n, w, w, FFTW_BACKWARD, FFTW_MEASURE);
  }();
  return plan;
}

void BM_fftwf_c2c_measure(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fftwf_plan plan = sharedPlan(n);
  const std::vector<float> input = noise(2 * static_cast<std::size_t>(n), 7);
  fftwf_complex* work = fftwf_alloc_complex(n);
  std::memset(work, 0, sizeof(fftwf_complex) * n);
  for (auto _ : state) {
    std::memcpy(work, input.data(), input.size() * sizeof(float));
    fftwf_execute_dft(plan, work, work);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fftwf_c2c_measure)->Arg(kFftPoints)->Apply(onThreads);
#endif

void BM_svdcmp(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const std::vector<float> src = noise(static_cast<std::size_t>(m) * n, 12345);
  morvane_bench::AlignedMatrix a(m, n), v(n, n);
  morvane_bench::Aligned<float> w(n);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), a.block());
    svdcmp(a.get(), m, n, w.data() - 1, v.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_svdcmp)->Args({kSvdSize, kSvdSize})->Apply(onThreads);

#ifdef MORVANE_HAVE_LAPACK
void BM_sgesdd(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  std::vector<float> src = noise(static_cast<std::size_t>(m) * n, 12345);  // any layout will do
  using morvane_bench::Aligned;
  Aligned<float> a(src.size());
  const int k = std::min(m, n);
  Aligned<float> s(k), u(static_cast<std::size_t>(m) * k), vt(static_cast<std::size_t>(k) * n);
  Aligned<int> iwork(8 * static_cast<std::size_t>(k));
  int lwork = -1, info = 0;
  float query = 0;
  sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
          iwork.data(), &info);
  lwork = static_cast<int>(query);
  Aligned<float> work(lwork);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), a.data());
    sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(), &lwork,
            iwork.data(), &info);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sgesdd)->Args({kSvdSize, kSvdSize})->Apply(onThreads);
#endif

// One fit_many call over a batch on `threads` workers; the thread count is
// reported as a counter, since the benchmark itself runs on one thread, and
// CPU time is the whole process's.
// Batches large enough (about 0.1 s on one thread) that starting the workers
// is a small part of the call, as it is for a volume.
void BM_fit_many(benchmark::State& state, bool gauss, unsigned threads) {
  const morvane_bench::FitSeries series = morvane_bench::fitSeries(gauss, gauss ? 32768 : 131072);
  morvane::FitManyOptions options;
  options.threads = threads;
  for (auto _ : state) benchmark::DoNotOptimize(morvane::fit_many(series.input(), options));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(series.count()));
  state.counters["threads"] = threads;
}

const bool kFitManyRegistered = [] {
  for (const bool gauss : {true, false})
    for (const int t : threadCounts())
      benchmark::RegisterBenchmark(
          (std::string(gauss ? "BM_fit_many_gauss" : "BM_fit_many_exp") +
           (gauss ? "/32768" : "/131072") + "/threads:" + std::to_string(t))
              .c_str(),
          [gauss, t](benchmark::State& state) {
            BM_fit_many(state, gauss, static_cast<unsigned>(t));
          })
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
  return true;
}();

// The console report, and the throughput of every run by routine and thread
// count (the median when repeated).
class ScalingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, double>> throughput;  // items per second
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!(median || r.run_type == Run::RT_Iteration) || r.iterations == 0) continue;
      const auto ips = r.counters.find("items_per_second");
      if (ips == r.counters.end()) continue;
      // The routine and its arguments, without the time kind and thread count
      // (for fit_many, the count of its own threads, in its name and counter).
      std::string name = r.run_name.function_name + "/" + r.run_name.args;
      int threads = static_cast<int>(r.threads);
      const auto own = r.counters.find("threads");
      if (own != r.counters.end()) {
        threads = static_cast<int>(own->second.value);
        name = name.substr(0, name.rfind("/threads:"));
      }
      throughput[name][threads] = ips->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);  // each call on its caller's thread
#endif
  std::vector<char*> args = morvane_bench::withRepetitions(argc, argv);
  morvane_bench::recordPeerKernels();
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  ScalingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nscaling efficiency, throughput(T) / (T throughput(1)):\n");
  for (const auto& [name, byThreads] : reporter.throughput) {
    const auto one = byThreads.find(1);
    if (one == byThreads.end()) continue;
    std::printf("  %-28s", name.c_str());
    for (const auto& [t, ips] : byThreads) std::printf("  T=%-2d %.2f", t, ips / (t * one->second));
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
