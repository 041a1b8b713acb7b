/*
 * Turns Python arguments into the plain buffers that the numerical routines work on, and turns
 * their outputs back into NumPy objects. Floating-point and complex arguments go through
 * exact_array, which settles dtype, rounding and memory layout; thin wrappers then check the
 * dimensions or take a copy. Counts, masks and single integers have converters of their own,
 * because their values face other tests. The strict flag is the one setting that calls share.
 * Nearly all the code calls into Python, so it needs the GIL and belongs before or after a
 * without_gil block, not inside.
 */
#include "arrays.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane_python {

using namespace pybind11::literals;

std::string Arg::prefix() const { return std::string(fn) + ": argument '" + name + "'"; }

py::module_& numpy() {
  // Kept for the life of the process: no reference is dropped after the
  // interpreter has gone.
  static auto* np = new py::module_(py::module_::import("numpy"));
  return *np;
}

namespace {

const char* dtype_name(Kind kind) {
  switch (kind) {
    case Kind::f32:
      return "float32";
    case Kind::f64:
      return "float64";
    case Kind::c64:
      return "complex64";
    case Kind::u16:
      return "uint16";
  }
  return "";
}

// numpy.errstate(all="ignore") for the life of the object: a cast that
// overflows is judged by its values, not reported as a warning.
class QuietCasts {
 public:
  QuietCasts() : state_(numpy().attr("errstate")("all"_a = "ignore")) {
    state_.attr("__enter__")();
  }
  // Also runs while exact_array unwinds from a refused value. A destructor must not let an
  // exception out, or the process would end, hence the catch. Three None arguments are how a with
  // block reports a normal exit.
  ~QuietCasts() {
    try {
      state_.attr("__exit__")(py::none(), py::none(), py::none());
    } catch (const py::error_already_set&) {
      // Restoring NumPy's error handling cannot fail in a way worth a report.
    }
  }
  QuietCasts(const QuietCasts&) = delete;
  QuietCasts& operator=(const QuietCasts&) = delete;

 private:
  py::object state_;
};

// Whether every value of the real array `from` comes back unchanged from its
// converted copy `to` (a NaN counts as unchanged when it stays NaN).
bool same_values(const py::object& from, const py::object& to) {
  // The way back is what shows a loss: float64 0.1 returns from float32 as about 0.1000000015 and
  // differs, 0.5 returns as 0.5, and int64 70000 returns from uint16 as 4464.
  const py::object back = to.attr("astype")(from.attr("dtype"));
  py::object same = back.attr("__eq__")(from);
  // NaN is unequal to itself, so floating-point arrays need this second test; integers and
  // booleans have no NaN.
  if (py::dtype(from.attr("dtype")).kind() == 'f') {
    const py::object isnan = numpy().attr("isnan");
    same = same.attr("__or__")(isnan(from).attr("__and__")(isnan(back)));
  }
  return numpy().attr("all")(same).cast<bool>();
}

// Whether no finite value of `from` became infinite in its converted copy
// `to` (only a wider floating-point type can overflow).
bool stays_finite(const py::object& from, const py::object& to) {
  const py::dtype type(from.attr("dtype"));
  // Even the largest uint64, about 1.8e19, is far below float32's limit of about 3.4e38, so
  // integers and booleans cannot overflow.
  if (type.kind() != 'f' && type.kind() != 'c') return true;
  const py::object isfinite = numpy().attr("isfinite");
  // Marks elements that were finite before and are not now: 1e39 is caught as float32, while an
  // infinity that the caller passed goes through.
  const py::object overflowed = isfinite(from).attr("__and__")(isfinite(to).attr("__invert__")());
  return !numpy().attr("any")(overflowed).cast<bool>();
}

// Atomic, so it can be read and set from several threads; relaxed order is enough because no other
// data is published through it.
std::atomic<bool> strict_conversions{false};

}  // namespace

