// Uses a few routines of the installed library and checks their results,
// including errors survived inside the opt-in error scope.
#include <morvaneplugin/morvane_errors.h>
#include <morvaneplugin/nrutil.h>
#include <morvaneplugin/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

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

  // Errors that would end the process, caught with their exact messages.
  {
    morvane::throw_on_error scope;
    float** s = matrix(1, 2, 1, 2);
    s[1][1] = 1, s[1][2] = 2, s[2][1] = 2, s[2][2] = 4;
    std::string first, second;
    try {
      gaussj(s, 2, nullptr, 0);
    } catch (const morvane::numerical_error& e) {
      first = e.what();
    }
    free_matrix(s, 1, 2, 1, 2);
    float arr[] = {0, 3, 1, 2};
    try {
      select(0, 3, arr);
    } catch (const morvane::numerical_error& e) {
      second = e.what();
    }
    check(first == "gaussj: Singular Matrix-2", "a singular gaussj throws its message");
    check(second == "k out of range 1..n in select", "select with k = 0 throws its message");

    // A whole Levenberg-Marquardt fit afterwards, from alamda < 0.
    const int nd = 30;
    float fx[nd + 1], fy[nd + 1], sig[nd + 1], p[4] = {0, 1.5f, 2.5f, 1.2f};
    int ia[4] = {0, 1, 1, 1};
    for (int i = 1; i <= nd; i++) {
      fx[i] = 0.2f * static_cast<float>(i);
      const float d = (fx[i] - 3.0f) / 1.0f;
      fy[i] = 2.0f * std::exp(-d * d);
      sig[i] = 0.1f;
    }
    float** covar = matrix(1, 3, 1, 3);
    float** alpha = matrix(1, 3, 1, 3);
    float chisq = 0, alamda = -1;
    for (int it = 0; it < 40 && alamda < 1e6f; it++)
      mrqmin(fx, fy, sig, nd, p, ia, 3, covar, alpha, &chisq, fgauss, &alamda);
    alamda = 0;
    mrqmin(fx, fy, sig, nd, p, ia, 3, covar, alpha, &chisq, fgauss, &alamda);
    check(std::fabs(p[1] - 2.0f) < 1e-3f && std::fabs(p[2] - 3.0f) < 1e-3f,
          "mrqmin fits after the errors");
    free_matrix(alpha, 1, 3, 1, 3);
    free_matrix(covar, 1, 3, 1, 3);
  }

  return failures == 0 ? 0 : 1;
}
