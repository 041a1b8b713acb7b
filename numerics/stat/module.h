#ifndef MORVANE_STAT_MODULE_H
#define MORVANE_STAT_MODULE_H

#include <atomic>

// State shared between the files of the stat module and nowhere else.

// Raised by svdcmp when a singular value reaches its sweep limit unconverged;
// cleared at the start of every svdcmp call. Not exported from the library.
__attribute__((visibility("hidden"))) extern bool NoConvergenceInSVD;

// Counts the parts that sort, sort2, select and select_ushort have finished by
// heapsort after too many partitions (ordinary data never gets there); read by
// tests only. Not exported from the library.
__attribute__((visibility("hidden"))) extern std::atomic<unsigned long> QuicksortFallbacks;

// Adds one point to the six running sums shared by regr_inc and pearsn_inc
// (count, sum x, sum y, xx, yy, xy). The deviations are taken from the running
// means after the point is added; everything in float.
inline void addRunningPoint(float x, float y, float& n, float& sx, float& sy, float& sxx,
                            float& syy, float& sxy) {
  n += 1.0f;
  sx += x;
  sy += y;
  const float dx = x - sx / n;
  const float dy = y - sy / n;
  sxx += dx * dx;
  syy += dy * dy;
  sxy += dx * dy;
}

#endif
