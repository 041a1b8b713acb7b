// Prints the exact bits of every routine's outputs over a fixed set of inputs,
// one line per output array, so that two builds can be compared bit for bit.
//
// The inputs mix ordinary values with NaN of both signs, infinities, signed
// zeros, subnormals and extreme magnitudes. Each case runs in a child process:
// a case that ends the process (through nrerror, for instance) prints its
// report and status instead of stopping the dump.
//
// The cases named "payload NaN" feed NaNs with the sign set and a payload
// (quiet 0xffc05678, signalling 0xff800001), which an operation passes on as
// they are (quieted) rather than as the one pattern the routines write.
//
//   bitdump            every case
//   bitdump FILTER     the cases whose name contains FILTER

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "morvane_errors.h"
#include "nrutil.h"
#include "stat.h"

namespace {

// Deterministic generator (splitmix64): the same inputs on every machine and build.
class Source {
 public:
  // The seed alone fixes the whole stream. Each case builds its own Source from its parameters, so
  // its inputs do not depend on which other cases ran or on the filter.
  explicit Source(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1), from 24 random bits (exact in float).
  float uniform() {
    // The top 24 bits give an integer 0..2^24-1; subtracting 2^23 and dividing by 2^23 maps 0 to
    // -1, 2^23 to 0 and the largest to 1 - 2^-23. Every step is exact, so no rounding can differ
    // between builds.
    return static_cast<float>(static_cast<std::int64_t>(next() >> 40) - (1 << 23)) / 8388608.0f;
  }
  // Result in 0..n-1; n must not be zero.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

  // An ordinary value, or with probability `special` one of the edge values.
  float value(double special) {
    // The 53 kept bits scale to [0, 1), so special = 0 never picks an edge value. Either branch
    // then takes exactly one more draw, so a value always uses two draws and the later elements
    // stay on the same part of the stream.
    if (static_cast<double>(next() >> 11) * 0x1p-53 < special) return edge();
    return uniform() * 4.0f;
  }
  float edge() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The entries and their order are part of the inputs: adding or moving one changes what every
    // case with special > 0 is fed. Squaring 1e20f already overflows a float, and squaring -1e-20f
    // lands in the subnormal range.
    const float table[] = {
        nan,   -nan,   inf,   -inf,    0.0f, -0.0f, 1e-40f, -1e-40f, 1e-45f, 1.17549435e-38f,
        3e38f, -3e38f, 1e20f, -1e-20f, 1.0f, -1.0f};
    return table[below(sizeof table / sizeof table[0])];
  }

 private:
  std::uint64_t state_;
};

// Copies the bits instead of formatting the number, so 0.0 (00000000) and -0.0 (80000000), or two
// NaNs with different payloads, show up as different. Callers with 1-based arrays pass the address
// of element 1.
void put(const char* label, const float* p, long n) {
  std::printf("  %s", label);
  for (long i = 0; i < n; i++) {
    std::uint32_t b;
    std::memcpy(&b, p + i, sizeof b);
    std::printf(" %08" PRIx32, b);
  }
  std::printf("\n");
}

// Without this overload a float would be widened to double and print 16 digits. The digit count of
// a line therefore also shows which type the routine returned.
void put(const char* label, float x) { put(label, &x, 1); }

void put(const char* label, double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  std::printf("  %s %016" PRIx64 "\n", label, b);
}

// An int argument would be ambiguous between the float, double and long overloads, which is why
// callers cast int results to long.
void put(const char* label, long x) { std::printf("  %s %ld\n", label, x); }

// Bounds are inclusive and may start at 0 or 1. Each row is reached through its own pointer, so
// only the elements within a row need to be adjacent.
void putMatrix(const char* label, float** m, int r0, int r1, int c0, int c1) {
  for (int i = r0; i <= r1; i++) put(label, &m[i][c0], c1 - c0 + 1);
}

// Fills rows r0..r1, columns c0..c1.
void fill(float** m, int r0, int r1, int c0, int c1, Source& src, double special) {
  // Draws run row by row; changing the loop order would place the same stream in different
  // elements and alter the dump.
  for (int i = r0; i <= r1; i++)
    for (int j = c0; j <= c1; j++) m[i][j] = src.value(special);
}

// Null selects every case. It is set before the first case runs and only read afterwards.
const char* gFilter = nullptr;

