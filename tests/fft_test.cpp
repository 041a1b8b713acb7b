// The radix-2 transforms against a direct DFT in double, known signals, round
// trips, the packed layouts, size checks, and bit-for-bit against a plain
// transcription of the arithmetic (the library's loops are rearranged for speed).

#include "plain/fft.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "fatal.h"
#include "lanes.h"
#include "nrutil.h"
#include "same_bits.h"
#include "stat.h"
#include "uniform_values.h"

namespace {

using cd = std::complex<double>;

// ---------------------------------------------------------------------------
// Helpers.

std::vector<float> randomFloats(std::size_t n, unsigned seed) {
  return morvane_test::uniformValues(n, seed);
}

// Direct transform of interleaved complex data with the given sizes (row major,
// last fastest), exp(sign * 2 pi i sum_d j_d k_d / n_d), in double. The phase
// factors come from a table per dimension, indexed by j_d k_d mod n_d.
std::vector<cd> directDft(const std::vector<float>& data, const std::vector<unsigned long>& dims,
                          int sign) {
  const std::size_t total = data.size() / 2;
  std::vector<std::vector<cd>> roots;
  for (unsigned long n : dims) {
    std::vector<cd> r(n);
    for (unsigned long k = 0; k < n; ++k)
      r[k] = std::polar(1.0, sign * 2.0 * M_PI * static_cast<double>(k) / n);
    roots.push_back(r);
  }
  std::vector<cd> out(total);
  std::vector<unsigned long> kidx(dims.size()), jidx(dims.size());
  auto unflatten = [&](std::size_t flat, std::vector<unsigned long>& idx) {
    for (std::size_t d = dims.size(); d-- > 0;) {
      idx[d] = flat % dims[d];
      flat /= dims[d];
    }
  };
  for (std::size_t k = 0; k < total; ++k) {
    unflatten(k, kidx);
    cd sum = 0.0;
    for (std::size_t j = 0; j < total; ++j) {
      unflatten(j, jidx);
      cd phase = 1.0;
      for (std::size_t d = 0; d < dims.size(); ++d)
        phase *= roots[d][(jidx[d] * kidx[d]) % dims[d]];
      sum += cd(data[2 * j], data[2 * j + 1]) * phase;
    }
    out[k] = sum;
  }
  return out;
}

// Float rounding of an FFT of n points grows like eps * log2(n) * |x| sqrt(n).
double tolerance(std::size_t n) {
  return 2e-7 * (std::log2(static_cast<double>(n)) + 1.0) * std::sqrt(static_cast<double>(n)) * 4.0;
}

using morvane_test::expectSameBits;
using morvane_test::Nans;

struct Tensor {
  unsigned long n1, n2, n3;
  float*** t;
  float** edge;
  Tensor(unsigned long a, unsigned long b, unsigned long c) : n1(a), n2(b), n3(c) {
    t = f3tensor(1, static_cast<long>(a), 1, static_cast<long>(b), 1, static_cast<long>(c));
    edge = matrix(1, static_cast<long>(a), 1, 2 * static_cast<long>(b));
  }
  ~Tensor() {
    free_f3tensor(t, 1, static_cast<long>(n1), 1, static_cast<long>(n2), 1, static_cast<long>(n3));
    free_matrix(edge, 1, static_cast<long>(n1), 1, 2 * static_cast<long>(n2));
  }
  float* block() { return &t[1][1][1]; }
  float* edgeBlock() { return &edge[1][1]; }
  std::size_t size() const { return n1 * n2 * n3; }
};

const int kSigns[] = {1, -1};

// ---------------------------------------------------------------------------
// four1

TEST(Four1, MatchesDirectDftForEveryPowerOfTwoUpTo1024) {
  for (unsigned long n = 1; n <= 1024; n *= 2) {
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << "N = " << n << ", sign " << sign);
      std::vector<float> x = randomFloats(2 * n, static_cast<unsigned>(n));
      const std::vector<cd> want = directDft(x, {n}, sign);
      four1(x.data() - 1, n, sign);
      double err = 0.0;
      for (unsigned long k = 0; k < n; ++k)
        err = std::max(err, std::abs(cd(x[2 * k], x[2 * k + 1]) - want[k]));
      EXPECT_LT(err, tolerance(n));
    }
  }
}

