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
#include <type_traits>

#include "nrutil.h"
#include "simd/simd.h"
#include "sort/fallback_counter.h"
#if MORVANE_VECTOR
#include "sort/block_scans_sse2.h"
#endif
#include "work_storage.h"

std::atomic<unsigned long> QuicksortFallbacks{0};

namespace {

// Subarrays with r - l below this are finished by straight insertion.
constexpr long kInsertionLimit = 7;

// Entries of the larger of the two quicksort stacks (sort has 60, sort2 50).
constexpr int kMaxStack = 60;

// Elements classified at a time in the block stages of a partition (see
// partition()), widest first; offsets within a block fit in a byte.
constexpr int kBlocks[] = {256, 64, 16, 4};
static_assert(kBlocks[0] <= 256, "block offsets are bytes");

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

// The block steps below take their SSE2 forms (block_scans_sse2.h) for
// float elements wherever vector paths are built.
template <typename T>
constexpr bool kSse2Blocks = MORVANE_VECTOR&& std::is_same_v<T, float>;

// Offsets k in 0..kB-1, ascending, of the elements p[k] that stop the upward
// scan (not below a); returns how many.
template <int kB, typename T>
int stopsUp(const T* p, T a, unsigned char* out) {
#if MORVANE_VECTOR
  if constexpr (kSse2Blocks<T>) return morvane_sort_sse2::stopsUp<kB>(p, a, out);
#endif
  int n = 0;
  for (int k = 0; k < kB; ++k) {
    out[n] = static_cast<unsigned char>(k);
    n += !(p[k] < a);
  }
  return n;
}

// Offsets k, ascending, of the elements p[-k] that stop the downward scan
// (not above a); returns how many.
template <int kB, typename T>
int stopsDown(const T* p, T a, unsigned char* out) {
#if MORVANE_VECTOR
  if constexpr (kSse2Blocks<T>) return morvane_sort_sse2::stopsDown<kB>(p, a, out);
#endif
  int n = 0;
  for (int k = 0; k < kB; ++k) {
    out[n] = static_cast<unsigned char>(k);
    n += !(p[-k] > a);
  }
  return n;
}

// Whether every p[k] stops the upward scan and every q[-k] the downward one,
// k in 0..kB-1.
template <int kB, typename T>
bool allStop(const T* p, const T* q, T a) {
#if MORVANE_VECTOR
  if constexpr (kSse2Blocks<T>) return morvane_sort_sse2::allStop<kB>(p, q, a);
#endif
  for (int k = 0; k < kB; ++k)
    if (p[k] < a || q[-k] > a) return false;
  return true;
}

// Exchanges p[k] with q[-k] for k in 0..kB-1.
template <int kB, typename T>
void swapMirrored(T* p, T* q) {
#if MORVANE_VECTOR
  if constexpr (kSse2Blocks<T>) return morvane_sort_sse2::swapMirrored<kB>(p, q);
#endif
  for (int k = 0; k < kB; ++k) {
    const T t = p[k];
    p[k] = q[-k];
    q[-k] = t;
  }
}

// Puts the median of x[l], x[(l+r)/2] and x[r] at l + 1, where it is the
// partitioning value, with x[l] <= it <= x[r]: these two bound both scans
// inside the subarray.
template <typename T, bool kPaired>
void medianOfThree(T* x, float* y, long l, long r) {
  exchange<T, kPaired>(x, y, (l + r) / 2, l + 1);
  if (x[l] > x[r]) exchange<T, kPaired>(x, y, l, r);
  if (x[l + 1] > x[r]) exchange<T, kPaired>(x, y, l + 1, r);
  if (x[l] > x[l + 1]) exchange<T, kPaired>(x, y, l, l + 1);
}

// A block stage of Hoare's scan (see partition), a block of kB stops at a
// time, while at least two blocks lie unscanned between i and j. On entry and
// on return, every element strictly between i and j holds its original value
// and the two scans' next stops lie there: i and j are the last exchanged
// pair, or positions the scans have passed beyond it (elements they do not
// stop at). On return they are the positions just before each scan's first
// pending stop, or the ends of its scanned blocks: no element is scanned
// twice but the pending stops.
template <int kB, typename T, bool kPaired>
void exchangeBlockStops(T* x, float* y, T a, long& i, long& j) {
  unsigned char stopLo[kB];
  unsigned char stopHi[kB];
  long lo = i + 1;  // untouched elements are x[lo..hi]
  long hi = j - 1;
  long baseLo = lo;
  long baseHi = hi;
  int nLo = 0, nHi = 0, firstLo = 0, firstHi = 0;
  while (hi - lo + 1 >= 2 * kB) {
    if (nLo == 0 && nHi == 0 && allStop<kB>(x + lo, x + hi, a)) {
      // Two fresh blocks that stop everywhere (runs of keys equal to a) pair
      // k with k; no offsets are needed.
      swapMirrored<kB>(x + lo, x + hi);
      if constexpr (kPaired) swapMirrored<kB>(y + lo, y + hi);
      lo += kB;
      hi -= kB;
      continue;
    }
    if (nLo == 0) {
      firstLo = 0;
      baseLo = lo;
      nLo = stopsUp<kB>(x + lo, a, stopLo);
      lo += kB;
    }
    if (nHi == 0) {
      firstHi = 0;
      baseHi = hi;
      nHi = stopsDown<kB>(x + hi, a, stopHi);
      hi -= kB;
    }
    // Fewer than kB pairs: two fresh blocks that stop everywhere went above.
    const int m = std::min(nLo, nHi);
    for (int t = 0; t < m; ++t)
      exchange<T, kPaired>(x, y, baseLo + stopLo[firstLo + t], baseHi - stopHi[firstHi + t]);
    nLo -= m;
    nHi -= m;
    firstLo += m;
    firstHi += m;
  }
  i = nLo > 0 ? baseLo + stopLo[firstLo] - 1 : lo - 1;
  j = nHi > 0 ? baseHi - stopHi[firstHi] + 1 : hi + 1;
}

// Hoare's scans from (i, j), element by element, until the positions cross.
template <typename T, bool kPaired>
void hoareScan(T* x, float* y, T a, long& iRef, long& jRef) {
  // Local positions: GCC then walks pointers instead of rebuilding them from
  // the stored indices on every round.
  long i = iRef;
  long j = jRef;
  for (;;) {
    do ++i;
    while (x[i] < a);
    do --j;
    while (x[j] > a);
    if (j < i) break;
    exchange<T, kPaired>(x, y, i, j);
  }
  iRef = i;
  jRef = j;
}

// Partitions x[l..r] (r - l >= 2) around the median of x[l], x[(l+r)/2], x[r].
// On return x[j] holds the partitioning value, x[l..j-1] are not greater and
// x[i..r] not smaller; j is returned and i stored in *iOut.
//
// The scans are those of Hoare's scheme: i moves up past elements < a, j down
// past elements > a, and the two stopping elements are exchanged until the
// positions cross. Everything strictly between the last exchanged pair still
// holds its original value, so the k-th stop of each scan depends only on the
// input. While the unscanned middle is wide, stops are therefore collected a
// block at a time without branches on the data and exchanged pairwise in
// order: the same pairs, in the same order, as the element-by-element scan.
// Each block stage hands on the positions its scans have reached, so
// narrower blocks take over where two wide ones no longer fit (wide blocks
// cost fewer refills and mispredicted loop ends, narrow ones leave less to
// the scalar scan), and the element-by-element scan finishes the partition.
template <typename T, bool kPaired>
long partition(T* x, float* y, long l, long r, long* iOut) {
  medianOfThree<T, kPaired>(x, y, l, r);
  const T a = x[l + 1];
  float b = 0.0f;
  if constexpr (kPaired) b = y[l + 1];
  long i = l + 1;
  long j = r;
  exchangeBlockStops<kBlocks[0], T, kPaired>(x, y, a, i, j);
  exchangeBlockStops<kBlocks[1], T, kPaired>(x, y, a, i, j);
  exchangeBlockStops<kBlocks[2], T, kPaired>(x, y, a, i, j);
  exchangeBlockStops<kBlocks[3], T, kPaired>(x, y, a, i, j);
  hoareScan<T, kPaired>(x, y, a, i, j);
  x[l + 1] = x[j];
  x[j] = a;
  if constexpr (kPaired) {
    y[l + 1] = y[j];
    y[j] = b;
  }
  *iOut = i;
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
T quickselect(unsigned long k, unsigned long n, T* x, const char* rangeMessage) {
  if (k < 1 || k > n) nrerror(rangeMessage);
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
