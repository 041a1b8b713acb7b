// Fast Fourier transforms (radix 2, unnormalised, isign = +1 for the positive
// exponent). Complex data are complex64 arrays, whose memory is the library's
// interleaved (real, imaginary) layout. No state: all release the GIL. The
// *_inplace variants transform the caller's own array, as the library does.

#include <climits>
#include <complex>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

using Complex = std::complex<float>;

// Passes the whole long long range as the limits, so the test below is what decides: 1 and -1 come
// back as int, and 0 or 2 raises ValueError naming fn. The transforms rely on this and test isign
// no further on the Python side.
int direction(const char* fn, py::object isign) {
  const long long s = int_arg(isign, {fn, "isign"}, LLONG_MIN, LLONG_MAX);
  if (s != 1 && s != -1)
    throw py::value_error(std::string(fn) + ": argument 'isign' must be 1 or -1");
  return static_cast<int>(s);
}

// Views the array's memory as plain floats. For complex64, element j sits at floats 2j and 2j+1,
// so n elements span 2n floats. The const is cast away although the transforms write here, so
// callers must pass either a fresh copy or an array that own_array has found writeable.
float* floats(const py::array& a) { return static_cast<float*>(const_cast<void*>(a.data())); }

// The caller's own array of the given dtype for an in-place transform.
py::array own_array(py::handle obj, Arg arg, const py::dtype& dtype, int ndim) {
  // Nothing is converted here: a list would become a temporary array, and the caller would never
  // see the result.
  if (!py::isinstance<py::array>(obj))
    throw py::type_error(arg.prefix() + " must be a numpy.ndarray of " + text(dtype) +
                         " to transform in place");
  // Borrowing keeps the same Python object, so writes through it land in the caller's memory.
  py::array a = py::reinterpret_borrow<py::array>(obj);
  if (!a.dtype().equal(dtype))
    throw py::type_error(arg.prefix() + " must have dtype " + text(dtype) +
                         " to transform in place, not " + text(a.dtype()));
  // A positive ndim asks for exactly that many dimensions. With -1 any number from 1 up is
  // accepted, and only a 0-d array is refused.
  if ((ndim > 0 && a.ndim() != ndim) || a.ndim() < 1)
    throw py::value_error(arg.prefix() + " must be " +
                          (ndim > 0 ? std::to_string(ndim) + "-D" : std::string("at least 1-D")) +
                          ", got shape " + shape_text(a));
  // The library walks the memory as one gapless block with the last index running fastest, so a
  // slice such as x[::2] or a Fortran-ordered matrix is refused. Copying it into shape would break
  // the in-place promise.
  if (!(a.flags() & py::array::c_style) || !a.attr("flags").attr("aligned").cast<bool>())
    throw py::value_error(arg.prefix() + " must be C-contiguous to transform in place");
  if (!a.writeable()) throw py::value_error(arg.prefix() + " is read-only");
  return a;
}

// Transforms data where it lies. The length n counts complex values, not floats, and offset1
// adapts the pointer to the library's 1-based indexing. Shape and pointer are read before the GIL
// goes, so that only plain memory is touched without it.
void complex_1d(const py::array& data, int isign) {
  const auto n = static_cast<unsigned long>(data.shape(0));
  float* p = floats(data);
  without_gil([&] { four1(offset1(p), n, isign); });
}

// Here n counts floats: 8 float32 values give n = 8, whereas 8 complex values in complex_1d also
// give n = 8 but span 16 floats.
void real_1d(const py::array& data, int isign) {
  const auto n = static_cast<unsigned long>(data.shape(0));
  float* p = floats(data);
  without_gil([&] { realft(offset1(p), n, isign); });
}

// Transforms over all dimensions at once, with the sizes listed in NumPy's axis order, the last
// varying fastest.
void complex_nd(const py::array& data, int isign) {
  std::vector<unsigned long> nn;
  for (py::ssize_t d = 0; d < data.ndim(); ++d)
    nn.push_back(static_cast<unsigned long>(data.shape(d)));
  const int ndim = static_cast<int>(nn.size());
  float* p = floats(data);
  // The size list is 1-based too: for shape (2, 4), nn is {2, 4}, and passing nn.data() - 1 makes
  // the library's nn[1] equal 2 and nn[2] equal 4.
  without_gil([&] { fourn(offset1(p), nn.data() - 1, ndim, isign); });
}

