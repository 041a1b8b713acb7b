"""The code of docs/python.md runs as it stands."""

import os
import re
import shlex

import pytest

from conftest import SOURCE_DIR, run_python

with open(os.path.join(SOURCE_DIR, "docs", "python.md")) as f:
    PAGE = f.read()
BLOCKS = re.findall(r"```python\n(.*?)```", PAGE, flags=re.S)
with open(os.path.join(SOURCE_DIR, "docs", "volume-fitting.md")) as f:
    VOLUME_BLOCKS = re.findall(r"```python\n(.*?)```", f.read(), flags=re.S)


def test_the_page_has_its_examples():
    assert len(BLOCKS) >= 2


@pytest.mark.parametrize("block", BLOCKS, ids=[f"block{i}" for i in range(len(BLOCKS))])
def test_python_blocks_run(block):
    exec(compile(block, "docs/python.md", "exec"), {})


@pytest.mark.parametrize("block", VOLUME_BLOCKS, ids=[f"block{i}" for i in range(len(VOLUME_BLOCKS))])
def test_volume_fitting_blocks_run(block):
    for module in re.findall(r"^import (.*)$", block, flags=re.M)[0].split(", "):
        module = module.split(" as ")[0]
        if module.split(".")[0] in ("dask", "distributed"):
            pytest.importorskip(module, reason=f"the block needs {module}")
    exec(compile(block, "docs/volume-fitting.md", "exec"), {})


def test_the_command_of_the_page_prints_a_decomposition():
    # The first shell command that runs Python, as the build tree's interpreter would.
    line = next(l for l in PAGE.splitlines() if "python3 -c" in l)
    code = shlex.split(line.split("python3", 1)[1])[1]
    done = run_python(code, check=True)
    assert done.stdout.startswith("SVD(u=array(") and "w=array([1., 1., 1.], dtype=float32)" in done.stdout
