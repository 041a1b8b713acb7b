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
