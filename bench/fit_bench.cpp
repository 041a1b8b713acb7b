// A whole Levenberg-Marquardt fit with mrqmin against GSL's trust-region
// Levenberg-Marquardt solver (gsl_multifit_nlinear, double precision): two
// Gaussian peaks (six parameters, the fgauss model) fitted to N noisy points
// from the same starting values. Each fit is timed from the first call to the
// covariance: mrqmin's initialisation, its steps and its final call against
// GSL's workspace allocation, its iterations, the covariance and the release.
//
// mrqmin keeps one fit per process, so this is measured on one thread only.
// mrqmin stops by the caller's rule: after two steps in a row that lower chi^2
// by less than 0.01, as its documentation suggests. GSL stops by its own
// tests (step below 1e-6 relative to the parameters, or a vanishing
// gradient). Before the timing, the program prints the steps each took and the
// parameters' largest relative difference between the two results.
//
// And fit_many on one thread against a loop of the same fits with the global
// mrqmin, driven call by call by the same stopping rule (a batch of 1024
// series: a Gaussian on 80 points, a mono-exponential on 8 echoes). The two
// give the same bits; the ratio is what the batch costs or saves per series.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "fit_series.h"
#include "nrutil.h"
#include "stat.h"

#ifdef MORVANE_HAVE_GSL
#include <gsl/gsl_blas.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>
#endif