// Runs one case in a child process; its output, and how it ended, go to stdout.
void run(const std::string& name, const std::function<void()>& body) {
  // The match is case-sensitive and covers the whole name, parameters included: "svd" selects
  // svdcmp and svdfit but not getInverseMatrixUsingSVD, and "special=0.30" selects one density
  // across routines.
  if (gFilter && name.find(gFilter) == std::string::npos) return;
  std::printf("%s\n", name.c_str());
  // The buffer must be empty before fork, because the child inherits a copy of it and would print
  // the pending text a second time.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // Error reports written to stderr join the dump. Stderr is unbuffered while stdout is held
    // back, so a report may come out ahead of values the same case put earlier.
    dup2(STDOUT_FILENO, STDERR_FILENO);
    body();
    std::fflush(stdout);
    // _exit runs no exit handlers and flushes nothing, hence the explicit flush just before. It
    // also ends the life of everything the body allocated, so the cases need not free their
    // vectors and matrices.
    _exit(0);
  }
  int status = 0;
  // Waiting here keeps the cases strictly one after another, so their output cannot interleave and
  // its order is the same in every run.
  waitpid(pid, &status, 0);
  // A child that ends normally with status 0 adds no line; only a nonzero status or a signal is
  // reported.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    std::printf("  exit %d\n", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    std::printf("  signal %d\n", WTERMSIG(status));
  std::fflush(stdout);
}

// Chance that a drawn value is an edge value: none, about 3 in 100, or about 3 in 10.
const double kSpecials[] = {0.0, 0.03, 0.3};

std::string caseName(const char* routine, std::initializer_list<long> dims, double special,
                     int rep) {
  std::string s = routine;
  for (long d : dims) s += " " + std::to_string(d);
  char buf[48];
  std::snprintf(buf, sizeof buf, " special=%.2f rep=%d", special, rep);
  return s + buf;
}

