"""Dense kernels, SVD and its uses, Gauss-Jordan, covariance reordering and
Jacobi against NumPy's float64 linear algebra, with float32 tolerances."""

import numpy as np
import pytest

import morvane

U = 2.0 ** -24


def rand(*shape, seed=1):
    return np.random.default_rng(seed).uniform(-1, 1, shape).astype(np.float32)


def f64(a):
    return np.asarray(a, dtype=np.float64)


def assert_close_to_float64(got, exact, scale, terms):
    """float32 sums of `terms` products: within about 2 * terms roundings of `scale`."""
    error = np.abs(got - exact)
    assert np.all(error <= 2 * terms * U * scale), np.max(error / np.maximum(scale, 1e-30))


@pytest.mark.parametrize("rows, inner, cols", [(3, 4, 2), (1, 7, 5), (6, 1, 6), (2, 0, 3)])
def test_matrix_matrix_mult_is_the_product(rows, inner, cols):
    a, b = rand(rows, inner, seed=2), rand(inner, cols, seed=3)
    got = morvane.matrix_matrix_mult(a, b)
    assert got.shape == (rows, cols) and got.dtype == np.float32
    assert_close_to_float64(got, f64(a) @ f64(b), np.abs(f64(a)) @ np.abs(f64(b)), inner)


def test_the_other_dense_kernels():
    a, x = rand(4, 6), rand(6, seed=5)
    aat = morvane.transposematrix_matrix_mult(a)
    np.testing.assert_array_equal(aat, aat.T)
    assert_close_to_float64(aat, f64(a) @ f64(a).T, np.abs(f64(a)) @ np.abs(f64(a)).T, 6)
    assert_close_to_float64(morvane.matrix_vector_mult(a, x), f64(a) @ f64(x),
                            np.abs(f64(a)) @ np.abs(f64(x)), 6)
    assert morvane.vector_vector_mult(x, x) == pytest.approx(f64(x) @ f64(x), rel=12 * U)
    np.testing.assert_array_equal(morvane.matrix_transpose(a), a.T)
    d = rand(4, seed=6)
    np.testing.assert_array_equal(morvane.diagmatrix_matrix_mult(d, a), d[:, None] * a)


@pytest.mark.parametrize("m, n", [(5, 3), (3, 5), (4, 4), (1, 3), (6, 1)])
def test_svdcmp_decomposes(m, n):
    a = rand(m, n, seed=m * 10 + n)
    u, w, v = morvane.svdcmp(a)
    assert (u.shape, w.shape, v.shape) == ((m, n), (n,), (n, n))
    np.testing.assert_allclose(f64(u) @ np.diag(w) @ f64(v).T, a, atol=1e-5)
    np.testing.assert_allclose(f64(v).T @ f64(v), np.eye(n), atol=1e-5)
    np.testing.assert_allclose(np.sort(w)[::-1][:min(m, n)],
                               np.linalg.svd(f64(a), compute_uv=False), atol=1e-5)


def test_svbksb_and_svdvar_solve_least_squares():
    a, b = rand(7, 3, seed=8), rand(7, seed=9)
    u, w, v = morvane.svdcmp(a)
    x = morvane.svbksb(u, w, v, b)
    np.testing.assert_allclose(x, np.linalg.lstsq(f64(a), f64(b), rcond=None)[0], atol=1e-5)
    cvm = morvane.svdvar(v, w)
    np.testing.assert_allclose(cvm, np.linalg.inv(f64(a).T @ f64(a)), rtol=1e-4, atol=1e-5)
    # A zero in w leaves its direction out.
    w0 = w.copy()
    w0[np.argmin(w0)] = 0
    keep = w0 != 0
    x0 = morvane.svbksb(u, w0, v, b)
    expected = f64(v)[:, keep] @ ((f64(u)[:, keep].T @ f64(b)) / f64(w0)[keep])
    np.testing.assert_allclose(x0, expected, atol=1e-5)


