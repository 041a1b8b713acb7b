// Many small fits in one run, some of them impossible on purpose: each fit runs
// inside a morvane::throw_on_error scope, so a singular voxel is reported and
// skipped instead of ending the process, and every other voxel keeps its fit.
//
// Each "voxel" is a time course with one Gaussian response, fitted by mrqmin
// with fgauss. Every 17th voxel is dead (all zeros, started with amplitude 0):
// its curvature matrix is singular, and gaussj's error ends that fit only.
//
//   build/examples/survive_errors

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "morvane_errors.h"
#include "nrutil.h"
#include "stat.h"

namespace {

constexpr int kVoxels = 120;
constexpr int kSamples = 60;
constexpr int kParams = 3;  // amplitude, centre, width

struct Outcome {
  bool ok = false;
  float amplitude = 0, centre = 0, width = 0, chisq = 0;
  std::string error;
};

// Fits one voxel; throws morvane::numerical_error when the fit is impossible.
Outcome fitVoxel(float* t, float* y, float* sig, float start[kParams + 1]) {
  float a[kParams + 1];
  for (int j = 1; j <= kParams; j++) a[j] = start[j];
  int ia[kParams + 1] = {0, 1, 1, 1};
  float** covar = matrix(1, kParams, 1, kParams);
  float** alpha = matrix(1, kParams, 1, kParams);
  Outcome out;
  try {
    float chisq = 0, alamda = -1;
    // Steps until the damping has grown past any use (steps keep failing).
    for (int it = 0; it < 100 && alamda < 1e8f; it++)
      mrqmin(t, y, sig, kSamples, a, ia, kParams, covar, alpha, &chisq, fgauss, &alamda);
    alamda = 0;  // final call: covariance, and the fit's storage is released
    mrqmin(t, y, sig, kSamples, a, ia, kParams, covar, alpha, &chisq, fgauss, &alamda);
    out = {true, a[1], a[2], a[3], chisq, ""};
  } catch (...) {
    free_matrix(alpha, 1, kParams, 1, kParams);
    free_matrix(covar, 1, kParams, 1, kParams);
    throw;
  }
  free_matrix(alpha, 1, kParams, 1, kParams);
  free_matrix(covar, 1, kParams, 1, kParams);
  return out;
}

}  // namespace

int main() {
  long seed = -2024;
  std::vector<Outcome> results(kVoxels);
  float t[kSamples + 1], y[kSamples + 1], sig[kSamples + 1];
  for (int i = 1; i <= kSamples; i++) {
    t[i] = 0.5f * static_cast<float>(i);
    sig[i] = 0.05f;
  }

  for (int v = 0; v < kVoxels; v++) {
    const bool dead = v % 17 == 5;
    const float amplitude = 1.0f + ran1(&seed);
    const float centre = 10.0f + 10.0f * ran1(&seed);
    const float width = 2.0f + ran1(&seed);
    for (int i = 1; i <= kSamples; i++) {
      const float d = (t[i] - centre) / width;
      y[i] = dead ? 0.0f : amplitude * std::exp(-d * d) + 0.05f * gasdev(&seed);
    }
    // Start from the largest sample: its height and time, and a width of 2.5.
    int peak = 1;
    for (int i = 2; i <= kSamples; i++)
      if (y[i] > y[peak]) peak = i;
    float start[kParams + 1] = {0, y[peak], t[peak], 2.5f};
    try {
      morvane::throw_on_error scope;  // this thread, this fit
      results[v] = fitVoxel(t, y, sig, start);
    } catch (const morvane::numerical_error& e) {
      results[v].error = e.what();
    }
  }

  int fitted = 0;
  std::printf("voxels that could not be fitted:\n");
  for (int v = 0; v < kVoxels; v++) {
    if (results[v].ok) {
      fitted++;
    } else {
      std::printf("  voxel %3d: %s\n", v, results[v].error.c_str());
    }
  }
  std::printf("%d of %d voxels fitted; the first five:\n", fitted, kVoxels);
  for (int v = 0, shown = 0; v < kVoxels && shown < 5; v++) {
    if (!results[v].ok) continue;
    const Outcome& r = results[v];
    std::printf("  voxel %3d: amplitude %.3f  centre %6.3f  width %.3f  chi2 %.1f\n", v,
                r.amplitude, r.centre, r.width, r.chisq);
    shown++;
  }
  return 0;
}
