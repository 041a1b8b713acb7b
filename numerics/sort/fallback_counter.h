#ifndef MORVANE_SORT_FALLBACK_COUNTER_H
#define MORVANE_SORT_FALLBACK_COUNTER_H

#include <atomic>

// Counts the parts that sort, sort2, select and select_ushort have finished by
// heapsort after too many partitions (ordinary data never gets there); read by
// tests only. Not exported from the library.
__attribute__((visibility("hidden"))) extern std::atomic<unsigned long> QuicksortFallbacks;

#endif