void linearAlgebra() {
  const int shapes[][2] = {{1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 7}, {17, 17}, {33, 20}, {7, 15}};
  for (const auto& sh : shapes)
    for (double sp : kSpecials)
      for (int rep = 0; rep < 2; rep++) {
        const int m = sh[0], n = sh[1];
        run(caseName("svdcmp", {m, n}, sp, rep), [=] {
          Source src(1000u * m + n + 7u * rep + static_cast<unsigned>(sp * 100));
          // The seed mixes shape, repetition and density, so repetitions of one shape get
          // different matrices. For m = n = 8, rep = 1, sp = 0.3 it is 8000 + 8 + 7 + 30 = 8045.
          float** a = matrix(1, m, 1, n);
          float** v = matrix(1, n, 1, n);
          float* w = vector(1, n);
          fill(a, 1, m, 1, n, src, sp);
          svdcmp(a, m, n, w, v);
          // svdcmp writes its left factor over the input, so a is printed as u and the original
          // matrix is gone by now.
          putMatrix("u", a, 1, m, 1, n);
          put("w", &w[1], n);
          putMatrix("v", v, 1, n, 1, n);
        });
      }

  for (int n : {1, 2, 5, 12, 19})
    for (double sp : kSpecials)
      for (int rep = 0; rep < 2; rep++)
        run(caseName("getInverseMatrixUsingSVD", {n}, sp, rep), [=] {
          Source src(77u * n + 3u * rep + static_cast<unsigned>(sp * 100));
          // Unlike the svdcmp case, these matrices are indexed from 0, as the bounds 0..n-1 given
          // to the allocator, fill and putMatrix show.
          float** a = matrix(0, n - 1, 0, n - 1);
          float** ainv = matrix(0, n - 1, 0, n - 1);
          fill(a, 0, n - 1, 0, n - 1, src, sp);
          const int ok = getInverseMatrixUsingSVD(a, ainv, n);
          put("ok", static_cast<long>(ok));
          putMatrix("ainv", ainv, 0, n - 1, 0, n - 1);
        });

  for (int ma : {2, 4, 9})
    for (double sp : kSpecials)
      run(caseName("svdfit", {ma}, sp, 0), [=] {
        Source src(31u * ma + static_cast<unsigned>(sp * 100));
        const int nd = 40;
        float* x = vector(1, nd);
        float* y = vector(1, nd);
        float* sig = vector(1, nd);
        for (int i = 1; i <= nd; i++) {
          x[i] = src.value(sp);
          y[i] = src.value(sp);
          // The errors come from uniform(), not value(), so they stay in [0.5, 1.5] even when x
          // and y hold NaN or infinities. No point has a zero or non-finite sigma.
          sig[i] = 0.5f + std::fabs(src.uniform());
        }
        float* a = vector(1, ma);
        float* w = vector(1, ma);
        float** u = matrix(1, nd, 1, ma);
        float** v = matrix(1, ma, 1, ma);
        float chisq = 0;
        svdfit(x, y, sig, nd, a, ma, u, v, w, &chisq, fpoly);
        put("a", &a[1], ma);
        put("w", &w[1], ma);
        putMatrix("v", v, 1, ma, 1, ma);
        put("chisq", chisq);
      });

  for (int n : {1, 2, 7, 8, 16, 17, 33})
    for (int m : {0, 1, 3})
      for (double sp : kSpecials)
        for (int rep = 0; rep < 2; rep++)
          run(caseName("gaussj", {n, m}, sp, rep), [=] {
            Source src(500u * n + 11u * m + 5u * rep + static_cast<unsigned>(sp * 100));
            float** a = matrix(1, n, 1, n);
            // With m = 0 there are no right-hand sides, but b still gets one column so that the
            // allocation and the fill have a valid range. That column is not printed.
            float** b = matrix(1, n, 1, m > 0 ? m : 1);
            fill(a, 1, n, 1, n, src, sp);
            fill(b, 1, n, 1, m > 0 ? m : 1, src, sp);
            gaussj(a, n, b, m);
            putMatrix("a", a, 1, n, 1, n);
            if (m > 0) putMatrix("b", b, 1, n, 1, m);
          });

  for (int n : {1, 2, 5, 9, 17, 24})
    for (double sp : kSpecials)
      for (int rep = 0; rep < 2; rep++)
        run(caseName("jacobi", {n}, sp, rep), [=] {
          Source src(900u * n + 13u * rep + static_cast<unsigned>(sp * 100));
          float** a = matrix(1, n, 1, n);
          float** v = matrix(1, n, 1, n);
          float* d = vector(1, n);
          // Only the upper triangle is drawn and each value is mirrored, so the input is symmetric
          // down to the bits, NaN entries included.
          for (int i = 1; i <= n; i++)
            for (int j = i; j <= n; j++) a[i][j] = a[j][i] = src.value(sp);
          int nrot = 0;
          jacobi(a, n, d, v, &nrot);
          put("nrot", static_cast<long>(nrot));
          put("d", &d[1], n);
          putMatrix("v", v, 1, n, 1, n);
          putMatrix("a", a, 1, n, 1, n);
          // eigsrt reorders d and v in place, so it must run after the unsorted results have been
          // printed.
          eigsrt(d, v, n);
          put("sorted", &d[1], n);
        });

  for (int n : {3, 10, 37})
    for (double sp : kSpecials)
      run(caseName("dense", {n}, sp, 0), [=] {
        Source src(41u * n + static_cast<unsigned>(sp * 100));
        // Three different sizes make a mix-up of dimensions visible: for n = 3, a is 3 x 5, b is 5
        // x 2 and their product is 3 x 2.
        const int r = n, k = n + 2, c = n - 1;
        float** a = matrix(0, r - 1, 0, k - 1);
        float** b = matrix(0, k - 1, 0, c - 1);
        float** out = matrix(0, r - 1, 0, c - 1);
        float** sq = matrix(0, k - 1, 0, k - 1);
        fill(a, 0, r - 1, 0, k - 1, src, sp);
        fill(b, 0, k - 1, 0, c - 1, src, sp);
        matrix_matrix_mult(a, b, out, r, k, c);
        putMatrix("ab", out, 0, r - 1, 0, c - 1);
        // a a^T over the k columns of a, r x r.
        float** aat = matrix(0, r - 1, 0, r - 1);
        fast_matrix_matrix_mult(a, b, aat, r, k, k, false, false);
        putMatrix("fast", aat, 0, r - 1, 0, r - 1);
        transposematrix_matrix_mult(a, sq, r, k);
        putMatrix("ata", sq, 0, r - 1, 0, r - 1);
        float* x = vector(0, k - 1);
        float* y = vector(0, r - 1);
        for (int i = 0; i < k; i++) x[i] = src.value(sp);
        matrix_vector_mult(a, x, y, r, k);
        put("ax", y, r);
        put("xx", vector_vector_mult(x, x, k));
      });
}

