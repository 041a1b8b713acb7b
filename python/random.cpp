// Random deviates. ran1's shuffle table and gasdev's saved deviate are one set
// for the whole process: both keep the GIL. RandomStream objects hold a set of
// their own (and keep the GIL too, which guards the object's state).

#include <climits>

#include "arrays.h"
#include "bindings.h"
#include "morvane_fit.h"
#include "stat.h"

namespace morvane_python {

using namespace pybind11::literals;

namespace {

// One float32 (size None) or an array of the given size from next().
template <class Next>
py::object deviates(const char* fn, py::object size, Next next) {
  // This branch returns one NumPy scalar, while size=1 takes the path below and returns an array
  // of length 1.
  if (size.is_none()) {
    float value = 0.0f;
    with_gil([&] { value = next(); });
    return scalar(value);
  }
  py::array_t<float> values;
  try {
    // NumPy itself judges the size, so whatever numpy.empty takes as a shape works here: 3, (2,
    // 3), or () for an array of no dimensions that holds one value.
    values = py::array_t<float>(numpy().attr("empty")(size, "dtype"_a = "float32"));
  } catch (py::error_already_set& e) {
    // A negative size arrives as ValueError and a non-integer one as TypeError; both become one
    // ValueError that names the calling function. Other failures, such as running out of memory,
    // pass through unchanged.
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw py::value_error(std::string(fn) +
                          ": argument 'size' must be None, a non-negative "
                          "integer or a tuple of them, not " +
                          py::repr(size).cast<std::string>());
  }
  // numpy.empty lays the array out contiguously in C order, so one flat loop fills any shape: (2,
  // 3) takes 6 draws, row by row. A size with a zero in it takes none and leaves the generator's
  // state as it was.
  float* out = values.mutable_data();
  const py::ssize_t n = values.size();
  with_gil([&] {
    for (py::ssize_t i = 0; i < n; ++i) out[i] = next();
  });
  // The return type is the base class py::object; the explicit move hands over the array's
  // reference instead of counting it up and down again.
  return std::move(values);
}

// The template argument picks the generator and fn only labels error messages, so the two must be
// kept in step where the function is bound. The caller carries the seed from call to call: it
// comes in as an argument and goes back as the second item of the tuple.
template <float (*deviate)(long*)>
py::object draw(const char* fn, py::object seed, py::object size) {
  // int_arg gets the limits of long as its range, so the cast does not cut off digits. Those
  // limits depend on the platform: long has 32 bits on Windows and 64 on 64-bit Linux.
  long state = static_cast<long>(int_arg(seed, {fn, "seed"}, LONG_MIN, LONG_MAX));
  // The lambda holds state by reference, so each draw moves the seed on. The draws stand in a
  // statement of their own because C++ does not fix the order in which arguments are evaluated:
  // inside make_tuple, state could be read before the draws had changed it.
  py::object values = deviates(fn, size, [&] { return deviate(&state); });
  return py::make_tuple(values, state);
}

// A RandomStream member's deviates, named after the member in messages.
template <float (morvane::RandomStream::*next)()>
py::object stream_draws(morvane::RandomStream& s, py::object size) {
  // A member other than uniform is reported as "normal", so a third kind of deviate would need its
  // own name here.
  return deviates(next == &morvane::RandomStream::uniform ? "uniform" : "normal", size,
                  [&] { return (s.*next)(); });
}

}  // namespace

// The two functions and the class share deviates() and differ in where the seed lives: the
// functions return it to the caller, the class keeps it in the object.
void bind_random(py::module_& m) {
  m.def(
      "ran1", [](py::object seed, py::object size) { return draw<ran1>("ran1", seed, size); },
      py::arg("seed"), py::arg("size") = py::none(), R"doc(ran1(seed, size=None) -> (u, seed)

A positive seed continues the one process-wide sequence; a seed <= 0 restarts it from |seed| (RandomStream(seed) is a stream of its own).

Uniform deviates strictly inside (0, 1): the minimal standard generator
(16807 s mod 2**31 - 1) behind a 32-entry shuffle table. Returns one float32
(size None) or an array of the given size, and the seed to pass to the next
call. A seed <= 0 restarts the sequence from |seed| (0 counts as 1); a
positive seed continues it. The shuffle table is one for the whole process,
shared by every caller whatever its seed: use it from one thread at a time
(the call keeps the GIL).

>>> u, seed = morvane.ran1(-42, 3)
>>> v, seed = morvane.ran1(seed, 2)
>>> w, _ = morvane.ran1(-42, 5)
>>> bool(np.array_equal(np.concatenate([u, v]), w)) and bool(((w > 0) & (w < 1)).all())
True
)doc");
  m.def(
      "gasdev", [](py::object seed, py::object size) { return draw<gasdev>("gasdev", seed, size); },
      py::arg("seed"), py::arg("size") = py::none(), R"doc(gasdev(seed, size=None) -> (z, seed)

A positive seed continues the one process-wide sequence; a seed <= 0 restarts it from |seed| (RandomStream(seed) is a stream of its own).

Standard normal deviates by the polar Box-Muller method on pairs of ran1
values. Returns one float32 (size None) or an array, and the seed to pass on.
Each pair gives two deviates: one is returned and the other saved, for the
whole process, and the next call returns it without using the seed, even if
the seed was reset meanwhile. A restart therefore reproduces the sequence
exactly after an even number of deviates. Keeps the GIL.

>>> z, seed = morvane.gasdev(-2024, 1000)
>>> bool(abs(z.mean()) < 0.1 and abs(z.std() - 1) < 0.1)
True
)doc");

  py::class_<morvane::RandomStream>(m, "RandomStream", R"doc(RandomStream(seed=-1)

A random stream of its own: ran1's shuffle table, gasdev's saved deviate and
the seed, held by the object rather than by the process. Every integer seed
gives its own reproducible stream, the ran1/gasdev sequence restarted from
-|seed| (0 counts as -1), whatever else the process draws meanwhile. Streams
of different objects are independent; one object serves one thread at a time
(its calls keep the GIL).

>>> s = morvane.RandomStream(42)
>>> u = s.uniform(3)
>>> bool(np.array_equal(u, morvane.ran1(-42, 3)[0]))
True
>>> z = morvane.RandomStream(7).normal(1000)
>>> bool(abs(z.mean()) < 0.1)
True
)doc")
      .def(py::init([](py::object seed) {
             // The seed is passed on as given, negative or not; this lambda only checks its range.
             // The default of -1 goes through the same check, since pybind11 turns it into a
             // Python integer first.
             return morvane::RandomStream(
                 static_cast<long>(int_arg(seed, {"RandomStream", "seed"}, LONG_MIN, LONG_MAX)));
           }),
           py::arg("seed") = -1)
      .def("uniform", &stream_draws<&morvane::RandomStream::uniform>, py::arg("size") = py::none(),
           "uniform(size=None) -> u\n\nUniform deviates strictly inside (0, 1), as ran1 gives "
           "them: one float32 (size None) or an array of the given size.")
      .def("normal", &stream_draws<&morvane::RandomStream::normal>, py::arg("size") = py::none(),
           "normal(size=None) -> z\n\nStandard normal deviates, as gasdev gives them (pairs by "
           "polar Box-Muller, the second of a pair kept for the next draw): one float32 (size "
           "None) or an array.")
      .def_property_readonly(
          "seed", [](const morvane::RandomStream& s) { return s.seed(); },
          "The stream's seed variable, as ran1 last left it.");
}

}  // namespace morvane_python
