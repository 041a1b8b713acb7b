#ifndef MORVANE_SORT_BLOCK_SCANS_SSE2_H
#define MORVANE_SORT_BLOCK_SCANS_SSE2_H

// The block scans of the quicksort's partition for float keys with SSE2 (part
// of the x86-64 baseline, so no run-time choice), for blocks of kB
// elements: the same comparisons as the generic forms in sort.cpp, four at a
// time. sort.cpp takes them for float keys wherever vector paths are built.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace morvane_sort_sse2 {
namespace {

// Four comparison results at a time: for each 4-bit lane mask, the offsets of
// the set lanes packed one per byte in scan order, and their number.
struct LaneTable {
  uint32_t packed[16];
  unsigned char count[16];
};

constexpr LaneTable makeLaneTable(bool downward) {
  LaneTable t{};
  for (int mask = 0; mask < 16; ++mask) {
    int n = 0;
    uint32_t word = 0;
    for (int s = 0; s < 4; ++s) {
      // Upward, lane s is offset s; downward, lanes run against the scan.
      const int lane = downward ? 3 - s : s;
      if (mask & (1 << lane)) word |= static_cast<uint32_t>(s) << (8 * n++);
    }
    t.packed[mask] = word;
    t.count[mask] = static_cast<unsigned char>(n);
  }
  return t;
}

constexpr LaneTable kUpLanes = makeLaneTable(false);
constexpr LaneTable kDownLanes = makeLaneTable(true);

// The same comparisons as the scalar forms; cmpnlt and cmpngt are true for
// unordered operands, exactly as !(x < a) and !(x > a).
template <int kB>
int stopsUp(const float* p, float a, unsigned char* out) {
  static_assert(kB % 4 == 0, "blocks are classified four elements at a time");
  const __m128 va = _mm_set1_ps(a);
  int n = 0;
  for (int k = 0; k < kB; k += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpnlt_ps(_mm_loadu_ps(p + k), va));
    const uint32_t word = kUpLanes.packed[mask] + 0x01010101u * static_cast<uint32_t>(k);
    std::memcpy(out + n, &word, sizeof word);
    n += kUpLanes.count[mask];
  }
  return n;
}

template <int kB>
int stopsDown(const float* p, float a, unsigned char* out) {
  const __m128 va = _mm_set1_ps(a);
  int n = 0;
  for (int k = 0; k < kB; k += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpngt_ps(_mm_loadu_ps(p - k - 3), va));
    const uint32_t word = kDownLanes.packed[mask] + 0x01010101u * static_cast<uint32_t>(k);
    std::memcpy(out + n, &word, sizeof word);
    n += kDownLanes.count[mask];
  }
  return n;
}

// The first four of each side decide alone for most blocks of ordinary data.
template <int kB>
bool allStop(const float* p, const float* q, float a) {
  const __m128 va = _mm_set1_ps(a);
  if (_mm_movemask_ps(_mm_and_ps(_mm_cmpnlt_ps(_mm_loadu_ps(p), va),
                                 _mm_cmpngt_ps(_mm_loadu_ps(q - 3), va))) != 15)
    return false;
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int k = 4; k < kB; k += 4) {
    all = _mm_and_ps(all, _mm_cmpnlt_ps(_mm_loadu_ps(p + k), va));
    all = _mm_and_ps(all, _mm_cmpngt_ps(_mm_loadu_ps(q - k - 3), va));
  }
  return _mm_movemask_ps(all) == 15;
}

template <int kB>
void swapMirrored(float* p, float* q) {
  for (int k = 0; k < kB; k += 4) {
    const __m128 lo = _mm_loadu_ps(p + k);
    const __m128 hi = _mm_loadu_ps(q - k - 3);
    _mm_storeu_ps(p + k, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_ps(q - k - 3, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(0, 1, 2, 3)));
  }
}

}  // namespace
}  // namespace morvane_sort_sse2

#endif