TEST(Four1, KnownSignals) {
  const unsigned long n = 64;
  for (int sign : kSigns) {
    SCOPED_TRACE(sign);
    // Unit impulse: every element exactly 1 + 0i.
    std::vector<float> x(2 * n, 0.0f);
    x[0] = 1.0f;
    four1(x.data() - 1, n, sign);
    for (unsigned long k = 0; k < n; ++k) {
      ASSERT_EQ(x[2 * k], 1.0f);
      ASSERT_EQ(x[2 * k + 1], 0.0f);
    }
    // Constant: N + 0i in the first element, exactly, and 0 elsewhere.
    std::vector<float> c(2 * n, 0.0f);
    for (unsigned long k = 0; k < n; ++k) c[2 * k] = 1.0f;
    four1(c.data() - 1, n, sign);
    EXPECT_EQ(c[0], static_cast<float>(n));
    EXPECT_EQ(c[1], 0.0f);
    for (unsigned long k = 2; k < 2 * n; ++k) EXPECT_NEAR(c[k], 0.0f, 1e-5);
  }
  // x_j = exp(-2 pi i j q / N): the peak at element q + 1 for sign +1, at
  // N - q + 1 for sign -1.
  for (unsigned long q : {1ul, 5ul, 31ul, 63ul}) {
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << "q = " << q << ", sign " << sign);
      std::vector<float> x(2 * n);
      for (unsigned long j = 0; j < n; ++j) {
        const cd v = std::polar(1.0, -2.0 * M_PI * static_cast<double>(j * q) / n);
        x[2 * j] = static_cast<float>(v.real());
        x[2 * j + 1] = static_cast<float>(v.imag());
      }
      four1(x.data() - 1, n, sign);
      const unsigned long peak = sign == 1 ? q : (n - q) % n;  // 0-based element
      for (unsigned long k = 0; k < n; ++k) {
        EXPECT_NEAR(x[2 * k], k == peak ? static_cast<double>(n) : 0.0, 2e-5 * n);
        EXPECT_NEAR(x[2 * k + 1], 0.0, 2e-5 * n);
      }
    }
  }
}

TEST(Four1, SingleElementIsUnchanged) {
  std::vector<float> x = {3.5f, -1.25f};
  four1(x.data() - 1, 1, 1);
  EXPECT_EQ(x[0], 3.5f);
  EXPECT_EQ(x[1], -1.25f);
}

// ---------------------------------------------------------------------------
// realft

TEST(Realft, PackedHalfSpectrumMatchesDirectDft) {
  for (unsigned long n = 2; n <= 1024; n *= 2) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    const std::vector<float> real = randomFloats(n, static_cast<unsigned>(n + 7));
    std::vector<float> complex(2 * n, 0.0f);
    for (unsigned long j = 0; j < n; ++j) complex[2 * j] = real[j];
    const std::vector<cd> want = directDft(complex, {n}, 1);
    std::vector<float> x = real;
    realft(x.data() - 1, n, 1);
    const double tol = tolerance(n);
    EXPECT_NEAR(x[0], want[0].real(), tol);      // F_0
    EXPECT_NEAR(x[1], want[n / 2].real(), tol);  // F_(n/2)
    for (unsigned long k = 1; k < n / 2; ++k) {
      EXPECT_NEAR(x[2 * k], want[k].real(), tol) << "k = " << k;
      EXPECT_NEAR(x[2 * k + 1], want[k].imag(), tol) << "k = " << k;
    }
  }
}

TEST(Realft, TwoPointsGiveSumAndDifference) {
  std::vector<float> x = {3.0f, 0.5f};
  realft(x.data() - 1, 2, 1);
  EXPECT_EQ(x[0], 3.5f);
  EXPECT_EQ(x[1], 2.5f);
}

// At n = 4 the untangling loop has no pair to combine: the second complex
// output is the half-length transform's, untouched, so its real part is exactly 0.
TEST(Realft, FourPointsSkipTheUntanglingLoop) {
  std::vector<float> x = {1.0f, 0.0f, 1.0f, 1.0f};
  realft(x.data() - 1, 4, 1);
  EXPECT_EQ(x, std::vector<float>({3.0f, 1.0f, 0.0f, -1.0f}));
  EXPECT_FALSE(std::signbit(x[2]));
}

