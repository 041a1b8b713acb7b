#!/usr/bin/python3
"""Reference tables for the special functions and conversions, by mpmath.

Run with Debian's python3 (python3-mpmath). Writes CSV files into tests/data/:
every input is a float32 value written so that strtof reads it back exactly;
every reference value is the exact function at that input, to 17 digits.

The conversion tables also carry `cond`, the relative condition number
|x I'(x) / I(x)| of the incomplete beta function at the beta argument x that
the conversion forms in float: a rounding of x by a relative d moves the
probability by about cond*d.
"""

import os
import struct

import mpmath as mp

mp.mp.dps = 50

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
TINY = mp.mpf("1e-30")  # smaller references would sit near float underflow


def f32(v):
    """The float32 nearest v, as an exact mpf."""
    return mp.mpf(struct.unpack("f", struct.pack("f", float(v)))[0])


def fin(v):
    """A float32 input, written with enough digits to round-trip."""
    return "%.9g" % float(v)


def ref(v):
    return mp.nstr(v, 17, min_fixed=-1, max_fixed=-1, strip_zeros=False)


def write(name, header, rows):
    with open(os.path.join(DATA, name), "w") as out:
        out.write(",".join(header) + "\n")
        for r in rows:
            out.write(",".join(r) + "\n")
    print("%s: %d rows" % (name, len(rows)))


def lngamma():
    xs = [1e-3, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 1, 1.1, 1.5, 1.9, 2, 2.5, 3, 4.5,
          7, 10, 15.5, 25, 50, 100, 333, 1000, 1e4, 1e5, 1e6]
    # gammln takes a double; the inputs are float values so that one table format serves all.
    rows = [[fin(x), ref(mp.loggamma(f32(x)))] for x in xs]
    write("lngamma.csv", ["x", "lngamma"], rows)


def gammq():
    rows = []
    for a in [0.05, 0.25, 0.5, 1, 1.5, 2, 3.5, 5, 10, 20, 50, 100]:
        af = f32(a)
        xs = [af * f for f in [0.001, 0.01, 0.1, 0.3, 0.6, 0.9, 1.0, 1.2, 1.5, 2, 3, 5, 8, 15]]
        xs += [af + 1 - mp.mpf("1e-3"), af + 1]  # either side of the branch point x = a + 1
        for x in xs:
            xf = f32(x)
            q = mp.gammainc(af, xf, mp.inf, regularized=True)
            if q < TINY:
                continue
            rows.append([fin(af), fin(xf), ref(q)])
    write("gammq.csv", ["a", "x", "q"], rows)


def betai():
    rows = []
    params = [0.5, 1, 2, 5, 10, 50]
    for a in params:
        for b in params:
            for x in [1e-4, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 0.9999]:
                xf = f32(x)
                v = mp.betainc(a, b, 0, xf, regularized=True)
                if v < TINY:
                    continue
                rows.append([fin(a), fin(b), fin(xf), ref(v)])
    for a, b, x in [(100, 100, 0.45), (100, 100, 0.5), (100, 100, 0.55), (0.5, 100, 0.002),
                    (100, 0.5, 0.998)]:
        xf = f32(x)
        rows.append([fin(a), fin(b), fin(xf), ref(mp.betainc(a, b, 0, xf, regularized=True))])
    write("betai.csv", ["a", "b", "x", "betai"], rows)


def erfc():
    xs = [f32(mp.mpf(k) / 20) for k in range(-60, 181)]  # -3 .. 9
    write("erfc.csv", ["x", "erfc"], [[fin(x), ref(mp.erfc(x))] for x in xs])


def ks_tail(lam):
    if lam == 0:
        return mp.mpf(1)
    return 2 * mp.nsum(lambda j: (-1) ** (j - 1) * mp.exp(-2 * j * j * lam * lam), [1, mp.inf])


def probks():
    lams = [f32(mp.mpf(k) / 50) for k in range(1, 151)]  # 0.02 .. 3
    lams += [f32(v) for v in [3.5, 4, 5, 5.8]]
    write("probks.csv", ["lambda", "q"], [[fin(l), ref(ks_tail(l))] for l in lams])


