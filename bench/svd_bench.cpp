// svdcmp against LAPACK sgesvd (OpenBLAS, one thread) on the same inputs.
// Both compute the singular values and the thin U and V.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nrutil.h"
#include "stat.h"

#ifdef MORVANE_HAVE_LAPACK
extern "C" void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
                        const int* lda, float* s, float* u, const int* ldu, float* vt,
                        const int* ldvt, float* work, const int* lwork, int* info);
#endif
#ifdef MORVANE_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

std::vector<float> input(int m, int n) {
  std::mt19937 gen(12345u + static_cast<unsigned>(m * 7919 + n));
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> a(static_cast<size_t>(m) * n);
  for (float& x : a) x = dist(gen);
  return a;
}

void BM_svdcmp(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<float> src = input(m, n);
  float** a = matrix(1, m, 1, n);
  float** v = matrix(1, n, 1, n);
  float* w = vector(1, n);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(src.begin(), src.end(), &a[1][1]);
    state.ResumeTiming();
    svdcmp(a, m, n, w, v);
    benchmark::DoNotOptimize(w[1]);
  }
  free_vector(w, 1, n);
  free_matrix(v, 1, n, 1, n);
  free_matrix(a, 1, m, 1, n);
}

#ifdef MORVANE_HAVE_LAPACK
void BM_sgesvd(benchmark::State& state) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);
#endif
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<float> src = input(m, n);
  // Column-major copy: the same matrix.
  std::vector<float> colMajor(src.size()), a(src.size());
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) colMajor[static_cast<size_t>(j) * m + i] = src[i * n + j];
  const int k = std::min(m, n);
  std::vector<float> s(k), u(static_cast<size_t>(m) * k), vt(static_cast<size_t>(k) * n);
  int lwork = -1, info = 0;
  float query = 0;
  sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
          &info);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(colMajor.begin(), colMajor.end(), a.begin());
    state.ResumeTiming();
    sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
            &lwork, &info);
    benchmark::DoNotOptimize(s[0]);
  }
}
#endif

void shapes(benchmark::internal::Benchmark* b) {
  b->Args({16, 16})->Args({64, 64})->Args({256, 256})->Args({1000, 50});
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_svdcmp)->Apply(shapes);
#ifdef MORVANE_HAVE_LAPACK
BENCHMARK(BM_sgesvd)->Apply(shapes);
#endif

namespace {

// The console report, followed by the ratio library / peer (CPU time) per shape.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      // Keep the fastest repetition of each.
      double& best = times_[name.substr(0, slash)][name.substr(slash + 1)];
      const double t = run.GetAdjustedCPUTime();
      if (best == 0 || t < best) best = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto lib = times_.find("BM_svdcmp");
    const auto peer = times_.find("BM_sgesvd");
    if (lib == times_.end() || peer == times_.end()) return;
    std::printf("\nsvdcmp / sgesvd (CPU time, fastest repetition)\n");
    for (const auto& [shape, t] : lib->second) {
      const auto p = peer->second.find(shape);
      if (p != peer->second.end()) std::printf("  %-10s %.2f\n", shape.c_str(), t / p->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);  // the peer runs on one thread, like the library
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
