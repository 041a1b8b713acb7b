#ifndef MORVANE_PYTHON_BINDINGS_H
#define MORVANE_PYTHON_BINDINGS_H

// The families of the morvane module, one binding function each.

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace morvane_python {

namespace py = pybind11;

void bind_dense(py::module_& m);
void bind_svd(py::module_& m);
void bind_linsys(py::module_& m);
void bind_eigen(py::module_& m);
void bind_fitting(py::module_& m);
void bind_gamma_beta(py::module_& m);
void bind_stats(py::module_& m);
void bind_sort(py::module_& m);
void bind_random(py::module_& m);
void bind_fft(py::module_& m);

// Results with several parts are named tuples, defined on the module once and
// then built by name.
void define_result(py::module_& m, const char* name, std::initializer_list<const char*> fields,
                   const char* doc);
py::object result_type(const char* name);

}  // namespace morvane_python

#endif
