"""What holds for every routine: argument conversion, bad input, the error
scope, the GIL, and the docstrings."""

import doctest
import threading
import time

import numpy as np
import pytest

import morvane
from conftest import bits, on_threads, run_python

M = np.float32([[2, 1, 0], [1, 3, 1], [0, 1, 4]])
V3 = np.float32([1, 2, 3])
P3 = np.float32([0.25, 0.5, 0.75])
DF = np.int64([1, 5, 30])
X8 = np.arange(8, dtype=np.float32)
Y8 = np.float32([0.1, 0.9, 2.1, 2.9, 2.2, 1.1, 0.5, 0.25])
ONES8 = np.ones(8, dtype=np.float32)
Z8 = (X8 + 1j * Y8).astype(np.complex64)

# A valid call of every routine: the arguments the sweep below spoils one by one.
CALLS = {
    "matrix_matrix_mult": (M, M), "transposematrix_matrix_mult": (M,),
    "matrix_vector_mult": (M, V3), "vector_vector_mult": (V3, V3), "matrix_transpose": (M,),
    "diagmatrix_matrix_mult": (V3, M),
    "svdcmp": (M,), "svbksb": (*morvane.svdcmp(M), V3), "svdvar": (np.eye(3, dtype=np.float32), V3),
    "svdfit": (X8, Y8, ONES8, 2), "fpoly": (V3, 3), "getInverseMatrixUsingSVD": (M,),
    "pythag": (V3, V3),
    "gaussj": (M, V3), "covsrt": (M, np.int64([1, 0, 1])), "jacobi": (M,), "eigsrt": (V3, M),
    "mrqfit": (X8, Y8, ONES8, np.float32([3, 3, 2])), "mrqcof": (X8, Y8, ONES8, np.float32([3, 3, 2])),
    "fgauss": (X8, np.float32([3, 3, 2])),
    "fit_many": (X8, np.stack([Y8, Y8 + 1]), ONES8, np.float32([3, 3, 2])),
    "fit_volume": (np.stack([Y8, Y8[::-1]]).reshape(2, 1, 1, 8), X8, ONES8, np.float32([3, 3, 2])),
    "fit": (X8, Y8, ONES8), "regr_inc": (X8, Y8),
    "gammln": (np.float64([0.5, 2, 7]),), "gser": (V3, P3), "gcf": (V3, V3 + 2), "gammq": (V3, P3),
    "betacf": (np.float64([1, 2, 3]), np.float64([2, 2, 2]), np.float64([0.2, 0.4, 0.6])),
    "betai": (V3, V3, P3), "erfcc": (V3,), "probks": (P3,),
    "t_to_p": (V3, DF), "p_to_t": (P3, DF), "F_to_p": (V3, DF, DF), "p_to_F": (P3, DF, DF),
    "r_to_p": (P3, DF + 2), "p_to_r": (P3, DF + 2), "p_to_z": (P3,),
    "avevar": (X8,), "ttest": (X8, Y8), "tutest": (X8, Y8), "kstwo": (X8, Y8),
    "pearsn": (X8, Y8), "pearsn_prob": (X8, Y8), "pearsn_inc": (X8, Y8), "crank": (np.sort(Y8),),
    "spear": (X8, Y8),
    "sort": (Y8,), "sort2": (Y8, X8), "hpsort": (Y8,), "select": (Y8, 3),
    "select_ushort": (np.uint16([5, 1, 65535, 7]), 2),
    "ran1": (-1, 3), "gasdev": (-1, 4),
    "four1": (Z8,), "realft": (X8,), "fourn": (Z8.reshape(2, 4),), "rlft3": (X8.reshape(2, 4),),
}
IN_PLACE = {"sort_inplace": "sort", "sort2_inplace": "sort2", "hpsort_inplace": "hpsort",
            "four1_inplace": "four1", "realft_inplace": "realft", "fourn_inplace": "fourn"}
# Arguments in float64 by the routine's own interface.
FLOAT64 = {"gammln", "betacf"}
# The module's settings, not routines of the library.
SETTINGS = {"set_strict", "get_strict", "strict"}
ALLOWED = (TypeError, ValueError, IndexError, morvane.NumericalError)


def routines():
    return sorted(name for name in dir(morvane) if not name.startswith("_")
                  and callable(getattr(morvane, name)) and not isinstance(getattr(morvane, name), type))