TEST(Realft, AnySignOtherThanOneIsTheInverse) {
  const std::vector<float> packed = randomFloats(256, 3);
  std::vector<float> want = packed;
  realft(want.data() - 1, 256, -1);
  for (int sign : {0, 2, -7}) {
    std::vector<float> x = packed;
    realft(x.data() - 1, 256, sign);
    expectSameBits(x, want, "result");
  }
}

// ---------------------------------------------------------------------------
// fourn

TEST(Fourn, MatchesDirectDft) {
  const std::vector<std::vector<unsigned long>> shapes = {
      {1}, {256}, {8, 32}, {32, 1}, {4, 8, 2}, {1, 16, 4}, {2, 2, 2, 2}};
  for (const auto& dims : shapes) {
    unsigned long total = 1;
    for (unsigned long d : dims) total *= d;
    std::vector<unsigned long> nn = {0};
    nn.insert(nn.end(), dims.begin(), dims.end());
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << dims.size() << " dims, " << total << " elements");
      std::vector<float> x = randomFloats(2 * total, static_cast<unsigned>(total + dims.size()));
      const std::vector<cd> want = directDft(x, dims, sign);
      fourn(x.data() - 1, nn.data(), static_cast<int>(dims.size()), sign);
      double err = 0.0;
      for (unsigned long k = 0; k < total; ++k)
        err = std::max(err, std::abs(cd(x[2 * k], x[2 * k + 1]) - want[k]));
      EXPECT_LT(err, tolerance(total));
    }
  }
}

TEST(Fourn, OneDimensionAgreesWithFour1) {
  std::vector<float> a = randomFloats(2 * 512, 11), b = a;
  unsigned long nn[2] = {0, 512};
  four1(a.data() - 1, 512, 1);
  fourn(b.data() - 1, nn, 1, 1);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tolerance(512));
}

// ---------------------------------------------------------------------------
// rlft3

TEST(Rlft3, HalfSpectrumAndEdgePlaneMatchDirectDft) {
  const unsigned long shapes[][3] = {{4, 8, 16}, {1, 8, 16}, {1, 1, 2}, {2, 2, 2}, {8, 1, 8}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << "x" << s[2]);
    Tensor t(s[0], s[1], s[2]);
    const std::vector<float> real = randomFloats(t.size(), static_cast<unsigned>(t.size()));
    std::memcpy(t.block(), real.data(), real.size() * sizeof(float));
    std::vector<float> complex(2 * t.size(), 0.0f);
    for (std::size_t k = 0; k < t.size(); ++k) complex[2 * k] = real[k];
    const std::vector<cd> want = directDft(complex, {s[0], s[1], s[2]}, 1);
    rlft3(t.t, t.edge, s[0], s[1], s[2], 1);
    const double tol = tolerance(t.size());
    for (unsigned long i = 1; i <= s[0]; ++i)
      for (unsigned long j = 1; j <= s[1]; ++j) {
        const std::size_t row = ((i - 1) * s[1] + (j - 1)) * s[2];
        for (unsigned long k = 1; k <= s[2] / 2; ++k) {
          const cd w = want[row + k - 1];
          EXPECT_NEAR(t.t[i][j][2 * k - 1], w.real(), tol) << i << "," << j << "," << k;
          EXPECT_NEAR(t.t[i][j][2 * k], w.imag(), tol) << i << "," << j << "," << k;
        }
        const cd edge = want[row + s[2] / 2];
        EXPECT_NEAR(t.edge[i][2 * j - 1], edge.real(), tol) << "edge " << i << "," << j;
        EXPECT_NEAR(t.edge[i][2 * j], edge.imag(), tol) << "edge " << i << "," << j;
      }
  }
}

