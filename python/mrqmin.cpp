// Levenberg-Marquardt fitting: mrqfit drives mrqmin through a whole fit (the
// initialising call, the steps, the final call for the covariance) the way the
// library's documentation describes. mrqmin keeps one fit's work storage for
// the whole process, so mrqfit keeps the GIL and refuses to start while
// another fit is under way (from another thread, or from inside a model).
// mrqcof and fgauss keep no state.

#include <cmath>
#include <limits>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "callbacks.h"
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
  const char* fn = "";
  py::object function;
  py::array_t<float> x;  // the abscissae, read-only, as the model sees them
  py::ssize_t n = 0, ma = 0;
  std::vector<float> y, dyda;
  py::ssize_t next = 0;
  Deferred deferred;

  // Before each library call: the next model call starts a pass.
  void start() { next = 0; }
};

void evaluate(Model& md, const float* a) {
  py::array_t<float> params(md.ma);
  for (py::ssize_t j = 0; j < md.ma; ++j) params.mutable_data()[j] = a[j + 1];
  const py::object values = md.function(md.x, params);
  if (!py::isinstance<py::sequence>(values) || py::isinstance<py::str>(values) ||
      py::len(values) != 2)
    throw py::type_error(std::string(md.fn) + ": the model must return a pair (y, dyda)");
  // As C-contiguous float32 of the expected shape; y may also be one number for every point.
  const auto part = [&](py::handle v, py::tuple shape, bool broadcast, const char* what) {
    py::array arr = numpy().attr("asarray")(v, "dtype"_a = "float32");
    if (broadcast && arr.ndim() == 0) arr = numpy().attr("broadcast_to")(arr, shape);
    if (!py::object(arr.attr("shape")).equal(shape))
      throw py::value_error(std::string(md.fn) + ": the model returned " + what + " of shape " +
                            shape_text(arr) + ", expected " + text(shape));
    return py::array_t<float>(numpy().attr("ascontiguousarray")(arr));
  };
  const auto y = part(values[py::int_(0)], py::make_tuple(md.n), true, "y (a value per point)");
  const auto dyda = part(values[py::int_(1)], py::make_tuple(md.n, md.ma), false,
                         "dyda (a row per point, a column per parameter)");
  md.y.assign(y.data(), y.data() + md.n);
  md.dyda.assign(dyda.data(), dyda.data() + md.n * md.ma);
}

void model_values(float x, float* a, float* yfit, float* dyda, int ma) {
  Model& md = Current<Model>::get();
  const py::ssize_t i = md.next;
  md.next = (md.next + 1) % md.n;
  const bool ok = md.deferred.attempt([&] {
    if (i == 0) evaluate(md, a);
    const float expected = md.x.data()[i];
    if (x != expected && !(std::isnan(x) && std::isnan(expected)))
      throw std::logic_error(std::string(md.fn) +
                             ": the model was asked for the points out of order");
    *yfit = md.y[static_cast<std::size_t>(i)];
    for (int j = 1; j <= ma; ++j) dyda[j] = md.dyda[static_cast<std::size_t>(i * ma + j - 1)];
  });
  if (!ok) {
    *yfit = std::numeric_limits<float>::quiet_NaN();
    for (int j = 1; j <= ma; ++j) dyda[j] = std::numeric_limits<float>::quiet_NaN();
  }
}

// The data of a fit, converted and checked.
struct Data {
  py::array_t<float> x, y, sig;
  int n = 0;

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
  if (hold.is_none()) return std::vector<int>(static_cast<std::size_t>(ma), 1);
  std::vector<int> mask = mask_vector(hold, {fn, "hold"}, ma);
  for (int& f : mask) f = f ? 0 : 1;
  return mask;
}

// The built-in Gaussian sum, or a Python model set up in md.
ModelFunction resolve_model(const char* fn, py::object model, Model& md, const Data& data,
                            py::ssize_t ma) {
  if (py::isinstance<py::str>(model)) {
    if (model.cast<std::string>() == "gauss") return fgauss;
    throw py::value_error(std::string(fn) +
                          ": argument 'model' must be 'gauss' or a callable, not " +
                          py::repr(model).cast<std::string>());
  }
  if (!PyCallable_Check(model.ptr()))
    throw py::type_error(std::string(fn) + ": argument 'model' must be 'gauss' or a callable");
  md.fn = fn;
  md.function = model;
  md.x = py::array_t<float>(data.x.attr("copy")());
  md.x.attr("setflags")("write"_a = false);
  md.n = data.n;
  md.ma = ma;
  return model_values;
}