def parts(result):
    """A result flattened into its arrays and values."""
    if isinstance(result, tuple):
        return [p for r in result for p in parts(r)]
    return [result]


def assert_same_result(got, expected):
    got, expected = parts(got), parts(expected)
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        if isinstance(e, (np.ndarray, np.generic)) and np.asarray(e).dtype.kind in "fc":
            assert np.asarray(g).dtype == np.asarray(e).dtype and np.shape(g) == np.shape(e)
            np.testing.assert_array_equal(bits(np.asarray(g).view(np.float32 if np.asarray(g).dtype
                                                                   == np.complex64 else np.asarray(g).dtype)),
                                          bits(np.asarray(e).view(np.float32 if np.asarray(e).dtype
                                                                  == np.complex64 else np.asarray(e).dtype)))
        else:
            np.testing.assert_array_equal(g, e)


def test_every_routine_is_covered():
    assert set(routines()) == set(CALLS) | set(IN_PLACE) | SETTINGS


def call(name, args):
    return getattr(morvane, name)(*args)


def replaced(args, i, value):
    return args[:i] + (value,) + args[i + 1:]


def array_args(name):
    return [i for i, a in enumerate(CALLS[name]) if isinstance(a, np.ndarray)]


# Inputs that must give the very same result as the float32 C-contiguous call.
SAME = {
    "non-contiguous": lambda a: np.repeat(a, 2, axis=-1)[..., ::2],
    "Fortran order": np.asfortranarray,
    "read-only": lambda a: np.lib.stride_tricks.as_strided(a, writeable=False),
    "byte-swapped": lambda a: a.astype(a.dtype.newbyteorder()),
    "list": lambda a: a.tolist(),
    "wider dtype": lambda a: a.astype({"f": np.float64, "c": np.complex128, "i": np.int32,
                                       "u": np.int32}[a.dtype.kind]),
}


@pytest.mark.parametrize("variant", SAME)
@pytest.mark.parametrize("name", sorted(CALLS))
def test_equivalent_inputs_give_the_same_bits(name, variant):
    if not array_args(name):
        pytest.skip("no array argument")
    expected = call(name, CALLS[name])
    for i in array_args(name):
        args = replaced(CALLS[name], i, SAME[variant](CALLS[name][i]))
        assert_same_result(call(name, args), expected)


def lossy_variants(name):
    """(index, wider value) for each float argument: float64 (complex128)
    values that float32 (complex64) cannot hold."""
    for i in array_args(name):
        a = CALLS[name][i]
        if a.dtype.kind not in "fc" or name in FLOAT64:
            continue
        wider = a.astype(np.complex128 if a.dtype.kind == "c" else np.float64)
        yield i, wider + (1e-9 if a.dtype.kind == "f" else 1e-9 - 1e-9j)


@pytest.mark.parametrize("name", sorted(CALLS))
def test_wider_values_are_rounded_as_numpy_rounds_them(name):
    for i, lossy in lossy_variants(name):
        rounded = np.asarray(lossy, dtype=CALLS[name][i].dtype)
        assert_same_result(call(name, replaced(CALLS[name], i, lossy)),
                           call(name, replaced(CALLS[name], i, rounded)))


@pytest.mark.parametrize("name", sorted(CALLS))
def test_strict_conversions_refuse_values_float32_cannot_hold(name):
    with morvane.strict():
        for i, lossy in lossy_variants(name):
            kind = "complex128" if lossy.dtype.kind == "c" else "float64"
            with pytest.raises(ValueError, match=f"^{name}: argument '.*' has {kind} values that "
                                                 "(float32|complex64) cannot hold exactly"):
                call(name, replaced(CALLS[name], i, lossy))
            # Values that survive pass in strict mode too.
            exact = CALLS[name][i].astype(lossy.dtype)
            assert_same_result(call(name, replaced(CALLS[name], i, exact)), call(name, CALLS[name]))


def test_the_strict_setting_is_restored_after_its_block():
    assert morvane.get_strict() is False
    with pytest.raises(ValueError):
        with morvane.strict():
            assert morvane.get_strict() is True
            morvane.erfcc(np.float64(0.1))
    assert morvane.get_strict() is False
    assert morvane.set_strict(True) is False and morvane.set_strict(False) is True
    with morvane.strict(False):
        assert morvane.get_strict() is False