// The transform of each row of a C-contiguous block, or of each block of
// its last `dims` dimensions, in place: what morvane.fft runs along an axis of
// a larger array, one library call per row (or block) without the GIL.
void each_row(py::object data, py::object isign, const py::dtype& dtype,
              void (*transform)(float*, unsigned long, int)) {
  // The array is taken as it is, so each row's result overwrites that row in the caller's memory
  // and nothing is returned.
  py::array d = own_array(data, {"_rows", "data"}, dtype, 2);
  const int s = direction("_rows", isign);
  const auto rows = d.shape(0);
  const auto n = static_cast<unsigned long>(d.shape(1));
  // Strides come in bytes, the pointer steps in floats. A complex64 array of shape (3, 4) has rows
  // 32 bytes apart, hence a stride of 8 floats; float32 of the same shape gives 4. Deriving it
  // from the stride lets one function serve both dtypes.
  const py::ssize_t stride = d.strides(0) / static_cast<py::ssize_t>(sizeof(float));
  float* p = floats(d);
  // The GIL is released once around the loop, not once per row. An array without rows makes no
  // library call.
  without_gil([&] {
    for (py::ssize_t r = 0; r < rows; ++r) transform(offset1(p + r * stride), n, s);
  });
}

void each_block(py::object data, py::object dims_obj, py::object isign) {
  py::array d = own_array(data, {"_blocks", "data"}, py::dtype("complex64"), -1);
  const int s = direction("_blocks", isign);
  // own_array has already refused 0-d input, so the range 1 to ndim is never empty.
  const auto dims = static_cast<int>(int_arg(dims_obj, {"_blocks", "dims"}, 1, d.ndim()));
  std::vector<unsigned long> nn;
  // Both products start at 1, so with dims equal to ndim there are no leading axes and the whole
  // array counts as one block.
  py::ssize_t blocks = 1, size = 1;
  // Splits the shape in two: leading axes multiply into the number of blocks, the last dims axes
  // give the sizes of one block. Shape (3, 2, 4) with dims 2 gives blocks = 3, nn = {2, 4} and
  // size = 8.
  for (py::ssize_t k = 0; k < d.ndim(); ++k) {
    if (k < d.ndim() - dims)
      blocks *= d.shape(k);
    else {
      nn.push_back(static_cast<unsigned long>(d.shape(k)));
      size *= d.shape(k);
    }
  }
  float* p = floats(d);
  without_gil([&] {
    // Since size counts complex values, the step between blocks is 2 * size floats: in the (3, 2,
    // 4) example block 1 starts at float 16 and block 2 at float 32.
    for (py::ssize_t b = 0; b < blocks; ++b)
      fourn(offset1(p + 2 * b * size), nn.data() - 1, dims, s);
  });
}

// A 1-based tensor t[1..n1][1..n2][1..n3] over a C-contiguous block.
class Tensor1 {
 public:
  // Builds two pointer tables over elements without copying them. Each table has one extra slot,
  // because index 0 is unused. t[i][j][k] goes through planes_[i] to rows_[(i-1)*n2 + j], and from
  // there to element ((i-1)*n2 + j-1)*n3 + k-1 of the block.
  Tensor1(float* elements, py::ssize_t n1, py::ssize_t n2, py::ssize_t n3)
      : planes_(static_cast<std::size_t>(n1) + 1), rows_(static_cast<std::size_t>(n1 * n2) + 1) {
    for (py::ssize_t i = 0; i < n1; ++i) {
      // The missing + 1 is deliberate, as j itself starts at 1: with n1 = 2 and n2 = 3, planes_[2]
      // is rows_.data() + 3, so t[2][1] reads rows_[4], the first row of the second plane.
      planes_[static_cast<std::size_t>(i) + 1] = rows_.data() + i * n2;
      for (py::ssize_t j = 0; j < n2; ++j)
        rows_[static_cast<std::size_t>(i * n2 + j) + 1] = elements + (i * n2 + j) * n3 - 1;
    }
  }
  // The result points into this object's tables and the caller's elements, so both must outlive
  // its use.
  float*** get() { return planes_.data(); }

 private:
  // Holds addresses inside rows_'s buffer. Resizing rows_ would leave them dangling, and a copied
  // object would still point into the original's tables.
  std::vector<float**> planes_;
  std::vector<float*> rows_;
};