void fourier() {
  for (unsigned long nn : {1ul, 2ul, 4ul, 8ul, 16ul, 64ul, 256ul, 1024ul, 4096ul})
    for (int isign : {1, -1})
      for (double sp : kSpecials)
        run(caseName("four1", {static_cast<long>(nn), isign}, sp, 0), [=] {
          Source src(nn * 3 + (isign > 0) + static_cast<unsigned>(sp * 100));
          // nn complex points take 2 * nn floats, stored from index 1; element 0 is only padding
          // for the 1-based routine. The realft case below counts real values instead, so n + 1
          // floats suffice there.
          std::vector<float> d(2 * nn + 1);
          for (unsigned long i = 1; i <= 2 * nn; i++) d[i] = src.value(sp);
          four1(d.data(), nn, isign);
          put("data", &d[1], static_cast<long>(2 * nn));
        });

  for (unsigned long n : {2ul, 4ul, 8ul, 64ul, 512ul})
    for (int isign : {1, -1})
      for (double sp : kSpecials)
        run(caseName("realft", {static_cast<long>(n), isign}, sp, 0), [=] {
          Source src(n * 5 + (isign > 0) + static_cast<unsigned>(sp * 100));
          std::vector<float> d(n + 1);
          for (unsigned long i = 1; i <= n; i++) d[i] = src.value(sp);
          realft(d.data(), n, isign);
          put("data", &d[1], static_cast<long>(n));
        });

  const std::vector<std::vector<unsigned long>> dims = {
      {8}, {2, 4}, {8, 8}, {4, 2, 16}, {16, 16, 4}, {2, 8, 32}, {4096}, {16, 512}, {64, 8, 8}};
  for (const auto& dm : dims)
    for (int isign : {1, -1})
      for (double sp : kSpecials) {
        std::string name = "fourn";
        for (unsigned long x : dm) name += " " + std::to_string(x);
        run(caseName(name.c_str(), {isign}, sp, 0), [=] {
          unsigned long nn[4] = {0, 0, 0, 0};
          unsigned long total = 1;
          // Fills the 1-based dimension array and multiplies up the size in one step: {4, 2, 16}
          // gives nn = {0, 4, 2, 16} and total = 128 complex points, or 256 floats. The array has
          // room for three dimensions.
          for (size_t i = 0; i < dm.size(); i++) total *= (nn[i + 1] = dm[i]);
          Source src(total * 7 + (isign > 0) + static_cast<unsigned>(sp * 100));
          std::vector<float> d(2 * total + 1);
          for (unsigned long i = 1; i <= 2 * total; i++) d[i] = src.value(sp);
          fourn(d.data(), nn, static_cast<int>(dm.size()), isign);
          put("data", &d[1], static_cast<long>(2 * total));
        });
      }

  const unsigned long shapes[][3] = {{1, 1, 2},  {2, 4, 8},  {4, 8, 16},
                                     {1, 2, 64}, {2, 1, 32}, {1, 4, 4}};
  for (const auto& sh : shapes)
    for (double sp : kSpecials)
      run(caseName("rlft3",
                   {static_cast<long>(sh[0]), static_cast<long>(sh[1]), static_cast<long>(sh[2])},
                   sp, 0),
          [=] {
            const long n1 = static_cast<long>(sh[0]), n2 = static_cast<long>(sh[1]),
                       n3 = static_cast<long>(sh[2]);
            Source src(static_cast<std::uint64_t>(n1 * n2 * n3) + static_cast<unsigned>(sp * 100));
            float*** t = f3tensor(1, n1, 1, n2, 1, n3);
            // The transform of the real tensor does not fit in the tensor itself; speq takes the
            // rest, two floats for each of the n1 * n2 pairs of leading indices.
            float** speq = matrix(1, n1, 1, 2 * n2);
            for (long i = 1; i <= n1; i++)
              for (long j = 1; j <= n2; j++)
                for (long k = 1; k <= n3; k++) t[i][j][k] = src.value(sp);
            rlft3(t, speq, sh[0], sh[1], sh[2], 1);
            // Prints the tensor as one run of n1 * n2 * n3 floats, which relies on f3tensor laying
            // its elements out contiguously.
            put("forward", &t[1][1][1], n1 * n2 * n3);
            putMatrix("speq", speq, 1, static_cast<int>(n1), 1, static_cast<int>(2 * n2));
            // The inverse starts from the t and speq that the forward call left, so both must be
            // passed on unchanged. A difference in the forward output will usually carry into this
            // one.
            rlft3(t, speq, sh[0], sh[1], sh[2], -1);
            put("inverse", &t[1][1][1], n1 * n2 * n3);
          });
}