def test_float64_data_gives_the_float32_results():
    rng = np.random.default_rng(0)
    a = rng.random((4, 3))
    assert_same_result(morvane.svdcmp(a), morvane.svdcmp(a.astype(np.float32)))
    x, y = rng.random(5), rng.random(6)
    assert morvane.ttest(x, y) == morvane.ttest(x.astype(np.float32), y.astype(np.float32))
    t = np.linspace(0, 10, 200)
    fit = morvane.mrqfit(t, 2 * np.exp(-((t - 5) / 2) ** 2), np.ones(200), [1.5, 4.5, 1.5])
    assert fit.converged and abs(fit.a[0] - 2) < 1e-4


@pytest.mark.parametrize("value", [np.float64(1e39), np.array([1.0, -1e300]),
                                   np.array([1 + 1e39j])])
def test_values_beyond_float32_are_refused_not_made_infinite(value):
    call_ = (lambda: morvane.four1(value)) if np.iscomplexobj(value) else (lambda: morvane.erfcc(value))
    with pytest.raises(ValueError, match="values too large for (float32|complex64)$"):
        call_()
    # Infinities and NaN themselves pass.
    special = np.float64([np.inf, -np.inf, np.nan])
    assert_same_result(morvane.erfcc(special), morvane.erfcc(special.astype(np.float32)))


BAD = {
    "empty": lambda a: np.zeros((0,) * max(a.ndim, 1), dtype=a.dtype),
    "NaN": lambda a: np.where(np.arange(a.size).reshape(a.shape) == 1, np.nan, a).astype(a.dtype)
    if a.dtype.kind in "fc" else a,
    "infinite": lambda a: np.full_like(a, np.inf) if a.dtype.kind in "fc" else a,
    "one more dimension": lambda a: a[None],
    "one dimension less": lambda a: a[0],
    "strings": lambda a: np.full(a.shape, "x"),
    "objects": lambda a: np.full(a.shape, None, dtype=object),
    "complex": lambda a: a + 1j,
    "negative": lambda a: -a - 1,
}


@pytest.mark.parametrize("variant", BAD)
@pytest.mark.parametrize("name", sorted(CALLS))
def test_bad_input_is_an_exception_or_a_defined_result(name, variant, capfd):
    for i in array_args(name):
        args = replaced(CALLS[name], i, BAD[variant](CALLS[name][i]))
        try:
            call(name, args)
        except ALLOWED as error:
            assert str(error)
    out, err = capfd.readouterr()
    assert out == "" and err == ""


NAN = np.float32(np.nan)


@pytest.mark.parametrize("call_, expected", [
    (lambda: morvane.sort([]), np.zeros(0, np.float32)),
    (lambda: morvane.avevar([]), (NAN, NAN)),
    (lambda: morvane.avevar([2]), (np.float32(2), NAN)),
    (lambda: morvane.kstwo([], [1, 2]), np.float32(0)),
    (lambda: morvane.ttest([1, 1], [2, 2]), np.float32(0)),
    (lambda: morvane.pearsn([1, 1, 1], [1, 2, 3]), np.float32(0)),
    (lambda: morvane.pearsn_prob([1, 1, 1], [1, 2, 3]), (np.float32(0), np.float32(1))),
    (lambda: morvane.betai(2, 3, [-0.5, 1.5]), np.float32([0, 0])),
    (lambda: morvane.probks(0.0), np.float32(1)),
    (lambda: morvane.r_to_p(1.5, 10), NAN),
    (lambda: morvane.t_to_p(1.0, 0), NAN),
    (lambda: morvane.gammln(0.0), np.float64(np.inf)),
    (lambda: morvane.getInverseMatrixUsingSVD(np.zeros((2, 2))), np.zeros((2, 2), np.float32)),
    (lambda: morvane.svdcmp([[NAN, 1], [1, 1]]).w, np.float32([NAN, NAN])),
    (lambda: morvane.gaussj(np.zeros((0, 0)))[0], np.zeros((0, 0), np.float32)),
    (lambda: morvane.jacobi(np.zeros((0, 0))).nrot, 0),
    (lambda: morvane.fit([0, 1, 2], [1, 1, 1], [0, 1, 1]).q, NAN),
    (lambda: morvane.fit_many([1, 2, 3], [1, NAN, 3], None, [1, 2, 1])[1:], (NAN, np.float32([NAN] * 3),
                                                                              np.int64(0), np.uint8(3))),
    (lambda: morvane.mrqfit([1, 2], [1, 2], [1, 1], [1, 2, 1], hold=[1, 1, 1]).covar,
     np.zeros((3, 3), np.float32)),
    (lambda: morvane.crank([]), (np.zeros(0, np.float32), np.float32(0))),
    (lambda: morvane.pearsn_inc([], []).sums, np.zeros(6, np.float32)),
])
def test_degenerate_input_gives_the_documented_result(call_, expected):
    got, expected = parts(call_()), parts(expected)
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert np.asarray(g).dtype == np.asarray(e).dtype
        np.testing.assert_array_equal(g, e)  # NaN where NaN is documented


