// gaussj against LAPACK's LU inverse (sgetrf + sgetri), the LU inverse and
// solution together (sgetrf + sgetrs + sgetri: what gaussj delivers) and sgesv,
// and jacobi against ssyev, on the same inputs. Every call is preceded by
// restoring the input, outside the timing, for the library and the peers
// alike. The peers run single-threaded. Every routine runs alone ("BM_...")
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

using morvane_bench::Aligned;
using morvane_bench::AlignedMatrix;
using morvane_bench::Side;

const std::vector<int> kGaussjSizes = {64, 256};
const std::vector<int> kJacobiSizes = {16, 64, 128};

// Row-major n x n: uniform entries, symmetric when asked. A general random
// matrix is as well conditioned as a benchmark needs. (Symmetric inputs are
// the same in either order; the general ones are handed to LAPACK as they are,
// which makes its matrix the transpose: same conditioning, same work.)
std::shared_ptr<const std::vector<float>> input(int n, bool symmetric) {
  std::mt19937 gen(12345 + n);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> a(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i * n + j] = u(gen);
  if (symmetric)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < i; j++) a[i * n + j] = a[j * n + i];
  return std::make_shared<const std::vector<float>>(std::move(a));
}

struct GaussjData {
  AlignedMatrix a, b;
  GaussjData(int n) : a(n, n), b(n, 1) {}
};

Side gaussjSide(int n) {
  auto src = input(n, false);
  auto d = std::make_shared<GaussjData>(n);
  return {[src, d, n] {
            std::copy(src->begin(), src->end(), d->a.block());
            std::fill(d->b.block(), d->b.block() + n, 1.0f);
          },
          [d, n] {
            gaussj(d->a.get(), n, d->b.get(), 1);
            morvane_bench::keep(d->a.block()[0]);
          }};
}

struct JacobiData {
  AlignedMatrix a, v;
  Aligned<float> d;
  int nrot = 0;
  JacobiData(int n) : a(n, n), v(n, n), d(n) {}
};

Side jacobiSide(int n) {
  auto src = input(n, true);
  auto d = std::make_shared<JacobiData>(n);
  return {[src, d] { std::copy(src->begin(), src->end(), d->a.block()); },
          [d, n] {
            jacobi(d->a.get(), n, d->d.data() - 1, d->v.get(), &d->nrot);
            morvane_bench::keep(d->d.data()[0]);
          }};
}

#ifdef MORVANE_HAVE_LAPACK
// Column-major work of the LU routines: the matrix, a right-hand side of ones,
// the pivots and sgetri's workspace, sized by a query.
struct LuData {
  int n, info = 0, lwork = -1;
  Aligned<float> a, b;
  Aligned<int> ipiv;
  explicit LuData(int size) : n(size), a(std::size_t(size) * size), b(size), ipiv(size) {
    float query = 0;
    sgetri_(&n, a.data(), &n, ipiv.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
  }
};

enum LuJob { kInverse, kSolveInverse, kSolve };

Side luSide(int n, LuJob job) {
  auto src = input(n, false);
  auto d = std::make_shared<LuData>(n);
  auto work = std::make_shared<Aligned<float>>(static_cast<std::size_t>(d->lwork));
  return {[src, d, n] {
            std::copy(src->begin(), src->end(), d->a.data());
            std::fill(d->b.data(), d->b.data() + n, 1.0f);
          },
          [d, work, job] {
            const int one = 1;
            LuData& l = *d;
            if (job == kSolve) {
              sgesv_(&l.n, &one, l.a.data(), &l.n, l.ipiv.data(), l.b.data(), &l.n, &l.info);
            } else {
              sgetrf_(&l.n, &l.n, l.a.data(), &l.n, l.ipiv.data(), &l.info);
              if (job == kSolveInverse)
                sgetrs_("N", &l.n, &one, l.a.data(), &l.n, l.ipiv.data(), l.b.data(), &l.n, &l.info,
                        1);
              sgetri_(&l.n, l.a.data(), &l.n, l.ipiv.data(), work->data(), &l.lwork, &l.info);
            }
            morvane_bench::keep(l.a.data()[0]);
            morvane_bench::keep(l.b.data()[0]);
          }};
}

struct SyevData {
  int n, info = 0, lwork = -1;
  Aligned<float> a, w;
  explicit SyevData(int size) : n(size), a(std::size_t(size) * size), w(size) {
    float query = 0;
    ssyev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
  }
};

Side ssyevSide(int n) {
  auto src = input(n, true);
  auto d = std::make_shared<SyevData>(n);
  auto work = std::make_shared<Aligned<float>>(static_cast<std::size_t>(d->lwork));
  return {[src, d] { std::copy(src->begin(), src->end(), d->a.data()); },
          [d, work] {
            SyevData& s = *d;
            ssyev_("V", "U", &s.n, s.a.data(), &s.n, s.w.data(), work->data(), &s.lwork, &s.info, 1,
                   1);
            morvane_bench::keep(s.w.data()[0]);
          }};
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_OPENBLAS
  openblas_set_num_threads(1);  // the peers run on one thread, like the library
#endif
  morvane_bench::Comparisons c;
#ifdef MORVANE_HAVE_LAPACK
  for (const int n : kGaussjSizes) {
    const std::string arg = std::to_string(n);
    const auto ours = [n] { return gaussjSide(n); };
    c.add("BM_gaussj", "BM_lu_solve_inverse_sgetrf_sgetrs_sgetri", arg, ours,
          [n] { return luSide(n, kSolveInverse); });
    c.add("BM_gaussj", "BM_lu_inverse_sgetrf_sgetri", arg, ours,
          [n] { return luSide(n, kInverse); });
    c.add("BM_gaussj", "BM_sgesv", arg, ours, [n] { return luSide(n, kSolve); });
  }
  for (const int n : kJacobiSizes)
    c.add(
        "BM_jacobi", "BM_ssyev", std::to_string(n), [n] { return jacobiSide(n); },
        [n] { return ssyevSide(n); });
#endif
  return morvane_bench::runBenchmarks(argc, argv);
}
