// Uses a few routines of the installed library and checks their results.
#include <morvaneplugin/nrutil.h>
#include <morvaneplugin/stat.h>

#include <cmath>
#include <cstdio>

int main() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) failures++;
  };

  // Straight-line fit through three points.
  float x[] = {0.0f, 1.0f, 2.0f}, y[] = {1.0f, 3.0f, 5.0f};
  float a, b, siga, sigb, chi2, q;
  fit(x - 1, y - 1, 3, nullptr, 0, &a, &b, &siga, &sigb, &chi2, &q);
  check(std::fabs(a - 1.0f) < 1e-6f && std::fabs(b - 2.0f) < 1e-6f, "fit recovers y = 1 + 2x");

  // Sorting a 1-based vector from the allocator.
  float* v = vector(1, 5);
  const float values[] = {3, 1, 4, 1, 5};
  for (int i = 0; i < 5; i++) v[i + 1] = values[i];
  sort(5, v);
  check(v[1] == 1 && v[2] == 1 && v[3] == 3 && v[4] == 4 && v[5] == 5, "sort orders a vector");
  free_vector(v, 1, 5);

  // A special function.
  check(std::fabs(erfcc(0.0f) - 1.0f) < 1e-6f, "erfcc(0) = 1");

  return failures == 0 ? 0 : 1;
}