@pytest.mark.parametrize("call_", [
    lambda: morvane.svdcmp([[NAN, 1], [1, 1]]).w,
    lambda: morvane.matrix_matrix_mult([[NAN]], [[1]]),
    lambda: morvane.four1(np.float32([NAN, 1])),
    lambda: morvane.tutest([NAN, 1], [1, 2]),
])
def test_nan_results_of_the_combining_routines_have_one_bit_pattern(call_):
    # A positive quiet NaN goes in; the library writes 0xffc00000 whatever the order of operations.
    out = np.asarray(call_())
    nan = np.isnan(out.view(np.float32))
    assert nan.any() and np.all(out.view(np.uint32)[nan] == 0xffc00000)


@pytest.mark.parametrize("name", sorted(IN_PLACE))
def test_in_place_variants_do_what_the_copying_routines_do(name):
    args = tuple(a.copy() for a in CALLS[IN_PLACE[name]])
    expected = call(IN_PLACE[name], CALLS[IN_PLACE[name]])
    assert call(name, args) is None
    assert_same_result(args if len(args) > 1 else args[0], expected)
    wider = np.complex128 if args[0].dtype == np.complex64 else np.float64
    for bad in (args[0].astype(wider), args[0][..., ::2], args[0].tolist(),
                np.lib.stride_tricks.as_strided(args[0], writeable=False)):
        with pytest.raises((TypeError, ValueError), match=f"^{name}: argument"):
            call(name, (bad,) + args[1:])


@pytest.mark.parametrize("call_, message", [
    (lambda: morvane.gaussj([[1, 2], [2, 4]]), "gaussj: Singular Matrix-2"),
    (lambda: morvane.gaussj([[np.nan, 1], [1, np.nan]]), "gaussj: Singular Matrix-1"),
    (lambda: morvane.jacobi([[1, np.nan], [np.nan, 1]]), "Too many iterations in routine jacobi"),
    (lambda: morvane.fit([1, 2], [1, 2], [1, 1]), "Invalid arguments in routine gammq"),
    (lambda: morvane.gammq(0, 1), "Invalid arguments in routine gammq"),
    (lambda: morvane.gammq([1, 2, -1], 1), "Invalid arguments in routine gammq"),
    (lambda: morvane.gser(1, -1), "x less than 0 in routine gser"),
    (lambda: morvane.gser(2e7, 2e7), "a too large, ITMAX too small in routine gser"),
    (lambda: morvane.gcf(2e7, 2e7 + 2), "a too large, ITMAX too small in gcf"),
    (lambda: morvane.kstwo([1, np.nan], [1, 2]), "NaN in data in kstwo"),
    (lambda: morvane.mrqfit([0, 1], [0, 1], [1, 1], [1, 1],
                            model=lambda x, a: (x, np.zeros((2, 2)))), "gaussj: Singular Matrix-2"),
    (lambda: morvane.four1(np.ones(3)), "four1: length is not a power of 2"),
    (lambda: morvane.realft([1]), "realft: length is not a power of 2 of at least 2"),
    (lambda: morvane.fourn(np.ones((2, 3))), "fourn: a dimension size is not a power of 2"),
    (lambda: morvane.rlft3(np.ones((2, 3))), "rlft3: sizes must be powers of 2, the last at least 2"),
])
def test_fatal_conditions_raise_numerical_error_with_the_exact_message(call_, message, capfd):
    with pytest.raises(morvane.NumericalError) as caught:
        call_()
    assert str(caught.value) == message
    assert isinstance(caught.value, RuntimeError)
    assert capfd.readouterr().err == ""


