// Small dense problems for svdcmp/svbksb, gaussj, jacobi/eigsrt and the
// pseudo-inverse, with any values. Storage comes from the library's own allocators, so a step
// outside a[1..m][1..n] leaves the element block and is caught.
//
// gaussj ends the process on a singular matrix and jacobi after its sweep
// limit (which NaN and infinities reach); those calls run in a child whose
// documented fatal exit counts as a pass. Inputs that a double-precision look
// shows to be well inside the contract run in the process, with the results
// checked against the definition.

#include <algorithm>
#include <cmath>

#include "fuzz_input.h"
#include "nrutil.h"
#include "stat.h"

namespace {

using fuzzin::check;

// A 1-based matrix from the allocators, filled row by row from `values`.
struct Matrix {
  float** m;
  long rows, cols;
  Matrix(long r, long c, const float* values = nullptr) : m(matrix(1, r, 1, c)), rows(r), cols(c) {
    for (long i = 1; i <= r; ++i)
      for (long j = 1; j <= c; ++j) m[i][j] = values ? values[(i - 1) * c + (j - 1)] : 0.0f;
  }
  ~Matrix() { free_matrix(m, 1, rows, 1, cols); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
};

struct Vector {
  float* v;
  long n;
  explicit Vector(long count, const float* values = nullptr) : v(vector(1, count)), n(count) {
    for (long i = 1; i <= n; ++i) v[i] = values ? values[i - 1] : 0.0f;
  }
  ~Vector() { free_vector(v, 1, n); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
};

float maxAbs(const std::vector<float>& v) {
  float m = 0.0f;
  for (float x : v) m = std::max(m, std::fabs(x));
  return m;
}

void fuzzSvd(FuzzedDataProvider& in) {
  const int m = in.ConsumeIntegralInRange<int>(1, 8);
  const int n = in.ConsumeIntegralInRange<int>(1, 8);
  const std::vector<float> a =
      fuzzin::drawFloats(in, static_cast<std::size_t>(m) * n, fuzzin::Nan::allowed);
  const std::vector<float> b =
      fuzzin::drawFloats(in, static_cast<std::size_t>(m), fuzzin::Nan::allowed);
  Matrix u(m, n, a.data()), v(n, n);
  Vector w(n), rhs(m, b.data()), x(n);
  svdcmp(u.m, m, n, w.v, v.m);
  svbksb(u.m, w.v, v.m, m, n, rhs.v, x.v);

  // Moderate values converge within the sweep limit; the product must give A back.
  // Tiny values are left out of the check: the decomposition multiplies by
  // 1/w[i], formed in float, which overflows (and then turns into NaN) when a
  // singular value, or the rounding residue of a rank-deficient matrix, is tiny
  // against the matrix's scale. That is the arithmetic as prescribed.
  if (!fuzzin::tame(a, 1e4f)) return;
  for (float x : a)
    if (x != 0.0f && std::fabs(x) < 1e-3f) return;
  const float scale = maxAbs(a);
  for (int k = 1; k <= n; ++k)
    if (w.v[k] != 0.0f && std::fabs(w.v[k]) < 1e-10f * scale) return;
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += double(u.m[i][k]) * w.v[k] * v.m[j][k];
      check(std::fabs(sum - a[(i - 1) * n + (j - 1)]) <= 1e-3 * scale * n + 1e-4,
            "svdcmp: U diag(w) V^T reproduces A");
    }
}

// Full-pivoting elimination in double: the ratio of the smallest to the
// largest pivot, 0 for a singular matrix.
double pivotRatio(std::vector<double> a, int n) {
  double largest = 0.0, smallest = INFINITY;
  std::vector<int> col(n);
  for (int i = 0; i < n; ++i) col[i] = i;
  for (int k = 0; k < n; ++k) {
    int pr = k, pc = k;
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j)
        if (std::fabs(a[i * n + j]) > std::fabs(a[pr * n + pc])) pr = i, pc = j;
    for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[pr * n + j]);
    for (int i = 0; i < n; ++i) std::swap(a[i * n + k], a[i * n + pc]);
    const double p = a[k * n + k];
    if (p == 0.0) return 0.0;
    largest = std::max(largest, std::fabs(p));
    smallest = std::min(smallest, std::fabs(p));
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i * n + k] / p;
      for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
    }
  }
  return smallest / largest;
}

