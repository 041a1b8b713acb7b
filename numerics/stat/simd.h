#ifndef MORVANE_STAT_SIMD_H
#define MORVANE_STAT_SIMD_H

// Eight-float vectors for the row loops of the dense routines. Each lane does
// exactly the scalar operations of its element (no fused multiply-add), so a
// vector loop gives the same bits as the plain one.

#include <cstring>

// Hot loops get an AVX2 clone, chosen once at load time, besides the baseline.
// Not under ThreadSanitizer: the clones' ifunc resolvers run during relocation,
// before the sanitizer's runtime is up, and crash the process at load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MORVANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_CLONES
#endif

// The vector helpers are always inlined, so no vector value crosses a call
// boundary whatever instruction set a clone is compiled for.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace morvane_simd {

typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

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

}  // namespace morvane_simd

#endif
