#ifndef MORVANE_SIMD_SIMD_H
#define MORVANE_SIMD_SIMD_H

// The one switch and the one dispatch vocabulary of the vector kernels.
//
// The rule every vector path keeps, stated in docs/precision.md: the lane width
// changes no bit. Each lane performs exactly the element-wise operations of the
// plain loop, in the same order, never fused.
//
// MORVANE_VECTOR is 1 where vector paths are compiled at all: x86-64 with GCC or
// clang, unless the library is configured with MORVANE_PORTABLE=ON, which keeps
// the plain loops only. Every kernel with a vector path tests this macro and
// nothing else, so the portable build is the reference that every vector path
// must match bit for bit.
//
// The processor levels, lowest first: the x86-64 baseline (SSE2), AVX, AVX2,
// and x86-64-v4 (AVX-512 F/BW/CD/DQ/VL with the AVX2 set), each with one target
// macro (MORVANE_TARGET_AVX, _AVX2, _AVX512) and one predicate in Level's
// detection, the test GCC's clone resolvers make for the same level. Three
// forms use them:
//
// - MORVANE_CLONES marks a plain loop that GCC builds for every level and picks
//   at load time (not under ThreadSanitizer: the resolvers run during
//   relocation, before the sanitizer's runtime is up, and crash the process).
// - A lane-width kernel is written once over its lane type V (v8f or v16f, see
//   Lanes) as a class with a forced-inline `template <class V> static R run(...)`;
//   runLanes<K>(level(), args...) calls its instance for the processor's level:
//   sixteen lanes built for x86-64-v4, eight lanes built for AVX2, for AVX and
//   for the baseline. Sixteen lanes never reach the narrower levels: there GCC
//   lowers a 64-byte vector into halves that spill to the stack, and its
//   shuffles element by element, several times slower than eight lanes.
// - Intrinsics for one instruction set live in files of their own, every
//   function marked with that set's target macro, called where level() is at
//   least that set.
//
// level() is what the processor runs, or less where a test has lowered it
// (forceLevel), so that every level's kernels run on one machine.

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(MORVANE_PORTABLE)
#define MORVANE_VECTOR 1
#else
#define MORVANE_VECTOR 0
#endif

// Forces a helper inline: every helper that takes or returns a vector is one,
// so that no vector value crosses a call boundary (a caller built for AVX
// passes vectors in ymm registers, a baseline callee would read them from the
// stack), and a helper inlined into a kernel runs at the kernel's level.
#define MORVANE_INLINE __attribute__((always_inline)) inline
// The same for a lambda, after its parameter list.
#define MORVANE_LAMBDA_INLINE __attribute__((always_inline))

#if MORVANE_VECTOR
#define MORVANE_TARGET_AVX __attribute__((target("avx")))
#define MORVANE_TARGET_AVX2 __attribute__((target("avx2")))
#define MORVANE_TARGET_AVX512 __attribute__((target("arch=x86-64-v4")))
#else
#define MORVANE_TARGET_AVX
#define MORVANE_TARGET_AVX2
#define MORVANE_TARGET_AVX512
#endif

#if MORVANE_VECTOR && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MORVANE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "avx", "default")))
#else
#define MORVANE_CLONES
#endif

namespace morvane_simd {

// Four-, eight- and sixteen-float vectors, and their int and double kin.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
typedef double v2d __attribute__((vector_size(16)));
typedef float v16f __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));
typedef int v4i __attribute__((vector_size(16)));
typedef float v4f __attribute__((vector_size(16)));
typedef double v8d __attribute__((vector_size(64)));