// Whether a fit is under way in the process (read and written with the GIL).
bool fit_under_way = false;

class OneFit {
 public:
  OneFit() {
    if (fit_under_way)
      throw std::runtime_error(
          "mrqfit: another fit is under way; mrqmin keeps the state of one fit for the whole "
          "process, so fits run one at a time");
    fit_under_way = true;
  }
  ~OneFit() { fit_under_way = false; }
  OneFit(const OneFit&) = delete;
  OneFit& operator=(const OneFit&) = delete;
};

py::object levenberg_marquardt(py::object x, py::object y, py::object sig, py::object a0,
                               py::object model, py::object hold, py::object max_iter,
                               py::object tol, py::object quiet_steps) {
  const char* fn = "mrqfit";
  const Data data(fn, x, y, sig);
  auto a = f32_copy(a0, {fn, "a0"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a0"});
  std::vector<int> ia = fitted_mask(fn, hold, ma);
  const long long limit = int_arg(max_iter, {fn, "max_iter"}, 1, 1LL << 40);
  const float tolerance = f32_scalar_arg(tol, {fn, "tol"});
  const long long patience = int_arg(quiet_steps, {fn, "quiet_steps"}, 1, 1LL << 40);
  Model md;
  const ModelFunction funcs = resolve_model(fn, model, md, data, ma);

  const OneFit one;
  auto covar = new_f32({ma, ma});
  auto alpha = new_f32({ma, ma});
  Rows1 rc(covar), ra(alpha);
  float chisq = 0.0f;
  float alamda = -1.0f;
  const Current<Model> current(&md);
  const auto call = [&] {
    md.start();
    md.deferred.run([&] {
      mrqmin(offset1(ptr(data.x)), offset1(ptr(data.y)), offset1(ptr(data.sig)), data.n,
             offset1(ptr(a)), ia.data() - 1, size, rc.get(), ra.get(), &chisq, funcs, &alamda);
    });
  };

  long long steps = 0;
  long long quiet = 0;
  float last_alamda = 0.0f;
  try {
    // The initialising call already takes the first step.
    call();
    steps = 1;
    float previous = chisq;
    // Step until chi-square has fallen by less than tol in quiet_steps steps
    // in a row. A lambda that has shrunk to 0 would make the next call the
    // final one, so it ends the steps too.
    while (quiet < patience && steps < limit && alamda != 0.0f) {
      call();
      ++steps;
      quiet = previous - chisq < tolerance ? quiet + 1 : 0;
      previous = chisq;
    }
    last_alamda = alamda;
    // The final call: the covariance into covar, the work storage released.
    alamda = 0.0f;
    call();
  } catch (...) {
    // End the fit the exception interrupted, so that its work storage goes
    // now rather than at the next initialisation; that may fail in turn.
    float zero = 0.0f;
    try {
      with_gil([&] {
        mrqmin(offset1(ptr(data.x)), offset1(ptr(data.y)), offset1(ptr(data.sig)), data.n,
               offset1(ptr(a)), ia.data() - 1, size, rc.get(), ra.get(), &chisq, fgauss, &zero);
      });
    } catch (const morvane::numerical_error&) {
    }
    throw;
  }
  return result_type("FitResult")(a, covar, scalar(chisq), steps, scalar(last_alamda),
                                  quiet >= patience);
}

py::object curvature(py::object x, py::object y, py::object sig, py::object a0, py::object hold,
                     py::object model) {
  const char* fn = "mrqcof";
  const Data data(fn, x, y, sig);
  const auto a = f32_array(a0, {fn, "a"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a"});
  std::vector<int> ia = fitted_mask(fn, hold, ma);
  py::ssize_t mfit = 0;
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
  if (funcs == fgauss) {
    without_gil(run);
  } else {
    const Current<Model> current(&md);
    md.start();
    md.deferred.run(run);
  }
  return py::make_tuple(alpha, beta, scalar(chisq));
}

py::object gaussians(py::object x, py::object a0) {
  const char* fn = "fgauss";
  const auto a = f32_array(a0, {fn, "a"}, 1);
  const py::ssize_t ma = a.shape(0);
  const int size = int_size(ma, {fn, "a"});
  Broadcast in(fn, {{"x", x, Broadcast::Input::f32}});
  auto y = in.out<float>();
  std::vector<py::ssize_t> shape = in.shape();
  shape.push_back(ma);
  auto dyda = new_f32(shape);
  const float* px = in.in<float>(0);
  float* py_ = ptr(y);
  float* pd = ptr(dyda);
  const py::ssize_t count = in.size();
  without_gil([&] {
    for (py::ssize_t i = 0; i < count; ++i)
      fgauss(px[i], offset1(ptr(a)), py_ + i, pd + i * ma - 1, size);
  });
  return py::make_tuple(in.result(y), dyda);
}

}  // namespace

void bind_mrqmin(py::module_& m) {
  define_result(m, "FitResult", {"a", "covar", "chisq", "iterations", "alamda", "converged"},
                "mrqfit's result: the fitted parameters a, their (M, M) covariance (zero rows "
                "and columns for held parameters), chi-square, the number of mrqmin steps "
                "(the initialising call's included), the last damping value and whether the "
                "stopping rule was met (rather than max_iter or a damping value of 0).");

  m.def(
      "mrqfit", &levenberg_marquardt, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("a0"),
      py::arg("model") = "gauss", py::arg("hold") = py::none(), py::arg("max_iter") = 200,
      py::arg("tol") = 1e-3, py::arg("quiet_steps") = 4,
      R"doc(mrqfit(x, y, sig, a0, model='gauss', hold=None, max_iter=200, tol=1e-3, quiet_steps=4) -> FitResult(a, covar, chisq, iterations, alamda, converged)

Levenberg-Marquardt fit of a model with M parameters, starting from a0, to the
N points (x[i], y[i]) with standard deviations sig[i], through the library's
mrqmin: one initialising call (which already takes a step), then one damped
step per call until chi-square has fallen by less than tol (in float32) in
quiet_steps steps in a row, or max_iter steps have been made; then the final
call, which gives the covariance of the parameters.

model is 'gauss' (the library's fgauss: a sum of Gaussians B*exp(-((x-E)/G)**2)
with parameters in triples (B, E, G)) or a callable model(x, a) returning
(y, dyda) at all points at once: y of shape (N,) and dyda[i, j] the derivative
at x[i] with respect to a[j], shape (N, M). x is the float32 data array
(read-only), a the float32 parameters; the values are rounded to float32. An
exception the model raises propagates out of mrqfit. hold is None or M
booleans: true holds that parameter at its value in a0. Indices count from 0.

mrqmin keeps the state of one fit for the whole process: fits run one at a
time. mrqfit keeps the GIL, and a call while another fit is under way (from
another thread, or from inside a model) raises RuntimeError. A singular
damped system raises NumericalError('gaussj: Singular Matrix-2') (or -1).

>>> x = np.arange(1, 51, dtype=np.float32) * np.float32(0.2)
>>> y = 3 * np.exp(-((x - 5) / 1.5) ** 2)
>>> fit = morvane.mrqfit(x, y, np.full(50, 0.1, dtype=np.float32), [2.5, 4.5, 1.0])
>>> print(np.round(fit.a, 3), fit.converged)
[3.  5.  1.5] True
)doc");
  m.def("mrqcof", &curvature, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("a"),
        py::arg("hold") = py::none(), py::arg("model") = "gauss",
        R"doc(mrqcof(x, y, sig, a, hold=None, model='gauss') -> (alpha, beta, chisq)

The curvature matrix alpha (mfit, mfit), the gradient vector beta (mfit,) and
chi-square of a model at the parameters a, over the mfit parameters not held,
numbered from 0 in the order of their positions in a. Arguments as for
mrqfit. Keeps no state; releases the GIL for the built-in model.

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

}  // namespace morvane_python
