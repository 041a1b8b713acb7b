// Singular value decomposition, the SVD solvers, linear least squares and the
// pseudo-inverse. svdcmp, svdfit and getInverseMatrixUsingSVD share the
// decomposition's convergence flag and keep the GIL; svbksb, svdvar and
// pythag release it.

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

py::object svd(py::object a) {
  const char* fn = "svdcmp";
  // svdcmp overwrites its input matrix with u, so it is given a copy, and that same array is
  // returned as the first field.
  auto u = f32_copy(a, {fn, "a"}, 2);
  require_nonempty(u, {fn, "a"});
  const int m = int_size(u.shape(0), {fn, "a"});
  const int n = int_size(u.shape(1), {fn, "a"});
  auto w = new_f32({n});
  auto v = new_f32({n, n});
  // Rows1 supplies the row pointers, counted from 1, that the library expects for a matrix. They
  // point into the arrays themselves, so svdcmp writes its results straight into what is returned.
  Rows1 ru(u), rv(v);
  with_gil([&] { svdcmp(ru.get(), m, n, offset1(ptr(w)), rv.get()); });
  return result_type("SVD")(u, w, v);
}

py::object backsubstitute(py::object u, py::object w, py::object v, py::object b) {
  const char* fn = "svbksb";
  const auto U = f32_array(u, {fn, "u"}, 2);
  require_nonempty(U, {fn, "u"});
  // The shape of u fixes both sizes: w and v are checked against its columns n, and b against its
  // rows m. These checks matter because the library gets bare pointers and cannot tell if an array
  // is too short.
  const py::ssize_t m = U.shape(0), n = U.shape(1);
  const auto W = f32_array(w, {fn, "w"}, 1);
  require_shape(W, {fn, "w"}, {n});
  const auto V = f32_array(v, {fn, "v"}, 2);
  require_shape(V, {fn, "v"}, {n, n});
  const auto B = f32_array(b, {fn, "b"}, 1);
  require_shape(B, {fn, "b"}, {m});
  auto x = new_f32({n});
  Rows1 ru(U), rv(V);
  without_gil([&] {
    // For the diagonal matrix with 2 and 4 and b = (2, 8), the components of b are divided by
    // their singular values: 2 / 2 = 1 and 8 / 4 = 2. A zero in w drops its component and no
    // division takes place.
    svbksb(ru.get(), offset1(ptr(W)), rv.get(), static_cast<int>(m), static_cast<int>(n),
           offset1(ptr(B)), offset1(ptr(x)));
  });
  return x;
}

py::object covariance(py::object v, py::object w) {
  const char* fn = "svdvar";
  const auto V = f32_array(v, {fn, "v"}, 2);
  require_nonempty(V, {fn, "v"});
  // The number of rows is taken as ma first, and the next check then demands as many columns, so a
  // matrix that is not square is reported as a wrong shape of v.
  const py::ssize_t ma = V.shape(0);
  require_shape(V, {fn, "v"}, {ma, ma});
  const auto W = f32_array(w, {fn, "w"}, 1);
  require_shape(W, {fn, "w"}, {ma});
  // With v the identity and w = (2, 0), the first diagonal element is 1 / 2**2 = 0.25; the zero
  // value is left out, so its row and column stay 0.
  auto cvm = new_f32({ma, ma});
  Rows1 rv(V), rc(cvm);
  const int size = int_size(ma, {fn, "v"});
  without_gil([&] { svdvar(rv.get(), size, offset1(ptr(W)), rc.get()); });
  return cvm;
}

// svdfit's basis written in Python: basis(x) gives the (N, ma) table of all
// basis functions at all points at once. svdfit asks for the points one by
// one, twice over and in order, so the table is made once and served by row.
struct Basis {
  py::object function;
  py::array_t<float> x;  // the abscissae, read-only, as the callable sees them
  // Both are set by linear_fit before the fit starts. n is at least 1 there, which the modulo in
  // basis_values depends on.
  py::ssize_t n = 0, ma = 0;
  py::array_t<float> table;
  bool made = false;
  // The row to serve next. It wraps to 0 after the last point, so the second pass of svdfit meets
  // the same rows: for n = 3 the calls get rows 0, 1, 2, 0, 1, 2.
  py::ssize_t next = 0;
  // Stands between the Python callable and svdfit: attempt, inside the callback, reports a failure
  // as false, and run, around the whole fit, is its counterpart in linear_fit.
  Deferred deferred;
};

