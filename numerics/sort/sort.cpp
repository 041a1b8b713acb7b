// Sorting and selection: quicksort with an explicit stack (sort, sort2),
// heapsort (hpsort) and quickselect (select, select_ushort).
//
// The quicksorts and the selections share one partitioning step, written once
// below as a template over the element type and over whether a companion
// array travels along. The order of compares and exchanges is fixed: callers
// may rely on the exact permutation, including that of equal keys.
//
// Plain reference: tests/plain/sort.h (the bit-for-bit tests hold this code to it).

#include "sort/sort.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "nrutil.h"
#include "simd/simd.h"
#include "work_storage.h"

#if MORVANE_VECTOR
#include <emmintrin.h>
#endif

#include "sort/fallback_counter.h"

std::atomic<unsigned long> QuicksortFallbacks{0};

namespace {

// Subarrays with r - l below this are finished by straight insertion.
constexpr long kInsertionLimit = 7;

// Entries of the larger of the two quicksort stacks (sort has 60, sort2 50).
constexpr int kMaxStack = 60;

// Elements classified at a time in the wide part of a partition (see
// partition()); offsets within a block fit in a byte.
constexpr long kBlock = 64;

// Exchange positions p and q of x and, if present, of the companion y.
template <typename T, bool kPaired>
inline void exchange(T* x, float* y, long p, long q) {
  const T t = x[p];
  x[p] = x[q];
  x[q] = t;
  if constexpr (kPaired) {
    const float u = y[p];
    y[p] = y[q];
    y[q] = u;
  }
}

// Straight insertion of x[l..r]; an element equal to the one being placed
// stops the walk, so equal keys keep their order within this step.
template <typename T, bool kPaired>
void insertion(T* x, float* y, long l, long r) {
  for (long j = l + 1; j <= r; ++j) {
    const T v = x[j];
    float b = 0.0f;
    if constexpr (kPaired) b = y[j];
    long i = j - 1;
    for (; i >= l && x[i] > v; --i) {
      x[i + 1] = x[i];
      if constexpr (kPaired) y[i + 1] = y[i];
    }
    x[i + 1] = v;
    if constexpr (kPaired) y[i + 1] = b;
  }
}

// Offsets k in 0..kBlock-1, ascending, of the elements p[k] that stop the
// upward scan (not below a); returns how many.
template <typename T>
int stops_up(const T* p, T a, unsigned char* out) {
  int n = 0;
  for (int k = 0; k < kBlock; ++k) {
    out[n] = static_cast<unsigned char>(k);
    n += !(p[k] < a);
  }
  return n;
}

// Offsets k, ascending, of the elements p[-k] that stop the downward scan
// (not above a); returns how many.
template <typename T>
int stops_down(const T* p, T a, unsigned char* out) {
  int n = 0;
  for (int k = 0; k < kBlock; ++k) {
    out[n] = static_cast<unsigned char>(k);
    n += !(p[-k] > a);
  }
  return n;
}

// Exchanges p[k] with q[-k] for k in 0..kBlock-1.
template <typename T>
void swap_mirrored(T* p, T* q) {
  for (int k = 0; k < kBlock; ++k) {
    const T t = p[k];
    p[k] = q[-k];
    q[-k] = t;
  }
}

#if MORVANE_VECTOR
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

static_assert(kBlock % 4 == 0, "blocks are classified four elements at a time");

// The same comparisons as the scalar forms; cmpnlt and cmpngt are true for
// unordered operands, exactly as !(x < a) and !(x > a).
int stops_up(const float* p, float a, unsigned char* out) {
  const __m128 va = _mm_set1_ps(a);
  int n = 0;
  for (int k = 0; k < kBlock; k += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpnlt_ps(_mm_loadu_ps(p + k), va));
    const uint32_t word = kUpLanes.packed[mask] + 0x01010101u * static_cast<uint32_t>(k);
    std::memcpy(out + n, &word, sizeof word);
    n += kUpLanes.count[mask];
  }
  return n;
}

int stops_down(const float* p, float a, unsigned char* out) {
  const __m128 va = _mm_set1_ps(a);
  int n = 0;
  for (int k = 0; k < kBlock; k += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpngt_ps(_mm_loadu_ps(p - k - 3), va));
    const uint32_t word = kDownLanes.packed[mask] + 0x01010101u * static_cast<uint32_t>(k);
    std::memcpy(out + n, &word, sizeof word);
    n += kDownLanes.count[mask];
  }
  return n;
}

void swap_mirrored(float* p, float* q) {
  for (int k = 0; k < kBlock; k += 4) {
    const __m128 lo = _mm_loadu_ps(p + k);
    const __m128 hi = _mm_loadu_ps(q - k - 3);
    _mm_storeu_ps(p + k, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_ps(q - k - 3, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(0, 1, 2, 3)));
  }
}
#endif

