// Dense matrix and vector kernels. The library indexes these from 0 too; sums
// run in float in increasing index order, so results can differ in the last
// bits from numpy.dot, which sums in blocks.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

// Compares just the first dimension, so callers pass an array already converted as 2-D. The text
// in what says where the expected count came from: with a of shape (2, 3) and b of shape (2, 4),
// the message asks for 3 rows (a.shape[1]).
void require_rows(const py::array& a, Arg arg, py::ssize_t rows, const char* what) {
  if (a.shape(0) != rows)
    throw py::value_error(arg.prefix() + " must have " + std::to_string(rows) + " rows (" + what +
                          "), got shape " + shape_text(a));
}

py::object matrix_matrix(py::object a, py::object b) {
  const char* fn = "matrix_matrix_mult";
  const auto A = f32_array(a, {fn, "a"}, 2);
  const auto B = f32_array(b, {fn, "b"}, 2);
  // The kernel is given a single inner count for both operands, so the match has to be settled
  // here. Shapes (2, 3) and (3, 4) pass with inner = 3 and give a (2, 4) result.
  require_rows(B, {fn, "b"}, A.shape(1), "a.shape[1]");
  const int rows = int_size(A.shape(0), {fn, "a"});
  const int inner = int_size(A.shape(1), {fn, "a"});
  const int cols = int_size(B.shape(1), {fn, "b"});
  auto out = new_f32({A.shape(0), B.shape(1)});
  // These tables hold row pointers into the buffers of A, B and out, so the arrays must stay alive
  // until the kernel returns. Writes through ro land directly in out.
  Rows0 ra(A), rb(B), ro(out);
  // The GIL is released inside, so the lambda handles raw row pointers and ints and creates no
  // Python object. If the kernel throws, unwinding takes the GIL back before the exception reaches
  // pybind11.
  without_gil([&] { matrix_matrix_mult(ra.get(), rb.get(), ro.get(), rows, inner, cols); });
  return out;
}

py::object transpose_matrix(py::object a) {
  const char* fn = "transposematrix_matrix_mult";
  const auto A = f32_array(a, {fn, "a"}, 2);
  const int n = int_size(A.shape(0), {fn, "a"});
  const int m = int_size(A.shape(1), {fn, "a"});
  // Both output dimensions are the row count of a; m is just the length of each sum. A (2, 3)
  // input gives a (2, 2) result.
  auto out = new_f32({A.shape(0), A.shape(0)});
  Rows0 ra(A), ro(out);
  without_gil([&] { transposematrix_matrix_mult(ra.get(), ro.get(), n, m); });
  return out;
}

py::object matrix_vector(py::object a, py::object x) {
  const char* fn = "matrix_vector_mult";
  const auto A = f32_array(a, {fn, "a"}, 2);
  const auto X = f32_array(x, {fn, "x"}, 1);
  // The kernel gets n and m but no separate length for x, so x must have exactly one element per
  // column of a.
  require_shape(X, {fn, "x"}, {A.shape(1)});
  const int n = int_size(A.shape(0), {fn, "a"});
  const int m = int_size(A.shape(1), {fn, "a"});
  auto y = new_f32({A.shape(0)});
  Rows0 ra(A);
  without_gil([&] { matrix_vector_mult(ra.get(), ptr(X), ptr(y), n, m); });
  return y;
}

py::object vector_vector(py::object x, py::object y) {
  const char* fn = "vector_vector_mult";
  const auto X = f32_array(x, {fn, "x"}, 1);
  const auto Y = f32_array(y, {fn, "y"}, 1);
  require_shape(Y, {fn, "y"}, {X.shape(0)});
  const int n = int_size(X.shape(0), {fn, "x"});
  // Declared outside the lambda so that the result survives it; the NumPy scalar is built from it
  // after the GIL is held again.
  float sum = 0.0f;
  without_gil([&] { sum = vector_vector_mult(ptr(X), ptr(Y), n); });
  return scalar(sum);
}

