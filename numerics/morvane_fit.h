#ifndef MORVANE_FIT_H
#define MORVANE_FIT_H

// Reentrant forms of the stateful routines, and many fits in one call.
//
// mrqmin, ran1/gasdev and svdcmp keep state for the whole process (a fit's work
// storage, the shuffle table and saved deviate, the convergence flag), so each
// serves one thread at a time. The forms here keep that state in an object or
// hand it back to the caller, with the same bits otherwise; objects on
// different threads work independently. The global routines are one
// process-wide use of these forms.
//
// fit_many fits one model to many series (the voxels of a volume) on all cores,
// each series with the stopping rule of LevenbergMarquardt::fit; a series that
// fails gets a status and never stops the others or the process.
//
// Arrays: the mrqmin and svdcmp forms take the 1-based arrays of the routines
// they mirror; fit_many takes plain 0-based contiguous arrays.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "morvane_api.h"

namespace morvane {

// The model callback of mrqmin: model(x, a, &y, dyda, ma) stores the value at
// x and the derivatives dyda[1..ma] by a[1..ma].
using ModelFunction = void (*)(float, float*, float*, float*, int);

// ---------------------------------------------------------------------------
// Levenberg-Marquardt with its own work storage
// ---------------------------------------------------------------------------

// How a whole fit ends (LevenbergMarquardt::fit, fit_many). The values are
// those of morvane.FitStatus in Python.
enum class FitStatus : int {
  converged = 0,        // chi-square fell by less than tol in quiet_steps steps in a row
  iteration_limit = 1,  // max_iter steps, or lambda shrank to 0, before that
  singular = 2,         // the damped system was singular: the message is the library's
                        // (gaussj's, or an allocator's should work storage run out)
  not_finite = 3,       // an input not finite (or sig <= 0), or chi-square or the curvature
                        // not finite at the start or at an accepted point
  bad_covariance = 4,   // a fitted parameter's variance is <= 0 or not finite
  masked = 5,           // not fitted: the caller masked the series out
};

// The stopping rule. After the initialising call (itself the first step),
// steps are taken until chi-square has fallen by less than tol (in float) in
// quiet_steps steps in a row, or max_iter steps have been made (the
// initialising call counts), or lambda has shrunk to 0 (which would make the
// next call the final one); then the final lambda = 0 call gives the
// covariance.
struct StoppingRule {
  long long max_iter = 200;
  float tol = 1e-3f;
  long long quiet_steps = 4;
};

// What LevenbergMarquardt::fit did.
struct FitOutcome {
  FitStatus status = FitStatus::converged;
  long long steps = 0;    // mrqmin steps, the initialising call's included
  float alamda = 0.0f;    // lambda before the final call
  bool rule_met = false;  // the steps ended by the quiet rule (not max_iter or lambda 0)
  std::string message;    // the library's message, for singular
};

class LevenbergMarquardt {
 public:
  LevenbergMarquardt() noexcept = default;
  MORVANE_API ~LevenbergMarquardt();
  MORVANE_API LevenbergMarquardt(LevenbergMarquardt&& other) noexcept;
  MORVANE_API LevenbergMarquardt& operator=(LevenbergMarquardt&& other) noexcept;
  LevenbergMarquardt(const LevenbergMarquardt&) = delete;
  LevenbergMarquardt& operator=(const LevenbergMarquardt&) = delete;

  // Exactly the global mrqmin (fitting.h): the same arguments, calling order,
  // bits and messages, with this object's work storage in place of the
  // process-wide one. A moved-from object has no fit under way.
  MORVANE_API void mrqmin(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma,
                          float** covar, float** alpha, float* chisq, ModelFunction funcs,
                          float* alamda);

  // Whether a fit is under way (initialised and not yet finished).
  bool active() const noexcept { return active_; }

  // A whole fit by mrqmin calls under `rule`, arrays as for mrqmin: a[1..ma]
  // holds the start and receives the accepted parameters, *chisq their
  // chi-square and covar their covariance (after the final call). Runs inside
  // its own error scope, so a singular system is an outcome, not the end of
  // the process; exceptions from the model propagate. Inputs not finite, or
  // sig <= 0, are reported (not_finite) before any call; after it, covar's
  // diagonal gives the variances (bad_covariance when a fitted one is <= 0 or
  // not finite; held parameters have 0).
  MORVANE_API FitOutcome fit(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma,
                             float** covar, float** alpha, float* chisq, ModelFunction funcs,
                             const StoppingRule& rule);

 private:
  void release() noexcept;
  void step(float* x, float* y, float* sig, int ndata, float* a, int* ia, int ma, float** covar,
            float** alpha, float* chisq, ModelFunction funcs, float* alamda);

