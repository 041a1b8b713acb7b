/*
 * Sorts and selects by partitioning around a median of three, with a separate heapsort beside it.
 * The free functions take their vectors by value, insert a dummy front element to make indices
 * start at 1, and remove it before returning. A companion array, when present, has its elements
 * moved along with the keys and must be as long as they are.
 */
#ifndef MORVANE_TEST_PLAIN_SORT_H
#define MORVANE_TEST_PLAIN_SORT_H

#include <utility>
#include <vector>

namespace plain {

// ---------------------------------------------------------------------------
// Plain transcription: element-by-element scans, one compare at a time.
// Arrays are 1-based std::vectors (element 0 unused).
// ---------------------------------------------------------------------------

template <typename T>
struct Ref {
  std::vector<T>& x;
  std::vector<float>* y;  // companion, or null

  void swap(long p, long q) {
    std::swap(x[p], x[q]);
    if (y) std::swap((*y)[p], (*y)[q]);
  }

  // Returns j, stores i.
  long partition(long l, long r, long& i) {
    // Ordering the three samples leaves x[l] <= x[l + 1] <= x[r], with the pivot at l + 1. The
    // outer two stop the scans below, which have no bounds check of their own, so the range needs
    // at least three elements.
    swap((l + r) / 2, l + 1);
    if (x[l] > x[r]) swap(l, r);
    if (x[l + 1] > x[r]) swap(l + 1, r);
    if (x[l] > x[l + 1]) swap(l, l + 1);
    i = l + 1;
    long j = r;
    const T a = x[l + 1];
    const float b = y ? (*y)[l + 1] : 0.0f;
    while (true) {
      do i++;
      while (x[i] < a);
      do j--;
      while (x[j] > a);
      if (j < i) break;
      swap(i, j);
    }
    x[l + 1] = x[j];
    x[j] = a;
    if (y) {
      (*y)[l + 1] = (*y)[j];
      (*y)[j] = b;
    }
    // The pivot is now in its final place j. Everything before j is at most the pivot, everything
    // from i on is at least it, and i is j + 1 or j + 2.
    return j;
  }

  void insert(long l, long r) {
    for (long j = l + 1; j <= r; j++) {
      const T v = x[j];
      const float b = y ? (*y)[j] : 0.0f;
      long i = j - 1;
      while (i >= l && x[i] > v) {
        x[i + 1] = x[i];
        if (y) (*y)[i + 1] = (*y)[i];
        i--;
      }
      x[i + 1] = v;
      if (y) (*y)[i + 1] = b;
    }
  }

  void quicksort() {
    std::vector<std::pair<long, long>> pending;
    long l = 1, r = static_cast<long>(x.size()) - 1;
    while (true) {
      if (r - l < 7) {
        insert(l, r);
        if (pending.empty()) return;
        l = pending.back().first;
        r = pending.back().second;
        pending.pop_back();
      } else {
        long i;
        const long j = partition(l, r, i);
        // The larger part waits and the smaller one is handled next, which keeps the pending list
        // short, at about log2 of the length.
        if (r - i + 1 >= j - l) {
          pending.push_back({i, r});
          r = j - 1;
        } else {
          pending.push_back({l, j - 1});
          l = i;
        }
      }
    }
  }

  T select(long k) {
    long l = 1, r = static_cast<long>(x.size()) - 1;
    while (true) {
      if (r <= l + 1) {
        if (r == l + 1 && x[r] < x[l]) swap(l, r);
        return x[k];
      }
      long i;
      const long j = partition(l, r, i);
      // When j equals k both bounds move and cross, which ends the loop with x[k] already in
      // place.
      if (j >= k) r = j - 1;
      if (j <= k) l = i;
    }
  }
};

inline std::vector<float> sort(std::vector<float> x) {
  x.insert(x.begin(), 0.0f);
  Ref<float>{x, nullptr}.quicksort();
  x.erase(x.begin());
  return x;
}

inline std::pair<std::vector<float>, std::vector<float>> sort2(std::vector<float> x,
                                                               std::vector<float> y) {
  x.insert(x.begin(), 0.0f);
  y.insert(y.begin(), 0.0f);
  Ref<float>{x, &y}.quicksort();
  x.erase(x.begin());
  y.erase(y.begin());
  return {x, y};
}

// Heapsort written out: build the heap from n/2 down to 1, then move the
// largest to the end; the sift takes the left child of equal children and
// stops at the first element v is not below.
inline std::vector<float> hpsort(std::vector<float> x) {
  x.insert(x.begin(), 0.0f);
  const unsigned long n = x.size() - 1;
  unsigned long l = n / 2 + 1, r = n;
  while (n >= 2) {
    float v;
    if (l > 1) {
      l = l - 1;
      v = x[l];
    } else {
      v = x[r];
      x[r] = x[1];
      r = r - 1;
      // One element is left, so v goes straight to the front; with fewer than two elements the
      // loop is not entered.
      if (r == 1) {
        x[1] = v;
        break;
      }
    }
    unsigned long i = l, j = 2 * l;
    while (j <= r) {
      if (j < r && x[j] < x[j + 1]) j = j + 1;
      if (!(v < x[j])) break;
      x[i] = x[j];
      i = j;
      j = 2 * j;
    }
    x[i] = v;
  }
  x.erase(x.begin());
  return x;
}

template <typename T>
std::pair<T, std::vector<T>> select(unsigned long k, std::vector<T> x) {
  x.insert(x.begin(), T{});
  const T v = Ref<T>{x, nullptr}.select(static_cast<long>(k));
  x.erase(x.begin());
  return {v, x};
}

}  // namespace plain

#endif
