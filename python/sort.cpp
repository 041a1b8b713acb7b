// Sorting and selection. No state: all release the GIL. The *_inplace
// variants sort the caller's own float32 array, as the library does.

#include <cstdint>

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

// sort and sort2 keep their subarray bounds as 32-bit integers.
constexpr py::ssize_t kMaxSort = 2147483647;

// The limit itself passes: 2147483647 values are accepted and 2147483648 are refused. It looks at
// the first dimension only, so the array must already be known to be 1-D.
void require_sortable(const py::array& a, Arg arg) {
  if (a.shape(0) > kMaxSort)
    throw py::value_error(arg.prefix() + " is too large: at most 2**31 - 1 values");
}

// The copy is both the work area and the result: sort rearranges it in place and the caller's x
// keeps its order. Checks that raise Python errors come before the GIL is released.
py::object sorted(py::object x) {
  auto s = f32_copy(x, {"sort", "x"}, 1);
  require_sortable(s, {"sort", "x"});
  without_gil([&] { sort(static_cast<unsigned long>(s.shape(0)), offset1(ptr(s))); });
  return s;
}

// sort2 is told one length for both arrays, so b must match a exactly or it would be indexed past
// its end. Once the lengths are equal, checking the size of a covers b too.
py::object sorted_pair(py::object a, py::object b) {
  auto sa = f32_copy(a, {"sort2", "a"}, 1);
  auto sb = f32_copy(b, {"sort2", "b"}, 1);
  require_shape(sb, {"sort2", "b"}, {sa.shape(0)});
  require_sortable(sa, {"sort2", "a"});
  without_gil(
      [&] { sort2(static_cast<unsigned long>(sa.shape(0)), offset1(ptr(sa)), offset1(ptr(sb))); });
  return py::make_tuple(sa, sb);
}

// There is no require_sortable here: the 32-bit bounds belong to sort and sort2, and hpsort takes
// its length as unsigned long.
py::object heap_sorted(py::object x) {
  auto s = f32_copy(x, {"hpsort", "x"}, 1);
  without_gil([&] { hpsort(static_cast<unsigned long>(s.shape(0)), offset1(ptr(s))); });
  return s;
}

// The caller's own 1-D float32 array, for the in-place variants: no
// conversion, no copy.
py::array_t<float> own_array(py::handle obj, Arg arg) {
  // A list is refused rather than converted, because the sort would then work on a temporary and
  // the caller would see no change.
  if (!py::isinstance<py::array>(obj))
    throw py::type_error(arg.prefix() + " must be a numpy.ndarray of float32 to sort in place");
  // Borrowing adds a reference to the same object and converts nothing, so the checks below look
  // at the caller's array itself.
  py::array a = py::reinterpret_borrow<py::array>(obj);
  // The comparison is NumPy's dtype equality, so float32 in the other byte order is refused as
  // well; its bytes could not be sorted as native floats.
  if (!a.dtype().equal(py::dtype::of<float>()))
    throw py::type_error(arg.prefix() + " must have dtype float32 to sort in place, not " +
                         text(a.dtype()));
  if (a.ndim() != 1)
    throw py::value_error(arg.prefix() + " must be 1-D, got shape " + shape_text(a));
  // The library walks a plain float pointer one element at a time. A slice such as x[::2] has a
  // stride of 8 bytes instead of 4, and the sort would move the values in between too.
  if (!(a.flags() & py::array::c_style) || !a.attr("flags").attr("aligned").cast<bool>())
    throw py::value_error(arg.prefix() + " must be contiguous to sort in place");
  // Views from numpy.broadcast_to, for one, are read-only. The test has to be made here, since the
  // library writes through a raw pointer that knows nothing of the flag.
  if (!a.writeable()) throw py::value_error(arg.prefix() + " is read-only");
  // The dtype already matches, so this constructor has nothing to convert and the result refers to
  // the caller's memory. Loosening the dtype check above would let it make a converted copy, and
  // the sort would be lost.
  return py::array_t<float>(a);
}

// Returning nothing gives None in Python, as list.sort does, which marks the call as one that
// changes its argument.
void sort_own(py::object x) {
  auto s = own_array(x, {"sort_inplace", "x"});
  require_sortable(s, {"sort_inplace", "x"});
  without_gil([&] { sort(static_cast<unsigned long>(s.shape(0)), offset1(ptr(s))); });
}

void sort_own_pair(py::object a, py::object b) {
  auto sa = own_array(a, {"sort2_inplace", "a"});
  auto sb = own_array(b, {"sort2_inplace", "b"});
  require_shape(sb, {"sort2_inplace", "b"}, {sa.shape(0)});
  require_sortable(sa, {"sort2_inplace", "a"});
  // sort2 moves keys and companions in step, so with overlapping arrays a move in one would
  // overwrite values of the other. Passing the same array twice is caught here too. sorted_pair
  // needs no such test because it works on two copies.
  if (numpy().attr("shares_memory")(sa, sb).cast<bool>())
    throw py::value_error("sort2_inplace: arguments 'a' and 'b' must not share memory");
  without_gil(
      [&] { sort2(static_cast<unsigned long>(sa.shape(0)), offset1(ptr(sa)), offset1(ptr(sb))); });
}

void heap_sort_own(py::object x) {
  auto s = own_array(x, {"hpsort_inplace", "x"});
  without_gil([&] { hpsort(static_cast<unsigned long>(s.shape(0)), offset1(ptr(s))); });
}

