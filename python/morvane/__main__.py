"""python3 -m morvane COMMAND ...: the module's command-line tools.

fit-volume fits a model in every voxel of a 4-D NIfTI image and writes the
parameter, variance, chi-square and status maps as NIfTI images with the
input's affine and header. Every failure is one line on stderr naming the file
or the option, with exit status 1 (2 for a malformed command line).
"""

import argparse
import importlib.util
import math
import os
import sys
import time

import numpy as np

from . import volume
from ._optional import require

PROG = "python3 -m morvane"

# The parameters of each built-in model, for the check of --a0.
MODELS = {
    "gauss": ("a sum of Gaussians a1*exp(-((x-a2)/a3)**2) + ...; a0 holds whole triples",
              lambda m: m > 0 and m % 3 == 0, "a multiple of 3"),
    "exp": ("the mono-exponential decay a1*exp(-x/a2)", lambda m: m == 2, "2"),
}

# The maps written, in order: (suffix, FitBatch field).
MAPS = (("params", "a"), ("var", "var"), ("chisq", "chisq"), ("status", "status"))


class CommandError(Exception):
    """A failure the command reports in one line."""


class Parser(argparse.ArgumentParser):
    # A malformed command line is one line too, with where to find the usage.
    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def float32_value(text, what):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{what} must be numbers, got {text!r}") from None
    rounded = np.float32(value)
    if not math.isfinite(value) or not np.isfinite(rounded):
        raise argparse.ArgumentTypeError(f"{what} must be finite float32 numbers, got {text!r}")
    return rounded


def number_list(text, what="values"):
    """Numbers separated by commas or white space, rounded to float32."""
    words = text.replace(",", " ").split()
    if not words:
        raise argparse.ArgumentTypeError(f"{what}: no numbers given")
    return np.array([float32_value(w, what) for w in words], dtype=np.float32)


def abscissae(text):
    """--x: a list of numbers, or a text file of them."""
    try:
        return number_list(text)
    except argparse.ArgumentTypeError:
        if not os.path.exists(text):
            raise argparse.ArgumentTypeError(
                f"{text!r} is neither a list of numbers nor an existing file") from None
    try:
        with open(text) as f:
            content = f.read()
    except (OSError, UnicodeDecodeError) as error:
        raise argparse.ArgumentTypeError(f"cannot read {text}: {reason(error)}") from None
    return number_list(content, f"the values in {text}")


def positive_float32(text):
    value = float32_value(text, "the value")
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be a positive number, got {text!r}")
    return value


def count(least):
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"must be an integer, got {text!r}") from None
        if value < least:
            raise argparse.ArgumentTypeError(f"must be at least {least}, got {value}")
        return value

    return parse


def reason(error):
    return getattr(error, "strerror", None) or str(error) or type(error).__name__


def parser():
    top = Parser(prog=PROG, description="Tools of the morvane numerical library.")
    commands = top.add_subparsers(dest="command", metavar="COMMAND", required=True)
    fit = commands.add_parser(
        "fit-volume", help="fit a model in every voxel of a 4-D NIfTI image",
        description="Fits a model in every voxel of a 4-D NIfTI image (X, Y, Z, T), whose voxel "
        "holds one series at the T abscissae --x, and writes PREFIX_params.nii.gz (X, Y, Z, M), "
        "PREFIX_var.nii.gz (the parameters' variances), PREFIX_chisq.nii.gz and "
        "PREFIX_status.nii.gz (morvane.FitStatus codes) with the input's affine and header. "
        "Voxels outside the mask get NaN and status MASKED. Values are rounded to float32.",
        epilog="example: python3 -m morvane fit-volume echoes.nii.gz --x 10,20,30,40,50,60,70,80 "
        "--a0 1000,80 --model exp --mask brain.nii.gz --sig 20 --out t2")
    fit.add_argument("input", metavar="IN", help="the 4-D image, .nii or .nii.gz")
    fit.add_argument("--x", required=True, type=abscissae, metavar="LIST|FILE",
                     help="the T abscissae (echo times, ...): numbers separated by commas, or a "
                     "text file of numbers")
    fit.add_argument("--a0", required=True, type=number_list, metavar="LIST",
                     help="the start parameters, the same for every voxel, separated by commas")
    fit.add_argument("--model", required=True, choices=sorted(MODELS),
                     help="; ".join(f"{k}: {v[0]}" for k, v in sorted(MODELS.items())))
    fit.add_argument("--mask", metavar="FILE",
                     help="an image of the same space: voxels with a non-zero value are fitted")
    fit.add_argument("--sig", type=positive_float32, metavar="VALUE",
                     help="the standard deviation of every point (default 1)")
    fit.add_argument("--threads", type=count(0), default=0, metavar="N",
                     help="threads to fit on (default 0: all cores)")
    fit.add_argument("--max-iter", type=count(1), default=200, metavar="N",
                     help="at most N steps a fit (default 200)")
    fit.add_argument("--tol", type=lambda t: float32_value(t, "the value"), default=1e-3,
                     metavar="VALUE", help="the chi-square change that counts as quiet "
                     "(default 0.001)")
    fit.add_argument("--quiet-steps", type=count(1), default=4, metavar="N",
                     help="quiet steps in a row that end a fit (default 4)")
    fit.add_argument("--out", required=True, metavar="PREFIX",
                     help="where the maps go: PREFIX_params.nii.gz, ...")
    return top