def test_the_process_survives_every_fatal_condition():
    done = run_python(
        "import numpy as np, morvane\n"
        "calls = [lambda: morvane.gaussj([[0, 0], [0, 0]]), lambda: morvane.four1([1, 2, 3]),\n"
        "         lambda: morvane.gammq(-1, 1), lambda: morvane.kstwo([np.nan], [1])]\n"
        "for c in calls:\n"
        "    try:\n"
        "        c()\n"
        "    except morvane.NumericalError as e:\n"
        "        print(e)\n"
        "print('still here')\n")
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.splitlines() == ["gaussj: Singular Matrix-2", "four1: length is not a power of 2",
                                        "Invalid arguments in routine gammq", "NaN in data in kstwo",
                                        "still here"]


@pytest.mark.parametrize("call_, error, message", [
    (lambda: morvane.svdcmp(np.zeros(3)), ValueError, r"^svdcmp: argument 'a' must be 2-D, got shape \(3,\)$"),
    (lambda: morvane.svdcmp(np.zeros((0, 3))), ValueError, "^svdcmp: argument 'a' must not be empty"),
    (lambda: morvane.svbksb(M, V3, M, X8), ValueError, r"^svbksb: argument 'b' must have shape \(3,\), got \(8,\)$"),
    (lambda: morvane.gaussj(M, X8), ValueError, r"^gaussj: argument 'b' must have shape \(3,\) or \(3, m\)"),
    (lambda: morvane.matrix_matrix_mult(M, X8.reshape(2, 4)), ValueError, "^matrix_matrix_mult: argument 'b' must have 3 rows"),
    (lambda: morvane.mrqfit(X8, Y8, V3, V3), ValueError, r"^mrqfit: argument 'sig' must have shape \(8,\)"),
    (lambda: morvane.mrqfit(X8, Y8, ONES8, V3, hold=[True]), ValueError, "^mrqfit: argument 'hold' must have shape"),
    (lambda: morvane.mrqfit(X8, Y8, ONES8, V3, hold=[0.5, 1, 1]), TypeError, "^mrqfit: argument 'hold' must hold booleans"),
    (lambda: morvane.betai(V3, X8, 0.5), ValueError, r"^betai: arguments 'a', 'b', 'x' cannot be broadcast together \(shapes \(3,\), \(8,\), \(\)\)$"),
    (lambda: morvane.t_to_p(1.0, -2), ValueError, "^t_to_p: argument 'df' must not be negative$"),
    (lambda: morvane.t_to_p(1.0, 2.5), TypeError, "^t_to_p: argument 'df' must hold integers"),
    (lambda: morvane.erfcc("1"), TypeError, "^erfcc: argument 'x' must hold real numbers, not <U1 values$"),
    (lambda: morvane.erfcc(1e39), ValueError, "^erfcc: argument 'x' = 1e\\+39 is too large for float32$"),
    (lambda: morvane.select_ushort([70000], 0), ValueError, "^select_ushort: argument 'arr' has int64 values that uint16"),
    (lambda: morvane.ran1(2 ** 63), ValueError, "^ran1: argument 'seed' = 9223372036854775808 is out of range"),
    (lambda: morvane.ran1(1.5), TypeError, "^ran1: argument 'seed' must be an integer"),
    (lambda: morvane.gasdev(-1, -1), ValueError, "^gasdev: argument 'size' must be None"),
    (lambda: morvane.sort2(X8, V3), ValueError, r"^sort2: argument 'b' must have shape \(8,\)"),
    (lambda: morvane.svdfit(X8, Y8, ONES8, 0), ValueError, "^svdfit: argument 'ma' = 0 is out of range"),
])
def test_argument_errors_name_the_routine_and_the_argument(call_, error, message):
    with pytest.raises(error, match=message):
        call_()


@pytest.mark.parametrize("value, expected", [
    (0.1, np.float32(0.1)),  # a Python float is rounded as NumPy rounds it
    (np.float32(0.1), np.float32(0.1)),
    (np.float16(0.1), np.float32(np.float16(0.1))),
    (3, np.float32(3)),
    (True, np.float32(1)),
    (np.int64(2 ** 24), np.float32(2 ** 24)),
    (2.0 ** -149, np.float32(2.0 ** -149)),
])
def test_scalars_convert_as_documented(value, expected):
    # pythag(x, 0) is |x|, bit for bit.
    assert bits(morvane.pythag(value, 0)) == bits(expected)


TYPED = [np.float64(0.1), np.int64(2 ** 24 + 1), np.array([1e-46]), [0.1], np.float64(1e-46)]


