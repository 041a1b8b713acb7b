"""Special functions, conversions, two-sample tests and correlation against
SciPy, within the error bounds of docs/accuracy.md (at the points of the
accuracy tables in tests/data, with SciPy's float64 values as the reference)."""

import csv
import os

import numpy as np
import pytest
import scipy.special as sp
import scipy.stats as st

import morvane
from conftest import SOURCE_DIR

U = 2.0 ** -24  # unit roundoff of float32
EPS = 3e-7  # convergence tolerance of the series and fractions


def table(name):
    with open(os.path.join(SOURCE_DIR, "tests", "data", name)) as f:
        rows = list(csv.reader(f))
    return {column: np.array([float(r[i]) for r in rows[1:]]) for i, column in enumerate(rows[0])}


def f32(values):
    return np.asarray(values, dtype=np.float64).astype(np.float32)


def conversion_bound(p, cond, roundings):
    return (2 * EPS + 8 * U + roundings * U * cond) * p + U


def bound_gammln(t):
    x = t["x"]
    scale = (x + 5.5) + np.abs((x + 0.5) * np.log(x + 5.5))
    return 2e-10 + 8 * 2.0 ** -52 * scale


def bound_gammq(t, ref):
    a, x = f32(t["a"]).astype(np.float64), f32(t["x"]).astype(np.float64)
    rel = 3 * EPS + (np.abs(sp.gammaln(a)) + 16) * U
    return np.where(a + 1 > x, rel * (1 - ref) + U, rel * ref)


def bound_betai(t, ref):
    a, b, x = (f32(t[k]).astype(np.float64) for k in ("a", "b", "x"))
    rel = 2 * EPS + 8 * U
    return np.where(x < (a + 1) / (a + b + 2), rel * ref, rel * (1 - ref) + U)


def r_to_p_reference(r, n):
    t = r * np.sqrt((n - 2) / ((1 - r) * (1 + r)))
    return 2 * st.t.sf(np.abs(t), n - 2)


# (routine, table, arguments from the table, SciPy reference, bound on |got - ref|)
FUNCTIONS = [
    ("gammln", "lngamma.csv", lambda t: [t["x"]], lambda t: sp.gammaln(t["x"]),
     lambda t, ref: bound_gammln(t)),
    ("gammq", "gammq.csv", lambda t: [f32(t["a"]), f32(t["x"])],
     lambda t: sp.gammaincc(f32(t["a"]), f32(t["x"])), bound_gammq),
    ("betai", "betai.csv", lambda t: [f32(t["a"]), f32(t["b"]), f32(t["x"])],
     lambda t: sp.betainc(f32(t["a"]), f32(t["b"]), f32(t["x"])), bound_betai),
    ("erfcc", "erfc.csv", lambda t: [f32(t["x"])], lambda t: sp.erfc(f32(t["x"])),
     lambda t, ref: (1.2e-7 + (f32(t["x"]).astype(float) ** 2 + 4) * U) * ref
     + np.where(t["x"] < 0, 2 * U, 0)),
    ("probks", "probks.csv", lambda t: [f32(t["lambda"])],
     lambda t: sp.kolmogorov(f32(t["lambda"])),
     lambda t, ref: (4 * f32(t["lambda"]).astype(float) ** 2 + 4) * U * ref + 16 * U),
    ("t_to_p", "t_to_p.csv", lambda t: [f32(t["t"]), t["df"].astype(np.int64)],
     lambda t: 2 * st.t.sf(np.abs(f32(t["t"])), t["df"]),
     lambda t, ref: conversion_bound(ref, t["cond"], 3)),
    ("F_to_p", "F_to_p.csv", lambda t: [f32(t["F"]), t["df1"].astype(np.int64), t["df2"].astype(np.int64)],
     lambda t: st.f.sf(f32(t["F"]), t["df1"], t["df2"]),
     lambda t, ref: conversion_bound(ref, t["cond"], 3)),
    ("r_to_p", "r_to_p.csv", lambda t: [f32(t["r"]), t["n"].astype(np.int64)],
     lambda t: r_to_p_reference(f32(t["r"]).astype(float), t["n"]),
     lambda t, ref: conversion_bound(ref, t["cond"], 5)),
]


@pytest.mark.parametrize("name, csv_name, args, reference, bound", FUNCTIONS,
                         ids=[f[0] for f in FUNCTIONS])
def test_within_the_documented_accuracy_of_scipy(name, csv_name, args, reference, bound):
    t = table(csv_name)
    got = getattr(morvane, name)(*args(t))
    ref = reference(t)
    assert got.dtype == (np.float64 if name == "gammln" else np.float32)
    error = np.abs(got.astype(np.float64) - ref)
    # SciPy's own float64 error is far below the bounds; allow it anyway.
    allowed = bound(t, ref) + 1e-13 * np.abs(ref)
    worst = np.argmax(error / allowed)
    assert np.all(error <= allowed), (name, worst, got[worst], ref[worst])


@pytest.mark.parametrize("a, x", [(0.5, 0.2), (2.0, 1.0), (3.5, 2.0), (10.0, 5.0)])
def test_gser_and_gcf_are_the_two_halves_of_the_incomplete_gamma(a, x):
    p, gln = morvane.gser(a, x)
    q, gln_q = morvane.gcf(a, x + a + 1)
    assert p == pytest.approx(sp.gammainc(a, x), rel=2e-6)
    assert q == pytest.approx(sp.gammaincc(a, x + a + 1), rel=2e-6)
    assert gln == gln_q == pytest.approx(sp.gammaln(a), abs=2e-6)