def load_image(nib, path, what):
    """A NIfTI image and its data as float32 (scaling applied)."""
    if not os.path.exists(path):
        raise CommandError(f"{what}{path}: no such file")
    try:
        img = nib.load(path)
    except Exception as error:  # nibabel reports unreadable files in many ways
        raise CommandError(f"{what}{path}: cannot read it as a NIfTI image ({reason(error)})")
    if not isinstance(img, nib.Nifti1Pair):
        raise CommandError(f"{what}{path}: not a NIfTI image (nibabel reads it as "
                           f"{type(img).__name__})")
    try:
        data = img.get_fdata(dtype=np.float32)
    except Exception as error:
        raise CommandError(f"{what}{path}: cannot read its data ({reason(error)})")
    return img, data


def map_image(nib, img, values, model, name):
    """values as an image of the input's class with its affine and header: the
    header's data type, scaling and display range are the map's own."""
    cls = nib.Nifti2Image if isinstance(img, nib.Nifti2Pair) else nib.Nifti1Image
    header = img.header.copy()
    header.set_data_dtype(values.dtype)
    header.set_slope_inter(1, 0)
    header["cal_min"] = header["cal_max"] = 0
    header["descrip"] = f"morvane fit-volume {model}: {name}".encode()[:79]
    return cls(values, img.affine, header)


def progress_bar():
    # On a terminal, when tqdm is there to draw it: the fit needs no bar.
    return sys.stderr.isatty() and importlib.util.find_spec("tqdm") is not None


def fit_volume_command(args):
    nib = require("nibabel", "fit-volume (reading and writing NIfTI images)")
    from . import FitStatus

    img, data = load_image(nib, args.input, "")
    if data.ndim != 4:
        raise CommandError(f"{args.input}: the image has shape {data.shape}; fit-volume needs a "
                           "4-D image (X, Y, Z, T), one volume per abscissa")
    space, n = data.shape[:3], data.shape[3]
    if args.x.size != n:
        raise CommandError(f"--x: {args.x.size} values, but {args.input} has {n} volumes "
                           "(its 4th axis)")
    _, check, wanted = MODELS[args.model]
    if not check(args.a0.size):
        raise CommandError(f"--a0: model '{args.model}' takes {wanted} parameters, got "
                           f"{args.a0.size}")
    inside = None
    if args.mask is not None:
        mask_img, mask = load_image(nib, args.mask, "--mask ")
        if mask.ndim == 4 and mask.shape[3] == 1:
            mask = mask[..., 0]
        if mask.shape != space:
            raise CommandError(f"--mask {args.mask}: shape {mask.shape} differs from the space "
                               f"of {args.input}, {space}")
        try:
            inside = volume.inside_mask("--mask", mask, space)
        except ValueError:
            raise CommandError(f"--mask {args.mask}: has NaN values; a voxel is in the mask "
                               "when its value is non-zero") from None
        if not np.allclose(mask_img.affine, img.affine, rtol=0, atol=1e-4):
            print(f"{PROG} fit-volume: warning: --mask {args.mask} has another affine than "
                  f"{args.input}; its voxels are taken as those of the same index",
                  file=sys.stderr)
    out_dir = os.path.dirname(args.out) or "."
    if not os.path.isdir(out_dir):
        raise CommandError(f"--out {args.out}: the folder {out_dir} does not exist")

    started = time.perf_counter()
    sig = None if args.sig is None else np.full(n, args.sig, dtype=np.float32)
    fits = volume.fit_volume(data, args.x, sig, args.a0, mask=inside, model=args.model,
                             max_iter=args.max_iter, tol=args.tol, quiet_steps=args.quiet_steps,
                             threads=args.threads or None, progress=progress_bar())
    elapsed = time.perf_counter() - started

    written = []
    for suffix, field in MAPS:
        values = getattr(fits, field)
        if field == "status":
            values = values.astype(np.uint8)
        path = f"{args.out}_{suffix}.nii.gz"
        try:
            nib.save(map_image(nib, img, values, args.model, suffix), path)
        except OSError as error:
            raise CommandError(f"{path}: cannot write it ({reason(error)})")
        written.append(path)

    fitted = int(np.count_nonzero(fits.status != FitStatus.MASKED))
    counts = ", ".join(f"{s.name.lower().replace('_', ' ')} {np.count_nonzero(fits.status == s)}"
                       for s in FitStatus if s != FitStatus.MASKED)
    took = f"{elapsed:.2f} s" if elapsed >= 1 else f"{1000 * elapsed:.0f} ms"
    print(f"fitted {fitted} of {int(np.prod(space))} voxels with model '{args.model}' in {took}: "
          f"{counts}")
    print("wrote " + ", ".join(written))


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        fit_volume_command(args)
    except (CommandError, ImportError, ValueError, TypeError) as error:
        print(f"{PROG} {args.command}: error: {error}", file=sys.stderr)
        return 1
    except MemoryError:
        print(f"{PROG} {args.command}: error: not enough memory for {args.input}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG} {args.command}: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
