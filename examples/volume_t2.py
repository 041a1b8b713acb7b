#!/usr/bin/env python3
"""A T2 map from a synthetic multi-echo image, from NIfTI in to maps out.

1. A phantom: a head of grey matter around white matter, two ventricles of
   CSF and a lesion, each tissue with its own proton density and T2, imaged at
   eight echo times; Rician noise (the magnitude of the signal plus complex
   Gaussian noise, drawn with morvane.gasdev). Written as NIfTI with a mask of
   the head and the echo times in a text file.
2. The fit: `python3 -m morvane fit-volume` with the mono-exponential model
   S(TE) = S0 exp(-TE / T2) in every voxel of the mask, on all cores.
3. The fitted T2 beside the true one, and the histogram of the errors per
   tissue, drawn with matplotlib.
4. The same fit on a two-worker distributed.LocalCluster on 127.0.0.1 through
   morvane.dask.fit_volume: its maps must equal the command's bit for bit.

usage: volume_t2.py [--size N] [--slices Z] WORK_DIR PNG
"""

import argparse
import os
import subprocess
import sys
import time

import numpy as np

import morvane

TE = np.float32([12, 24, 36, 48, 60, 72, 84, 96])  # echo times, ms
NOISE = 15.0  # standard deviation of each of the noise's two channels

# name: (proton density, T2 in ms); the signal at TE = 0 is 1000 x density.
TISSUES = {
    "grey matter": (0.80, 100.0),
    "white matter": (0.70, 75.0),
    "CSF": (1.00, 300.0),
    "lesion": (0.85, 150.0),
}


def phantom(size, slices):
    """Tissue labels (0 outside the head, i + 1 for the i-th tissue) of an
    (size, size, slices) volume: ellipses that shrink towards the end slices."""
    labels = np.zeros((size, size, slices), np.uint8)
    u, v = np.meshgrid(np.linspace(-1, 1, size), np.linspace(-1, 1, size), indexing="ij")

    def ellipse(cu, cv, ru, rv):
        return ((u - cu) / ru) ** 2 + ((v - cv) / rv) ** 2 <= 1

    for z in range(slices):
        s = 1 - 0.25 * abs(2 * z / max(slices - 1, 1) - 1)
        label = np.zeros((size, size), np.uint8)
        label[ellipse(0, 0, 0.85 * s, 0.7 * s)] = 1
        label[ellipse(0, 0, 0.68 * s, 0.55 * s)] = 2
        label[ellipse(-0.18, -0.2 * s, 0.28 * s, 0.09 * s)] = 3
        label[ellipse(-0.18, 0.2 * s, 0.28 * s, 0.09 * s)] = 3
        label[ellipse(0.4 * s, 0.15, 0.1, 0.1)] = 4
        labels[..., z] = label
    return labels


def multi_echo(labels):
    """The images at every echo time with Rician noise, and the true T2 map."""
    density = np.zeros(labels.shape, np.float32)
    t2 = np.full(labels.shape, np.nan, np.float32)
    for i, (pd, relaxation) in enumerate(TISSUES.values(), start=1):
        density[labels == i] = pd
        t2[labels == i] = relaxation
    with np.errstate(invalid="ignore"):
        clean = np.float32(1000) * density[..., None] * np.exp(-TE / t2[..., None])
    clean[labels == 0] = 0
    deviates, _ = morvane.gasdev(-7, 2 * clean.size)
    real, imaginary = (np.float32(NOISE) * deviates).reshape((2,) + clean.shape)
    return np.hypot(clean + real, imaginary).astype(np.float32), t2


def write_inputs(nib, work, labels, echoes, t2):
    affine = np.diag([2.0, 2.0, 4.0, 1.0])
    affine[:3, 3] = -np.array(labels.shape) * np.diag(affine)[:3] / 2
    paths = {name: os.path.join(work, name) for name in
             ("echoes.nii.gz", "mask.nii.gz", "true_t2.nii.gz", "echo_times.txt")}
    image = nib.Nifti1Image(echoes, affine)
    image.header.set_xyzt_units("mm", "msec")
    nib.save(image, paths["echoes.nii.gz"])
    nib.save(nib.Nifti1Image((labels > 0).astype(np.uint8), affine), paths["mask.nii.gz"])
    nib.save(nib.Nifti1Image(t2, affine), paths["true_t2.nii.gz"])
    with open(paths["echo_times.txt"], "w") as f:
        f.write(" ".join("%g" % t for t in TE) + "\n")
    return paths


def fit_with_the_command(paths, prefix):
    command = [sys.executable, "-m", "morvane", "fit-volume", paths["echoes.nii.gz"],
               "--x", paths["echo_times.txt"], "--a0", "800,80", "--model", "exp",
               "--mask", paths["mask.nii.gz"], "--sig", "%g" % NOISE, "--out", prefix]
    print("$ " + " ".join(["python3"] + command[1:]))
    done = subprocess.run(command, capture_output=True, text=True)
    sys.stdout.write(done.stdout)
    if done.returncode != 0:
        sys.exit(done.stderr.strip())


