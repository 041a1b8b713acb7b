// Levenberg-Marquardt fitting: mrqfit drives one fit through the library's
// LevenbergMarquardt::fit, with a fit object of its own, and _fit_many many of
// them (morvane.fit_many in _fit.py) through morvane::fit_many, with the same
// bits: fits on several threads run at once. The built-in models release the GIL; a Python model
// runs under it. mrqcof and fgauss keep no state. The straight-line fit and
// the incremental regression keep none either: both release the GIL.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "callbacks.h"
#include "morvane_fit.h"
#include "stat.h"

namespace morvane_python {

using namespace pybind11::literals;

namespace {

using ModelFunction = void (*)(float, float*, float*, float*, int);

// A model written in Python: model(x, a) gives (y, dyda) at all points at
// once, y of shape (N,) and dyda of shape (N, M). The library asks for the
// points one by one, in order, once per evaluation at a parameter vector; the
// model is called when such a pass starts and its values are served by row.
struct Model {
  // Name of the Python-level function, used as the prefix of error messages.
  const char* fn = "";
  py::object function;
  py::array_t<float> x;  // the abscissae, read-only, as the model sees them
  py::ssize_t n = 0, ma = 0;
  // Values of the current pass, copied from the model's arrays: dyda is stored row by row, the
  // derivative for point i and parameter j (from 0) at i * ma + j.
  std::vector<float> y, dyda;
  // Index of the point the library is expected to ask for next. 0 means that the next request
  // calls the model afresh.
  py::ssize_t next = 0;
  // Keeps an exception of the model while the library routine runs on; used only when propagate is
  // false.
  Deferred deferred;
  // A whole fit (mrqfit, fit_many) lets the model's exception through at once,
  // ending the fit; mrqcof keeps it until the routine returns.
  bool propagate = false;

  // Before each library call: the next model call starts a pass.
  void start() { next = 0; }
};

// Calls the Python model once at the parameters a (1-based, as the library holds them) and stores
// the checked results in md. It touches Python objects throughout, so the GIL must be held.
void evaluate(Model& md, const float* a) {
  // A new array for each call: a model that keeps or alters its parameters can't disturb the
  // library's vector.
  py::array_t<float> params(md.ma);
  for (py::ssize_t j = 0; j < md.ma; ++j) params.mutable_data()[j] = a[j + 1];
  const py::object values = md.function(md.x, params);
  // Strings are excluded by name, since a two-character string is also a sequence of length 2.
  if (!py::isinstance<py::sequence>(values) || py::isinstance<py::str>(values) ||
      py::len(values) != 2)
    throw py::type_error(std::string(md.fn) + ": the model must return a pair (y, dyda)");
  // As C-contiguous float32 of the expected shape; y may also be one number for every point.
  const auto part = [&](py::handle v, py::tuple shape, bool broadcast, const char* what) {
    py::array arr = numpy().attr("asarray")(v, "dtype"_a = "float32");
    // A constant model may return a bare number: 2.0 with n = 3 becomes [2, 2, 2]. Derivatives get
    // no such leave and must come with their full shape.
    if (broadcast && arr.ndim() == 0) arr = numpy().attr("broadcast_to")(arr, shape);
    // The shape must match exactly, so a y of shape (N, 1) is refused and not flattened.
    if (!py::object(arr.attr("shape")).equal(shape))
      throw py::value_error(std::string(md.fn) + ": the model returned " + what + " of shape " +
                            shape_text(arr) + ", expected " + text(shape));
    // The values are read below as one flat run. A transposed dyda isn't laid out like that, and a
    // broadcast y repeats a single element in memory, so both need this step.
    return py::array_t<float>(numpy().attr("ascontiguousarray")(arr));
  };
  const auto y = part(values[py::int_(0)], py::make_tuple(md.n), true, "y (a value per point)");
  const auto dyda = part(values[py::int_(1)], py::make_tuple(md.n, md.ma), false,
                         "dyda (a row per point, a column per parameter)");
  md.y.assign(y.data(), y.data() + md.n);
  md.dyda.assign(dyda.data(), dyda.data() + md.n * md.ma);
}

// Stands in for a Python model wherever the library wants a per-point function. The signature has
// no room for user data, so the Model is found through Current<Model>, which the caller must have
// set up around the library call.
void model_values(float x, float* a, float* yfit, float* dyda, int ma) {
  Model& md = Current<Model>::get();
  const py::ssize_t i = md.next;
  // Advances before anything can throw and wraps at the end of a pass: for n = 3 the index runs 0,
  // 1, 2, 0.
  md.next = (md.next + 1) % md.n;
  const auto serve = [&] {
    // Only the first point of a pass calls the model; the others reuse its results. This holds
    // because the parameters stay the same until every point has been asked for.
    if (i == 0) evaluate(md, a);
    const float expected = md.x.data()[i];
    // Detects a pass that has lost step with the data, which would otherwise serve values of the
    // wrong row. NaN never equals itself, so two NaNs count as a match; mrqcof does not refuse
    // such abscissae.
    if (x != expected && !(std::isnan(x) && std::isnan(expected)))
      throw std::logic_error(std::string(md.fn) +
                             ": the model was asked for the points out of order");
    *yfit = md.y[static_cast<std::size_t>(i)];
    // Maps the library's 1-based j to the flat table: with ma = 3, point i = 2 reads elements 6, 7
    // and 8 into dyda[1] to dyda[3].
    for (int j = 1; j <= ma; ++j) dyda[j] = md.dyda[static_cast<std::size_t>(i * ma + j - 1)];
  };
  // Here an exception leaves straight through the library's frames, so no further steps are spent
  // on a failed model.
  if (md.propagate) return serve();
  // After a kept exception the library still needs defined numbers to finish its loop. NaN fills
  // every output, and the exception surfaces once the routine has returned.
  if (!md.deferred.attempt(serve)) {
    *yfit = std::numeric_limits<float>::quiet_NaN();
    for (int j = 1; j <= ma; ++j) dyda[j] = std::numeric_limits<float>::quiet_NaN();
  }
}

// The data of a fit, converted and checked.
struct Data {
  // The converted arrays are members, so the raw pointers handed to the library stay valid as long
  // as this object lives.
  py::array_t<float> x, y, sig;
  int n = 0;

