#ifndef MORVANE_PYTHON_ARRAYS_H
#define MORVANE_PYTHON_ARRAYS_H

// NumPy arrays in, offset-indexed views for the library, NumPy arrays out.
//
// Every argument is converted once to a C-contiguous array of the dtype the
// routine works in. Values of another numeric dtype are rounded to nearest,
// as numpy.asarray(x, dtype) rounds them; a finite value that would overflow
// to infinity is refused. With strict conversions on (set_strict), a
// conversion is made only when every value survives it exactly. A Python
// float, being untyped, is always rounded to the nearest float32. Integers
// for a uint16 argument must fit exactly in either mode. Non-numbers are a
// TypeError, refused values a ValueError; errors name the routine and the
// argument.
//
// The library indexes from 1: Rows1 and offset1 present a 0-based NumPy buffer
// under the library's index base without copying.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "morvane_errors.h"

namespace morvane_python {

namespace py = pybind11;

// The routine and the argument an error message names.
struct Arg {
  const char* fn;
  const char* name;
  std::string prefix() const;  // "svdcmp: argument 'a'"
};

// Strict conversions (exact values only), process-wide; off by default.
bool strict();
// Sets them and returns the previous setting.
bool set_strict(bool on);

// The dtypes arguments are converted to.
enum class Kind { f32, f64, c64, u16 };

// obj as a C-contiguous, aligned array of the given kind, converted as above.
py::array exact_array(py::handle obj, Arg arg, Kind kind);

// exact_array(float32) with a required number of dimensions.
py::array_t<float> f32_array(py::handle obj, Arg arg, int ndim);
// A fresh, writable float32 copy that the routine may overwrite.
py::array_t<float> f32_copy(py::handle obj, Arg arg, int ndim);
// f32_copy of a square matrix whose order fits an int.
py::array_t<float> f32_square_copy(py::handle obj, Arg arg);
// A complex64 array with ndim dimensions (ndim < 0: at least one).
py::array_t<std::complex<float>> c64_array(py::handle obj, Arg arg, int ndim);

// Non-negative integers (degrees of freedom, counts) as uint64.
py::array_t<std::uint64_t> count_array(py::handle obj, Arg arg);
// A truth mask (bool or integer values) of the given shape, flattened in C
// order: 1 where true.
std::vector<int> mask_vector(py::handle obj, Arg arg, const std::vector<py::ssize_t>& shape);
// A Python integer that fits in T (seeds, ranks, sizes).
long long int_arg(py::handle obj, Arg arg, long long lo, long long hi);
// A Python number rounded to float32 (tolerances).
float f32_scalar_arg(py::handle obj, Arg arg);

// str(obj), for messages.
std::string text(py::handle obj);

// Shape checks: ValueError naming the argument.
std::string shape_text(const py::array& a);
void require_shape(const py::array& a, Arg arg, std::vector<py::ssize_t> shape);
void require_nonempty(const py::array& a, Arg arg);
// A size the library takes as int.
int int_size(py::ssize_t n, Arg arg);

// New C-contiguous outputs.
py::array_t<float> new_f32(std::vector<py::ssize_t> shape);
// A NumPy scalar of the exact value (np.float32, np.float64, np.uint16).
py::object scalar(float v);
py::object scalar(double v);
py::object scalar(unsigned short v);
// 0-d arrays become NumPy scalars, others stay arrays.
py::object unwrap0d(py::array a);

// The NumPy module (imported once).
py::module_& numpy();

// float* p of a 0-based buffer, as the library's 1-based vector.
inline float* offset1(float* p) { return p - 1; }
// The elements of a C-contiguous float32 array, for the library's non-const
// pointers (inputs the routine only reads may be read-only arrays).
inline float* ptr(const py::array_t<float>& a) { return const_cast<float*>(a.data()); }

// A row-pointer matrix over a C-contiguous rows x cols block: m[i][j] with i
// and j counted from 1 (Rows1) or from 0 (Rows0).
class RowPointers {
 public:
  RowPointers(float* elements, py::ssize_t rows, py::ssize_t cols, int base);
  float** get() { return rows_.data() + 1 - base_; }

 private:
  std::vector<float*> rows_;
  int base_;
};
struct Rows1 : RowPointers {
  explicit Rows1(const py::array_t<float>& a);
};
struct Rows0 : RowPointers {
  explicit Rows0(const py::array_t<float>& a);
};

// Runs f inside the library's error scope, so that a condition that would end
// the process throws morvane::numerical_error (morvane.NumericalError).
// without_gil lets other Python threads run meanwhile: it is for the routines
// that keep no state and call no Python code.
template <class F>
void with_gil(F&& f) {
  morvane::throw_on_error scope;
  f();
}
template <class F>
void without_gil(F&& f) {
  py::gil_scoped_release release;
  morvane::throw_on_error scope;
  f();
}

// Elementwise routines: the converted arguments broadcast against each other
// and made contiguous, with the output shape.
class Broadcast {
 public:
  struct Input {
    const char* name;
    py::handle obj;
    enum { f32, f64, count } kind;
  };
  Broadcast(const char* fn, std::vector<Input> inputs);

  template <class T>
  const T* in(std::size_t i) const {
    return static_cast<const T*>(arrays_[i].data());
  }
  template <class T>
  py::array_t<T> out() const {
    return py::array_t<T>(shape_);
  }
  py::ssize_t size() const { return size_; }
  const std::vector<py::ssize_t>& shape() const { return shape_; }
  // A 0-d result (every input a scalar) becomes a NumPy scalar.
  py::object result(py::array a) const { return unwrap0d(std::move(a)); }

 private:
  std::vector<py::array> arrays_;
  std::vector<py::ssize_t> shape_;
  py::ssize_t size_ = 1;
};

// out[i] = f(i) over the broadcast inputs, without the GIL (the elementwise
// routines keep no state); a NumPy scalar when every input was a number.
template <class Out, class F>
py::object elementwise(const Broadcast& in, F f) {
  auto out = in.out<Out>();
  Out* o = out.mutable_data();
  const py::ssize_t n = in.size();
  without_gil([&] {
    for (py::ssize_t i = 0; i < n; ++i) o[i] = f(i);
  });
  return in.result(out);
}

// The running routines (regr_inc, pearsn_inc): their six sums (zeros for
// None), and the pairs x, y broadcast together (numbers or 1-D), in order.
py::array_t<float> running_sums(const char* fn, py::object sums);
struct Pairs {
  py::array_t<float> x, y;
  py::ssize_t n;
  bool scalar;  // both x and y were numbers
};
Pairs pairs(const char* fn, py::object x, py::object y);
// One result per pair, or a NumPy scalar for a single pair of numbers.
py::object as_result(py::array_t<float> values, bool scalar_result);

}  // namespace morvane_python

#endif