bool strict() { return strict_conversions.load(std::memory_order_relaxed); }
// The exchange reads the old setting and stores the new one in a single step, so a caller can put
// back what it replaced.
bool set_strict(bool on) { return strict_conversions.exchange(on, std::memory_order_relaxed); }

namespace {

// Returns the same array when its layout already fits, so the result may be the caller's own
// memory; otherwise a fresh copy in C order.
py::array contiguous(py::array a) {
  const bool ok = (a.flags() & py::array::c_style) && a.attr("flags").attr("aligned").cast<bool>();
  return ok ? a : py::array(a.attr("copy")("C"));
}

}  // namespace

// Takes one of three routes: a Python float is rounded directly, an array already of the wanted
// dtype only has its layout checked, and anything else is cast and then judged against its source.
// The result can share the caller's memory, so a routine that writes to its input must get a copy.
py::array exact_array(py::handle obj, Arg arg, Kind kind) {
  const py::dtype want(dtype_name(kind));
  // A Python float has no dtype of its own: rounded to float32 as NumPy does.
  if (PyFloat_CheckExact(obj.ptr()) && kind != Kind::u16) {
    // The exact type check leaves out subclasses of float such as np.float64, which have a dtype
    // and take the array route, where strict mode applies to them.
    const double v = PyFloat_AS_DOUBLE(obj.ptr());
    const float f = static_cast<float>(v);
    if (kind != Kind::f64 && std::isfinite(v) && !std::isfinite(f))
      throw py::value_error(arg.prefix() + " = " + py::repr(obj).cast<std::string>() +
                            " is too large for float32");
    // The empty shape makes a 0-d array. With no base object given, pybind11 copies the value, so
    // pointing at a local variable is fine.
    if (kind == Kind::f64) return py::array(want, std::vector<py::ssize_t>{}, &v);
    if (kind == Kind::f32) return py::array(want, std::vector<py::ssize_t>{}, &f);
    const std::complex<float> c(f, 0.0f);
    return py::array(want, std::vector<py::ssize_t>{}, &c);
  }

  py::array a = numpy().attr("asarray")(obj);
  if (a.dtype().equal(want)) return contiguous(a);
  const char k = a.dtype().kind();
  // Complex input is accepted only for a complex target, since a cast to a real dtype would drop
  // the imaginary part. Strings, dates and Python objects fail here too.
  const bool numbers =
      k == 'b' || k == 'i' || k == 'u' || k == 'f' || (k == 'c' && kind == Kind::c64);
  if (!numbers) {
    const char* what = kind == Kind::c64 ? "numbers" : "real numbers";
    throw py::type_error(arg.prefix() + " must hold " + what + ", not " + text(a.dtype()) +
                         " values");
  }

  // Has to exist before the cast and outlive the comparisons, because same_values casts a second
  // time.
  QuietCasts quiet;
  py::object converted = a.attr("astype")(want, "order"_a = "C");
  if (kind != Kind::u16 && !strict()) {
    // Rounded to nearest, as numpy.asarray(obj, dtype) rounds; only a finite
    // value that overflows to infinity is refused.
    if (!stays_finite(a, converted))
      throw py::value_error(arg.prefix() + " has " + text(a.dtype()) + " values too large for " +
                            dtype_name(kind));
    return contiguous(py::array(converted));
  }
  bool exact;
  if (kind != Kind::c64) {
    exact = same_values(a, converted);
  } else if (k == 'c') {
    // Compared part by part because same_values recognises NaN only in real floating-point arrays.
    exact = same_values(a.attr("real"), converted.attr("real")) &&
            same_values(a.attr("imag"), converted.attr("imag"));
  } else {
    exact = same_values(a, converted.attr("real"));
  }
  if (!exact)
    throw py::value_error(arg.prefix() + " has " + text(a.dtype()) + " values that " +
                          dtype_name(kind) + " cannot hold exactly" +
                          (kind == Kind::u16 ? "" : " (strict conversions are on)") +
                          "; if rounding is intended, pass numpy.asarray(" + arg.name +
                          ", dtype=numpy." + dtype_name(kind) + ")");
  return contiguous(py::array(converted));
}

