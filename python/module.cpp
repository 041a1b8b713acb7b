// The morvane module: the numerical library over NumPy arrays.

#include <map>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "morvane_errors.h"

namespace morvane_python {

namespace {

// Kept for the life of the process, like the module itself.
std::map<std::string, py::object*>& result_types() {
  // Allocated on first use and never deleted. A static map of Python objects destroyed at exit
  // could drop references after the interpreter has shut down, which is why both the map and its
  // values are plain pointers.
  static auto* types = new std::map<std::string, py::object*>();
  return *types;
}

const char* const kModuleDoc = R"doc(The morvaneplugin numerical library over NumPy arrays.

Every routine of the C++ library's families, called on NumPy arrays and
returning NumPy arrays, with the same bits as the C++ call on the same inputs.

Conventions:

- Arrays are indexed from 0 and results are returned (the library's offset
  indexing is internal). Routines that work in place exist as *_inplace
  variants only where the C++ routine works in place.
- Values are float32 (float64 for gammln and betacf's arguments). Arrays of
  other dtypes are converted once, rounded to nearest as
  numpy.asarray(x, dtype=numpy.float32) rounds them (a finite value too large
  for float32 is a ValueError, non-numbers a TypeError). Strict conversions
  (morvane.set_strict(True), or a with morvane.strict(): block) take only
  values that survive exactly.
- morvane.fft has numpy.fft's transforms (names, signs, scaling, layouts) on
  the library's, which keep their own convention (four1, realft, fourn, rlft3).
- Shapes are checked; a ValueError names the routine and the argument.
- A condition that would end a C++ program (a singular matrix, a length that
  is not a power of 2, ...) raises morvane.NumericalError with the library's
  exact message. Nothing is written to stderr.
- The routines that keep no state release the GIL, and so do mrqfit and
  fit_many with a built-in model (every fit has its own fit object). Those
  with process-wide state keep it: ran1 and gasdev (one random stream;
  RandomStream objects are streams of their own), and svdcmp, svdfit and
  getInverseMatrixUsingSVD (the decomposition's convergence flag).

Example:

>>> import numpy as np, morvane
>>> u, w, v = morvane.svdcmp(np.eye(3, dtype=np.float32))
>>> print(w)
[1. 1. 1.]
)doc";

}  // namespace

// Builds a namedtuple class, publishes it as an attribute of m and stores it under the same name
// for result_type. Names share one table across the binders, so they must be distinct: a second
// definition would replace the first.
void define_result(py::module_& m, const char* name, std::initializer_list<const char*> fields,
                   const char* doc) {
  py::list names;
  for (const char* f : fields) names.append(f);
  py::object type = py::module_::import("collections").attr("namedtuple")(name, names);
  // namedtuple would otherwise take the module name from the calling frame. The repr of the class
  // and pickle, which finds classes by module and name, both use this value.
  type.attr("__module__") = "morvane";
  type.attr("__doc__") = doc;
  m.attr(name) = type;
  // The heap object holds its own reference, so the class stays alive even if the module attribute
  // is deleted or rebound.
  result_types()[name] = new py::object(type);
}

// define_result must have run for this name first. An unknown name makes at() throw
// std::out_of_range, which pybind11 turns into a Python IndexError.
py::object result_type(const char* name) { return *result_types().at(name); }

}  // namespace morvane_python

// Runs when the extension is imported. The name _morvane has to match the built file's name, since
// Python looks for the init function PyInit__morvane.
PYBIND11_MODULE(_morvane, m) {
  namespace py = pybind11;
  namespace mp = morvane_python;
  // Each docstring starts with pybind11's signature line, which the package
  // turns into the Python signature of its wrapper, and then its own line.

  m.doc() = mp::kModuleDoc;
  m.attr("__version__") = MORVANE_VERSION;
  // From here on, a morvane::numerical_error that escapes a bound function becomes NumericalError
  // with what() as its message. Its base is RuntimeError, so Python code catching RuntimeError
  // catches it too. The reference returned is used to attach the docstring.
  auto& numerical_error =
      py::register_exception<morvane::numerical_error>(m, "NumericalError", PyExc_RuntimeError);
  numerical_error.attr("__doc__") =
      "Raised where the C++ library would end the process; str() is the library's exact "
      "message, for example 'gaussj: Singular Matrix-2'.";

  // Returning the previous value lets a caller restore it rather than assume a default. Starting
  // from False, set_strict(True) returns False, and set_strict(False) afterwards returns True.
  m.def(
      "set_strict", [](bool on) { return mp::set_strict(on); }, py::arg("enabled"),
      R"doc(set_strict(enabled) -> bool, the previous setting

Strict conversions: with enabled=True, an argument of another dtype is
converted only when every value survives exactly, and a value float32 cannot
hold is a ValueError; with False (the default) values are rounded to nearest,
as numpy.asarray(x, dtype=numpy.float32) rounds them. The setting is
process-wide; morvane.strict() sets it for a with-block.

>>> previous = morvane.set_strict(True)
>>> morvane.erfcc(np.float64(0.1))
Traceback (most recent call last):
ValueError: erfcc: argument 'x' has float64 values that float32 cannot hold exactly (strict conversions are on); if rounding is intended, pass numpy.asarray(x, dtype=numpy.float32)
>>> morvane.set_strict(previous)
True
)doc");
  m.def(
      "get_strict", [] { return mp::strict(); },
      R"doc(get_strict() -> bool

Whether strict conversions are on (see set_strict).

>>> morvane.get_strict()
False
)doc");

  // Binders add to the same module object and may call define_result while they run. The result
  // table is thus filled during import, before Python code can call a routine that looks a type
  // up.
  mp::bind_dense(m);
  mp::bind_svd(m);
  mp::bind_linsys(m);
  mp::bind_eigen(m);
  mp::bind_fitting(m);
  mp::bind_gamma_beta(m);
  mp::bind_stats(m);
  mp::bind_sort(m);
  mp::bind_random(m);
  mp::bind_fft(m);

  // For the package's Python modules: the same conversion to float32 as every
  // routine's, with errors that name their routine and argument.
  m.def(
      "_as_float32",
      [](py::handle value, const std::string& routine, const std::string& argument) {
        // The two c_str() pointers are borrowed from the string parameters, which live until this
        // call returns. With routine "erfcc" and argument "x", a failed conversion reads "erfcc:
        // argument 'x' ...", just as it would from erfcc itself.
        return mp::exact_array(value, {routine.c_str(), argument.c_str()}, mp::Kind::f32);
      },
      py::arg("value"), py::arg("routine"), py::arg("argument"));
}
