"""Fourier transforms with numpy.fft's names, signs, scaling and layouts.

The forward transforms use the negative exponent, X[k] = sum over j of
x[j] exp(-2 pi i jk/n); the inverses the positive one, scaled by 1/n;
norm="ortho" scales both ways by 1/sqrt(n), norm="forward" the forward
transform by 1/n. Spectra are laid out as NumPy lays them out (frequency 0
first, rfft's n//2 + 1 values of the half spectrum), and n, axis, s and axes
choose, crop and zero-pad the transformed axes as in numpy.fft.

They are the library's transforms (four1, realft, fourn, rlft3) in float32:
every length must be a power of 2 (another is a ValueError naming the axis),
results are complex64 or float32 (numpy.fft computes in float64), and the
unscaled results are those routines' bits, rearranged (the conjugate of the
positive-exponent rlft3, realft's packed half spectrum unpacked; irfftn is
fourn's inverse over the other axes, then realft's). A scale is
one float32 multiplication by the float32 nearest 1/n or 1/sqrt(n), exact for
1/n. Inputs are converted as for every morvane routine (set_strict).

>>> import numpy as np, morvane
>>> x = np.float32([1, 2, 3, 4])
>>> print(morvane.fft.fft(x))
[10.+0.j -2.+2.j -2.+0.j -2.-2.j]
>>> print(morvane.fft.irfft(morvane.fft.rfft(x)))
[1. 2. 3. 4.]
"""

import operator

import numpy as _np
from numpy.fft import fftfreq, fftshift, ifftshift, rfftfreq  # noqa: F401 (index helpers)

from . import _morvane

__all__ = ["fft", "ifft", "rfft", "irfft", "fft2", "ifft2", "rfft2", "irfft2", "fftn", "ifftn",
           "rfftn", "irfftn", "fftfreq", "rfftfreq", "fftshift", "ifftshift"]

_NORMS = (None, "backward", "ortho", "forward")


def _scale(norm, n, inverse):
    """The factor of a transform of n points, or None for none."""
    if norm not in _NORMS:
        raise ValueError(f'Invalid norm value {norm!r}; should be "backward", "ortho" or "forward".')
    if norm == "ortho":
        return 1 / _np.sqrt(n)
    if (norm == "forward") != inverse:
        return 1 / n
    return None


def _scaled(values, factor):
    """values (float32 or complex64, owned) times float32(factor), each real
    component by itself."""
    if factor is not None:
        flat = values.view(_np.float32) if values.dtype == _np.complex64 else values
        flat *= _np.float32(factor)
    return values


def _axes(name, ndim, s, axes):
    """The transformed axes (non-negative, in order) and their lengths
    (None where the input's length stays)."""
    if axes is None:
        axes = range(-len(s), 0) if s is not None else range(ndim)
    axes = [operator.index(a) for a in axes]
    for a in axes:
        if not -ndim <= a < ndim:
            raise ValueError(f"{name}: axis {a} is out of bounds for an array of dimension {ndim}")
    axes = [a % ndim for a in axes]
    if len(set(axes)) != len(axes):
        raise ValueError(f"{name}: axes {tuple(axes)} repeat an axis")
    if s is None:
        s = [None] * len(axes)
    s = [None if n is None else operator.index(n) for n in s]
    if len(s) != len(axes):
        raise ValueError(f"{name}: s and axes must have the same length")
    return axes, s


def _resized(x, axis, n):
    """x cropped or zero-padded to n along axis, as numpy.fft does."""
    if n is None or n == x.shape[axis]:
        return x
    if n < 1:
        raise ValueError(f"Invalid number of FFT data points ({n}) specified.")
    if n < x.shape[axis]:
        return x[(slice(None),) * axis + (slice(0, n),)]
    pad = [(0, 0)] * x.ndim
    pad[axis] = (0, n - x.shape[axis])
    return _np.pad(x, pad)


