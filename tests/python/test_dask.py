"""morvane.dask.fit_volume: the maps of fit_volume in one process, bit for bit,
on Dask's threads and processes and on a distributed cluster of two worker
processes on 127.0.0.1."""

import numpy as np
import pytest

import morvane
from conftest import assert_same_batch
from test_volume import TE, decays

dask = pytest.importorskip("dask", reason="morvane.dask needs Dask (Debian's python3-dask)")
import dask.array as da  # noqa: E402

import morvane.dask  # noqa: E402


@pytest.fixture(scope="module")
def volume():
    rng = np.random.default_rng(7)
    shape = (6, 5, 3)
    data = decays(shape, seed=7)
    data[0, 0, 0, 3] = np.nan  # a voxel that does not fit
    mask = rng.random(shape) < 0.7
    a0 = np.stack([rng.uniform(800, 1200, shape), rng.uniform(40, 100, shape)], -1).astype(np.float32)
    sig = rng.uniform(5, 20, data.shape).astype(np.float32)
    return data, mask, a0, sig


def assert_same_maps(lazy, expected):
    got = dask.compute(*lazy) if isinstance(lazy.a, da.Array) else lazy
    for name, g in zip(morvane.FitBatch._fields, got):
        assert isinstance(g, np.ndarray), name
    assert_same_batch(got, expected)


def test_blocks_on_threads_give_the_one_process_maps(volume):
    data, mask, a0, sig = volume
    expected = morvane.fit_volume(data, TE, sig, a0, mask=mask, model="exp")
    # Uneven blocks, the series split across chunks, per-voxel arguments as
    # NumPy and as Dask arrays of other chunks.
    lazy = morvane.dask.fit_volume(da.from_array(data, chunks=(4, 2, 2, 3)), TE, sig,
                                   da.from_array(a0, chunks=(3, 3, 1, 1)),
                                   mask=da.from_array(mask, chunks=2), model="exp")
    assert lazy.a.chunks == ((4, 2), (2, 2, 1), (2, 1), (2,))
    assert lazy.status.chunks == ((4, 2), (2, 2, 1), (2, 1))
    with dask.config.set(scheduler="threads"):
        assert_same_maps(lazy, expected)
    # A NumPy volume, and the shared arguments.
    expected = morvane.fit_volume(data, TE, None, [900, 60], mask=mask, model="exp")
    with dask.config.set(scheduler="threads"):
        assert_same_maps(morvane.dask.fit_volume(data, TE, None, [900, 60], mask=mask,
                                                 model="exp"), expected)


def test_blocks_on_processes_give_the_one_process_maps(volume):
    data, mask, _, _ = volume
    expected = morvane.fit_volume(data, TE, None, [900, 60], mask=mask, model="exp")
    lazy = morvane.dask.fit_volume(da.from_array(data, chunks=(3, 5, 3, 8)), TE, None, [900, 60],
                                   mask=mask, model="exp")
    with dask.config.set(scheduler="processes", num_workers=2):
        assert_same_maps(lazy, expected)


# Debian's tornado and distributed warn of each other's deprecations.
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_a_distributed_cluster_of_two_worker_processes_gives_the_one_process_maps(volume):
    distributed = pytest.importorskip(
        "distributed", reason="the cluster test needs distributed (Debian's python3-distributed)")
    data, mask, a0, _ = volume
    expected = morvane.fit_volume(data, TE, None, a0, mask=mask, model="exp")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        lazy = morvane.dask.fit_volume(da.from_array(data, chunks=(2, 5, 3, 8)), TE, None, a0,
                                       mask=mask, model="exp")
        got = client.compute(list(lazy), sync=True)
        assert len(client.scheduler_info()["workers"]) == 2
    assert_same_maps(morvane.FitBatch(*got), expected)


@pytest.mark.parametrize("change, words", [
    (dict(data=np.zeros((6, 5, 8), np.float32)), "argument 'data' must be 4-D"),
    (dict(mask=np.ones((6, 5), bool)), "argument 'mask' must have shape (6, 5, 3)"),
    (dict(mask=da.ones((6, 5, 2), chunks=2)), "argument 'mask' must have shape (6, 5, 3)"),
    (dict(x=TE[:5]), "argument 'x' must have shape (8,)"),
    (dict(sig=np.ones((6, 5, 3, 7), np.float32)), "argument 'sig' must have shape (8,)"),
    (dict(a0=da.ones((6, 5, 2, 2))), "argument 'a0' must have shape (M,) or (6, 5, 3, M)"),
], ids=["3-D data", "mask shape", "Dask mask shape", "x length", "sig shape", "a0 shape"])
def test_bad_arguments_are_refused_before_anything_runs(volume, change, words):
    args = dict(data=da.from_array(volume[0], chunks=3), x=TE, sig=None, a0=[900, 60], mask=None)
    args.update(change)
    with pytest.raises(ValueError) as raised:
        morvane.dask.fit_volume(args.pop("data"), args.pop("x"), args.pop("sig"), args.pop("a0"),
                                model="exp", **args)
    assert str(raised.value).startswith("morvane.dask.fit_volume: ") and words in str(raised.value)


def test_the_docstring_example():
    import doctest

    tests = doctest.DocTestFinder().find(morvane.dask.fit_volume, "morvane.dask.fit_volume",
                                         globs={"np": np, "morvane": morvane})
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for t in tests:
        runner.run(t)
    assert runner.summarize(verbose=False) == (0, 7)