void sorting() {
  for (unsigned long n : {1ul, 5ul, 8ul, 50ul, 300ul, 2000ul})
    for (double sp : kSpecials)
      for (int dup = 0; dup < 2; dup++)
        run(caseName("sorting", {static_cast<long>(n), dup}, sp, 0), [=] {
          Source src(n * 17 + static_cast<unsigned>(dup) + static_cast<unsigned>(sp * 100));
          std::vector<float> x(n + 1), y(n + 1);
          for (unsigned long i = 1; i <= n; i++) {
            // With dup, few distinct keys (signed zeros among them) so equal keys meet.
            x[i] = dup ? static_cast<float>(src.below(5)) - 2.0f : src.value(sp);
            // Turns about a quarter of the keys into -0.0, which compares equal to 0.0 but prints
            // differently, so the dump shows how equal keys were ordered. Without dup the test
            // stops early and takes no draw.
            if (dup && src.below(4) == 0) x[i] = -0.0f;
            // The companion value is the original position, so the sort2b line is the permutation
            // that sort2 applied.
            y[i] = static_cast<float>(i);
          }
          // Each routine rearranges its array in place, so each gets its own copy of the unsorted
          // keys.
          std::vector<float> s = x, s2 = x, h = x, sel = x, sel2 = x;
          std::vector<float> c2 = y;
          sort(n, s.data());
          put("sort", &s[1], static_cast<long>(n));
          sort2(n, s2.data(), c2.data());
          put("sort2", &s2[1], static_cast<long>(n));
          put("sort2b", &c2[1], static_cast<long>(n));
          hpsort(n, h.data());
          put("hpsort", &h[1], static_cast<long>(n));
          // The rank is 1-based: n = 5 asks for the 3rd smallest and n = 8 for the 4th. The array
          // is printed next because select also leaves it partly reordered.
          put("select", select((n + 1) / 2, n, sel.data()));
          put("selected", &sel[1], static_cast<long>(n));
          put("select1", select(1, n, sel2.data()));
          std::vector<unsigned short> us(n + 1);
          // Only the values 0..8 occur, so longer arrays hold many ties. The rank n / 2 + 1 stays
          // within 1..n even for n = 1.
          for (unsigned long i = 1; i <= n; i++) us[i] = static_cast<unsigned short>(src.below(9));
          put("select_ushort", static_cast<long>(select_ushort(n / 2 + 1, n, us.data())));
        });

  for (unsigned long n : {4ul, 40ul, 400ul})
    for (double sp : kSpecials)
      run(caseName("samples", {static_cast<long>(n)}, sp, 0), [=] {
        Source src(n * 23 + static_cast<unsigned>(sp * 100));
        std::vector<float> a(n + 1), b(n + 1);
        for (unsigned long i = 1; i <= n; i++) {
          a[i] = src.value(sp);
          // Half of a plus fresh values, so the two samples are correlated without being
          // proportional.
          b[i] = 0.5f * a[i] + src.value(sp);
        }
        // These variables are shared by the calls below, so an output that a routine leaves
        // untouched prints what was there before. d is printed for spear before kstwo overwrites
        // it.
        float t = 0, p = 0, r = 0, z = 0, d = 0, zd = 0, pd = 0, rs = 0, prs = 0;
        std::vector<float> a1 = a, b1 = b;
        ttest(a1.data(), n, b1.data(), n, &t, &p);
        put("ttest", t);
        put("ttestp", p);
        tutest(a1.data(), n, b1.data(), n, &t, &p);
        put("tutest", t);
        put("tutestp", p);
        pearsn(a1.data(), b1.data(), n, &r, &p, &z);
        put("pearsn", r);
        put("pearsnp", p);
        put("pearsnz", z);
        spear(a1.data(), b1.data(), n, &d, &zd, &pd, &rs, &prs);
        put("spear", rs);
        put("spearp", prs);
        put("speard", d);
        // Fresh copies of the original samples, so kstwo does not depend on anything the earlier
        // calls did to a1 and b1.
        std::vector<float> a2 = a, b2 = b;
        kstwo(a2.data(), n, b2.data(), n, &d, &p);
        put("kstwo", d);
        put("kstwop", p);
      });
  // Perfect (anti)correlations, where the float sum D can carry r_s past +-1.
  for (unsigned long m : {1001ul, 3ul})
    run(caseName("spear perfect", {1000, static_cast<long>(m)}, 0, 0), [=] {
      const unsigned long n = 1000;
      std::vector<float> a(n + 1), b(n + 1);
      for (float sign : {1.0f, -1.0f}) {
        for (unsigned long i = 1; i <= n; i++) {
          // With m = 1001 all 1000 values are distinct; with m = 3 they collapse to 0, 1 and 2 in
          // tie groups of 333, 334 and 333.
          a[i] = static_cast<float>(i % m);
          b[i] = sign * a[i];
        }
        float d = 0, zd = 0, pd = 0, rs = 0, prs = 0;
        spear(a.data(), b.data(), n, &d, &zd, &pd, &rs, &prs);
        const float out[] = {d, zd, pd, rs};
        put("spear", out, 4);
      }
    });
}

