"""Every public function has a Python signature that inspect and help() read,
and that signature is the one the extension really takes."""

import inspect
import pydoc

import numpy as np
import pytest

import morvane
import morvane.fft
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
