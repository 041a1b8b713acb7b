// The statistic/probability conversions (elementwise over NumPy arrays
// broadcast together), tests on two samples and correlation. No state: all
// release the GIL.

#include <cstdint>

#include "arrays.h"
#include "bindings.h"
#include "stat.h"

namespace morvane_python {

namespace {

using TwoSample = void (*)(float*, unsigned long, float*, unsigned long, float*, float*);

// The statistic of a two-sample test. kstwo sorts its samples: it gets copies.
template <TwoSample test>
py::object statistic(const char* fn, py::object data1, py::object data2) {
  // Both samples are copied for every test, since the three tests share this body and one of them
  // sorts its input. The lengths may differ, so there is no shape check between them.
  const auto d1 = f32_copy(data1, {fn, "data1"}, 1);
  const auto d2 = f32_copy(data2, {fn, "data2"}, 1);
  float value = 0.0f;
  without_gil([&] {
    // The last argument is the test's second output, which is not wanted here; the null pointer
    // takes its place and value alone is returned.
    test(offset1(ptr(d1)), static_cast<unsigned long>(d1.shape(0)), offset1(ptr(d2)),
         static_cast<unsigned long>(d2.shape(0)), &value, nullptr);
  });
  return scalar(value);
}

// Paired samples of equal length.
struct Paired {
  // The struct owns references to both arrays, which keeps their buffers alive while a library
  // call runs without the GIL. These come from f32_array rather than f32_copy, so do not pass them
  // to a routine that writes to its input.
  py::array_t<float> x, y;
  unsigned long n;
  // The argument names are parameters because spear calls its samples data1 and data2 where the
  // pearsn functions say x and y, and errors should use the caller's words.
  Paired(const char* fn, py::object x_, py::object y_, const char* xname, const char* yname) {
    x = f32_array(x_, {fn, xname}, 1);
    y = f32_array(y_, {fn, yname}, 1);
    // The library gets the single length n for both arrays, so a shorter y would be read past its
    // end.
    require_shape(y, {fn, yname}, {x.shape(0)});
    n = static_cast<unsigned long>(x.shape(0));
  }
};

// For 1, 2, 3, 4 the mean is 2.5, the squared deviations add up to 5, and 5 / 3 gives the variance
// 1.6666666.
py::object mean_variance(py::object data) {
  const auto d = f32_array(data, {"avevar", "data"}, 1);
  float ave = 0.0f, var = 0.0f;
  without_gil([&] { avevar(offset1(ptr(d)), static_cast<unsigned long>(d.shape(0)), &ave, &var); });
  return py::make_tuple(scalar(ave), scalar(var));
}

// The two null pointers stand for further outputs of pearsn that this binding does not return;
// pearson_prob asks for the probability through its own routine.
py::object pearson(py::object x, py::object y) {
  const Paired p("pearsn", x, y, "x", "y");
  float r = 0.0f;
  without_gil([&] { pearsn(offset1(ptr(p.x)), offset1(ptr(p.y)), p.n, &r, nullptr, nullptr); });
  return scalar(r);
}

py::object pearson_prob(py::object x, py::object y) {
  const Paired p("pearsn_prob", x, y, "x", "y");
  float r = 0.0f, prob = 0.0f;
  without_gil([&] { pearsn_prob(offset1(ptr(p.x)), offset1(ptr(p.y)), p.n, &r, &prob, nullptr); });
  return py::make_tuple(scalar(r), scalar(prob));
}

// The loop must run in order, since each pair starts from the sums the pair before it left in s.
// Passing the returned sums to a second call therefore continues the series where the first one
// stopped.
py::object pearson_running(py::object x, py::object y, py::object sums) {
  const char* fn = "pearsn_inc";
  const Pairs p = pairs(fn, x, y);
  auto s = running_sums(fn, sums);
  py::array_t<float> r(p.n);
  // The pointer is taken while the GIL is still held, so the loop below works on raw memory alone.
  float* v = ptr(s);
  without_gil([&] {
    for (py::ssize_t i = 0; i < p.n; ++i)
      pearsn_inc(p.x.data()[i], p.y.data()[i], v[0], v[1], v[2], v[3], v[4], v[5], ptr(r) + i);
  });
  // With no pairs the loop does not run and r is empty. p.scalar records that x and y came as
  // single numbers, so that r can go back as a number instead of an array of one.
  return result_type("PearsnInc")(as_result(r, p.scalar), s);
}

// crank overwrites the sorted values with their ranks, so the copy serves as input and output at
// once. For 1, 2, 2, 3 the tied pair shares rank 2.5 and s is 2**3 - 2 = 6.
py::object ranks(py::object w) {
  auto ranked = f32_copy(w, {"crank", "w"}, 1);
  float s = 0.0f;
  without_gil(
      [&] { crank(static_cast<unsigned long>(ranked.shape(0)), offset1(ptr(ranked)), &s); });
  return py::make_tuple(ranked, scalar(s));
}

py::object spearman(py::object data1, py::object data2) {
  const Paired p("spear", data1, data2, "data1", "data2");
  // zd and probd are not written in the degenerate case, probrs only there.
  const float unset = -1.0f;
  // A probability is never negative, so -1 in probrs can only mean that spear did not write it.
  float d = 0.0f, zd = unset, probd = unset, rs = 0.0f, probrs = unset;
  without_gil(
      [&] { spear(offset1(ptr(p.x)), offset1(ptr(p.y)), p.n, &d, &zd, &probd, &rs, &probrs); });
  // The test has to use probrs: zd is a normal deviate and can be -1 in an ordinary result, so it
  // could not tell the two cases apart.
  const bool degenerate = probrs != unset;
  const py::object none = py::none();
  // The values are passed by position and must follow the field order given to define_result in
  // bind_correlations. Exactly one side is None: either zd and probd, or probrs.
  return result_type("Spearman")(scalar(d), degenerate ? none : scalar(zd),
                                 degenerate ? none : scalar(probd), scalar(rs),
                                 degenerate ? scalar(probrs) : none);
}

using In = Broadcast::Input;

// Every conversion has the same shape: Broadcast checks the inputs and brings them to a common
// shape, typed pointers are taken from it, and elementwise calls the scalar library function for
// each index. Under NumPy's broadcasting rules a t of shape (3, 1) with a df of shape (4,) makes
// 12 calls.
void bind_conversions(py::module_& m) {
  m.def(
      "t_to_p",
      [](py::object t, py::object df) {
        Broadcast in("t_to_p", {{"t", t, In::f32}, {"df", df, In::count}});
        // The number is the input's place in the list above, and the type must fit its kind: float
        // for In::f32, std::uint64_t for In::count. The pointers belong to in and hold only while
        // it lives.
        const float* pt = in.in<float>(0);
        const std::uint64_t* pd = in.in<std::uint64_t>(1);
        // The GIL is released during the loop, so the lambda may touch raw pointers and plain
        // numbers but no Python objects.
        return elementwise<float>(in, [&](py::ssize_t i) { return t_to_p(pt[i], pd[i]); });
      },
      py::arg("t"), py::arg("df"), R"doc(t_to_p(t, df) -> numpy.float32 or array

The two-sided probability P(|T| >= |t|) of Student's t with df degrees of
freedom (non-negative integers), elementwise; NaN for df = 0.

>>> print(np.round(morvane.t_to_p(2.228, 10), 4))
0.05
)doc");
  m.def(
      "p_to_t",
      [](py::object p, py::object df) {
        Broadcast in("p_to_t", {{"p", p, In::f32}, {"df", df, In::count}});
        const float* pp = in.in<float>(0);
        const std::uint64_t* pd = in.in<std::uint64_t>(1);
        // In the doctest p = 0 ends at 54 = 4 + 25 * 2: the search moved upward all 25 times and
        // its step stayed at 2. The cost per element is therefore fixed, whatever p is.
        return elementwise<float>(in, [&](py::ssize_t i) { return p_to_t(pp[i], pd[i]); });
      },
      py::arg("p"), py::arg("df"), R"doc(p_to_t(p, df) -> numpy.float32 or array

The t whose two-sided probability is p, by exactly 25 moves of a halving step
search from 4 (first step 2) over t_to_p, elementwise. The result lies within
the last step of the root, or at 4 +- 25 steps when p is out of reach (54 for
p = 0).

>>> print(np.round(morvane.p_to_t(0.05, 10), 4), morvane.p_to_t(0.0, 10))
2.2281 54.0
)doc");
  m.def(
      "F_to_p",
      [](py::object F, py::object df1, py::object df2) {
        // The order of the two degrees of freedom matters, numerator first; swapping them gives
        // another distribution and raises no error.
        Broadcast in("F_to_p",
                     {{"F", F, In::f32}, {"df1", df1, In::count}, {"df2", df2, In::count}});
        const float* pf = in.in<float>(0);
        const std::uint64_t* p1 = in.in<std::uint64_t>(1);
        const std::uint64_t* p2 = in.in<std::uint64_t>(2);
        return elementwise<float>(in, [&](py::ssize_t i) { return F_to_p(pf[i], p1[i], p2[i]); });
      },
      py::arg("F"), py::arg("df1"), py::arg("df2"),
      R"doc(F_to_p(F, df1, df2) -> numpy.float32 or array

The upper-tail probability P(F' >= F) of Fisher's F with (df1, df2) degrees
of freedom, elementwise; 0 for F < 0, NaN for a zero df.

>>> print(np.round(morvane.F_to_p(3.33, 5, 10), 4))
0.0498
)doc");
  m.def(
      "p_to_F",
      [](py::object p, py::object df1, py::object df2) {
        // The doctests check each other: F_to_p(3.33, 5, 10) is 0.0498, just under the 0.05 for
        // which this search finds 3.3257.
        Broadcast in("p_to_F",
                     {{"p", p, In::f32}, {"df1", df1, In::count}, {"df2", df2, In::count}});
        const float* pp = in.in<float>(0);
        const std::uint64_t* p1 = in.in<std::uint64_t>(1);
        const std::uint64_t* p2 = in.in<std::uint64_t>(2);
        return elementwise<float>(in, [&](py::ssize_t i) { return p_to_F(pp[i], p1[i], p2[i]); });
      },
      py::arg("p"), py::arg("df1"), py::arg("df2"),
      R"doc(p_to_F(p, df1, df2) -> numpy.float32 or array

The F whose upper-tail probability is p, by exactly 25 moves of a halving
step search from 10 (first step 2) over F_to_p, elementwise.

>>> print(np.round(morvane.p_to_F(0.05, 5, 10), 4))
3.3257
)doc");
  m.def(
      "r_to_p",
      [](py::object r, py::object n) {
        // n counts pairs, not degrees of freedom. For r = 0.5 and n = 12 there are 10 degrees of
        // freedom and t = 0.5 * sqrt(10 / 0.75), about 1.826, which matches the 0.0979 in the
        // doctest.
        Broadcast in("r_to_p", {{"r", r, In::f32}, {"n", n, In::count}});
        const float* pr = in.in<float>(0);
        const std::uint64_t* pn = in.in<std::uint64_t>(1);
        return elementwise<float>(in, [&](py::ssize_t i) { return r_to_p(pr[i], pn[i]); });
      },
      py::arg("r"), py::arg("n"), R"doc(r_to_p(r, n) -> numpy.float32 or array

The two-sided probability of a correlation of magnitude |r| or more among n
pairs of uncorrelated data, elementwise; 1 for n < 2 or r = 0, 0 for |r| = 1,
NaN for |r| > 1.

>>> print(np.round(morvane.r_to_p(0.5, 12), 4))
0.0979
)doc");
  m.def(
      "p_to_r",
      [](py::object p, py::object n) {
        // The result can be checked against p_to_t: r = 0.576 with 12 pairs gives t = 0.576 *
        // sqrt(10 / (1 - 0.576**2)), about 2.228, the value p_to_t finds for p = 0.05 and 10
        // degrees of freedom.
        Broadcast in("p_to_r", {{"p", p, In::f32}, {"n", n, In::count}});
        const float* pp = in.in<float>(0);
        const std::uint64_t* pn = in.in<std::uint64_t>(1);
        return elementwise<float>(in, [&](py::ssize_t i) { return p_to_r(pp[i], pn[i]); });
      },
      py::arg("p"), py::arg("n"), R"doc(p_to_r(p, n) -> numpy.float32 or array

The correlation whose two-sided probability among n pairs is p, by exactly 25
moves of a halving step search from 0.4 (first step 0.2) over r_to_p,
elementwise.

>>> print(np.round(morvane.p_to_r(0.05, 12), 4))
0.576
)doc");
  m.def(
      "p_to_z",
      [](py::object p) {
        // A single input needs no broadcasting, but going through the same class gives it the same
        // checks and the same choice between number and array. For p = 0.95, -4 ln(0.05) is
        // 11.983, whose root is 3.4616.
        Broadcast in("p_to_z", {{"p", p, In::f32}});
        const float* pp = in.in<float>(0);
        return elementwise<float>(in, [&](py::ssize_t i) { return p_to_z(pp[i]); });
      },
      py::arg("p"), R"doc(p_to_z(p) -> numpy.float32 or array

sqrt(-4 ln(1 - p)), a closed formula (not a normal quantile), elementwise;
p = 1 is taken as 1 - 2**-23, p < 0 gives NaN.

>>> print(np.round(morvane.p_to_z(0.95), 4))
3.4616
)doc");
}

void bind_two_sample_tests(py::module_& m) {
  m.def("avevar", &mean_variance, py::arg("data"),
        R"doc(avevar(data) -> (ave, var)

The mean and unbiased variance (divisor n - 1) of a sample, by two passes in
float32 with the rounding-error correction of the mean. One value gives a NaN
variance, none gives both NaN.

>>> print(morvane.avevar([1, 2, 3, 4]))
(2.5, 1.6666666)
)doc");
  // In the doctest the means are 2 and 5 and the pooled variance is 1, so t = -3 / sqrt(1/3 + 1/3)
  // = -3.674, with 3 + 3 - 2 = 4 degrees of freedom.
  m.def(
      "ttest", [](py::object d1, py::object d2) { return statistic<ttest>("ttest", d1, d2); },
      py::arg("data1"), py::arg("data2"), R"doc(ttest(data1, data2) -> numpy.float32

Student's t of two samples with pooled variance (the statistic only; for a
probability use t_to_p(t, n1 + n2 - 2)). 0 when both samples are constant.

>>> t = morvane.ttest([1, 2, 3], [4, 5, 6])
>>> print(t, np.round(morvane.t_to_p(t, 4), 4))
-3.6742346 0.0213
)doc");
  // The doctest gives the same number as ttest because both samples have equal size and variance;
  // the two statistics part when size and variance both differ.
  m.def(
      "tutest", [](py::object d1, py::object d2) { return statistic<tutest>("tutest", d1, d2); },
      py::arg("data1"), py::arg("data2"), R"doc(tutest(data1, data2) -> numpy.float32

Welch's t of two samples with unequal variances (the statistic only); 0 when
both variances are 0.

>>> print(morvane.tutest([1, 2, 3], [4, 5, 6]))
-3.6742346
)doc");
  // For [1, 3] and [2, 4] the distribution functions are 1/2 and 0 after the value 1, and no later
  // gap is wider, hence D = 0.5.
  m.def(
      "kstwo", [](py::object d1, py::object d2) { return statistic<kstwo>("kstwo", d1, d2); },
      py::arg("data1"), py::arg("data2"), R"doc(kstwo(data1, data2) -> numpy.float32

The two-sample Kolmogorov-Smirnov statistic D (for a significance,
probks(sqrt(n1*n2/(n1+n2)) * D)). The samples are sorted in copies; yours are
not changed. A NaN met while merging the samples raises
NumericalError('NaN in data in kstwo').

>>> print(morvane.kstwo([1, 2, 3], [4, 5, 6]), morvane.kstwo([1, 3], [2, 4]))
1.0 0.5
)doc");
}

void bind_correlations(py::module_& m) {
  // pearson_running and spearman look these result types up by name and fill them by position, so
  // a change of name or field order here must be made there too.
  define_result(m, "PearsnInc", {"r", "sums"},
                "pearsn_inc's result: Pearson's r after each pair added, and the six running "
                "sums to pass on.");
  define_result(m, "Spearman", {"d", "zd", "probd", "rs", "probrs"},
                "spear's result: the sum of squared rank differences D, its normal deviate zd "
                "and two-sided significance probd, and Spearman's rs (tie-corrected). When D "
                "has no spread (a constant sample) rs = probrs = 0 and zd, probd are None; "
                "otherwise probrs is None.");

  // In the doctest the deviation products add up to 6 and the squares to 10 and 6, so r = 6 /
  // sqrt(60) = 0.7746.
  m.def("pearsn", &pearson, py::arg("x"), py::arg("y"),
        R"doc(pearsn(x, y) -> numpy.float32

Pearson's correlation r of paired samples, in float32; 0 when a sample has no
spread.

>>> print(np.round(morvane.pearsn([1, 2, 3, 4, 5], [2, 4, 5, 4, 5]), 4))
0.7746
)doc");
  m.def("pearsn_prob", &pearson_prob, py::arg("x"), py::arg("y"),
        R"doc(pearsn_prob(x, y) -> (r, prob)

Pearson's r (quotient in float64) and the two-sided probability of a
correlation at least this strong from uncorrelated samples (through t with
n - 2 degrees of freedom); prob = 1 when r = 0.

>>> r, prob = morvane.pearsn_prob([1, 2, 3, 4, 5], [2, 4, 5, 4, 5])
>>> print(np.round(r, 4), np.round(prob, 4))
0.7746 0.124
)doc");
  m.def("pearsn_inc", &pearson_running, py::arg("x"), py::arg("y"), py::arg("sums") = py::none(),
        R"doc(pearsn_inc(x, y, sums=None) -> PearsnInc(r, sums)

Running Pearson's r: adds the pairs (x[i], y[i]) in order to the six running
sums (count, sums of x and y, and the xx, yy and xy sums of deviations from
the running means; zeros when sums is None) and returns r after each pair (a
number for a single pair) and the new sums to pass on. The sums differ from
pearsn's, so r does in general too; pairs on a line give +-1.

>>> print(morvane.pearsn_inc([1, 2, 3], [2, 4, 6]).r)
[0. 1. 1.]
)doc");
  m.def("crank", &ranks, py::arg("w"),
        R"doc(crank(w) -> (ranks, s)

The ranks (counted from 1, ties by their mid-rank) of the values of w, which
must be sorted ascending, and s = sum of t**3 - t over the groups of t tied
values.

>>> print(morvane.crank([1, 2, 2, 3]))
(array([1. , 2.5, 2.5, 4. ], dtype=float32), 6.0)
)doc");
  // In the doctest data2 has the ranks 1, 2.5, 4.5, 2.5, 4.5, and the squared differences from 1
  // to 5 add up to d = 5.
  m.def("spear", &spearman, py::arg("data1"), py::arg("data2"),
        R"doc(spear(data1, data2) -> Spearman(d, zd, probd, rs, probrs)

Spearman's rank correlation of paired samples with ties: D, its normal deviate
and two-sided significance, and rs (see Spearman), held to [-1, 1] (a held rs
comes with the deviate of the bound, -rs sqrt(n - 1)). The inputs are not
changed.

>>> s = morvane.spear([1, 2, 3, 4, 5], [2, 4, 5, 4, 5])
>>> print(s.d, np.round(s.rs, 4), s.probrs)
5.0 0.7379 None
)doc");
}

}  // namespace

// This is the one function here visible outside the file; the three helpers have internal linkage,
// so a new group of bindings must be called from here to reach the module.
void bind_stats(py::module_& m) {
  bind_conversions(m);
  bind_two_sample_tests(m);
  bind_correlations(m);
}

}  // namespace morvane_python
