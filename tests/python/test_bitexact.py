"""The module gives the C++ library's bits: every family on the inputs that
fixtures.cpp ran straight through the library, compared bit for bit."""

import json

import numpy as np
import pytest

import morvane
from conftest import assert_same_bits, run_python


def dense(c, name):
    if name == "matrix_matrix_mult":
        return [(morvane.matrix_matrix_mult(c["a"], c["b"]), c["out"])]
    if name == "transposematrix_matrix_mult":
        return [(morvane.transposematrix_matrix_mult(c["a"]), c["out"])]
    if name == "matrix_vector_mult":
        return [(morvane.matrix_vector_mult(c["a"], c["x"]), c["y"])]
    if name == "vector_vector_mult":
        return [(morvane.vector_vector_mult(c["x"], c["y"]), c["out"])]
    return [(morvane.diagmatrix_matrix_mult(c["d"], c["a"]), c["out"])]


def svdcmp(c, name):
    u, w, v = morvane.svdcmp(c["a"])
    return [(u, c["u"]), (w, c["w"]), (v, c["v"])]


def svbksb_svdvar(c, name):
    return [(morvane.svbksb(c["u"], c["w"], c["v"], c["b"]), c["x"]),
            (morvane.svdvar(c["v"], c["w"]), c["cvm"])]


def svdfit(c, name):
    got = morvane.svdfit(c["x"], c["y"], c["sig"], c["ma"])
    return [(got.a, c["a_fit"]), (got.u, c["u"]), (got.v, c["v"]), (got.w, c["w"]),
            (got.chisq, c["chisq"])]


def gaussj(c, name):
    ainv, x = morvane.gaussj(c["a"], c["b"])
    return [(ainv, c["ainv"]), (x, c["x"])]


def jacobi_eigsrt(c, name):
    d, v, nrot = morvane.jacobi(c["a"])
    ds, vs = morvane.eigsrt(d, v)
    assert nrot == c["nrot"]
    return [(d, c["d"]), (v, c["v"]), (ds, c["d_sorted"]), (vs, c["v_sorted"])]


def mrqfit(c, name):
    got = morvane.mrqfit(c["x"], c["y"], c["sig"], c["a0"], hold=c["hold"].astype(bool))
    assert got.iterations == c["iterations"]
    return [(got.a, c["a_fit"]), (got.covar, c["covar"]), (got.chisq, c["chisq"]),
            (got.alamda, c["alamda"])]


def mrqcof(c, name):
    alpha, beta, chisq = morvane.mrqcof(c["x"], c["y"], c["sig"], c["a"], hold=c["hold"] != 0)
    return [(alpha, c["alpha"]), (beta, c["beta"]), (chisq, c["chisq"])]


def fgauss(c, name):
    y, dyda = morvane.fgauss(c["x"], c["a"])
    return [(y, c["y"]), (dyda, c["dyda"])]


def fit(c, name):
    got = morvane.fit(c["x"], c["y"], c.get("sig"))
    return [(np.array(got, dtype=np.float32), c["out"])]


def regr_inc(c, name):
    got = morvane.regr_inc(c["x"], c["y"])
    # The same points one call at a time, passing the sums on.
    sums, last = None, None
    for x, y in zip(c["x"], c["y"]):
        last = morvane.regr_inc(x, y, sums)
        sums = last.sums
    return [(got.a, c["a"]), (got.b, c["b"]), (got.ymean, c["ymean"]), (got.sums, c["sums"]),
            (last.sums, c["sums"]), (last.b, c["b"][-1])]


def special(c, name):
    if name == "gammln":
        return [(morvane.gammln(c["x"]), c["out"])]
    if name == "gamma_incomplete":
        p, gln = morvane.gser(c["a"], c["x"])
        q, glnq = morvane.gcf(c["a"], c["xc"])
        return [(p, c["gser"]), (gln, c["gser_gln"]), (q, c["gcf"]), (glnq, c["gcf_gln"]),
                (morvane.gammq(c["a"], c["x"]), c["gammq"])]
    if name == "beta_incomplete":
        return [(morvane.betai(c["a"], c["b"], c["x"]), c["betai"]),
                (morvane.betacf(c["ad"], c["bd"], c["xd"]), c["betacf"])]
    return [(morvane.erfcc(c["x"]), c["erfcc"]), (morvane.probks(np.abs(c["x"])), c["probks"])]


def conversions(c, name):
    t, p, r, df, df2 = c["t"], c["p"], c["r"], c["df"], c["df2"]
    return [(morvane.t_to_p(t, df), c["t_to_p"]), (morvane.p_to_t(p, df), c["p_to_t"]),
            (morvane.F_to_p(np.abs(t), df, df2), c["F_to_p"]),
            (morvane.p_to_F(p, df, df2), c["p_to_F"]), (morvane.r_to_p(r, df2), c["r_to_p"]),
            (morvane.p_to_r(p, df2), c["p_to_r"]), (morvane.p_to_z(p), c["p_to_z"])]


def two_sample(c, name):
    d1, d2 = c["data1"], c["data2"]
    return [(np.array(morvane.avevar(d2), dtype=np.float32), c["avevar"]),
            (morvane.ttest(d1, d2), c["ttest"]), (morvane.tutest(d1, d2), c["tutest"]),
            (morvane.kstwo(d1, d2), c["kstwo"])]