namespace {

constexpr int kParams = 6;
constexpr float kTrue[kParams] = {2.0f, 3.0f, 0.8f, 1.5f, 6.5f, 1.2f};   // (B, E, G) twice
constexpr float kStart[kParams] = {1.6f, 3.3f, 1.0f, 1.8f, 6.2f, 1.5f};  // where fits begin
constexpr float kSigma = 0.05f;
const std::vector<long> kPoints = {1000, 10000};

struct Data {
  std::vector<float> x, y, sig;
};

// x evenly over (0, 10], y the true peaks plus Gaussian noise of kSigma.
const Data& data(int n) {
  static std::map<int, Data> made;  // stable references
  const auto found = made.find(n);
  if (found != made.end()) return found->second;
  Data& d = made[n];
  std::mt19937 gen(2024u + static_cast<unsigned>(n));
  std::normal_distribution<double> noise(0.0, kSigma);
  for (int i = 1; i <= n; i++) {
    const double x = 10.0 * i / n;
    double y = 0;
    for (int k = 0; k < kParams; k += 3) {
      const double arg = (x - kTrue[k + 1]) / kTrue[k + 2];
      y += kTrue[k] * std::exp(-arg * arg);
    }
    d.x.push_back(static_cast<float>(x));
    d.y.push_back(static_cast<float>(y + noise(gen)));
    d.sig.push_back(kSigma);
  }
  return d;
}

// One fit with mrqmin; returns the number of steps after the initialisation.
int mrqminFit(const Data& d, float* a, float** covar, float** alpha) {
  int ia[kParams + 1] = {0, 1, 1, 1, 1, 1, 1};
  float* x = const_cast<float*>(d.x.data()) - 1;
  float* y = const_cast<float*>(d.y.data()) - 1;
  float* sig = const_cast<float*>(d.sig.data()) - 1;
  const int n = static_cast<int>(d.x.size());
  float chisq = 0, lambda = -1.0f;
  mrqmin(x, y, sig, n, a - 1, ia, kParams, covar, alpha, &chisq, fgauss, &lambda);
  int steps = 0;
  for (int quiet = 0; steps < 100 && quiet < 2; steps++) {
    const float before = chisq;
    mrqmin(x, y, sig, n, a - 1, ia, kParams, covar, alpha, &chisq, fgauss, &lambda);
    quiet = (chisq <= before && before - chisq < 0.01f) ? quiet + 1 : 0;
  }
  lambda = 0.0f;
  mrqmin(x, y, sig, n, a - 1, ia, kParams, covar, alpha, &chisq, fgauss, &lambda);
  return steps;
}

struct MrqminData {
  float a[kParams];
  float** covar = matrix(1, kParams, 1, kParams);
  float** alpha = matrix(1, kParams, 1, kParams);
  int steps = 0;
  MrqminData() = default;
  MrqminData(const MrqminData&) = delete;
  MrqminData& operator=(const MrqminData&) = delete;
  ~MrqminData() {
    free_matrix(alpha, 1, kParams, 1, kParams);
    free_matrix(covar, 1, kParams, 1, kParams);
  }
};

morvane_bench::Side mrqminSide(int n) {
  const Data* d = &data(n);
  auto m = std::make_shared<MrqminData>();
  return {[m] { std::copy(kStart, kStart + kParams, m->a); },
          [d, m] {
            m->steps = mrqminFit(*d, m->a, m->covar, m->alpha);
            morvane_bench::keep(m->a[0]);
          }};
}

#ifdef MORVANE_HAVE_GSL
// The same model in double: residuals (model - y) / sig and their Jacobian.
int gaussResiduals(const gsl_vector* p, void* context, gsl_vector* f) {
  const Data& d = *static_cast<const Data*>(context);
  for (std::size_t i = 0; i < d.x.size(); i++) {
    double y = 0;
    for (int k = 0; k < kParams; k += 3) {
      const double arg = (d.x[i] - gsl_vector_get(p, k + 1)) / gsl_vector_get(p, k + 2);
      y += gsl_vector_get(p, k) * std::exp(-arg * arg);
    }
    gsl_vector_set(f, i, (y - d.y[i]) / d.sig[i]);
  }
  return GSL_SUCCESS;
}

int gaussJacobian(const gsl_vector* p, void* context, gsl_matrix* jac) {
  const Data& d = *static_cast<const Data*>(context);
  for (std::size_t i = 0; i < d.x.size(); i++) {
    for (int k = 0; k < kParams; k += 3) {
      const double b = gsl_vector_get(p, k), g = gsl_vector_get(p, k + 2);
      const double arg = (d.x[i] - gsl_vector_get(p, k + 1)) / g;
      const double ex = std::exp(-arg * arg);
      const double dE = b * ex * 2.0 * arg / g;
      gsl_matrix_set(jac, i, k, ex / d.sig[i]);
      gsl_matrix_set(jac, i, k + 1, dE / d.sig[i]);
      gsl_matrix_set(jac, i, k + 2, dE * arg / d.sig[i]);
    }
  }
  return GSL_SUCCESS;
}

// One fit with GSL; returns its iteration count.
int gslFit(const Data& d, double* a, gsl_matrix* covar) {
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  params.solver = gsl_multifit_nlinear_solver_cholesky;  // normal equations, as mrqmin
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = gaussResiduals;
  fdf.df = gaussJacobian;
  fdf.n = d.x.size();
  fdf.p = kParams;
  fdf.params = const_cast<Data*>(&d);
  gsl_multifit_nlinear_workspace* w =
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
  gsl_vector_view start = gsl_vector_view_array(a, kParams);
  gsl_multifit_nlinear_init(&start.vector, &fdf, w);
  int info = 0;
  gsl_multifit_nlinear_driver(100, 1e-6, 1e-8, 0.0, nullptr, nullptr, &info, w);
  gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covar);
  const gsl_vector* best = gsl_multifit_nlinear_position(w);
  for (int k = 0; k < kParams; k++) a[k] = gsl_vector_get(best, k);
  const int iterations = static_cast<int>(gsl_multifit_nlinear_niter(w));
  gsl_multifit_nlinear_free(w);
  return iterations;
}

struct GslData {
  double a[kParams];
  gsl_matrix* covar = gsl_matrix_alloc(kParams, kParams);
  int steps = 0;
  GslData() = default;
  GslData(const GslData&) = delete;
  GslData& operator=(const GslData&) = delete;
  ~GslData() { gsl_matrix_free(covar); }
};

morvane_bench::Side gslSide(int n) {
  const Data* d = &data(n);
  auto g = std::make_shared<GslData>();
  return {[g] { std::copy(kStart, kStart + kParams, g->a); },
          [d, g] {
            g->steps = gslFit(*d, g->a, g->covar);
            morvane_bench::keep(g->a[0]);
          }};
}