namespace {

// A negative ndim asks for one dimension or more; zero or above asks for exactly that many.
void require_ndim(const py::array& a, Arg arg, int ndim) {
  if (ndim >= 0 && a.ndim() != ndim)
    throw py::value_error(arg.prefix() + " must be " + std::to_string(ndim) + "-D, got shape " +
                          shape_text(a));
  if (ndim < 0 && a.ndim() < 1)
    throw py::value_error(arg.prefix() + " must have at least one dimension, got shape " +
                          shape_text(a));
}

}  // namespace

py::array_t<float> f32_array(py::handle obj, Arg arg, int ndim) {
  py::array a = exact_array(obj, arg, Kind::f32);
  require_ndim(a, arg, ndim);
  return py::array_t<float>(std::move(a));
}

py::array_t<float> f32_copy(py::handle obj, Arg arg, int ndim) {
  // The converted array may be the caller's own: the routine gets a copy.
  return py::array_t<float>(f32_array(obj, arg, ndim).attr("copy")("C"));
}

py::array_t<float> f32_square_copy(py::handle obj, Arg arg) {
  auto a = f32_copy(obj, arg, 2);
  // f32_copy has already ensured two dimensions, so this in effect compares the columns with the
  // rows: a 3 x 4 input is told to have shape (3, 3).
  require_shape(a, arg, {a.shape(0), a.shape(0)});
  // Called for its range check alone; callers may then cast the order to int.
  int_size(a.shape(0), arg);
  return a;
}

py::array_t<std::complex<float>> c64_array(py::handle obj, Arg arg, int ndim) {
  py::array a = exact_array(obj, arg, Kind::c64);
  require_ndim(a, arg, ndim);
  return py::array_t<std::complex<float>>(std::move(a));
}

py::array_t<std::uint64_t> count_array(py::handle obj, Arg arg) {
  py::array a = numpy().attr("asarray")(obj);
  const char k = a.dtype().kind();
  if (k != 'i' && k != 'u')
    throw py::type_error(arg.prefix() + " must hold integers, not " + text(a.dtype()) + " values");
  // Tested before the cast, which would wrap -1 to a huge count. Unsigned input needs no test, and
  // uint64 holds every non-negative value of a signed dtype.
  if (k == 'i' && numpy().attr("any")(a.attr("__lt__")(0)).cast<bool>())
    throw py::value_error(arg.prefix() + " must not be negative");
  return py::array_t<std::uint64_t>(contiguous(a.attr("astype")("uint64", "order"_a = "C")));
}

std::vector<int> mask_vector(py::handle obj, Arg arg, const std::vector<py::ssize_t>& shape) {
  py::array a = numpy().attr("asarray")(obj);
  const char k = a.dtype().kind();
  if (k != 'b' && k != 'i' && k != 'u')
    throw py::type_error(arg.prefix() + " must hold booleans, not " + text(a.dtype()) + " values");
  require_shape(a, arg, shape);
  // The cast makes any nonzero integer true, so 2 counts as 1. It may keep a Fortran layout, and
  // contiguous restores the C order that the flat loop below relies on.
  py::array_t<bool> truth(contiguous(a.attr("astype")("bool")));
  const auto n = static_cast<std::size_t>(truth.size());
  std::vector<int> mask(n);
  for (std::size_t i = 0; i < n; ++i) mask[i] = truth.data()[i] ? 1 : 0;
  return mask;
}

