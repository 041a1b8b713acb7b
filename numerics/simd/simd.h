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
// and for the x86-64 baseline and picks one at load time. A kernel may use the
// sixteen-lane types on every level: narrower clones split them into halves,
// lane for lane, so the choice of clone still changes no bit. Kernels written with intrinsics for
// one instruction set test `morvane_simd::haveAvx()` at run time instead. Not under
// ThreadSanitizer: the clones' ifunc resolvers run during relocation, before the sanitizer's
// runtime is up, and crash the process at load.

#include <cstring>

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

}  // namespace morvane_simd

#endif
