"""The package as a new user installs it: pip in a fresh virtual environment,
offline, then `import morvane` from another folder; and what an interpreter
without NumPy is told."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
CHECK = (
    "import sys\n"
    "before = list(sys.path)\n"
    "import morvane, numpy\n"
    "assert sys.path == before, 'import morvane changed sys.path'\n"
    "print(morvane.__file__)\n"
    "print(morvane.svdcmp(numpy.eye(3)).w, morvane.fft.rfft([1, 2, 3, 4]))\n")


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, f"{command} failed:\n{done.stdout}\n{done.stderr}"
    return done


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "MORVANE_", "PIP_"))}
    env.update(extra)
    return env


@pytest.mark.slow
def test_pip_installs_the_package_into_a_fresh_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    run([PYTHON, "-m", "venv", "--system-site-packages", str(venv)])
    # The CMake build of pip's install lives in tmp_path: the source tree is left alone.
    env = clean_environment(MORVANE_CMAKE_BUILD_DIR=str(tmp_path / "cmake"),
                            CMAKE_BUILD_PARALLEL_LEVEL="4", PIP_NO_CACHE_DIR="1",
                            PIP_DISABLE_PIP_VERSION_CHECK="1")
    run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "."],
        cwd=SOURCE_DIR, env=env)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    done = run([str(venv / "bin" / "python"), "-c", CHECK], cwd=elsewhere, env=clean_environment())
    location, values = done.stdout.splitlines()
    assert location.startswith(str(venv)), location
    assert values == "[1. 1. 1.] [10.+0.j -2.+2.j -2.+0.j]"
    # The library the extension loads is the one installed beside it.
    package = os.path.dirname(location)
    maps = run([str(venv / "bin" / "python"), "-c",
                "import morvane; print(open('/proc/self/maps').read())"], cwd=elsewhere,
               env=clean_environment()).stdout
    assert os.path.join(package, "libmorvaneplugin.so") in maps


def test_an_interpreter_without_numpy_is_told_what_to_install(tmp_path):
    # A virtual environment without the system's packages has no NumPy.
    venv = tmp_path / "bare"
    run([PYTHON, "-m", "venv", "--without-pip", str(venv)])
    code = ("import sys\nbefore = list(sys.path)\n"
            "try:\n    import morvane\nexcept ImportError as e:\n    print(e)\n"
            "else:\n    print('imported')\n"
            "assert sys.path == before\n")
    build_python = os.path.abspath(os.path.join(os.environ["MORVANE_BUILD_DIR"], "python"))
    done = run([str(venv / "bin" / "python"), "-c", code], cwd=tmp_path,
               env=clean_environment(PYTHONPATH=build_python))
    assert "morvane needs NumPy" in done.stdout and "python3-numpy" in done.stdout
    assert "pip install numpy" in done.stdout
