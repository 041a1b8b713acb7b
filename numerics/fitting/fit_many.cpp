// Whole fits under one stopping rule (LevenbergMarquardt::fit), and many of
// them over worker threads (fit_many). Each series is fitted by the same
// function on its own data, so its bits do not depend on which thread takes
// it, or when.

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "fitting/fitting.h"
#include "fitting/lm_core.h"
#include "fitting/model_terms.h"
#include "morvane_errors.h"
#include "morvane_fit.h"
#include "simd/nan.h"

namespace morvane {

namespace {

bool allFinite(const float* v, long lo, long hi) {
  for (long i = lo; i <= hi; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The inputs of a fit, 1-based: finite values, and sig > 0 (a zero sig is an
// infinite weight).
bool validInputs(const float* x, const float* y, const float* sig, int ndata, const float* a,
                 int ma) {
  if (!allFinite(x, 1, ndata) || !allFinite(y, 1, ndata) || !allFinite(a, 1, ma)) return false;
  for (int i = 1; i <= ndata; i++)
    if (!(sig[i] > 0.0f) || !std::isfinite(sig[i])) return false;
  return true;
}

}  // namespace

FitOutcome LevenbergMarquardt::fit(float* x, float* y, float* sig, int ndata, float* a, int* ia,
                                   int ma, float** covar, float** alpha, float* chisq,
                                   ModelFunction funcs, const StoppingRule& rule) {
  const bool valid = validInputs(x, y, sig, ndata, a, ma);
  const throw_on_error scope;
  return morvane_lm::runRule(
      valid, ia, ma, covar, alpha, chisq, rule,
      [&](float* alamda) {
        mrqmin(x, y, sig, ndata, a, ia, ma, covar, alpha, chisq, funcs, alamda);
      },
      [this] { release(); });
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A row-pointer matrix [1..rows][1..cols] over its own storage.
class Rows {
 public:
  Rows(int rows, int cols) : data_(static_cast<std::size_t>(rows) * cols), rows_(rows + 1) {
    for (int i = 1; i <= rows; i++)
      rows_[i] = data_.data() + static_cast<std::size_t>(i - 1) * cols - 1;
  }
  float** get() { return rows_.data(); }

 private:
  std::vector<float> data_;
  std::vector<float*> rows_;
};

// gaussj(a, n, b, 1) on the fit's own index storage: the same pivots (the last
// largest candidate met in row order, never a NaN), the same operations on
// every element, the same messages and the same NaN pattern in the results,
// written plainly for the few parameters of a fit.
class SmallSolve {
 public:
  explicit SmallSolve(int n) : indxc_(n + 1), indxr_(n + 1), ipiv_(n + 1) {}

  void operator()(float** a, int n, float** b) {
    int* const indxc = indxc_.data();
    int* const indxr = indxr_.data();
    int* const ipiv = ipiv_.data();
    for (int j = 1; j <= n; j++) ipiv[j] = 0;
    for (int i = 1; i <= n; i++) {
      float big = 0.0f;
      int irow = 0, icol = 0;
      for (int j = 1; j <= n; j++) {
        if (ipiv[j]) continue;
        for (int k = 1; k <= n; k++)
          if (!ipiv[k] && std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            irow = j;
            icol = k;
          }
      }
      if (icol == 0) throw numerical_error("gaussj: Singular Matrix-1");
      ipiv[icol] = 1;
      if (irow != icol) {
        for (int l = 1; l <= n; l++) std::swap(a[irow][l], a[icol][l]);
        std::swap(b[irow][1], b[icol][1]);
      }
      indxr[i] = irow;
      indxc[i] = icol;
      if (a[icol][icol] == 0.0f) throw numerical_error("gaussj: Singular Matrix-2");
      const float pivinv = 1.0f / a[icol][icol];
      a[icol][icol] = 1.0f;
      float* const q = a[icol];
      for (int l = 1; l <= n; l++) q[l] = q[l] * pivinv;
      b[icol][1] = b[icol][1] * pivinv;
      const float qb = b[icol][1];
      for (int ll = 1; ll <= n; ll++) {
        if (ll == icol) continue;
        float* const r = a[ll];
        const float dum = r[icol];
        r[icol] = 0.0f;
        for (int l = 1; l <= n; l++) r[l] = r[l] - q[l] * dum;
        b[ll][1] = b[ll][1] - qb * dum;
      }
    }
    for (int l = n; l >= 1; l--)
      if (indxr[l] != indxc[l])
        for (int k = 1; k <= n; k++) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    morvane_nan::canonicalise(a, 1, n, 1, n);
    morvane_nan::canonicalise(b, 1, n, 1, 1);
  }

 private:
  std::vector<int> indxc_, indxr_, ipiv_;
};

// The models mrqcof evaluates, each giving the values y[0..n-1] and the
// derivatives d[(l-1)*stride + i] by a[l] at the n points for parameters
// a[1..ma]; stride is n rounded up to a whole vector, and the points past n
// are padding that no sum reads. The built-in ones are fgauss and fexp
// written out over all points at once: each point's value comes from the same
// operations as a call of the routine at that point, lanes apart, and no
// point's depends on another's.

constexpr int kLanes = 8;

int paddedLength(int n) { return (n + kLanes - 1) / kLanes * kLanes; }

// Any model, called point by point in order, as mrqcof calls it.
class CallbackModel {
 public:
  CallbackModel(const FitManyInput& in, int stride)
      : f_(in.model), n_(in.ndata), ma_(in.ma), stride_(stride), dyda_(in.ma + 1) {}
  void values(float* x, float* a, float* y, float* d) {
    float* const dyda = dyda_.data();
    for (int i = 0; i < n_; i++) {
      (*f_)(x[i + 1], a, &y[i], dyda, ma_);
      for (int l = 1; l <= ma_; l++) d[(l - 1) * stride_ + i] = dyda[l];
    }
  }

 private:
  ModelFunction f_;
  int n_, ma_, stride_;
  std::vector<float> dyda_;
};

#if MORVANE_VECTOR
using morvane_simd::load8;
using morvane_simd::splat8;
using morvane_simd::store8;
using morvane_simd::v8f;
#endif
using morvane_models::expTerms;
using morvane_models::gaussTerms;

// Over np points, np a whole number of vectors.
MORVANE_CLONES void quotients(const float* x, float e, float g, float* out, int np) {
  int i = 0;
#if MORVANE_VECTOR
  const v8f ev = splat8(e), gv = splat8(g);
  for (; i < np; i += kLanes) store8(out + i, (load8(x + i) - ev) / gv);
#endif
  for (; i < np; i++) out[i] = (x[i] - e) / g;
}

MORVANE_CLONES void ratios(const float* x, float g, float* out, int np) {
  int i = 0;
#if MORVANE_VECTOR
  const v8f gv = splat8(g);
  for (; i < np; i += kLanes) store8(out + i, load8(x + i) / gv);
#endif
  for (; i < np; i++) out[i] = x[i] / g;
}

MORVANE_CLONES void gaussTermsOver(const float* arg, const float* ex, float b, float g, float* y,
                                   float* de, float* dg, int np) {
  int i = 0;
#if MORVANE_VECTOR
  const v8f bv = splat8(b), gv = splat8(g);
  for (; i < np; i += kLanes) {
    v8f yv = load8(y + i), dev, dgv;
    gaussTerms(load8(arg + i), load8(ex + i), bv, gv, yv, dev, dgv);
    store8(y + i, yv);
    store8(de + i, dev);
    store8(dg + i, dgv);
  }
#endif
  for (; i < np; i++) gaussTerms(arg[i], ex[i], b, g, y[i], de[i], dg[i]);
}

MORVANE_CLONES void expTermsOver(const float* t, const float* e, float a1, float a2, float* y,
                                 float* d2, int np) {
  int i = 0;
#if MORVANE_VECTOR
  const v8f a1v = splat8(a1), a2v = splat8(a2);
  for (; i < np; i += kLanes) {
    v8f yv, d2v;
    expTerms(load8(t + i), load8(e + i), a1v, a2v, yv, d2v);
    store8(y + i, yv);
    store8(d2 + i, d2v);
  }
#endif
  for (; i < np; i++) expTerms(t[i], e[i], a1, a2, y[i], d2[i]);
}

// The abscissae, 0-based and padded with zeros.
std::vector<float> paddedAbscissae(const FitManyInput& in, int stride) {
  std::vector<float> x(stride, 0.0f);
  for (int i = 0; i < in.ndata; i++) x[i] = in.x[i];
  return x;
}

// fgauss: triples (B, E, G), a trailing partial triple with zero derivatives.
class GaussModel {
 public:
  GaussModel(const FitManyInput& in, int stride)
      : n_(in.ndata), ma_(in.ma), stride_(stride), x_(paddedAbscissae(in, stride)), arg_(stride) {}
  void values(float*, float* a, float* y, float* d) {
    const int np = stride_;
    float* const arg = arg_.data();
    for (int i = 0; i < np; i++) y[i] = 0.0f;
    int t = 1;
    for (; t + 2 <= ma_; t += 3) {
      // The derivative by B is the exponential itself; its padding stays 0.
      float* const db = d + (t - 1) * np;
      quotients(x_.data(), a[t + 1], a[t + 2], arg, np);
      for (int i = 0; i < n_; i++) db[i] = std::exp(-arg[i] * arg[i]);  // single-precision
      gaussTermsOver(arg, db, a[t], a[t + 2], y, db + np, db + 2 * np, np);
    }
    for (; t <= ma_; t++)
      for (int i = 0; i < np; i++) d[(t - 1) * np + i] = 0.0f;
  }

 private:
  int n_, ma_, stride_;
  std::vector<float> x_, arg_;
};

// fexp: a[1] exp(-x/a[2]), every step in float, left to right.
class ExpModel {
 public:
  ExpModel(const FitManyInput& in, int stride)
      : n_(in.ndata), stride_(stride), x_(paddedAbscissae(in, stride)), t_(stride) {}
  void values(float*, float* a, float* y, float* d) {
    const int np = stride_;
    float* const t = t_.data();
    float* const e = d;  // the derivative by a1
    ratios(x_.data(), a[2], t, np);
    for (int i = 0; i < n_; i++) e[i] = std::exp(-t[i]);  // single-precision
    expTermsOver(t, e, a[1], a[2], y, d + np, np);
  }

 private:
  int n_, stride_;
  std::vector<float> x_, t_;
};

bool held(const FitManyInput& in, int j) { return in.hold && in.hold[j - 1]; }

int fittedCount(const FitManyInput& in) {
  int mfit = 0;
  for (int j = 1; j <= in.ma; j++) mfit += held(in, j) ? 0 : 1;
  return mfit;
}

// One worker's storage, reused from series to series, and the fit of series k
// into the batch: LevenbergMarquardt::fit with mrqcof and gaussj in forms that
// allocate nothing.
template <class Model>
class Worker {
 public:
  // Every container sized by construction: their growing members would
  // otherwise be instantiated here, and exported with them.
  Worker(const FitManyInput& in, const StoppingRule& rule, FitBatch& out)
      : in_(in),
        rule_(rule),
        out_(out),
        stride_(paddedLength(in.ndata)),
        model_(in, stride_),
        a_(in.ma + 1),
        ones_(in.sig ? 0 : in.ndata + 1, 1.0f),
        ia_(in.ma + 1),
        mfit_(fittedCount(in)),
        fitted_(mfit_),
        covar_(in.ma, in.ma),
        alpha_(in.ma, in.ma),
        oneda_(mfit_ > 0 ? mfit_ : 1, 1),
        atry_(in.ma + 1),
        beta_(in.ma + 1),
        da_(in.ma + 1),
        ymod_(stride_),
        dyda_(static_cast<std::size_t>(stride_) * in.ma),
        sig2i_(in.ndata),
        wt_(mfit_),
        sums_(static_cast<std::size_t>(mfit_) * (mfit_ + 3) / 2),
        rows_(mfit_),
        solve_(in.ma) {
    for (int j = 1, f = 0; j <= in.ma; j++) {
      ia_[j] = held(in, j) ? 0 : 1;
      if (ia_[j]) fitted_[f++] = j;
    }
    if (!in.sig_per_series) weights(sigma(0));
  }

  void fit(std::size_t k) {
    const int n = in_.ndata, ma = in_.ma;
    float* const a = out_.a.data() + k * ma;
    float* const var = out_.var.data() + k * ma;
    for (int j = 0; j < ma; j++) var[j] = kNaN;
    out_.iterations[k] = 0;
    out_.chisq[k] = kNaN;
    if (in_.skip && in_.skip[k]) {
      for (int j = 0; j < ma; j++) a[j] = kNaN;
      out_.status[k] = FitStatus::masked;
      return;
    }
    const float* a0 = in_.a0 + (in_.a0_per_series ? k * ma : 0);
    for (int j = 0; j < ma; j++) a_[j + 1] = a0[j];
    // The library takes non-const pointers to arrays it only reads.
    float* x = const_cast<float*>(in_.x) - 1;
    float* y = const_cast<float*>(in_.y + k * n) - 1;
    float* sig = sigma(k);
    const bool valid = validInputs(x, y, sig, n, a_.data(), ma);
    if (valid && in_.sig_per_series) weights(sig);
    float chisq = kNaN;
    const FitOutcome r = run(valid, x, y, &chisq);
    out_.status[k] = r.status;
    out_.iterations[k] = r.steps;
    if (r.status == FitStatus::not_finite && r.steps == 0) {
      for (int j = 0; j < ma; j++) a[j] = kNaN;
      return;
    }
    for (int j = 0; j < ma; j++) a[j] = a_[j + 1];
    out_.chisq[k] = chisq;
    if (!r.message.empty()) out_.message[k] = r.message;
    if (r.status == FitStatus::converged || r.status == FitStatus::iteration_limit ||
        r.status == FitStatus::bad_covariance) {
      float** c = covar_.get();
      for (int j = 0; j < ma; j++) var[j] = c[j + 1][j + 1];
    }
  }

 private:
  float* sigma(std::size_t k) {
    if (!in_.sig) return ones_.data();
    return const_cast<float*>(in_.sig + (in_.sig_per_series ? k * in_.ndata : 0)) - 1;
  }

  // 1/sig^2 at every point, as mrqcof forms it.
  void weights(const float* sig) {
    for (int i = 0; i < in_.ndata; i++) sig2i_[i] = 1.0f / (sig[i + 1] * sig[i + 1]);
  }

  FitOutcome run(bool valid, float* x, float* y, float* chisq) {
    float* const a = a_.data();
    int* const ia = ia_.data();
    const int ma = in_.ma;
    float** const covar = covar_.get();
    float** const alpha = alpha_.get();
    morvane_lm::StepState state{mfit_, 0.0f, atry_.data(), beta_.data(), da_.data(), oneda_.get()};
    const auto cof = [&](float* at, float** curvature, float* gradient, float* chi) {
      mrqcof(x, y, at, curvature, gradient, chi);
    };
    return morvane_lm::runRule(
        valid, ia, ma, covar, alpha, chisq, rule_,
        [&](float* alamda) {
          if (*alamda < 0.0f) morvane_lm::initialise(state, a, ma, alpha, chisq, alamda, cof);
          morvane_lm::dampedStep(state, a, ia, ma, covar, alpha, chisq, alamda, cof, solve_);
        },
        [] {});
  }

  // mrqcof: the model at every point first, then the sums over the points in
  // order, each sum exactly as mrqcof forms it.
  void mrqcof(float* x, float* y, float* a, float** alpha, float* beta, float* chisq) {
    model_.values(x, a, ymod_.data(), dyda_.data());
    switch (mfit_) {
      case 1:
        return sums<1>(y, alpha, beta, chisq);
      case 2:
        return sums<2>(y, alpha, beta, chisq);
      case 3:
        return sums<3>(y, alpha, beta, chisq);
      case 4:
        return sums<4>(y, alpha, beta, chisq);
      default:
        return sums<0>(y, alpha, beta, chisq);
    }
  }

  // The curvature's lower triangle, the gradient and chi-square, over F fitted
  // parameters (F = 0: mfit_, in the worker's storage; else in registers).
  template <int F>
  void sums(float* y, float** alpha, float* beta, float* chisq) {
    const int n = in_.ndata;
    const int mfit = F > 0 ? F : mfit_;
    constexpr int kStatic = F > 0 ? F : 1;
    float staticWt[kStatic], staticSums[kStatic * (kStatic + 3) / 2];
    const float* staticRows[kStatic];
    float* const wt = F > 0 ? staticWt : wt_.data();
    float* const s =
        F > 0 ? staticSums : sums_.data();  // alpha's lower triangle by rows, then beta
    const float** const rows = F > 0 ? staticRows : rows_.data();
    float* const bs = s + mfit * (mfit + 1) / 2;
#pragma GCC unroll 4
    for (int j = 0; j < mfit; j++) rows[j] = dyda_.data() + (fitted_[j] - 1) * stride_;
#pragma GCC unroll 14
    for (int q = 0; q < mfit * (mfit + 3) / 2; q++) s[q] = 0.0f;
    const float* const ymod = ymod_.data();
    const float* const sig2 = sig2i_.data();
    float chi = 0.0f;
    for (int i = 0; i < n; i++) {
      const float sig2i = sig2[i];
      const float dy = y[i + 1] - ymod[i];
#pragma GCC unroll 4
      for (int j = 0; j < mfit; j++) wt[j] = rows[j][i] * sig2i;
#pragma GCC unroll 4
      for (int j = 0, q = 0; j < mfit; j++) {
#pragma GCC unroll 4
        for (int m = 0; m <= j; m++, q++) s[q] += wt[j] * rows[m][i];
        bs[j] += dy * wt[j];
      }
      chi += dy * dy * sig2i;
    }
    *chisq = chi;
    for (int j = 0, q = 0; j < mfit; j++) {
      for (int m = 0; m <= j; m++, q++) alpha[j + 1][m + 1] = s[q];
      beta[j + 1] = bs[j];
    }
    for (int j = 2; j <= mfit; j++)
      for (int m = 1; m < j; m++) alpha[m][j] = alpha[j][m];
  }

  const FitManyInput& in_;
  const StoppingRule& rule_;
  FitBatch& out_;
  int stride_;  // of the model's values and derivatives
  Model model_;
  std::vector<float> a_, ones_;
  std::vector<int> ia_;
  int mfit_;
  std::vector<int> fitted_;  // the indices of the fitted parameters
  Rows covar_, alpha_, oneda_;
  std::vector<float> atry_, beta_, da_, ymod_, dyda_, sig2i_, wt_, sums_;
  std::vector<const float*> rows_;
  SmallSolve solve_;
};

// Series are handed out in blocks, in order, from one counter. A block is a
// whole number of kAlign series, so that two workers seldom write the same
// cache line of an output array, and large enough that the counter is not
// contended; about 64 blocks a worker keep the workers' ends close together.
constexpr std::size_t kAlign = 16;
constexpr std::size_t kMaxBlock = 8 * kAlign;

std::size_t blockLength(std::size_t count, unsigned threads) {
  const std::size_t even = count / (static_cast<std::size_t>(threads) * 64) / kAlign * kAlign;
  return even < kAlign ? kAlign : even > kMaxBlock ? kMaxBlock : even;
}

// Counters on cache lines of their own.
struct alignas(64) Counter {
  std::atomic<std::size_t> value{0};
};

// The CPUs this process may run on (its affinity mask), or all of them.
unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Fits every series of `in` into `out` with workers of the model's kind.
template <class Model>
void fitAll(const FitManyInput& in, const FitManyOptions& options, FitBatch& out) {
  const std::size_t count = in.count;
  unsigned threads = options.threads ? options.threads : cores();
  const std::size_t block = blockLength(count, threads);
  const std::size_t blocks = (count + block - 1) / block;
  if (threads > blocks) threads = static_cast<unsigned>(blocks > 0 ? blocks : 1);

  Counter next, done;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = threads;
  std::exception_ptr error;

  const auto work = [&] {
    try {
      const throw_on_error scope;
      Worker<Model> worker(in, options.rule, out);
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t b = next.value.fetch_add(1, std::memory_order_relaxed);
        if (b >= blocks) break;
        const std::size_t end = (b + 1) * block < count ? (b + 1) * block : count;
        for (std::size_t k = b * block; k < end; k++) worker.fit(k);
        done.value.fetch_add(end - b * block, std::memory_order_relaxed);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };

  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(100);
  if (threads == 1) {
    // On the calling thread, reporting between blocks.
    auto report = Clock::now() + interval;
    try {
      const throw_on_error scope;
      Worker<Model> worker(in, options.rule, out);
      for (std::size_t k = 0; k < count; k++) {
        worker.fit(k);
        if (options.progress && (k + 1) % kAlign == 0 && Clock::now() >= report) {
          options.progress(k + 1);
          report = Clock::now() + interval;
        }
      }
    } catch (...) {
      error = std::current_exception();
    }
  } else {
    const std::unique_ptr<std::thread[]> pool(new std::thread[threads]);
    for (unsigned t = 0; t < threads; t++)
      pool[t] = std::thread([&] {
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_all();
      });
    // The calling thread reports progress (and takes an exception the report
    // throws, as a request to stop) until the workers are done.
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (running > 0) {
        finished.wait_for(lock, interval, [&] { return running == 0; });
        if (running == 0 || !options.progress) continue;
        lock.unlock();
        try {
          options.progress(done.value.load(std::memory_order_relaxed));
        } catch (...) {
          lock.lock();
          if (!error) error = std::current_exception();
          stop = true;
          continue;
        }
        lock.lock();
      }
    }
    for (unsigned t = 0; t < threads; t++) pool[t].join();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace

FitBatch fit_many(const FitManyInput& in, const FitManyOptions& options) {
  if (!in.x || (!in.y && in.count > 0) || !in.a0 || !in.model)
    throw std::invalid_argument("fit_many: x, y, a0 and the model are required");
  if (in.ndata < 1) throw std::invalid_argument("fit_many: ndata must be at least 1");
  if (in.ma < 1) throw std::invalid_argument("fit_many: ma must be at least 1");
  // fexp uses a[1], a[2] and dyda[1], dyda[2] whatever ma is.
  if (in.model == fexp && in.ma != 2)
    throw std::invalid_argument("fit_many: the model fexp takes exactly 2 parameters");

  FitBatch out;
  const std::size_t count = in.count;
  const std::size_t ma = static_cast<std::size_t>(in.ma);
  out.count = count;
  out.ma = in.ma;
  // Sized by construction: the containers' out-of-line members would otherwise
  // be instantiated here, and exported with them.
  out.a = std::vector<float>(count * ma);
  out.var = std::vector<float>(count * ma);
  out.chisq = std::vector<float>(count);
  out.iterations = std::vector<long long>(count);
  out.status = std::vector<FitStatus>(count);
  out.message = std::vector<std::string>(count);

  // The built-in models are evaluated in place.
  if (in.model == fgauss)
    fitAll<GaussModel>(in, options, out);
  else if (in.model == fexp)
    fitAll<ExpModel>(in, options, out);
  else
    fitAll<CallbackModel>(in, options, out);
  if (options.progress) options.progress(count);
  return out;
}

}  // namespace morvane
