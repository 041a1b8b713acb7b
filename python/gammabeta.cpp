// Special functions, elementwise over NumPy arrays broadcast together. No
// state: all release the GIL.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

using In = Broadcast::Input;

// gser and gcf: the probability and ln Gamma(a), both elementwise.
template <void (*routine)(float*, float, float, float*)>
py::object with_lngamma(const char* fn, py::object a, py::object x) {
  // Declaring both inputs as In::f32 fixes the kind of the two in.in<float> pointers below, and
  // their order in this list is the index passed there. With a of shape (3,) and x of shape (2, 1)
  // the broadcast shape is (2, 3), so the routine runs six times.
  Broadcast in(fn, {{"a", a, In::f32}, {"x", x, In::f32}});
  auto p = in.out<float>();
  auto gln = in.out<float>();
  const float* pa = in.in<float>(0);
  const float* px = in.in<float>(1);
  // The raw pointers are taken while the GIL is still held, because mutable_data() works on a
  // Python object and can throw. The loop then touches nothing but plain memory.
  float* pp = p.mutable_data();
  float* pg = gln.mutable_data();
  const py::ssize_t n = in.size();
  without_gil([&] {
    // The routine writes through its first and last arguments, the probability and ln Gamma(a) for
    // the same index. An exception from one element ends the loop, so the whole call fails and no
    // partial arrays are returned.
    for (py::ssize_t i = 0; i < n; ++i) routine(pp + i, pa[i], px[i], pg + i);
  });
  return py::make_tuple(in.result(p), in.result(gln));
}

}  // namespace

