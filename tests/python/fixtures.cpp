// The C++ side of the Python tests: runs each family's routines on fixed
// inputs, straight through the library, and prints inputs and outputs bit for
// bit. test_bitexact.py feeds the same inputs to the morvane module and
// requires the same bits.
//
// Output, one case after another:
//   case NAME
//   NAME KIND DIMS... : VALUES...   KIND f32 or f64 (hex of the bits) or int (decimal)
//   end
//
// The random case runs first, in a fresh process, so that no deviate of
// gasdev is pending.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nrutil.h"
#include "stat.h"

namespace {

using Floats = std::vector<float>;

// NaN and the infinities go into pythag, erfcc and probks as ordinary inputs. Since values are
// compared by their bits, they need no special treatment in the output.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A small linear congruential generator: the inputs are printed, so only
// their variety matters.
class Inputs {
 public:
  // The seed alone fixes the sequence. The families share one generator, so an added or removed
  // draw changes the inputs of the cases after it.
  explicit Inputs(std::uint64_t seed) : state_(seed) {}
  // The state advances modulo 2^64 by unsigned wrap-around. Its top 53 bits divided by 2^53 give a
  // double u with 0 <= u < 1, free of rounding. The final conversion to float does round, so the
  // result can be equal to `hi`.
  float uniform(float lo, float hi) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state_ >> 11) / 9007199254740992.0;
    return static_cast<float>(lo + (hi - lo) * u);
  }
  // Draws in index order, so vectors declared one after another take consecutive stretches of the
  // sequence.
  Floats vec(std::size_t n, float lo = -1.0f, float hi = 1.0f) {
    Floats v(n);
    for (float& x : v) x = uniform(lo, hi);
    return v;
  }

 private:
  std::uint64_t state_;
};

// The constructor prints the opening line and the destructor the "end" line, so the lifetime of
// the object brackets the case. That is why cases sit in blocks of their own: two alive at once
// would nest their output. Copying is deleted because a copy would print a second "end".
class Case {
 public:
  explicit Case(const char* name) { std::printf("case %s\n", name); }
  ~Case() { std::printf("end\n"); }
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;

  // `v` must hold as many values as the product of `dims`, stored row by row. Eight hex digits per
  // value keep the last bit, the sign of zero and the NaN payload, which decimal output could
  // lose; 1.0f prints as 3f800000.
  void f32(const char* name, std::vector<long> dims, const float* v) {
    header(name, "f32", dims);
    for (long i = 0; i < count(dims); ++i) {
      std::uint32_t bits;
      // Copying the bytes reads the representation without breaking the aliasing rules, as a
      // pointer cast would.
      std::memcpy(&bits, v + i, sizeof bits);
      std::printf(" %08" PRIx32, bits);
    }
    std::printf("\n");
  }
  void f32(const char* name, const Floats& v) {
    f32(name, {static_cast<long>(v.size())}, v.data());
  }
  // A scalar has no dimensions: the header shows none, and count() of an empty list is 1, so
  // exactly one value follows.
  void f32(const char* name, float v) { f32(name, {}, &v); }
  void f64(const char* name, const std::vector<double>& v) {
    header(name, "f64", {static_cast<long>(v.size())});
    for (double x : v) {
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      std::printf(" %016" PRIx64, bits);
    }
    std::printf("\n");
  }
  // `scalar` leaves the length out of the header, so that a reader can tell a single number from
  // an array of one element. It is meant for a `v` that holds one value.
  void ints(const char* name, const std::vector<long long>& v, bool scalar = false) {
    header(name, "int",
           scalar ? std::vector<long>{} : std::vector<long>{static_cast<long>(v.size())});
    for (long long x : v) std::printf(" %lld", x);
    std::printf("\n");
  }
  void integer(const char* name, long long v) { ints(name, {v}, true); }

 private:
  // Starting from 1 is what makes an empty list count as one value.
  static long count(const std::vector<long>& dims) {
    long n = 1;
    for (long d : dims) n *= d;
    return n;
  }
  static void header(const char* name, const char* kind, const std::vector<long>& dims) {
    std::printf("%s %s", name, kind);
    for (long d : dims) std::printf(" %ld", d);
    std::printf(" :");
  }
};