// The signature is fixed by svdfit and leaves no room for a context argument, so the state of the
// running fit is found through Current<Basis>. As in fpoly, p counts from 1.
void basis_values(float x, float* p, int ma) {
  Basis& b = Current<Basis>::get();
  const py::ssize_t i = b.next;
  // The counter moves on before anything can fail, so it stays in step with svdfit's calls even
  // when the attempt below does not succeed.
  b.next = (b.next + 1) % b.n;
  const bool ok = b.deferred.attempt([&] {
    if (!b.made) {
      py::object values = b.function(b.x);
      py::array table = numpy().attr("asarray")(values, "dtype"_a = "float32");
      try {
        // Broadcasting lets the callable return less than the full table: with n = 5 and ma = 2, a
        // shape of (2,) or (1, 2) is repeated for all points, while (2, 5) is refused. A broadcast
        // view repeats rows through zero strides, so it is made contiguous for the plain index
        // arithmetic below.
        table = numpy().attr("ascontiguousarray")(
            numpy().attr("broadcast_to")(table, py::make_tuple(b.n, b.ma)));
      } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        // When broadcasting fails the assignment has not happened, so table still has the shape
        // the callable returned, and that is what the message shows.
        throw py::value_error("svdfit: the basis returned shape " + shape_text(table) +
                              ", expected (" + std::to_string(b.n) + ", " + std::to_string(b.ma) +
                              ") = (len(x), ma)");
      }
      b.table = py::array_t<float>(table);
      b.made = true;
    }
    // Rows are served by count and not by looking up x, so this comparison guards against pairing
    // a point with another's row. NaN differs from itself, hence the second test: a NaN abscissa
    // in the data must not pass for a wrong order.
    if (x != b.x.data()[i] && !(std::isnan(x) && std::isnan(b.x.data()[i])))
      throw std::logic_error("svdfit: the basis was asked for the points out of order");
    // The table is stored row by row and counted from 0: with ma = 3, point i = 2 has its values
    // at 6, 7 and 8, which go to p[1], p[2] and p[3].
    for (int j = 1; j <= ma; ++j) p[j] = b.table.data()[i * b.ma + (j - 1)];
  });
  // The callback has no way to tell svdfit of a failure, so p is filled in any case; NaN cannot be
  // taken for a real basis value.
  if (!ok)
    for (int j = 1; j <= ma; ++j) p[j] = std::numeric_limits<float>::quiet_NaN();
}

py::object linear_fit(py::object x, py::object y, py::object sig, py::object ma_obj,
                      py::object basis) {
  const char* fn = "svdfit";
  const auto X = f32_array(x, {fn, "x"}, 1);
  require_nonempty(X, {fn, "x"});
  const py::ssize_t n = X.shape(0);
  const auto Y = f32_array(y, {fn, "y"}, 1);
  require_shape(Y, {fn, "y"}, {n});
  const auto S = f32_array(sig, {fn, "sig"}, 1);
  require_shape(S, {fn, "sig"}, {n});
  const int ndata = int_size(n, {fn, "x"});
  // At least one coefficient is required, and the upper limit of 2**20 keeps the value well inside
  // int.
  const int ma = static_cast<int>(int_arg(ma_obj, {fn, "ma"}, 1, 1 << 20));

  // The polynomial basis needs no Python state: the Basis object below is then set up but not
  // consulted, since only basis_values reads it.
  void (*funcs)(float, float*, int) = fpoly;
  Basis python;
  python.function = basis;
  python.n = n;
  python.ma = ma;
  if (py::isinstance<py::str>(basis)) {
    if (basis.cast<std::string>() != "poly")
      throw py::value_error("svdfit: argument 'basis' must be 'poly' or a callable, not " +
                            py::repr(basis).cast<std::string>());
  } else if (PyCallable_Check(basis.ptr())) {
    funcs = basis_values;
    // The callable sees a separate, locked copy. It cannot alter the data being fitted or the
    // abscissae that basis_values compares with, and the write flag of an array that may be the
    // caller's own is left alone.
    python.x = py::array_t<float>(X.attr("copy")());
    python.x.attr("setflags")("write"_a = false);
  } else {
    throw py::type_error("svdfit: argument 'basis' must be 'poly' or a callable");
  }

  auto a = new_f32({ma});
  auto u = new_f32({n, ma});
  auto v = new_f32({ma, ma});
  auto w = new_f32({ma});
  float chisq = 0.0f;
  Rows1 ru(u), rv(v);
  // This must be in place before svdfit makes its first callback and stay until the last. Declared
  // after python, it is also destroyed before the object it points to.
  Current<Basis> current(&python);
  python.deferred.run([&] {
    svdfit(offset1(ptr(X)), offset1(ptr(Y)), offset1(ptr(S)), ndata, offset1(ptr(a)), ma, ru.get(),
           rv.get(), offset1(ptr(w)), &chisq, funcs);
  });
  return result_type("SVDFit")(a, u, v, w, scalar(chisq));
}

