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

#include "morvane_errors.h"
#include "morvane_fit.h"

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

// Chi-square and the leading mfit x mfit block of the curvature are finite.
bool finiteState(float chisq, float** alpha, int mfit) {
  if (!std::isfinite(chisq)) return false;
  for (int j = 1; j <= mfit; j++)
    if (!allFinite(alpha[j], 1, mfit)) return false;
  return true;
}

}  // namespace

FitOutcome LevenbergMarquardt::fit(float* x, float* y, float* sig, int ndata, float* a, int* ia,
                                   int ma, float** covar, float** alpha, float* chisq,
                                   ModelFunction funcs, const StoppingRule& rule) {
  FitOutcome out;
  if (!validInputs(x, y, sig, ndata, a, ma)) {
    out.status = FitStatus::not_finite;
    return out;
  }
  int mfit = 0;
  for (int j = 1; j <= ma; j++)
    if (ia[j]) mfit++;

  const throw_on_error scope;
  float alamda = -1.0f;
  const auto call = [&] {
    mrqmin(x, y, sig, ndata, a, ia, ma, covar, alpha, chisq, funcs, &alamda);
  };
  try {
    // The initialising call already takes the first step.
    call();
    out.steps = 1;
    long long quiet = 0;
    float previous = *chisq;
    bool finite = finiteState(*chisq, alpha, mfit);
    // A lambda that has shrunk to 0 would make the next call the final one,
    // so it ends the steps too.
    while (finite && quiet < rule.quiet_steps && out.steps < rule.max_iter && alamda != 0.0f) {
      call();
      ++out.steps;
      quiet = previous - *chisq < rule.tol ? quiet + 1 : 0;
      previous = *chisq;
      finite = finiteState(*chisq, alpha, mfit);
    }
    out.alamda = alamda;
    if (!finite) {
      release();
      out.status = FitStatus::not_finite;
      return out;
    }
    // The final call: the covariance into covar, the work storage released.
    alamda = 0.0f;
    call();
    out.rule_met = quiet >= rule.quiet_steps;
    out.status = out.rule_met ? FitStatus::converged : FitStatus::iteration_limit;
    for (int j = 1; j <= ma; j++)
      if (ia[j] && !(covar[j][j] > 0.0f && std::isfinite(covar[j][j])))
        out.status = FitStatus::bad_covariance;
  } catch (const numerical_error& e) {
    // mrqmin has ended the fit; a and *chisq hold what was accepted last.
    out.status = FitStatus::singular;
    out.message = e.what();
  }
  return out;
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A row-pointer matrix [1..n][1..n] over its own storage.
class Square {
 public:
  explicit Square(int n) : data_(static_cast<std::size_t>(n) * n), rows_(n + 1) {
    for (int i = 1; i <= n; i++) rows_[i] = data_.data() + static_cast<std::size_t>(i - 1) * n - 1;
  }
  float** get() { return rows_.data(); }

 private:
  std::vector<float> data_;
  std::vector<float*> rows_;
};

// One worker's storage, and the fit of series k into the batch.
class Worker {
 public:
  Worker(const FitManyInput& in, const StoppingRule& rule, FitBatch& out)
      : in_(in),
        rule_(rule),
        out_(out),
        a_(in.ma + 1),
        ones_(in.sig ? 0 : in.ndata + 1, 1.0f),
        ia_(in.ma + 1),
        covar_(in.ma),
        alpha_(in.ma) {
    for (int j = 1; j <= in.ma; j++) ia_[j] = in.hold && in.hold[j - 1] ? 0 : 1;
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
    float* sig =
        in_.sig ? const_cast<float*>(in_.sig + (in_.sig_per_series ? k * n : 0)) - 1 : ones_.data();
    float chisq = kNaN;
    const FitOutcome r = lm_.fit(x, y, sig, n, a_.data(), ia_.data(), ma, covar_.get(),
                                 alpha_.get(), &chisq, in_.model, rule_);
    out_.status[k] = r.status;
    out_.iterations[k] = r.steps;
    if (r.status == FitStatus::not_finite && r.steps == 0) {
      for (int j = 0; j < ma; j++) a[j] = kNaN;
      return;
    }
    for (int j = 0; j < ma; j++) a[j] = a_[j + 1];
    out_.chisq[k] = chisq;
    out_.message[k] = r.message;
    if (r.status == FitStatus::converged || r.status == FitStatus::iteration_limit ||
        r.status == FitStatus::bad_covariance) {
      float** c = covar_.get();
      for (int j = 0; j < ma; j++) var[j] = c[j + 1][j + 1];
    }
  }

 private:
  const FitManyInput& in_;
  const StoppingRule& rule_;
  FitBatch& out_;
  LevenbergMarquardt lm_;
  std::vector<float> a_, ones_;
  std::vector<int> ia_;
  Square covar_, alpha_;
};

// Series are handed out in small blocks, in order, from one counter.
constexpr std::size_t kBlock = 8;

// The CPUs this process may run on (its affinity mask), or all of them.
unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace

FitBatch fit_many(const FitManyInput& in, const FitManyOptions& options) {
  if (!in.x || (!in.y && in.count > 0) || !in.a0 || !in.model)
    throw std::invalid_argument("fit_many: x, y, a0 and the model are required");
  if (in.ndata < 1) throw std::invalid_argument("fit_many: ndata must be at least 1");
  if (in.ma < 1) throw std::invalid_argument("fit_many: ma must be at least 1");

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

  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  unsigned threads = options.threads ? options.threads : cores();
  if (threads > blocks) threads = static_cast<unsigned>(blocks > 0 ? blocks : 1);

  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = threads;
  std::exception_ptr error;

  const auto work = [&] {
    try {
      const throw_on_error scope;
      Worker worker(in, options.rule, out);
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t b = next.fetch_add(1, std::memory_order_relaxed);
        if (b >= blocks) break;
        const std::size_t end = (b + 1) * kBlock < count ? (b + 1) * kBlock : count;
        for (std::size_t k = b * kBlock; k < end; k++) worker.fit(k);
        done.fetch_add(end - b * kBlock, std::memory_order_relaxed);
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
      Worker worker(in, options.rule, out);
      for (std::size_t k = 0; k < count; k++) {
        worker.fit(k);
        if (options.progress && (k + 1) % kBlock == 0 && Clock::now() >= report) {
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
          options.progress(done.load(std::memory_order_relaxed));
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
  if (options.progress) options.progress(count);
  return out;
}

}  // namespace morvane