void special() {
  run("gammln", [] {
    Source src(1);
    for (int i = 0; i < 400; i++) {
      // The first 200 arguments are positive and spread over binary exponents -10..29, from about
      // 1e-6 to 5e8. The other 200 come from value(), so negative and edge arguments occur too.
      const double x = i < 200 ? std::ldexp(std::fabs(static_cast<double>(src.uniform())) + 1e-3,
                                            src.below(40) - 10)
                               : static_cast<double>(src.value(0.3));
      put("gammln", gammln(x));
    }
  });
  run("gammq", [] {
    Source src(2);
    for (int i = 0; i < 300; i++) {
      // a lies in [0.01, 60.01] and x in [0, 80], so x falls both well below and well above a.
      const float a = std::fabs(src.uniform()) * 60.0f + 0.01f;
      const float x = std::fabs(src.uniform()) * 80.0f;
      put("gammq", gammq(a, x));
    }
  });
  run("gamma edges", [] {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (double x : {0.0, -0.0, static_cast<double>(inf), -static_cast<double>(inf)})
      put("gammln", gammln(x));
    for (float x : {0.0f, 1e-45f, 3.0f, 3e38f, inf, nan}) put("gammq inf", gammq(inf, x));
  });
  run("betai", [] {
    Source src(3);
    for (int i = 0; i < 300; i++) {
      // Both shape parameters stay positive and x stays in [0, 1], the range on which the
      // incomplete beta function is defined.
      const float a = std::fabs(src.uniform()) * 30.0f + 0.05f;
      const float b = std::fabs(src.uniform()) * 30.0f + 0.05f;
      const float x = std::fabs(src.uniform());
      put("betai", betai(a, b, x));
    }
  });
  run("erfcc probks", [] {
    Source src(4);
    for (int i = 0; i < 300; i++) {
      // Ordinary arguments span [-12, 12). The factor 3 also pushes the edge value 3e38 over to
      // infinity.
      const float x = src.value(0.2) * 3.0f;
      put("erfcc", erfcc(x));
      put("probks", probks(x));
    }
  });
  run("conversions", [] {
    Source src(5);
    for (int i = 0; i < 200; i++) {
      const float v = std::fabs(src.uniform()) * 10.0f;
      const unsigned long df = 1 + src.below(200);
      put("t_to_p", t_to_p(v, df));
      put("F_to_p", F_to_p(v, df, 1 + src.below(50)));
      // r_to_p is given df + 2, at least 3, because a correlation of that many pairs leaves df
      // degrees of freedom; two pairs would leave none.
      put("r_to_p", r_to_p(src.uniform(), df + 2));
    }
  });
}