// Partitions x[l..r] (r - l >= 2) around the median of x[l], x[(l+r)/2], x[r].
// On return x[j] holds the partitioning value, x[l..j-1] are not greater and
// x[i..r] not smaller; j is returned and i stored in *i_out.
//
// The scans are those of Hoare's scheme: i moves up past elements < a, j down
// past elements > a, and the two stopping elements are exchanged until the
// positions cross. Everything strictly between the last exchanged pair still
// holds its original value, so the k-th stop of each scan depends only on the
// input. While the unscanned middle is wide, stops are therefore collected a
// block at a time without branches on the data and exchanged pairwise in
// order: the same pairs, in the same order, as the element-by-element scan,
// which then finishes the partition from the last exchanged pair.
template <typename T, bool kPaired>
long partition(T* x, float* y, long l, long r, long* i_out) {
  exchange<T, kPaired>(x, y, (l + r) / 2, l + 1);
  if (x[l] > x[r]) exchange<T, kPaired>(x, y, l, r);
  if (x[l + 1] > x[r]) exchange<T, kPaired>(x, y, l + 1, r);
  if (x[l] > x[l + 1]) exchange<T, kPaired>(x, y, l, l + 1);
  // x[l] <= a <= x[r] now bound both scans inside the subarray.
  const T a = x[l + 1];
  float b = 0.0f;
  if constexpr (kPaired) b = y[l + 1];
  long i = l + 1;
  long j = r;

  if (r - l >= 2 * kBlock + 2) {
    unsigned char stop_lo[kBlock];
    unsigned char stop_hi[kBlock];
    long lo = i + 1;  // untouched elements are x[lo..hi]
    long hi = j - 1;
    long base_lo = lo;
    long base_hi = hi;
    int n_lo = 0, n_hi = 0, first_lo = 0, first_hi = 0;
    while (hi - lo + 1 >= 2 * kBlock) {
      if (n_lo == 0) {
        first_lo = 0;
        base_lo = lo;
        n_lo = stops_up(x + lo, a, stop_lo);
        lo += kBlock;
      }
      if (n_hi == 0) {
        first_hi = 0;
        base_hi = hi;
        n_hi = stops_down(x + hi, a, stop_hi);
        hi -= kBlock;
      }
      const int m = std::min(n_lo, n_hi);
      if (m == kBlock) {
        // Two fresh blocks that stop everywhere: pairs k with k.
        swap_mirrored(x + base_lo, x + base_hi);
        if constexpr (kPaired) swap_mirrored(y + base_lo, y + base_hi);
      } else {
        for (int t = 0; t < m; ++t) {
          exchange<T, kPaired>(x, y, base_lo + stop_lo[first_lo + t],
                               base_hi - stop_hi[first_hi + t]);
        }
      }
      if (m > 0) {
        i = base_lo + stop_lo[first_lo + m - 1];
        j = base_hi - stop_hi[first_hi + m - 1];
      }
      n_lo -= m;
      n_hi -= m;
      first_lo += m;
      first_hi += m;
    }
  }

  for (;;) {
    do ++i;
    while (x[i] < a);
    do --j;
    while (x[j] > a);
    if (j < i) break;
    exchange<T, kPaired>(x, y, i, j);
  }
  x[l + 1] = x[j];
  x[j] = a;
  if constexpr (kPaired) {
    y[l + 1] = y[j];
    y[j] = b;
  }
  *i_out = i;
  return j;
}

// Partitions that may lie above a part before it is finished another way.
// Median-of-three makes random data about 2 log2 n levels deep and organ-pipe
// data (1, 2, ..., n/2, ..., 2, 1) about 0.3 (log2 n)^2, 7.8 log2 n at 10^8;
// only inputs built against the pivot choice come near 10 log2 n. Below the
// limit the permutation is the quicksort's own; the limit bounds the work to
// O(n log n) for any input.
int partitionLevelLimit(unsigned long n) { return 10 * (63 - __builtin_clzl(n)); }