def report(labels, t2, fitted, status):
    print("%-13s %8s %12s %22s %8s" % ("tissue", "true T2", "fitted T2", "error: median [IQR]",
                                        "voxels"))
    errors = {}
    for i, (name, (_, relaxation)) in enumerate(TISSUES.items(), start=1):
        found = fitted[labels == i]
        relative = 100 * (found - relaxation) / relaxation
        q1, median, q3 = np.percentile(relative, [25, 50, 75])
        errors[name] = relative
        print("%-13s %5.0f ms %9.1f ms %7.1f%% [%.1f, %.1f]%% %8d" % (
            name, relaxation, np.median(found), median, q1, q3, found.size))
    fitted_voxels = status != morvane.FitStatus.MASKED
    print("status:", ", ".join("%s %d" % (s.name.lower().replace("_", " "),
                                          np.count_nonzero(status[fitted_voxels] == s))
                               for s in morvane.FitStatus if s != morvane.FitStatus.MASKED))
    return errors


def draw(png, t2, fitted, errors):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    z = t2.shape[2] // 2
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.2), layout="constrained",
                             gridspec_kw=dict(width_ratios=[1, 1, 1.4]))
    cmap = plt.get_cmap("magma").copy()
    cmap.set_bad("black")
    for ax, values, title in ((axes[0], t2, "true T2"), (axes[1], fitted, "fitted T2")):
        shown = ax.imshow(values[..., z].T, origin="lower", cmap=cmap, vmin=0, vmax=320)
        ax.set_title("%s, slice %d (ms)" % (title, z))
        ax.set_axis_off()
    fig.colorbar(shown, ax=axes[1], shrink=0.9, label="T2 (ms)")
    bins = np.linspace(-30, 30, 61)
    for name, relative in errors.items():
        axes[2].hist(np.clip(relative, bins[0], bins[-1]), bins=bins, histtype="step", lw=1.5,
                     density=True, label="%s (T2 %g ms)" % (name, TISSUES[name][1]))
    axes[2].set_xlabel("(fitted − true) / true T2 (%)")
    axes[2].set_ylabel("fraction of voxels per %")
    axes[2].set_title("errors of the fit, %d echoes, noise σ = %g" % (TE.size, NOISE))
    axes[2].legend(fontsize=8)
    fig.savefig(png, dpi=110)
    plt.close(fig)


def bits(values):
    """The bytes of an array in C order, with its dtype and shape."""
    values = np.ascontiguousarray(values)
    return values.dtype.str, values.shape, values.tobytes()


def fit_on_a_cluster(nib, paths, command_maps, status):
    """morvane.dask.fit_volume on a LocalCluster of two worker processes."""
    import dask
    import dask.array as da
    import distributed

    import morvane.dask

    image = nib.load(paths["echoes.nii.gz"])
    echoes = image.get_fdata(dtype=np.float32)  # as the command reads it
    mask = nib.load(paths["mask.nii.gz"]).get_fdata(dtype=np.float32) != 0
    started = time.perf_counter()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        blocks = da.from_array(echoes, chunks=(echoes.shape[0] // 2, echoes.shape[1] // 2, 1, -1))
        lazy = morvane.dask.fit_volume(blocks, TE, np.full(TE.size, NOISE, np.float32), [800, 80],
                                       mask=mask, model="exp")
        maps = morvane.FitBatch(*dask.compute(*lazy))
        workers = len(client.scheduler_info()["workers"])
    elapsed = time.perf_counter() - started
    same = all(bits(getattr(maps, name)) == bits(theirs) for name, theirs in command_maps.items())
    same = same and np.array_equal(maps.status, status)
    print("distributed.LocalCluster, %d worker processes on 127.0.0.1, %d blocks, %.1f s "
          "with start-up: maps identical to the command's: %s"
          % (workers, blocks.npartitions, elapsed, "yes" if same else "NO"))
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("work", help="folder for the NIfTI files (made if missing)")
    parser.add_argument("png", help="the figure")
    parser.add_argument("--size", type=int, default=64, help="voxels along x and y (default 64)")
    parser.add_argument("--slices", type=int, default=4, help="slices (default 4)")
    args = parser.parse_args()
    import nibabel as nib

    os.makedirs(args.work, exist_ok=True)
    labels = phantom(args.size, args.slices)
    echoes, t2 = multi_echo(labels)
    paths = write_inputs(nib, args.work, labels, echoes, t2)
    print("phantom: %s, %d echoes at %s ms, Rician noise sigma %g, %d voxels in the mask"
          % ("x".join(map(str, labels.shape)), TE.size, ", ".join("%g" % t for t in TE), NOISE,
             np.count_nonzero(labels)))

    prefix = os.path.join(args.work, "t2")
    fit_with_the_command(paths, prefix)
    params = nib.load(prefix + "_params.nii.gz")
    fitted = np.asanyarray(params.dataobj)[..., 1]
    status = np.asanyarray(nib.load(prefix + "_status.nii.gz").dataobj)
    errors = report(labels, t2, fitted, status)
    draw(args.png, t2, fitted, errors)
    print("figure written to", args.png)

    command_maps = {name: np.asanyarray(nib.load("%s_%s.nii.gz" % (prefix, suffix)).dataobj)
                    for name, suffix in (("a", "params"), ("var", "var"), ("chisq", "chisq"))}
    if not fit_on_a_cluster(nib, paths, command_maps, status):
        sys.exit("the cluster's maps differ from the command's")


if __name__ == "__main__":
    main()
