"""fit_volume and the fit-volume command: every voxel inside the mask gets
fit_many's result for its series, every voxel outside NaN and MASKED; the
command writes the maps with the input's affine and header, and fails in one
line naming the file or the option."""

import os
import subprocess
import sys

import numpy as np
import pytest

import morvane
from conftest import assert_same_batch, assert_same_bits, run_python

TE = np.float32([10, 20, 30, 40, 50, 60, 70, 80])


def decays(shape, seed=1):
    """Mono-exponential series with T2 between 30 and 150 and noise, float32."""
    rng = np.random.default_rng(seed)
    t2 = rng.uniform(30, 150, shape + (1,)).astype(np.float32)
    clean = np.float32(1000) * np.exp(-TE / t2)
    return (clean + rng.normal(0, 10, shape + (TE.size,))).astype(np.float32)


@pytest.fixture(scope="module")
def volume():
    data = decays((5, 4, 3))
    mask = np.random.default_rng(2).random((5, 4, 3)) < 0.6
    return data, mask


def test_voxels_inside_the_mask_get_their_series_fit_and_the_others_nan_and_masked(volume):
    data, mask = volume
    maps = morvane.fit_volume(data, TE, None, [900, 60], mask=mask, model="exp")
    alone = morvane.fit_many(TE, data[mask], None, [900, 60], model="exp")
    assert maps.a.shape == maps.var.shape == (5, 4, 3, 2)
    assert maps.chisq.shape == maps.iterations.shape == maps.status.shape == (5, 4, 3)
    for name in morvane.FitBatch._fields:
        assert_same_bits(getattr(maps, name)[mask], getattr(alone, name))
    outside = ~mask
    assert np.isnan(maps.a[outside]).all() and np.isnan(maps.var[outside]).all()
    assert np.isnan(maps.chisq[outside]).all()
    assert (maps.iterations[outside] == 0).all()
    assert (maps.status[outside] == morvane.FitStatus.MASKED).all()
    assert (maps.status[mask] == morvane.FitStatus.CONVERGED).all()


def test_numeric_masks_select_their_non_zero_voxels_and_no_mask_fits_every_voxel(volume):
    data, mask = volume
    expected = morvane.fit_volume(data, TE, None, [900, 60], mask=mask, model="exp")
    for numeric in (mask.astype(np.uint8), mask * np.float32(0.5), mask.astype(np.int16) * -3):
        assert_same_batch(morvane.fit_volume(data, TE, None, [900, 60], mask=numeric, model="exp"),
                          expected)
    everything = morvane.fit_volume(data, TE, None, [900, 60], model="exp")
    assert_same_batch(everything, morvane.fit_many(TE, data, None, [900, 60], model="exp"))
    assert_same_batch(morvane.fit_volume(data, TE, None, [900, 60], mask=np.ones((5, 4, 3), bool),
                                         model="exp"), everything)


def test_per_voxel_sig_and_start_follow_their_voxels(volume):
    data, mask = volume
    rng = np.random.default_rng(3)
    sig = rng.uniform(5, 20, data.shape).astype(np.float32)
    a0 = np.stack([rng.uniform(800, 1200, mask.shape), rng.uniform(40, 100, mask.shape)],
                  axis=-1).astype(np.float32)
    maps = morvane.fit_volume(data, TE, sig, a0, mask=mask, model="exp")
    alone = morvane.fit_many(TE, data[mask], sig[mask], a0[mask], model="exp")
    for name in morvane.FitBatch._fields:
        assert_same_bits(getattr(maps, name)[mask], getattr(alone, name))
    shared = morvane.fit_volume(data, TE, sig[0, 0, 0], a0[0, 0, 0], mask=mask, model="exp")
    assert_same_batch(shared, morvane.fit_volume(
        data, TE, np.broadcast_to(sig[0, 0, 0], data.shape),
        np.broadcast_to(a0[0, 0, 0], mask.shape + (2,)), mask=mask, model="exp"))


def test_an_empty_mask_gives_masked_maps_of_the_volumes_shape(volume):
    data, _ = volume
    maps = morvane.fit_volume(data, TE, None, [900, 60], mask=np.zeros((5, 4, 3)), model="exp")
    assert maps.a.shape == (5, 4, 3, 2) and maps.a.dtype == np.float32
    assert np.isnan(maps.a).all() and (maps.status == morvane.FitStatus.MASKED).all()