void fitting() {
  for (double sp : kSpecials)
    run(caseName("pythag", {}, sp, 0), [=] {
      Source src(61u + static_cast<unsigned>(sp * 100));
      for (int i = 0; i < 200; i++) put("pythag", pythag(src.value(sp), src.value(sp)));
    });
  for (unsigned long n : {3ul, 30ul})
    for (double sp : kSpecials)
      run(caseName("line fits", {static_cast<long>(n)}, sp, 0), [=] {
        Source src(n * 29 + static_cast<unsigned>(sp * 100));
        std::vector<float> x(n + 1), y(n + 1), sig(n + 1);
        for (unsigned long i = 1; i <= n; i++) {
          x[i] = src.value(sp);
          y[i] = 2.0f * x[i] + src.value(sp);
          sig[i] = 0.5f + std::fabs(src.uniform());
        }
        float ave = 0, var = 0;
        avevar(x.data(), n, &ave, &var);
        put("avevar", ave);
        put("avevar", var);
        // Runs the fit first with mwt = 0 and then with mwt = 1, which weights the points by sig.
        // Both sizes used here exceed 2, so both passes take place.
        for (int mwt = 0; mwt < 2 && (mwt == 0 || n > 2); mwt++) {
          float a = 0, b = 0, siga = 0, sigb = 0, chi2 = 0, q = 0;
          fit(x.data(), y.data(), static_cast<int>(n), sig.data(), mwt, &a, &b, &siga, &sigb, &chi2,
              &q);
          const float out[] = {a, b, siga, sigb, chi2, q};
          put("fit", out, 6);
        }
        float cn = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, r = 0;
        for (unsigned long i = 1; i <= n; i++) {
          float out[3] = {0, 0, 0};
          // The count and sums are passed by reference and carry the running state from pair to
          // pair. Printing after each pair shows the first step at which two builds part.
          regr_inc(x[i], y[i], cn, sx, sy, sxx, syy, sxy, &out[0], &out[1], &out[2]);
          put("regr_inc", out, 3);
        }
        // pearsn_inc accumulates in the same variables, so they must return to zero or it would
        // continue from the regression's sums.
        cn = sx = sy = sxx = syy = sxy = 0;
        for (unsigned long i = 1; i <= n; i++) {
          pearsn_inc(x[i], y[i], cn, sx, sy, sxx, syy, sxy, &r);
          put("pearsn_inc", r);
        }
        std::vector<float> w = x;
        // crank expects ascending input and replaces it with ranks, equal values sharing their
        // mean rank: 1, 2, 2, 3 becomes 1, 2.5, 2.5, 4 with s = 6.
        sort(n, w.data());
        float s = 0;
        crank(n, w.data(), &s);
        put("crank", &w[1], static_cast<long>(n));
        put("crank s", s);
      });
  for (double sp : {0.0, 0.03})
    run(caseName("mrqmin", {}, sp, 0), [=] {
      Source src(71u + static_cast<unsigned>(sp * 100));
      const int nd = 60, ma = 6;
      float x[nd + 1], y[nd + 1], sig[nd + 1];
      for (int i = 1; i <= nd; i++) {
        x[i] = 0.2f * static_cast<float>(i);
        const float d1 = (x[i] - 4.0f) / 1.5f, d2 = (x[i] - 8.0f) / 1.0f;
        // Two Gaussian peaks, height 3 at x = 4 and height 2 at x = 8, sampled over x = 0.2..12.
        // Edge values enter only through the small noise term.
        y[i] = 3.0f * std::exp(-d1 * d1) + 2.0f * std::exp(-d2 * d2) + 0.05f * src.value(sp);
        sig[i] = 0.05f;
      }
      // Height, centre and width of each peak in turn, from index 1. The start lies near the true
      // 3, 4, 1.5, 2, 8, 1 but not on it.
      float a[ma + 1] = {0, 2.5f, 4.3f, 1.2f, 1.5f, 7.7f, 1.3f};
      int ia[ma + 1] = {0, 1, 1, 1, 1, 1, 1};
      float** covar = matrix(1, ma, 1, ma);
      float** alpha = matrix(1, ma, 1, ma);
      // A negative alamda makes the first mrqmin call set up a new fit. Later calls read and
      // update it, so it must be left alone between steps.
      float chisq = 0, alamda = -1;
      for (int it = 0; it < 8; it++) {
        mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
        put("a", &a[1], ma);
        put("chisq", chisq);
        put("alamda", alamda);
      }
      // Zero requests the closing call, which must come after the iterations and fills in the
      // covariance printed below.
      alamda = 0;
      mrqmin(x, y, sig, nd, a, ia, ma, covar, alpha, &chisq, fgauss, &alamda);
      putMatrix("covar", covar, 1, ma, 1, ma);
      putMatrix("alpha", alpha, 1, ma, 1, ma);
    });
}

