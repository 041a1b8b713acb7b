"""peak_fit: the numerical library end to end, from Python.

The flow of peak_fit.cpp through the morvane module, with the same numbers:
two tones under a Gaussian window, plus white noise drawn with gasdev, are
transformed with realft. Under a window exp(-((t - T/2)/tau)^2) a tone of
amplitude A and frequency F has the spectrum A exp(-((f - F)/G)^2), with
G = 1/(pi tau).

The fit is made on the power spectrum P(f) = |X(f)|^2, where the noise is
simple: its power adds to the tones' power, so every bin's expected value is
A^2 exp(-2((f - F)/G)^2) + P0, Gaussian peaks on a constant floor P0. (The
amplitude |X(f)| has no constant floor: the noise adds to it about 0.08 away
from the peaks and almost nothing on them, so a constant fitted there pulls the
amplitudes low.) The bins within 30 Hz of the two highest peaks are fitted
with mrqfit, the library's Gaussians (fgauss) plus a constant; the other bins,
noise alone, give the noise power P0 and from it each fitted bin's sigma:
a bin of expected power m scatters by sqrt(P0 (2m - P0)) (sqrt(P0) times the
noise's amplitude on a tone, an exponential spread P0 on the floor). The first
fit weights every bin by P0, the second by that sigma at the first fit's model.

The program prints the amplitude, frequency and width of each peak and the
floor, each rounded to its standard error, beside the true values, and draws
the signal, the spectrum, each peak with its fit and the residuals.

    PYTHONPATH=build/python /usr/bin/python3 examples/peak_fit.py [output.png]
"""

import math
import sys
from dataclasses import dataclass

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import morvane  # noqa: E402

SAMPLES = 1024  # one second at 1024 samples per second: bin k is k Hz
BINS = SAMPLES // 2
TAU = 0.08  # window width, seconds
NOISE = 0.2  # standard deviation of the noise per sample
FREQUENCY = (120.0, 310.0)
AMPLITUDE = (1.0, 0.6)
WIDTH = 1.0 / (math.pi * TAU)  # G of both peaks, Hz
SEED = -30  # gasdev's seed; tests/python/test_example.py draws many others
REACH = 30  # bins on either side of a peak that the fit uses


@dataclass
class Result:
    """One simulated measurement and its fit (arrays over bins 1..BINS-1)."""
    t: np.ndarray  # sample times
    clean: np.ndarray  # the windowed tones
    data: np.ndarray  # the tones with noise, float32
    f: np.ndarray  # bin frequencies, float32
    power: np.ndarray  # |X(f)|^2 scaled so that a tone of amplitude A peaks at A^2, float32
    used: np.ndarray  # the bins the fit uses
    floor: np.float32  # mean power of the other bins: the noise power P0
    sig: np.ndarray  # sigma of each used bin in the final fit
    fit: object  # morvane.FitResult of the final fit
    steps: int  # mrqmin steps of both fits
    true_floor: float  # the expected noise power of a bin

    def peak(self, p):
        """(amplitude, frequency, width) of peak p and their standard errors."""
        a, c = self.fit.a, self.fit.covar
        i = 3 * p
        amplitude = math.sqrt(float(a[i]))
        return ((amplitude, math.sqrt(float(c[i, i])) / (2 * amplitude)),
                (float(a[i + 1]), math.sqrt(float(c[i + 1, i + 1]))),
                (math.sqrt(2.0) * abs(float(a[i + 2])),
                 math.sqrt(2.0) * math.sqrt(float(c[i + 2, i + 2]))))


def peaks_on_floor(x, a):
    """The model: the library's Gaussians (a[:-1], in triples) plus the constant a[-1]."""
    y, dyda = morvane.fgauss(x, a[:-1])
    return y + a[-1], np.column_stack([dyda, np.ones_like(x)])