void fuzzGaussj(FuzzedDataProvider& in) {
  const int n = in.ConsumeIntegralInRange<int>(1, 6);
  const int m = in.ConsumeIntegralInRange<int>(0, 3);
  const std::vector<float> a =
      fuzzin::drawFloats(in, static_cast<std::size_t>(n) * n, fuzzin::Nan::allowed);
  const std::vector<float> b =
      fuzzin::drawFloats(in, static_cast<std::size_t>(n) * m, fuzzin::Nan::allowed);
  const auto run = [&] {
    Matrix ma(n, n, a.data()), mb(n, m, b.data());
    gaussj(ma.m, n, mb.m, m);
  };
  const bool wellPosed = fuzzin::tame(a, 1e4f) && fuzzin::tame(b, 1e4f) && maxAbs(a) >= 1e-6f &&
                         pivotRatio(std::vector<double>(a.begin(), a.end()), n) > 1e-3;
  if (!wellPosed) {
    fuzzin::runMayEndProcess(run, {"gaussj: Singular Matrix-1", "gaussj: Singular Matrix-2"});
    return;
  }
  Matrix ma(n, n, a.data()), mb(n, m, b.data());
  gaussj(ma.m, n, mb.m, m);
  const double scale = maxAbs(a);
  for (int i = 1; i <= n; ++i) {
    // A times the inverse is the identity, and A times each solution its column of b.
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += double(a[(i - 1) * n + (k - 1)]) * ma.m[k][j];
      check(std::fabs(sum - (i == j ? 1.0 : 0.0)) <= 1e-2, "gaussj: A A^-1 = I");
    }
    for (int j = 1; j <= m; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += double(a[(i - 1) * n + (k - 1)]) * mb.m[k][j];
      check(std::fabs(sum - b[(i - 1) * m + (j - 1)]) <= 1e-2 * (scale + maxAbs(b)) * n,
            "gaussj: A x = b");
    }
  }
}

void fuzzJacobi(FuzzedDataProvider& in) {
  const int n = in.ConsumeIntegralInRange<int>(1, 6);
  const std::vector<float> a =
      fuzzin::drawFloats(in, static_cast<std::size_t>(n) * n, fuzzin::Nan::allowed);
  const auto run = [&] {
    Matrix ma(n, n, a.data()), v(n, n);
    Vector d(n);
    int nrot = -1;
    jacobi(ma.m, n, d.v, v.m, &nrot);
    eigsrt(d.v, v.m, n);
  };
  // Only the diagonal and the strict upper triangle are read.
  std::vector<float> upper;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) upper.push_back(a[i * n + j]);
  if (!fuzzin::tame(upper, 1e15f)) {
    fuzzin::runMayEndProcess(run, {"Too many iterations in routine jacobi"});
    return;
  }
  Matrix ma(n, n, a.data()), v(n, n);
  Vector d(n);
  int nrot = -1;
  jacobi(ma.m, n, d.v, v.m, &nrot);
  check(nrot >= 0, "jacobi counts its rotations");
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const float before = a[(i - 1) * n + (j - 1)];
      if (j > i)
        check(ma.m[i][j] == 0.0f, "jacobi zeroes the strict upper triangle");
      else
        check(fuzzin::bitsOf(ma.m[i][j]) == fuzzin::bitsOf(before),
              "jacobi keeps the diagonal and the lower triangle");
    }
  // A v_j = d_j v_j for the symmetric matrix of the upper triangle.
  const double scale = maxAbs(upper);
  const auto sym = [&](int i, int j) {
    return i <= j ? a[(i - 1) * n + (j - 1)] : a[(j - 1) * n + (i - 1)];
  };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += double(sym(i, k)) * v.m[k][j];
      check(std::fabs(sum - double(d.v[j]) * v.m[i][j]) <= 1e-4 * scale * n + 1e-30,
            "jacobi: A v = d v");
    }
  eigsrt(d.v, v.m, n);
  for (int j = 2; j <= n; ++j) check(d.v[j - 1] >= d.v[j], "eigsrt sorts in descending order");
}

// The pseudo-inverse (0-based) takes any square matrix, the zero matrix
// included, returns 1 exactly when every element of the result is finite, and
// leaves its input alone.
void fuzzInverse(FuzzedDataProvider& in) {
  const int n = in.ConsumeIntegralInRange<int>(1, 6);
  const std::vector<float> a =
      fuzzin::drawFloats(in, static_cast<std::size_t>(n) * n, fuzzin::Nan::allowed);
  float** m = matrix(0, n - 1, 0, n - 1);
  float** inv = matrix(0, n - 1, 0, n - 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = a[i * n + j];
  const int ok = getInverseMatrixUsingSVD(m, inv, n);
  bool finite = true;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) finite = finite && std::isfinite(inv[i][j]);
  check(ok == (finite ? 1 : 0), "getInverseMatrixUsingSVD returns 1 for a finite result, else 0");
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      check(fuzzin::bitsOf(m[i][j]) == fuzzin::bitsOf(a[i * n + j]),
            "getInverseMatrixUsingSVD leaves its input unchanged");
  free_matrix(inv, 0, n - 1, 0, n - 1);
  free_matrix(m, 0, n - 1, 0, n - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      fuzzSvd(in);
      break;
    case 1:
      fuzzGaussj(in);
      break;
    case 2:
      fuzzJacobi(in);
      break;
    default:
      fuzzInverse(in);
      break;
  }
  return 0;
}