// A 1-based row-pointer view of a row-major rows x cols block, and a 0-based one.
struct Rows {
  // Slot 0 stays null and row i is in slot i + 1, whichever base is used.
  std::vector<float*> p;
  Rows(float* e, long rows, long cols, int base) : p(static_cast<std::size_t>(rows) + 1) {
    // Moving each row pointer back by `base` puts column `base` on the first element of the row.
    // With base 1 and 4 columns, the second row gets e + 4 - 1, so its [1] is e[4].
    for (long i = 0; i < rows; ++i) p[static_cast<std::size_t>(i) + 1] = e + i * cols - base;
  }
  // Has to be given the base used in the constructor. Base 1 returns slot 0, so that m[1] is the
  // first row; base 0 returns slot 1, so that m[0] is.
  float** m(int base) { return p.data() + 1 - base; }
};
// The view refers to the storage of `v`, and the row pointers belong to `keep`, so both must
// outlive the use of the result, and `v` must not be resized. Pointers returned earlier survive
// the growth of `keep`: moving a Rows hands over its vector's buffer without changing the address.
float** one(Floats& v, long rows, long cols, std::vector<Rows>& keep) {
  keep.emplace_back(v.data(), rows, cols, 1);
  return keep.back().m(1);
}
// The same view for routines that count rows and columns from 0. Ownership is as for one().
float** zero(Floats& v, long rows, long cols, std::vector<Rows>& keep) {
  keep.emplace_back(v.data(), rows, cols, 0);
  return keep.back().m(0);
}
// Shifts a vector for routines that count from 1: index 1 is v[0], and index 0 must not be used.
float* v1(Floats& v) { return v.data() - 1; }

