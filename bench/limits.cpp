// The machine's limits that bound the routines' times, measured in one process
// on one CPU, and single calls of the routines for instruction counting.
//
//   limits               clock, memory bandwidth by working-set size, the
//                        latency of the dependent chains the formulas prescribe,
//                        jacobi's chain with the work done between its links,
//                        the sweeps of svdcmp's reduction alone, and its row
//                        reflection's pass on one block in L1
//   limits call NAME [T] T calls (default 1) of a routine on the case the
//                        performance page names (inputs made first), for
//                        valgrind --tool=callgrind --toggle-collect='ROUTINE*';
//                        the count of 2 calls less that of 1 leaves out the
//                        work done once per process (twiddle tables)
//   limits list          the names `call` accepts
//
// Figures are minima over repetitions (the machine is shared; the minimum is
// the run least disturbed by other programs).

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "simd/simd.h"
#include "stat.h"
#include "svd/row_dots_lanes.h"
#include "svd/streaming_kernels.h"
#include "uniform_values.h"

#ifdef MORVANE_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Minimum over `trials` of the seconds one run of f takes.
double fastest(int trials, const std::function<void()>& f) {
  double best = 1e30;
  for (int t = 0; t < trials; ++t) {
    const Clock::time_point start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Cycles a second from a chain of dependent integer additions (one a cycle).
double clockHz() {
  constexpr long kIterations = 50000000;
  const double s = fastest(5, [] {
    long x = 0;
    for (long i = 0; i < kIterations; ++i)
      asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
    morvane_bench::keep(x);
  });
  return 4.0 * kIterations / s;
}

// STREAM's copy (a = b, 8 bytes an element moved) and triad (a = b + s c,
// 12 bytes) over arrays of `bytes` each, repeated to some 20 ms a run.
void bandwidth() {
  std::printf("\nbandwidth (GB/s; copy counts 8 bytes an element, triad 12)\n");
  std::printf("  %-12s %8s %8s\n", "array", "copy", "triad");
  for (const std::size_t bytes : {16u << 10, 256u << 10, 4u << 20, 16u << 20, 256u << 20}) {
    const std::size_t n = bytes / sizeof(float);
    // b and c start 1 KiB and 2 KiB past a's offset within a page, so that no
    // load shares the low address bits of the store beside it (4K aliasing).
    morvane_bench::Aligned<float> a(n), b(n, 1024), c(n, 2048);
    for (std::size_t i = 0; i < n; ++i) b.data()[i] = c.data()[i] = 1.0f + i % 7;
    const int reps = static_cast<int>(std::max<std::size_t>(1, (400u << 20) / bytes));
    const double copy = fastest(7, [&] {
      for (int r = 0; r < reps; ++r) {
        std::memcpy(a.data(), b.data(), bytes);
        benchmark::ClobberMemory();
      }
    });
    float* const pa = a.data();
    const float* const pb = b.data();
    const float* const pc = c.data();
    const double triad = fastest(7, [&] {
      const __m128 s = _mm_set1_ps(3.0f);
      for (int r = 0; r < reps; ++r) {
        for (std::size_t i = 0; i < n; i += 8) {
          const __m128 x0 = _mm_add_ps(_mm_load_ps(pb + i), _mm_mul_ps(s, _mm_load_ps(pc + i)));
          const __m128 x1 =
              _mm_add_ps(_mm_load_ps(pb + i + 4), _mm_mul_ps(s, _mm_load_ps(pc + i + 4)));
          _mm_store_ps(pa + i, x0);
          _mm_store_ps(pa + i + 4, x1);
        }
        benchmark::ClobberMemory();
      }
    });
    std::printf("  %7zu KiB %8.1f %8.1f\n", bytes >> 10, 2.0 * bytes * reps / copy / 1e9,
                3.0 * bytes * reps / triad / 1e9);
  }
}

// jacobi's rotation of the element apq, s and tau, as the sweep forms them:
// the tangent t from theta = h / (2 apq), then c, s and tau, with h held
// fixed; the next element of the row, next - (next tau + y) s, closes a link
// of its chain (next and y held fixed too).
struct JacobiRotation {
  float s, tau;
};
constexpr float kJacobiH = 2.0f, kJacobiNext = 0.45f, kJacobiY = 0.01f;
__attribute__((always_inline)) inline JacobiRotation jacobiRotation(float apq) {
  const float h = kJacobiH;
  const float g = 100.0f * std::fabs(apq);
  float t = apq / h;
  if (std::fabs(h) + g != std::fabs(h)) {
    const float theta = static_cast<float>(0.5 * static_cast<double>(h) / static_cast<double>(apq));
    t = static_cast<float>(
        1.0 / (static_cast<double>(std::fabs(theta)) + std::sqrt(1.0 + theta * theta)));
    if (theta < 0.0f) t = -t;
  }
  const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(1.0f + t * t)));
  const float s = t * c;
  return {s, static_cast<float>(static_cast<double>(s) / (1.0 + c))};
}

