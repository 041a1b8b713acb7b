// A small extension with a pybind11 class, an enum and a function, for the
// tests of the signatures the package gives the extension's names.

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace {

struct Counter {
  long start;
  long step(long by) { return start += by; }
};

}  // namespace

PYBIND11_MODULE(signature_probe, m) {
  m.def(
      "scaled", [](double x, double factor) { return x * factor; }, py::arg("x"),
      py::arg("factor") = 2.0, "scaled(x, factor=2.0) -> float\n\nx times factor.");
  m.def(
      "no_signature_line", [] { return 1; }, "Returns 1.");
  py::class_<Counter>(m, "Counter", "Counter(start=0)\n\nCounts in steps.")
      .def(py::init([](long start) { return Counter{start}; }), py::arg("start") = 0,
           "Counter(start=0)")
      .def("step", &Counter::step, py::arg("by") = 1,
           "step(by=1) -> int\n\nThe count after a step.")
      .def_static(
          "twice", [](long x) { return 2 * x; }, py::arg("x"), "twice(x) -> int")
      .def_readonly("start", &Counter::start)
      .def("__repr__", [](const Counter& c) { return "Counter(" + std::to_string(c.start) + ")"; });
  py::enum_<py::return_value_policy>(m, "Policy").value("copy", py::return_value_policy::copy);
}
