// svdcmp against LAPACK's two SVD drivers (OpenBLAS, one thread) on the same
// inputs: sgesvd (QR iteration, as svdcmp) and sgesdd (divide and conquer).
// All compute the singular values and the thin U and V. The input is restored
// before every call, outside the timing; every routine runs alone ("BM_...")
// and in a round-robin trial with each peer ("Pair/...").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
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

using morvane_bench::Aligned;
using morvane_bench::AlignedMatrix;
using morvane_bench::Side;

// m x n shapes: square ones, and tall ones as least-squares design matrices are.
const std::vector<std::pair<int, int>> kShapes = {{16, 16},   {64, 64},   {256, 256},
                                                  {512, 512}, {1000, 50}, {2000, 100}};

// Row-major m x n, uniform entries.
std::shared_ptr<const std::vector<float>> input(int m, int n) {
  std::mt19937 gen(12345u + static_cast<unsigned>(m * 7919 + n));
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> a(static_cast<size_t>(m) * n);
  for (float& x : a) x = dist(gen);
  return std::make_shared<const std::vector<float>>(std::move(a));
}

// The same matrix, column-major, for LAPACK.
std::shared_ptr<const std::vector<float>> columnMajor(int m, int n) {
  const auto rowMajor = input(m, n);
  std::vector<float> c(rowMajor->size());
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) c[static_cast<size_t>(j) * m + i] = (*rowMajor)[i * n + j];
  return std::make_shared<const std::vector<float>>(std::move(c));
}

struct SvdcmpData {
  AlignedMatrix a, v;
  Aligned<float> w;
  SvdcmpData(int m, int n) : a(m, n), v(n, n), w(n) {}
};

Side svdcmpSide(int m, int n) {
  auto src = input(m, n);
  auto d = std::make_shared<SvdcmpData>(m, n);
  return {[src, d] { std::copy(src->begin(), src->end(), d->a.block()); },
          [d, m, n] {
            svdcmp(d->a.get(), m, n, d->w.data() - 1, d->v.get());
            morvane_bench::keep(d->w.data()[0]);
          }};
}

#ifdef MORVANE_HAVE_LAPACK
// The work of one LAPACK SVD call, its workspace sized by a query.
struct LapackSvd {
  int m, n, k, lwork = -1, info = 0;
  Aligned<float> a, s, u, vt, work;
  Aligned<int> iwork;
  LapackSvd(int rows, int cols, bool divideAndConquer)
      : m(rows),
        n(cols),
        k(std::min(rows, cols)),
        a(static_cast<size_t>(rows) * cols),
        s(static_cast<size_t>(k)),
        u(static_cast<size_t>(rows) * k),
        vt(static_cast<size_t>(k) * cols),
        work(workspace(divideAndConquer)),
        iwork(8 * static_cast<size_t>(k)) {
    lwork = static_cast<int>(work.size());
  }
  void gesvd() {
    sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
            &lwork, &info);
  }
  void gesdd() {
    sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(), &lwork,
            iwork.data(), &info);
  }

 private:
  std::size_t workspace(bool divideAndConquer) {
    float query = 0;
    int none = -1;
    std::vector<int> iw(8 * static_cast<size_t>(k));
    if (divideAndConquer)
      sgesdd_("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &none,
              iw.data(), &info);
    else
      sgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &none,
              &info);
    return static_cast<std::size_t>(query);
  }
};

Side lapackSide(int m, int n, bool divideAndConquer) {
  auto src = columnMajor(m, n);
  auto d = std::make_shared<LapackSvd>(m, n, divideAndConquer);
  return {[src, d] { std::copy(src->begin(), src->end(), d->a.data()); },
          [d, divideAndConquer] {
            if (divideAndConquer)
              d->gesdd();
            else
              d->gesvd();
            morvane_bench::keep(d->s.data()[0]);
          }};
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);  // the peers run on one thread, like the library
#endif
  morvane_bench::Comparisons c;
  for (const auto& [m, n] : kShapes) {
    const std::string shape = std::to_string(m) + "/" + std::to_string(n);
    const int rows = m, cols = n;
    const auto ours = [rows, cols] { return svdcmpSide(rows, cols); };
#ifdef MORVANE_HAVE_LAPACK
    c.add("BM_svdcmp", "BM_sgesdd", shape, ours,
          [rows, cols] { return lapackSide(rows, cols, true); });
    c.add("BM_svdcmp", "BM_sgesvd", shape, ours,
          [rows, cols] { return lapackSide(rows, cols, false); });
#else
    benchmark::RegisterBenchmark(("BM_svdcmp/" + shape).c_str(), [ours](benchmark::State& s) {
      morvane_bench::timeSide(s, ours);
    })->UseManualTime();
#endif
  }
  return morvane_bench::runBenchmarks(argc, argv);
}
