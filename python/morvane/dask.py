"""Whole volumes on Dask: morvane.fit_volume over the blocks of a Dask array.

fit_volume here builds, with map_blocks, one task per spatial block of the
volume; each task is morvane.fit_volume on that block. Every voxel is fitted
on its own, so the maps are bit-identical to morvane.fit_volume of the whole
volume in one process, whatever the blocks, the scheduler (threads,
processes, a distributed cluster) and the order in which the tasks run.

On processes and on a cluster the tasks run in other interpreters: those
import morvane (it must be importable there, from the same build or install),
and a Python callable model must be picklable (a function defined at the top
level of a module they can import).
"""

import numpy as np

from . import volume
from ._optional import require

da = require("dask.array", "morvane.dask")

# Voxels per block when data comes as a NumPy array: enough tasks for every
# worker, and each long enough (tens of milliseconds) to hide the scheduler's
# cost per task.
VOXELS_PER_BLOCK = 16384


def _packed_dtype(m, iterations, status):
    return np.dtype([("a", np.float32, (m,)), ("chisq", np.float32), ("var", np.float32, (m,)),
                     ("iterations", iterations), ("status", status)])


def fit_volume_block(data, *blocks, per_voxel, sig, a0, x, packing, options):
    # One block: fit_volume's five maps packed into one record array. blocks
    # are the blocks of the per-voxel arguments named in per_voxel.
    args = dict(mask=None, sig=sig, a0=a0)
    args.update(zip(per_voxel, blocks))
    mask = args["mask"]
    fits = volume.fit_volume(data, x, args["sig"], args["a0"],
                             mask=None if mask is None else mask[..., 0], **options)
    out = np.empty(data.shape[:3], dtype=packing)
    for name in packing.names:
        out[name] = getattr(fits, name)
    return out


def field_of(packed, name):
    # A contiguous copy: a field of a record array is a strided view.
    return np.ascontiguousarray(packed[name])


def _blocks(data):
    if isinstance(data, da.Array):
        return data
    voxels = VOXELS_PER_BLOCK * data.shape[3] * data.dtype.itemsize
    chunks = da.core.normalize_chunks(("auto",) * 3 + (-1,), data.shape, limit=voxels,
                                      dtype=data.dtype)
    return da.from_array(data, chunks=chunks)


def fit_volume(data, x, sig, a0, mask=None, model="gauss", hold=None, max_iter=200, tol=1e-3,
               quiet_steps=4, threads=1):
    """fit_volume(data, x, sig, a0, mask=None, model='gauss', hold=None, max_iter=200, tol=1e-3, quiet_steps=4, threads=1) -> FitBatch of Dask arrays

    morvane.fit_volume on a Dask array data of shape (X, Y, Z, T), block by
    block: the result is a FitBatch(a, chisq, var, iterations, status) of Dask
    arrays, chunked as data is in space, bit-identical once computed to
    morvane.fit_volume of the whole volume. Compute the five together, so that
    each block is fitted once: FitBatch(*dask.compute(*result)).

    data may be chunked in any way in space; along T it is taken whole
    (rechunked to one chunk if it is not). A NumPy array is split into blocks of
    about 16384 voxels. mask (X, Y, Z) and a per-voxel sig (data's shape) or
    a0 (X, Y, Z, M) may be NumPy or Dask arrays; they are split as data is. The
    other arguments are morvane.fit_volume's, except threads, which is the
    number of threads of each task and defaults to 1: the scheduler already
    runs a task on each of its threads or workers.

    >>> import dask
    >>> x = np.float32([10, 20, 30, 40])
    >>> data = np.broadcast_to(100 * np.exp(-x / 50), (4, 4, 2, 4)).astype(np.float32)
    >>> blocks = dask.array.from_array(data, chunks=(2, 2, 1, 4))
    >>> lazy = morvane.dask.fit_volume(blocks, x, None, [90, 40], model='exp')
    >>> a, chisq, var, iterations, status = dask.compute(*lazy, scheduler='threads')
    >>> print(a.shape, np.round(a[3, 3, 1], 2), int(status.max()))
    (4, 4, 2, 2) [100.  50.] 0
    """
    fn = "morvane.dask.fit_volume"
    from . import FitBatch, fit_many

    if not isinstance(data, da.Array):
        data = np.asarray(data)
    volume.check_data(fn, data)
    data = _blocks(data)
    data = data.rechunk({3: -1})
    space, n = data.shape[:3], data.shape[3]
    x = volume.float32(x, fn, "x")
    volume.check_abscissae(fn, x, n)
    space_chunks = data.chunks[:3]

    # Every array argument split along data's blocks, with one chunk along its
    # last axis: map_blocks pairs the blocks of 4-D arrays by their indices.
    def split(v, last):
        return da.asarray(v).rechunk(space_chunks + ((last,),))

    if mask is not None:
        if isinstance(mask, da.Array):
            volume.check_mask_shape(fn, mask.shape, space)
        else:
            mask = volume.inside_mask(fn, mask, space)
        mask = split(mask[..., None], 1)
    if sig is not None:
        if not isinstance(sig, da.Array):
            sig = volume.float32(sig, fn, "sig")
        if volume.per_voxel(fn, "sig", sig.shape, space, n):
            sig = split(sig, n)
    if not isinstance(a0, da.Array):
        a0 = volume.float32(a0, fn, "a0")
    m = a0.shape[-1] if a0.ndim else 0
    if volume.per_voxel(fn, "a0", a0.shape, space, None):
        a0 = split(a0, m)

    options = dict(model=model, hold=hold, max_iter=max_iter, tol=tol, quiet_steps=quiet_steps,
                   threads=threads)
    # The types of fit_many's results, from a fit of no series.
    empty = fit_many(x, np.zeros((0, n), np.float32), None, np.ones(m, np.float32), **options)
    packing = _packed_dtype(m, empty.iterations.dtype, empty.status.dtype)

    # The per-voxel arguments go block by block, the others whole to every task.
    per_voxel = {k: v for k, v in (("mask", mask), ("sig", sig), ("a0", a0))
                 if isinstance(v, da.Array)}
    packed = da.map_blocks(fit_volume_block, data, *per_voxel.values(), per_voxel=tuple(per_voxel),
                           sig=None if "sig" in per_voxel else sig,
                           a0=None if "a0" in per_voxel else a0, x=x, packing=packing,
                           options=options, drop_axis=3, chunks=space_chunks,
                           meta=np.empty((0, 0, 0), packing))
    per_parameter = space_chunks + ((m,),)
    maps = {}
    for name in packing.names:
        base, per_m = packing[name].base, bool(packing[name].shape)
        maps[name] = packed.map_blocks(field_of, name,
                                       chunks=per_parameter if per_m else space_chunks,
                                       new_axis=3 if per_m else None,
                                       meta=np.empty((0,) * (4 if per_m else 3), base))
    return FitBatch(**maps)
