// The Jacobi eigen-decomposition and the sort of its eigenvalues. No state:
// both release the GIL.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

py::object eigen(py::object a) {
  const char* fn = "jacobi";
  // The copy is the routine's to overwrite, and its order is already known to fit an int, which
  // the cast below relies on.
  auto A = f32_square_copy(a, {fn, "a"});
  const py::ssize_t n = A.shape(0);
  auto d = new_f32({n});
  auto v = new_f32({n, n});
  int nrot = 0;
  Rows1 ra(A), rv(v);
  // The lambda handles raw buffers only, as it runs without the GIL. If jacobi throws, the GIL is
  // taken back while the exception unwinds.
  without_gil([&] { jacobi(ra.get(), static_cast<int>(n), offset1(ptr(d)), rv.get(), &nrot); });
  return result_type("Jacobi")(d, v, nrot);
}

py::object eigen_sort(py::object d, py::object v) {
  const char* fn = "eigsrt";
  auto D = f32_copy(d, {fn, "d"}, 1);
  const py::ssize_t n = D.shape(0);
  auto V = f32_copy(v, {fn, "v"}, 2);
  // The order comes from d, so a v of any other size is refused before its rows are indexed by it.
  require_shape(V, {fn, "v"}, {n, n});
  const int size = int_size(n, {fn, "d"});
  Rows1 rv(V);
  // Sorts both copies in place; the same arrays are then returned.
  without_gil([&] { eigsrt(offset1(ptr(D)), rv.get(), size); });
  return py::make_tuple(D, V);
}

}  // namespace

void bind_eigen(py::module_& m) {
  // Has to run before jacobi is first called, since eigen looks the type up by this name and fills
  // the fields by position: d, v, nrot.
  define_result(m, "Jacobi", {"d", "v", "nrot"},
                "jacobi's result: eigenvalues d, unit eigenvectors as the columns of v "
                "(column j belongs to d[j]) and the number of rotations.");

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
