// Gauss-Jordan elimination, covariance reordering and the Jacobi
// eigen-decomposition. None keeps state: all release the GIL.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

// Gives the callers a private square float32 matrix that the library may overwrite. The dimension
// check comes first, so that reading shape(0) is valid, and a 2 x 3 input is then refused against
// (2, 2). The result of int_size is dropped on purpose: the call checks that the order fits an
// int, which the static_cast<int> in each caller relies on.
py::array_t<float> square(py::object a, Arg arg) {
  auto A = f32_copy(a, arg, 2);
  require_shape(A, arg, {A.shape(0), A.shape(0)});
  int_size(A.shape(0), arg);
  return A;
}

py::object gauss_jordan(py::object a, py::object b) {
  const char* fn = "gaussj";
  auto A = square(a, {fn, "a"});
  const py::ssize_t n = A.shape(0);
  // The row pointers lead into A's own buffer, so gaussj writes the inverse straight into the
  // array that is returned. A must not be reassigned while ra is in use.
  Rows1 ra(A);
  if (b.is_none()) {
    without_gil([&] { gaussj(ra.get(), static_cast<int>(n), nullptr, 0); });
    return py::make_tuple(A, py::none());
  }
  // The -1 leaves the number of dimensions open, because both vectors and matrices are accepted;
  // the check below narrows it to these two. Whether b was a vector is noted before the reshape,
  // since afterwards that can no longer be told.
  auto B = f32_copy(b, {fn, "b"}, -1);
  const bool column = B.ndim() == 1;
  if (column) B = py::array_t<float>(B.reshape({B.shape(0), py::ssize_t{1}}));
  // Testing ndim first keeps shape(0) from being read on a zero-dimensional b. The message undoes
  // the reshape, so the caller sees the shape that was passed in.
  if (B.ndim() != 2 || B.shape(0) != n)
    throw py::value_error(std::string(fn) + ": argument 'b' must have shape (" + std::to_string(n) +
                          ",) or (" + std::to_string(n) + ", m), got " +
                          shape_text(column ? py::array(B.reshape({B.shape(0)})) : B));
  const int m = int_size(B.shape(1), {fn, "b"});
  Rows1 rb(B);
  without_gil([&] { gaussj(ra.get(), static_cast<int>(n), rb.get(), m); });
  // The solutions have replaced the right-hand sides in B. For b = [5, 6] the array went in as (2,
  // 1), came back holding -4 and 4.5, and is flattened here to (2,) again.
  return py::make_tuple(A, column ? py::object(B.reshape({n})) : py::object(B));
}

py::object spread_covariance(py::object covar, py::object ia) {
  const char* fn = "covsrt";
  auto C = square(covar, {fn, "covar"});
  const py::ssize_t ma = C.shape(0);
  std::vector<int> mask = mask_vector(ia, {fn, "ia"}, ma);
  int mfit = 0;
  // The sum counts the fitted parameters as long as the entries are 0 or 1. For ia = [True, False,
  // True] mfit is 2, so the leading 2 x 2 block moves to rows and columns 0 and 2.
  for (int f : mask) mfit += f;
  Rows1 rc(C);
  // The mask pointer is moved back by one so that the library's index 1 lands on mask[0]; Rows1
  // does the same job for the matrix.
  without_gil([&] { covsrt(rc.get(), static_cast<int>(ma), mask.data() - 1, mfit); });
  return C;
}

py::object eigen(py::object a) {
  const char* fn = "jacobi";
  auto A = square(a, {fn, "a"});
  const py::ssize_t n = A.shape(0);
  auto d = new_f32({n});
  auto v = new_f32({n, n});
  int nrot = 0;
  Rows1 ra(A), rv(v);
  // A is only working storage here and is discarded, while d, v and nrot carry the results. For
  // [[2, 1], [1, 2]] one rotation by 45 degrees clears the single off-diagonal pair, hence nrot =
  // 1.
  without_gil([&] { jacobi(ra.get(), static_cast<int>(n), offset1(ptr(d)), rv.get(), &nrot); });
  return result_type("Jacobi")(d, v, nrot);
}

// Sorts private copies, so the caller's arrays keep their order. The length of d decides the size,
// and v must be square to match, because whole columns are exchanged along with the values.
py::object eigen_sort(py::object d, py::object v) {
  const char* fn = "eigsrt";
  auto D = f32_copy(d, {fn, "d"}, 1);
  const py::ssize_t n = D.shape(0);
  auto V = f32_copy(v, {fn, "v"}, 2);
  require_shape(V, {fn, "v"}, {n, n});
  const int size = int_size(n, {fn, "d"});
  Rows1 rv(V);
  without_gil([&] { eigsrt(offset1(ptr(D)), rv.get(), size); });
  return py::make_tuple(D, V);
}

}  // namespace

void bind_linear_systems(py::module_& m) {
  // The field order must match the positional arguments that eigen passes to
  // result_type("Jacobi"), and the type has to be registered before eigen first runs.
  define_result(m, "Jacobi", {"d", "v", "nrot"},
                "jacobi's result: eigenvalues d, unit eigenvectors as the columns of v "
                "(column j belongs to d[j]) and the number of rotations.");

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
  m.def("jacobi", &eigen, py::arg("a"),
        R"doc(jacobi(a) -> Jacobi(d, v, nrot)

Eigenvalues d (in no particular order) and unit eigenvectors (the columns of
v; column j belongs to d[j]) of the symmetric float32 matrix a by cyclic Jacobi
rotations, and the number of rotations. Only the diagonal and the upper
triangle of a are read; a is not changed. After 50 sweeps without
convergence (a NaN in the upper triangle, for instance) it raises
NumericalError('Too many iterations in routine jacobi').

>>> d, v, nrot = morvane.jacobi([[2, 1], [1, 2]])
>>> print(d, nrot)
[1. 3.] 1
)doc");
  m.def("eigsrt", &eigen_sort, py::arg("d"), py::arg("v"),
        R"doc(eigsrt(d, v) -> (d, v)

Eigenvalues d sorted into descending order (the last of equal values first),
with the columns of v moved with them, as new arrays.

>>> d, v = morvane.eigsrt(*morvane.jacobi([[2, 1], [1, 2]])[:2])
>>> print(d)
[3. 1.]
)doc");
}

}  // namespace morvane_python