def measure(seed=SEED):
    """Draws the signal with gasdev(seed), takes its power spectrum and fits it."""
    # The signal: windowed tones plus noise, sampled at t = j / SAMPLES, in
    # float64 with the C library's exp and sin, then stored as float32. The
    # noise is added after the window, as a measurement's would be.
    noise, _ = morvane.gasdev(seed, SAMPLES)
    t = np.arange(SAMPLES) / SAMPLES
    clean, data = np.empty(SAMPLES), np.empty(SAMPLES, dtype=np.float32)
    window_sum = 0.0
    for j in range(SAMPLES):
        w = math.exp(-(((t[j] - 0.5) / TAU) ** 2))
        tone = 0.0
        for amplitude, frequency in zip(AMPLITUDE, FREQUENCY):
            tone += amplitude * math.sin(2 * math.pi * frequency * t[j])
        clean[j] = w * tone
        data[j] = w * tone + NOISE * float(noise[j])
        window_sum += w

    # Power of bins 1..BINS-1 from realft's packed output.
    packed = morvane.realft(data)
    ndata = BINS - 1
    scale = 2.0 / window_sum
    f = np.arange(1, ndata + 1, dtype=np.float32)
    power = np.float32([scale * scale * (float(packed[2 * k]) * float(packed[2 * k])
                                         + float(packed[2 * k + 1]) * float(packed[2 * k + 1]))
                        for k in range(1, ndata + 1)])

    # The two highest bins at least 20 bins apart; the fit takes the bins
    # within REACH of them, the others give the noise power.
    starts = []
    for k in sorted(range(ndata), key=lambda k: -power[k]):
        if all(abs(k - s) >= 20 for s in starts):
            starts.append(k)
        if len(starts) == len(FREQUENCY):
            break
    starts.sort()
    used = np.array([any(abs(k - s) <= REACH for s in starts) for k in range(ndata)])
    quiet = [k for k in range(ndata) if not used[k]]
    floor = np.float32(sum(float(power[k]) for k in quiet) / len(quiet))

    # Two Levenberg-Marquardt fits, each stepping until chi-square stops
    # falling (four steps in a row that lower it by less than 0.01): the first
    # with sigma P0 in every bin, the second with each bin's sigma at the first
    # fit's model.
    x, y = f[used], power[used]
    a0 = np.float32([v for k in starts for v in (power[k], f[k], 2.0)] + [floor])
    first = morvane.mrqfit(x, y, np.full(x.size, floor, dtype=np.float32), a0,
                           model=peaks_on_floor, tol=0.01, max_iter=200)
    expected, _ = peaks_on_floor(x, first.a)
    p0 = float(floor)
    sig = np.float32([math.sqrt(p0 * max(2.0 * float(m) - p0, p0)) for m in expected])
    fit = morvane.mrqfit(x, y, sig, first.a, model=peaks_on_floor, tol=0.01, max_iter=200)
    return Result(t, clean, data, f, power, used, floor, sig, fit,
                  first.iterations + fit.iterations,
                  scale ** 2 * SAMPLES * NOISE ** 2)


def decimals(error):
    """The decimals that show error to two significant digits (six for no error)."""
    if not (error > 0 and math.isfinite(error)):
        return 6
    d = 1 - math.floor(math.log10(error))
    if error * 10.0 ** d >= 99.5:  # the error rounds up to the next decade
        d -= 1
    return max(d, 0)


def report(r):
    """The lines the program prints, the same as peak_fit.cpp's."""
    nfit = int(r.used.sum())
    lines = [f"peak_fit: {SAMPLES} samples, noise sigma {NOISE:.2f} per sample, "
             f"window tau {TAU:.3f} s",
             f"power spectrum of bins 1..{BINS - 1}: the {nfit} bins within {REACH} Hz of the "
             f"{len(FREQUENCY)} highest peaks are fitted;",
             f"the other {BINS - 1 - nfit} give the noise power P0 = {r.floor:.5f}, and each "
             f"fitted bin's sigma is sqrt(P0 (2 model - P0))",
             f"fit of {len(FREQUENCY)} Gaussian peaks on a constant floor: {r.steps} mrqmin steps, "
             f"chi-square {r.fit.chisq:.1f} ({nfit - r.fit.a.size} degrees of freedom)",
             "",
             "peak  quantity             true      fitted +/- std. error"]
    names = ("amplitude", "frequency (Hz)", "width G (Hz)")
    rows = []
    for p in range(len(FREQUENCY)):
        truth = (AMPLITUDE[p], FREQUENCY[p], WIDTH)
        rows += [(f"{p + 1:4d}", names[q], truth[q], value, error)
                 for q, (value, error) in enumerate(r.peak(p))]
    rows.append(("    ", "noise floor P0", r.true_floor, float(r.fit.a[-1]),
                 math.sqrt(float(r.fit.covar[-1, -1]))))
    for peak, name, truth, value, error in rows:
        d = decimals(error)
        lines.append(f"{peak}  {name:<14} {truth:12.{d}f} {value:11.{d}f} +/- {error:.{d}f}")
    return lines


