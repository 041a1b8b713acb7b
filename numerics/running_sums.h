#ifndef MORVANE_RUNNING_SUMS_H
#define MORVANE_RUNNING_SUMS_H

// Adds one point to the six running sums that regr_inc (fitting) and pearsn_inc
// (stats) share: count, sum x, sum y, xx, yy, xy. The deviations are taken from the running
// means after the point is added; everything in float.
namespace morvane_sums {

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

}  // namespace morvane_sums

#endif
