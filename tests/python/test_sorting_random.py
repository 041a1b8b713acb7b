"""Sorting and selection against NumPy; random deviates against the recorded
sequences of the C++ tests and against their distributions."""

import os

import numpy as np
import pytest
import scipy.stats as st

import morvane
from conftest import SOURCE_DIR, run_python

KEYS = {
    "random": np.random.default_rng(2).uniform(-5, 5, 500).astype(np.float32),
    "repeats": np.repeat(np.float32([3, 1, 2]), 40),
    "sorted": np.arange(50, dtype=np.float32),
    "descending": np.arange(50, dtype=np.float32)[::-1].copy(),
    "short": np.float32([2, 1]),
    "single": np.float32([7]),
    "empty": np.zeros(0, dtype=np.float32),
}


@pytest.mark.parametrize("name", KEYS)
def test_sorts_agree_with_numpy(name):
    x = KEYS[name]
    for got in (morvane.sort(x), morvane.hpsort(x)):
        np.testing.assert_array_equal(got, np.sort(x))
    keys, tags = morvane.sort2(x, np.arange(x.size, dtype=np.float32))
    np.testing.assert_array_equal(keys, np.sort(x))
    np.testing.assert_array_equal(x[tags.astype(int)], keys)  # companions stay with their keys
    for sort_own in (morvane.sort_inplace, morvane.hpsort_inplace):
        own = x.copy()
        sort_own(own)
        np.testing.assert_array_equal(own, np.sort(x))


@pytest.mark.parametrize("name", ["random", "repeats", "descending", "short", "single"])
def test_select_agrees_with_numpy_partition(name):
    x = KEYS[name]
    before = x.copy()
    for k in sorted({0, x.size // 2, x.size - 1, -1, -x.size}):
        assert morvane.select(x, k) == np.partition(x, k)[k]
    np.testing.assert_array_equal(x, before)
    u = (KEYS[name] * 1000 + 5000).astype(np.uint16)
    assert morvane.select_ushort(u, 0) == u.min() and morvane.select_ushort(u, -1) == u.max()


@pytest.mark.parametrize("k", [3, -4, 100])
def test_select_out_of_range_is_an_index_error(k):
    with pytest.raises(IndexError, match=f"k = {k} is out of range for 3 values"):
        morvane.select([1, 2, 3], k)


def test_sorting_with_nan_keeps_every_value():
    x = np.float32([3, np.nan, 1, np.nan, 2, -np.inf, np.inf, -0.0, 0.0])
    for got in (morvane.sort(x), morvane.hpsort(x), morvane.sort2(x, x)[0]):
        np.testing.assert_array_equal(np.sort(got.view(np.uint32)), np.sort(x.view(np.uint32)))


def recorded_sequences():
    """The ran1 sequences of tests/data/ran1_sequences.txt: (seed, values) per case."""
    cases, current = [], None
    with open(os.path.join(SOURCE_DIR, "tests", "data", "ran1_sequences.txt")) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "case":
                if words[2] != "ran1" or words[5] != "0":
                    current = None
                    continue
                current = (int(words[3]), int(words[4]), [])
                cases.append(current)
            elif current is not None and len(words) == 2:
                current[2].append(int(words[1], 16))
    return cases


def test_ran1_reproduces_the_recorded_sequences():
    cases = recorded_sequences()
    assert cases
    for seed, count, values in cases:
        u, _ = morvane.ran1(seed, count)
        assert u.view(np.uint32).tolist() == values, seed


def test_ran1_continues_from_the_seed_it_returns():
    first, seed = morvane.ran1(-42, 4)
    rest, _ = morvane.ran1(seed, 4)
    whole, _ = morvane.ran1(-42, (2, 4))
    np.testing.assert_array_equal(np.concatenate([first, rest]), whole.ravel())
    one, _ = morvane.ran1(-42)
    assert one == first[0] and isinstance(one, np.float32)


def test_deviates_have_their_distributions():
    u, _ = morvane.ran1(-3, 20000)
    assert u.min() > 0 and u.max() < 1
    assert st.kstest(u, "uniform").pvalue > 1e-3
    z, _ = morvane.gasdev(-5, 20000)
    assert st.kstest(z, "norm").pvalue > 1e-3


def test_gasdev_keeps_its_second_deviate_for_the_whole_process():
    # In a fresh interpreter: after an odd number of deviates one is pending,
    # and a restart returns it first.
    done = run_python(
        "import morvane\n"
        "pair, _ = morvane.gasdev(-9, 2)\n"
        "first, _ = morvane.gasdev(-9)\n"
        "again, _ = morvane.gasdev(-9)\n"
        "print(first == pair[0], again == pair[1])\n", check=True)
    assert done.stdout.split() == ["True", "True"]


@pytest.mark.parametrize("seed", [42, -42, 0, 1, 7, 2 ** 62, -(2 ** 63)])
def test_random_streams_are_ran1_restarted_from_minus_abs_seed(seed):
    start = -abs(seed) if seed != 0 else -1
    stream = morvane.RandomStream(seed)
    u = np.concatenate([[stream.uniform()], stream.uniform(5), stream.uniform((2, 3)).ravel()])
    expected, _ = morvane.ran1(start, 16)
    np.testing.assert_array_equal(u, expected[:12])
    # Draws of the process-wide stream in between change nothing.
    morvane.ran1(5, 100)
    np.testing.assert_array_equal(stream.uniform(4), expected[12:])


def test_random_stream_normals_are_gasdevs_and_independent_of_the_process():
    # In a fresh interpreter gasdev has no deviate saved; interleaved streams
    # and global draws do not disturb each other.
    done = run_python(
        "import numpy as np, morvane\n"
        "a, b = morvane.RandomStream(9), morvane.RandomStream(10)\n"
        "za = [a.normal() for _ in range(3)] + list(a.normal(4))\n"
        "b.normal(5)\n"
        "morvane.gasdev(3, 8)\n"
        "za += list(a.normal(3))\n"
        "z, _ = morvane.gasdev(-9, 10)\n"
        "print(np.array_equal(np.float32(za), z), type(a.normal()).__name__)\n", check=True)
    assert done.stdout.split() == ["True", "float32"]
