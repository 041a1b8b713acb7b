"""peak_fit: the numerical library end to end, from Python.

The flow of peak_fit.cpp through the morvane module: two tones under a
Gaussian window, plus white noise drawn with gasdev, are transformed with
realft. Under the window each tone's spectrum is a Gaussian peak
B exp(-((f - E)/G)^2), with B the tone's amplitude, E its frequency and
G = 1/(pi tau) for a window exp(-((t - T/2)/tau)^2). Both peaks are fitted at
once with mrqfit and the built-in Gaussian model; the program prints the
estimates with their standard errors next to the true values (the same numbers
as peak_fit.cpp) and draws the signal, the spectrum and the fit with
matplotlib.

    PYTHONPATH=build/python /usr/bin/python3 examples/peak_fit.py [output.png]
"""

import math
import sys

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


def main(out="peak_fit.png"):
    # The signal: windowed tones plus noise, sampled at t = j / SAMPLES, in
    # float64 with the C library's exp and sin, then stored as float32. The
    # noise is added after the window, as a measurement's would be.
    noise, _ = morvane.gasdev(-2024, SAMPLES)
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

    # Amplitude spectrum of bins 1..BINS-1 from realft's packed output, scaled
    # so that a windowed tone of amplitude A peaks at about A.
    packed = morvane.realft(data)
    ndata = BINS - 1
    f = np.arange(1, ndata + 1, dtype=np.float32)
    mag = np.float32([2.0 / window_sum * math.hypot(packed[2 * k], packed[2 * k + 1])
                      for k in range(1, ndata + 1)])

    # The noise level of one bin, from the bins far from both peaks.
    far = [k for k in range(ndata)
           if all(abs(f[k] - frequency) > 40 for frequency in FREQUENCY)]
    noise_level = np.float32(math.sqrt(sum(float(mag[k]) * float(mag[k]) for k in far) / len(far)))
    sig = np.full(ndata, noise_level, dtype=np.float32)

    # Starting values: the two highest local maxima, at least 20 bins apart.
    starts = []
    for k in sorted(range(ndata), key=lambda k: -mag[k]):
        if all(abs(k - s) >= 20 for s in starts):
            starts.append(k)
        if len(starts) == len(FREQUENCY):
            break
    a0 = np.float32([v for k in sorted(starts) for v in (mag[k], f[k], 2.0)])

    # Levenberg-Marquardt: step until chi-square stops falling (four steps in a
    # row that lower it by less than 0.01), then the covariance.
    fit = morvane.mrqfit(f, mag, sig, a0, model="gauss", tol=0.01, max_iter=200)

    true_width = 1.0 / (math.pi * TAU)
    print(f"peak_fit: {SAMPLES} samples, noise sigma {NOISE:.2f} per sample, window tau {TAU:.3f} s")
    print(f"fit of {len(FREQUENCY)} Gaussian peaks to {ndata} bins: {fit.iterations} mrqmin steps, "
          f"chi-square {fit.chisq:.1f} ({ndata - a0.size} degrees of freedom), "
          f"bin noise {noise_level:.4f}\n")
    print("peak  quantity          true       fitted   std. error")
    names = ("amplitude", "frequency (Hz)", "width G (Hz)")
    for p in range(len(FREQUENCY)):
        truth = (AMPLITUDE[p], FREQUENCY[p], true_width)
        for q in range(3):
            i = 3 * p + q
            print(f"{p + 1:4d}  {names[q]:<14} {truth[q]:9.4f}  {fit.a[i]:11.4f}  "
                  f"{math.sqrt(fit.covar[i, i]):11.4f}")

    # The picture: signal above, spectrum and fit below.
    x = np.arange(1, ndata + 0.001, 0.25, dtype=np.float32)
    model, _ = morvane.fgauss(x, fit.a)
    truth = sum(A * np.exp(-((x - F) / true_width) ** 2) for A, F in zip(AMPLITUDE, FREQUENCY))
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9.6, 7.6), constrained_layout=True)
    top.plot(t, data, color="#7a9cc6", lw=1.0, label="sampled signal with noise")
    top.plot(t, clean, color="#1b3a6b", lw=1.6, label="noise-free signal")
    top.set(title="Signal: two tones under a Gaussian window, with noise (gasdev)",
            xlabel="time (s)", ylabel="value", xlim=(0, 1), ylim=(-2.5, 2.5))
    top.legend(loc="upper right")
    bottom.plot(f, mag, color="#888888", lw=1.0, label="|spectrum| of the noisy signal")
    bottom.plot(x, truth, color="#2e8b57", lw=1.6, ls="--", label="true peaks")
    bottom.plot(x, model, color="#d62728", lw=2.0, label="fitted peaks")
    for p in range(len(FREQUENCY)):
        bottom.annotate(f"{fit.a[3 * p + 1]:.2f} Hz", (fit.a[3 * p + 1], fit.a[3 * p]),
                        textcoords="offset points", xytext=(0, 8), ha="center", color="#d62728")
    bottom.set(title="Amplitude spectrum (realft) and fit of two Gaussian peaks (mrqfit, fgauss)",
               xlabel="frequency (Hz)", ylabel="amplitude", xlim=(0, BINS),
               ylim=(0, 1.25 * max(1.0, float(mag.max()))))
    bottom.legend(loc="upper right")
    fig.savefig(out, dpi=100)
    print(f"\nplot written to {out}")


if __name__ == "__main__":
    main(*sys.argv[1:2])