@pytest.mark.parametrize("a, expected", [
    ([[4, 7], [2, 6]], np.linalg.inv([[4.0, 7], [2, 6]])),
    ([[1, 1], [1, 1]], np.full((2, 2), 0.25)),
    (np.zeros((3, 3)), np.zeros((3, 3))),
    (np.diag([1e6, 1]), np.diag([1e-6, 1])),
    (np.diag([1e6, 0.99]), np.diag([1e-6, 0])),
])
def test_getInverseMatrixUsingSVD_inverts_or_pseudo_inverts(a, expected):
    a = np.asarray(a, dtype=np.float32)
    got = morvane.getInverseMatrixUsingSVD(a)
    np.testing.assert_allclose(got, expected, rtol=1e-5, atol=1e-6)
    b = rand(5, 5, seed=4)
    np.testing.assert_allclose(morvane.getInverseMatrixUsingSVD(b), np.linalg.inv(f64(b)),
                               rtol=1e-3, atol=1e-4)


@pytest.mark.parametrize("b_shape", [None, (5,), (5, 3)])
def test_gaussj_inverts_and_solves(b_shape):
    a = rand(5, 5, seed=11) + 3 * np.eye(5, dtype=np.float32)
    b = None if b_shape is None else rand(*b_shape, seed=12)
    a_before = a.copy()
    ainv, x = morvane.gaussj(a, b)
    np.testing.assert_array_equal(a, a_before)
    np.testing.assert_allclose(ainv, np.linalg.inv(f64(a)), atol=1e-5)
    if b is None:
        assert x is None
    else:
        assert x.shape == b.shape
        np.testing.assert_allclose(x, np.linalg.solve(f64(a), f64(b)), atol=1e-5)


def test_jacobi_and_eigsrt_diagonalise_a_symmetric_matrix():
    s = rand(6, 6, seed=13)
    a = (s + s.T) / 2
    d, v, nrot = morvane.jacobi(a)
    assert nrot > 0
    np.testing.assert_allclose(f64(a) @ f64(v), f64(v) * f64(d), atol=1e-5)
    ds, vs = morvane.eigsrt(d, v)
    assert np.all(np.diff(ds) <= 0)
    np.testing.assert_allclose(ds, np.linalg.eigvalsh(f64(a))[::-1], atol=1e-5)
    np.testing.assert_array_equal(vs, v[:, np.argsort(-d, kind="stable")])
    # Only the upper triangle is read.
    lower_changed = np.where(np.tri(6, k=-1, dtype=bool), 99, a).astype(np.float32)
    np.testing.assert_array_equal(morvane.jacobi(lower_changed).d, d)


@pytest.mark.parametrize("ia, expected", [
    ([1, 0, 1], [[1, 0, 2], [0, 0, 0], [2, 0, 3]]),
    ([0, 1, 1], [[0, 0, 0], [0, 1, 2], [0, 2, 3]]),
    ([1, 1, 0], [[1, 2, 0], [2, 3, 0], [0, 0, 0]]),
    ([0, 0, 0], np.zeros((3, 3))),
])
def test_covsrt_spreads_the_fitted_block(ia, expected):
    covar = np.array([[1, 2, 9], [2, 3, 9], [9, 9, 9]], dtype=np.float32)
    np.testing.assert_array_equal(morvane.covsrt(covar, ia), expected)


def test_pythag_and_fpoly():
    a, b = rand(20, seed=14) * 1e20, rand(20, seed=15) * 1e20
    np.testing.assert_allclose(morvane.pythag(a, b), np.hypot(f64(a), f64(b)), rtol=4 * U)
    assert morvane.pythag(2e38, 2e38) == pytest.approx(np.hypot(2e38, 2e38), rel=4 * U)
    np.testing.assert_array_equal(morvane.fpoly([2, -0.5], 4), [[1, 2, 4, 8], [1, -0.5, 0.25, -0.125]])