// A 2 x 2 x 4 tensor whose elements, and a spare row, lie in memory shared with
// the child of a death test, so that the parent sees whatever the child wrote.
struct SharedTensor {
  static constexpr unsigned long kN1 = 2, kN2 = 2, kN3 = 4, kFloats = kN1 * kN2 * kN3 + kN3;
  float* shared;  // the block, then the spare row
  float* rows[kN1 * kN2];
  float** planes[kN1];
  float*** t;
  SharedTensor() {
    void* p = mmap(nullptr, kFloats * sizeof(float), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared = p == MAP_FAILED ? nullptr : static_cast<float*>(p);
    for (unsigned long k = 0; k < kFloats && shared; ++k) shared[k] = static_cast<float>(k + 1);
    for (unsigned long r = 0; r < kN1 * kN2; ++r) rows[r] = shared + r * kN3 - 1;
    for (unsigned long i = 0; i < kN1; ++i) planes[i] = rows + i * kN2 - 1;
    t = planes - 1;
  }
  ~SharedTensor() {
    if (shared) munmap(shared, kFloats * sizeof(float));
  }
  float* spareRow() { return shared + kN1 * kN2 * kN3 - 1; }
  bool untouched() const {
    for (unsigned long k = 0; k < kFloats; ++k)
      if (shared[k] != static_cast<float>(k + 1)) return false;
    return true;
  }
};

// The untangling step reaches every row through its pointer, so every row
// pointer must sit where one row-major block puts it. Otherwise the process
// ends with status 1 and no output before any element is touched, wherever
// the stray row is: the first and last elements alone do not show it.
TEST(Rlft3, RowsThatAreNotOneBlockEndTheProcessSilently) {
  struct Case {
    const char* name;
    void (*redirect)(SharedTensor&);
  } cases[] = {
      {"row (2, 1) elsewhere", [](SharedTensor& s) { s.t[2][1] = s.spareRow(); }},
      {"row (2, 1) repeats row (1, 2)", [](SharedTensor& s) { s.t[2][1] = s.t[1][2]; }},
      {"rows (1, 2) and (2, 1) exchanged",
       [](SharedTensor& s) { std::swap(s.t[1][2], s.t[2][1]); }},
      {"row (1, 2) one element late", [](SharedTensor& s) { s.t[1][2] += 1; }},
      {"last row elsewhere", [](SharedTensor& s) { s.t[2][2] = s.spareRow(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedTensor s;
    ASSERT_NE(s.shared, nullptr);
    float** edge = matrix(1, 2, 1, 4);
    c.redirect(s);
    EXPECT_EXIT_WITH_OUTPUT(rlft3(s.t, edge, 2, 2, 4, 1), 1, "");
    EXPECT_TRUE(s.untouched());
    free_matrix(edge, 1, 2, 1, 4);
  }
}

// ---------------------------------------------------------------------------
// All four: round trips with their scale factors.

TEST(RoundTrip, InverseOfForwardIsTheInputTimesTheScale) {
  const auto check = [](const std::vector<float>& in, const float* out, double scale) {
    double err = 0.0;
    for (std::size_t k = 0; k < in.size(); ++k)
      err = std::max(err, std::fabs(out[k] / scale - in[k]));
    EXPECT_LT(err, 3e-6 * std::log2(static_cast<double>(in.size())));
  };
  {
    std::vector<float> in = randomFloats(2 * 1024, 21), x = in;
    four1(x.data() - 1, 1024, 1);
    four1(x.data() - 1, 1024, -1);
    check(in, x.data(), 1024);
  }
  {
    std::vector<float> in = randomFloats(1024, 22), x = in;
    realft(x.data() - 1, 1024, 1);
    realft(x.data() - 1, 1024, -1);
    check(in, x.data(), 512);
  }
  {
    std::vector<float> in = randomFloats(2 * 8 * 4 * 16, 23), x = in;
    unsigned long nn[4] = {0, 8, 4, 16};
    fourn(x.data() - 1, nn, 3, 1);
    fourn(x.data() - 1, nn, 3, -1);
    check(in, x.data(), 8 * 4 * 16);
  }
  for (unsigned long n1 : {1ul, 4ul}) {
    Tensor t(n1, 8, 16);
    const std::vector<float> in = randomFloats(t.size(), 24);
    std::memcpy(t.block(), in.data(), in.size() * sizeof(float));
    rlft3(t.t, t.edge, n1, 8, 16, 1);
    rlft3(t.t, t.edge, n1, 8, 16, -1);
    check(in, t.block(), t.size() / 2.0);
  }
}

// ---------------------------------------------------------------------------
// Bit for bit against the plain transcription.

// fourn: beyond the small shapes, a last dimension past one block of passes and
// the 2^16 floats transformed run by run, a stride of two elements, strides of
// many with runs in blocks, and a cube whose first dimension sweeps it all.
// Then strides of four elements, and of eight and more (the widest vectors)
// with one pass up to ten, in sweeps of one to four, within a block and past
// it; and last dimensions of eight elements and more, past a block too, among
// them runs of 2^8 and 2^11 elements, reordered and passed run by run; runs
// of 2^9 elements, eight at a time, and a second dimension too long to be
// reordered with the runs of the last; cubes past L2 whose first dimension's
// items (up to 2^16 floats) are reordered in pairs.
const std::vector<std::vector<unsigned long>> kFournShapes = {
    {1},          {64},      {16, 16},    {1, 32},     {32, 1},     {8, 4, 16},  {16, 16, 16},
    {2, 1, 4, 8}, {4096},    {1ul << 16}, {2, 8192},   {512, 8},    {256, 2},    {64, 64, 64},
    {8, 2048, 2}, {2, 8},    {4, 8},      {8, 8},      {32, 8},     {64, 16},    {128, 8},
    {256, 16},    {1024, 8}, {2, 2, 8},   {4, 4096},   {32, 2, 64}, {128, 1, 8}, {64, 4},
    {8},          {16},      {32},        {128},       {2048},      {8192},      {8, 256},
    {2, 2048},    {8, 512},  {2048, 16},  {8, 64, 512}};

// rlft3: the last size from 2 (the edge column only) through 4 (the middle
// column only), 8, 16 and 32 (a few pairs beside them) up; first and second
// sizes of 1; a box past L2.
const unsigned long kBoxes[][3] = {
    {1, 1, 2},    {1, 16, 32},   {4, 8, 16},  {8, 8, 8},     {2, 4, 64},   {32, 32, 64},
    {1, 64, 512}, {2, 2, 16384}, {1, 1, 4},   {2, 1, 8},     {4, 1, 16},   {1, 2, 2},
    {2, 2, 4},    {4, 2, 32},    {1, 4, 128}, {16, 4, 1024}, {32, 64, 256}};

// Infinities and NaNs set in an input: (value, position as a fraction of the
// array) pairs. The library must give the plain transcription's NaN-ness and
// the same bits of every other output, every NaN written as 0xffc00000.
using Specials = std::vector<std::pair<float, double>>;

const Specials kNoSpecials = {};

std::vector<Specials> nonFiniteCases() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {{{inf, 0.3}}, {{-inf, 0.0}, {inf, 0.71}}, {{nan, 0.5}}, {{-nan, 0.99}, {inf, 0.2}}};
}

std::vector<float> withSpecials(std::vector<float> v, const Specials& c) {
  for (const auto& [value, at] : c) v[static_cast<std::size_t>(at * (v.size() - 1))] = value;
  return v;
}

Nans nansOf(const Specials& c) { return c.empty() ? Nans::kAsTheyStand : Nans::kCanonical; }

// Every length up to 2^17 (the blocked passes change at 2^11 and 2^16) and, for
// finite data, 2^20, where three levels of blocks and a few whole sweeps run.
void four1AgainstPlain(const Specials& c, unsigned salt) {
  std::vector<unsigned long> lengths;
  for (unsigned long n = 1; n <= (1ul << 17); n *= 2) lengths.push_back(n);
  if (c.empty()) lengths.push_back(1ul << 20);
  for (unsigned long n : lengths)
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << "N = " << n << ", sign " << sign);
      std::vector<float> a =
          withSpecials(randomFloats(2 * n, static_cast<unsigned>(3 * n) + salt), c);
      std::vector<float> b = a;
      four1(a.data() - 1, n, sign);
      plain::four1(b.data() - 1, n, sign);
      expectSameBits(a, b, "four1", nansOf(c));
    }
}

void realftAgainstPlain(const Specials& c, unsigned salt) {
  for (unsigned long n = 2; n <= (c.empty() ? 1ul << 16 : 1ul << 17); n *= 2)
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << ", sign " << sign);
      std::vector<float> a = withSpecials(randomFloats(n, static_cast<unsigned>(5 * n) + salt), c);
      std::vector<float> b = a;
      realft(a.data() - 1, n, sign);
      plain::realft(b.data() - 1, n, sign);
      expectSameBits(a, b, "realft", nansOf(c));
    }
}