def beta_cond(a, b, x):
    """|x I'(x) / I(x)| for the regularised incomplete beta function."""
    i = mp.betainc(a, b, 0, x, regularized=True)
    d = x ** (a - 1) * (1 - x) ** (b - 1) / mp.beta(a, b)
    return abs(x * d / i)


def t_to_p():
    rows = []
    for df in [1, 2, 5, 10, 30, 100]:
        for t in [0.01, 0.5, 1, 2, 2.228, 3, 5, 10, 30, 100, -2.228]:
            tf = f32(t)
            v = mp.mpf(df)
            x = v / (tf * tf + v)
            p = mp.betainc(v / 2, mp.mpf(1) / 2, 0, x, regularized=True)
            if p < TINY:
                continue
            rows.append([fin(tf), str(df), ref(p), ref(beta_cond(v / 2, mp.mpf(1) / 2, x))])
    write("t_to_p.csv", ["t", "df", "p", "cond"], rows)


def F_to_p():
    rows = []
    for d1, d2 in [(1, 1), (1, 10), (5, 10), (10, 5), (3, 30), (20, 20)]:
        for F in [0.1, 0.5, 1, 2, 3.33, 5, 10, 50, 1000]:
            Ff = f32(F)
            x = mp.mpf(d2) / (Ff * d1 + d2)
            a, b = mp.mpf(d2) / 2, mp.mpf(d1) / 2
            p = mp.betainc(a, b, 0, x, regularized=True)
            if p < TINY:
                continue
            rows.append([fin(Ff), str(d1), str(d2), ref(p), ref(beta_cond(a, b, x))])
    write("F_to_p.csv", ["F", "df1", "df2", "p", "cond"], rows)


def r_to_p():
    rows = []
    for n in [3, 5, 12, 30, 100]:
        for r in [-0.99, -0.5, 0.05, 0.1, 0.3, 0.5, 0.576, 0.8, 0.95, 0.999]:
            rf = f32(r)
            v = mp.mpf(n - 2)
            x = 1 - rf * rf  # v / (t^2 + v) with t^2 = v r^2 / (1 - r^2)
            p = mp.betainc(v / 2, mp.mpf(1) / 2, 0, x, regularized=True)
            if p < TINY:
                continue
            rows.append([fin(rf), str(n), ref(p), ref(beta_cond(v / 2, mp.mpf(1) / 2, x))])
    write("r_to_p.csv", ["r", "n", "p", "cond"], rows)


def large_df():
    """The conversions and gammq as the degrees of freedom grow to 2^32, each at a
    statistic that keeps the probability moderate: t = 2; F = 2 with 10 and nu
    degrees of freedom, and with nu and 10; r = 2/sqrt(nu + 4) among nu + 2 pairs
    (t = 2 again); the chi-square tail Q(nu/2, nu/2 + 2 sqrt(nu/2)). The
    references are exact at the float statistics."""
    rows = []
    nus = [1, 10, 100, 10**3, 10**4, 10**5, 10**6, 10**7, 10**8, 10**9, 2**31, 2**32]
    half = mp.mpf(1) / 2
    for nu in nus:
        v = mp.mpf(nu)
        t = f32(2)
        rows.append(["t_to_p", str(nu), fin(t), ref(mp.betainc(v / 2, half, 0, v / (t * t + v),
                                                               regularized=True))])
        F = f32(2)
        rows.append(["F_to_p_10_nu", str(nu), fin(F),
                     ref(mp.betainc(v / 2, 5, 0, v / (F * 10 + v), regularized=True))])
        rows.append(["F_to_p_nu_10", str(nu), fin(F),
                     ref(mp.betainc(5, v / 2, 0, 10 / (F * v + 10), regularized=True))])
        r = f32(2 / mp.sqrt(v + 4))
        rows.append(["r_to_p", str(nu), fin(r), ref(mp.betainc(v / 2, half, 0, 1 - r * r,
                                                               regularized=True))])
        a = f32(v / 2)
        x = f32(a + 2 * mp.sqrt(a))
        rows.append(["gammq", str(nu), fin(x), ref(mp.gammainc(a, x, mp.inf, regularized=True))])
    write("large_df.csv", ["routine", "nu", "statistic", "p"], rows)


if __name__ == "__main__":
    lngamma()
    gammq()
    betai()
    erfc()
    probks()
    t_to_p()
    F_to_p()
    r_to_p()
    large_df()