// Draws all n * n values and then copies the upper triangle over the lower, so mirrored elements
// agree to the last bit.
Floats symmetric(Inputs& in, int n) {
  Floats a = in.vec(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
  return a;
}

void random_deviates() {
  Case c("random");
  // A negative seed makes ran1 start its sequence afresh. The seed is passed by address and
  // advanced, so the starting value is printed as a literal and the final one from the variable.
  long seed = -7;
  Floats u(10);
  for (float& x : u) x = ran1(&seed);
  c.integer("ran1_seed_in", -7);
  c.f32("ran1", u);
  c.integer("ran1_seed_out", seed);
  seed = -11;
  Floats z(10);
  for (float& x : z) x = gasdev(&seed);
  c.integer("gasdev_seed_in", -11);
  c.f32("gasdev", z);
  c.integer("gasdev_seed_out", seed);
}

// These routines count from 0, hence zero() and plain data() pointers. `keep` is shared by the
// blocks and holds the row pointers until the function returns.
void dense(Inputs& in) {
  std::vector<Rows> keep;
  {
    Case c("matrix_matrix_mult");
    Floats a = in.vec(12), b = in.vec(8), out(6);
    // The sizes are rows of a, columns of a (which are the rows of b) and columns of b: 3 x 4
    // times 4 x 2 gives 3 x 2.
    matrix_matrix_mult(zero(a, 3, 4, keep), zero(b, 4, 2, keep), zero(out, 3, 2, keep), 3, 4, 2);
    c.f32("a", {3, 4}, a.data());
    c.f32("b", {4, 2}, b.data());
    c.f32("out", {3, 2}, out.data());
  }
  {
    Case c("transposematrix_matrix_mult");
    Floats a = in.vec(15), out(9);
    // The result is sized by the rows of a: 3 x 5 gives 3 x 3, not 5 x 5.
    transposematrix_matrix_mult(zero(a, 3, 5, keep), zero(out, 3, 3, keep), 3, 5);
    c.f32("a", {3, 5}, a.data());
    c.f32("out", {3, 3}, out.data());
  }
  {
    Case c("matrix_vector_mult");
    Floats a = in.vec(12), x = in.vec(4), y(3);
    matrix_vector_mult(zero(a, 3, 4, keep), x.data(), y.data(), 3, 4);
    c.f32("a", {3, 4}, a.data());
    c.f32("x", x);
    c.f32("y", y);
  }
  {
    Case c("vector_vector_mult");
    Floats x = in.vec(7), y = in.vec(7);
    c.f32("x", x);
    c.f32("y", y);
    c.f32("out", vector_vector_mult(x.data(), y.data(), 7));
  }
  {
    Case c("diagmatrix_matrix_mult");
    Floats d = in.vec(3), a = in.vec(12);
    c.f32("d", d);
    // The product replaces a, so a has to be printed before the call. The same storage is then
    // printed as "out".
    c.f32("a", {3, 4}, a.data());
    diagmatrix_matrix_mult(d.data(), zero(a, 3, 4, keep), 3, 4);
    c.f32("out", {3, 4}, a.data());
  }
}

void svd(Inputs& in) {
  std::vector<Rows> keep;
  // One shape with more rows than columns and one with fewer. In both, w has n entries and v is n
  // x n, whatever m is.
  for (const auto& shape : {std::pair<int, int>{5, 3}, std::pair<int, int>{3, 5}}) {
    const int m = shape.first, n = shape.second;
    Case c(m > n ? "svdcmp_tall" : "svdcmp_wide");
    Floats a = in.vec(static_cast<std::size_t>(m * n)), w(static_cast<std::size_t>(n)),
           v(static_cast<std::size_t>(n * n));
    c.f32("a", {m, n}, a.data());
    // svdcmp writes u over a, which is why a is printed above and its storage is printed as u
    // below.
    svdcmp(one(a, m, n, keep), m, n, v1(w), one(v, n, n, keep));
    c.f32("u", {m, n}, a.data());
    c.f32("w", w);
    c.f32("v", {n, n}, v.data());
  }
  {
    Case c("svbksb_svdvar");
    const int m = 5, n = 3;
    Floats u = in.vec(15), w(3), v(9), b = in.vec(5), x(3), cvm(9);
    // This decomposition only prepares inputs. Its u, w and v are printed as the inputs of the two
    // calls below, so the matrix it started from does not appear in the output.
    svdcmp(one(u, m, n, keep), m, n, v1(w), one(v, n, n, keep));
    c.f32("u", {m, n}, u.data());
    c.f32("w", w);
    c.f32("v", {n, n}, v.data());
    c.f32("b", b);
    svbksb(one(u, m, n, keep), v1(w), one(v, n, n, keep), m, n, v1(b), v1(x));
    svdvar(one(v, n, n, keep), n, v1(w), one(cvm, n, n, keep));
    c.f32("x", x);
    c.f32("cvm", {n, n}, cvm.data());
  }
  {
    Case c("svdfit");
    const int ndata = 12, ma = 3;
    // sig stays at 0.5 or more, since the fit divides by it.
    Floats x = in.vec(ndata, 0.0f, 4.0f), y(ndata), sig = in.vec(ndata, 0.5f, 1.5f);
    // A parabola with noise of at most 0.1. fpoly supplies the powers 1, x and x * x for ma = 3,
    // so the fitted coefficients should come out near 1, 0.5 and -0.25.
    for (int i = 0; i < ndata; ++i)
      y[i] = 1.0f + 0.5f * x[i] - 0.25f * x[i] * x[i] + in.uniform(-0.1f, 0.1f);
    Floats a(ma), u(ndata * ma), v(ma * ma), w(ma);
    float chisq = 0.0f;
    svdfit(v1(x), v1(y), v1(sig), ndata, v1(a), ma, one(u, ndata, ma, keep), one(v, ma, ma, keep),
           v1(w), &chisq, fpoly);
    c.f32("x", x);
    c.f32("y", y);
    c.f32("sig", sig);
    c.integer("ma", ma);
    c.f32("a_fit", a);
    c.f32("u", {ndata, ma}, u.data());
    c.f32("v", {ma, ma}, v.data());
    c.f32("w", w);
    c.f32("chisq", chisq);
  }
  {
    Case c("getInverseMatrixUsingSVD");
    Floats a = in.vec(16), ainv(16);
    getInverseMatrixUsingSVD(zero(a, 4, 4, keep), zero(ainv, 4, 4, keep), 4);
    c.f32("a", {4, 4}, a.data());
    c.f32("ainv", {4, 4}, ainv.data());
  }
  {
    Case c("pythag");
    // Paired with b, these cover the plain 3-4-5 case, zeros of both signs, infinity and NaN. The
    // square of 1e30 would overflow a float and that of 1e-30 would vanish, so those pairs depend
    // on how the routine scales its arguments.
    Floats a = {3, -3, 0, 1e30f, 1e-30f, kInf, kNan, -0.0f, 0.5f};
    Floats b = {4, 0, 0, 1e30f, 2e-30f, 1, 2, 0.0f, -7.25f};
    Floats out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = pythag(a[i], b[i]);
    c.f32("a", a);
    c.f32("b", b);
    c.f32("out", out);
  }
}

// The routines here work in place, so each input is printed before the call that overwrites it.
void linear_systems(Inputs& in) {
  std::vector<Rows> keep;
  {
    Case c("gaussj");
    Floats a = in.vec(16), b = in.vec(8);
    c.f32("a", {4, 4}, a.data());
    c.f32("b", {4, 2}, b.data());
    // Leaves the inverse in a and, in b, the solutions for its two right-hand columns.
    gaussj(one(a, 4, 4, keep), 4, one(b, 4, 2, keep), 2);
    c.f32("ainv", {4, 4}, a.data());
    c.f32("x", {4, 2}, b.data());
  }
  {
    Case c("jacobi_eigsrt");
    Floats a = symmetric(in, 5), d(5), v(25);
    c.f32("a", {5, 5}, a.data());
    int nrot = 0;
    // jacobi destroys part of the matrix it is given; the results are d, v and the number of
    // rotations.
    jacobi(one(a, 5, 5, keep), 5, v1(d), one(v, 5, 5, keep), &nrot);
    c.f32("d", d);
    c.f32("v", {5, 5}, v.data());
    c.integer("nrot", nrot);
    // Reorders d and the columns of v together, so the unsorted pair had to be printed first.
    eigsrt(v1(d), one(v, 5, 5, keep), 5);
    c.f32("d_sorted", d);
    c.f32("v_sorted", {5, 5}, v.data());
  }
  {
    Case c("covsrt");
    Floats covar = in.vec(16);
    std::vector<int> ia = {0, 1, 0, 1};
    c.f32("covar", {4, 4}, covar.data());
    c.ints("ia", {0, 1, 0, 1});
    // The 2 is the number of nonzero entries in ia. covsrt spreads the leading 2 x 2 block to the
    // rows and columns of parameters 2 and 4, and the others become zero.
    covsrt(one(covar, 4, 4, keep), 4, ia.data() - 1, 2);
    c.f32("full", {4, 4}, covar.data());
  }
}

// The steps of morvane.mrqfit: initialise, step until chi-square has fallen
// by less than tol in `quiet` steps in a row (or max steps, or lambda 0),
// then the final call.
void fit_steps(Case& c, Floats& x, Floats& y, Floats& sig, Floats& a, std::vector<int>& ia) {
  std::vector<Rows> keep;
  const int n = static_cast<int>(x.size()), ma = static_cast<int>(a.size());
  Floats covar(ma * ma), alpha(ma * ma);
  float** cv = one(covar, ma, ma, keep);
  float** al = one(alpha, ma, ma, keep);
  // A negative lambda tells mrqmin to initialise. It keeps working storage from this call until
  // the one with lambda 0, so one fit has to be finished before another begins.
  float chisq = 0.0f, lambda = -1.0f;
  const float tol = 1e-3f;
  mrqmin(v1(x), v1(y), v1(sig), n, v1(a), ia.data() - 1, ma, cv, al, &chisq, fgauss, &lambda);
  long long steps = 1, quiet = 0;
  float previous = chisq;
  // Lambda shrinks with each successful step and could reach 0. mrqmin would take that as the
  // request for the final call, so the loop has to stop there.
  while (quiet < 4 && steps < 200 && lambda != 0.0f) {
    mrqmin(v1(x), v1(y), v1(sig), n, v1(a), ia.data() - 1, ma, cv, al, &chisq, fgauss, &lambda);
    ++steps;
    // A step that does not lower chi-square counts as quiet too. With tol 0.001, a fall of 0.0005
    // raises the count by one and a fall of 0.5 sets it back to 0, so the four quiet steps must
    // follow one another.
    quiet = previous - chisq < tol ? quiet + 1 : 0;
    previous = chisq;
  }
  // Lambda is about to be overwritten with 0, and the output reports the value the stepping ended
  // with.
  const float last = lambda;
  lambda = 0.0f;
  // This call fills covar from the finished fit. It is not counted in `steps`.
  mrqmin(v1(x), v1(y), v1(sig), n, v1(a), ia.data() - 1, ma, cv, al, &chisq, fgauss, &lambda);
  c.f32("a_fit", a);
  c.f32("covar", {ma, ma}, covar.data());
  c.f32("chisq", chisq);
  c.integer("iterations", steps);
  c.f32("alamda", last);
}

void mrqmin_family(Inputs& in) {
  const int n = 60;
  Floats x(n), y(n), sig(n);
  // Two Gaussian peaks with height, centre and width 2, 4, 1.5 and 1.2, 10, 2, sampled from x = 0
  // to 14.75. The starting values below lie near these.
  for (int i = 0; i < n; ++i) {
    x[i] = 0.25f * static_cast<float>(i);
    const float p1 = (x[i] - 4.0f) / 1.5f, p2 = (x[i] - 10.0f) / 2.0f;
    y[i] = 2.0f * std::exp(-p1 * p1) + 1.2f * std::exp(-p2 * p2) + in.uniform(-0.05f, 0.05f);
    sig[i] = in.uniform(0.03f, 0.08f);
  }
  for (const bool held : {false, true}) {
    Case c(held ? "mrqfit_held" : "mrqfit");
    Floats a = {1.5f, 3.5f, 1.0f, 1.0f, 10.5f, 1.5f};
    // ia and the printed "hold" have opposite senses: 1 in ia means fitted, 1 in "hold" means kept
    // fixed. The held run fixes the fifth parameter, the second centre, at its starting value
    // 10.5.
    std::vector<int> ia = {1, 1, 1, 1, held ? 0 : 1, 1};
    c.f32("x", x);
    c.f32("y", y);
    c.f32("sig", sig);
    // Has to come before fit_steps, which overwrites a with the fitted values.
    c.f32("a0", a);
    c.ints("hold", {0, 0, 0, 0, held ? 1 : 0, 0});
    fit_steps(c, x, y, sig, a, ia);
  }
  {
    Case c("mrqcof");
    Floats a = {1.8f, 4.2f, 1.4f, 1.1f, 9.8f, 2.1f};
    std::vector<int> ia = {1, 0, 1, 1, 1, 0};
    // Sized by the fitted parameters, not by all six: ia holds four ones.
    Floats alpha(16), beta(4);
    float chisq = 0.0f;
    std::vector<Rows> keep;
    mrqcof(v1(x), v1(y), v1(sig), n, v1(a), ia.data() - 1, 6, one(alpha, 4, 4, keep), v1(beta),
           &chisq, fgauss);
    c.f32("x", x);
    c.f32("y", y);
    c.f32("sig", sig);
    c.f32("a", a);
    c.ints("hold", {0, 1, 0, 0, 0, 1});
    c.f32("alpha", {4, 4}, alpha.data());
    c.f32("beta", beta);
    c.f32("chisq", chisq);
  }
  {
    Case c("fgauss");
    Floats xs = in.vec(10, 0.0f, 12.0f);
    Floats a = {2.0f, 4.0f, 1.5f, 1.2f, 10.0f, 2.0f, 7.0f};  // and a trailing partial triple
    Floats ys(10), dyda(70);
    // Each call fills one row of dyda, with the row start shifted back by one for 1-based
    // indexing. Elements that fgauss does not write print as the zeros the vector began with.
    for (int i = 0; i < 10; ++i) fgauss(xs[i], v1(a), &ys[i], dyda.data() + 7 * i - 1, 7);
    c.f32("x", xs);
    c.f32("a", a);
    c.f32("y", ys);
    c.f32("dyda", {10, 7}, dyda.data());
  }
}

void linefit(Inputs& in) {
  for (const bool weighted : {false, true}) {
    Case c(weighted ? "fit_weighted" : "fit");
    // sig is drawn in the unweighted round as well, though unused there, so both rounds take the
    // same number of values from the generator.
    Floats x = in.vec(9, 0.0f, 5.0f), y(9), sig = in.vec(9, 0.2f, 0.6f);
    for (int i = 0; i < 9; ++i) y[i] = 2.0f - 0.75f * x[i] + in.uniform(-0.3f, 0.3f);
    float a, b, siga, sigb, chi2, q;
    fit(v1(x), v1(y), 9, weighted ? v1(sig) : nullptr, weighted ? 1 : 0, &a, &b, &siga, &sigb,
        &chi2, &q);
    c.f32("x", x);
    c.f32("y", y);
    if (weighted) c.f32("sig", sig);
    // The order of the six numbers is part of the output format. The temporary vector lives until
    // the end of this statement, so its data() stays valid during the call.
    c.f32("out", {6}, Floats{a, b, siga, sigb, chi2, q}.data());
  }
  {
    Case c("regr_inc");
    Floats x = in.vec(6), y = in.vec(6), a(6), b(6), ymean(6);
    // The running sums start at zero and are carried from call to call. Entry i of the results
    // therefore describes the first i + 1 points.
    float s[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
      regr_inc(x[i], y[i], s[0], s[1], s[2], s[3], s[4], s[5], &a[i], &b[i], &ymean[i]);
    c.f32("x", x);
    c.f32("y", y);
    c.f32("a", a);
    c.f32("b", b);
    c.f32("ymean", ymean);
    c.f32("sums", {6}, s);
  }
}

void special(Inputs& in) {
  {
    Case c("gammln");
    // gammln is fed and printed in double precision, hence f64 here.
    std::vector<double> x = {0.5, 1.0, 2.0, 3.7, 10.0, 100.25, 1e-3, 171.5};
    std::vector<double> out;
    for (double v : x) out.push_back(gammln(v));
    c.f64("x", x);
    c.f64("out", out);
  }
  {
    Case c("gamma_incomplete");
    Floats a = {0.5f, 1.0f, 2.0f, 3.5f, 10.0f, 25.0f};
    // Each x is below a + 1, the range suited to the series in gser. gammq is given the same
    // values.
    Floats x = {0.1f, 0.5f, 1.0f, 2.5f, 8.0f, 20.0f};
    Floats xc = {2.0f, 2.5f, 4.0f, 6.0f, 14.0f, 30.0f};  // x >= a + 1 for the fraction
    Floats p(6), gln(6), q(6), glnq(6), gq(6);
    for (int i = 0; i < 6; ++i) {
      gser(&p[i], a[i], x[i], &gln[i]);
      gcf(&q[i], a[i], xc[i], &glnq[i]);
      gq[i] = gammq(a[i], x[i]);
    }
    c.f32("a", a);
    c.f32("x", x);
    c.f32("xc", xc);
    c.f32("gser", p);
    c.f32("gser_gln", gln);
    c.f32("gcf", q);
    c.f32("gcf_gln", glnq);
    c.f32("gammq", gq);
  }
  {
    Case c("beta_incomplete");
    Floats a = in.vec(8, 0.5f, 6.0f), b = in.vec(8, 0.5f, 6.0f), x = in.vec(8, 0.0f, 1.0f);
    // A ninth case with x outside 0 to 1, so that the handling of an argument out of range is
    // compared as well.
    x.push_back(-0.25f);
    a.push_back(2.0f);
    b.push_back(3.0f);
    Floats out;
    std::vector<double> ad, bd, xd;
    Floats cf;
    for (std::size_t i = 0; i < a.size(); ++i) {
      out.push_back(betai(a[i], b[i], x[i]));
      // betacf gets double arguments of its own. The offsets are exact in binary, and xd runs from
      // 0.3 to 0.7, so the -0.25 above does not reach it.
      ad.push_back(a[i] + 0.125);
      bd.push_back(b[i] - 0.0625);
      xd.push_back(0.3 + 0.05 * static_cast<double>(i));
      cf.push_back(betacf(ad.back(), bd.back(), xd.back()));
    }
    c.f32("a", a);
    c.f32("b", b);
    c.f32("x", x);
    c.f32("betai", out);
    c.f64("ad", ad);
    c.f64("bd", bd);
    c.f64("xd", xd);
    c.f32("betacf", cf);
  }
  {
    Case c("erfcc_probks");
    Floats x = in.vec(10, -4.0f, 4.0f);
    x.insert(x.end(), {0.0f, -0.0f, kInf, -kInf, kNan, 1e-30f});
    Floats e, p;
    for (float v : x) {
      e.push_back(erfcc(v));
      // probks gets the magnitude, while x is printed with its sign. Whoever repeats the case has
      // to take the absolute value first.
      p.push_back(probks(std::fabs(v)));
    }
    c.f32("x", x);
    c.f32("erfcc", e);
    c.f32("probks", p);
  }
}

void conversions(Inputs& in) {
  Case c("conversions");
  // The ranges keep p away from 0 and r strictly between -1 and 1.
  Floats t = in.vec(8, -4.0f, 4.0f), p = in.vec(8, 0.001f, 0.5f), r = in.vec(8, -0.99f, 0.99f);
  // Entries with the same index are used together. The last df is 0, so zero degrees of freedom
  // are covered too; df2 has no zero.
  std::vector<long long> df = {1, 2, 3, 5, 10, 30, 100, 0}, df2 = {1, 4, 7, 12, 20, 50, 3, 9};
  Floats ttop, ptot, ftop, ptof, rtop, ptor, ptoz;
  for (int i = 0; i < 8; ++i) {
    const auto d1 = static_cast<unsigned long>(df[i]), d2 = static_cast<unsigned long>(df2[i]);
    ttop.push_back(t_to_p(t[i], d1));
    ptot.push_back(p_to_t(p[i], d1));
    // An F value cannot be negative, so the magnitude of t stands in for it. The output holds only
    // the signed t.
    ftop.push_back(F_to_p(std::fabs(t[i]), d1, d2));
    ptof.push_back(p_to_F(p[i], d1, d2));
    rtop.push_back(r_to_p(r[i], d2));
    ptor.push_back(p_to_r(p[i], d2));
    ptoz.push_back(p_to_z(p[i]));
  }
  c.f32("t", t);
  c.f32("p", p);
  c.f32("r", r);
  c.ints("df", df);
  c.ints("df2", df2);
  c.f32("t_to_p", ttop);
  c.f32("p_to_t", ptot);
  c.f32("F_to_p", ftop);
  c.f32("p_to_F", ptof);
  c.f32("r_to_p", rtop);
  c.f32("p_to_r", ptor);
  c.f32("p_to_z", ptoz);
}

void two_sample(Inputs& in) {
  Case c("two_sample");
  Floats d1 = in.vec(7, 0.0f, 3.0f), d2 = in.vec(9, 0.5f, 4.0f);
  // Printed before the tests run, because the last of them reorders both samples.
  c.f32("data1", d1);
  c.f32("data2", d2);
  float ave, var, t, tu, d;
  avevar(v1(d2), d2.size(), &ave, &var);
  ttest(v1(d1), d1.size(), v1(d2), d2.size(), &t, nullptr);
  tutest(v1(d1), d1.size(), v1(d2), d2.size(), &tu, nullptr);
  kstwo(v1(d1), d1.size(), v1(d2), d2.size(), &d, nullptr);  // sorts: last
  c.f32("avevar", {2}, Floats{ave, var}.data());
  c.f32("ttest", t);
  c.f32("tutest", tu);
  c.f32("kstwo", d);
}

void correlation(Inputs& in) {
  Case c("correlation");
  Floats x = in.vec(10), y(10);
  for (int i = 0; i < 10; ++i) y[i] = 0.6f * x[i] + in.uniform(-0.5f, 0.5f);
  y[3] = y[7];  // a tie
  c.f32("x", x);
  c.f32("y", y);
  float r, rp, prob;
  pearsn(v1(x), v1(y), 10, &r, nullptr, nullptr);
  pearsn_prob(v1(x), v1(y), 10, &rp, &prob, nullptr);
  c.f32("pearsn", r);
  c.f32("pearsn_prob", {2}, Floats{rp, prob}.data());
  Floats running(10);
  // Six sums carried through the loop: running[i] is the correlation of the first i + 1 points.
  float s[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i)
    pearsn_inc(x[i], y[i], s[0], s[1], s[2], s[3], s[4], s[5], &running[i]);
  c.f32("pearsn_inc", running);
  c.f32("pearsn_inc_sums", {6}, s);
  float d, zd, probd, rs, probrs = -1.0f;
  spear(v1(x), v1(y), 10, &d, &zd, &probd, &rs, &probrs);
  c.f32("spear", {4}, Floats{d, zd, probd, rs}.data());
  // crank expects sorted data and replaces it with ranks, so w is written in ascending order and
  // printed first. The three 0.5 share rank 3 and the two 3.0 share rank 6.5. The ties term adds
  // t^3 - t for each group: 24 + 6 = 30.
  Floats w = {-1.0f, 0.5f, 0.5f, 0.5f, 2.0f, 3.0f, 3.0f, 7.5f};
  c.f32("w", w);
  float ties = 0.0f;
  crank(w.size(), v1(w), &ties);
  c.f32("ranks", w);
  c.f32("ties", ties);
}

void sorting(Inputs& in) {
  Case c("sorting");
  Floats x = in.vec(40, -5.0f, 5.0f);
  for (int i = 0; i < 40; i += 7) x[i] = 1.5f;  // repeats
  // The two zeros compare equal but differ in their bits, so the output shows in which order a
  // routine left them.
  x[11] = -0.0f;
  x[12] = 0.0f;
  // sort2 carries the tags along, which shows where each element came from, even among equal ones.
  Floats tags(40);
  for (int i = 0; i < 40; ++i) tags[i] = static_cast<float>(i);
  c.f32("x", x);
  // Each routine rearranges its argument, so each gets a copy of its own.
  Floats s = x, s2 = x, h = x, sel = x;
  sort(40, v1(s));
  sort2(40, v1(s2), v1(tags));
  hpsort(40, v1(h));
  c.f32("sort", s);
  c.f32("sort2", s2);
  c.f32("sort2_tags", tags);
  c.f32("hpsort", h);
  // The printed k counts from 0 and select counts from 1, so 12 here goes with 13 in the call
  // below.
  c.integer("k", 12);
  c.f32("select", select(13, 40, v1(sel)));
  std::vector<unsigned short> u = {65535, 0, 32768, 32767, 1, 40000, 7};
  std::vector<long long> uin(u.begin(), u.end());
  c.ints("u", uin);
  // The fifth smallest of the seven is 32768. Values above 32767 would sort wrongly if they were
  // treated as signed.
  c.integer("select_ushort", select_ushort(5, 7, u.data() - 1));
}

void fft(Inputs& in) {
  {
    Case c("four1");
    // Sixteen complex numbers, real and imaginary parts alternating. The length passed below
    // counts complex values, not floats.
    Floats z = in.vec(32), zf = z, zb = z;
    four1(v1(zf), 16, 1);
    four1(v1(zb), 16, -1);
    c.f32("data", {16, 2}, z.data());
    c.f32("plus", {16, 2}, zf.data());
    c.f32("minus", {16, 2}, zb.data());
  }
  {
    Case c("realft");
    Floats x = in.vec(32), f = x, back = x;
    realft(v1(f), 32, 1);
    // Applied to a fresh copy of x and not to the forward result, so "inverse" is not a round
    // trip.
    realft(v1(back), 32, -1);
    c.f32("data", x);
    c.f32("forward", f);
    c.f32("inverse", back);
  }
  {
    Case c("fourn");
    Floats z = in.vec(64), zf = z, zb = z;
    // fourn reads the lengths from index 1, so the first entry is a filler. 4 * 8 complex values
    // make the 64 floats.
    unsigned long nn[] = {0, 4, 8};
    fourn(v1(zf), nn, 2, 1);
    fourn(v1(zb), nn, 2, -1);
    c.f32("data", {4, 8, 2}, z.data());
    c.f32("plus", {4, 8, 2}, zf.data());
    c.f32("minus", {4, 8, 2}, zb.data());
  }
  {
    Case c("rlft3");
    const long n1 = 2, n2 = 4, n3 = 8;
    float*** t = f3tensor(1, n1, 1, n2, 1, n3);
    // The transform of real data has one more plane of complex values than fits into t. speq takes
    // it, with 2 * n2 floats for each first index.
    float** speq = matrix(1, n1, 1, 2 * n2);
    Floats x = in.vec(n1 * n2 * n3);
    // Relies on f3tensor placing its elements in one block with the last index running fastest.
    // The prints from &t[1][1][1] rely on the same.
    std::memcpy(&t[1][1][1], x.data(), x.size() * sizeof(float));
    c.f32("data", {n1, n2, n3}, x.data());
    rlft3(t, speq, n1, n2, n3, 1);
    c.f32("spectrum", {n1, n2, n3}, &t[1][1][1]);
    c.f32("speq", {n1, 2 * n2}, &speq[1][1]);
    // Here the inverse does start from the spectrum just computed, so t and speq must not be
    // touched between the two calls.
    rlft3(t, speq, n1, n2, n3, -1);
    c.f32("inverse", {n1, n2, n3}, &t[1][1][1]);
    // The bounds have to be the ones used for the allocation.
    free_matrix(speq, 1, n1, 1, 2 * n2);
    free_f3tensor(t, 1, n1, 1, n2, 1, n3);
  }
}

}  // namespace

int main() {
  // One generator serves the calls below in turn, so their order decides which inputs a case gets.
  // Reordering them changes the numbers but does no harm, because the inputs are printed with the
  // results. random_deviates uses fixed seeds of its own instead.
  Inputs in(20240611);
  random_deviates();
  dense(in);
  svd(in);
  linear_systems(in);
  mrqmin_family(in);
  linefit(in);
  special(in);
  conversions(in);
  two_sample(in);
  correlation(in);
  sorting(in);
  fft(in);
  return 0;
}