long long int_arg(py::handle obj, Arg arg, long long lo, long long hi) {
  // bool is a subclass of int and would pass the index check, so it is refused by name; NumPy
  // integers pass.
  if (PyBool_Check(obj.ptr()) || !PyIndex_Check(obj.ptr()))
    throw py::type_error(arg.prefix() + " must be an integer, not " +
                         std::string(Py_TYPE(obj.ptr())->tp_name));
  const py::int_ value(py::reinterpret_steal<py::object>(PyNumber_Index(obj.ptr())));
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // On overflow v is -1, which may lie inside the range, so the flag has to be tested as well. The
  // message prints the Python integer because v no longer holds it.
  if (overflow != 0 || v < lo || v > hi)
    throw py::value_error(arg.prefix() + " = " + value.attr("__str__")().cast<std::string>() +
                          " is out of range [" + std::to_string(lo) + ", " + std::to_string(hi) +
                          "]");
  return v;
}

float f32_scalar_arg(py::handle obj, Arg arg) {
  py::array a = exact_array(obj, arg, Kind::f32);
  // A one-element list such as [0.5] is 1-D and refused; a 0-d array has exactly one element to
  // read.
  if (a.ndim() != 0) throw py::value_error(arg.prefix() + " must be a number");
  return *static_cast<const float*>(a.data());
}

std::string text(py::handle obj) { return py::str(obj).cast<std::string>(); }

std::string shape_text(const py::array& a) { return text(a.attr("shape")); }

void require_shape(const py::array& a, Arg arg, std::vector<py::ssize_t> shape) {
  // The number of dimensions is compared first, so the loop never asks for an axis that a lacks.
  bool same = a.ndim() == static_cast<py::ssize_t>(shape.size());
  for (std::size_t i = 0; same && i < shape.size(); ++i)
    same = a.shape(static_cast<py::ssize_t>(i)) == shape[i];
  if (!same) {
    py::tuple expected(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) expected[i] = py::int_(shape[i]);
    throw py::value_error(arg.prefix() + " must have shape " + text(expected) + ", got " +
                          shape_text(a));
  }
}

void require_nonempty(const py::array& a, Arg arg) {
  if (a.size() == 0)
    throw py::value_error(arg.prefix() + " must not be empty, got shape " + shape_text(a));
}

int int_size(py::ssize_t n, Arg arg) {
  if (n > INT_MAX) throw py::value_error(arg.prefix() + " is too large: at most 2**31 - 1 values");
  return static_cast<int>(n);
}

// The elements are not initialised; the caller has to fill them all.
py::array_t<float> new_f32(std::vector<py::ssize_t> shape) {
  return py::array_t<float>(std::move(shape));
}

py::object unwrap0d(py::array a) {
  if (a.ndim() != 0) return std::move(a);
  // Indexing with an empty tuple is NumPy's way to take the scalar out of a 0-d array.
  return a[py::tuple()];
}

// Built through a 0-d array of the matching dtype, so Python receives np.float32 and not its own
// double-precision float.
py::object scalar(float v) {
  return unwrap0d(py::array(py::dtype::of<float>(), std::vector<py::ssize_t>{}, &v));
}
py::object scalar(double v) {
  return unwrap0d(py::array(py::dtype::of<double>(), std::vector<py::ssize_t>{}, &v));
}
py::object scalar(unsigned short v) {
  return unwrap0d(py::array(py::dtype::of<unsigned short>(), std::vector<py::ssize_t>{}, &v));
}

// With base 1 and 3 columns, row 0 is stored as elements - 1 and get() returns the table's start,
// so m[1][1] is elements[0] and m[2][3] is elements[5]. With base 0, get() skips the unused entry
// and m[0][0] is elements[0]. The table owns no elements: the array must outlive it.
RowPointers::RowPointers(float* elements, py::ssize_t rows, py::ssize_t cols, int base)
    : rows_(static_cast<std::size_t>(rows) + 1), base_(base) {
  // rows_[0] is unused; rows_[1 + i] is row i (0-based) of the block.
  for (py::ssize_t i = 0; i < rows; ++i)
    rows_[static_cast<std::size_t>(i) + 1] = elements + i * cols - base;
}

