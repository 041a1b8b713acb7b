"""Levenberg-Marquardt, linear least squares and line fits against SciPy and
NumPy, and the fitting interface: models, held parameters, fits on several
threads, many fits in one call."""

import _thread
import io
import sys
import threading
import time

import numpy as np
import pytest
import scipy.optimize as so
import scipy.stats as st

import morvane
from conftest import on_threads


def gauss_sum(x, *p):
    y = np.zeros_like(x, dtype=np.float64)
    for b, e, g in zip(p[0::3], p[1::3], p[2::3]):
        y += b * np.exp(-((x - e) / g) ** 2)
    return y


@pytest.fixture
def peaks():
    rng = np.random.default_rng(3)
    x = np.linspace(0, 15, 80, dtype=np.float32)
    truth = (2.0, 4.0, 1.5, 1.2, 10.0, 2.0)
    y = (gauss_sum(x, *truth) + rng.normal(0, 0.05, x.size)).astype(np.float32)
    sig = np.full(x.size, 0.05, dtype=np.float32)
    return x, y, sig, np.float32([1.6, 3.6, 1.2, 1.0, 10.6, 1.6])


def line_model(x, a):
    return a[0] + a[1] * x, np.stack([np.ones_like(x), x], axis=1)


def test_mrqfit_matches_scipy_curve_fit(peaks):
    x, y, sig, a0 = peaks
    fit = morvane.mrqfit(x, y, sig, a0)
    assert fit.converged and 1 < fit.iterations < 200
    popt, pcov = so.curve_fit(gauss_sum, x.astype(float), y.astype(float), p0=a0.astype(float),
                              sigma=sig.astype(float), absolute_sigma=True)
    np.testing.assert_allclose(fit.a, popt, rtol=2e-4)
    np.testing.assert_allclose(fit.covar, pcov, rtol=2e-2, atol=1e-7)
    residual = (y - gauss_sum(x, *fit.a)) / sig
    assert fit.chisq == pytest.approx(np.sum(residual ** 2), rel=1e-4)


def test_a_python_model_gives_the_built_in_models_bits(peaks):
    x, y, sig, a0 = peaks
    built_in = morvane.mrqfit(x, y, sig, a0, model="gauss")
    # fgauss over all points at once is a valid model: the same values as the
    # library's per-point calls, so the same fit, bit for bit.
    python = morvane.mrqfit(x, y, sig, a0, model=morvane.fgauss)
    for got, expected in zip(python, built_in):
        np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("hold", [[False, True], [True, False]])
def test_held_parameters_keep_their_values(hold):
    x = np.float32([0, 1, 2, 3, 4])
    y = np.float32([1.1, 2.9, 5.2, 6.8, 9.1])
    fit = morvane.mrqfit(x, y, np.ones(5, np.float32), [0.5, 1.5], model=line_model, hold=hold)
    held = int(np.argmax(hold))
    assert fit.a[held] == [0.5, 1.5][held]
    assert np.all(fit.covar[held] == 0) and np.all(fit.covar[:, held] == 0)
    free = 1 - held
    # With one parameter free the fit is linear: its closed form.
    design = np.stack([np.ones(5), x], axis=1)
    rest = y - design[:, held] * [0.5, 1.5][held]
    expected = design[:, free] @ rest / (design[:, free] @ design[:, free])
    assert fit.a[free] == pytest.approx(expected, rel=1e-5)
    assert fit.covar[free, free] == pytest.approx(1 / (design[:, free] @ design[:, free]), rel=1e-5)


def test_a_model_may_return_a_constant_and_non_contiguous_derivatives():
    x = np.float32([0, 1, 2, 3])
    constant = morvane.mrqfit(x, [2, 2, 2, 2], [1, 1, 1, 1], [0.0],
                              model=lambda x, a: (a[0], np.ones((1, 4), np.float32).T))
    assert constant.a[0] == pytest.approx(2, rel=1e-6)
    # dyda as a transposed (Fortran-ordered) view.
    columns = morvane.mrqfit(x, [1, 3, 5, 7], [1, 1, 1, 1], [0, 0],
                             model=lambda x, a: (a[0] + a[1] * x, np.stack([np.ones_like(x), x]).T))
    np.testing.assert_allclose(columns.a, [1, 2], rtol=1e-5)