  // Lengths are compared before n is taken, so n holds for all three arrays. Only shapes and types
  // are settled here; finite values are the business of require_finite, which mrqfit calls and
  // mrqcof does not.
  Data(const char* fn, py::object x_, py::object y_, py::object sig_) {
    x = f32_array(x_, {fn, "x"}, 1);
    y = f32_array(y_, {fn, "y"}, 1);
    sig = f32_array(sig_, {fn, "sig"}, 1);
    require_shape(y, {fn, "y"}, {x.shape(0)});
    require_shape(sig, {fn, "sig"}, {x.shape(0)});
    n = int_size(x.shape(0), {fn, "x"});
  }
};

// hold[j] true: parameter j keeps its value. The library's mask is the
// opposite (non-zero: fitted).
std::vector<int> fitted_mask(const char* fn, py::object hold, py::ssize_t ma) {
  // Without hold every parameter is fitted, hence all ones.
  if (hold.is_none()) return std::vector<int>(static_cast<std::size_t>(ma), 1);
  std::vector<int> mask = mask_vector(hold, {fn, "hold"}, {ma});
  // Turns the meaning round and leaves exactly 0 or 1: hold = [False, True, True] becomes {1, 0,
  // 0}. Callers may therefore add up the entries to count the fitted parameters.
  for (int& f : mask) f = f ? 0 : 1;
  return mask;
}

// The built-in models by name, or a Python model set up in md over the
// abscissae x (n points).
ModelFunction resolve_model(const char* fn, py::object model, Model& md,
                            const py::array_t<float>& x, int n, py::ssize_t ma) {
  // For a name, md is left as it was. Callers tell the two cases apart by comparing the result
  // with model_values, and only for that value do they set up Current<Model>.
  if (py::isinstance<py::str>(model)) {
    // An unknown name gives a null pointer and falls through to the error.
    if (const ModelFunction f = morvane::builtin_model(model.cast<std::string>())) return f;
    throw py::value_error(std::string(fn) +
                          ": argument 'model' must be 'gauss', 'exp' or a callable, not " +
                          py::repr(model).cast<std::string>());
  }
  if (!PyCallable_Check(model.ptr()))
    throw py::type_error(std::string(fn) +
                         ": argument 'model' must be 'gauss', 'exp' or a callable");
  md.fn = fn;
  md.function = model;
  // The copy is what gets locked by the next line; without it the caller's own x could turn
  // read-only.
  md.x = py::array_t<float>(x.attr("copy")());
  md.x.attr("setflags")("write"_a = false);
  md.n = n;
  md.ma = ma;
  return model_values;
}

// Shorthand for callers that hold their points in a Data object.
ModelFunction resolve_model(const char* fn, py::object model, Model& md, const Data& data,
                            py::ssize_t ma) {
  return resolve_model(fn, model, md, data.x, data.n, ma);
}

// The number of parameters suits the model: whole triples for 'gauss', two
// for 'exp', at least one for a Python model.
void require_parameters(const char* fn, py::object model, py::ssize_t ma) {
  const std::string prefix = std::string(fn) + ": argument 'a0' ";
  // An empty vector is refused first, for named and Python models alike, since 0 % 3 is 0 and
  // would pass the 'gauss' test.
  if (ma == 0) throw py::value_error(prefix + "must not be empty");
  // A callable may have any positive number of parameters. An unknown name also gets through this
  // function and is reported by resolve_model.
  if (!py::isinstance<py::str>(model)) return;
  const std::string name = model.cast<std::string>();
  // Six values make two Gaussians and pass; four leave a partial triple and are refused.
  if (name == "gauss" && ma % 3 != 0)
    throw py::value_error(prefix + "must hold whole triples (B, E, G) for model 'gauss', not " +
                          std::to_string(ma) + " values");
  if (name == "exp" && ma != 2)
    throw py::value_error(prefix + "must hold the 2 parameters (S0, T) of model 'exp', not " +
                          std::to_string(ma) + " values");
}

// Every value finite (and, for standard deviations, positive).
void require_finite(const py::array_t<float>& a, Arg arg, bool positive = false) {
  // Reads the elements as one flat run whatever the number of dimensions, so the index in the
  // message is flat too: in a (2, 3) array, element [1, 0] is reported as 3.
  const float* v = a.data();
  for (py::ssize_t i = 0; i < a.size(); ++i) {
    // The finite test alone would let a standard deviation of 0 through, and the points are
    // weighted by 1/sig**2. Infinity fails the first test although it is positive.
    if (std::isfinite(v[i]) && (!positive || v[i] > 0.0f)) continue;
    throw py::value_error(arg.prefix() + " must be " + (positive ? "positive and " : "") +
                          "finite, not " + py::repr(py::float_(v[i])).cast<std::string>() +
                          " (at flat index " + std::to_string(i) + ")");
  }
}

// Shared by mrqfit and fit_many, so both accept the same ranges and stop by the same rule. A
// max_iter or quiet_steps below 1 is refused.
morvane::StoppingRule stopping_rule(const char* fn, py::object max_iter, py::object tol,
                                    py::object quiet_steps) {
  morvane::StoppingRule rule;
  rule.max_iter = int_arg(max_iter, {fn, "max_iter"}, 1, 1LL << 40);
  rule.tol = f32_scalar_arg(tol, {fn, "tol"});
  rule.quiet_steps = int_arg(quiet_steps, {fn, "quiet_steps"}, 1, 1LL << 40);
  return rule;
}

// Starts with a colon because the function's name is put in front of it.
const char* const kNotFinite =
    ": the model's values or derivatives, or chi-square, are not finite at the start or at an "
    "accepted step";

// Checks everything first, then runs one fit and turns its outcome into a FitResult or an
// exception. The numeric inputs are vetted before the model is resolved, so a Python model is not
// called on bad data.
py::object levenberg_marquardt(py::object x, py::object y, py::object sig, py::object a0,
                               py::object model, py::object hold, py::object max_iter,
                               py::object tol, py::object quiet_steps) {
  const char* fn = "mrqfit";
  const Data data(fn, x, y, sig);
  // The fit writes the fitted parameters back into this array, which is also what the result
  // returns. The copy keeps the caller's a0 unchanged.
  auto a = f32_copy(a0, {fn, "a0"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a0"});
  require_parameters(fn, model, ma);
  std::vector<int> ia = fitted_mask(fn, hold, ma);
  const morvane::StoppingRule rule = stopping_rule(fn, max_iter, tol, quiet_steps);
  require_finite(data.x, {fn, "x"});
  require_finite(data.y, {fn, "y"});
  require_finite(data.sig, {fn, "sig"}, true);
  require_finite(a, {fn, "a0"});
  Model md;
  const ModelFunction funcs = resolve_model(fn, model, md, data, ma);
  // Must be set before the fit: with the default, a failing model would feed NaN to the fit
  // instead of ending it.
  md.propagate = true;

  auto covar = new_f32({ma, ma});
  // Working space that the fit needs at full size; unlike covar it isn't returned.
  auto alpha = new_f32({ma, ma});
  Rows1 rc(covar), ra(alpha);
  float chisq = 0.0f;
  morvane::FitOutcome outcome;
  // Local to the call, so whatever the fit carries from step to step is not shared with fits on
  // other threads.
  morvane::LevenbergMarquardt lm;
  // One closure serves both branches below. The mask is shifted by one like the other vectors, and
  // every array it uses is a local that outlives the run.
  const auto run = [&] {
    outcome = lm.fit(offset1(ptr(data.x)), offset1(ptr(data.y)), offset1(ptr(data.sig)), data.n,
                     offset1(ptr(a)), ia.data() - 1, size, rc.get(), ra.get(), &chisq, funcs, rule);
  };
  // A Python model needs the GIL and must be reachable from model_values; current makes md so for
  // the length of this block only. Built-in models touch no Python objects and run without the
  // GIL.
  if (funcs == model_values) {
    const Current<Model> current(&md);
    md.start();
    with_gil(run);
  } else {
    without_gil(run);
  }
  // Only these two outcomes raise, and the partly fitted parameters are then dropped. A fit that
  // merely ran out of steps returns normally, with converged false.
  if (outcome.status == morvane::FitStatus::singular)
    throw morvane::numerical_error(outcome.message);
  if (outcome.status == morvane::FitStatus::not_finite)
    throw morvane::numerical_error(std::string(fn) + kNotFinite);
  return result_type("FitResult")(a, covar, scalar(chisq), outcome.steps, scalar(outcome.alamda),
                                  outcome.rule_met);
}

// An array over the vector's elements, which it takes and keeps alive: the
// batch's results reach Python without a copy.
template <class T>
py::array_t<T> adopt(std::vector<T>& v, std::vector<py::ssize_t> shape) {
  // The vector moves to the heap so that its buffer can outlive this function. The argument is
  // left without its elements, so each result can be adopted just once.
  auto* owned = new std::vector<T>(std::move(v));
  // The capsule becomes the array's base object: when the last array or view that uses the buffer
  // is gone, it deletes the vector. The shape's product must equal the number of elements, which
  // is not checked here.
  const py::capsule keep(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(std::move(shape), owned->data(), keep);
}

// A request to stop fit_many (Ctrl-C, or an exception of the progress
// function); the Python error is pending on the calling thread.
struct Interrupted {};

// Fits every series of y against one shared x. Arguments become raw pointers in FitManyInput, so
// the arrays behind them are locals that must stay alive until morvane::fit_many returns.
py::object fit_many(py::object x_, py::object y_, py::object sig_, py::object a0_, py::object model,
                    py::object hold, py::object max_iter, py::object tol, py::object quiet_steps,
                    py::object threads, py::object mask, py::object progress) {
  const char* fn = "fit_many";
  const auto x = f32_array(x_, {fn, "x"}, 1);
  require_nonempty(x, {fn, "x"});
  const py::ssize_t n = x.shape(0);
  const int ndata = int_size(n, {fn, "x"});
  const py::array_t<float> y(exact_array(y_, {fn, "y"}, Kind::f32));
  if (y.ndim() < 1 || y.shape(y.ndim() - 1) != n)
    throw py::value_error(std::string(fn) + ": argument 'y' must have shape (..., " +
                          std::to_string(n) + "), got " + shape_text(y));
  // All axes but the last number the series: y of shape (4, 5, 50) gives lead = {4, 5} and count =
  // 20. A 1-D y gives an empty lead and count = 1, and an axis of length 0 gives count = 0.
  std::vector<py::ssize_t> lead(y.shape(), y.shape() + y.ndim() - 1);
  std::size_t count = 1;
  for (py::ssize_t d : lead) count *= static_cast<std::size_t>(d);

  morvane::FitManyInput in;
  // Declared outside the block below because in.sig points into it until the batch is done.
  py::array_t<float> sig;
  if (!sig_.is_none()) {
    sig = py::array_t<float>(exact_array(sig_, {fn, "sig"}, Kind::f32));
    // One row of n values serves all series. When y is 1-D itself both readings agree, and it
    // counts as shared.
    const bool shared = sig.ndim() == 1 && sig.shape(0) == n;
    if (!shared && !py::object(sig.attr("shape")).equal(y.attr("shape")))
      throw py::value_error(std::string(fn) + ": argument 'sig' must be None or have shape (" +
                            std::to_string(n) + ",) or y's shape " + shape_text(y) + ", got " +
                            shape_text(sig));
    require_finite(sig, {fn, "sig"}, true);
    in.sig = sig.data();
    in.sig_per_series = !shared;
  }
  const py::array_t<float> a0(exact_array(a0_, {fn, "a0"}, Kind::f32));
  if (a0.ndim() < 1)
    throw py::value_error(std::string(fn) + ": argument 'a0' must have shape (M,) or (..., M)");
  const py::ssize_t ma = a0.shape(a0.ndim() - 1);
  const int size = int_size(ma, {fn, "a0"});
  require_parameters(fn, model, ma);
  // A start shared by all series is checked here, as a bad one would spoil the whole batch. Starts
  // given per series, like y, are not tested for finite values at this point; each series reports
  // its outcome in status.
  if (a0.ndim() == 1) {
    require_finite(a0, {fn, "a0"});
  } else {
    std::vector<py::ssize_t> want(lead);
    want.push_back(ma);
    require_shape(a0, {fn, "a0"}, want);
    in.a0_per_series = true;
  }
  require_finite(x, {fn, "x"});
  // A plain bool array is used since std::vector<bool> packs its bits and can't supply a bool
  // pointer. The trailing parentheses zero it, so with hold None nothing is held. True means held
  // here, the opposite of the mask that fitted_mask builds for mrqfit.
  std::unique_ptr<bool[]> held(new bool[static_cast<std::size_t>(ma)]());
  if (!hold.is_none()) {
    const std::vector<int> h = mask_vector(hold, {fn, "hold"}, {ma});
    for (py::ssize_t j = 0; j < ma; ++j) held[j] = h[static_cast<std::size_t>(j)] != 0;
  }
  std::unique_ptr<bool[]> skip;
  if (!mask.is_none()) {
    // Booleans, or integers as a mask image holds them (non-zero: fit).
    const std::vector<int> fit = mask_vector(mask, {fn, "mask"}, lead);
    // Left uninitialised because the loop fills every element. The sense is reversed on the way:
    // mask [1, 0, 2] becomes skip [false, true, false].
    skip.reset(new bool[count]);
    for (std::size_t k = 0; k < count; ++k) skip[k] = fit[k] == 0;
    in.skip = skip.get();
  }
  morvane::FitManyOptions options;
  options.rule = stopping_rule(fn, max_iter, tol, quiet_steps);
  if (!threads.is_none())
    options.threads = static_cast<unsigned>(int_arg(threads, {fn, "threads"}, 0, 1 << 16));

  // Lives outside the try block, as the run reaches it through Current<Model>.
  Model md;
  in.model = resolve_model(fn, model, md, x, ndata, ma);
  md.propagate = true;
  // These pointers go in unshifted, while mrqfit passes its arrays through offset1.
  in.x = x.data();
  in.y = y.data();
  in.a0 = a0.data();
  in.hold = held.get();
  in.count = count;
  in.ndata = ndata;
  in.ma = size;
  // Between series: Ctrl-C and the progress function, with the GIL.
  options.progress = [&progress](std::size_t done) {
    // For built-in models the batch runs with the GIL released, so it has to be taken back here;
    // for a Python model it is already held and this is harmless.
    const py::gil_scoped_acquire gil;
    // A non-zero result means that a signal handler raised and its Python error is pending. The
    // C++ exception only unwinds the batch; the error itself travels in the interpreter's state.
    if (PyErr_CheckSignals() != 0) throw Interrupted();
    if (progress.is_none()) return;
    try {
      progress(done);
    } catch (py::error_already_set& e) {
      // Catching took the error out of the interpreter. It is put back so that both ways of
      // stopping look alike to the handler below.
      e.restore();
      throw Interrupted();
    }
  };

  morvane::FitBatch batch;
  try {
    if (in.model == model_values) {
      // A Python model: on this thread, under the GIL.
      options.threads = 1;
      // As in mrqfit, md must be current and at the start of a pass before the library asks for
      // its first point.
      const Current<Model> current(&md);
      md.start();
      batch = morvane::fit_many(in, options);
    } else {
      // Scoped to this branch, so that unwinding takes the GIL back before the handler below
      // touches the Python error.
      const py::gil_scoped_release release;
      batch = morvane::fit_many(in, options);
    }
  } catch (const Interrupted&) {
    // Picks up the pending Python error, so KeyboardInterrupt or the progress function's own
    // exception reaches the caller unchanged.
    throw py::error_already_set();
  }

  std::vector<py::ssize_t> with_m(lead);
  with_m.push_back(ma);
  // The statuses are enumerators, so they are copied one by one into bytes, while the other
  // results hand over their buffers.
  py::array_t<std::uint8_t> status(lead);
  for (std::size_t k = 0; k < count; ++k)
    status.mutable_data()[k] = static_cast<std::uint8_t>(batch.status[k]);
  // The values follow the field order given to define_result for FitBatch. For lead = {4, 5} and M
  // = 3, a and var have shape (4, 5, 3), and the rest (4, 5).
  return result_type("FitBatch")(adopt(batch.a, with_m), adopt(batch.chisq, lead),
                                 adopt(batch.var, with_m), adopt(batch.iterations, lead), status);
}

// Evaluates once and takes no step. propagate stays false here, so a Python model's exception is
// kept during the library call and raised after it.
py::object curvature(py::object x, py::object y, py::object sig, py::object a0, py::object hold,
                     py::object model) {
  const char* fn = "mrqcof";
  const Data data(fn, x, y, sig);
  const auto a = f32_array(a0, {fn, "a"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a"});
  std::vector<int> ia = fitted_mask(fn, hold, ma);
  py::ssize_t mfit = 0;
  // The mask holds only 0 and 1, so the sum is the number of fitted parameters and sizes the
  // outputs: five parameters with two held give a (3, 3) alpha.
  for (int f : ia) mfit += f;
  Model md;
  const ModelFunction funcs = resolve_model(fn, model, md, data, ma);

  auto alpha = new_f32({mfit, mfit});
  auto beta = new_f32({mfit});
  float chisq = 0.0f;
  Rows1 ra(alpha);
  const auto run = [&] {
    mrqcof(offset1(ptr(data.x)), offset1(ptr(data.y)), offset1(ptr(data.sig)), data.n,
           offset1(ptr(a)), ia.data() - 1, size, ra.get(), offset1(ptr(beta)), &chisq, funcs);
  };
  if (funcs != model_values) {
    without_gil(run);
  } else {
    const Current<Model> current(&md);
    md.start();
    // Raises the kept exception, if there is one, once mrqcof has returned, so the NaN-filled
    // results are never handed out.
    md.deferred.run(run);
  }
  return py::make_tuple(alpha, beta, scalar(chisq));
}

// Computes values and derivatives for every x at one parameter vector. Unlike mrqfit it doesn't
// ask for whole triples.
py::object gaussians(py::object x, py::object a0) {
  const char* fn = "fgauss";
  const auto a = f32_array(a0, {fn, "a"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a"});
  Broadcast in(fn, {{"x", x, Broadcast::Input::f32}});
  auto y = in.out<float>();
  std::vector<py::ssize_t> shape = in.shape();
  // The derivatives get x's shape plus one axis of length ma: x of shape (2, 5) with 3 parameters
  // gives (2, 5, 3).
  shape.push_back(ma);
  auto dyda = new_f32(shape);
  const float* px = in.in<float>(0);
  float* py_ = ptr(y);
  float* pd = ptr(dyda);
  const py::ssize_t count = in.size();
  // Row i of the derivatives starts at pd + i * ma, and the - 1 makes it 1-based for the library:
  // with ma = 3 and i = 2, its dyda[1] is pd[6].
  without_gil([&] {
    for (py::ssize_t i = 0; i < count; ++i)
      fgauss(px[i], offset1(ptr(a)), py_ + i, pd + i * ma - 1, size);
  });
  // y passes through in.result so that a plain number for x gives a plain number back.
  return py::make_tuple(in.result(y), dyda);
}

// Straight-line fit and incremental regression.

py::object line(py::object x, py::object y, py::object sig) {
  const char* fn = "fit";
  const auto X = f32_array(x, {fn, "x"}, 1);
  const auto Y = f32_array(y, {fn, "y"}, 1);
  require_shape(Y, {fn, "y"}, {X.shape(0)});
  const int n = int_size(X.shape(0), {fn, "x"});
  // Stays empty without sig. It is declared here because ps points into its memory during the fit.
  py::array_t<float> S;
  const int mwt = sig.is_none() ? 0 : 1;
  if (mwt) {
    S = f32_array(sig, {fn, "sig"}, 1);
    require_shape(S, {fn, "sig"}, {X.shape(0)});
  }
  // The null pointer goes together with mwt = 0, which tells the library that there are no
  // standard deviations to read.
  float* ps = mwt ? offset1(ptr(S)) : nullptr;
  float a, b, siga, sigb, chi2, q;
  without_gil(
      [&] { fit(offset1(ptr(X)), offset1(ptr(Y)), n, ps, mwt, &a, &b, &siga, &sigb, &chi2, &q); });
  return result_type("LineFit")(scalar(a), scalar(b), scalar(siga), scalar(sigb), scalar(chi2),
                                scalar(q));
}

py::object regression(py::object x, py::object y, py::object sums) {
  const char* fn = "regr_inc";
  const Pairs p = pairs(fn, x, y);
  // These six values are both input and output: the loop updates them in place, and the same array
  // is returned for the next call.
  auto s = running_sums(fn, sums);
  py::array_t<float> a(p.n), b(p.n), ymean(p.n);
  float* v = ptr(s);
  without_gil([&] {
    // The points must be added one after another, since each result depends on the sums left by
    // the points before it. Entry i therefore describes the line through points 0 to i plus
    // whatever the incoming sums held.
    for (py::ssize_t i = 0; i < p.n; ++i)
      regr_inc(p.x.data()[i], p.y.data()[i], v[0], v[1], v[2], v[3], v[4], v[5], ptr(a) + i,
               ptr(b) + i, ptr(ymean) + i);
  });
  // A single pair gives plain numbers, but the sums come back as an array in either case.
  return result_type("RegrInc")(as_result(a, p.scalar), as_result(b, p.scalar),
                                as_result(ymean, p.scalar), s);
}

void bind_levenberg_marquardt(py::module_& m) {
  // The field order here must match the order of the values in levenberg_marquardt's return,
  // because the result is built by position.
  define_result(m, "FitResult", {"a", "covar", "chisq", "iterations", "alamda", "converged"},
                "mrqfit's result: the fitted parameters a, their (M, M) covariance (zero rows "
                "and columns for held parameters), chi-square, the number of mrqmin steps "
                "(the initialising call's included), the last damping value and whether the "
                "stopping rule was met (rather than max_iter or a damping value of 0).");

  define_result(m, "FitBatch", {"a", "chisq", "var", "iterations", "status"},
                "fit_many's result, per series (shaped like y without its last axis): the "
                "parameters a and their variances var (last axis M), chi-square, the number of "
                "mrqmin steps (int64) and the FitStatus code (uint8).");

  m.def(
      "mrqfit", &levenberg_marquardt, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("a0"),
      py::arg("model") = "gauss", py::arg("hold") = py::none(), py::arg("max_iter") = 200,
      py::arg("tol") = 1e-3, py::arg("quiet_steps") = 4,
      R"doc(mrqfit(x, y, sig, a0, model='gauss', hold=None, max_iter=200, tol=1e-3, quiet_steps=4) -> FitResult(a, covar, chisq, iterations, alamda, converged)

Levenberg-Marquardt fit of a model with M parameters, starting from a0, to the
N points (x[i], y[i]) with standard deviations sig[i], through the library's
mrqmin: one initialising call (which already takes a step), then one damped
step per call until chi-square has fallen by less than tol (in float32) in
quiet_steps steps in a row, or max_iter steps have been made, or the damping
value has shrunk to 0; then the final call, which gives the covariance of the
parameters. fit_many fits many series by the same rule, with the same bits.

model is 'gauss' (the library's fgauss: a sum of Gaussians B*exp(-((x-E)/G)**2)
with parameters in triples (B, E, G)), 'exp' (S0*exp(-x/T), parameters
(S0, T)) or a callable model(x, a) returning (y, dyda) at all points at once:
y of shape (N,) and dyda[i, j] the derivative at x[i] with respect to a[j],
shape (N, M). x is the float32 data array (read-only), a the float32
parameters; the values are rounded to float32. An exception the model raises
ends the fit and propagates out of mrqfit. hold is None or M booleans: true
holds that parameter at its value in a0. Indices count from 0.

Each call has a fit object of its own, so Python threads may fit at once: the
built-in models release the GIL, a callable model runs under it.

Errors: an a0 that does not suit the model (empty, not whole triples for
'gauss', not 2 values for 'exp'), a hold of another length, values of x, y or
a0 that are not finite, or a sig that is not positive and finite raise
ValueError naming the argument. A singular damped system raises
NumericalError('gaussj: Singular Matrix-2') (or -1); chi-square, the model's
values or its derivatives not finite at the start or at an accepted step raise
NumericalError saying so.

>>> x = np.arange(1, 51, dtype=np.float32) * np.float32(0.2)
>>> y = 3 * np.exp(-((x - 5) / 1.5) ** 2)
>>> fit = morvane.mrqfit(x, y, np.full(50, 0.1, dtype=np.float32), [2.5, 4.5, 1.0])
>>> print(np.round(fit.a, 3), fit.converged)
[3.  5.  1.5] True
)doc");
  // No defaults are set: the Python side of fit_many passes every argument.
  m.def("_fit_many", &fit_many, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("a0"),
        py::arg("model"), py::arg("hold"), py::arg("max_iter"), py::arg("tol"),
        py::arg("quiet_steps"), py::arg("threads"), py::arg("mask"), py::arg("progress"),
        "_fit_many(...): the C++ side of morvane.fit_many.");
  // In this function hold comes before model, the reverse of mrqfit, so positional arguments can't
  // be carried over from one to the other.
  m.def("mrqcof", &curvature, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("a"),
        py::arg("hold") = py::none(), py::arg("model") = "gauss",
        R"doc(mrqcof(x, y, sig, a, hold=None, model='gauss') -> (alpha, beta, chisq)

The curvature matrix alpha (mfit, mfit), the gradient vector beta (mfit,) and
chi-square of a model at the parameters a, over the mfit parameters not held,
numbered from 0 in the order of their positions in a. Arguments as for
mrqfit. Keeps no state; releases the GIL for the built-in models.

>>> x = np.array([4, 5, 6], dtype=np.float32)
>>> alpha, beta, chisq = morvane.mrqcof(x, [0, 3, 0], [1, 1, 1], [3, 5, 1], hold=[False, True, True])
>>> print(alpha, beta, chisq)
[[1.2706707]] [-0.8120118] 2.4360354
)doc");
  m.def("fgauss", &gaussians, py::arg("x"), py::arg("a"),
        R"doc(fgauss(x, a) -> (y, dyda)

The library's sum of Gaussians B*exp(-((x - E)/G)**2) with parameters in
triples (B, E, G) = a[0:3], a[3:6], ...; a trailing partial triple is ignored
and gets zero derivatives. x may be a number or an array: y has x's shape and
dyda shape x.shape + (len(a),), dyda[..., j] the derivative with respect to
a[j].

>>> y, dyda = morvane.fgauss(5, [3, 5, 1.5])
>>> print(y, dyda)
3.0 [1. 0. 0.]
)doc");
}

void bind_line_fits(py::module_& m) {
  // Built by position in line(), so the fields must keep this order.
  define_result(m, "LineFit", {"a", "b", "siga", "sigb", "chi2", "q"},
                "fit's result: intercept a, slope b, their standard errors, chi-square and the "
                "goodness of fit q.");
  // The fourth field is the array to pass as sums to the next regr_inc call, which continues the
  // regression where this one ended.
  define_result(m, "RegrInc", {"a", "b", "ymean", "sums"},
                "regr_inc's result: intercept, slope and mean of y after each point added, and "
                "the six running sums to pass on.");

  m.def("fit", &line, py::arg("x"), py::arg("y"), py::arg("sig") = py::none(),
        R"doc(fit(x, y, sig=None) -> LineFit(a, b, siga, sigb, chi2, q)

Fits y = a + b*x to the points (x[i], y[i]). With sig (standard deviations)
each point is weighted by 1/sig[i]**2 and q = gammq((N-2)/2, chi2/2) is the
goodness of fit; a weighted fit of N <= 2 points raises
NumericalError('Invalid arguments in routine gammq'). Without sig q = 1 and
the standard errors are scaled by sqrt(chi2/(N-2)).

>>> r = morvane.fit([0, 1, 2], [0, 1, 0])
>>> print(r.a, r.b, r.q)
0.33333334 0.0 1.0
>>> print(np.round(morvane.fit([0, 1, 2], [0, 1, 0], [1, 1, 1]).q, 4))
0.4142
)doc");
  m.def("regr_inc", &regression, py::arg("x"), py::arg("y"), py::arg("sums") = py::none(),
        R"doc(regr_inc(x, y, sums=None) -> RegrInc(a, b, ymean, sums)

Incremental straight-line regression: adds the points (x[i], y[i]) in order to
the six running sums (count, sum of x, sum of y, and the xx, yy and xy sums of
deviations from the running means; zeros when sums is None) and returns the
intercept, slope and mean of y after each point (numbers for a single pair),
and the new sums to pass to the next call. The slope is 0 while the xx sum is
not positive, and depends on the order of the points unless they lie on a line.

>>> r = morvane.regr_inc([0, 1, 2], [0, 1, 0])
>>> print(r.b)
[ 0.          1.         -0.06666668]
>>> print(morvane.regr_inc(3, 3, r.sums).ymean)
1.0
)doc");
}

}  // namespace

// The one entry point of these bindings visible outside this source; the two functions it calls
// register the result types together with the functions that return them.
void bind_fitting(py::module_& m) {
  bind_levenberg_marquardt(m);
  bind_line_fits(m);
}

}  // namespace morvane_python