def correlation(c, name):
    x, y = c["x"], c["y"]
    s = morvane.spear(x, y)
    running = morvane.pearsn_inc(x, y)
    ranks, ties = morvane.crank(c["w"])
    return [(morvane.pearsn(x, y), c["pearsn"]),
            (np.array(morvane.pearsn_prob(x, y), dtype=np.float32), c["pearsn_prob"]),
            (running.r, c["pearsn_inc"]), (running.sums, c["pearsn_inc_sums"]),
            (np.array([s.d, s.zd, s.probd, s.rs], dtype=np.float32), c["spear"]),
            (ranks, c["ranks"]), (ties, c["ties"])]


def sorting(c, name):
    x = c["x"]
    a, b = morvane.sort2(x, np.arange(40, dtype=np.float32))
    own, own2, tags, heap = x.copy(), x.copy(), np.arange(40, dtype=np.float32), x.copy()
    morvane.sort_inplace(own)
    morvane.sort2_inplace(own2, tags)
    morvane.hpsort_inplace(heap)
    got_u = morvane.select_ushort(c["u"], 4)
    assert got_u == c["select_ushort"] and got_u.dtype == np.uint16
    return [(morvane.sort(x), c["sort"]), (a, c["sort2"]), (b, c["sort2_tags"]),
            (morvane.hpsort(x), c["hpsort"]), (own, c["sort"]), (own2, c["sort2"]),
            (tags, c["sort2_tags"]), (heap, c["hpsort"]),
            (morvane.select(x, c["k"]), c["select"])]


def as_complex(interleaved):
    return np.ascontiguousarray(interleaved).view(np.complex64)[..., 0]


def fft(c, name):
    if name == "four1":
        z = as_complex(c["data"])
        own = z.copy()
        morvane.four1_inplace(own, -1)
        return [(morvane.four1(z), as_complex(c["plus"])), (morvane.four1(z, -1), as_complex(c["minus"])),
                (own, as_complex(c["minus"]))]
    if name == "realft":
        own = c["data"].copy()
        morvane.realft_inplace(own)
        return [(morvane.realft(c["data"]), c["forward"]), (own, c["forward"]),
                (morvane.realft(c["data"], -1), c["inverse"])]
    if name == "fourn":
        z = as_complex(c["data"])
        own = z.copy()
        morvane.fourn_inplace(own)
        return [(morvane.fourn(z), as_complex(c["plus"])), (own, as_complex(c["plus"])),
                (morvane.fourn(z, -1), as_complex(c["minus"]))]
    spectrum, speq = morvane.rlft3(c["data"])
    back = morvane.rlft3(spectrum, speq, -1)
    return [(spectrum, c["spectrum"].view(np.complex64)), (speq, c["speq"].view(np.complex64)),
            (back, c["inverse"])]


CASES = [
    ("matrix_matrix_mult", dense), ("transposematrix_matrix_mult", dense),
    ("matrix_vector_mult", dense), ("vector_vector_mult", dense),
    ("diagmatrix_matrix_mult", dense),
    ("svdcmp_tall", svdcmp), ("svdcmp_wide", svdcmp), ("svbksb_svdvar", svbksb_svdvar),
    ("svdfit", svdfit),
    ("getInverseMatrixUsingSVD",
     lambda c, n: [(morvane.getInverseMatrixUsingSVD(c["a"]), c["ainv"])]),
    ("pythag", lambda c, n: [(morvane.pythag(c["a"], c["b"]), c["out"])]),
    ("gaussj", gaussj), ("jacobi_eigsrt", jacobi_eigsrt),
    ("covsrt", lambda c, n: [(morvane.covsrt(c["covar"], c["ia"]), c["full"])]),
    ("mrqfit", mrqfit), ("mrqfit_held", mrqfit), ("mrqcof", mrqcof), ("fgauss", fgauss),
    ("fit", fit), ("fit_weighted", fit), ("regr_inc", regr_inc),
    ("gammln", special), ("gamma_incomplete", special), ("beta_incomplete", special),
    ("erfcc_probks", special), ("conversions", conversions), ("two_sample", two_sample),
    ("correlation", correlation), ("sorting", sorting),
    ("four1", fft), ("realft", fft), ("fourn", fft), ("rlft3", fft),
]


@pytest.mark.parametrize("name, run", CASES, ids=[name for name, _ in CASES])
def test_same_bits_as_the_cpp_call(fixtures, name, run):
    for got, expected in run(fixtures[name], name):
        assert_same_bits(got, expected)


def test_every_fixture_is_compared(fixtures):
    assert set(fixtures) - {"random"} == {name for name, _ in CASES}


def test_random_deviates_same_bits_as_the_cpp_call(fixtures):
    # A fresh interpreter, as fixtures.cpp is a fresh process: gasdev keeps a
    # deviate for the whole process, and no earlier test may leave one pending.
    c = fixtures["random"]
    code = (
        "import json, morvane\n"
        f"u, s1 = morvane.ran1({c['ran1_seed_in']}, 10)\n"
        f"z, s2 = morvane.gasdev({c['gasdev_seed_in']}, 10)\n"
        "print(json.dumps([u.view('u4').tolist(), s1, z.view('u4').tolist(), s2]))\n")
    done = run_python(code, check=True)
    u, s1, z, s2 = json.loads(done.stdout)
    assert u == c["ran1"].view(np.uint32).tolist() and s1 == c["ran1_seed_out"]
    assert z == c["gasdev"].view(np.uint32).tolist() and s2 == c["gasdev_seed_out"]
