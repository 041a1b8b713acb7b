// Statistics of two independent samples: Student's and
// Welch's t, and the two-sample Kolmogorov-Smirnov D. Each test returns its
// statistic only; the last pointer argument of the tests is never touched.

#include <cmath>

#include "gammabeta/gammabeta.h"
#include "nrutil.h"
#include "simd/nan.h"
#include "sort/sort.h"
#include "stats/stats.h"

void ttest(float* data1, unsigned long n1, float* data2, unsigned long n2, float* t,
           float* /*prob*/) {
  float ave1, var1, ave2, var2;
  avevar(data1, n1, &ave1, &var1);
  avevar(data2, n2, &ave2, &var2);
  const float df = static_cast<float>(n1 + n2 - 2);
  const float svar = (static_cast<float>(n1 - 1) * var1 + static_cast<float>(n2 - 1) * var2) / df;
  if (svar == 0.0f) {
    *t = 0.0f;
    return;
  }
  // widened: the scale of the difference is formed in double
  const double scale = std::sqrt(static_cast<double>(svar) *
                                 (1.0 / static_cast<double>(n1) + 1.0 / static_cast<double>(n2)));
  *t = morvane_nan::canonical(static_cast<float>(static_cast<double>(ave1 - ave2) / scale));
}

void tutest(float* data1, unsigned long n1, float* data2, unsigned long n2, float* t,
            float* /*prob*/) {
  float ave1, var1, ave2, var2;
  avevar(data1, n1, &ave1, &var1);
  avevar(data2, n2, &ave2, &var2);
  if (var1 == 0.0f && var2 == 0.0f) {
    *t = 0.0f;
    return;
  }
  const float sum = var1 / static_cast<float>(n1) + var2 / static_cast<float>(n2);
  // widened: root and quotient in double
  *t = morvane_nan::canonical(
      static_cast<float>(static_cast<double>(ave1 - ave2) / std::sqrt(static_cast<double>(sum))));
}

void kstwo(float* data1, unsigned long n1, float* data2, unsigned long n2, float* d,
           float* /*prob*/) {
  sort(n1, data1);
  sort(n2, data2);
  const float en1 = static_cast<float>(n1);
  const float en2 = static_cast<float>(n2);
  float f1 = 0.0f;
  float f2 = 0.0f;
  unsigned long j1 = 1;
  unsigned long j2 = 1;
  *d = 0.0f;
  while (j1 <= n1 && j2 <= n2) {
    const float x1 = data1[j1];
    const float x2 = data2[j2];
    const bool step1 = x1 <= x2;
    const bool step2 = x2 <= x1;
    // Unordered values (a NaN) would advance neither sample, for ever.
    if (!step1 && !step2) nrerror("NaN in data in kstwo");
    if (step1) f1 = static_cast<float>(j1++) / en1;
    if (step2) f2 = static_cast<float>(j2++) / en2;
    const float dt = std::fabs(f2 - f1);
    if (dt > *d) *d = dt;
  }
}
