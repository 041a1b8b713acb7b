"""Shared helpers of the morvane tests.

ctest runs these with the module of the build tree on PYTHONPATH and with
MORVANE_PYTHON_FIXTURES naming the C++ program that prints the library's own
results on fixed inputs (fixtures.cpp).
"""

import os
import subprocess
import sys
import threading

import numpy as np
import pytest


def bits(a):
    """The bit patterns of an array (or scalar) of numbers: float32 as uint32, and so on."""
    a = np.asarray(a)
    return a.view(f"u{a.dtype.itemsize}")


def assert_same_bits(got, expected):
    got, expected = np.asarray(got), np.asarray(expected)
    assert got.dtype == expected.dtype, (got.dtype, expected.dtype)
    assert got.shape == expected.shape, (got.shape, expected.shape)
    different = np.flatnonzero(bits(got) != bits(expected))
    assert different.size == 0, (
        f"{different.size} of {got.size} values differ, first at flat index {different[0]}: "
        f"{got.flat[different[0]]!r} instead of {expected.flat[different[0]]!r}")


def assert_same_batch(got, expected):
    """assert_same_bits on every field of two FitBatch results (got may be any
    sequence of arrays in the fields' order)."""
    for g, e in zip(got, expected, strict=True):
        assert_same_bits(g, e)


def parse_fixtures(text):
    """{case: {name: value}} from fixtures.cpp's output: float32/float64 arrays
    rebuilt from their bits, integers as int64 arrays (Python ints for scalars)."""
    cases, current = {}, None
    for line in text.splitlines():
        if line.startswith("case "):
            current = cases.setdefault(line[5:], {})
        elif line == "end":
            current = None
        else:
            head, _, values = line.partition(" : ")
            name, kind, *dims = head.split()
            shape = tuple(int(d) for d in dims)
            words = values.split()
            if kind == "int":
                value = np.array([int(w) for w in words], dtype=np.int64).reshape(shape)
                current[name] = int(value) if shape == () else value
            else:
                utype, ftype = {"f32": (np.uint32, np.float32), "f64": (np.uint64, np.float64)}[kind]
                raw = np.array([int(w, 16) for w in words], dtype=utype).view(ftype)
                current[name] = raw.reshape(shape)[()] if shape == () else raw.reshape(shape)
    return cases


@pytest.fixture(scope="session")
def fixtures():
    program = os.environ.get("MORVANE_PYTHON_FIXTURES")
    if not program:
        pytest.fail("MORVANE_PYTHON_FIXTURES is not set: run the tests through ctest (make test)")
    out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return parse_fixtures(out)


def run_python(code, **kwargs):
    """Runs code in a fresh interpreter with the same module path."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=os.environ.copy(), **kwargs)


def on_threads(count, work):
    """[work(k) for k in range(count)], each call on a thread of its own, all
    started before any is joined."""
    results = {}

    def run(k):
        results[k] = work(k)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    return [results[k] for k in range(count)]


SOURCE_DIR = os.environ.get("MORVANE_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(__file__))))


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: builds the package again (runs in make test all the same)")
