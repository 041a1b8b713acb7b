"""Every public function has a Python signature that inspect and help() read,
and that signature is the one the extension really takes."""

import importlib
import inspect
import os
import pydoc
import sys

import numpy as np
import pytest

import morvane
import morvane.fft
from morvane import _signatures
from test_conventions import CALLS, assert_same_result, routines

FFT_NAMES = [n for n in morvane.fft.__all__ if callable(getattr(morvane.fft, n))]
PUBLIC = [(morvane, n) for n in routines()] + [(morvane.fft, n) for n in FFT_NAMES]


@pytest.mark.parametrize("module, name", PUBLIC, ids=[f"{m.__name__}.{n}" for m, n in PUBLIC])
def test_signature_and_help_name_the_function(module, name):
    function = getattr(module, name)
    signature = inspect.signature(function)
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text and "builtin" not in text
    assert f"{name}{signature}" in text
    assert function.__name__ == name


def test_the_signatures_are_the_extensions_own():
    assert str(inspect.signature(morvane.svdcmp)) == "(a)"
    assert str(inspect.signature(morvane.rlft3)) == "(data, speq=None, isign=1)"
    assert str(inspect.signature(morvane.mrqfit)) == (
        "(x, y, sig, a0, model='gauss', hold=None, max_iter=200, tol=0.001, quiet_steps=4)")


@pytest.mark.parametrize("name", sorted(CALLS))
def test_every_argument_passed_by_name_and_every_default_given_gives_the_same_result(name):
    # Wrong names or defaults in a signature would fail here: every parameter
    # goes to the extension by keyword, the defaults spelled out.
    bound = inspect.signature(getattr(morvane, name)).bind(*CALLS[name])
    bound.apply_defaults()
    assert_same_result(getattr(morvane, name)(**bound.arguments), getattr(morvane, name)(*CALLS[name]))


@pytest.mark.parametrize("name", ["fft", "ifft", "rfft", "irfft", "fftn", "ifftn", "rfftn", "irfftn",
                                  "fft2", "ifft2", "rfft2", "irfft2"])
def test_the_numpy_convention_transforms_take_numpys_arguments(name):
    ours = inspect.signature(getattr(morvane.fft, name)).parameters
    numpys = inspect.signature(getattr(np.fft, name)).parameters
    assert [(p.name, p.default) for p in ours.values()] == [(p.name, p.default) for p in numpys.values()]


@pytest.fixture(scope="module")
def probe():
    """The probe extension's names as the package exports its extension's."""
    directory = os.environ.get("MORVANE_SIGNATURE_PROBE_DIR")
    if not directory:
        pytest.fail("MORVANE_SIGNATURE_PROBE_DIR is not set: run the tests through ctest (make test)")
    sys.path.insert(0, directory)
    try:
        extension = importlib.import_module("signature_probe")
    finally:
        sys.path.remove(directory)
    names = {}
    _signatures.export(extension, names, "probe")
    return names


def test_classes_functions_and_enums_of_an_extension_get_their_signatures(probe):
    assert str(inspect.signature(probe["scaled"])) == "(x, factor=2.0)"
    assert probe["scaled"](3.0) == 6.0 and probe["scaled"](x=1.0, factor=0.5) == 0.5
    counter_type = probe["Counter"]
    assert str(inspect.signature(counter_type)) == "(start=0)"
    assert str(inspect.signature(counter_type.step)) == "(self, by=1)"
    assert str(inspect.signature(counter_type.twice)) == "(x)"
    counter = counter_type(start=5)
    assert counter.step() == 6 and counter.step(by=4) == 10 and counter.start == 10
    assert counter_type.twice(4) == 8 and repr(counter) == "Counter(10)"
    text = pydoc.render_doc(counter_type, renderer=pydoc.plaintext)
    assert "step(self, by=1)" in text and "PyCapsule" not in text
    assert probe["Policy"](probe["Policy"].copy) == probe["Policy"].copy
    # A docstring without a signature line leaves the builtin as it is.
    assert probe["no_signature_line"]() == 1
