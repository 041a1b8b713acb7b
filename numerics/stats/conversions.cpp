// Conversions between t, F and r statistics and their tail probabilities.
//
// The forward conversions evaluate the incomplete beta function; the inverse
// ones run a fixed 25-move step search over their forward partner. All
// arithmetic is float unless a step is marked as widened to double.

#include <cmath>

#include "gammabeta/gammabeta.h"
#include "stats/stats.h"

namespace {

// A forward conversion with its degrees of freedom (d2 unused by t and r).
using Forward = float (*)(float value, unsigned long d1, unsigned long d2);

float forwardT(float t, unsigned long df, unsigned long) { return t_to_p(t, df); }
float forwardF(float f, unsigned long df1, unsigned long df2) { return F_to_p(f, df1, df2); }
float forwardR(float r, unsigned long n, unsigned long) { return r_to_p(r, n); }

// Exactly 25 moves: down by the step while the tail probability at the value
// is below p, up otherwise (a NaN probability counts as up). The step halves
// after every move that reverses direction; the direction starts as up. The
// value after the last move is returned without being evaluated.
float stepSearch(Forward forward, unsigned long d1, unsigned long d2, float p, float value,
                 float step) {
  constexpr int kMoves = 25;
  bool up = true;
  for (int move = 0; move < kMoves; ++move) {
    const float q = forward(value, d1, d2);
    if (p > q) {
      value -= step;
      if (up) step *= 0.5f;
      up = false;
    } else {
      value += step;
      if (!up) step *= 0.5f;
      up = true;
    }
  }
  return value;
}

}  // namespace

float t_to_p(float t, unsigned long df) {
  const float v = static_cast<float>(df);
  const float x = v / (t * t + v);
  return betai(0.5f * v, 0.5f, x);
}

float p_to_t(float p, unsigned long df) { return stepSearch(forwardT, df, 0, p, 4.0f, 2.0f); }

float F_to_p(float F, unsigned long df1, unsigned long df2) {
  if (F < 0.0f) return 0.0f;
  const float v1 = static_cast<float>(df1);
  const float v2 = static_cast<float>(df2);
  const float x = v2 / (F * v1 + v2);
  return betai(0.5f * v2, 0.5f * v1, x);
}

float p_to_F(float p, unsigned long df1, unsigned long df2) {
  return stepSearch(forwardF, df1, df2, p, 10.0f, 2.0f);
}

float r_to_p(float r, unsigned long n) {
  if (n < 2) return 1.0f;
  const float v = static_cast<float>(n - 2);
  if (r == 0.0f) return 1.0f;
  if (r == 1.0f) return 0.0f;
  // widened: t is formed in double; 1e-20 keeps r = -1 finite.
  const double rd = static_cast<double>(r);
  const float t = static_cast<float>(
      rd * std::sqrt(static_cast<double>(v) / ((1.0 - rd + 1e-20) * (1.0 + rd + 1e-20))));
  const float x = v / (t * t + v);
  return betai(0.5f * v, 0.5f, x);
}

float p_to_r(float p, unsigned long n) { return stepSearch(forwardR, n, 0, p, 0.4f, 0.2f); }

float p_to_z(float p) {
  if (p == 1.0f) p = 0.99999988f;  // 1 - 2^-23, keeps the logarithm finite
  const float q = 1.0f - p;
  const float s = q * q;
  // widened: logarithm, quotient and root in double.
  const double sd = static_cast<double>(s);
  const float g = static_cast<float>(std::sqrt(std::log(sd) * (-2.0) / sd));
  return g * q;
}
