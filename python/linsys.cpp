// Gauss-Jordan elimination and covariance reordering. Neither keeps state:
// both release the GIL.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

// gaussj overwrites its matrices, the first with the inverse and the second with the solutions. It
// is therefore given copies, and those same copies become the return value.
py::object gauss_jordan(py::object a, py::object b) {
  const char* fn = "gaussj";
  auto A = f32_square_copy(a, {fn, "a"});
  const py::ssize_t n = A.shape(0);
  Rows1 ra(A);
  // Without b, a null right-hand side with 0 columns leaves just the inversion. A pair is still
  // returned, so callers can unpack the result either way.
  if (b.is_none()) {
    without_gil([&] { gaussj(ra.get(), static_cast<int>(n), nullptr, 0); });
    return py::make_tuple(A, py::none());
  }
  auto B = f32_copy(b, {fn, "b"}, -1);
  // Remembered before the reshape below, which would otherwise hide that the caller passed a
  // vector.
  const bool column = B.ndim() == 1;
  // A vector becomes a one-column matrix, so [5, 6] turns into shape (2, 1). It keeps its own
  // length rather than n, which lets the check below report a wrong length.
  if (column) B = py::array_t<float>(B.reshape({B.shape(0), py::ssize_t{1}}));
  // gaussj receives just n and m and cannot notice a mismatch itself, so this must come before the
  // call. The message shows the caller's shape: a vector of 3 is reported as (3,), not (3, 1).
  if (B.ndim() != 2 || B.shape(0) != n)
    throw py::value_error(std::string(fn) + ": argument 'b' must have shape (" + std::to_string(n) +
                          ",) or (" + std::to_string(n) + ", m), got " +
                          shape_text(column ? py::array(B.reshape({B.shape(0)})) : B));
  const int m = int_size(B.shape(1), {fn, "b"});
  // Built after the reshape, because the row pointers must refer to the array that is returned.
  Rows1 rb(B);
  without_gil([&] { gaussj(ra.get(), static_cast<int>(n), rb.get(), m); });
  // A vector goes back to shape (n,): the column -4, 4.5 is returned as [-4, 4.5].
  return py::make_tuple(A, column ? py::object(B.reshape({n})) : py::object(B));
}

py::object spread_covariance(py::object covar, py::object ia) {
  const char* fn = "covsrt";
  auto C = f32_square_copy(covar, {fn, "covar"});
  const py::ssize_t ma = C.shape(0);
  // One entry per parameter. The sum below counts the fitted ones and so relies on entries being 0
  // or 1: [True, False, True] gives mfit = 2.
  std::vector<int> mask = mask_vector(ia, {fn, "ia"}, {ma});
  int mfit = 0;
  for (int f : mask) mfit += f;
  Rows1 rc(C);
  // The library counts from 1, so the mask pointer is shifted back by one to make ia[1] the first
  // entry. In the docstring example the leading block [[1, 2], [2, 3]] ends up in rows and columns
  // 0 and 2.
  without_gil([&] { covsrt(rc.get(), static_cast<int>(ma), mask.data() - 1, mfit); });
  return C;
}

}  // namespace

void bind_linsys(py::module_& m) {
  // The None default is what reaches the b.is_none() branch of gauss_jordan.
  m.def("gaussj", &gauss_jordan, py::arg("a"), py::arg("b") = py::none(),
        R"doc(gaussj(a, b=None) -> (ainv, x)

Gauss-Jordan elimination with full pivoting: the inverse of the square float32
matrix a and the solutions x of a @ x = b, for b of shape (n,) or (n, m)
(x has b's shape; x is None when b is omitted). a and b are not changed.
The pivot is the largest remaining |a[j, k]|, with no tolerance: an exactly
zero pivot raises NumericalError('gaussj: Singular Matrix-2'), a pivot search
that meets only NaN NumericalError('gaussj: Singular Matrix-1').

>>> ainv, x = morvane.gaussj([[1, 2], [3, 4]], [5, 6])
>>> print(ainv, x)
[[-2.   1. ]
 [ 1.5 -0.5]] [-4.   4.5]
)doc");
  m.def("covsrt", &spread_covariance, py::arg("covar"), py::arg("ia"),
        R"doc(covsrt(covar, ia) -> full

Spreads the covariance of the fitted parameters, held in the leading
mfit x mfit block of the (ma, ma) matrix covar in fitted order, over all ma
parameters: ia[j] true marks parameter j as fitted (mfit is their count).
Rows and columns of the other parameters become zero. Indices count from 0.

>>> c = np.array([[1, 2, 0], [2, 3, 0], [0, 0, 0]], dtype=np.float32)
>>> print(morvane.covsrt(c, [True, False, True]))
[[1. 0. 2.]
 [0. 0. 0.]
 [2. 0. 3.]]
)doc");
}

}  // namespace morvane_python