def draw(r, out):
    """The signal, the spectrum, each peak with its fit, and the residuals."""
    fit_colour, true_colour, data_colour = "#d62728", "#1a7f3c", "#555555"
    fig = plt.figure(figsize=(10.0, 11.0), constrained_layout=True)
    grid = fig.add_gridspec(4, 2, height_ratios=[1.0, 1.1, 1.3, 0.6])

    top = fig.add_subplot(grid[0, :])
    top.plot(r.t, r.data, color="#7a9cc6", lw=0.8, label="sampled signal with noise")
    top.plot(r.t, r.clean, color="#1b3a6b", lw=1.4, label="noise-free signal")
    top.set(title="Signal: two tones under a Gaussian window, plus white noise (gasdev)",
            xlabel="time (s)", ylabel="value", xlim=(0, 1), ylim=(-2.5, 2.5))
    top.legend(loc="upper right")

    # The whole amplitude spectrum, sqrt(power), with the fitted bands shaded.
    spectrum = fig.add_subplot(grid[1, :])
    spectrum.plot(r.f, np.sqrt(r.power), color=data_colour, lw=0.8,
                  label="|spectrum| of the noisy signal")
    for p in range(len(FREQUENCY)):
        centre = float(r.fit.a[3 * p + 1])
        spectrum.axvspan(centre - REACH, centre + REACH, color="#f4c7c3", alpha=0.6, lw=0,
                         label="bins fitted" if p == 0 else None)
    spectrum.axhline(math.sqrt(r.floor), color="#1f77b4", lw=1.0, ls=":",
                     label="noise level sqrt(P0), from the other bins")
    spectrum.set(title="Amplitude spectrum (realft)", xlabel="frequency (Hz)", ylabel="amplitude",
                 xlim=(0, BINS), ylim=(0, 1.15 * max(1.0, float(np.sqrt(r.power.max())))))
    spectrum.legend(loc="upper right")

    # One panel per peak, in power, with the residuals of the fit below it.
    for p in range(len(FREQUENCY)):
        (amplitude, e_amp), (centre, _), (width, _) = r.peak(p)
        lo, hi = FREQUENCY[p] - 16, FREQUENCY[p] + 16
        near = (r.f >= lo) & (r.f <= hi)
        fine = np.arange(lo, hi + 0.001, 0.1, dtype=np.float32)
        model, _ = peaks_on_floor(fine, r.fit.a)
        truth = AMPLITUDE[p] ** 2 * np.exp(-2 * ((fine - FREQUENCY[p]) / WIDTH) ** 2) + r.true_floor
        ax = fig.add_subplot(grid[2, p])
        ax.plot(fine, model, color=fit_colour, lw=2.2, label="fit", zorder=2)
        ax.plot(fine, truth, color=true_colour, lw=1.6, ls=(0, (5, 3)),
                label="true: A² exp(-2((f-F)/G)²) + noise power", zorder=3)
        ax.plot(r.f[near], r.power[near], "o", color=data_colour, ms=4, label="bins", zorder=4)
        d = decimals(e_amp)
        ax.set(title=f"Peak {p + 1}: A = {amplitude:.{d}f} ± {e_amp:.{d}f} "
                     f"(true {AMPLITUDE[p]:g})",
               xlabel="frequency (Hz)", ylabel="power", xlim=(lo, hi),
               ylim=(0, 1.3 * max(float(model.max()), float(r.power[near].max()))))
        ax.legend(loc="upper left", fontsize=8)

        res = fig.add_subplot(grid[3, p], sharex=ax)
        fitted = r.f[r.used]
        inside = (fitted >= lo) & (fitted <= hi)
        values, _ = peaks_on_floor(fitted, r.fit.a)
        normalised = (r.power[r.used] - values) / r.sig
        res.axhline(0, color="#888888", lw=0.8)
        res.plot(fitted[inside], normalised[inside], "o", color=data_colour, ms=4)
        res.set(xlabel="frequency (Hz)", ylabel="residual / σ", ylim=(-4, 4),
                yticks=[-4, -2, 0, 2, 4])
    fig.savefig(out, dpi=100)


def main(out="peak_fit.png"):
    r = measure()
    print("\n".join(report(r)))
    draw(r, out)
    print(f"\nplot written to {out}")


if __name__ == "__main__":
    main(*sys.argv[1:2])