void fournAgainstPlain(const Specials& c, unsigned salt) {
  for (const auto& dims : kFournShapes)
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << dims.size() << " dims, sign " << sign);
      unsigned long total = 1;
      for (unsigned long d : dims) total *= d;
      std::vector<unsigned long> nn = {0};
      nn.insert(nn.end(), dims.begin(), dims.end());
      std::vector<float> a =
          withSpecials(randomFloats(2 * total, static_cast<unsigned>(total) + salt), c);
      std::vector<float> b = a;
      fourn(a.data() - 1, nn.data(), static_cast<int>(dims.size()), sign);
      plain::fourn(b.data() - 1, nn.data(), static_cast<int>(dims.size()), sign);
      expectSameBits(a, b, "fourn", nansOf(c));
    }
}

void rlft3AgainstPlain(const Specials& c, unsigned salt) {
  for (const auto& s : kBoxes)
    for (int sign : kSigns) {
      SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << ", sign " << sign);
      Tensor a(s[0], s[1], s[2]), b(s[0], s[1], s[2]);
      const std::vector<float> in =
          withSpecials(randomFloats(a.size(), static_cast<unsigned>(a.size()) + salt), c);
      const std::vector<float> edge = withSpecials(randomFloats(2 * s[0] * s[1], 99 - salt), c);
      for (Tensor* t : {&a, &b}) {
        std::memcpy(t->block(), in.data(), in.size() * sizeof(float));
        std::memcpy(t->edgeBlock(), edge.data(), edge.size() * sizeof(float));
      }
      rlft3(a.t, a.edge, s[0], s[1], s[2], sign);
      plain::rlft3(b.t, b.edge, s[0], s[1], s[2], sign);
      expectSameBits(a.block(), b.block(), a.size(), "rlft3 data", nansOf(c));
      expectSameBits(a.edgeBlock(), b.edgeBlock(), edge.size(), "rlft3 edge", nansOf(c));
    }
}