// rlft3 on a (n1, n2, n3) float32 block and its (n1, 2*n2) edge plane.
void real_3d(py::array_t<float>& data, py::array_t<float>& speq, int isign) {
  // Both pointer tables are locals that live until the library call below has returned. The
  // transform overwrites data and speq, so both must be private to the call.
  Tensor1 t(ptr(data), data.shape(0), data.shape(1), data.shape(2));
  Rows1 s(speq);
  const auto n1 = static_cast<unsigned long>(data.shape(0));
  const auto n2 = static_cast<unsigned long>(data.shape(1));
  const auto n3 = static_cast<unsigned long>(data.shape(2));
  without_gil([&] { rlft3(t.get(), s.get(), n1, n2, n3, isign); });
}

// Handles both directions, which differ in their types: forward takes real data and returns a
// complex pair, inverse takes that pair and returns real data. Two-dimensional input travels as a
// single plane, n1 = 1, and loses that axis again on the way out.
py::object real_3d_transform(py::object data, py::object speq, py::object isign_obj) {
  const char* fn = "rlft3";
  const int isign = direction(fn, isign_obj);
  if (isign == 1) {
    if (!speq.is_none())
      throw py::value_error(
          "rlft3: argument 'speq' is an output of the forward transform; pass it only with "
          "isign=-1");
    // A copy is needed because the transform leaves the spectrum in the same memory, and the
    // caller's data must stay as it was.
    auto d = f32_copy(data, {fn, "data"}, -1);
    const bool plane = d.ndim() == 2;
    if (d.ndim() != 2 && d.ndim() != 3)
      throw py::value_error("rlft3: argument 'data' must be 2-D or 3-D, got shape " +
                            shape_text(d));
    // Shape (4, 4) becomes (1, 4, 4), so the 3-D routine serves both cases.
    if (plane) d = py::array_t<float>(d.reshape({py::ssize_t{1}, d.shape(0), d.shape(1)}));
    // One row per plane holds n2 complex values as interleaved floats, hence 2 * n2 columns: sizes
    // (4, 4, 4) need (4, 8).
    auto s = new_f32({d.shape(0), 2 * d.shape(1)});
    real_3d(d, s, isign);
    // Reinterprets the memory without copying, pairing floats along the last axis: (n1, n2, n3)
    // floats become (n1, n2, n3/2) complex values, and the edge becomes (n1, n2). An odd n3
    // doesn't get this far, since the library call has raised by then.
    py::object spectrum = d.attr("view")("complex64");
    py::object edge = s.attr("view")("complex64");
    if (plane) {
      spectrum = spectrum[py::int_(0)];
      edge = edge[py::int_(0)];
    }
    return py::make_tuple(spectrum, edge);
  }
  if (speq.is_none())
    throw py::value_error("rlft3: argument 'speq' is required for the inverse (isign=-1)");
  auto spectrum = c64_array(data, {fn, "data"}, -1);
  if (spectrum.ndim() != 2 && spectrum.ndim() != 3)
    throw py::value_error("rlft3: argument 'data' must be 2-D or 3-D, got shape " +
                          shape_text(spectrum));
  const bool plane = spectrum.ndim() == 2;
  auto edge = c64_array(speq, {fn, "speq"}, -1);
  // The edge has one value per row of the spectrum, so its shape is the spectrum's without the
  // last axis: (4, 4, 2) needs (4, 4), and a 2-D (4, 2) needs (4,).
  std::vector<py::ssize_t> edge_shape(spectrum.shape(), spectrum.shape() + spectrum.ndim() - 1);
  require_shape(edge, {fn, "speq"}, edge_shape);
  const py::ssize_t n1 = plane ? 1 : spectrum.shape(0);
  // Counted from the end, so that the same expressions hold for 2-D and 3-D spectra.
  const py::ssize_t n2 = spectrum.shape(spectrum.ndim() - 2);
  const py::ssize_t half = spectrum.shape(spectrum.ndim() - 1);
  // The copy shields the caller's array from the in-place inverse and is C-ordered, which the
  // float32 view needs. The view doubles the last axis, so a (4, 4, 2) spectrum becomes (4, 4, 4)
  // floats.
  auto d = py::array_t<float>(
      spectrum.attr("copy")().attr("view")("float32").attr("reshape")(n1, n2, 2 * half));
  auto s =
      py::array_t<float>(edge.attr("copy")().attr("view")("float32").attr("reshape")(n1, 2 * n2));
  real_3d(d, s, isign);
  // For a plane, indexing with 0 drops the added first axis. No scaling is applied here.
  return plane ? py::object(d[py::int_(0)]) : py::object(d);
}

}  // namespace