def test_mrqfit_stops_at_max_iter():
    x = np.float32([0, 1, 2, 3])
    fit = morvane.mrqfit(x, [0, 1, 4, 9], [1, 1, 1, 1], [1, 1], model=line_model, max_iter=2)
    assert fit.iterations == 2 and not fit.converged


@pytest.mark.parametrize("model, error, message", [
    (lambda x, a: 1 / 0, ZeroDivisionError, "division by zero"),
    (lambda x, a: 3, TypeError, "must return a pair"),
    (lambda x, a: (x, x), ValueError, r"dyda \(a row per point, a column per parameter\) of "
                                      r"shape \(4,\), expected \(4, 2\)"),
    (lambda x, a: (x, np.ones((2, 4))), ValueError, r"dyda .* of shape \(2, 4\), expected \(4, 2\)"),
    (lambda x, a: (x[:2], np.ones((4, 2))), ValueError, r"y \(a value per point\) of shape \(2,\)"),
    (lambda x, a: (x, np.zeros((4, 2))), morvane.NumericalError, "^gaussj: Singular Matrix-2$"),
    ("lorentz", ValueError, "'gauss', 'exp' or a callable"),
])
def test_model_errors_propagate_and_the_next_fit_works(model, error, message):
    x = np.float32([0, 1, 2, 3])
    with pytest.raises(error, match=message):
        morvane.mrqfit(x, [1, 3, 5, 7], [1, 1, 1, 1], [0, 1], model=model)
    fit = morvane.mrqfit(x, [1, 3, 5, 7], [1, 1, 1, 1], [0, 1], model=line_model)
    np.testing.assert_allclose(fit.a, [1, 2], rtol=1e-5)


def test_a_model_failing_late_in_the_fit_propagates():
    calls = []

    def model(x, a):
        calls.append(1)
        if len(calls) == 3:
            raise KeyError("third evaluation")
        return line_model(x, a)

    with pytest.raises(KeyError, match="third evaluation"):
        morvane.mrqfit(np.float32([0, 1, 2]), [1, 2, 3.5], [1, 1, 1], [0, 0], model=model)
    assert len(calls) == 3  # not called again once it has failed


def test_a_fit_from_inside_a_model_runs_on_its_own():
    inner = []

    def model(x, a):
        inner.append(morvane.mrqfit(x, 2 * x + 1, np.ones_like(x), [0.0, 0.0], model=line_model).a)
        return line_model(x, a)

    fit = morvane.mrqfit(np.float32([0, 1, 2]), [1, 3, 5], [1, 1, 1], [0, 0], model=model)
    np.testing.assert_allclose(fit.a, [1, 2], rtol=1e-5)
    np.testing.assert_allclose(inner[-1], [1, 2], rtol=1e-5)


def test_python_threads_fit_at_once_with_the_bits_of_one_thread(peaks):
    x, y, sig, a0 = peaks
    started, release = threading.Event(), threading.Event()
    result = {}

    def slow_model(x, a):
        started.set()
        release.wait(10)  # waits without the GIL, in the middle of its fit
        return line_model(x, a)

    def first():
        result["slow"] = morvane.mrqfit(np.float32([0, 1, 2]), [1, 3, 5], [1, 1, 1], [0, 0],
                                        model=slow_model)

    worker = threading.Thread(target=first)
    worker.start()
    assert started.wait(10)
    try:
        # Fits in other threads go on meanwhile, built-in and Python models alike.
        expected = morvane.mrqfit(x, y, sig, a0)
        fits = on_threads(6, lambda k: morvane.mrqfit(
            x, y, sig, a0, model="gauss" if k % 2 else morvane.fgauss))
        for fit in fits:
            for got, want in zip(fit, expected):
                np.testing.assert_array_equal(got, want)
    finally:
        release.set()
        worker.join(10)
    np.testing.assert_allclose(result["slow"].a, [1, 2], rtol=1e-5)


