#!/usr/bin/env python3
"""Many fits from Python: series per second of morvane.fit_many against a loop
of SciPy's curve_fit and a loop of morvane.mrqfit, on one thread, and
fit_many's thread scaling.

Two problems, one series per voxel as in a parameter map: a three-parameter
Gaussian on 80 points (the built-in model 'gauss'), and the mono-exponential
decay on 8 echoes ('exp'). Every series has its own noise and its own start
near the truth; all three fitters get the same float32 data, σ and start.
curve_fit runs as it is used most (method 'lm', the Jacobian by differences)
and with the model's analytic Jacobian; mrqfit and fit_many use the built-in
model. Times are wall-clock, the median of the repetitions; the one-thread
runs are pinned to one CPU.

Thread scaling: fit_many on T threads, T = 1, 2, 4, 8 and every CPU;
efficiency = throughput(T) / (T throughput(1)) in wall-clock time, and in CPU
time (the process's CPU time per series on one thread over that on T threads),
which leaves out what other programs on a shared machine take.

usage: python_fits.py [--cpu N] [--quick] [--json FILE] [--markdown FILE]
(with the module of the build on PYTHONPATH, as scripts/bench-report runs it)
"""

import argparse
import json
import os
import statistics
import sys
import time
import warnings

import numpy as np

import morvane

TARGET_SPEEDUP = 20.0  # fit_many on one thread against the curve_fit loop
TARGET_EFFICIENCY = 0.85  # at every CPU


def gaussian_problem(k, rng):
    x = np.linspace(0, 10, 80, dtype=np.float32)
    truth = np.stack([rng.uniform(2, 4, k), rng.uniform(4, 6, k), rng.uniform(1, 2, k)], -1)
    y = truth[:, :1] * np.exp(-((x - truth[:, 1:2]) / truth[:, 2:3]) ** 2)
    y = (y + rng.normal(0, 0.05, y.shape)).astype(np.float32)
    a0 = (truth * rng.uniform(0.9, 1.1, truth.shape)).astype(np.float32)
    return dict(name="3-parameter Gaussian, 80 points", model="gauss", x=x, y=y,
                sig=np.full(80, 0.05, np.float32), a0=a0)


def decay_problem(k, rng):
    x = np.float32([10, 20, 30, 40, 50, 60, 70, 80])
    truth = np.stack([rng.uniform(800, 1200, k), rng.uniform(40, 150, k)], -1)
    y = truth[:, :1] * np.exp(-x / truth[:, 1:2])
    y = (y + rng.normal(0, 10, y.shape)).astype(np.float32)
    a0 = np.tile(np.float32([900, 80]), (k, 1))
    return dict(name="mono-exponential ('exp'), 8 echoes", model="exp", x=x, y=y,
                sig=np.full(8, 10, np.float32), a0=a0)


def gauss(x, b, e, g):
    return b * np.exp(-((x - e) / g) ** 2)


def gauss_jacobian(x, b, e, g):
    u = (x - e) / g
    ex = np.exp(-u * u)
    h = 2 * b * ex * u
    return np.stack([ex, h / g, h * u / g], -1)


def decay(x, s0, t2):
    return s0 * np.exp(-x / t2)


def decay_jacobian(x, s0, t2):
    e = np.exp(-x / t2)
    return np.stack([e, s0 * e * x / t2 ** 2], -1)


PEERS = {"gauss": (gauss, gauss_jacobian), "exp": (decay, decay_jacobian)}


def rate(run, count, repetitions):
    """Series per second: the median over the repetitions of count / wall time."""
    times = []
    for _ in range(repetitions):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return count / statistics.median(times)


def one_thread(problem, counts, repetitions):
    from scipy.optimize import curve_fit

    x, y, sig, a0, model = (problem[k] for k in ("x", "y", "sig", "a0", "model"))
    f, jac = PEERS[model]

    def loop_curve_fit(n, analytic):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for i in range(n):
                try:
                    curve_fit(f, x, y[i], p0=a0[i], sigma=sig, jac=jac if analytic else None)
                except RuntimeError:  # no convergence within maxfev
                    pass

    def loop_mrqfit(n):
        for i in range(n):
            try:
                morvane.mrqfit(x, y[i], sig, a0[i], model=model)
            except morvane.NumericalError:
                pass

    k = counts["fit_many"]
    results = dict(
        fit_many=rate(lambda: morvane.fit_many(x, y[:k], sig, a0[:k], model=model, threads=1),
                      k, repetitions),
        mrqfit=rate(lambda: loop_mrqfit(counts["mrqfit"]), counts["mrqfit"], repetitions),
        curve_fit=rate(lambda: loop_curve_fit(counts["curve_fit"], False), counts["curve_fit"],
                       repetitions),
        curve_fit_jac=rate(lambda: loop_curve_fit(counts["curve_fit"], True),
                           counts["curve_fit"], repetitions),
    )
    return results