py::object polynomial(py::object x, py::object np_obj) {
  const char* fn = "fpoly";
  const py::ssize_t np = static_cast<py::ssize_t>(int_arg(np_obj, {fn, "n"}, 0, 1 << 20));
  Broadcast in(fn, {{"x", x, Broadcast::Input::f32}});
  std::vector<py::ssize_t> shape = in.shape();
  // The powers form a new last axis: x of shape (2, 3) with n = 4 gives (2, 3, 4), and a single
  // number gives (4,). With n = 0 that axis is empty and no value is copied.
  shape.push_back(np);
  auto p = new_f32(shape);
  const float* px = in.in<float>(0);
  const py::ssize_t count = in.size();
  without_gil([&] {
    // p[1..n] of one point; fpoly sets p[1] even for n = 0.
    std::vector<float> row(static_cast<std::size_t>(np) + 2);
    for (py::ssize_t i = 0; i < count; ++i) {
      // fpoly writes from index 1, so row[0] stays unused and the copy below shifts by one. For x
      // = 2 and n = 4, row[1] to row[4] are 1, 2, 4, 8; the values of point i begin at i * np in
      // the output.
      fpoly(px[i], row.data(), static_cast<int>(np));
      for (py::ssize_t j = 0; j < np; ++j)
        ptr(p)[i * np + j] = row[static_cast<std::size_t>(j) + 1];
    }
  });
  return p;
}

py::object pseudo_inverse(py::object a) {
  const char* fn = "getInverseMatrixUsingSVD";
  const auto A = f32_array(a, {fn, "a"}, 2);
  require_nonempty(A, {fn, "a"});
  const py::ssize_t n = A.shape(0);
  require_shape(A, {fn, "a"}, {n, n});
  auto ainv = new_f32({n, n});
  // Unlike the other matrix routines here, this one counts rows and columns from 0, hence Rows0;
  // Rows1 would shift each index by one. The input is passed without a forced copy, which relies
  // on the routine leaving a unchanged.
  Rows0 ra(A), ri(ainv);
  const int size = int_size(n, {fn, "a"});
  with_gil([&] { getInverseMatrixUsingSVD(ra.get(), ri.get(), size); });
  return ainv;
}

py::object hypotenuse(py::object a, py::object b) {
  Broadcast in("pythag", {{"a", a, Broadcast::Input::f32}, {"b", b, Broadcast::Input::f32}});
  auto out = in.out<float>();
  // The numbers 0 and 1 refer to the order of the list given to Broadcast. Both inputs are read
  // with the same index i, so a single number such as 12 pairs with each element of the other
  // argument: 5 gives 13 and 8 gives 14.4222.
  const float* pa = in.in<float>(0);
  const float* pb = in.in<float>(1);
  float* po = ptr(out);
  const py::ssize_t count = in.size();
  without_gil([&] {
    for (py::ssize_t i = 0; i < count; ++i) po[i] = pythag(pa[i], pb[i]);
  });
  return in.result(out);
}

}  // namespace

