"""Builds the package `morvane` for pip with the project's CMake build.

The extension and the library are built by CMake (only the targets the module
needs) and installed as one folder, morvane/, with the library beside the
extension; that folder is the wheel. The CMake build folder is build-pip/ in
the source tree, kept between installs, or the folder MORVANE_CMAKE_BUILD_DIR
names.
"""

import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
CMAKE_BUILD = os.path.abspath(os.environ.get("MORVANE_CMAKE_BUILD_DIR")
                              or os.path.join(ROOT, "build-pip"))
# setuptools' own files (build/, egg-info) stay out of the source tree too.
SETUPTOOLS_DIR = os.path.join(CMAKE_BUILD, "setuptools")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(morvaneplugin VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # Configured every time, for the interpreter running pip (a kept build
        # folder may have served another environment); unchanged, CMake keeps
        # what it built.
        subprocess.check_call(
            ["cmake", "-S", ROOT, "-B", CMAKE_BUILD, "-DCMAKE_BUILD_TYPE=Release",
             "-DMORVANE_BUILD_TESTS=OFF", "-DMORVANE_BUILD_EXAMPLES=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call(["cmake", "--build", CMAKE_BUILD, "--target", "morvane_python",
                               "-j", jobs])
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.check_call(["cmake", "--install", CMAKE_BUILD, "--component", "python",
                                   "--prefix", prefix])
            staged = next((d for d, _, files in os.walk(prefix) if "__init__.py" in files), None)
            if staged is None:
                sys.exit(f"setup.py: {CMAKE_BUILD} installs no Python package: CMake skipped the "
                         "module (its configure output says why)")
            if not any(f.startswith("_morvane.") and f.endswith(tuple(importlib.machinery.
                                                                      EXTENSION_SUFFIXES))
                       for f in os.listdir(staged)):
                sys.exit(f"setup.py: the module in {CMAKE_BUILD} is not built for "
                         f"{sys.executable} (Python {sys.version.split()[0]})")
            shutil.rmtree(package, ignore_errors=True)
            shutil.copytree(staged, package)


os.makedirs(SETUPTOOLS_DIR, exist_ok=True)
setup(
    version=project_version(),
    packages=[],
    ext_modules=[Extension("morvane._morvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join(SETUPTOOLS_DIR, "build")},
             "egg_info": {"egg_base": SETUPTOOLS_DIR}},
    zip_safe=False,
)