// Latency of one link of a dependent chain, and the time per point of the same
// work over independent points.
void chains(double hz) {
  constexpr int kLinks = 2000000;
  std::printf("\nchains (one link's latency; ns and cycles)\n");
  const auto show = [hz](const char* what, double seconds, int links) {
    std::printf("  %-44s %7.2f ns %7.1f cycles\n", what, seconds / links * 1e9,
                seconds / links * hz);
  };
  volatile double seed = 0.5;
  // x0, step(x0), step(step(x0)), ...: each link waits for the one before.
  const auto chain = [&](const char* what, auto x0, auto step) {
    show(what,
         fastest(5,
                 [&] {
                   auto x = x0;
                   for (int i = 0; i < kLinks; ++i) x = step(x);
                   morvane_bench::keep(x);
                 }),
         kLinks);
  };
  const double d0 = seed;
  const float f0 = static_cast<float>(d0);
  chain("divsd (x = 1.75 / x)", d0, [](double x) { return 1.75 / x; });
  chain("divss (x = 1.75f / x)", f0, [](float x) { return 1.75f / x; });
  chain("sqrtsd (x = sqrt(x + 1))", d0, [](double x) { return std::sqrt(x + 1.0); });
  chain("addsd (x = x + 1)", d0, [](double x) {
    x = x + 1.0;
    asm volatile("" : "+x"(x));  // kept a real addition, one a link
    return x;
  });
  chain("exp, dependent (x = exp(-x))", d0, [](double x) { return std::exp(-x); });
  chain("log, dependent (x = log(x + 2))", d0, [](double x) { return std::log(x + 2.0); });
  chain("erfcc, dependent (x = erfcc(x))", f0, [](float x) { return erfcc(x); });
  chain("gammln, dependent (x = 1.5 + gammln(x) / 1024)", d0 + 1.0,
        [](double x) { return 1.5 + gammln(x) / 1024.0; });
  // jacobi's chain from one rotation to the next: the tangent t from
  // theta = h / (2 apq), then c, s and tau, and the next element of the row,
  // next - (next tau + y) s, as the sweep forms them (h, next and y held fixed).
  chain("jacobi rotation (apq to the next apq)", f0, [](float apq) {
    const JacobiRotation r = jacobiRotation(apq);
    return kJacobiNext - (kJacobiNext * r.tau + kJacobiY) * r.s;
  });
  // svdcmp's chase step, from (f, x, c, s) to the next as the sweep forms them:
  // two hypotenuses in a row, the quotients, products and reciprocal between
  // them (the next superdiagonal and diagonal entries held fixed).
  struct Chase {
    float f, x, c, s;
  };
  const auto hypotenuse = [](float a, float b) {
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) {
      const float r = absb / absa;
      return absa * static_cast<float>(std::sqrt(1.0 + static_cast<double>(r * r)));
    }
    if (absb == 0.0f) return 0.0f;
    const float r = absa / absb;
    return absb * static_cast<float>(std::sqrt(1.0 + static_cast<double>(r * r)));
  };
  chain("svdcmp chase step (f, x, c, s to the next)", Chase{f0, 1.0f, 1.0f, 1.0f},
        [hypotenuse](Chase q) {
          float g = 0.3f, y = 0.9f;
          float h = q.s * g;
          g = q.c * g;
          float z = hypotenuse(q.f, h);
          float c = q.f / z, s = h / z;
          float f = q.x * c + g * s;
          g = g * c - q.x * s;
          h = y * s;
          y = y * c;
          z = hypotenuse(f, h);
          if (z != 0.0f) {
            z = 1.0f / z;
            c = f * z;
            s = h * z;
          }
          return Chase{c * g + s * y, c * y - s * g, c, s};
        });
  // The benchmark's grids, point after point: the calls overlap as far as the
  // processor's reorder window lets them.
  std::vector<float> ex(1001);
  for (int i = 0; i <= 1000; ++i) ex[i] = -5.0f + 0.01f * static_cast<float>(i);
  std::vector<double> gx(1000);
  for (int i = 0; i < 1000; ++i) gx[i] = 0.1 + (100.0 - 0.1) * i / 999.0;
  constexpr int kSweeps = 2000;
  // f(x) at every point of `grid`, kSweeps times over.
  const auto overGrid = [&](const char* what, const auto& grid, auto f) {
    show(what,
         fastest(5,
                 [&] {
                   for (int s = 0; s < kSweeps; ++s)
                     for (const auto x : grid) f(x);
                 }),
         kSweeps * static_cast<int>(grid.size()));
  };
  overGrid("erfcc over the grid, per point", ex, [](float x) { morvane_bench::keep(erfcc(x)); });
  overGrid("exp over the same exponents, per point", ex,
           [](float x) { morvane_bench::keep(std::exp(-static_cast<double>(x * x))); });
  overGrid("gammln over the grid, per point", gx, [](double x) { morvane_bench::keep(gammln(x)); });
  overGrid("2 log over the same arguments, per point", gx, [](double x) {
    morvane_bench::keep(std::log(x + 5.5));
    morvane_bench::keep(std::log(2.5066282746310005 * 1.000000000190015 / x));
  });
}