void bind_svd(py::module_& m) {
  // The order u, w, v matches the first three parameters of svbksb, so a result can be unpacked
  // straight into it, as the example there does.
  define_result(m, "SVD", {"u", "w", "v"},
                "svdcmp's result: a = u @ numpy.diag(w) @ v.T, column j of u and v belonging "
                "to w[j].");
  // Here v comes before w, as in svdvar(v, w) and unlike in SVD, so the two types cannot stand in
  // for each other when unpacked by position.
  define_result(m, "SVDFit", {"a", "u", "v", "w", "chisq"},
                "svdfit's result: the coefficients a, the thresholded decomposition u, v, w of "
                "the weighted design matrix (svdvar(v, w) is the covariance of a) and chi-square.");

  // A check on the example: the squares of the singular values, 0.2645 and 90.7355, add up to 91,
  // the sum of the squared entries 1 + 4 + 9 + 16 + 25 + 36.
  m.def("svdcmp", &svd, py::arg("a"),
        R"doc(svdcmp(a) -> SVD(u, w, v)

Singular value decomposition a = u @ diag(w) @ v.T of an (m, n) float32
matrix (m larger or smaller than n, both at least 1): u is (m, n), w has n
values, v is (n, n) (V itself, not its transpose). Indices count from 0:
column j of u and of v belongs to w[j]. The values are not sorted; for m < n,
n - m of them are zero, at whatever positions.

Negligibility is absolute (|x| < 1e-6), so scale matrices with entries far
from 1 first. A value that needs more than 100 QR sweeps is left as the last
sweep made it (possibly negative) and the decomposition goes on; the library's
convergence flag that records this is internal and cannot be read. Keeps the
GIL: the flag is process-wide.

>>> u, w, v = morvane.svdcmp(np.array([[1, 2], [3, 4], [5, 6]], dtype=np.float32))
>>> print(np.round(w, 4))
[0.5143 9.5255]
>>> bool(np.allclose(u @ np.diag(w) @ v.T, [[1, 2], [3, 4], [5, 6]], atol=1e-5))
True
)doc");
  m.def("svbksb", &backsubstitute, py::arg("u"), py::arg("w"), py::arg("v"), py::arg("b"),
        R"doc(svbksb(u, w, v, b) -> x

The least-squares solution x = v @ diag(1/w) @ u.T @ b from a decomposition as
svdcmp returns it (u (m, n), w (n,), v (n, n)) and a right-hand side b of m
values. Zeros in w mark the values to leave out; every other value is used,
however small. Indices count from 0.

>>> a = np.array([[2, 0], [0, 4]], dtype=np.float32)
>>> print(morvane.svbksb(*morvane.svdcmp(a), [2, 8]))
[1. 2.]
)doc");
  m.def("svdvar", &covariance, py::arg("v"), py::arg("w"),
        R"doc(svdvar(v, w) -> cvm

The covariance v @ diag(1/w**2) @ v.T (exactly symmetric) from the (ma, ma)
matrix v and the ma singular values w of a fit; zeros in w are left out.

>>> print(morvane.svdvar(np.eye(2, dtype=np.float32), [2, 0]))
[[0.25 0.  ]
 [0.   0.  ]]
)doc");
  m.def("svdfit", &linear_fit, py::arg("x"), py::arg("y"), py::arg("sig"), py::arg("ma"),
        py::arg("basis") = "poly",
        R"doc(svdfit(x, y, sig, ma, basis='poly') -> SVDFit(a, u, v, w, chisq)

General linear least squares: the ma coefficients a of y ~ sum over j of
a[j] * f_j(x), fitted to the N points (x[i], y[i]) with standard deviations
sig[i] through the SVD of the weighted design matrix. Singular values below
1e-5 of the largest are zeroed first, so a rank-deficient fit gives the
minimum-norm coefficients. Returns a, the thresholded decomposition u (N, ma),
v (ma, ma), w (ma,) (svdvar(v, w) is the covariance of a) and chi-square.

basis is 'poly' (fpoly: 1, x, x**2, ...) or a callable basis(x) that returns
the (N, ma) array of all basis functions at all points (x is the float32 data
array, read-only); its values are rounded to float32. An exception it raises
propagates. Indices count from 0: a[j] is the coefficient of f_j. Keeps the
GIL (svdcmp's flag).

>>> fit = morvane.svdfit([0, 1, 2, 3, 4], [3, 5, 7, 9, 11], [1, 1, 1, 1, 1], 2)
>>> print(np.round(fit.a, 4))
[3. 2.]
>>> harmonic = lambda x: np.stack([np.ones_like(x), np.sin(x)], axis=1)
>>> x = np.linspace(0, 3, 7, dtype=np.float32)
>>> print(np.round(morvane.svdfit(x, 1 + 2 * np.sin(x), np.ones(7), 2, harmonic).a, 4))
[1. 2.]
)doc");
  m.def("fpoly", &polynomial, py::arg("x"), py::arg("n"),
        R"doc(fpoly(x, n) -> p

The polynomial basis of svdfit: p[..., j] = x**j for j = 0..n-1, formed by
repeated float32 products. x may be a number or an array; p has shape
x.shape + (n,).

>>> print(morvane.fpoly(2, 4))
[1. 2. 4. 8.]
)doc");
  // In the second example the singular values are 2 and 0. The reciprocal of the zero is replaced
  // by 0, and 1 / 2 times the product of two vector components of 1 / sqrt(2) gives 0.25 in each
  // place.
  m.def("getInverseMatrixUsingSVD", &pseudo_inverse, py::arg("a"),
        R"doc(getInverseMatrixUsingSVD(a) -> ainv

The inverse of the square float32 matrix a through its SVD, or its
pseudo-inverse: reciprocals of singular values below 1e-6 of the largest are
replaced by 0 (the zero matrix gives the zero matrix). a is not changed.
Indices count from 0. Keeps the GIL (svdcmp's flag).

>>> print(np.round(morvane.getInverseMatrixUsingSVD([[4, 7], [2, 6]]), 4))
[[ 0.6 -0.7]
 [-0.2  0.4]]
>>> print(np.round(morvane.getInverseMatrixUsingSVD([[1, 1], [1, 1]]), 6))
[[0.25 0.25]
 [0.25 0.25]]
)doc");
  m.def("pythag", &hypotenuse, py::arg("a"), py::arg("b"),
        R"doc(pythag(a, b) -> numpy.float32 or array

sqrt(a**2 + b**2) without overflow, elementwise over a and b broadcast
together; pythag(0, 0) = 0.

>>> print(morvane.pythag(3, 4), morvane.pythag([5, 8], 12))
5.0 [13.       14.422205]
)doc");
}

}  // namespace morvane_python
