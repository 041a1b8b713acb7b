"""The packages some features of morvane need and the module itself does not.

morvane imports with NumPy alone; nibabel (NIfTI files), Dask and tqdm are
imported when a feature that needs them is used, and a missing one is named
with the Debian package that provides it.
"""

import importlib

# module -> Debian package
PACKAGES = {
    "nibabel": "python3-nibabel",
    "dask": "python3-dask",
    "dask.array": "python3-dask",
    "distributed": "python3-distributed",
    "tqdm": "python3-tqdm",
}


class MissingPackage(ImportError):
    """A feature's package is not installed; str() says which Debian package has it."""


def require(module, feature):
    """The module, imported, or MissingPackage naming the Debian package to install."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        package = PACKAGES.get(module, module)
        raise MissingPackage(
            f"{feature} needs the Python package {module.split('.')[0]!r}, which is not "
            f"installed: install Debian's {package} (scripts/install-deps test)",
            name=module) from error