// The vector instructions of four of four1's butterflies with AVX-512, as the
// passes issue them (widening, swap of the parts, two double products, their
// sum, narrowing, then the float difference and sum), in registers and with
// no dependence between copies: the throughput of the prescribed arithmetic
// alone, without loads, stores, factors or latency. Then the conversions alone
// and the three additions alone, which share the same pipes. The sources are
// zeroed first (zeroing idioms, which take no pipe), so that no operand is
// subnormal.
void butterflyMix(double hz) {
  if (!__builtin_cpu_supports("avx512f")) return;
  std::printf("\nfour1's butterfly with AVX-512 (cycles for four butterflies, no dependences)\n");
  constexpr long kIterations = 10000000;
#define MORVANE_REP4(x) x x x x
#define MORVANE_ZERO(r) "vxorps %%xmm" #r ", %%xmm" #r ", %%xmm" #r "\n"
#define MORVANE_MIX(what, body)                                                                    \
  std::printf("  %-44s %7.2f cycles\n", what,                                                      \
              fastest(5,                                                                           \
                      [] {                                                                         \
                        for (long i = 0; i < kIterations; ++i)                                     \
                          asm volatile(MORVANE_ZERO(2) MORVANE_ZERO(4) MORVANE_ZERO(               \
                                           6) MORVANE_ZERO(7) MORVANE_ZERO(9) MORVANE_ZERO(11)     \
                                           MORVANE_ZERO(12) MORVANE_ZERO(14) MORVANE_REP4(body)::  \
                                               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",   \
                                                 "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", \
                                                 "xmm12", "xmm13", "xmm14", "xmm15");              \
                      }) *                                                                         \
                  hz / (4.0 * kIterations))
  MORVANE_MIX("the butterfly's eight instructions",
              "vcvtps2pd %%ymm2, %%zmm3\n vpermilpd $0x55, %%zmm4, %%zmm5\n"
              "vmulpd %%zmm6, %%zmm7, %%zmm8\n vmulpd %%zmm6, %%zmm9, %%zmm10\n"
              "vaddpd %%zmm11, %%zmm12, %%zmm13\n vcvtpd2ps %%zmm14, %%ymm15\n"
              "vsubps %%ymm9, %%ymm12, %%ymm0\n vaddps %%ymm9, %%ymm12, %%ymm1\n");
  MORVANE_MIX("its two conversions alone",
              "vcvtps2pd %%ymm2, %%zmm3\n vcvtpd2ps %%zmm14, %%ymm15\n");
  MORVANE_MIX("its three additions alone",
              "vaddpd %%zmm11, %%zmm12, %%zmm13\n vsubps %%ymm9, %%ymm12, %%ymm0\n"
              "vaddps %%ymm9, %%ymm12, %%ymm1\n");
#undef MORVANE_MIX
#undef MORVANE_ZERO
#undef MORVANE_REP4
}

// jacobi's link, as in chains(), with `pairs` pairs of 128-float rows rotated
// between links by the previous link's s and tau, x - (x tau + y) s and
// (x - y tau) s + y in vectors of V, and `copies` elements copied from a column
// into a row, as jacobi refreshes its symmetric copy. The first row of a pair
// stays (row p), the second walks down the 128 rows of a 64 KiB matrix (row q),
// one matrix for even pairs and one for odd ones (the symmetric copy and the
// eigenvectors); the copies go from column q + 1 of a third matrix into its
// row q. Returns the last element, so the chain is kept.
template <class V>
__attribute__((always_inline)) inline float linkWithRows(float* w, float* vt, float* m, int pairs,
                                                         int copies, int links) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  float apq = 0.3f, s = 0.0f, tau = 0.0f;
  int q = 1;
  for (int i = 0; i < links; ++i) {
    const JacobiRotation r = jacobiRotation(apq);
    for (int k = 0; k < pairs; ++k) {
      float* const rows = k % 2 ? vt : w;
      float* const xp = rows;  // row p
      float* const yq = rows + 128 * q;
      for (int j = 0; j < 128; j += kLanes) {
        V a, b;
        std::memcpy(&a, xp + j, sizeof a);
        std::memcpy(&b, yq + j, sizeof b);
        const V a2 = a - (a * tau + b) * s;
        const V b2 = (a - b * tau) * s + b;
        std::memcpy(xp + j, &a2, sizeof a2);
        std::memcpy(yq + j, &b2, sizeof b2);
      }
    }
    for (int k = 0; k < copies; ++k) {
      m[128 * q + k] = m[128 * k + q + 1];
      benchmark::ClobberMemory();  // one load and one store each
    }
    q = q == 126 ? 1 : q + 1;
    s = r.s;
    tau = r.tau;
    apq = kJacobiNext - (kJacobiNext * r.tau + kJacobiY) * r.s;
  }
  return apq + w[5] + vt[5];
}

typedef float v16f __attribute__((vector_size(64)));
typedef float v8f __attribute__((vector_size(32)));
__attribute__((target("arch=x86-64-v4"), noinline)) float linkWithRows16(float* w, float* vt,
                                                                         float* m, int pairs,
                                                                         int copies, int links) {
  return linkWithRows<v16f>(w, vt, m, pairs, copies, links);
}
__attribute__((target("avx2"), noinline)) float linkWithRows8(float* w, float* vt, float* m,
                                                              int pairs, int copies, int links) {
  return linkWithRows<v8f>(w, vt, m, pairs, copies, links);
}

// How much the work between jacobi's links lengthens them: 0 to 4 row pairs
// (jacobi rotates 2, the symmetric copy's and the eigenvectors'), and with 2
// pairs 0 to 64 element copies (jacobi's refreshes average about 24 a
// rotation in a full sweep at 128, see docs/performance-notes.md).
void jacobiLinks(double hz) {
  const bool wide = __builtin_cpu_supports("x86-64-v4");
  if (!wide && !__builtin_cpu_supports("avx2")) return;
  std::printf("\njacobi's link with work between links (%d lanes; ns and cycles a link)\n",
              wide ? 16 : 8);
  constexpr int kLinks = 400000;
  morvane_bench::Aligned<float> w(128 * 128), vt(128 * 128), m(128 * 128);
  for (int i = 0; i < 128 * 128; ++i)
    w.data()[i] = vt.data()[i] = m.data()[i] = 0.001f * static_cast<float>(i % 97);
  const auto run = [&](int pairs, int copies) {
    const double seconds = fastest(5, [&] {
      morvane_bench::keep(
          wide ? linkWithRows16(w.data(), vt.data(), m.data(), pairs, copies, kLinks)
               : linkWithRows8(w.data(), vt.data(), m.data(), pairs, copies, kLinks));
    });
    std::printf("  %d row pairs, %2d element copies %20s %7.2f ns %7.1f cycles\n", pairs, copies,
                "", seconds / kLinks * 1e9, seconds / kLinks * hz);
  };
  for (const int pairs : {0, 1, 2, 3, 4}) run(pairs, 0);
  for (const int copies : {8, 16, 24, 32, 48, 64}) run(2, copies);
}

// The sweeps svdcmp's reduction makes over its matrices, stripped of all but
// one product and one sum an element: at each step i, the column reflection's
// read of the trailing part of a (rows i..m, columns i+1..n), the row
// reflection's read and write of rows i+1..m, and each accumulation's read and
// write of the trailing part of v and of a. Every step needs the one before it
// finished, so no sweep can wait for the next. Vectors of sixteen, one a load.
typedef float v16f __attribute__((vector_size(64)));

__attribute__((target("arch=x86-64-v4"), noinline)) void readRows(float** a, int r0, int r1, int c0,
                                                                  int c1, float* acc) {
  const int len = c1 - c0 + 1;
  for (int k = r0; k <= r1; ++k) {
    const float* x = a[k] + c0;
    int j = 0;
    for (; j + 16 <= len; j += 16) {
      v16f va, vx;
      std::memcpy(&va, acc + j, sizeof va);
      std::memcpy(&vx, x + j, sizeof vx);
      va = va + 0.5f * vx;
      std::memcpy(acc + j, &va, sizeof va);
    }
    for (; j < len; ++j) acc[j] = acc[j] + 0.5f * x[j];
  }
}

__attribute__((target("arch=x86-64-v4"), noinline)) void updateRows(float** a, int r0, int r1,
                                                                    int c0, int c1,
                                                                    const float* t) {
  const int len = c1 - c0 + 1;
  for (int k = r0; k <= r1; ++k) {
    float* y = a[k] + c0;
    int j = 0;
    for (; j + 16 <= len; j += 16) {
      v16f vy, vt;
      std::memcpy(&vy, y + j, sizeof vy);
      std::memcpy(&vt, t + j, sizeof vt);
      vy = vy + 1e-9f * vt;
      std::memcpy(y + j, &vy, sizeof vy);
    }
    for (; j < len; ++j) y[j] = y[j] + 1e-9f * t[j];
  }
}

void reductionSweeps(double hz) {
  std::printf("\nsvdcmp's reduction sweeps, stripped (ms a call, cycles an element swept)\n");
  for (const auto& [m, n] : std::vector<std::pair<int, int>>{{256, 256}, {512, 512}, {2000, 100}}) {
    morvane_bench::AlignedMatrix a(m, n), v(n, n);
    std::fill(a.block(), a.block() + static_cast<std::size_t>(m) * n, 0.25f);
    std::fill(v.block(), v.block() + static_cast<std::size_t>(n) * n, 0.25f);
    std::vector<float> acc(n + 1, 0.0f), t(n + 1, 0.5f);
    double elements = 0;
    for (int i = 1; i <= n; ++i) elements += (2.0 * (m - i) + 1.0 + (m - i) + (n - i)) * (n - i);
    const double s = fastest(7, [&] {
      float** pa = a.get();
      float** pv = v.get();
      for (int i = 1; i <= n; ++i) {
        readRows(pa, i, m, i + 1, n, acc.data());
        updateRows(pa, i + 1, m, i + 1, n, t.data());
      }
      for (int i = n; i >= 1; --i) updateRows(pv, i + 1, n, i + 1, n, t.data());
      for (int i = n; i >= 1; --i) updateRows(pa, i + 1, m, i + 1, n, t.data());
      benchmark::ClobberMemory();
    });
    std::printf("  %4d x %-4d %8.2f ms %6.2f cycles\n", m, n, s * 1e3, s * hz / elements);
  }
}

#if MORVANE_VECTOR
// svdcmp's row reflection pass on one block of sixteen rows that stays in L1,
// with the routine's own sixteen-lane kernels: each row's column update, the
// block's dots, each row's update. The time an element of the block, against
// the two updates alone and the dots alone, bounds the pass where its rows are
// already in cache.
__attribute__((target("arch=x86-64-v4"), noinline)) void rowPassBlock(float* const* rows,
                                                                      const float* x,
                                                                      const float* t, long len,
                                                                      int parts, float* sums) {
  using V = morvane_simd::v16f;
  if (parts & 1)
    for (int q = 0; q < 16; q++) axpy<V>(rows[q], 1e-9f, t, len);
  if (parts & 2) rowDotsLanes<V>(rows, x, len, sums);
  if (parts & 1)
    for (int q = 0; q < 16; q++) axpy<V>(rows[q], 1e-9f * sums[q], t, len);
  if (parts & 4) {
    // The updates' stores alone: each row written twice, a vector at a time.
    const V y = morvane_simd::splat16(sums[0]);
    for (int pass = 0; pass < 2; pass++)
      for (int q = 0; q < 16; q++)
        for (long j = 0; j + 16 <= len; j += 16) morvane_simd::store16(rows[q] + j, y);
  }
}

void rowPass(double hz) {
  std::printf(
      "\nsvdcmp's row pass on a block of 16 rows in L1 (cycles an element: all, updates, "
      "dots, the updates' whole-vector stores alone)\n");
  for (const long len : {63L, 99L, 255L, 511L}) {
    std::vector<float> block(16 * (len + 16), 0.25f), x(len, 0.5f), t(len, 0.5f), sums(16);
    float* rows[16];
    for (int q = 0; q < 16; q++) rows[q] = block.data() + q * (len + 16);
    const int reps = static_cast<int>(4e7 / (16 * len));
    std::printf("  %4ld", len);
    for (const int parts : {3, 1, 2, 4}) {
      const double s = fastest(7, [&] {
        for (int r = 0; r < reps; r++)
          rowPassBlock(rows, x.data(), t.data(), len, parts, sums.data());
        benchmark::ClobberMemory();
      });
      std::printf(" %6.3f", s * hz / (static_cast<double>(reps) * 16 * len));
    }
    std::printf("\n");
  }
}

#endif

using morvane_test::uniformValues;

// One call of each routine (and of a peer, where one is built in) on the
// page's cases; inputs are made before the call.
std::map<std::string, std::function<void()>> calls() {
  std::map<std::string, std::function<void()>> c;
  for (const unsigned long n : {16384ul, 1048576ul}) {
    c["four1:" + std::to_string(n)] = [n] {
      std::vector<float> x = uniformValues(2 * n, 1);
      four1(x.data() - 1, n, 1);
    };
  }
  c["realft:16384"] = [] {
    std::vector<float> x = uniformValues(16384, 2);
    realft(x.data() - 1, 16384, 1);
  };
  c["fourn:128"] = [] {
    std::vector<float> x = uniformValues(2 * 128 * 128 * 128, 3);
    unsigned long nn[] = {0, 128, 128, 128};
    fourn(x.data() - 1, nn, 3, 1);
  };
  c["rlft3:64"] = [] {
    // data[1..64][1..64][1..64] in one block, speq[1..64][1..128].
    morvane_bench::AlignedTensor cube(64, 64, 64);
    const std::vector<float> x = uniformValues(64 * 64 * 64, 4);
    std::copy(x.begin(), x.end(), cube.block());
    morvane_bench::AlignedMatrix speq(64, 2 * 64);
    rlft3(cube.get(), speq.get(), 64, 64, 64, 1);
  };
  for (const auto& [m, n] :
       std::vector<std::pair<int, int>>{{64, 64}, {256, 256}, {512, 512}, {2000, 100}}) {
    c["svdcmp:" + std::to_string(m) + "x" + std::to_string(n)] = [m = m, n = n] {
      morvane_bench::AlignedMatrix a(m, n), v(n, n);
      std::vector<float> w(n);
      const std::vector<float> x = uniformValues(static_cast<std::size_t>(m) * n, 5);
      std::copy(x.begin(), x.end(), a.block());
      svdcmp(a.get(), m, n, w.data() - 1, v.get());
    };
  }
  c["gaussj:256"] = [] {
    morvane_bench::AlignedMatrix a(256, 256), b(256, 1);
    const std::vector<float> x = uniformValues(256 * 256, 6);
    std::copy(x.begin(), x.end(), a.block());
    for (int i = 0; i < 256; ++i) a.block()[i * 256 + i] += 16.0f;
    const std::vector<float> y = uniformValues(256, 7);
    std::copy(y.begin(), y.end(), b.block());
    gaussj(a.get(), 256, b.get(), 1);
  };
  c["jacobi:128"] = [] {
    morvane_bench::AlignedMatrix a(128, 128), v(128, 128);
    const std::vector<float> x = uniformValues(128 * 128, 8);
    for (int i = 0; i < 128; ++i)
      for (int j = 0; j < 128; ++j)
        a.block()[i * 128 + j] = x[std::min(i, j) * 128 + std::max(i, j)];
    std::vector<float> d(128);
    int nrot = 0;
    jacobi(a.get(), 128, d.data() - 1, v.get(), &nrot);
  };
  c["sort:random"] = [] {
    std::vector<float> x = uniformValues(1000000, 9);
    sort(x.size(), x.data() - 1);
  };
  c["sort:all_equal"] = [] {
    std::vector<float> x(1000000, 1.5f);
    sort(x.size(), x.data() - 1);
  };
  c["select:random"] = [] {
    std::vector<float> x = uniformValues(1000000, 10);
    morvane_bench::keep(select(x.size() / 2 + 1, x.size(), x.data() - 1));
  };
  c["gammln:grid"] = [] {
    for (int i = 0; i < 1000; ++i) morvane_bench::keep(gammln(0.1 + (100.0 - 0.1) * i / 999.0));
  };
  c["erfcc:grid"] = [] {
    for (int i = 0; i <= 1000; ++i)
      morvane_bench::keep(erfcc(-5.0f + 0.01f * static_cast<float>(i)));
  };
#ifdef MORVANE_HAVE_FFTW
  // The peer's plan is made (MEASURE) before the counted call.
  for (const int n : {16384, 1048576}) {
    c["fftwf_execute:c2c:" + std::to_string(n)] = [n] {
      fftwf_complex* in = fftwf_alloc_complex(n);
      fftwf_plan p = fftwf_plan_dft_1d(n, in, in, FFTW_FORWARD, FFTW_MEASURE);
      const std::vector<float> x = uniformValues(2 * static_cast<std::size_t>(n), 1);
      std::memcpy(in, x.data(), x.size() * sizeof(float));
      fftwf_execute(p);
      fftwf_destroy_plan(p);
      fftwf_free(in);
    };
  }
#endif
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  auto table = calls();
  if (argc >= 2 && std::string(argv[1]) == "list") {
    for (const auto& entry : table) std::printf("%s\n", entry.first.c_str());
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "call") {
    const auto found = table.find(argv[2]);
    if (found == table.end()) {
      std::fprintf(stderr, "limits: no call %s (limits list)\n", argv[2]);
      return 2;
    }
    const int times = argc >= 4 ? std::atoi(argv[3]) : 1;
    for (int t = 0; t < times; ++t) found->second();
    return 0;
  }
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  const double hz = clockHz();
  std::printf("clock: %.2f GHz (dependent integer additions, one a cycle)\n", hz / 1e9);
  bandwidth();
  chains(hz);
  jacobiLinks(hz);
  reductionSweeps(hz);
#if MORVANE_VECTOR
  rowPass(hz);
#endif
  butterflyMix(hz);
  return 0;
}
