"""The Fourier transforms against numpy.fft, on known signals exactly and on
random data within a float32 tolerance of order log2(n) roundings."""

import numpy as np
import pytest

import morvane

U = 2.0 ** -24


def rand(*shape, seed=0):
    return np.random.default_rng(seed).uniform(-1, 1, shape).astype(np.float32)


def crand(*shape, seed=0):
    return (rand(*shape, seed=seed) + 1j * rand(*shape, seed=seed + 1)).astype(np.complex64)


def assert_close(got, exact, data):
    """Within 4 log2(n) roundings of sum |data|, which bounds every output."""
    n = np.size(data)
    tol = 4 * max(np.log2(n), 1) * U * np.abs(data).sum()
    np.testing.assert_allclose(got, exact, rtol=0, atol=tol)


@pytest.mark.parametrize("n", [1, 2, 8, 64, 1024])
def test_four1_matches_numpy_both_ways(n):
    z = crand(n)
    assert_close(morvane.four1(z, -1), np.fft.fft(z.astype(np.complex128)), z)
    assert_close(morvane.four1(z, 1), n * np.fft.ifft(z.astype(np.complex128)), z)
    assert morvane.four1(z).dtype == np.complex64


@pytest.mark.parametrize("signal, isign, expected", [
    ("impulse", 1, np.ones(8)),
    ("constant", -1, np.r_[8, np.zeros(7)]),
    ("tone", 1, np.r_[0, 0, 0, 8, np.zeros(4)]),
    ("tone", -1, np.r_[np.zeros(5), 8, 0, 0]),
])
def test_four1_on_known_signals(signal, isign, expected):
    j = np.arange(8)
    data = {"impulse": (j == 0).astype(np.complex64), "constant": np.ones(8, np.complex64),
            "tone": np.exp(-2j * np.pi * 3 * j / 8).astype(np.complex64)}[signal]
    np.testing.assert_allclose(morvane.four1(data, isign), expected, atol=1e-5)