struct Transform {
  const char* label;
  void (*againstPlain)(const Specials&, unsigned);
  std::string name() const { return label; }
};

const Transform kTransforms[] = {{"four1", four1AgainstPlain},
                                 {"realft", realftAgainstPlain},
                                 {"fourn", fournAgainstPlain},
                                 {"rlft3", rlft3AgainstPlain}};

using TransformPlain = morvane_test::AtEveryLevel<Transform>;

TEST_P(TransformPlain, BitForBit) { shape().againstPlain(kNoSpecials, 0); }

TEST_P(TransformPlain, NonFiniteInputsBitForBit) {
  unsigned salt = 1;
  for (const Specials& c : nonFiniteCases()) {
    SCOPED_TRACE(::testing::Message() << "non-finite case " << salt);
    shape().againstPlain(c, salt++);
  }
}

INSTANTIATE_TEST_SUITE_P(Transforms, TransformPlain,
                         testing::ValuesIn(morvane_test::atEveryLevel(kTransforms)),
                         morvane_test::shapeAndLevel<Transform>);

// Zeros of either sign, at 8 and 16 points (the lengths the first vector passes
// take whole): every output is a zero whose sign only the order of the
// additions decides, so a single swapped operand shows.
void signedZerosAgainstPlain() {
  const std::vector<std::vector<unsigned long>> shapes = {{8}, {16}, {2, 4}, {4, 4}, {2, 8}};
  // Sign patterns of the zeros, one bit per float (bit k for float k mod 32).
  const std::uint32_t patterns[] = {0xffffffffu, 0x00000000u, 0xaaaaaaaau, 0x0f0f33c5u};
  for (const std::uint32_t pattern : patterns)
    for (const auto& dims : shapes)
      for (int sign : kSigns) {
        unsigned long total = 1;
        for (unsigned long d : dims) total *= d;
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "signs 0x" << pattern << std::dec << ", " << dims.size()
                     << " dims of " << total << ", sign " << sign);
        std::vector<float> a(2 * total);
        for (std::size_t k = 0; k < a.size(); ++k) a[k] = (pattern >> (k % 32)) & 1 ? -0.0f : 0.0f;
        std::vector<float> b = a;
        std::vector<unsigned long> nn = {0};
        nn.insert(nn.end(), dims.begin(), dims.end());
        if (dims.size() == 1) {
          std::vector<float> c = a, d = a;
          four1(c.data() - 1, total, sign);
          plain::four1(d.data() - 1, total, sign);
          expectSameBits(c, d, "four1");
        }
        fourn(a.data() - 1, nn.data(), static_cast<int>(dims.size()), sign);
        plain::fourn(b.data() - 1, nn.data(), static_cast<int>(dims.size()), sign);
        expectSameBits(a, b, "fourn");
      }
}