// k counted from 0, negative from the end, as NumPy indexes; the library's
// rank is k + 1.
unsigned long rank(const char* fn, py::object k, py::ssize_t n) {
  // The bounds keep k well inside long long, and n is added only to a negative index, so the sum
  // cannot overflow.
  long long index = int_arg(k, {fn, "k"}, -(1LL << 62), 1LL << 62);
  if (index < 0) index += n;
  // With 8 values, k = -1 becomes index 7 and rank 8, while k = -9 becomes -1 and raises. With no
  // values every k fails this test, so the selection routines are not called on an empty array.
  if (index < 0 || index >= n)
    throw py::index_error(std::string(fn) + ": k = " + text(k) + " is out of range for " +
                          std::to_string(n) + " values");
  return static_cast<unsigned long>(index) + 1;
}

// For [3, 1, 4, 1, 5, 9, 2, 6] and k = 3 the rank is 4, and the fourth smallest value is 3. The
// rank is worked out before the GIL is released because it can raise IndexError.
py::object select_value(py::object arr, py::object k) {
  auto s = f32_copy(arr, {"select", "arr"}, 1);
  const unsigned long r = rank("select", k, s.shape(0));
  float value = 0.0f;
  without_gil([&] { value = select(r, static_cast<unsigned long>(s.shape(0)), offset1(ptr(s))); });
  return scalar(value);
}

py::object select_u16(py::object arr, py::object k) {
  // The explicit copy keeps the caller's data apart even if exact_array hands back the array it
  // was given. NumPy's copy method also makes the result contiguous in C order, as the raw pointer
  // below requires.
  py::array_t<unsigned short> s(
      exact_array(arr, {"select_ushort", "arr"}, Kind::u16).attr("copy")());
  // This has to precede rank, which is given shape(0): an array of no dimensions has no such
  // entry.
  if (s.ndim() != 1)
    throw py::value_error("select_ushort: argument 'arr' must be 1-D, got shape " + shape_text(s));
  const unsigned long r = rank("select_ushort", k, s.shape(0));
  unsigned short value = 0;
  without_gil([&] {
    // The library counts elements from 1, so the base pointer is moved back by one and its element
    // 1 is the first value of s.
    value = select_ushort(r, static_cast<unsigned long>(s.shape(0)), s.mutable_data() - 1);
  });
  return scalar(value);
}

}  // namespace

// The wrappers take plain py::object, so pybind11 converts nothing on the way in. That lets
// own_array see the caller's real array and lets the copying variants take lists.
void bind_sort(py::module_& m) {
  m.def("sort", &sorted, py::arg("x"),
        R"doc(sort(x) -> sorted

x sorted ascending as a new float32 array (quicksort, median of three; not
stable). NaN values stay somewhere in the result.

>>> print(morvane.sort([3, 1, 4, 1, 5]))
[1. 1. 3. 4. 5.]
)doc");
  m.def("sort2", &sorted_pair, py::arg("a"), py::arg("b"),
        R"doc(sort2(a, b) -> (a_sorted, b_permuted)

a sorted ascending and b rearranged by the same permutation (companions stay
with their keys; those of equal keys in no fixed order), as new arrays.

>>> print(morvane.sort2([3, 1, 2], [30, 10, 20]))
(array([1., 2., 3.], dtype=float32), array([10., 20., 30.], dtype=float32))
)doc");
  m.def("hpsort", &heap_sorted, py::arg("x"),
        R"doc(hpsort(x) -> sorted

x sorted ascending by heapsort, as a new float32 array.

>>> print(morvane.hpsort([3, 1, 2]))
[1. 2. 3.]
)doc");
  m.def("sort_inplace", &sort_own, py::arg("x"),
        R"doc(sort_inplace(x) -> None

sort, in the caller's own contiguous, writable, 1-D float32 array.

>>> x = np.array([3, 1, 2], dtype=np.float32)
>>> morvane.sort_inplace(x); print(x)
[1. 2. 3.]
)doc");
  m.def("sort2_inplace", &sort_own_pair, py::arg("a"), py::arg("b"),
        R"doc(sort2_inplace(a, b) -> None

sort2, in the caller's own contiguous, writable, 1-D float32 arrays.

>>> a, b = np.array([2, 1], dtype=np.float32), np.array([20, 10], dtype=np.float32)
>>> morvane.sort2_inplace(a, b); print(a, b)
[1. 2.] [10. 20.]
)doc");
  m.def("hpsort_inplace", &heap_sort_own, py::arg("x"),
        R"doc(hpsort_inplace(x) -> None

hpsort, in the caller's own contiguous, writable, 1-D float32 array.

>>> x = np.array([3, 1, 2], dtype=np.float32)
>>> morvane.hpsort_inplace(x); print(x)
[1. 2. 3.]
)doc");
  m.def("select", &select_value, py::arg("arr"), py::arg("k"),
        R"doc(select(arr, k) -> numpy.float32

The value at index k of arr sorted ascending (k = 0: the minimum; negative k
counts from the end), as numpy.partition(arr, k)[k] (arr is not changed).
An index out of range raises IndexError.

>>> print(morvane.select([3, 1, 4, 1, 5, 9, 2, 6], 3), morvane.select([3, 1, 2], -1))
3.0 3.0
)doc");
  m.def("select_ushort", &select_u16, py::arg("arr"), py::arg("k"),
        R"doc(select_ushort(arr, k) -> numpy.uint16

select for unsigned 16-bit values (arr is converted to uint16 when every value
fits exactly).

>>> print(morvane.select_ushort([65535, 0, 32768, 32767], 3))
65535
)doc");
}

}  // namespace morvane_python