@pytest.mark.parametrize("change, error, words", [
    (dict(data=np.zeros((4, 3, 8), np.float32)), ValueError, "argument 'data' must be 4-D"),
    (dict(mask=np.ones((5, 4), bool)), ValueError, "argument 'mask' must have shape (5, 4, 3)"),
    (dict(mask=np.full((5, 4, 3), np.nan)), ValueError, "argument 'mask' has NaN values"),
    (dict(mask=np.full((5, 4, 3), "a")), TypeError, "argument 'mask' must hold booleans"),
    (dict(x=TE[:7]), ValueError, "argument 'x' must have shape (8,)"),
    (dict(sig=np.ones(7, np.float32)), ValueError, "argument 'sig' must have shape (8,) or (5, 4, 3, 8)"),
    (dict(a0=np.ones((5, 4, 2, 2), np.float32)), ValueError, "argument 'a0' must have shape (M,) or (5, 4, 3, M)"),
], ids=["3-D data", "mask shape", "NaN mask", "string mask", "x length", "sig shape", "a0 shape"])
def test_bad_arguments_name_the_argument(volume, change, error, words):
    args = dict(data=volume[0], x=TE, sig=None, a0=np.float32([900, 60]), mask=None)
    args.update(change)
    with pytest.raises(error) as raised:
        morvane.fit_volume(args.pop("data"), args.pop("x"), args.pop("sig"), args.pop("a0"),
                           model="exp", **args)
    assert str(raised.value).startswith("fit_volume: ") and words in str(raised.value)


# The command.

@pytest.fixture(scope="module")
def nib():
    return pytest.importorskip("nibabel", reason="the fit-volume command needs nibabel "
                               "(Debian's python3-nibabel)")


AFFINE = np.array([[-2.0, 0.1, 0, 90], [0, 2.0, 0, -126], [0, 0, 3.0, -72], [0, 0, 0, 1]])


def command(*args, **kwargs):
    return subprocess.run([sys.executable, "-m", "morvane", "fit-volume", *map(str, args)],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=120,
                          **kwargs)


@pytest.fixture(scope="module")
def files(nib, tmp_path_factory, volume):
    data, mask = volume
    where = tmp_path_factory.mktemp("nifti")
    image = nib.Nifti1Image(data, AFFINE)
    image.header.set_qform(AFFINE, code=1)
    image.header.set_sform(AFFINE, code=4)
    image.header.set_xyzt_units("mm", "msec")
    nib.save(image, where / "echoes.nii.gz")
    nib.save(nib.Nifti1Image(mask.astype(np.uint8), AFFINE), where / "mask.nii.gz")
    nib.save(nib.Nifti1Image(mask[:4].astype(np.uint8), AFFINE), where / "small_mask.nii")
    shifted = AFFINE.copy()
    shifted[0, 3] += 2
    nib.save(nib.Nifti1Image(mask[..., None].astype(np.float32), shifted), where / "shifted_mask.nii")
    nib.save(nib.Nifti1Image(data[..., 0], AFFINE), where / "one_echo.nii.gz")
    (where / "te.txt").write_text("10 20 30 40\n50, 60, 70, 80\n")
    (where / "broken.nii.gz").write_bytes(b"not an image")
    return where


def test_the_command_writes_the_maps_of_fit_volume_with_the_inputs_affine(nib, files, volume, tmp_path):
    data, mask = volume
    done = command(files / "echoes.nii.gz", "--x", files / "te.txt", "--a0", "900,60", "--model",
                   "exp", "--mask", files / "mask.nii.gz", "--sig", "10", "--threads", "2",
                   "--out", tmp_path / "t2")
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    expected = morvane.fit_volume(data, TE, np.full(8, 10, np.float32), [900, 60], mask=mask,
                                  model="exp")
    source = nib.load(files / "echoes.nii.gz")
    for suffix, values in (("params", expected.a), ("var", expected.var),
                           ("chisq", expected.chisq), ("status", expected.status.astype(np.uint8))):
        path = tmp_path / f"t2_{suffix}.nii.gz"
        assert str(path) in done.stdout
        image = nib.load(path)
        assert np.array_equal(image.affine, source.affine), suffix
        assert image.header.get_qform(coded=True)[1] == 1 and image.header.get_sform(coded=True)[1] == 4
        assert image.header.get_xyzt_units() == ("mm", "msec")
        assert_same_bits(np.asanyarray(image.dataobj), values)
    assert f"fitted {mask.sum()} of 60 voxels" in done.stdout


def test_the_command_takes_the_abscissae_as_a_list_too(nib, files, tmp_path):
    listed = command(files / "echoes.nii.gz", "--x", "10,20,30,40,50,60,70,80", "--a0", "900,60",
                     "--model", "exp", "--out", tmp_path / "a")
    read = command(files / "echoes.nii.gz", "--x", files / "te.txt", "--a0", "900,60", "--model",
                   "exp", "--out", tmp_path / "b")
    assert listed.returncode == read.returncode == 0, listed.stderr + read.stderr
    for suffix in ("params", "status"):
        assert_same_bits(np.asanyarray(nib.load(tmp_path / f"a_{suffix}.nii.gz").dataobj),
                         np.asanyarray(nib.load(tmp_path / f"b_{suffix}.nii.gz").dataobj))