def test_betacf_times_its_prefactor_is_the_incomplete_beta():
    a, b, x = 2.5, 3.0, 0.3
    front = np.exp(sp.gammaln(a + b) - sp.gammaln(a) - sp.gammaln(b)
                   + a * np.log(x) + b * np.log(1 - x)) / a
    assert front * morvane.betacf(a, b, x) == pytest.approx(sp.betainc(a, b, x), rel=1e-6)


# (inverse, its arguments, the SciPy quantile): inside the reach of the
# 25-move search (t < 54, F < 60), where the result is within the last steps.
INVERSES = [
    ("p_to_t", (0.05, 10), st.t.isf(0.025, 10)),
    ("p_to_t", (0.01, 30), st.t.isf(0.005, 30)),
    ("p_to_t", (0.2, 3), st.t.isf(0.1, 3)),
    ("p_to_F", (0.05, 5, 10), st.f.isf(0.05, 5, 10)),
    ("p_to_F", (0.01, 3, 40), st.f.isf(0.01, 3, 40)),
    ("p_to_r", (0.05, 12), st.t.isf(0.025, 10) / np.sqrt(st.t.isf(0.025, 10) ** 2 + 10)),
    ("p_to_r", (0.001, 50), st.t.isf(0.0005, 48) / np.sqrt(st.t.isf(0.0005, 48) ** 2 + 48)),
]


@pytest.mark.parametrize("name, args, quantile", INVERSES, ids=lambda v: str(v))
def test_inverse_conversions_land_within_their_last_steps(name, args, quantile):
    assert getattr(morvane, name)(*args) == pytest.approx(quantile, rel=5e-4)


@pytest.mark.parametrize("name, args, value", [
    ("p_to_t", (0.0, 10), 54.0), ("p_to_t", (1.5, 10), -22.0), ("p_to_F", (0.0, 3, 4), 60.0),
    ("p_to_F", (1.5, 3, 4), -16.0), ("p_to_r", (0.0, 9), np.float32(5.3999991)),
])
def test_inverse_conversions_out_of_reach_end_25_steps_away(name, args, value):
    assert getattr(morvane, name)(*args) == np.float32(value)


def test_p_to_z_is_its_closed_formula():
    p = np.float32([0.0, 0.1, 0.5, 0.95, 0.999])
    np.testing.assert_allclose(morvane.p_to_z(p), np.sqrt(-4 * np.log1p(-p.astype(float))),
                               rtol=4 * U)


@pytest.fixture
def samples():
    rng = np.random.default_rng(7)
    return (rng.normal(0.0, 1.0, 25).astype(np.float32),
            rng.normal(0.6, 2.0, 31).astype(np.float32))


def test_two_sample_statistics_match_scipy(samples):
    d1, d2 = samples
    ave, var = morvane.avevar(d1)
    assert ave == pytest.approx(np.mean(d1, dtype=np.float64), abs=1e-6)
    assert var == pytest.approx(np.var(d1, ddof=1, dtype=np.float64), rel=1e-5)
    assert morvane.ttest(d1, d2) == pytest.approx(st.ttest_ind(d1, d2).statistic, rel=1e-5)
    assert morvane.tutest(d1, d2) == pytest.approx(
        st.ttest_ind(d1, d2, equal_var=False).statistic, rel=1e-5)
    assert morvane.kstwo(d1, d2) == pytest.approx(st.ks_2samp(d1, d2).statistic, abs=1e-6)


def test_correlation_matches_scipy(samples):
    x = samples[0]
    y = (0.5 * x + samples[1][:25]).astype(np.float32)
    y[3] = y[9]  # a tie for the ranks
    pearson = st.pearsonr(x, y)
    assert morvane.pearsn(x, y) == pytest.approx(pearson.statistic, rel=1e-5)
    r, prob = morvane.pearsn_prob(x, y)
    assert r == pytest.approx(pearson.statistic, rel=1e-6)
    assert prob == pytest.approx(pearson.pvalue, rel=1e-4)
    s = morvane.spear(x, y)
    assert s.rs == pytest.approx(st.spearmanr(x, y).statistic, rel=1e-5)
    ranks_x, ranks_y = st.rankdata(x), st.rankdata(y)
    assert s.d == pytest.approx(np.sum((ranks_x - ranks_y) ** 2), rel=1e-6)
    assert s.probd == pytest.approx(sp.erfc(abs(float(s.zd)) / np.sqrt(2)), rel=1e-5)


@pytest.mark.parametrize("w", [[1, 2, 3], [5, 5, 5], [-1, 0.5, 0.5, 0.5, 2, 3, 3, 7.5], [4]])
def test_crank_gives_mid_ranks_and_the_tie_sum(w):
    ranks, s = morvane.crank(w)
    np.testing.assert_array_equal(ranks, st.rankdata(w))
    _, counts = np.unique(w, return_counts=True)
    assert s == np.sum(counts ** 3 - counts)


def test_running_correlation_is_exact_on_a_line():
    x = np.float32([1, 2, 4, 8, 16])
    r, sums = morvane.pearsn_inc(x, 3 * x - 1)
    np.testing.assert_array_equal(r, [0, 1, 1, 1, 1])
    assert sums[0] == 5 and sums[1] == x.sum()
    assert morvane.pearsn_inc(x, -x).r[-1] == -1


@pytest.mark.parametrize("x, y, expected", [
    ([1, 1, 1], [1, 2, 3], dict(rs=0.0, probrs=0.0, zd=None, probd=None)),
    ([1, 2, 3, 4], [1, 2, 3, 4], dict(d=0.0, rs=1.0, probrs=None)),
    ([1, 2, 3, 4], [4, 3, 2, 1], dict(rs=-1.0, probrs=None)),
])
def test_spear_degenerate_and_extreme_cases(x, y, expected):
    s = morvane.spear(x, y)._asdict()
    for field, value in expected.items():
        assert s[field] == value, field