// 2^21 points: the passes past the largest twiddle table (2^19 factors) take
// their factors from the recurrence, as the plain transcription does throughout.
void pastTheTwiddleTablesAgainstPlain() {
  const unsigned long n = 1ul << 21;
  std::vector<float> a = randomFloats(2 * n, 21), b = a;
  four1(a.data() - 1, n, -1);
  plain::four1(b.data() - 1, n, -1);
  expectSameBits(a, b, "four1");
}

struct Special {
  const char* label;
  void (*againstPlain)();
  std::string name() const { return label; }
};

const Special kSpecialInputs[] = {{"SignedZeros", signedZerosAgainstPlain},
                                  {"PastTheTwiddleTables", pastTheTwiddleTablesAgainstPlain}};

using SpecialPlain = morvane_test::AtEveryLevel<Special>;

TEST_P(SpecialPlain, BitForBit) { shape().againstPlain(); }

INSTANTIATE_TEST_SUITE_P(Inputs, SpecialPlain,
                         testing::ValuesIn(morvane_test::atEveryLevel(kSpecialInputs)),
                         morvane_test::shapeAndLevel<Special>);

// ---------------------------------------------------------------------------
// Sizes the radix-2 arithmetic cannot handle end through nrerror.

TEST(SizeCheckDeathTest, NonPowersOfTwoAreFatal) {
  std::vector<float> buf(2 * 64 + 2, 0.0f);
  float* d = buf.data();
  EXPECT_NR_FATAL(four1(d, 0, 1), "four1: length is not a power of 2");
  EXPECT_NR_FATAL(four1(d, 3, 1), "four1: length is not a power of 2");
  EXPECT_NR_FATAL(four1(d, 24, -1), "four1: length is not a power of 2");
  const char* realftMessage = "realft: length is not a power of 2 of at least 2";
  EXPECT_NR_FATAL(realft(d, 0, 1), realftMessage);
  EXPECT_NR_FATAL(realft(d, 1, 1), realftMessage);
  EXPECT_NR_FATAL(realft(d, 12, -1), realftMessage);
  unsigned long bad[4] = {0, 4, 3, 2};
  EXPECT_NR_FATAL(fourn(d, bad, 3, 1), "fourn: a dimension size is not a power of 2");
  unsigned long zero[3] = {0, 8, 0};
  EXPECT_NR_FATAL(fourn(d, zero, 2, 1), "fourn: a dimension size is not a power of 2");
  Tensor t(4, 4, 4);
  const char* rlft3Message = "rlft3: sizes must be powers of 2, the last at least 2";
  EXPECT_NR_FATAL(rlft3(t.t, t.edge, 4, 4, 1, 1), rlft3Message);
  EXPECT_NR_FATAL(rlft3(t.t, t.edge, 3, 4, 4, 1), rlft3Message);
  EXPECT_NR_FATAL(rlft3(t.t, t.edge, 4, 0, 4, -1), rlft3Message);
  EXPECT_NR_FATAL(rlft3(t.t, t.edge, 4, 4, 3, 1), rlft3Message);
}

}  // namespace