Rows1::Rows1(const py::array_t<float>& a) : RowPointers(ptr(a), a.shape(0), a.shape(1), 1) {}
Rows0::Rows0(const py::array_t<float>& a) : RowPointers(ptr(a), a.shape(0), a.shape(1), 0) {}

Broadcast::Broadcast(const char* fn, std::vector<Input> inputs) {
  py::list converted;
  for (const Input& in : inputs) {
    const Arg arg{fn, in.name};
    if (in.kind == Input::count)
      converted.append(count_array(in.obj, arg));
    else
      converted.append(exact_array(in.obj, arg, in.kind == Input::f32 ? Kind::f32 : Kind::f64));
  }
  py::list shapes;
  for (py::handle c : converted) shapes.append(c.attr("shape"));
  py::tuple shape;
  try {
    shape = numpy().attr("broadcast_shapes")(*shapes);
  } catch (py::error_already_set& e) {
    // Only a shape mismatch is reworded with the argument names; other Python errors pass on
    // unchanged.
    if (!e.matches(PyExc_ValueError)) throw;
    std::string names, given;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      names += std::string(i ? ", " : "") + "'" + inputs[i].name + "'";
      given += std::string(i ? ", " : "") + text(shapes[i]);
    }
    throw py::value_error(std::string(fn) + ": arguments " + names +
                          " cannot be broadcast together (shapes " + given + ")");
  }
  for (py::handle s : shape) {
    shape_.push_back(s.cast<py::ssize_t>());
    // Starts from 1, so a 0-d shape gives one element, (2, 3) gives 6, and a zero dimension gives
    // 0.
    size_ *= shape_.back();
  }
  for (py::handle c : converted) {
    py::array a = c.cast<py::array>();
    // broadcast_to returns a view that repeats elements through its strides, whereas in() is read
    // as a flat buffer. Shape (3,) against (2, 3) is therefore written out as six values; an input
    // already of the full shape is kept without a copy.
    if (!py::object(a.attr("shape")).equal(shape))
      a = numpy().attr("ascontiguousarray")(numpy().attr("broadcast_to")(a, shape));
    arrays_.push_back(a);
  }
}

// The six running sums of regr_inc and pearsn_inc: zeros, or the caller's.
py::array_t<float> running_sums(const char* fn, py::object sums) {
  if (sums.is_none()) {
    py::array_t<float> zero(6);
    for (int i = 0; i < 6; ++i) zero.mutable_data()[i] = 0.0f;
    return zero;
  }
  // A copy, so updating the sums leaves the caller's array as it was.
  auto s = f32_copy(sums, {fn, "sums"}, 1);
  require_shape(s, {fn, "sums"}, {6});
  return s;
}

// Pairs for the running routines: x and y broadcast together, in order.
Pairs pairs(const char* fn, py::object x, py::object y) {
  Broadcast in(fn, {{"x", x, Broadcast::Input::f32}, {"y", y, Broadcast::Input::f32}});
  if (in.shape().size() > 1)
    throw py::value_error(std::string(fn) + ": arguments 'x' and 'y' must be numbers or 1-D");
  Pairs p;
  p.n = in.size();
  // Two numbers give an empty shape with n = 1; they are still stored as 1-D arrays of one
  // element, and this flag remembers the difference.
  p.scalar = in.shape().empty();
  p.x = py::array_t<float>(p.n);
  p.y = py::array_t<float>(p.n);
  for (py::ssize_t i = 0; i < p.n; ++i) {
    p.x.mutable_data()[i] = in.in<float>(0)[i];
    p.y.mutable_data()[i] = in.in<float>(1)[i];
  }
  return p;
}

// A scalar result reads the first element, so values must not be empty then.
py::object as_result(py::array_t<float> values, bool scalar_result) {
  return scalar_result ? scalar(values.data()[0]) : py::object(values);
}

}  // namespace morvane_python
