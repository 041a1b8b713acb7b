#ifndef MORVANE_SIMD_SIMD_H
#define MORVANE_SIMD_SIMD_H

// The one switch and the one dispatch mechanism for the vector kernels.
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
// MORVANE_CLONES marks a kernel written once against the generic vector types
// below; GCC builds it for x86-64-v4 (AVX-512 F/BW/CD/DQ/VL), for AVX2, for AVX
// and for the x86-64 baseline and picks one at load time. Not under
// ThreadSanitizer: the clones' ifunc resolvers run during relocation, before
// the sanitizer's runtime is up, and crash the process at load.
//
// Sixteen-lane kernels. Where a processor lacks AVX-512, GCC lowers a 64-byte
// vector into halves that spill to the stack, and its shuffles and selects
// element by element: several times slower than eight-lane code. So a kernel
// that gains from sixteen lanes is a template over its lane type (v8f or v16f,
// see Lanes below), instantiated twice: once in a function marked MORVANE_WIDE
// (built for x86-64-v4 only) with v16f, once in a MORVANE_CLONES function with
// v8f, and the caller picks the wide one where haveAvx512() holds. The two
// perform the same operations on each element, so the choice changes no bit.
//
// Kernels written with intrinsics for one instruction set test
// `morvane_simd::haveAvx()` or `haveAvx512()` at run time.

#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(MORVANE_PORTABLE)
#define MORVANE_VECTOR 1
#else
#define MORVANE_VECTOR 0
#endif

#if MORVANE_VECTOR && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MORVANE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "avx", "default")))
#else
#define MORVANE_CLONES
#endif

#if MORVANE_VECTOR
#define MORVANE_WIDE __attribute__((target("arch=x86-64-v4")))
#else
#define MORVANE_WIDE
#endif

namespace morvane_simd {

// Eight- and sixteen-float vectors. Every helper that takes or returns one is forced inline,
// so no vector value crosses a call boundary: a clone built for AVX passes
// vectors in ymm registers and a baseline callee would read them from the stack.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
typedef double v2d __attribute__((vector_size(16)));
typedef float v16f __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));
typedef int v4i __attribute__((vector_size(16)));

__attribute__((always_inline)) inline v8f load8(const float* p) {
  v8f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline v8i load8(const int* p) {
  v8i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void store8(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

__attribute__((always_inline)) inline v8f splat8(float x) { return v8f{x, x, x, x, x, x, x, x}; }

__attribute__((always_inline)) inline v16f load16(const float* p) {
  v16f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline v16i load16(const int* p) {
  v16i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void store16(float* p, v16f v) {
  std::memcpy(p, &v, sizeof v);
}

// Written as a shuffle of lane 0: GCC 12 builds the sixteen-element initialiser
// of a run-time value as sixteen masked inserts in the x86-64-v4 clones, where
// the shuffle is one broadcast.
__attribute__((always_inline)) inline v16f splat16(float x) {
  const v16f v = {x};
  return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// What a kernel written over its lane type V (v8f or v16f) needs of it: the
// lane count, the int vector of the same shape, loads, stores and broadcasts.
template <class V>
struct Lanes;

template <>
struct Lanes<v8f> {
  static constexpr int kCount = 8;
  typedef v8i Int;
  __attribute__((always_inline)) static v8f load(const float* p) { return load8(p); }
  __attribute__((always_inline)) static v8i load(const int* p) { return load8(p); }
  __attribute__((always_inline)) static void store(float* p, v8f v) { store8(p, v); }
  __attribute__((always_inline)) static v8f splat(float x) { return splat8(x); }
};

template <>
struct Lanes<v16f> {
  static constexpr int kCount = 16;
  typedef v16i Int;
  __attribute__((always_inline)) static v16f load(const float* p) { return load16(p); }
  __attribute__((always_inline)) static v16i load(const int* p) { return load16(p); }
  __attribute__((always_inline)) static void store(float* p, v16f v) { store16(p, v); }
  __attribute__((always_inline)) static v16f splat(float x) { return splat16(x); }
};

// Transposes a square tile held in registers: t[0 .. L) are its rows, L the
// lane count of V. Values only move, so any lane width gives the same bits.
// Each step swaps the off-diagonal B x B blocks of the pairs of rows (r, r + B).
template <int B, class V, int... I>
__attribute__((always_inline)) inline void swapBlockPair(V& x, V& y,
                                                         std::integer_sequence<int, I...>) {
  constexpr int kLanes = sizeof...(I);
  const V lo = __builtin_shufflevector(x, y, ((I & B) ? kLanes + I - B : I)...);
  const V hi = __builtin_shufflevector(x, y, ((I & B) ? kLanes + I : I + B)...);
  x = lo;
  y = hi;
}

template <int B, class V>
__attribute__((always_inline)) inline void swapBlocks(V* t) {
  constexpr int kLanes = Lanes<V>::kCount;
#pragma GCC unroll 8
  for (int p = 0; p < kLanes / 2; p++) {
    const int r = (p / B) * 2 * B + p % B;  // the p-th index without bit B
    swapBlockPair<B>(t[r], t[r + B], std::make_integer_sequence<int, kLanes>());
  }
}

template <class V>
__attribute__((always_inline)) inline void transposeTile(V* t) {
  if constexpr (Lanes<V>::kCount > 8) swapBlocks<8>(t);
  swapBlocks<4>(t);
  swapBlocks<2>(t);
  swapBlocks<1>(t);
}

#if MORVANE_VECTOR
// Whether the processor runs AVX instructions (checked once).
inline bool haveAvx() {
  static const bool yes = __builtin_cpu_supports("avx");
  return yes;
}

// Whether it runs the x86-64-v4 set the widest clones are built for (checked once).
inline bool haveAvx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return yes;
}
#endif

// Whether the kernels written over their lane type take their sixteen-lane
// instantiation here: where the processor has AVX-512, never in a portable
// build (which has no vector paths at all).
inline bool wideLanes() {
#if MORVANE_VECTOR
  return haveAvx512();
#else
  return false;
#endif
}

}  // namespace morvane_simd

#endif