// Heapsort of x[l..r], carrying y along when kPaired: the O(m log m) way to
// finish a part that has reached the level limit. Equal keys (and the
// companions of equal keys) come out in the heap's order.
template <typename T, bool kPaired>
void heapsortPart(T* x, float* y, long l, long r) {
  QuicksortFallbacks.fetch_add(1, std::memory_order_relaxed);
  T* const a = x + (l - 1);  // a[1..m] is x[l..r]
  float* b = nullptr;
  if constexpr (kPaired) b = y + (l - 1);
  const long m = r - l + 1;
  long top = m / 2 + 1;
  long last = m;
  for (;;) {
    T v;
    float w = 0.0f;
    if (top > 1) {
      --top;
      v = a[top];
      if constexpr (kPaired) w = b[top];
    } else {
      v = a[last];
      a[last] = a[1];
      if constexpr (kPaired) {
        w = b[last];
        b[last] = b[1];
      }
      if (--last == 1) {
        a[1] = v;
        if constexpr (kPaired) b[1] = w;
        return;
      }
    }
    long i = top;
    long j = top + top;
    while (j <= last) {
      if (j < last && a[j] < a[j + 1]) ++j;
      if (!(v < a[j])) break;
      a[i] = a[j];
      if constexpr (kPaired) b[i] = b[j];
      i = j;
      j += j;
    }
    a[i] = v;
    if constexpr (kPaired) b[i] = w;
  }
}

// Quicksort of x[1..n] (with companion y when kPaired). Pending subarrays sit
// on an int stack of nstack entries, left bound below right bound; the larger
// part is always deferred, so the depth stays logarithmic. Each pending part
// also keeps its level, the number of partitions above it.
template <bool kPaired>
void quicksort(unsigned long n, float* x, float* y, int nstack, const char* overflow) {
  if (n == 0) return;
  const morvane_work::Vector<int> stack(1, nstack);
  int levels[kMaxStack / 2 + 1];
  const int levelLimit = partitionLevelLimit(n);
  int depth = 0;
  int level = 0;
  long l = 1;
  long r = static_cast<long>(n);
  for (;;) {
    if (r - l < kInsertionLimit || level >= levelLimit) {
      if (r - l < kInsertionLimit) {
        insertion<float, kPaired>(x, y, l, r);
      } else {
        heapsortPart<float, kPaired>(x, y, l, r);
      }
      if (depth == 0) break;
      r = stack[depth];
      l = stack[depth - 1];
      level = levels[depth / 2];
      depth -= 2;
    } else {
      long i;
      const long j = partition<float, kPaired>(x, y, l, r, &i);
      depth += 2;
      if (depth > nstack) nrerror(overflow);
      ++level;
      levels[depth / 2] = level;
      if (r - i + 1 >= j - l) {
        stack[depth] = static_cast<int>(r);
        stack[depth - 1] = static_cast<int>(i);
        r = j - 1;
      } else {
        stack[depth] = static_cast<int>(j - 1);
        stack[depth - 1] = static_cast<int>(l);
        l = i;
      }
    }
  }
}

// Quickselect: partitions only the side that holds position k, and sorts the
// part that is left by heapsort once it has reached the level limit.
template <typename T>
T quickselect(unsigned long k, unsigned long n, T* x, const char* range_error) {
  if (k < 1 || k > n) nrerror(range_error);
  const long kk = static_cast<long>(k);
  const int levelLimit = partitionLevelLimit(n);
  int level = 0;
  long l = 1;
  long r = static_cast<long>(n);
  for (;;) {
    if (r <= l + 1) {
      if (r == l + 1 && x[r] < x[l]) exchange<T, false>(x, nullptr, l, r);
      return x[kk];
    }
    if (level >= levelLimit) {
      heapsortPart<T, false>(x, nullptr, l, r);
      return x[kk];
    }
    long i;
    const long j = partition<T, false>(x, nullptr, l, r, &i);
    ++level;
    if (j >= kk) r = j - 1;
    if (j <= kk) l = i;
  }
}

}  // namespace

void sort(unsigned long n, float* arr) {
  quicksort<false>(n, arr, nullptr, 60, "NSTACK too small in sort.");
}

void sort2(unsigned long n, float* arr, float* brr) {
  quicksort<true>(n, arr, brr, 50, "NSTACK too small in sort2.");
}

void hpsort(unsigned long n, float* ra) {
  if (n < 2) return;
  unsigned long l = (n >> 1) + 1;
  unsigned long r = n;
  for (;;) {
    float v;
    if (l > 1) {
      v = ra[--l];  // building the heap
    } else {
      v = ra[r];  // moving the largest to the end
      ra[r] = ra[1];
      if (--r == 1) {
        ra[1] = v;
        return;
      }
    }
    // Sift v down from l; on equal children the left one is taken.
    unsigned long i = l;
    unsigned long j = l + l;
    while (j <= r) {
      if (j < r && ra[j] < ra[j + 1]) ++j;
      if (!(v < ra[j])) break;
      ra[i] = ra[j];
      i = j;
      j <<= 1;
    }
    ra[i] = v;
  }
}

float select(unsigned long k, unsigned long n, float* arr) {
  return quickselect<float>(k, n, arr, "k out of range 1..n in select");
}

unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* arr) {
  return quickselect<unsigned short>(k, n, arr, "k out of range 1..n in select_ushort");
}