def _power_of_two(name, axis, n, what="length"):
    if n < 1 or n & (n - 1):
        raise ValueError(f"{name}: axis {axis} has {what} {n}, not a power of 2 "
                         "(the library's transforms take powers of 2 only)")


def _last(x, axes):
    """x with axes moved to the end (in their order), as a fresh C-contiguous
    array of its dtype."""
    return _np.array(_np.moveaxis(x, axes, range(x.ndim - len(axes), x.ndim)), order="C")


def _back(y, axes):
    return _np.moveaxis(y, range(y.ndim - len(axes), y.ndim), axes)


def _input(name, a, real, norm):
    """a converted as every morvane routine converts (possibly the caller's
    own array: it is only read), once norm is known to be valid."""
    _scale(norm, 1, False)
    convert = _morvane._float32 if real else _morvane._complex64
    return convert(a, name, "a")


def _complex_nd(name, a, s, axes, norm, inverse):
    x = _input(name, a, False, norm)
    axes, s = _axes(name, x.ndim, s, axes)
    for axis, n in zip(axes, s):
        x = _resized(x, axis, n)
        _power_of_two(name, axis, x.shape[axis])
    if not axes:
        return _np.array(x, order="C")
    y = _last(x, axes)
    isign = 1 if inverse else -1
    if len(axes) == 1:
        _morvane._four1_rows(y.reshape(-1, y.shape[-1]), isign)
    else:
        _morvane._fourn_blocks(y, len(axes), isign)
    return _back(_scaled(y, _scale(norm, _np.prod([x.shape[a] for a in axes]), inverse)), axes)


