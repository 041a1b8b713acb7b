#ifndef MORVANE_SORT_H
#define MORVANE_SORT_H

// Sorting and selection. Part of the numerical library (umbrella header stat.h);
// arrays as in nrutil.h.

#include "morvane_api.h"

// ---------------------------------------------------------------------------
// Sorting and selection of 1-based arrays x[1..n], ascending by < and >. None
// is stable; the permutation, including that of equal keys, is fixed by the
// algorithm (median-of-three quicksort, insertion for at most 7 elements). A
// part with 10 floor(log2 n) partitions above it, which only inputs built
// against the pivot choice reach, is finished by heapsort, so the work is of
// order n log n for any input. sort and sort2 allocate an int stack per call
// and need n < 2^31; n = 0 returns at once.
// ---------------------------------------------------------------------------

// Quicksort in place.
MORVANE_API void sort(unsigned long n, float* arr);
// Quicksort of arr carrying brr along by the same permutation.
MORVANE_API void sort2(unsigned long n, float* arr, float* brr);
// Heapsort in place; no work storage.
MORVANE_API void hpsort(unsigned long n, float* ra);
// The k-th smallest value (k = 1: the minimum), left at arr[k] with no greater
// values before it and no smaller ones after it. k outside 1..n ends the
// process through nrerror.
MORVANE_API float select(unsigned long k, unsigned long n, float* arr);
// As select, comparing unsigned 16-bit values.
MORVANE_API unsigned short select_ushort(unsigned long k, unsigned long n, unsigned short* arr);

#endif