// The copying functions transform a private array and return it. Their in-place partners pass the
// caller's array through own_array instead and return None.
void bind_fft(py::module_& m) {
  m.def(
      "four1",
      [](py::object data, py::object isign) {
        // The explicit copy makes the memory private even when the input already is a complex64
        // array.
        auto d = py::array(c64_array(data, {"four1", "data"}, 1).attr("copy")());
        complex_1d(d, direction("four1", isign));
        return d;
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(four1(data, isign=1) -> complex64 array

The discrete Fourier transform X[k] = sum over j of data[j] exp(isign 2 pi i jk/N)
of N complex values (N a power of 2), unnormalised; indices count from 0.
Unlike numpy.fft.fft, the default isign = +1 is the positive exponent:
numpy.fft.fft(x) is four1(x, -1), numpy.fft.ifft(X) is four1(X, 1) / N, and
the result is complex64 (morvane.fft.fft and ifft follow NumPy's
convention). four1 with -1 after +1 gives N times the input. Real input is
taken with zero imaginary parts. A length that is not a power of 2 raises
NumericalError('four1: length is not a power of 2').

>>> print(morvane.four1([1, 0, 0, 0]))
[1.+0.j 1.+0.j 1.+0.j 1.+0.j]
>>> x = np.array([1, 2, 3, 4], dtype=np.complex64)
>>> bool(np.allclose(morvane.four1(x, -1), np.fft.fft(x)))
True
)doc");
  m.def(
      "four1_inplace",
      [](py::object data, py::object isign) {
        py::array d = own_array(data, {"four1_inplace", "data"}, py::dtype("complex64"), 1);
        // The isign argument is evaluated before complex_1d starts, so a bad value raises with the
        // caller's data untouched.
        complex_1d(d, direction("four1_inplace", isign));
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(four1_inplace(data, isign=1) -> None

four1 in the caller's own contiguous, writable, 1-D complex64 array.

>>> x = np.zeros(4, dtype=np.complex64); x[0] = 1
>>> morvane.four1_inplace(x); print(x)
[1.+0.j 1.+0.j 1.+0.j 1.+0.j]
)doc");
  m.def(
      "realft",
      [](py::object data, py::object isign) {
        auto d = f32_copy(data, {"realft", "data"}, 1);
        real_1d(d, direction("realft", isign));
        return d;
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(realft(data, isign=1) -> float32 array

The transform of n real values (n a power of 2, at least 2) as the packed half
spectrum, with F_k = sum over j of data[j] exp(+2 pi i jk/n): out[0] = F_0,
out[1] = F_(n/2), out[2k], out[2k+1] = Re, Im F_k for k = 1..n/2-1. isign=-1
inverts from that layout, giving n/2 times the input.
Unlike numpy.fft.rfft, which returns n/2 + 1 complex values with the
negative exponent, this is their conjugate packed in n floats
(morvane.fft.rfft and irfft give NumPy's layout). A bad length raises
NumericalError('realft: length is not a power of 2 of at least 2').

>>> f = morvane.realft([1, 2, 3, 4, 5, 6, 7, 8])
>>> print(f[:2], np.round(morvane.realft(f, -1) * 2 / 8, 5))
[36. -4.] [1. 2. 3. 4. 5. 6. 7. 8.]
)doc");
  m.def(
      "realft_inplace",
      [](py::object data, py::object isign) {
        py::array d = own_array(data, {"realft_inplace", "data"}, py::dtype("float32"), 1);
        real_1d(d, direction("realft_inplace", isign));
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(realft_inplace(data, isign=1) -> None

realft in the caller's own contiguous, writable, 1-D float32 array.

>>> x = np.array([1, 2], dtype=np.float32)
>>> morvane.realft_inplace(x); print(x)
[ 3. -1.]
)doc");
  m.def(
      "fourn",
      [](py::object data, py::object isign) {
        // Passing -1 as the dimension count leaves it open; complex_nd takes the sizes from the
        // array itself.
        auto d = py::array(c64_array(data, {"fourn", "data"}, -1).attr("copy")());
        complex_nd(d, direction("fourn", isign));
        return d;
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(fourn(data, isign=1) -> complex64 array

The complex transform in as many dimensions as data has (every size a power
of 2), exponent isign 2 pi i summed over the dimensions, unnormalised.
Unlike numpy.fft.fftn, the default isign=1 is the positive exponent, the
conjugate of numpy.fft.fftn(x) for real x: numpy.fft.fftn(x) is
fourn(x, -1), numpy.fft.ifftn(X) is fourn(X, 1) / X.size, and every axis is
transformed (morvane.fft.fftn and ifftn follow NumPy's convention, with its
s and axes). A size that is not a power of 2
raises NumericalError('fourn: a dimension size is not a power of 2').

>>> x = np.arange(8, dtype=np.complex64).reshape(2, 4)
>>> bool(np.allclose(morvane.fourn(x, -1), np.fft.fftn(x)))
True
)doc");
  m.def(
      "fourn_inplace",
      [](py::object data, py::object isign) {
        py::array d = own_array(data, {"fourn_inplace", "data"}, py::dtype("complex64"), -1);
        complex_nd(d, direction("fourn_inplace", isign));
      },
      py::arg("data"), py::arg("isign") = 1, R"doc(fourn_inplace(data, isign=1) -> None

fourn in the caller's own C-contiguous, writable complex64 array.

>>> x = np.ones((2, 2), dtype=np.complex64)
>>> morvane.fourn_inplace(x); print(x.real)
[[4. 0.]
 [0. 0.]]
)doc");
  // For morvane.fft only (not part of the public module).
  m.def("_four1_rows", [](py::object data, py::object isign) {
    // The lambda captures nothing, so it converts to the plain function pointer that each_row
    // expects.
    each_row(data, isign, py::dtype("complex64"),
             [](float* p, unsigned long n, int s) { four1(p, n, s); });
  });
  m.def("_realft_rows", [](py::object data, py::object isign) {
    // With float32 rows, n is the number of real values in a row, as realft wants it.
    each_row(data, isign, py::dtype("float32"),
             [](float* p, unsigned long n, int s) { realft(p, n, s); });
  });
  m.def("_fourn_blocks", &each_block);
  // The function and argument names come from the Python caller, so that a conversion error names
  // the function the user called and not this helper.
  m.def("_complex64", [](py::object data, const char* fn, const char* name) {
    return py::array(c64_array(data, {fn, name}, -1));
  });
  m.def("_float32", [](py::object data, const char* fn, const char* name) {
    return py::array(f32_array(data, {fn, name}, -1));
  });
  // speq defaults to None because the forward transform returns it; the inverse demands it, which
  // makes the order (data, speq, isign) convenient for passing the pair back.
  m.def("rlft3", &real_3d_transform, py::arg("data"), py::arg("speq") = py::none(),
        py::arg("isign") = 1,
        R"doc(rlft3(data, speq=None, isign=1) -> (spectrum, speq) or real array

The transform of real data of shape (n1, n2, n3), or (n2, n3) for two
dimensions (every size a power of 2, n3 at least 2), with the positive
exponent. isign=1 returns the complex64 spectrum for the frequencies
0..n3/2-1 of the last index, shape (n1, n2, n3/2), and speq, the frequency
n3/2, shape (n1, n2); indices count from 0 and wrap around (indices past half
a size are negative frequencies). isign=-1 takes that pair back to real data
times n1*n2*n3/2. Unlike numpy.fft.rfftn, the exponent is positive and the
frequency n3/2 comes apart: numpy.fft.rfftn(x) is the conjugate of this
spectrum with speq as its last column (morvane.fft.rfftn gives NumPy's
layout). Bad sizes raise
NumericalError('rlft3: sizes must be powers of 2, the last at least 2').

>>> x = np.arange(16, dtype=np.float32).reshape(4, 4)
>>> half, speq = morvane.rlft3(x)
>>> bool(np.allclose(np.conj(np.fft.rfftn(x)), np.concatenate([half, speq[:, None]], axis=1)))
True
>>> print(morvane.rlft3(half, speq, -1)[0] * 2 / 16)
[0. 1. 2. 3.]
)doc");
}

}  // namespace morvane_python
