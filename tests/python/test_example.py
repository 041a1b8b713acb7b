"""examples/peak_fit.py runs, draws its PNG, and prints the numbers that
examples/peak_fit.cpp prints."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def test_peak_fit_draws_its_figure_and_prints_the_cpp_examples_numbers(tmp_path):
    png = tmp_path / "peak_fit.png"
    done = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "peak_fit.py"),
                           str(png)], capture_output=True, text=True, env=os.environ.copy(),
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 20000
    lines = done.stdout.splitlines()
    assert lines[-1] == f"plot written to {png}"

    cpp = os.path.join(os.environ.get("MORVANE_BUILD_DIR", ""), "examples", "peak_fit")
    if not os.path.exists(cpp):
        pytest.skip("the C++ example is not built")
    expected = subprocess.run([cpp, str(tmp_path / "peak_fit.svg")], capture_output=True,
                              text=True, check=True).stdout.splitlines()
    assert lines[:-1] == expected[:-1]