MORVANE_INLINE v8f load8(const float* p) {
  v8f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORVANE_INLINE v8i load8(const int* p) {
  v8i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORVANE_INLINE void store8(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

MORVANE_INLINE v8f splat8(float x) { return v8f{x, x, x, x, x, x, x, x}; }

// Eight floats widened to double and back, lane by lane (each rounding as a
// scalar conversion would).
MORVANE_INLINE v8d widen(v8f v) { return __builtin_convertvector(v, v8d); }
MORVANE_INLINE v8f narrow(v8d v) { return __builtin_convertvector(v, v8f); }

MORVANE_INLINE v16f load16(const float* p) {
  v16f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORVANE_INLINE v16i load16(const int* p) {
  v16i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORVANE_INLINE void store16(float* p, v16f v) { std::memcpy(p, &v, sizeof v); }

// Written as a shuffle of lane 0: GCC 12 builds the sixteen-element initialiser
// of a run-time value as sixteen masked inserts in the x86-64-v4 clones, where
// the shuffle is one broadcast.
MORVANE_INLINE v16f splat16(float x) {
  const v16f v = {x};
  return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// What a kernel written over its lane type V (v8f or v16f) needs of it: the
// lane count, the int vector of the same shape, the vector of half the lanes
// (for the tail of a row, see halfTail), loads, stores and broadcasts.
template <class V>
struct Lanes;

template <>
struct Lanes<v8f> {
  static constexpr int kCount = 8;
  typedef v8i Int;
  typedef v4f Half;
  MORVANE_INLINE static v8f load(const float* p) { return load8(p); }
  MORVANE_INLINE static v8i load(const int* p) { return load8(p); }
  MORVANE_INLINE static void store(float* p, v8f v) { store8(p, v); }
  MORVANE_INLINE static v8f splat(float x) { return splat8(x); }
};

template <>
struct Lanes<v16f> {
  static constexpr int kCount = 16;
  typedef v16i Int;
  typedef v8f Half;
  MORVANE_INLINE static v16f load(const float* p) { return load16(p); }
  MORVANE_INLINE static v16i load(const int* p) { return load16(p); }
  MORVANE_INLINE static void store(float* p, v16f v) { store16(p, v); }
  MORVANE_INLINE static v16f splat(float x) { return splat16(x); }
};

// The lane type T, passed as a value to a generic lambda.
template <class T>
struct LaneType {
  typedef T type;
};

// The tail step of a row walked in vectors of V: where V is wider than eight
// lanes and a vector of its Half still fits before n, step(LaneType<Half>, j)
// does those eight elements and j moves past them. Eight-lane code goes
// straight on to its scalar tail.
template <class V, class I, class Step>
MORVANE_INLINE void halfTail(I& j, I n, Step step) {
  if constexpr (Lanes<V>::kCount > 8) {
    typedef typename Lanes<V>::Half H;
    if (j + 8 <= n) {
      step(LaneType<H>{}, j);
      j += 8;
    }
  }
}

// f(std::integral_constant<int, c>()) with c the count clamped to 1 .. kMax:
// a kernel built for every count of blocks up to kMax, chosen at run time.
template <int kMax, int N = 1, class F>
MORVANE_INLINE void withCount(int count, F&& f) {
  if constexpr (N < kMax) {
    if (count > N) return withCount<kMax, N + 1>(count, f);
  }
  f(std::integral_constant<int, N>());
}

// Transposes a square tile held in registers: t[0 .. L) are its rows, L the
// lane count of V. Values only move, so any lane width gives the same bits.
// Each step swaps the off-diagonal B x B blocks of the pairs of rows (r, r + B).
template <int B, class V, int... I>
MORVANE_INLINE void swapBlockPair(V& x, V& y, std::integer_sequence<int, I...>) {
  constexpr int kLanes = sizeof...(I);
  const V lo = __builtin_shufflevector(x, y, ((I & B) ? kLanes + I - B : I)...);
  const V hi = __builtin_shufflevector(x, y, ((I & B) ? kLanes + I : I + B)...);
  x = lo;
  y = hi;
}

template <int B, class V>
MORVANE_INLINE void swapBlocks(V* t) {
  constexpr int kLanes = Lanes<V>::kCount;
#pragma GCC unroll 8
  for (int p = 0; p < kLanes / 2; p++) {
    const int r = (p / B) * 2 * B + p % B;  // the p-th index without bit B
    swapBlockPair<B>(t[r], t[r + B], std::make_integer_sequence<int, kLanes>());
  }
}

template <class V>
MORVANE_INLINE void transposeTile(V* t) {
  if constexpr (Lanes<V>::kCount > 8) swapBlocks<8>(t);
  swapBlocks<4>(t);
  swapBlocks<2>(t);
  swapBlocks<1>(t);
}

// The processor levels of the vector kernels, lowest first.
enum class Level : int { kBaseline = 0, kAvx = 1, kAvx2 = 2, kAvx512 = 3 };

// The highest level the processor runs (checked once), with the predicates of
// GCC's clone resolvers; the baseline in a portable build.
inline Level detectedLevel() {
#if MORVANE_VECTOR
  static const Level level = [] {
#if defined(__clang__)
    // Clang's builtin knows no level names: x86-64-v4 is AVX-512 F, BW, CD,
    // DQ and VL over the x86-64-v3 features (of which it cannot test F16C,
    // MOVBE and LZCNT; every processor with AVX-512 has them).
    const bool v4 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma");
#else
    const bool v4 = __builtin_cpu_supports("x86-64-v4");
#endif
    return v4                               ? Level::kAvx512
           : __builtin_cpu_supports("avx2") ? Level::kAvx2
           : __builtin_cpu_supports("avx")  ? Level::kAvx
                                            : Level::kBaseline;
  }();
  return level;
#else
  return Level::kBaseline;
#endif
}

// The ceiling a test has set on the level (kAvx512: none). Internal to the
// library: neither it nor forceLevel is exported.
inline std::atomic<int> forcedCeiling{static_cast<int>(Level::kAvx512)};

// The level the kernels take: the processor's, or the test's ceiling if lower.
inline Level level() {
  const int ceiling = forcedCeiling.load(std::memory_order_relaxed);
  const Level detected = detectedLevel();
  return static_cast<int>(detected) < ceiling ? detected : static_cast<Level>(ceiling);
}

// For tests only: caps level() at `ceiling` in every thread until the next call
// (kAvx512 lifts the cap), so that one machine runs each level's kernels.
inline void forceLevel(Level ceiling) {
  forcedCeiling.store(static_cast<int>(ceiling), std::memory_order_relaxed);
}

// The instances of a lane-width kernel K (see the top of this file), each
// built for its level; aligned to a cache line, so that the placement of
// their loops, to which their speed can be sensitive, does not depend on the
// code before them.
template <class K, class... A>
__attribute__((noinline, aligned(64))) decltype(auto) baselineLanes(A... a) {
  return K::template run<v8f>(a...);
}

#if MORVANE_VECTOR
template <class K, class... A>
MORVANE_TARGET_AVX __attribute__((noinline, aligned(64))) decltype(auto) avxLanes(A... a) {
  return K::template run<v8f>(a...);
}
template <class K, class... A>
MORVANE_TARGET_AVX2 __attribute__((noinline, aligned(64))) decltype(auto) avx2Lanes(A... a) {
  return K::template run<v8f>(a...);
}
template <class K, class... A>
MORVANE_TARGET_AVX512 __attribute__((noinline, aligned(64))) decltype(auto) avx512Lanes(A... a) {
  return K::template run<v16f>(a...);
}
#endif

// Calls the instance of K for level l with the arguments a, passed on by
// value as a plain function's would be (pointers, not containers).
template <class K, class... A>
MORVANE_INLINE decltype(auto) runLanes(Level l, A... a) {
#if MORVANE_VECTOR
  switch (l) {
    case Level::kAvx512:
      return avx512Lanes<K>(a...);
    case Level::kAvx2:
      return avx2Lanes<K>(a...);
    case Level::kAvx:
      return avxLanes<K>(a...);
    case Level::kBaseline:
      break;
  }
#else
  (void)l;
#endif
  return baselineLanes<K>(a...);
}

}  // namespace morvane_simd

#endif