// NaNs with the sign set and a payload: quiet 0xffc05678, signalling 0xff800001.
float payloadNaN(int which) {
  // Both patterns have the sign set, all exponent bits set and a nonzero mantissa. They differ in
  // the top mantissa bit, which is set for quiet and clear for signalling; without its final 1,
  // 0xff800001 would be minus infinity.
  const std::uint32_t b = which == 0 ? 0xffc05678u : 0xff800001u;
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Ordinary values with the two payload NaNs at every `every`-th element.
void fillWithPayloads(float* p, long n, Source& src, long every) {
  // Quiet and signalling NaNs alternate, starting with quiet: every = 5 puts them at offsets 4, 9,
  // 14 and so on. A run shorter than every gets none, and NaN positions take no draw from src.
  for (long i = 0; i < n; i++)
    p[i] = i % every == every - 1 ? payloadNaN((i / every) % 2) : src.value(0.0);
}

void payloadNaNs() {
  for (int n : {2, 8, 17})
    run(caseName("payload NaN gaussj", {n, 3}, 0, 0), [=] {
      Source src(7000u + n);
      float** a = matrix(1, n, 1, n);
      float** b = matrix(1, n, 1, 3);
      fill(a, 1, n, 1, n, src, 0.0);
      // Moves the diagonal to [4, 12) while the other entries stay in [-4, 4). The matrix itself
      // holds no NaN, so the payloads enter only through the right-hand sides.
      for (int i = 1; i <= n; i++) a[i][i] += 8.0f;
      // The spacing cycles through 3, 4, 2 as i grows. Over three columns that puts a quiet NaN in
      // column 3 of row 1, none in row 2 and one in column 2 of row 3.
      for (int i = 1; i <= n; i++) fillWithPayloads(&b[i][1], 3, src, i % 3 + 2);
      gaussj(a, n, b, 3);
      putMatrix("a", a, 1, n, 1, n);
      putMatrix("b", b, 1, n, 1, 3);
    });

  // A NaN off the diagonal never lets jacobi converge: the results it holds
  // are written out before it throws.
  for (int n : {5, 17})
    run(caseName("payload NaN jacobi", {n}, 0, 0), [=] {
      Source src(7100u + n);
      float** a = matrix(1, n, 1, n);
      float** v = matrix(1, n, 1, n);
      float* d = vector(1, n);
      for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++) a[i][j] = a[j][i] = src.value(0.0);
      // Only the entries above the diagonal are replaced; their mirror images keep ordinary
      // values.
      a[1][n] = payloadNaN(0);
      a[2][3] = payloadNaN(1);
      int nrot = 0;
      try {
        // While this object lives, an error that would end the process is thrown instead, so the
        // child survives to print d, v and a. The message becomes part of the dump.
        morvane::throw_on_error scope;
        jacobi(a, n, d, v, &nrot);
      } catch (const morvane::numerical_error& e) {
        std::printf("  threw %s\n", e.what());
      }
      put("d", &d[1], n);
      putMatrix("v", v, 1, n, 1, n);
      putMatrix("a", a, 1, n, 1, n);
    });

  run(caseName("payload NaN svdcmp", {9, 7}, 0, 0), [] {
    Source src(7200u);
    float** a = matrix(1, 9, 1, 7);
    float** v = matrix(1, 7, 1, 7);
    float* w = vector(1, 7);
    for (int i = 1; i <= 9; i++) fillWithPayloads(&a[i][1], 7, src, 23);
    svdcmp(a, 9, 7, w, v);
    putMatrix("u", a, 1, 9, 1, 7);
    put("w", &w[1], 7);
    putMatrix("v", v, 1, 7, 1, 7);
  });

  for (int n : {4, 10})
    run(caseName("payload NaN dense", {n}, 0, 0), [=] {
      Source src(7300u + n);
      float** a = matrix(0, n - 1, 0, n - 1);
      float** b = matrix(0, n - 1, 0, n - 1);
      float** out = matrix(0, n - 1, 0, n - 1);
      for (int i = 0; i < n; i++) {
        // The spacing grows with the row so the NaNs do not line up in one column: at n = 10, row
        // 0 has them at columns 4 and 9, row 1 at column 5 and row 5 at column 9.
        fillWithPayloads(a[i], n, src, 5 + i);
        fillWithPayloads(b[i], n, src, 7);
      }
      matrix_matrix_mult(a, b, out, n, n, n);
      putMatrix("ab", out, 0, n - 1, 0, n - 1);
      float* y = vector(0, n - 1);
      matrix_vector_mult(a, b[0], y, n, n);
      put("ax", y, n);
    });

  for (unsigned long nn : {16ul, 64ul})
    run(caseName("payload NaN four1 realft", {static_cast<long>(nn)}, 0, 0), [=] {
      Source src(7400u + nn);
      std::vector<float> d(2 * nn + 1);
      fillWithPayloads(&d[1], static_cast<long>(2 * nn), src, 11);
      // Copied before four1 overwrites d, so both transforms start from the same data. realft is
      // then given 2 * nn because it counts reals, where four1 counts complex pairs.
      std::vector<float> r = d;
      four1(d.data(), nn, 1);
      put("four1", &d[1], static_cast<long>(2 * nn));
      realft(r.data(), 2 * nn, 1);
      put("realft", &r[1], static_cast<long>(2 * nn));
    });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gFilter = argv[1];
  // Must come before any output. With full buffering nothing is written until the buffer fills or
  // is flushed, so the flushes in run decide when text leaves the process.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  // The order of these calls is the order of the dump, so changing it would misalign the output
  // with one made earlier.
  linearAlgebra();
  fourier();
  sorting();
  special();
  fitting();
  payloadNaNs();
  return 0;
}
