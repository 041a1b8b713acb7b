"""Whole volumes: one fit per voxel of an (X, Y, Z, T) array, inside a mask.

fit_volume checks the volume's arguments against its shape and fits every
series inside the mask with fit_many in one call, each independently: a
voxel's result is the one fit_many gives its series alone.
"""

import numpy as np

# The volume axes: three in space, then the series.
SPACE = 3


def float32(value, fn, name):
    """value as a C-contiguous float32 array, converted as every routine of the
    module converts its arguments (exactly, or a ValueError naming fn and name)."""
    from . import _morvane

    return _morvane._as_float32(value, fn, name)


def check_mask_shape(fn, shape, space):
    if tuple(shape) != tuple(space):
        raise ValueError(f"{fn}: argument 'mask' must have shape {tuple(space)} (the volume's "
                         f"space), got {tuple(shape)}")


def inside_mask(fn, mask, space):
    """The boolean map of the voxels to fit: every voxel for None, else the
    non-zero entries of a mask of shape space (booleans or numbers)."""
    if mask is None:
        return None
    m = np.asarray(mask)
    check_mask_shape(fn, m.shape, space)
    if m.dtype == np.bool_:
        return m
    if m.dtype.kind not in "iuf":
        raise TypeError(f"{fn}: argument 'mask' must hold booleans or numbers, not {m.dtype}")
    if m.dtype.kind == "f" and np.isnan(m).any():
        raise ValueError(f"{fn}: argument 'mask' has NaN values; a voxel is in the mask when its "
                         "value is non-zero")
    return m != 0


def per_voxel(fn, name, shape, space, last):
    """Whether an argument of this shape (sig, a0) is given per voxel,
    space + (last,), rather than once for every voxel, (last,). last None
    takes any length (the number of parameters)."""
    shape = tuple(shape)
    if len(shape) == 1 and (last is None or shape[0] == last):
        return False
    if len(shape) == SPACE + 1 and shape[:SPACE] == tuple(space) and (
            last is None or shape[SPACE] == last):
        return True
    tail = "M" if last is None else str(last)
    whole = ", ".join([str(d) for d in space] + [tail])
    raise ValueError(f"{fn}: argument '{name}' must have shape ({tail},) or ({whole}), got {shape}")


def check_abscissae(fn, x, n):
    shape = np.shape(x)
    if shape != (n,):
        raise ValueError(f"{fn}: argument 'x' must have shape ({n},) (one abscissa per point of "
                         f"the series), got {shape}")


def check_data(fn, data):
    if data.ndim != SPACE + 1:
        raise ValueError(f"{fn}: argument 'data' must be 4-D (X, Y, Z, T), got shape {data.shape}")


def fit_volume(data, x, sig, a0, mask=None, model="gauss", hold=None, max_iter=200, tol=1e-3,
               quiet_steps=4, threads=None, progress=False):
    """fit_volume(data, x, sig, a0, mask=None, model='gauss', hold=None, max_iter=200, tol=1e-3, quiet_steps=4, threads=None, progress=False) -> FitBatch(a, chisq, var, iterations, status)

    One fit per voxel of data, an (X, Y, Z, T) array whose voxel (i, j, k)
    holds the series data[i, j, k, :] at the T abscissae x. sig is None (all
    ones), (T,) or data's shape; a0 is (M,) or (X, Y, Z, M). mask is None
    (every voxel) or an (X, Y, Z) array of booleans or numbers: the voxels
    whose value is non-zero are fitted. The other arguments are fit_many's.

    Returns fit_many's FitBatch with maps of shape (X, Y, Z) (plus M for a and
    var). Outside the mask a, var and chisq are NaN, iterations 0 and status
    FitStatus.MASKED; inside, each voxel holds what fit_many gives its series.

    >>> x = np.float32([10, 20, 30, 40])
    >>> data = np.zeros((2, 1, 1, 4), np.float32)
    >>> data[0, 0, 0] = 100 * np.exp(-x / 50)
    >>> maps = morvane.fit_volume(data, x, None, [90, 40], mask=[[[True]], [[False]]], model='exp')
    >>> print(np.round(maps.a[:, 0, 0], 2), maps.status[:, 0, 0].tolist())
    [[100.  50.]
     [ nan  nan]] [0, 5]
    """
    from . import fit_many  # defined by the package after this module

    fn = "fit_volume"
    data = float32(data, fn, "data")
    check_data(fn, data)
    space, n = data.shape[:SPACE], data.shape[SPACE]
    x = float32(x, fn, "x")
    check_abscissae(fn, x, n)
    inside = inside_mask(fn, mask, space)
    a0 = float32(a0, fn, "a0")
    per_voxel(fn, "a0", a0.shape, space, None)
    if sig is not None:
        sig = float32(sig, fn, "sig")
        per_voxel(fn, "sig", sig.shape, space, n)
    # fit_many leaves the series outside the mask out: NaN, 0 iterations, MASKED.
    return fit_many(x, data, sig, a0, model=model, hold=hold, max_iter=max_iter, tol=tol,
                    quiet_steps=quiet_steps, threads=threads, progress=progress, mask=inside)
