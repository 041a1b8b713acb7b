#ifndef MORVANE_STATS_RUNNING_SUMS_H
#define MORVANE_STATS_RUNNING_SUMS_H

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
