"""examples/peak_fit.py runs, draws its PNG, finds the true amplitudes within
their standard errors, prints the numbers that examples/peak_fit.cpp prints,
and its fit is unbiased with honest errors over many noise draws."""

import os
import re
import runpy
import subprocess
import sys
import types

import numpy as np
import pytest

from conftest import SOURCE_DIR

EXAMPLE = os.path.join(SOURCE_DIR, "examples", "peak_fit.py")


def test_peak_fit_draws_its_figure_and_prints_the_cpp_examples_numbers(tmp_path):
    png = tmp_path / "peak_fit.png"
    done = subprocess.run([sys.executable, EXAMPLE, str(png)], capture_output=True, text=True,
                          env=os.environ.copy(), timeout=120)
    assert done.returncode == 0, done.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 20000
    lines = done.stdout.splitlines()
    assert lines[-1] == f"plot written to {png}"

    # Each amplitude within its standard error of the truth, printed to the
    # error's second significant digit.
    amplitudes = [re.fullmatch(r"\s+\d\s+amplitude\s+(\S+)\s+(\S+) \+/- (\S+)", line)
                  for line in lines if " amplitude " in line]
    assert len(amplitudes) == 2, done.stdout
    for m in amplitudes:
        truth, fitted, error = (float(v) for v in m.groups())
        assert abs(fitted - truth) <= error, m.group(0)
        assert re.fullmatch(r"0\.0[1-9]\d|0\.[1-9]\d?", m.group(3)), m.group(0)
        assert len(m.group(2).split(".")[1]) == len(m.group(3).split(".")[1]), m.group(0)

    cpp = os.path.join(os.environ.get("MORVANE_BUILD_DIR", ""), "examples", "peak_fit")
    if not os.path.exists(cpp):
        pytest.skip("the C++ example is not built")
    svg = tmp_path / "peak_fit.svg"
    expected = subprocess.run([cpp, str(svg)], capture_output=True, text=True,
                              check=True).stdout.splitlines()
    assert lines[:-1] == expected[:-1]
    assert svg.read_text().count("<svg") == 1


def test_peak_fit_estimates_scatter_about_the_truth_by_their_standard_errors():
    # The example's functions, without running its main.
    example = types.SimpleNamespace(**runpy.run_path(EXAMPLE, run_name="peak_fit"))
    # (estimate - truth) / error of each amplitude over many noise draws: a
    # biased fit moves the mean, errors that are too large or too small the
    # spread. With 100 draws the mean's own standard error is 0.1.
    z = []
    for seed in range(1, 101):
        r = example.measure(-seed)
        assert r.fit.converged
        z.append([(r.peak(p)[0][0] - example.AMPLITUDE[p]) / r.peak(p)[0][1] for p in range(2)])
    z = np.array(z)
    assert np.all(np.abs(z.mean(axis=0)) < 0.3), z.mean(axis=0)
    assert np.all((z.std(axis=0) > 0.8) & (z.std(axis=0) < 1.25)), z.std(axis=0)