@pytest.mark.parametrize("n", [2, 4, 16, 512])
def test_realft_is_the_conjugate_of_rfft_packed(n):
    x = rand(n, seed=n)
    packed = morvane.realft(x)
    reference = np.conj(np.fft.rfft(x.astype(np.float64)))
    assert_close(packed[0], reference[0].real, x)
    assert_close(packed[1], reference[n // 2].real, x)
    assert_close(packed[2::2] + 1j * packed[3::2], reference[1:n // 2], x)
    assert_close(morvane.realft(packed, -1), x * (n / 2), packed)


@pytest.mark.parametrize("shape", [(4,), (4, 8), (2, 4, 8), (1, 1, 2, 2)])
def test_fourn_matches_numpy_fftn(shape):
    z = crand(*shape, seed=3)
    total = int(np.prod(shape))
    assert_close(morvane.fourn(z, -1), np.fft.fftn(z.astype(np.complex128)), z)
    assert_close(morvane.fourn(z, 1), total * np.fft.ifftn(z.astype(np.complex128)), z)


@pytest.mark.parametrize("shape", [(4, 8), (1, 2), (2, 4, 8), (4, 2, 16)])
def test_rlft3_is_the_conjugate_of_rfftn(shape):
    x = rand(*shape, seed=4)
    total = int(np.prod(shape))
    spectrum, speq = morvane.rlft3(x)
    reference = np.conj(np.fft.rfftn(x.astype(np.float64)))
    assert spectrum.shape == shape[:-1] + (shape[-1] // 2,) and speq.shape == shape[:-1]
    assert_close(spectrum, reference[..., :-1], x)
    assert_close(speq, reference[..., -1], x)
    assert_close(morvane.rlft3(spectrum, speq, -1), x * (total / 2), spectrum)


def test_a_real_input_to_four1_is_taken_with_zero_imaginary_parts():
    x = rand(16)
    np.testing.assert_array_equal(morvane.four1(x), morvane.four1(x.astype(np.complex64)))


@pytest.mark.parametrize("call, message", [
    (lambda: morvane.four1(np.ones(6)), "^four1: length is not a power of 2$"),
    (lambda: morvane.four1([]), "^four1: length is not a power of 2$"),
    (lambda: morvane.realft(np.ones(1)), "^realft: length is not a power of 2 of at least 2$"),
    (lambda: morvane.realft(np.ones(12)), "^realft: length is not a power of 2 of at least 2$"),
    (lambda: morvane.fourn(np.ones((4, 3))), "^fourn: a dimension size is not a power of 2$"),
    (lambda: morvane.rlft3(np.ones((4, 6))), "^rlft3: sizes must be powers of 2, the last at least 2$"),
    (lambda: morvane.rlft3(np.ones((3, 4, 4))), "^rlft3: sizes must be powers of 2, the last at least 2$"),
    (lambda: morvane.rlft3(np.ones((4, 1))), "^rlft3: sizes must be powers of 2, the last at least 2$"),
])
def test_bad_lengths_raise_the_librarys_message(call, message):
    with pytest.raises(morvane.NumericalError, match=message):
        call()


@pytest.mark.parametrize("call, error, message", [
    (lambda: morvane.four1(np.ones(4), isign=0), ValueError, "'isign' must be 1 or -1"),
    (lambda: morvane.four1(np.ones(4), isign=2), ValueError, "'isign' must be 1 or -1"),
    (lambda: morvane.four1(np.ones((2, 2))), ValueError, "must be 1-D"),
    (lambda: morvane.rlft3(np.ones(4)), ValueError, "must be 2-D or 3-D"),
    (lambda: morvane.rlft3(np.ones((2, 4)), np.ones(2)), ValueError, "'speq' is an output"),
    (lambda: morvane.rlft3(np.ones((2, 4)), isign=-1), ValueError, "'speq' is required"),
    (lambda: morvane.rlft3(np.ones((2, 4), np.complex64), np.ones(3), -1), ValueError,
     r"'speq' must have shape \(2,\)"),
    (lambda: morvane.four1_inplace(np.ones(4, np.complex128)), TypeError, "dtype complex64"),
    (lambda: morvane.realft_inplace(np.ones(8, np.float32)[::2]), ValueError, "contiguous"),
    (lambda: morvane.fourn_inplace([1j, 2j]), TypeError, "numpy.ndarray"),
])
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


# morvane.fft: NumPy's conventions on the library's transforms.
NORMS = [None, "backward", "ortho", "forward"]


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("axis", [0, 1, -1])
def test_numpy_convention_one_axis_transforms_match_numpy(axis, norm):
    x = rand(4, 8, 16, seed=7)
    z = crand(4, 8, 16, seed=8)
    cases = [(morvane.fft.fft(z, axis=axis, norm=norm), np.fft.fft(z, axis=axis, norm=norm), z),
             (morvane.fft.ifft(z, axis=axis, norm=norm), np.fft.ifft(z, axis=axis, norm=norm), z),
             (morvane.fft.rfft(x, axis=axis, norm=norm), np.fft.rfft(x, axis=axis, norm=norm), x)]
    half = np.fft.rfft(x, axis=axis)
    cases.append((morvane.fft.irfft(half, axis=axis, norm=norm), np.fft.irfft(half, axis=axis, norm=norm),
                  half))
    for got, expected, data in cases:
        assert got.shape == expected.shape
        assert got.dtype == (np.float32 if expected.dtype.kind == "f" else np.complex64)
        scale = np.abs(expected).max() / max(np.abs(data).max(), 1e-30)
        np.testing.assert_allclose(got, expected, rtol=0, atol=64 * U * max(scale, 1) * np.abs(data).max()
                                   * np.log2(data.size))


@pytest.mark.parametrize("norm", NORMS)
@pytest.mark.parametrize("s, axes", [(None, None), (None, (0, 1)), (None, (2, 0)), (None, (1,)),
                                     ((8, 8), None), ((2, 4, 32), None), (None, (0, 1, 2)),
                                     ((2, 1), (0, 2))])
def test_numpy_convention_nd_transforms_match_numpy(s, axes, norm):
    x = rand(4, 8, 16, seed=9)
    z = crand(4, 8, 16, seed=10)
    half = np.fft.rfftn(x, s=s, axes=axes)
    for got, expected, data in [
            (morvane.fft.fftn(z, s, axes, norm), np.fft.fftn(z, s, axes, norm), z),
            (morvane.fft.ifftn(z, s, axes, norm), np.fft.ifftn(z, s, axes, norm), z),
            (morvane.fft.rfftn(x, s, axes, norm), np.fft.rfftn(x, s, axes, norm), x),
            (morvane.fft.irfftn(half, s, axes, norm), np.fft.irfftn(half, s, axes, norm), half),
            # A spectrum that is not Hermitian: NumPy's inverse ignores what it ignores.
            (morvane.fft.irfftn(half + 0.25j, s, axes, norm), np.fft.irfftn(half + 0.25j, s, axes, norm),
             half)]:
        assert got.shape == expected.shape
        scale = np.abs(expected).max() / max(np.abs(data).max(), 1e-30)
        np.testing.assert_allclose(got, expected, rtol=0, atol=64 * U * max(scale, 1) * np.abs(data).max()
                                   * np.log2(data.size))


@pytest.mark.parametrize("shape", [(2, 4, 2, 8), (4, 8, 1), (1,), (2, 1)])
def test_numpy_convention_real_transforms_beyond_rlft3(shape):
    # Four axes, or one point along the last: the complex transform, cut.
    x = rand(*shape, seed=11)
    np.testing.assert_allclose(morvane.fft.rfftn(x), np.fft.rfftn(x), atol=1e-5)
    np.testing.assert_allclose(morvane.fft.irfftn(np.fft.rfftn(x), s=shape), x, atol=1e-5)


def test_numpy_convention_transforms_are_the_library_transforms_rearranged():
    # Unscaled results are the library's bits; 1/n scaling is one exact multiplication.
    z, x = crand(16, seed=12), rand(4, 16, seed=13)
    same = np.testing.assert_array_equal
    same(morvane.fft.fft(z).view(np.uint32), morvane.four1(z, -1).view(np.uint32))
    same(morvane.fft.ifft(z).view(np.uint32), (morvane.four1(z, 1) / np.float32(16)).view(np.uint32))
    same(np.ascontiguousarray(morvane.fft.fft(x, axis=0)).view(np.uint32),
         np.stack([morvane.four1(x[:, j], -1) for j in range(16)], axis=1).view(np.uint32))
    zz = crand(4, 8, seed=14)
    same(morvane.fft.fftn(zz).view(np.uint32), morvane.fourn(zz, -1).view(np.uint32))
    same(morvane.fft.fftn(crand(3, 4, 8, seed=15), axes=(1, 2))[2].view(np.uint32),
         morvane.fourn(crand(3, 4, 8, seed=15)[2], -1).view(np.uint32))
    packed = morvane.realft(x[1])
    half = morvane.fft.rfft(x)[1]
    same(half.real[[0, 8]], packed[:2])
    same(half.real[1:8], packed[2::2])
    same(half.imag[1:8], -packed[3::2])
    spectrum, speq = morvane.rlft3(x)
    same(morvane.fft.rfftn(x), np.conj(np.concatenate([spectrum, speq[:, None]], axis=1)))
    same(morvane.fft.irfft(half), morvane.realft(packed, -1) * np.float32(2 / 16))


@pytest.mark.parametrize("call_, message", [
    (lambda: morvane.fft.fft(np.ones(6)), "fft.fft: axis 0 has length 6, not a power of 2"),
    (lambda: morvane.fft.fft(np.ones((2, 4)), n=12, axis=0), "fft.fft: axis 0 has length 12"),
    (lambda: morvane.fft.ifftn(np.ones((4, 3, 2))), "fft.ifftn: axis 1 has length 3"),
    (lambda: morvane.fft.rfft(np.ones((5, 4)), axis=-2), "fft.rfft: axis 0 has length 5"),
    (lambda: morvane.fft.rfftn(np.ones((4, 4)), s=(4, 10)), "fft.rfftn: axis 1 has length 10"),
    (lambda: morvane.fft.irfft(np.ones(4)), "fft.irfft: axis 0 has output length 6"),
    (lambda: morvane.fft.irfftn(np.ones((3, 5))), "fft.irfftn: axis 0 has length 3"),
    (lambda: morvane.fft.fft(np.ones(0)), "fft.fft: axis 0 has length 0"),
])
def test_numpy_convention_transforms_name_the_axis_that_is_not_a_power_of_two(call_, message):
    with pytest.raises(ValueError, match="^" + message):
        call_()


@pytest.mark.parametrize("call_, error", [
    (lambda: morvane.fft.fft(np.ones(4), norm="unit"), ValueError),
    (lambda: morvane.fft.fft(np.ones(4), axis=1), ValueError),
    (lambda: morvane.fft.fftn(np.ones((4, 4)), axes=(0, 0)), ValueError),
    (lambda: morvane.fft.fftn(np.ones((4, 4)), s=(4,), axes=(0, 1)), ValueError),
    (lambda: morvane.fft.fft(np.ones(4), n=0), ValueError),
    (lambda: morvane.fft.rfft(np.ones(4) + 1j), TypeError),
    (lambda: morvane.fft.fft(["a", "b"]), TypeError),
])
def test_numpy_convention_transforms_refuse_bad_arguments(call_, error):
    with pytest.raises(error):
        call_()


def test_numpy_convention_transforms_leave_their_input_alone_and_follow_strict_mode():
    z, x = crand(4, 8, seed=16), rand(4, 8, seed=17)
    kept = z.copy(), x.copy()
    morvane.fft.fft(z)
    morvane.fft.ifftn(z)
    morvane.fft.irfft(z, n=8)
    morvane.fft.irfftn(z, s=(4, 8))
    for f in (morvane.fft.rfft, morvane.fft.rfftn, morvane.fft.fftn):
        f(x)
    morvane.fft.fftn(z, axes=())
    np.testing.assert_array_equal(z, kept[0])
    np.testing.assert_array_equal(x, kept[1])
    wide = np.float64([0.1, 0.2, 0.3, 0.4])
    np.testing.assert_array_equal(morvane.fft.rfft(wide), morvane.fft.rfft(wide.astype(np.float32)))
    with morvane.strict(), pytest.raises(ValueError, match="^fft.rfft: argument 'a' has float64"):
        morvane.fft.rfft(wide)


def test_the_library_convention_docstrings_say_how_they_differ_from_numpy():
    for name in ["four1", "realft", "fourn", "rlft3"]:
        doc = getattr(morvane, name).__doc__
        assert "Unlike numpy.fft" in doc and "morvane.fft." in doc, name


def test_the_fft_submodule_example():
    import doctest
    runner = doctest.DocTestRunner()
    for t in doctest.DocTestFinder().find(morvane.fft, "morvane.fft", globs={"np": np, "morvane": morvane}):
        runner.run(t)
    failed, attempted = runner.summarize(verbose=False)
    assert failed == 0 and attempted >= 14