  bool active_ = false;
  int ma_ = 0;
  int mfit_ = 0;
  float ochisq_ = 0.0f;
  float* atry_ = nullptr;    // trial parameters [1..ma]
  float* beta_ = nullptr;    // gradient at the accepted parameters [1..mfit]
  float* da_ = nullptr;      // step, then the gradient at the trial point [1..mfit]
  float** oneda_ = nullptr;  // right-hand side and solution of the step [1..mfit][1..1]
};

// ---------------------------------------------------------------------------
// Built-in models
// ---------------------------------------------------------------------------
//
// "gauss": fgauss (fitting.h), sum over triples (B, E, G) of
//   B exp(-u^2), u = (x - E)/G;  d/dB = exp(-u^2), d/dE = h/G, d/dG = (h u)/G,
//   h = 2 (B exp(-u^2)) u. All float (expf), except h: B exp(-u^2) is a float
//   product, the doubling and the product with u run in double, rounded once.
// "exp": fexp, the mono-exponential decay of T2/T2* relaxometry,
//   S(x) = a1 exp(-x/a2);  d/da1 = exp(-x/a2), d/da2 = (S t)/a2 with t = x/a2,
//   every step in float, left to right: t = x/a2, e = expf(-t), S = a1 e,
//   d/da2 = (S t)/a2. Parameters a[1], a[2]; ma must be 2.

MORVANE_API void fexp(float x, float* a, float* y, float* dyda, int na);

// The built-in model of that name ("gauss", "exp"), or nullptr.
MORVANE_API ModelFunction builtin_model(const std::string& name);

// ---------------------------------------------------------------------------
// Many fits in one call
// ---------------------------------------------------------------------------

// K series of N points over one x, 0-based and contiguous. Pointers are read
// only; nothing is written through them.
struct FitManyInput {
  const float* x = nullptr;    // [N]
  const float* y = nullptr;    // [K][N]: series k is y[k*N .. k*N+N-1]
  const float* sig = nullptr;  // [N], or [K][N] with sig_per_series; nullptr: all 1
  bool sig_per_series = false;
  const float* a0 = nullptr;  // [M], or [K][M] with a0_per_series
  bool a0_per_series = false;
  const bool* hold = nullptr;  // [M]: true holds that parameter at its start; nullptr: none
  const bool* skip = nullptr;  // [K]: true leaves the series out (masked); nullptr: none
  std::size_t count = 0;       // K
  int ndata = 0;               // N >= 1
  int ma = 0;                  // M >= 1
  ModelFunction model = nullptr;
};

struct FitManyOptions {
  StoppingRule rule;
  unsigned threads = 0;  // 0: every CPU this process may run on (its affinity mask)
  // Called on the calling thread, about ten times a second and once at the
  // end, with the number of series finished so far.
  std::function<void(std::size_t done)> progress;
};

// Per series k: a[k*M + j] the parameters, var[k*M + j] the variances (the
// covariance diagonal of the final lambda = 0 call; 0 for held parameters),
// chisq[k], iterations[k] (mrqmin steps), status[k] and message[k] (the
// library's message for singular, else empty). A masked series, and one whose
// input is not finite, has NaN parameters, variances and chi-square and 0
// iterations; a singular one keeps the parameters and chi-square accepted
// before the failure; var is NaN unless the final call completed.
struct FitBatch {
  std::size_t count = 0;
  int ma = 0;
  std::vector<float> a, chisq, var;
  std::vector<long long> iterations;
  std::vector<FitStatus> status;
  std::vector<std::string> message;
};

// Fits every series on `threads` worker threads, each with its own
// LevenbergMarquardt object and error scope. Every series gets exactly the
// bits of LevenbergMarquardt::fit on it alone, whatever the thread count and
// schedule. An exception other than the library's own (one thrown by the
// model) stops the remaining series and is rethrown here once the workers
// have ended. Throws std::invalid_argument for a missing x, y, a0 or model,
// ndata < 1 or ma < 1.
MORVANE_API FitBatch fit_many(const FitManyInput& input, const FitManyOptions& options = {});

// ---------------------------------------------------------------------------
// Random deviates with their own state
// ---------------------------------------------------------------------------

// ran1's shuffle table and last output, gasdev's saved deviate, and a seed.
class RandomStream {
 public:
  // The sequence ran1 and gasdev give after a restart from -|seed| (0 as -1):
  // every seed magnitude is its own reproducible stream.
  explicit constexpr RandomStream(long seed = -1) noexcept : seed_(seed > 0 ? -seed : seed) {}

  // Exactly ran1 and gasdev (random.h), with this object's table and saved
  // deviate in place of the process-wide ones and the caller's seed variable.
  MORVANE_API float ran1(long* idum) noexcept;
  MORVANE_API float gasdev(long* idum) noexcept;

  // The same with the object's own seed variable.
  float uniform() noexcept { return ran1(&seed_); }
  float normal() noexcept { return gasdev(&seed_); }
  // The object's seed variable as ran1 last left it.
  long seed() const noexcept { return seed_; }

 private:
  long restartOrReduce(long seed) noexcept;

  long table_[32] = {};
  long last_ = 0;  // 0 only until the table is first filled
  int haveSaved_ = 0;
  float saved_ = 0.0f;
  long seed_;
};

// ---------------------------------------------------------------------------
// Decompositions without the process-wide flag
// ---------------------------------------------------------------------------

// Exactly svdcmp (svd.h), but the convergence flag is returned instead of set:
// true when every singular value converged, false where svdcmp would raise
// its flag.
MORVANE_API bool svdcmp(float** a, int m, int n, float* w, float** v);

// Exactly getInverseMatrixUsingSVD (svd.h), on this form of svdcmp.
MORVANE_API int getInverseMatrixUsingSVD(float** a, float** ainv, int n);

}  // namespace morvane

#endif