// Both fits must land on the same parameters for the comparison to mean
// anything: prints the steps each took and the largest relative difference.
void compareFits(int n) {
  MrqminData m;
  GslData g;
  std::copy(kStart, kStart + kParams, m.a);
  std::copy(kStart, kStart + kParams, g.a);
  m.steps = mrqminFit(data(n), m.a, m.covar, m.alpha);
  g.steps = gslFit(data(n), g.a, g.covar);
  double worst = 0;
  for (int k = 0; k < kParams; k++)
    worst = std::max(worst, std::fabs(m.a[k] - g.a[k]) / std::fabs(g.a[k]));
  std::printf("%d points: mrqmin %d steps, GSL %d iterations, parameters differ by %.2g at most\n",
              n, m.steps, g.steps, worst);
}
#endif

// The batch on one worker thread.
morvane_bench::Side fitManySide(bool gauss) {
  auto series = std::make_shared<morvane_bench::FitSeries>(morvane_bench::fitSeries(gauss, 1024));
  return {[] {},
          [series] {
            morvane::FitManyOptions options;
            options.threads = 1;
            const morvane::FitBatch batch = morvane::fit_many(series->input(), options);
            morvane_bench::keep(batch.a[0]);
          }};
}

// The same series one after another through the global mrqmin: initialising
// call, steps until chi-square fell by less than tol in quiet_steps steps in a
// row (or max_iter steps, or lambda 0), final call.
morvane_bench::Side mrqminLoopSide(bool gauss) {
  auto series = std::make_shared<morvane_bench::FitSeries>(morvane_bench::fitSeries(gauss, 1024));
  return {[] {},
          [series] {
            const morvane_bench::FitSeries& s = *series;
            const morvane::StoppingRule rule;
            const int n = s.ndata, ma = s.ma;
            float** covar = matrix(1, ma, 1, ma);
            float** alpha = matrix(1, ma, 1, ma);
            std::vector<float> a(ma + 1);
            std::vector<int> ia(ma + 1, 1);
            float* x = const_cast<float*>(s.x.data()) - 1;
            float* sig = const_cast<float*>(s.sig.data()) - 1;
            for (std::size_t k = 0; k < s.count(); k++) {
              std::copy(s.a0.begin(), s.a0.end(), a.begin() + 1);
              float* y = const_cast<float*>(s.y.data() + k * n) - 1;
              float chisq = 0, lambda = -1.0f;
              mrqmin(x, y, sig, n, a.data(), ia.data(), ma, covar, alpha, &chisq, s.model, &lambda);
              long long steps = 1, quiet = 0;
              float previous = chisq;
              while (quiet < rule.quiet_steps && steps < rule.max_iter && lambda != 0.0f) {
                mrqmin(x, y, sig, n, a.data(), ia.data(), ma, covar, alpha, &chisq, s.model,
                       &lambda);
                ++steps;
                quiet = previous - chisq < rule.tol ? quiet + 1 : 0;
                previous = chisq;
              }
              lambda = 0.0f;
              mrqmin(x, y, sig, n, a.data(), ia.data(), ma, covar, alpha, &chisq, s.model, &lambda);
              morvane_bench::keep(a[1]);
            }
            free_matrix(alpha, 1, ma, 1, ma);
            free_matrix(covar, 1, ma, 1, ma);
          }};
}

}  // namespace

int main(int argc, char** argv) {
  morvane_bench::Comparisons c;
  for (const long n : kPoints) {
    const int points = static_cast<int>(n);
#ifdef MORVANE_HAVE_GSL
    compareFits(points);
    c.add(
        "BM_mrqmin", "BM_gsl_multifit_nlinear_lm", std::to_string(n),
        [points] { return mrqminSide(points); }, [points] { return gslSide(points); });
#else
    (void)points;
#endif
  }
  for (const bool gauss : {true, false})
    c.add(
        gauss ? "BM_fit_many_gauss" : "BM_fit_many_exp",
        gauss ? "BM_mrqmin_loop_gauss" : "BM_mrqmin_loop_exp", "1024",
        [gauss] { return fitManySide(gauss); }, [gauss] { return mrqminLoopSide(gauss); },
        benchmark::kMillisecond);
  return morvane_bench::runBenchmarks(argc, argv);
}