// The functions with a single result share one pattern: a Broadcast that carries the Python name
// for error messages, typed input pointers taken by list position, and a per-index lambda run by
// elementwise. gser and gcf go through with_lngamma instead, since they fill two outputs.
void bind_gamma_beta(py::module_& m) {
  m.def(
      "gammln",
      [](py::object x) {
        // f64 here must agree with in<double> below and with the double output. For x = 10 the
        // result is ln(9!) = ln 362880 = 12.8018275.
        Broadcast in("gammln", {{"x", x, In::f64}});
        const double* px = in.in<double>(0);
        return elementwise<double>(in, [&](py::ssize_t i) { return gammln(px[i]); });
      },
      py::arg("x"), R"doc(gammln(x) -> numpy.float64 or array

ln Gamma(x) for x > 0 by the Lanczos approximation, in float64 (argument and
result). Elementwise; inf at 0, -0 and inf, no other check.

>>> print(round(float(morvane.gammln(10.0)), 7))
12.8018275
)doc");
  // The wrapper lambda picks the template instance and supplies the name used in errors. For a =
  // 2, x = 1 the first output is 1 - 2/e = 0.264241.
  m.def(
      "gser", [](py::object a, py::object x) { return with_lngamma<gser>("gser", a, x); },
      py::arg("a"), py::arg("x"), R"doc(gser(a, x) -> (P, gln)

The regularised lower incomplete gamma function P(a, x) by its series, and
ln Gamma(a) as float32, elementwise. x < 0 raises
NumericalError('x less than 0 in routine gser'); 100 terms without convergence
(very large a) NumericalError('a too large, ITMAX too small in routine gser').

>>> p, gln = morvane.gser(2.0, 1.0)
>>> print(np.round(p, 6))
0.264241
)doc");
  // Same shape of result as gser, but the first item is the upper tail Q, so the two are
  // complements and not interchangeable. For a = 2, x = 3 it is 4 * exp(-3) = 0.19915.
  m.def(
      "gcf", [](py::object a, py::object x) { return with_lngamma<gcf>("gcf", a, x); },
      py::arg("a"), py::arg("x"), R"doc(gcf(a, x) -> (Q, gln)

The regularised upper incomplete gamma function Q(a, x) by its continued
fraction (best for x >= a + 1), and ln Gamma(a) as float32, elementwise. 100
steps without convergence raise
NumericalError('a too large, ITMAX too small in gcf').

>>> q, gln = morvane.gcf(2.0, 3.0)
>>> print(np.round(q, 5))
0.19915
)doc");
  m.def(
      "gammq",
      [](py::object a, py::object x) {
        Broadcast in("gammq", {{"a", a, In::f32}, {"x", x, In::f32}});
        const float* pa = in.in<float>(0);
        const float* px = in.in<float>(1);
        // The method is chosen per element. With a = 2, x = 0 is below a + 1 = 3 and takes the
        // series, giving 1 - 0 = 1; x = 3 is not below 3 and takes the continued fraction, giving
        // 0.19915.
        return elementwise<float>(in, [&](py::ssize_t i) { return gammq(pa[i], px[i]); });
      },
      py::arg("a"), py::arg("x"), R"doc(gammq(a, x) -> numpy.float32 or array

Q(a, x) = 1 - P(a, x), by the series when x < a + 1 and the continued fraction
otherwise, elementwise. x < 0 or a <= 0 (NaN a included) raises
NumericalError('Invalid arguments in routine gammq'). Q(a, inf) = 0 and
Q(inf, x) = 1; Q(inf, inf) and a NaN x give NaN.

>>> print(np.round(morvane.gammq(2.0, [0, 3]), 5))
[1.      0.19915]
)doc");
  m.def(
      "betacf",
      [](py::object a, py::object b, py::object x) {
        // The arguments stay in float64 although the results are stored as float32, so the
        // pointers below are double while elementwise is instantiated with float.
        Broadcast in("betacf", {{"a", a, In::f64}, {"b", b, In::f64}, {"x", x, In::f64}});
        const double* pa = in.in<double>(0);
        const double* pb = in.in<double>(1);
        const double* px = in.in<double>(2);
        // This is the bare fraction, not the probability. For (2, 3, 0.4) the factor x^a (1-x)^b /
        // (a B(a, b)) is 0.03456 * 6 = 0.20736, and 0.20736 * 2.5309 gives the 0.5248 that betai
        // returns.
        return elementwise<float>(in, [&](py::ssize_t i) { return betacf(pa[i], pb[i], px[i]); });
      },
      py::arg("a"), py::arg("b"), py::arg("x"), R"doc(betacf(a, b, x) -> numpy.float32 or array

The continued fraction of the incomplete beta function I_x(a, b), with float64
arguments, elementwise. After 100 steps without convergence the current value
is returned.

>>> print(np.round(morvane.betacf(2.0, 3.0, 0.4), 4))
2.5309
)doc");
  m.def(
      "betai",
      [](py::object a, py::object b, py::object x) {
        // Unlike betacf, all three arguments are float32 here, so a float64 x is converted before
        // the routine sees it.
        Broadcast in("betai", {{"a", a, In::f32}, {"b", b, In::f32}, {"x", x, In::f32}});
        const float* pa = in.in<float>(0);
        const float* pb = in.in<float>(1);
        const float* px = in.in<float>(2);
        return elementwise<float>(in, [&](py::ssize_t i) { return betai(pa[i], pb[i], px[i]); });
      },
      py::arg("a"), py::arg("b"), py::arg("x"), R"doc(betai(a, b, x) -> numpy.float32 or array

The regularised incomplete beta function I_x(a, b), elementwise; 0 for x
outside [0, 1].

>>> print(np.round(morvane.betai(2, 3, np.float32([0.4, 1.5])), 4))
[0.5248 0.    ]
)doc");
  m.def(
      "erfcc",
      [](py::object x) {
        Broadcast in("erfcc", {{"x", x, In::f32}});
        const float* px = in.in<float>(0);
        return elementwise<float>(in, [&](py::ssize_t i) { return erfcc(px[i]); });
      },
      py::arg("x"), R"doc(erfcc(x) -> numpy.float32 or array

The complementary error function erfc(x) by a fitted formula (relative error
about 1e-7), elementwise.

>>> print(morvane.erfcc(1.0))
0.15729922
)doc");
  m.def(
      "probks",
      [](py::object lam) {
        Broadcast in("probks", {{"lam", lam, In::f32}});
        const float* pl = in.in<float>(0);
        // For lam = 1 the sum is 2 * (exp(-2) - exp(-8) + ...), about 2 * (0.135335 - 0.000335) =
        // 0.27, so the first two terms already settle four digits.
        return elementwise<float>(in, [&](py::ssize_t i) { return probks(pl[i]); });
      },
      py::arg("lam"), R"doc(probks(lam) -> numpy.float32 or array

The Kolmogorov-Smirnov tail Q_KS(lam) = 2 sum over j >= 1 of
(-1)**(j-1) exp(-2 j**2 lam**2), elementwise; 1 where 100 terms do not settle
(lam near 0).

>>> print(np.round(morvane.probks(1.0), 4))
0.27
)doc");
}

}  // namespace morvane_python
