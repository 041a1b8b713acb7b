// Pearson's r (batch, with significance, running) and Spearman's rank
// correlation. Arguments documented as unused are neither read nor written.

#include <cmath>

#include "gammabeta/gammabeta.h"
#include "nrutil.h"
#include "running_sums.h"
#include "sort/sort.h"
#include "stats/stats.h"
#include "work_storage.h"

namespace {

// Means of x[1..n] and y[1..n], then the sums of squared and crossed
// deviations from them; everything in float, in increasing index order.
void deviationSums(const float* x, const float* y, unsigned long n, float* sxx, float* syy,
                   float* sxy) {
  float ax = 0.0f;
  float ay = 0.0f;
  for (unsigned long j = 1; j <= n; ++j) {
    ax += x[j];
    ay += y[j];
  }
  ax /= static_cast<float>(n);
  ay /= static_cast<float>(n);
  float xx = 0.0f, yy = 0.0f, xy = 0.0f;
  for (unsigned long j = 1; j <= n; ++j) {
    const float dx = x[j] - ax;
    const float dy = y[j] - ay;
    xx += dx * dx;
    yy += dy * dy;
    xy += dx * dy;
  }
  *sxx = xx;
  *syy = yy;
  *sxy = xy;
}

// The float sums can put |S_xy| a few units in the last place above
// sqrt(S_xx S_yy) (exactly proportional samples do so often), so r is held to
// [-1, 1]; NaN passes. At r = +-1 the significance is that of a perfect
// correlation, 0 up to the 1e-20 in its formula.
float boundedR(float r) { return r > 1.0f ? 1.0f : (r < -1.0f ? -1.0f : r); }

}  // namespace

void pearsn(float* x, float* y, unsigned long n, float* r, float* /*prob*/, float* /*z*/) {
  float sxx, syy, sxy;
  deviationSums(x, y, n, &sxx, &syy, &sxy);
  const float q = std::sqrt(sxx * syy);
  *r = q > 0.0f ? boundedR(sxy / q) : 0.0f;
}

void pearsn_prob(float* x, float* y, unsigned long n, float* r, float* prob, float* /*z*/) {
  float sxx, syy, sxy;
  deviationSums(x, y, n, &sxx, &syy, &sxy);
  const float sxxyy = sxx * syy;
  // The guard is taken in float, the quotient itself in double.
  if (std::sqrt(sxxyy) > 0.0f) {
    *r = boundedR(
        static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxxyy))));
  } else {
    *r = 0.0f;
  }
  const float rr = *r;
  const float df = static_cast<float>(n - 2);
  const double rd = rr;
  // 1e-20 keeps the quotient finite at r = +-1.
  const float t = static_cast<float>(
      rd * std::sqrt(static_cast<double>(df) / ((1.0 - rd + 1e-20) * (1.0 + rd + 1e-20))));
  *prob = betai(0.5f * df, 0.5f, df / (df + t * t));
}

void pearsn_inc(float x, float y, float& n, float& sx, float& sy, float& sxx, float& syy,
                float& sxy, float* r) {
  morvane_sums::addRunningPoint(x, y, n, sx, sy, sxx, syy, sxy);
  const float q = std::sqrt(sxx * syy);
  *r = q > 0.0f ? boundedR(sxy / q) : 0.0f;
}

void crank(unsigned long n, float* w, float* s) {
  *s = 0.0f;
  unsigned long j = 1;
  while (j < n) {
    if (w[j + 1] != w[j]) {
      w[j] = static_cast<float>(j);
      ++j;
      continue;
    }
    // A tie group w[j..e-1]: every member gets the mean of its positions.
    unsigned long e = j + 1;
    while (e <= n && w[e] == w[j]) ++e;
    const float rank = static_cast<float>(0.5 * static_cast<double>(j + e - 1));
    for (unsigned long k = j; k < e; ++k) w[k] = rank;
    const float t = static_cast<float>(e - j);
    *s += t * t * t - t;
    j = e;
  }
  if (j == n) w[n] = static_cast<float>(n);
}

void spear(float* data1, float* data2, unsigned long n, float* d, float* zd, float* probd,
           float* rs, float* probrs) {
  const long hi = static_cast<long>(n);
  const morvane_work::Vector<float> wksp1(1, hi), wksp2(1, hi);
  for (unsigned long j = 1; j <= n; ++j) {
    wksp1[j] = data1[j];
    wksp2[j] = data2[j];
  }
  // Rank each sample in turn, carrying the other along so pairs stay aligned.
  float sf, sg;
  sort2(n, wksp1, wksp2);
  crank(n, wksp1, &sf);
  sort2(n, wksp2, wksp1);
  crank(n, wksp2, &sg);

  *d = 0.0f;
  for (unsigned long j = 1; j <= n; ++j) {
    const float dd = wksp1[j] - wksp2[j];
    *d += dd * dd;
  }
  const float en = static_cast<float>(n);
  const float en3n = en * en * en - en;
  // Tie factor and variance of D; the quotients and (N + 1)^2 in float.
  const float fac = static_cast<float>((1.0 - static_cast<double>(sf / en3n)) *
                                       (1.0 - static_cast<double>(sg / en3n)));
  const float np1 = en + 1.0f;
  const float np1sq = np1 * np1;
  const float vard = static_cast<float>((static_cast<double>(en) - 1.0) * en * en *
                                        static_cast<double>(np1sq) / 36.0 * fac);
  if (vard == 0.0f || fac == 0.0f) {
    *rs = 0.0f;
    *probrs = 0.0f;
  } else {
    const float ties = sf + sg;  // float sum, widened below
    const float aved =
        static_cast<float>(static_cast<double>(en3n) / 6.0 - static_cast<double>(ties) / 12.0);
    // Two-sided normal significance of z.
    const auto significance = [](float z) {
      return erfcc(static_cast<float>(std::fabs(static_cast<double>(z)) / 1.4142136));
    };
    *zd = static_cast<float>(static_cast<double>(*d - aved) / std::sqrt(static_cast<double>(vard)));
    *probd = significance(*zd);
    const float r = static_cast<float>(
        (1.0 - (6.0 / static_cast<double>(en3n)) *
                   (static_cast<double>(*d) + static_cast<double>(ties) / 12.0)) /
        std::sqrt(static_cast<double>(fac)));
    // The float sum D of a (near) perfect correlation can carry r_s past +-1
    // (x = 1..1000, y = -x gave -1.0000132). The formulas make z = -r_s sqrt(N - 1),
    // with or without ties, so a held r_s gets the z and p of the bound, as
    // pearsn_prob's significance follows its held r; an r_s inside [-1, 1]
    // leaves z and p as computed.
    *rs = boundedR(r);
    if (r > 1.0f || r < -1.0f) {
      *zd =
          static_cast<float>(-static_cast<double>(*rs) * std::sqrt(static_cast<double>(en) - 1.0));
      *probd = significance(*zd);
    }
  }
}
