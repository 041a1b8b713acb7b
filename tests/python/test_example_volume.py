"""examples/volume_t2.py runs end to end on a small phantom: the command's T2
map is close to the true one, the figure is drawn, and the two-worker cluster
gives the command's maps bit for bit."""

import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def test_the_volume_example_fits_the_phantom_and_the_cluster_agrees(tmp_path):
    for module, package in (("nibabel", "python3-nibabel"), ("distributed", "python3-distributed"),
                            ("matplotlib", "python3-matplotlib")):
        pytest.importorskip(module, reason=f"the example needs {module} (Debian's {package})")
    png = tmp_path / "volume_t2.png"
    done = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "volume_t2.py"),
                           "--size", "32", "--slices", "2", str(tmp_path / "work"), str(png)],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    out = done.stdout
    for tissue in ("grey matter", "white matter", "CSF", "lesion"):
        median = float(re.search(rf"^{tissue} .*? ms .*? ms +(-?[\d.]+)%", out, re.M).group(1))
        assert abs(median) < 5, (tissue, out)
    assert "not finite 0" in out and "singular 0" in out
    assert "2 worker processes on 127.0.0.1" in out
    assert out.rstrip().endswith("maps identical to the command's: yes")
