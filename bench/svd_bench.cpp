// svdcmp against LAPACK's two SVD drivers (OpenBLAS, one thread) on the same
// inputs: sgesvd (QR iteration, as svdcmp) and sgesdd (divide and conquer).
// All compute the singular values and the thin U and V. The input is restored
// before every call, outside the timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "nrutil.h"
#include "stat.h"

#ifdef MORVANE_HAVE_LAPACK
extern "C" {
void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
             const int* lda, float* s, float* u, const int* ldu, float* vt, const int* ldvt,
             float* work, const int* lwork, int* info);
void sgesdd_(const char* jobz, const int* m, const int* n, float* a, const int* lda, float* s,
             float* u, const int* ldu, float* vt, const int* ldvt, float* work, const int* lwork,
             int* iwork, int* info);
}
#endif
#ifdef MORVANE_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

// m x n shapes: square ones, and tall ones as least-squares design matrices are.
const std::vector<std::pair<int, int>> kShapes = {{16, 16},   {64, 64},   {256, 256},
                                                  {512, 512}, {1000, 50}, {2000, 100}};

std::vector<float> input(int m, int n) {
  std::mt19937 gen(12345u + static_cast<unsigned>(m * 7919 + n));
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> a(static_cast<size_t>(m) * n);
  for (float& x : a) x = dist(gen);
  return a;
}

// The same matrix, column-major, for LAPACK.
std::vector<float> columnMajor(const std::vector<float>& rowMajor, int m, int n) {
  std::vector<float> c(rowMajor.size());
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) c[static_cast<size_t>(j) * m + i] = rowMajor[i * n + j];
  return c;
}

void BM_svdcmp(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<float> src = input(m, n);
  float** a = matrix(1, m, 1, n);
  float** v = matrix(1, n, 1, n);
  float* w = vector(1, n);
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), &a[1][1]); },
      [&] {
        svdcmp(a, m, n, w, v);
        morvane_bench::keep(w[1]);
      });
  free_vector(w, 1, n);
  free_matrix(v, 1, n, 1, n);
  free_matrix(a, 1, m, 1, n);
}

#ifdef MORVANE_HAVE_LAPACK
void BM_sgesvd(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<float> src = columnMajor(input(m, n), m, n);
  std::vector<float> a(src.size());
  const int k = std::min(m, n);
  std::vector<float> s(k), u(static_cast<size_t>(m) * k), vt(static_cast<size_t>(k) * n);
  int lwork = -1, info = 0;
  float query = 0;
  sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
          &info);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), a.begin()); },
      [&] {
        sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                &lwork, &info);
        morvane_bench::keep(s[0]);
      });
}

void BM_sgesdd(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<float> src = columnMajor(input(m, n), m, n);
  std::vector<float> a(src.size());
  const int k = std::min(m, n);
  std::vector<float> s(k), u(static_cast<size_t>(m) * k), vt(static_cast<size_t>(k) * n);
  std::vector<int> iwork(8 * static_cast<size_t>(k));
  int lwork = -1, info = 0;
  float query = 0;
  sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
          iwork.data(), &info);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), a.begin()); },
      [&] {
        sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                &lwork, iwork.data(), &info);
        morvane_bench::keep(s[0]);
      });
}
#endif

void shapes(benchmark::internal::Benchmark* b) {
  for (const auto& [m, n] : kShapes) b->Args({m, n});
  b->Unit(benchmark::kMicrosecond)->UseManualTime();
}

}  // namespace

BENCHMARK(BM_svdcmp)->Apply(shapes);
#ifdef MORVANE_HAVE_LAPACK
BENCHMARK(BM_sgesvd)->Apply(shapes);
BENCHMARK(BM_sgesdd)->Apply(shapes);
#endif

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);  // the peers run on one thread, like the library
#endif
  morvane_bench::RatioList ratios;
  for (const char* peer : {"BM_sgesvd", "BM_sgesdd"})
    for (const auto& [m, n] : kShapes) {
      const std::string shape = "/" + std::to_string(m) + "/" + std::to_string(n);
      ratios.push_back({"BM_svdcmp" + shape, peer + shape});
    }
  return morvane_bench::runWithRatios(argc, argv, ratios);
}