def scaling(problem, threads, k, repetitions):
    x, y, sig, a0, model = (problem[key] for key in ("x", "y", "sig", "a0", "model"))
    y, a0 = y[:k], a0[:k]
    out = {}
    for t in threads:
        walls, cpus = [], []
        for _ in range(repetitions):
            wall, cpu = time.perf_counter(), time.process_time()
            morvane.fit_many(x, y, sig, a0, model=model, threads=t)
            cpus.append(time.process_time() - cpu)
            walls.append(time.perf_counter() - wall)
        out[t] = dict(ips=k / statistics.median(walls), cpu=statistics.median(cpus) / k)
    return out


def per_second(value):
    return "{:,.0f}".format(value).replace(",", " ")


def markdown(report):
    lines = ["## Python: many fits in one call", "",
             "Series per second from Python (`bench/python_fits.py`): `morvane.fit_many` against "
             "a loop of SciPy's `curve_fit` (method 'lm'; the Jacobian by differences, and "
             "analytic) and a loop of `morvane.mrqfit`, one thread%s. Target: fit_many at least "
             "%g× the curve_fit loop." % (
                 ", pinned to CPU %d" % report["cpu"] if report["cpu"] is not None else "",
                 TARGET_SPEEDUP), "",
             "| problem | fit_many | mrqfit loop | curve_fit loop | curve_fit, analytic Jacobian "
             "| fit_many / curve_fit | target | fit_many / mrqfit |",
             "|---|---|---|---|---|---|---|---|"]
    for p in report["problems"]:
        r = p["one_thread"]
        speedup = r["fit_many"] / r["curve_fit"]
        row = "| %s | %s | %s | %s | %s | %.1f× (%.1f× analytic) | ≥ %g× %s | %.1f× |"
        lines.append(row % (
            p["name"], per_second(r["fit_many"]), per_second(r["mrqfit"]),
            per_second(r["curve_fit"]), per_second(r["curve_fit_jac"]), speedup,
            r["fit_many"] / r["curve_fit_jac"], TARGET_SPEEDUP,
            "met" if speedup >= TARGET_SPEEDUP else "**not met**", r["fit_many"] / r["mrqfit"]))
    threads = sorted({t for p in report["problems"] for t in p["scaling"]}, key=int)
    head = ["T=%s" % t for t in threads]
    lines += ["", "Thread scaling of `fit_many` (%d series a run): efficiency = throughput(T) / "
              "(T × throughput(1)) in wall-clock time, then in CPU time (CPU time per series on "
              "one thread over that on T threads). Target at T=%s: %g. Load average (1 min) "
              "before: %s." % (report["scaling_series"], threads[-1], TARGET_EFFICIENCY,
                               report["load"]), "",
              "| problem | series/s at T=1 | " + " | ".join(head) + " | CPU time: " +
              " | ".join(head) + " | target |",
              "|---|---|" + "---|" * (2 * len(threads) + 1)]
    for p in report["problems"]:
        s = {int(t): v for t, v in p["scaling"].items()}
        one = s[1]
        wall = ["%.2f" % (s[t]["ips"] / (t * one["ips"])) for t in map(int, threads)]
        cpu = ["%.2f" % (one["cpu"] / s[t]["cpu"]) for t in map(int, threads)]
        t = int(threads[-1])
        judged = [(what, "met" if e >= TARGET_EFFICIENCY else "**not met**") for what, e in (
            ("wall", s[t]["ips"] / (t * one["ips"])), ("CPU time", one["cpu"] / s[t]["cpu"]))]
        lines.append("| %s | %s | %s | %s | ≥ %g: %s |" % (
            p["name"], per_second(one["ips"]), " | ".join(wall), " | ".join(cpu), TARGET_EFFICIENCY,
            ", ".join("%s %s" % j for j in judged)))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cpu", type=int, help="pin the one-thread runs to this CPU")
    parser.add_argument("--quick", action="store_true", help="fewer series and repetitions")
    parser.add_argument("--json", help="write the raw results here")
    parser.add_argument("--markdown", help="write the report's section here")
    args = parser.parse_args()
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    repetitions = 3 if args.quick else 5
    counts = dict(fit_many=2000, mrqfit=500, curve_fit=100) if args.quick else \
        dict(fit_many=20000, mrqfit=2000, curve_fit=400)
    cpus = sorted(os.sched_getaffinity(0))
    threads = sorted({t for t in (1, 2, 4, 8) if t < len(cpus)} | {len(cpus)})
    per_thread = 2000 if args.quick else 8000
    scaling_series = per_thread * threads[-1]
    rng = np.random.default_rng(20)
    problems = [gaussian_problem(max(counts["fit_many"], scaling_series), rng),
                decay_problem(max(counts["fit_many"], scaling_series), rng)]

    load = "%.1f" % os.getloadavg()[0]
    report = dict(cpu=args.cpu, load=load, scaling_series=scaling_series, problems=[])
    for p in problems:
        print("python_fits: %s, one thread" % p["name"], file=sys.stderr)
        if args.cpu is not None:
            os.sched_setaffinity(0, {args.cpu})
        one = one_thread(p, counts, repetitions)
        os.sched_setaffinity(0, cpus)
        print("python_fits: %s, threads %s" % (p["name"], threads), file=sys.stderr)
        report["problems"].append(dict(name=p["name"], model=p["model"], one_thread=one,
                                       scaling=scaling(p, threads, scaling_series, repetitions)))
    text = markdown(report)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    print(text)


if __name__ == "__main__":
    main()
