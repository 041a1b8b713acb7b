// gaussj against LAPACK's LU inverse (sgetrf + sgetri) and sgesv, and jacobi
// against ssyev, on the same inputs. Every iteration restores the input first,
// for the library and the peers alike. The peers run single-threaded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "nrutil.h"
#include "stat.h"

#ifdef MORVANE_HAVE_LAPACK
extern "C" {
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork,
             int* info);
void sgesv_(const int* n, const int* nrhs, float* a, const int* lda, int* ipiv, float* b,
            const int* ldb, int* info);
void ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w,
            float* work, const int* lwork, int* info, std::size_t, std::size_t);
}
#endif
#ifdef MORVANE_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

namespace {

// One thread for the peers, set before any benchmark runs so that no idle
// worker threads compete with either side.
[[maybe_unused]] const bool kSingleThreaded = [] {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);
#endif
  return true;
}();

// Row-major n x n: uniform entries, symmetric when asked. A general random
// matrix is as well conditioned as a benchmark needs.
std::vector<float> input(int n, bool symmetric) {
  std::mt19937 gen(12345 + n);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> a(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i * n + j] = u(gen);
  if (symmetric)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++) a[i * n + j] = a[j * n + i];
  return a;
}

void BM_gaussj(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, false);
  float** a = matrix(1, n, 1, n);
  float** b = matrix(1, n, 1, 1);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), &a[1][1]);
    for (int i = 1; i <= n; i++) b[i][1] = 1.0f;
    gaussj(a, n, b, 1);
    benchmark::DoNotOptimize(a[1][1]);
  }
  free_matrix(b, 1, n, 1, 1);
  free_matrix(a, 1, n, 1, n);
}

void BM_jacobi(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, true);
  float** a = matrix(1, n, 1, n);
  float** v = matrix(1, n, 1, n);
  std::vector<float> d(n + 1);
  int nrot = 0;
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), &a[1][1]);
    jacobi(a, n, d.data(), v, &nrot);
    benchmark::DoNotOptimize(d[1]);
  }
  state.counters["rotations"] = nrot;
  free_matrix(v, 1, n, 1, n);
  free_matrix(a, 1, n, 1, n);
}

#ifdef MORVANE_HAVE_LAPACK
void BM_lu_inverse_sgetrf_sgetri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, false);
  std::vector<float> a(src.size());
  std::vector<int> ipiv(n);
  int info = 0, lwork = -1;
  float query = 0;
  sgetri_(&n, a.data(), &n, ipiv.data(), &query, &lwork, &info);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), a.begin());
    sgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    sgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    benchmark::DoNotOptimize(a[0]);
  }
}

void BM_sgesv(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, false);
  std::vector<float> a(src.size()), b(n);
  std::vector<int> ipiv(n);
  const int one = 1;
  int info = 0;
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), a.begin());
    std::fill(b.begin(), b.end(), 1.0f);
    sgesv_(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
    benchmark::DoNotOptimize(b[0]);
  }
}

void BM_ssyev(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, true);
  std::vector<float> a(src.size()), w(n);
  int info = 0, lwork = -1;
  float query = 0;
  ssyev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), a.begin());
    ssyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(w[0]);
  }
}
#endif

}  // namespace

BENCHMARK(BM_gaussj)->Arg(64)->Arg(256);
BENCHMARK(BM_jacobi)->Arg(16)->Arg(64);
#ifdef MORVANE_HAVE_LAPACK
BENCHMARK(BM_lu_inverse_sgetrf_sgetri)->Arg(64)->Arg(256);
BENCHMARK(BM_sgesv)->Arg(64)->Arg(256);
BENCHMARK(BM_ssyev)->Arg(16)->Arg(64);
#endif
