// Straight-line fit and incremental regression. No state: both release the GIL.

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

// All lengths are checked against x before any pointer is handed over, because fit receives just
// the one count n and would read past the end of a shorter y or sig.
py::object line(py::object x, py::object y, py::object sig) {
  const char* fn = "fit";
  const auto X = f32_array(x, {fn, "x"}, 1);
  const auto Y = f32_array(y, {fn, "y"}, 1);
  require_shape(Y, {fn, "y"}, {X.shape(0)});
  const int n = int_size(X.shape(0), {fn, "x"});
  py::array_t<float> S;
  const int mwt = sig.is_none() ? 0 : 1;
  if (mwt) {
    S = f32_array(sig, {fn, "sig"}, 1);
    require_shape(S, {fn, "sig"}, {X.shape(0)});
  }
  // S stays an empty default array when sig is omitted, so a null pointer is passed in its place,
  // together with mwt = 0. The two must agree: mwt = 1 promises n readable deviations.
  float* ps = mwt ? offset1(ptr(S)) : nullptr;
  float a, b, siga, sigb, chi2, q;
  without_gil(
      [&] { fit(offset1(ptr(X)), offset1(ptr(Y)), n, ps, mwt, &a, &b, &siga, &sigb, &chi2, &q); });
  return result_type("LineFit")(scalar(a), scalar(b), scalar(siga), scalar(sigb), scalar(chi2),
                                scalar(q));
}

py::object regression(py::object x, py::object y, py::object sums) {
  const char* fn = "regr_inc";
  const Pairs p = pairs(fn, x, y);
  auto s = running_sums(fn, sums);
  // One slot per point, since the caller gets the fit after each addition and not just the last
  // one.
  py::array_t<float> a(p.n), b(p.n), ymean(p.n);
  float* v = ptr(s);
  without_gil([&] {
    // Each call builds on the sums left by the one before, so the loop must run in order and
    // cannot be split up. After (0, 0), (1, 1), (2, 0) the count is 3 and the y sum 1; adding (3,
    // 3) makes them 4 and 4, so ymean becomes 1.
    for (py::ssize_t i = 0; i < p.n; ++i)
      regr_inc(p.x.data()[i], p.y.data()[i], v[0], v[1], v[2], v[3], v[4], v[5], ptr(a) + i,
               ptr(b) + i, ptr(ymean) + i);
  });
  // A single pair gives plain numbers for a, b and ymean, but the sums stay an array so that they
  // can be passed back in.
  return result_type("RegrInc")(as_result(a, p.scalar), as_result(b, p.scalar),
                                as_result(ymean, p.scalar), s);
}

}  // namespace

void bind_linefit(py::module_& m) {
  // Both types are registered before the functions that build them, with fields in the order the
  // two functions pass their values.
  define_result(m, "LineFit", {"a", "b", "siga", "sigb", "chi2", "q"},
                "fit's result: intercept a, slope b, their standard errors, chi-square and the "
                "goodness of fit q.");
  define_result(m, "RegrInc", {"a", "b", "ymean", "sums"},
                "regr_inc's result: intercept, slope and mean of y after each point added, and "
                "the six running sums to pass on.");

  m.def("fit", &line, py::arg("x"), py::arg("y"), py::arg("sig") = py::none(),
        R"doc(fit(x, y, sig=None) -> LineFit(a, b, siga, sigb, chi2, q)

Fits y = a + b*x to the points (x[i], y[i]). With sig (standard deviations)
each point is weighted by 1/sig[i]**2 and q = gammq((N-2)/2, chi2/2) is the
goodness of fit; a weighted fit of N <= 2 points raises
NumericalError('Invalid arguments in routine gammq'). Without sig q = 1 and
the standard errors are scaled by sqrt(chi2/(N-2)).

>>> r = morvane.fit([0, 1, 2], [0, 1, 0])
>>> print(r.a, r.b, r.q)
0.33333334 0.0 1.0
>>> print(np.round(morvane.fit([0, 1, 2], [0, 1, 0], [1, 1, 1]).q, 4))
0.4142
)doc");
  m.def("regr_inc", &regression, py::arg("x"), py::arg("y"), py::arg("sums") = py::none(),
        R"doc(regr_inc(x, y, sums=None) -> RegrInc(a, b, ymean, sums)

Incremental straight-line regression: adds the points (x[i], y[i]) in order to
the six running sums (count, sum of x, sum of y, and the xx, yy and xy sums of
deviations from the running means; zeros when sums is None) and returns the
intercept, slope and mean of y after each point (numbers for a single pair),
and the new sums to pass to the next call. The slope is 0 while the xx sum is
not positive, and depends on the order of the points unless they lie on a line.

>>> r = morvane.regr_inc([0, 1, 2], [0, 1, 0])
>>> print(r.b)
[ 0.          1.         -0.06666668]
>>> print(morvane.regr_inc(3, 3, r.sums).ymean)
1.0
)doc");
}

}  // namespace morvane_python
