#ifndef MORVANE_PYTHON_CALLBACKS_H
#define MORVANE_PYTHON_CALLBACKS_H

// Python functions called back from inside a library routine (svdfit's basis,
// mrqmin's and mrqcof's model).
//
// The routines take a plain function pointer, so the Python function of the
// call under way is found through a per-thread pointer (Current), saved and
// restored around each call so that a callback may itself call another such
// routine. The routines know nothing of Python errors: an exception raised by
// the function is kept (Deferred), the routine is fed NaN until it returns,
// and then the exception is raised in its place. The GIL is held throughout.

#include <exception>
#include <utility>

#include "arrays.h"

namespace morvane_python {

class Deferred {
 public:
  // Runs f unless an earlier attempt failed; keeps the exception f raises.
  template <class F>
  bool attempt(F&& f) {
    if (error_) return false;
    try {
      f();
      return true;
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
  }
  bool failed() const { return static_cast<bool>(error_); }

  // Calls the library inside the error scope with the GIL held. A kept
  // exception is raised afterwards, also in place of a NumericalError that
  // the NaN fed after it may have caused.
  template <class F>
  void run(F&& call) {
    try {
      with_gil(std::forward<F>(call));
    } catch (const morvane::numerical_error&) {
      if (error_) std::rethrow_exception(error_);
      throw;
    }
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

// The context of the routine under way on this thread.
template <class Context>
class Current {
 public:
  explicit Current(Context* c) : previous_(active) { active = c; }
  ~Current() { active = previous_; }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;
  static Context& get() { return *active; }

 private:
  static thread_local Context* active;
  Context* previous_;
};

template <class Context>
thread_local Context* Current<Context>::active = nullptr;

}  // namespace morvane_python

#endif