py::object transpose(py::object a) {
  const char* fn = "matrix_transpose";
  const auto A = f32_array(a, {fn, "a"}, 2);
  const int n = int_size(A.shape(0), {fn, "a"});
  const int m = int_size(A.shape(1), {fn, "a"});
  // The output shape is swapped, while n and m passed to the kernel remain those of the input: a
  // (1, 3) array gives n = 1, m = 3 and a (3, 1) result.
  auto b = new_f32({A.shape(1), A.shape(0)});
  Rows0 ra(A), rb(b);
  without_gil([&] { matrix_transpose(ra.get(), rb.get(), n, m); });
  return b;
}

py::object diag_matrix(py::object d, py::object a) {
  const char* fn = "diagmatrix_matrix_mult";
  const auto D = f32_array(d, {fn, "d"}, 1);
  // The kernel scales the matrix in place and this same array is returned, so it must be a private
  // copy. With f32_array here, the caller's own data could be overwritten.
  auto A = f32_copy(a, {fn, "a"}, 2);
  require_rows(A, {fn, "a"}, D.shape(0), "len(d)");
  const int n = int_size(A.shape(0), {fn, "a"});
  const int m = int_size(A.shape(1), {fn, "a"});
  Rows0 ra(A);
  without_gil([&] { diagmatrix_matrix_mult(ptr(D), ra.get(), n, m); });
  return A;
}

}  // namespace

// The bound functions take plain py::object arguments, so conversion and error messages come from
// the helpers in arrays.h and not from pybind11's own casters.
void bind_dense(py::module_& m) {
  m.def("matrix_matrix_mult", &matrix_matrix, py::arg("a"), py::arg("b"),
        R"doc(matrix_matrix_mult(a, b) -> out

The product a @ b of an (r, k) and a (k, c) float32 matrix, as an (r, c)
array: out[i, j] = sum over p of a[i, p] * b[p, j], summed in float32 from
p = 0 upwards. Indices count from 0.

>>> a = np.array([[1, 2], [3, 4]], dtype=np.float32)
>>> print(morvane.matrix_matrix_mult(a, np.array([[5, 6], [7, 8]], dtype=np.float32)))
[[19. 22.]
 [43. 50.]]
)doc");
  m.def("transposematrix_matrix_mult", &transpose_matrix, py::arg("a"),
        R"doc(transposematrix_matrix_mult(a) -> out

a @ a.T for an (n, m) float32 matrix, as an exactly symmetric (n, n) array
(the lower triangle is summed, the upper one mirrored). Indices count from 0.

>>> print(morvane.transposematrix_matrix_mult(np.array([[1, 2], [3, 4]], dtype=np.float32)))
[[ 5. 11.]
 [11. 25.]]
)doc");
  m.def("matrix_vector_mult", &matrix_vector, py::arg("a"), py::arg("x"),
        R"doc(matrix_vector_mult(a, x) -> y

y = a @ x for an (n, m) matrix and a length-m vector, summed in float32 from
index 0 upwards. Indices count from 0.

>>> print(morvane.matrix_vector_mult(np.array([[1, 2], [3, 4]], dtype=np.float32), [1, 1]))
[3. 7.]
)doc");
  m.def("vector_vector_mult", &vector_vector, py::arg("x"), py::arg("y"),
        R"doc(vector_vector_mult(x, y) -> numpy.float32

The dot product of two vectors of equal length, summed in float32 from index
0 upwards (0 for empty vectors).

>>> print(morvane.vector_vector_mult([1, 2, 3], [4, 5, 6]))
32.0
)doc");
  m.def("matrix_transpose", &transpose, py::arg("a"),
        R"doc(matrix_transpose(a) -> b

The transpose of an (n, m) matrix as a new (m, n) array, b[j, i] = a[i, j]
(bit copies).

>>> print(morvane.matrix_transpose([[1, 2, 3]]))
[[1.]
 [2.]
 [3.]]
)doc");
  m.def("diagmatrix_matrix_mult", &diag_matrix, py::arg("d"), py::arg("a"),
        R"doc(diagmatrix_matrix_mult(d, a) -> out

diag(d) @ a: row i of the (n, m) matrix a scaled by d[i], as a new array (a
is not changed).

>>> print(morvane.diagmatrix_matrix_mult([2, 0.5], [[1, 2], [3, 4]]))
[[2.  4. ]
 [1.5 2. ]]
)doc");
}

}  // namespace morvane_python