@pytest.mark.parametrize("value", TYPED)
def test_typed_values_are_rounded_to_nearest(value):
    assert_same_result(morvane.pythag(value, 0), morvane.pythag(np.asarray(value, dtype=np.float32), 0))


@pytest.mark.parametrize("value", TYPED)
def test_typed_values_are_not_rounded_in_strict_mode(value):
    with morvane.strict(), pytest.raises(ValueError, match="cannot hold exactly"):
        morvane.pythag(value, 0)


def test_results_are_float32_arrays_or_scalars():
    assert isinstance(morvane.erfcc(0.5), np.float32)
    assert morvane.erfcc([[0.5]]).shape == (1, 1)
    assert isinstance(morvane.gammln(0.5), np.float64)
    assert morvane.svdcmp(M).u.flags.c_contiguous
    assert morvane.gaussj(M)[0].flags.writeable


def test_stateless_routines_run_concurrently_with_the_same_bits():
    rng = np.random.default_rng(1)
    work = [(morvane.sort, (rng.standard_normal(20000).astype(np.float32),)),
            (morvane.fourn, (rng.standard_normal((64, 64)).astype(np.complex64),)),
            (morvane.gaussj, (np.eye(60, dtype=np.float32) * 4 + rng.uniform(0, 1, (60, 60)).astype(np.float32),)),
            (morvane.betai, (rng.uniform(1, 5, 5000).astype(np.float32), np.float32(2.0),
                             rng.uniform(0, 1, 5000).astype(np.float32)))]
    expected = [f(*args) for f, args in work]
    for results in on_threads(4, lambda k: [f(*args) for f, args in work]):
        for got, exp in zip(results, expected):
            assert_same_result(got, exp)


def long_call(make, n):
    """make(n) with n doubled until one call takes at least 30 ms."""
    while True:
        routine = make(n)
        start = time.perf_counter()
        routine()
        if time.perf_counter() - start > 0.03:
            return routine
        n *= 2


def woke_during_the_call(routine):
    """Whether another Python thread ran while routine() was running: the
    main thread wakes as soon as it can take the GIL."""
    ready, times = threading.Event(), {}

    def worker():
        ready.set()
        times["start"] = time.perf_counter()
        routine()
        times["end"] = time.perf_counter()

    thread = threading.Thread(target=worker)
    thread.start()
    ready.wait(10)
    woke = time.perf_counter()
    thread.join(60)
    start, end = times["start"], times["end"]
    return woke < start + 0.5 * (end - start)


def test_stateless_routines_release_the_gil_and_stateful_ones_keep_it():
    rng = np.random.default_rng(2)
    sort = long_call(lambda n: (lambda x=rng.standard_normal(n).astype(np.float32): morvane.sort(x)),
                     1 << 18)
    assert woke_during_the_call(sort)
    x = np.float32([10, 20, 30, 40])
    fits = long_call(lambda n: (lambda y=np.tile(100 * np.exp(-x / 25), (n, 1)): morvane.fit_many(
        x, y, None, [80, 20], model="exp", threads=1)), 1 << 12)
    assert woke_during_the_call(fits)
    fit = long_call(lambda n: (lambda x=np.linspace(0, 10, n, dtype=np.float32): morvane.mrqfit(
        x, 3 * np.exp(-((x - 5) / 1.5) ** 2), np.ones_like(x), [2.5, 4.5, 1.0])), 1 << 14)
    assert woke_during_the_call(fit)
    ran1 = long_call(lambda n: (lambda: morvane.ran1(-1, n)), 1 << 20)
    assert not woke_during_the_call(ran1)


@pytest.mark.parametrize("name", routines())
def test_docstrings_give_the_signature_and_a_working_example(name):
    routine = getattr(morvane, name)
    doc = routine.__doc__
    assert doc.startswith(f"{name}(")
    tests = doctest.DocTestFinder().find(routine, name, globs={"np": np, "morvane": morvane})
    assert tests and tests[0].examples, "no example"
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for t in tests:
        runner.run(t)
    assert runner.summarize(verbose=False).failed == 0


def test_the_module_docstring_example():
    tests = doctest.DocTestFinder(recurse=False).find(morvane, "morvane")
    runner = doctest.DocTestRunner()
    for t in tests:
        runner.run(t)
    assert runner.summarize(verbose=False) == (0, 3)