def _real_forward(name, a, s, axes, norm):
    x = _input(name, a, True, norm)
    axes, s = _axes(name, x.ndim, s, axes)
    if not axes:
        raise ValueError(f"{name}: no axis to transform")
    for axis, n in zip(axes, s):
        x = _resized(x, axis, n)
        _power_of_two(name, axis, x.shape[axis])
    y = _last(x, axes)
    n = y.shape[-1]
    total = int(_np.prod(y.shape[y.ndim - len(axes):]))
    if len(axes) == 1 and n > 1:
        # realft's packed half spectrum of the positive exponent: F_0, F_(n/2),
        # then Re, Im F_k; NumPy's X_k is its conjugate.
        _morvane._realft_rows(y.reshape(-1, n), 1)
        out = _np.zeros(y.shape[:-1] + (n // 2 + 1,), _np.complex64)
        parts = out.view(_np.float32).reshape(out.shape + (2,))
        parts[..., 0, 0] = y[..., 0]
        parts[..., n // 2, 0] = y[..., 1]
        parts[..., 1:n // 2, 0] = y[..., 2::2]
        parts[..., 1:n // 2, 1] = -y[..., 3::2]
    elif len(axes) in (2, 3) and n > 1:
        # rlft3's spectrum and its n/2 plane (speq), conjugated.
        out = _np.empty(y.shape[:-1] + (n // 2 + 1,), _np.complex64)
        k = len(axes)
        for index in _np.ndindex(y.shape[:-k]):
            spectrum, speq = _morvane.rlft3(y[index])
            out[index + (Ellipsis, slice(0, n // 2))] = spectrum
            out[index + (Ellipsis, n // 2)] = speq
        _np.conjugate(out, out=out)
    else:
        # One point along the last axis, or more axes than rlft3 has: the
        # complex transform of the real values, cut to the half spectrum.
        z = y.astype(_np.complex64)
        _morvane._fourn_blocks(z, len(axes), -1)
        out = _np.array(z[..., :n // 2 + 1], order="C")
    return _back(_scaled(out, _scale(norm, total, False)), axes)


def _real_inverse(name, a, s, axes, norm):
    x = _input(name, a, False, norm)
    axes, s = _axes(name, x.ndim, s, axes)
    if not axes:
        raise ValueError(f"{name}: no axis to transform")
    lengths = [x.shape[axis] if n is None else n for axis, n in zip(axes, s)]
    if s[-1] is None:
        lengths[-1] = 2 * (x.shape[axes[-1]] - 1)
    for axis, n in zip(axes, lengths):
        _power_of_two(name, axis, n, "output length" if axis == axes[-1] else "length")
    for axis, n in zip(axes[:-1], lengths[:-1]):
        x = _resized(x, axis, n)
    n = lengths[-1]
    x = _resized(x, axes[-1], n // 2 + 1)
    y = _last(x, axes)
    total = int(_np.prod(lengths))
    # As numpy.fft.irfftn defines it: the complex inverse over the other axes
    # (fourn), then the real inverse along the last (realft, n/2 times the
    # data, from its packed layout), whose frequencies 0 and n/2 keep only
    # their real parts. (rlft3's inverse would read a spectrum that is not
    # Hermitian otherwise.)
    k = len(axes)
    if k > 1:
        z = _np.array(_np.moveaxis(y, -1, 0), order="C")
        _morvane._fourn_blocks(z, k - 1, 1)
        y = _np.moveaxis(z, 0, -1)
    factor = _scale(norm, total, True)
    if n == 1:
        out = _np.array(y.real, order="C")
    else:
        out = _np.empty(y.shape[:-1] + (n,), _np.float32)
        out[..., 0] = y[..., 0].real
        out[..., 1] = y[..., n // 2].real
        out[..., 2::2] = y[..., 1:n // 2].real
        out[..., 3::2] = -y[..., 1:n // 2].imag
        _morvane._realft_rows(out.reshape(-1, n), -1)
        factor = 2 * (factor or 1)
    return _back(_scaled(out, factor), axes)


def fft(a, n=None, axis=-1, norm=None):
    """fft(a, n=None, axis=-1, norm=None) -> complex64 array

    The one-dimensional transform along axis, as numpy.fft.fft: four1 with
    isign=-1 on each line. n crops or zero-pads the axis; its length must be a
    power of 2.

    >>> print(morvane.fft.fft([1, 0, 0, 0]))
    [1.+0.j 1.+0.j 1.+0.j 1.+0.j]
    """
    return _complex_nd("fft.fft", a, None if n is None else [n], [axis], norm, inverse=False)


def ifft(a, n=None, axis=-1, norm=None):
    """ifft(a, n=None, axis=-1, norm=None) -> complex64 array

    The inverse of fft, as numpy.fft.ifft: four1 with isign=+1, times 1/n.

    >>> print(morvane.fft.ifft([4, 0, 0, 0]))
    [1.+0.j 1.+0.j 1.+0.j 1.+0.j]
    """
    return _complex_nd("fft.ifft", a, None if n is None else [n], [axis], norm, inverse=True)


def rfft(a, n=None, axis=-1, norm=None):
    """rfft(a, n=None, axis=-1, norm=None) -> complex64 array

    The transform of real values along axis, the n//2 + 1 frequencies from 0
    up to n/2, as numpy.fft.rfft: realft's packed spectrum, unpacked and
    conjugated.

    >>> print(morvane.fft.rfft([1, 2, 3, 4]))
    [10.+0.j -2.+2.j -2.+0.j]
    """
    return _real_forward("fft.rfft", a, None if n is None else [n], [axis], norm)


def irfft(a, n=None, axis=-1, norm=None):
    """irfft(a, n=None, axis=-1, norm=None) -> float32 array

    The inverse of rfft, as numpy.fft.irfft: n real values (by default
    2 * (m - 1) for m input values; a power of 2) from the half spectrum,
    by realft with isign=-1. The imaginary parts of the frequencies 0 and n/2
    are ignored.

    >>> print(morvane.fft.irfft([10, -2 + 2j, -2]))
    [1. 2. 3. 4.]
    """
    return _real_inverse("fft.irfft", a, None if n is None else [n], [axis], norm)


def fftn(a, s=None, axes=None, norm=None):
    """fftn(a, s=None, axes=None, norm=None) -> complex64 array

    The transform over axes (all by default, the last len(s) with s), as
    numpy.fft.fftn: fourn with isign=-1 on each block of those axes.

    >>> print(morvane.fft.fftn(np.ones((2, 2))).real)
    [[4. 0.]
     [0. 0.]]
    """
    return _complex_nd("fft.fftn", a, s, axes, norm, inverse=False)


def ifftn(a, s=None, axes=None, norm=None):
    """ifftn(a, s=None, axes=None, norm=None) -> complex64 array

    The inverse of fftn, as numpy.fft.ifftn: fourn with isign=+1, times 1/N
    for N points.

    >>> print(morvane.fft.ifftn([[4, 0], [0, 0]]).real)
    [[1. 1.]
     [1. 1.]]
    """
    return _complex_nd("fft.ifftn", a, s, axes, norm, inverse=True)


def rfftn(a, s=None, axes=None, norm=None):
    """rfftn(a, s=None, axes=None, norm=None) -> complex64 array

    The transform of real values over axes, the last of them halved to
    n//2 + 1 frequencies, as numpy.fft.rfftn: rfft for one axis, the
    conjugate of rlft3's spectrum with its n/2 plane for two or three (more
    axes, or one point along the last: fourn on the values, cut).

    >>> print(morvane.fft.rfftn(np.ones((2, 4))).real)
    [[8. 0. 0.]
     [0. 0. 0.]]
    """
    return _real_forward("fft.rfftn", a, s, axes, norm)


def irfftn(a, s=None, axes=None, norm=None):
    """irfftn(a, s=None, axes=None, norm=None) -> float32 array

    The inverse of rfftn, as numpy.fft.irfftn: fourn's inverse over all axes
    but the last, then irfft's realft along it (so that a spectrum that is
    not Hermitian gives NumPy's result). The last output length is by
    default 2 * (m - 1).

    >>> print(morvane.fft.irfftn([[8, 0, 0], [0, 0, 0]]))
    [[1. 1. 1. 1.]
     [1. 1. 1. 1.]]
    """
    return _real_inverse("fft.irfftn", a, s, axes, norm)


def fft2(a, s=None, axes=(-2, -1), norm=None):
    """fft2(a, s=None, axes=(-2, -1), norm=None) -> complex64 array

    fftn over two axes, as numpy.fft.fft2.

    >>> print(morvane.fft.fft2(np.eye(2)).real)
    [[2. 0.]
     [0. 2.]]
    """
    return _complex_nd("fft.fft2", a, s, axes, norm, inverse=False)


def ifft2(a, s=None, axes=(-2, -1), norm=None):
    """ifft2(a, s=None, axes=(-2, -1), norm=None) -> complex64 array

    ifftn over two axes, as numpy.fft.ifft2.

    >>> print(morvane.fft.ifft2([[2, 0], [0, 2]]).real)
    [[1. 0.]
     [0. 1.]]
    """
    return _complex_nd("fft.ifft2", a, s, axes, norm, inverse=True)


def rfft2(a, s=None, axes=(-2, -1), norm=None):
    """rfft2(a, s=None, axes=(-2, -1), norm=None) -> complex64 array

    rfftn over two axes, as numpy.fft.rfft2.

    >>> print(morvane.fft.rfft2(np.ones((2, 2))).real)
    [[4. 0.]
     [0. 0.]]
    """
    return _real_forward("fft.rfft2", a, s, axes, norm)


def irfft2(a, s=None, axes=(-2, -1), norm=None):
    """irfft2(a, s=None, axes=(-2, -1), norm=None) -> float32 array

    irfftn over two axes, as numpy.fft.irfft2.

    >>> print(morvane.fft.irfft2([[4, 0], [0, 0]]))
    [[1. 1.]
     [1. 1.]]
    """
    return _real_inverse("fft.irfft2", a, s, axes, norm)