@pytest.mark.parametrize("call, message", [
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, 1, 1], [1, 2, 1, 1]),
     r"^mrqfit: argument 'a0' must hold whole triples \(B, E, G\) for model 'gauss', not 4"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, 1, 1], []),
     "^mrqfit: argument 'a0' must not be empty"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, 1, 1], [1, 2, 3], model="exp"),
     r"^mrqfit: argument 'a0' must hold the 2 parameters \(S0, T\) of model 'exp', not 3"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, 1, 1], [1, 2], model=line_model,
                            hold=[True]), "^mrqfit: argument 'hold' must have shape"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 0, 1, 1], [1, 2], model=line_model),
     r"^mrqfit: argument 'sig' must be positive and finite, not 0.0 \(at flat index 1\)"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, -1, 1], [1, 2], model=line_model),
     "^mrqfit: argument 'sig' must be positive and finite, not -1.0"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, np.inf, 1], [1, 2], model=line_model),
     "^mrqfit: argument 'sig' must be positive and finite, not inf"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, np.nan, 3, 4], [1, 1, 1, 1], [1, 2], model=line_model),
     "^mrqfit: argument 'y' must be finite, not nan"),
    (lambda: morvane.mrqfit([0, 1, 2, 3], [1, 2, 3, 4], [1, 1, 1, 1], [np.inf, 2], model=line_model),
     "^mrqfit: argument 'a0' must be finite, not inf"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), None, [1, 2, 1, 1]),
     "^fit_many: argument 'a0' must hold whole triples"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), None, [1, 2], model="exp",
                              hold=[1, 0, 0]), "^fit_many: argument 'hold' must have shape"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), [[1, 1, 1, 1], [1, 1, 0, 1]], [1, 2],
                              model="exp"), "^fit_many: argument 'sig' must be positive and finite"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), np.ones(3), [1, 2], model="exp"),
     r"^fit_many: argument 'sig' must be None or have shape \(4,\) or y's shape \(2, 4\)"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 3)), None, [1, 2], model="exp"),
     r"^fit_many: argument 'y' must have shape \(\.\.\., 4\)"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), None, np.ones((3, 2)), model="exp"),
     r"^fit_many: argument 'a0' must have shape \(2, 2\)"),
    (lambda: morvane.fit_many([0, 1, 2, 3], np.ones((2, 4)), None, [1, 2], model="exp",
                              mask=[True]), r"^fit_many: argument 'mask' must have shape \(2,\)"),
])
def test_argument_errors_name_the_argument(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_model_returning_non_finite_values_is_a_numerical_error():
    x = np.float32([0, 1, 2, 3])
    with pytest.raises(morvane.NumericalError, match="^mrqfit: the model's values or derivatives, "
                                                     "or chi-square, are not finite"):
        morvane.mrqfit(x, [1, 2, 3, 4], [1, 1, 1, 1], [1, 2],
                       model=lambda x, a: (np.full(4, np.nan), np.ones((4, 2))))
    # fit_many gives that series NOT_FINITE instead.
    batch = morvane.fit_many(x, np.ones((2, 4)), None, [1, 2],
                             model=lambda x, a: (np.full(4, np.inf), np.ones((4, 2))))
    assert list(batch.status) == [morvane.FitStatus.NOT_FINITE] * 2


@pytest.fixture
def noisy_peaks():
    rng = np.random.default_rng(11)
    x = np.linspace(0, 15, 60, dtype=np.float32)
    truth = np.float32([2.0, 5.0, 1.5])
    y = (gauss_sum(x, *truth) + rng.normal(0, 0.05, (5, 7, x.size))).astype(np.float32)
    return x, y, np.full(x.size, 0.05, np.float32), np.float32([1.6, 4.6, 1.2])


def test_fit_many_row_i_is_mrqfit_of_series_i(noisy_peaks):
    x, y, sig, a0 = noisy_peaks
    batch = morvane.fit_many(x, y, sig, a0)
    assert batch.a.shape == (5, 7, 3) and batch.var.shape == (5, 7, 3)
    assert batch.chisq.shape == batch.iterations.shape == batch.status.shape == (5, 7)
    assert batch.a.dtype == batch.var.dtype == batch.chisq.dtype == np.float32
    assert batch.status.dtype == np.uint8
    for i in np.ndindex(5, 7):
        fit = morvane.mrqfit(x, y[i], sig, a0)
        np.testing.assert_array_equal(batch.a[i], fit.a)
        np.testing.assert_array_equal(batch.var[i], np.diag(fit.covar))
        assert batch.chisq[i] == fit.chisq and batch.iterations[i] == fit.iterations
        assert (batch.status[i] == morvane.FitStatus.CONVERGED) == fit.converged
    # A Python model (under the GIL) gives the built-in model's bits, and
    # per-series sig and a0 those of the shared ones.
    python = morvane.fit_many(x, y, np.broadcast_to(sig, y.shape), np.broadcast_to(a0, (5, 7, 3)),
                              model=morvane.fgauss)
    for got, want in zip(python, batch):
        np.testing.assert_array_equal(got, want)


def test_fit_many_gives_the_same_arrays_on_one_and_fifteen_threads(noisy_peaks):
    x, y, sig, a0 = noisy_peaks
    y = np.concatenate([y] * 6)
    one = morvane.fit_many(x, y, sig, a0, threads=1)
    many = morvane.fit_many(x, y, sig, a0, threads=15)
    for got, want in zip(many, one):
        np.testing.assert_array_equal(got, want)


def test_fit_many_statuses(noisy_peaks):
    x, y, sig, a0 = noisy_peaks
    y = y[0].copy()
    a0 = np.tile(a0, (7, 1))
    y[1, 3] = np.nan
    a0[2] = [0, 5, 1]  # no amplitude: the damped system is singular
    a0[4, 2] = np.inf
    mask = np.ones(7, bool)
    mask[5] = False
    batch = morvane.fit_many(x, y, sig, a0, mask=mask, max_iter=3)
    as_integers = morvane.fit_many(x, y, sig, a0, mask=mask.astype(np.uint8), max_iter=3)
    np.testing.assert_array_equal(as_integers.status, batch.status)
    S = morvane.FitStatus
    assert [S(s) for s in batch.status] == [S.ITERATION_LIMIT, S.NOT_FINITE, S.SINGULAR,
                                            S.ITERATION_LIMIT, S.NOT_FINITE, S.MASKED,
                                            S.ITERATION_LIMIT]
    for k in (1, 4, 5):
        assert np.isnan(batch.a[k]).all() and np.isnan(batch.var[k]).all()
        assert np.isnan(batch.chisq[k]) and batch.iterations[k] == 0
    assert np.isnan(batch.var[2]).all() and np.all(batch.a[2] == a0[2])
    alone = morvane.fit_many(x, y[[0, 3, 6]], sig, a0[[0, 3, 6]], max_iter=3)
    for got, want in zip(alone, batch):
        np.testing.assert_array_equal(got, want[[0, 3, 6]])
    assert [s.name for s in S] == ["CONVERGED", "ITERATION_LIMIT", "SINGULAR", "NOT_FINITE",
                                   "BAD_COVARIANCE", "MASKED"]


def test_fit_many_exp_recovers_known_decay_constants():
    rng = np.random.default_rng(2)
    te = np.float32(10) * np.arange(1, 9, dtype=np.float32)
    t2 = rng.uniform(30, 120, 400).astype(np.float32)
    s0 = rng.uniform(500, 1500, 400).astype(np.float32)
    y = (s0[:, None] * np.exp(-te / t2[:, None]) + rng.normal(0, 5, (400, 8))).astype(np.float32)
    batch = morvane.fit_many(te, y, np.full(8, 5, np.float32), [800, 60], model="exp")
    assert np.all(batch.status == morvane.FitStatus.CONVERGED)
    z = (batch.a[:, 1] - t2) / np.sqrt(batch.var[:, 1])
    assert np.abs(z).max() < 5 and abs(np.mean(z ** 2) - 1) < 0.3
    np.testing.assert_allclose(batch.a[:, 1], t2, rtol=0.1)
    fit = morvane.mrqfit(te, y[17], np.full(8, 5, np.float32), [800, 60], model="exp")
    np.testing.assert_array_equal(fit.a, batch.a[17])


def test_fit_many_takes_one_series():
    x = np.float32([10, 20, 30, 40])
    one = morvane.fit_many(x, 100 * np.exp(-x / 25), None, [80, 20], model="exp")
    assert one.a.shape == (2,) and one.chisq.shape == () and one.status == 0
    fit = morvane.mrqfit(x, 100 * np.exp(-x / 25), np.ones(4), [80, 20], model="exp")
    np.testing.assert_array_equal(one.a, fit.a)


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_fit_many_shows_progress_only_on_a_terminal(noisy_peaks, capfd, monkeypatch):
    x, y, sig, a0 = noisy_peaks
    quiet = morvane.fit_many(x, y, sig, a0, progress=True)  # stderr is no terminal here: no bar
    assert capfd.readouterr().err == ""
    pytest.importorskip("tqdm")
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    shown = morvane.fit_many(x, y, sig, a0, progress=True, threads=3)
    assert "35/35" in terminal.getvalue()
    for got, want in zip(shown, quiet):
        np.testing.assert_array_equal(got, want)


def test_fit_many_progress_without_tqdm_names_the_package(noisy_peaks, monkeypatch):
    x, y, sig, a0 = noisy_peaks
    monkeypatch.setattr(sys, "stderr", Terminal())
    monkeypatch.setitem(sys.modules, "tqdm", None)  # as if not installed
    with pytest.raises(ImportError, match="python3-tqdm"):
        morvane.fit_many(x, y, sig, a0, progress=True)


def test_mrqcof_is_the_curvature_gradient_and_chi_square(peaks):
    x, y, sig, a = peaks
    hold = [False, True, False, False, False, True]
    alpha, beta, chisq = morvane.mrqcof(x, y, sig, a, hold=hold)
    model, dyda = morvane.fgauss(x, a)
    free = dyda[:, ~np.array(hold)].astype(np.float64)
    w = 1 / sig.astype(np.float64) ** 2
    expected_alpha = free.T @ (free * w[:, None])
    np.testing.assert_allclose(alpha, expected_alpha, atol=1e-5 * np.abs(expected_alpha).max())
    expected_beta = free.T @ ((y - model) * w)
    np.testing.assert_allclose(beta, expected_beta, rtol=1e-3, atol=1e-3)
    assert chisq == pytest.approx(np.sum((y - model) ** 2 * w), rel=1e-4)


def test_fgauss_values_and_derivatives():
    x = np.linspace(-2, 12, 29, dtype=np.float32)
    a = np.float32([2.0, 4.0, 1.5, 1.2, 10.0, 2.0, 9.0])  # and a trailing partial triple
    y, dyda = morvane.fgauss(x, a)
    np.testing.assert_allclose(y, gauss_sum(x, *a[:6]), rtol=1e-6, atol=1e-7)
    h = 1e-3
    for j in range(6):
        step = np.zeros(6)
        step[j] = h
        numeric = (gauss_sum(x, *(a[:6] + step)) - gauss_sum(x, *(a[:6] - step))) / (2 * h)
        np.testing.assert_allclose(dyda[:, j], numeric, atol=2e-4)
    np.testing.assert_array_equal(dyda[:, 6], 0)


def test_svdfit_matches_weighted_least_squares():
    rng = np.random.default_rng(5)
    x = np.linspace(0, 4, 30, dtype=np.float32)
    sig = rng.uniform(0.5, 1.5, 30).astype(np.float32)
    y = (1 + 0.5 * x - 0.25 * x ** 2 + rng.normal(0, 0.1, 30)).astype(np.float32)
    fit = morvane.svdfit(x, y, sig, 3)
    design = np.vander(x.astype(np.float64), 3, increasing=True) / sig[:, None]
    expected = np.linalg.lstsq(design, y / sig.astype(np.float64), rcond=None)[0]
    np.testing.assert_allclose(fit.a, expected, rtol=1e-4)
    np.testing.assert_allclose(morvane.svdvar(fit.v, fit.w), np.linalg.inv(design.T @ design),
                               rtol=1e-3)
    assert fit.chisq == pytest.approx(np.sum((design @ expected - y / sig) ** 2), rel=1e-4)
    # The same basis written in Python.
    poly = morvane.svdfit(x, y, sig, 3, basis=lambda t: np.vander(t, 3, increasing=True))
    np.testing.assert_allclose(poly.a, fit.a, rtol=1e-5)


def test_svdfit_gives_the_minimum_norm_fit_when_underdetermined():
    fit = morvane.svdfit([1, 2], [5, 7], [1, 1], 3)
    np.testing.assert_allclose(fit.a, np.linalg.pinv(np.vander([1.0, 2.0], 3, increasing=True))
                               @ [5, 7], rtol=1e-5, atol=1e-5)


@pytest.mark.parametrize("basis, error, message", [
    (lambda t: 1 / 0, ZeroDivisionError, "division by zero"),
    (lambda t: np.ones(4), ValueError, r"basis returned shape \(4,\), expected \(2, 3\)"),
    ("legendre", ValueError, "'poly' or a callable"),
])
def test_svdfit_basis_errors(basis, error, message):
    with pytest.raises(error, match=message):
        morvane.svdfit([1, 2], [5, 7], [1, 1], 3, basis)


@pytest.mark.parametrize("weighted", [False, True])
def test_fit_matches_scipy_linregress(weighted):
    rng = np.random.default_rng(9)
    x = np.linspace(0, 5, 12, dtype=np.float32)
    y = (2 - 0.75 * x + rng.normal(0, 0.3, 12)).astype(np.float32)
    sig = np.full(12, 0.3, dtype=np.float32) if weighted else None
    r = morvane.fit(x, y, sig)
    ref = st.linregress(x, y)
    assert r.a == pytest.approx(ref.intercept, rel=1e-5)
    assert r.b == pytest.approx(ref.slope, rel=1e-5)
    residual = np.sum((y - ref.intercept - ref.slope * x.astype(float)) ** 2)
    if weighted:
        scale = np.sqrt(residual / 10) / 0.3  # linregress scales by the residuals
        assert r.siga == pytest.approx(ref.intercept_stderr / scale, rel=1e-4)
        assert r.chi2 == pytest.approx(residual / 0.09, rel=1e-4)
        assert r.q == pytest.approx(st.chi2.sf(residual / 0.09, 10), rel=1e-4)
    else:
        assert r.sigb == pytest.approx(ref.stderr, rel=1e-4)
        assert r.siga == pytest.approx(ref.intercept_stderr, rel=1e-4)
        assert r.chi2 == pytest.approx(residual, rel=1e-4) and r.q == 1


def test_regr_inc_follows_a_line_and_passes_its_sums_on():
    x = np.float32([0, 1, 2, 4])
    r = morvane.regr_inc(x, 3 * x + 1)
    np.testing.assert_array_equal(r.b, [0, 3, 3, 3])
    np.testing.assert_array_equal(r.a, [1, 1, 1, 1])
    assert r.ymean[-1] == np.mean(3 * x + 1)
    assert r.sums[0] == 4 and r.sums[1] == x.sum() and r.sums[2] == (3 * x + 1).sum()
    more = morvane.regr_inc(8, 25, r.sums)
    assert more.b == 3 and more.sums[0] == 5


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_fit_many(threads):
    # Fits that never meet the rule (tol < 0) and take all 20000 steps: the
    # whole batch would take seconds.
    x = np.float32([10, 20, 30, 40, 50, 60, 70, 80])
    y = (1000 * np.exp(-x / np.float32(50)) +
         np.random.default_rng(1).normal(0, 5, (4000, 8))).astype(np.float32)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    start = time.perf_counter()
    with pytest.raises(KeyboardInterrupt):
        morvane.fit_many(x, y, None, [800, 60], model="exp", threads=threads, max_iter=20000,
                         tol=-1e30)
    timer.join()
    assert time.perf_counter() - start < 2
