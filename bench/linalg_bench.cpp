// gaussj against LAPACK's LU inverse (sgetrf + sgetri), the LU inverse and
// solution together (sgetrf + sgetrs + sgetri: what gaussj delivers) and sgesv,
// and jacobi against ssyev, on the same inputs. Every iteration restores the
// input first, outside the timing, for the library and the peers alike. The
// peers run single-threaded.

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
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork,
             int* info);
void sgetrs_(const char* trans, const int* n, const int* nrhs, const float* a, const int* lda,
             const int* ipiv, float* b, const int* ldb, int* info, std::size_t);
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
  morvane_bench::timeBody(
      state,
      [&] {
        std::copy(src.begin(), src.end(), &a[1][1]);
        for (int i = 1; i <= n; i++) b[i][1] = 1.0f;
      },
      [&] {
        gaussj(a, n, b, 1);
        morvane_bench::keep(a[1][1]);
      });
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
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), &a[1][1]); },
      [&] {
        jacobi(a, n, d.data(), v, &nrot);
        morvane_bench::keep(d[1]);
      });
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
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), a.begin()); },
      [&] {
        sgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
        sgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
        morvane_bench::keep(a[0]);
      });
}

// The factors solve for the right-hand side first, then become the inverse.
void BM_lu_solve_inverse_sgetrf_sgetrs_sgetri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, false);
  std::vector<float> a(src.size()), b(n);
  std::vector<int> ipiv(n);
  const int one = 1;
  int info = 0, lwork = -1;
  float query = 0;
  sgetri_(&n, a.data(), &n, ipiv.data(), &query, &lwork, &info);
  lwork = static_cast<int>(query);
  std::vector<float> work(lwork);
  morvane_bench::timeBody(
      state,
      [&] {
        std::copy(src.begin(), src.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
      },
      [&] {
        sgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
        sgetrs_("N", &n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info, 1);
        sgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
        morvane_bench::keep(a[0]);
        morvane_bench::keep(b[0]);
      });
}

void BM_sgesv(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> src = input(n, false);
  std::vector<float> a(src.size()), b(n);
  std::vector<int> ipiv(n);
  const int one = 1;
  int info = 0;
  morvane_bench::timeBody(
      state,
      [&] {
        std::copy(src.begin(), src.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
      },
      [&] {
        sgesv_(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
        morvane_bench::keep(b[0]);
      });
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
  morvane_bench::timeBody(
      state, [&] { std::copy(src.begin(), src.end(), a.begin()); },
      [&] {
        ssyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        morvane_bench::keep(w[0]);
      });
}
#endif

}  // namespace

namespace {

const std::vector<long> kGaussjSizes = {64, 256};
const std::vector<long> kJacobiSizes = {16, 64, 128};

void gaussjSizes(benchmark::internal::Benchmark* b) {
  for (const long n : kGaussjSizes) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}
void jacobiSizes(benchmark::internal::Benchmark* b) {
  for (const long n : kJacobiSizes) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_gaussj)->Apply(gaussjSizes);
BENCHMARK(BM_jacobi)->Apply(jacobiSizes);
#ifdef MORVANE_HAVE_LAPACK
BENCHMARK(BM_lu_inverse_sgetrf_sgetri)->Apply(gaussjSizes);
BENCHMARK(BM_lu_solve_inverse_sgetrf_sgetrs_sgetri)->Apply(gaussjSizes);
BENCHMARK(BM_sgesv)->Apply(gaussjSizes);
BENCHMARK(BM_ssyev)->Apply(jacobiSizes);
#endif

int main(int argc, char** argv) {
  morvane_bench::RatioList ratios;
  const auto add = [&ratios](const char* ours, const char* peer, const std::vector<long>& list) {
    for (const long n : list) {
      const std::string arg = "/" + std::to_string(n);
      ratios.push_back({ours + arg, peer + arg});
    }
  };
  add("BM_gaussj", "BM_lu_inverse_sgetrf_sgetri", kGaussjSizes);
  add("BM_gaussj", "BM_lu_solve_inverse_sgetrf_sgetrs_sgetri", kGaussjSizes);
  add("BM_gaussj", "BM_sgesv", kGaussjSizes);
  add("BM_jacobi", "BM_ssyev", kJacobiSizes);
  return morvane_bench::runWithRatios(argc, argv, ratios);
}
