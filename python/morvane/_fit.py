"""fit_many: many Levenberg-Marquardt fits in one call, on every core."""

import enum as _enum
import sys as _sys

from . import _morvane
from ._optional import require


class FitStatus(_enum.IntEnum):
    """How each fit of fit_many ended (the codes of FitBatch.status)."""

    CONVERGED = 0  #: chi-square fell by less than tol in quiet_steps steps in a row
    ITERATION_LIMIT = 1  #: max_iter steps (or a damping value of 0) came first
    SINGULAR = 2  #: the damped system was singular ('gaussj: Singular Matrix-1' or -2)
    NOT_FINITE = 3  #: y or a0 not finite, or chi-square/the model not finite at the start or an accepted step
    BAD_COVARIANCE = 4  #: a fitted parameter's variance is <= 0 or not finite
    MASKED = 5  #: left out by the mask


def _progress_bar(total):
    tqdm = require("tqdm", "fit_many: progress=True")
    return tqdm.tqdm(total=total, unit="fit", file=_sys.stderr)


def fit_many(x, y, sig, a0, model="gauss", hold=None, max_iter=200, tol=1e-3, quiet_steps=4,
             threads=None, progress=False, mask=None):
    """fit_many(x, y, sig, a0, model='gauss', hold=None, max_iter=200, tol=1e-3, quiet_steps=4, threads=None, progress=False, mask=None) -> FitBatch(a, chisq, var, iterations, status)

    Fits the model to every series y[..., :] over the same x (N points), each
    exactly as mrqfit fits it alone (the same stopping rule and bits), on
    `threads` threads (None: every core). Results are the same whatever the
    number of threads.

    y has shape (..., N); sig is None (all ones), shape (N,) or y's shape;
    a0 has shape (M,) or (..., M); hold is None or M booleans (true holds that
    parameter); mask is None or booleans (or integers, non-zero true) shaped
    like y without its last axis, false leaving that series out (status
    MASKED). model is 'gauss', 'exp' or
    a callable as for mrqfit; the built-in models run without the GIL on every
    thread, a callable runs on the calling thread under the GIL.

    Returns FitBatch(a, chisq, var, iterations, status): a and var shaped
    (..., M), the others (...); var is the diagonal of the final covariance
    (0 for held parameters) and status a FitStatus code (uint8). A series
    that fails gets its status and leaves the others alone: SINGULAR,
    NOT_FINITE (also for y or per-series a0 values that are not finite) or
    BAD_COVARIANCE. Masked and NOT_FINITE-input series have NaN a, var and
    chisq and 0 iterations; var is NaN whenever the fit did not finish.
    Argument errors are as for mrqfit (ValueError naming the argument).
    progress=True shows a tqdm bar on stderr when it is a terminal. Ctrl-C
    stops the batch (KeyboardInterrupt).

    >>> x = np.float32([10, 20, 30, 40, 50, 60, 70, 80])
    >>> t2 = np.float32([[40], [80]])
    >>> y = 1000 * np.exp(-x / t2)
    >>> fits = morvane.fit_many(x, y, None, [800, 50], model="exp")
    >>> print(np.round(fits.a, 2), [morvane.FitStatus(s).name for s in fits.status])
    [[1000.   40.]
     [1000.   80.]] ['CONVERGED', 'CONVERGED']
    """
    bar = None
    if progress and _sys.stderr is not None and _sys.stderr.isatty():
        import numpy

        shape = numpy.shape(y)
        total = int(numpy.prod(shape[:-1])) if len(shape) > 0 else 1
        bar = _progress_bar(total)

    def report(done):
        bar.update(done - bar.n)

    try:
        return _morvane._fit_many(x, y, sig, a0, model, hold, max_iter, tol, quiet_steps, threads,
                                  mask, report if bar is not None else None)
    finally:
        if bar is not None:
            bar.close()


fit_many.__module__ = "morvane"
FitStatus.__module__ = "morvane"