def test_a_mask_of_another_affine_or_with_a_fourth_axis_of_one_is_used_voxel_by_voxel(nib, files,
                                                                                   tmp_path):
    plain = command(files / "echoes.nii.gz", *GOOD, "--mask", files / "mask.nii.gz",
                    "--out", tmp_path / "plain")
    shifted = command(files / "echoes.nii.gz", *GOOD, "--mask", files / "shifted_mask.nii",
                      "--out", tmp_path / "shifted")
    assert plain.returncode == shifted.returncode == 0, plain.stderr + shifted.stderr
    assert shifted.stderr.splitlines() == [
        f"python3 -m morvane fit-volume: warning: --mask {files / 'shifted_mask.nii'} has another "
        f"affine than {files / 'echoes.nii.gz'}; its voxels are taken as those of the same index"]
    assert_same_bits(np.asanyarray(nib.load(tmp_path / "plain_params.nii.gz").dataobj),
                     np.asanyarray(nib.load(tmp_path / "shifted_params.nii.gz").dataobj))


GOOD = ["--x", "10,20,30,40,50,60,70,80", "--a0", "900,60", "--model", "exp"]


@pytest.mark.parametrize("args, named", [
    (["missing.nii.gz", *GOOD], "missing.nii.gz: no such file"),
    (["broken.nii.gz", *GOOD], "broken.nii.gz: cannot read it as a NIfTI image"),
    (["te.txt", *GOOD], "te.txt: cannot read it as a NIfTI image"),
    (["one_echo.nii.gz", *GOOD], "one_echo.nii.gz: the image has shape (5, 4, 3)"),
    (["echoes.nii.gz", *GOOD, "--mask", "small_mask.nii"], "--mask small_mask.nii: shape (4, 4, 3)"),
    (["echoes.nii.gz", *GOOD, "--mask", "nothing.nii"], "--mask nothing.nii: no such file"),
    (["echoes.nii.gz", "--x", "10,20,30", "--a0", "900,60", "--model", "exp"], "--x: 3 values"),
    (["echoes.nii.gz", "--x", "echo_times.txt", "--a0", "900,60", "--model", "exp"], "argument --x"),
    (["echoes.nii.gz", "--x", "10,20,nan", "--a0", "900,60", "--model", "exp"], "argument --x"),
    (["echoes.nii.gz", *GOOD[:3], "900,60,1", "--model", "exp"], "--a0: model 'exp' takes 2"),
    (["echoes.nii.gz", *GOOD[:3], "900,60", "--model", "gauss"], "--a0: model 'gauss' takes a multiple of 3"),
    (["echoes.nii.gz", *GOOD[:5], "biexp"], "argument --model: invalid choice"),
    (["echoes.nii.gz", *GOOD, "--threads", "two"], "argument --threads"),
    (["echoes.nii.gz", *GOOD, "--threads", "-1"], "argument --threads"),
    (["echoes.nii.gz", *GOOD, "--sig", "0"], "argument --sig: must be a positive number"),
    (["echoes.nii.gz", *GOOD, "--max-iter", "0"], "argument --max-iter"),
    (["echoes.nii.gz", *GOOD, "--out", "no/such/folder/t2"], "--out no/such/folder/t2"),
    (["echoes.nii.gz", "--x", "10"], "required: --a0, --model"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_the_command_fails_in_one_line_naming_the_file_or_option(files, args, named):
    if "--out" not in args:
        args = args + ["--out", "t2"]
    done = command(*args, cwd=files)
    assert done.returncode != 0
    assert "Traceback" not in done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert lines[0].startswith("python3 -m morvane fit-volume: error: ") and named in lines[0], lines[0]
    assert not (files / "t2_params.nii.gz").exists()


def test_without_nibabel_or_dask_the_module_imports_and_the_features_name_their_package(tmp_path):
    # The packages hidden: importing them fails as if they were not installed.
    hide = "import sys; sys.modules.update(nibabel=None, dask=None, tqdm=None, distributed=None); "
    done = run_python(hide + (
        "import morvane, numpy as np; "
        "maps = morvane.fit_volume(np.ones((1, 1, 1, 2), np.float32), [1, 2], None, [1, 1], model='exp'); "
        "print(maps.status.shape)\n"
        "try:\n    import morvane.dask\nexcept ImportError as e:\n    print(e)\n"
        "sys.argv = ['morvane', 'fit-volume', 'echoes.nii.gz', '--x', '1,2', '--a0', '1,1', '--model', 'exp', '--out', 'o']\n"
        "import runpy; runpy.run_module('morvane', run_name='__main__')"), cwd=tmp_path)
    assert done.returncode == 1
    assert done.stdout.splitlines()[0] == "(1, 1, 1)"
    assert "morvane.dask needs the Python package 'dask'" in done.stdout
    assert "install Debian's python3-dask" in done.stdout
    assert done.stderr.splitlines() == [
        "python3 -m morvane fit-volume: error: fit-volume (reading and writing NIfTI images) needs "
        "the Python package 'nibabel', which is not installed: install Debian's python3-nibabel "
        "(scripts/install-deps test)"]
