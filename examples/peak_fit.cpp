// peak_fit: the numerical library end to end.
//
// Two tones under a Gaussian window, plus white noise drawn with gasdev, are
// transformed with realft. Under a window exp(-((t - T/2)/tau)^2) a tone of
// amplitude A and frequency F has the spectrum A exp(-((f - F)/G)^2), with
// G = 1/(pi tau).
//
// The fit is made on the power spectrum P(f) = |X(f)|^2, where the noise is
// simple: its power adds to the tones' power, so every bin's expected value is
// A^2 exp(-2((f - F)/G)^2) + P0, Gaussian peaks on a constant floor P0. (The
// amplitude |X(f)| has no constant floor: the noise adds to it about 0.08 away
// from the peaks and almost nothing on them, so a constant fitted there pulls
// the amplitudes low.) The bins within 30 Hz of the two highest peaks are
// fitted with mrqmin and a model of fgauss plus a constant; the other bins,
// noise alone, give the noise power P0 and from it each fitted bin's sigma: a
// bin of expected power m scatters by sqrt(P0 (2m - P0)). The first fit weights
// every bin by P0, the second by that sigma at the first fit's model.
//
// The program prints the amplitude, frequency and width of each peak and the
// floor, each rounded to its standard error, beside the true values, and draws
// the signal, the spectrum, each peak with its fit and the residuals as an SVG
// file. examples/peak_fit.py does the same from Python and prints the same
// lines.
//
//   peak_fit [output.svg]      (default: peak_fit.svg)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "nrutil.h"
#include "stat.h"

namespace {

constexpr int kSamples = 1024;  // one second at 1024 samples per second: bin k is k Hz
constexpr int kBins = kSamples / 2;
constexpr double kTau = 0.08;   // window width, seconds
constexpr double kNoise = 0.2;  // standard deviation of the noise per sample
constexpr int kPeaks = 2;
const double kFrequency[kPeaks] = {120.0, 310.0};
const double kAmplitude[kPeaks] = {1.0, 0.6};
const double kWidth = 1.0 / (M_PI * kTau);  // G of both peaks, Hz
constexpr long kSeed = -30;  // gasdev's seed; tests/python/test_example.py draws many others
constexpr int kReach = 30;   // bins on either side of a peak that the fit uses
constexpr int kParameters = 3 * kPeaks + 1;

// The model: fgauss's Gaussians (a[1..na-1], in triples) plus the constant a[na].
void peaksOnFloor(float x, float* a, float* y, float* dyda, int na) {
  fgauss(x, a, y, dyda, na - 1);
  *y += a[na];
  dyda[na] = 1.0f;
}

// One Levenberg-Marquardt fit of a[1..kParameters] to the n points: step until
// chi-square stops falling (four steps in a row, accepted or not, that lower
// it by less than 0.01), then the covariance. Returns the number of steps.
int fit(float* x, float* y, float* sig, int n, float* a, float** covar, float& chisq) {
  int* ia = ivector(1, kParameters);
  for (int j = 1; j <= kParameters; ++j) ia[j] = 1;
  float** alpha = matrix(1, kParameters, 1, kParameters);
  float lambda = -1.0f;
  mrqmin(x, y, sig, n, a, ia, kParameters, covar, alpha, &chisq, peaksOnFloor, &lambda);
  int steps = 1, quietSteps = 0;
  float previous = chisq;
  while (quietSteps < 4 && steps < 200 && lambda != 0.0f) {
    mrqmin(x, y, sig, n, a, ia, kParameters, covar, alpha, &chisq, peaksOnFloor, &lambda);
    ++steps;
    quietSteps = previous - chisq < 0.01f ? quietSteps + 1 : 0;
    previous = chisq;
  }
  lambda = 0.0f;
  mrqmin(x, y, sig, n, a, ia, kParameters, covar, alpha, &chisq, peaksOnFloor, &lambda);
  free_matrix(alpha, 1, kParameters, 1, kParameters);
  free_ivector(ia, 1, kParameters);
  return steps;
}

// The decimals that show `error` to two significant digits (six for no error).
int decimals(double error) {
  if (!(error > 0 && std::isfinite(error))) return 6;
  int d = 1 - static_cast<int>(std::floor(std::log10(error)));
  if (error * std::pow(10.0, d) >= 99.5) --d;  // the error rounds up to the next decade
  return std::max(d, 0);
}

struct Series {
  std::vector<double> x, y;
};

// Tick spacing of 1, 2 or 5 times a power of ten, giving about `count` ticks
// over `range`; ticks sit on its multiples, so 0 is one whenever it is in view.
double tickStep(double range, int count) {
  const double raw = range / count;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * decade >= raw * 0.999) return m * decade;
  return 10.0 * decade;
}

// Decimals enough to tell ticks `step` apart.
int tickDecimals(double step) {
  return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

struct LegendEntry {
  enum Kind { Line, Dashed, Dot, Band } kind;
  std::string colour, text;
};

// A small SVG plot: one panel with axes, ticks and any number of curves.
class Panel {
 public:
  Panel(double left, double top, double width, double height, double x0, double x1, double y0,
        double y1)
      : left_(left), top_(top), w_(width), h_(height), x0_(x0), x1_(x1), y0_(y0), y1_(y1) {}

  double px(double x) const { return left_ + (x - x0_) / (x1_ - x0_) * w_; }
  double py(double y) const { return top_ + h_ - (y - y0_) / (y1_ - y0_) * h_; }

  // Frame, grid lines at round ticks (about xTicks and yTicks of them), title
  // and labels.
  void axes(std::string& svg, const std::string& title, const std::string& xlabel,
            const std::string& ylabel, int xTicks, int yTicks) const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='white' "
                  "stroke='#444'/>\n",
                  left_, top_, w_, h_);
    svg += buf;
    const double xstep = tickStep(x1_ - x0_, xTicks), ystep = tickStep(y1_ - y0_, yTicks);
    for (double i = std::ceil(x0_ / xstep - 1e-9); i * xstep <= x1_ + 1e-9 * xstep; ++i) {
      const double x = i * xstep;
      std::snprintf(buf, sizeof buf,
                    "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#e4e4e4'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='12'>%.*f</text>\n",
                    px(x), top_, px(x), top_ + h_, px(x), top_ + h_ + 16, tickDecimals(xstep),
                    x == 0 ? 0.0 : x);
      svg += buf;
    }
    for (double i = std::ceil(y0_ / ystep - 1e-9); i * ystep <= y1_ + 1e-9 * ystep; ++i) {
      const double y = i * ystep;
      std::snprintf(buf, sizeof buf,
                    "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#e4e4e4'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='end' font-size='12'>%.*f</text>\n",
                    left_, py(y), left_ + w_, py(y), left_ - 6, py(y) + 4, tickDecimals(ystep),
                    y == 0 ? 0.0 : y);
      svg += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='14' "
                  "font-weight='bold'>%s</text>\n"
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='13'>%s</text>\n"
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='13' "
                  "transform='rotate(-90 %.1f %.1f)'>%s</text>\n",
                  left_ + w_ / 2, top_ - 10, title.c_str(), left_ + w_ / 2, top_ + h_ + 34,
                  xlabel.c_str(), left_ - 48, top_ + h_ / 2, left_ - 48, top_ + h_ / 2,
                  ylabel.c_str());
    svg += buf;
  }

  void curve(std::string& svg, const Series& s, const std::string& colour, double width,
             bool dashed = false) const {
    svg += "<polyline fill='none' stroke='" + colour + "' stroke-width='" + std::to_string(width) +
           "'" + (dashed ? " stroke-dasharray='7,4'" : "") + " points='";
    char buf[64];
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      if (s.x[i] < x0_ || s.x[i] > x1_) continue;
      std::snprintf(buf, sizeof buf, "%.1f,%.1f ", px(s.x[i]), py(std::clamp(s.y[i], y0_, y1_)));
      svg += buf;
    }
    svg += "'/>\n";
  }

  void dots(std::string& svg, const Series& s, const std::string& colour) const {
    char buf[160];
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      if (s.x[i] < x0_ || s.x[i] > x1_ || s.y[i] < y0_ || s.y[i] > y1_) continue;
      std::snprintf(buf, sizeof buf, "<circle cx='%.1f' cy='%.1f' r='2.6' fill='%s'/>\n",
                    px(s.x[i]), py(s.y[i]), colour.c_str());
      svg += buf;
    }
  }

  // A shaded band over x in [xa, xb], the panel's full height.
  void band(std::string& svg, double xa, double xb, const std::string& colour) const {
    char buf[200];
    xa = std::max(xa, x0_);
    xb = std::min(xb, x1_);
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='%s' "
                  "fill-opacity='0.6'/>\n",
                  px(xa), top_, px(xb) - px(xa), h_, colour.c_str());
    svg += buf;
  }

  void level(std::string& svg, double y, const std::string& colour, bool dashed) const {
    curve(svg, {{x0_, x1_}, {y, y}}, colour, 1.0, dashed);
  }

  // A framed legend in the panel's top right (or left) corner, wide enough for
  // its longest text (at about 7 px per character of the 12 px font).
  void legend(std::string& svg, const std::vector<LegendEntry>& entries, bool left = false) const {
    std::size_t longest = 0;
    for (const LegendEntry& e : entries) longest = std::max(longest, e.text.size());
    const double width = 36 + 7.0 * static_cast<double>(longest) + 14;
    const double height = 18.0 * static_cast<double>(entries.size()) + 8;
    const double x0 = left ? left_ + 8 : left_ + w_ - width - 8, y0 = top_ + 8;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='white' "
                  "fill-opacity='0.9' stroke='#bbb'/>\n",
                  x0, y0, width, height);
    svg += buf;
    for (std::size_t row = 0; row < entries.size(); ++row) {
      const LegendEntry& e = entries[row];
      const double x = x0 + 8, y = y0 + 13 + 18.0 * static_cast<double>(row);
      if (e.kind == LegendEntry::Dot)
        std::snprintf(buf, sizeof buf, "<circle cx='%.1f' cy='%.1f' r='3' fill='%s'/>", x + 14, y,
                      e.colour.c_str());
      else if (e.kind == LegendEntry::Band)
        std::snprintf(buf, sizeof buf,
                      "<rect x='%.1f' y='%.1f' width='28' height='10' fill='%s' "
                      "fill-opacity='0.6'/>",
                      x, y - 5, e.colour.c_str());
      else
        std::snprintf(buf, sizeof buf,
                      "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='%s' "
                      "stroke-width='2.2'%s/>",
                      x, y, x + 28, y, e.colour.c_str(),
                      e.kind == LegendEntry::Dashed ? " stroke-dasharray='7,4'" : "");
      svg += buf;
      std::snprintf(buf, sizeof buf, "<text x='%.1f' y='%.1f' font-size='12'>%s</text>\n", x + 36,
                    y + 4, e.text.c_str());
      svg += buf;
    }
  }

 private:
  double left_, top_, w_, h_, x0_, x1_, y0_, y1_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "peak_fit.svg";

  // The signal: windowed tones plus noise, sampled at t = j / kSamples. The
  // noise is added after the window, as a measurement's would be, so it has
  // the same sigma at every sample.
  long seed = kSeed;
  float* data = vector(1, kSamples);
  Series clean, noisy;
  double windowSum = 0.0;
  for (int j = 0; j < kSamples; ++j) {
    const double t = static_cast<double>(j) / kSamples;
    const double w = std::exp(-std::pow((t - 0.5) / kTau, 2));
    double tone = 0.0;
    for (int p = 0; p < kPeaks; ++p) tone += kAmplitude[p] * std::sin(2 * M_PI * kFrequency[p] * t);
    const double value = w * tone + kNoise * gasdev(&seed);
    data[j + 1] = static_cast<float>(value);
    windowSum += w;
    clean.x.push_back(t);
    clean.y.push_back(w * tone);
    noisy.x.push_back(t);
    noisy.y.push_back(value);
  }

  // Power of bins 1..kBins-1 from realft's packed output, scaled so that a
  // tone of amplitude A peaks at A^2.
  realft(data, kSamples, 1);
  const int ndata = kBins - 1;
  const double scale = 2.0 / windowSum;
  std::vector<float> power(ndata + 1);
  for (int k = 1; k <= ndata; ++k) {
    const double re = data[2 * k + 1], im = data[2 * k + 2];
    power[k] = static_cast<float>(scale * scale * (re * re + im * im));
  }

  // The two highest bins at least 20 bins apart; the fit takes the bins
  // within kReach of them, the others give the noise power.
  std::vector<int> order(ndata);
  for (int k = 0; k < ndata; ++k) order[k] = k + 1;
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return power[i] > power[j]; });
  std::vector<int> starts;
  for (int k : order) {
    bool far = true;
    for (int s : starts) far = far && std::abs(k - s) >= 20;
    if (far) starts.push_back(k);
    if (static_cast<int>(starts.size()) == kPeaks) break;
  }
  std::sort(starts.begin(), starts.end());
  std::vector<bool> used(ndata + 1, false);
  int nfit = 0, quiet = 0;
  double quietSum = 0.0;
  for (int k = 1; k <= ndata; ++k) {
    for (int s : starts) used[k] = used[k] || std::abs(k - s) <= kReach;
    if (used[k]) {
      ++nfit;
    } else {
      quietSum += power[k];
      ++quiet;
    }
  }
  const float noisePower = static_cast<float>(quietSum / quiet);

  // Two fits: the first with sigma P0 in every bin, the second with each
  // bin's sigma at the first fit's model.
  float* x = vector(1, nfit);
  float* y = vector(1, nfit);
  float* sig = vector(1, nfit);
  for (int k = 1, i = 0; k <= ndata; ++k) {
    if (!used[k]) continue;
    ++i;
    x[i] = static_cast<float>(k);
    y[i] = power[k];
    sig[i] = noisePower;
  }
  float* a = vector(1, kParameters);
  for (int p = 0; p < kPeaks; ++p) {
    a[3 * p + 1] = power[starts[p]];
    a[3 * p + 2] = static_cast<float>(starts[p]);
    a[3 * p + 3] = 2.0f;
  }
  a[kParameters] = noisePower;
  float** covar = matrix(1, kParameters, 1, kParameters);
  float chisq = 0.0f;
  int steps = fit(x, y, sig, nfit, a, covar, chisq);
  float dyda[kParameters + 1];
  const double p0 = noisePower;
  for (int i = 1; i <= nfit; ++i) {
    float m;
    peaksOnFloor(x[i], a, &m, dyda, kParameters);
    sig[i] = static_cast<float>(std::sqrt(p0 * std::max(2.0 * m - p0, p0)));
  }
  steps += fit(x, y, sig, nfit, a, covar, chisq);

  // Amplitude, frequency and width of each peak, with standard errors: the
  // fitted power peak is A^2 and its width G / sqrt(2).
  struct Estimate {
    double truth, value, error;
  };
  std::vector<Estimate> estimates;
  for (int p = 0; p < kPeaks; ++p) {
    const int i = 3 * p + 1;
    const double amplitude = std::sqrt(static_cast<double>(a[i]));
    estimates.push_back(
        {kAmplitude[p], amplitude, std::sqrt(static_cast<double>(covar[i][i])) / (2 * amplitude)});
    estimates.push_back(
        {kFrequency[p], a[i + 1], std::sqrt(static_cast<double>(covar[i + 1][i + 1]))});
    estimates.push_back({kWidth, std::sqrt(2.0) * std::fabs(static_cast<double>(a[i + 2])),
                         std::sqrt(2.0) * std::sqrt(static_cast<double>(covar[i + 2][i + 2]))});
  }
  const double trueFloor = std::pow(scale, 2) * kSamples * std::pow(kNoise, 2);
  estimates.push_back(
      {trueFloor, a[kParameters], std::sqrt(static_cast<double>(covar[kParameters][kParameters]))});

  std::printf("peak_fit: %d samples, noise sigma %.2f per sample, window tau %.3f s\n", kSamples,
              kNoise, kTau);
  std::printf(
      "power spectrum of bins 1..%d: the %d bins within %d Hz of the %d highest peaks are "
      "fitted;\n",
      ndata, nfit, kReach, kPeaks);
  std::printf(
      "the other %d give the noise power P0 = %.5f, and each fitted bin's sigma is sqrt(P0 (2 "
      "model - P0))\n",
      quiet, static_cast<double>(noisePower));
  std::printf(
      "fit of %d Gaussian peaks on a constant floor: %d mrqmin steps, chi-square %.1f (%d "
      "degrees of freedom)\n\n",
      kPeaks, steps, static_cast<double>(chisq), nfit - kParameters);
  std::printf("peak  quantity             true      fitted +/- std. error\n");
  const char* const names[3] = {"amplitude", "frequency (Hz)", "width G (Hz)"};
  for (std::size_t r = 0; r < estimates.size(); ++r) {
    const Estimate& e = estimates[r];
    const int d = decimals(e.error);
    char peak[8] = "    ";
    if (r / 3 < kPeaks) std::snprintf(peak, sizeof peak, "%4d", static_cast<int>(r / 3) + 1);
    std::printf("%s  %-14s %12.*f %11.*f +/- %.*f\n", peak,
                r / 3 < kPeaks ? names[r % 3] : "noise floor P0", d, e.truth, d, e.value, d,
                e.error);
  }

  // The picture: the signal; the amplitude spectrum with the fitted bands;
  // each peak in power with the fit and the truth, and its residuals below.
  const std::string dataColour = "#555555", fitColour = "#d62728", trueColour = "#1a7f3c",
                    bandColour = "#f4c7c3";
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1120' "
      "font-family='DejaVu Sans, Arial, sans-serif'>\n"
      "<rect width='1000' height='1120' fill='#fafafa'/>\n";
  const Panel top(80, 40, 880, 200, 0.0, 1.0, -2.5, 2.5);
  top.axes(svg, "Signal: two tones under a Gaussian window, plus white noise (gasdev)", "time (s)",
           "value", 5, 5);
  top.curve(svg, noisy, "#7a9cc6", 0.8);
  top.curve(svg, clean, "#1b3a6b", 1.4);
  top.legend(svg, {{LegendEntry::Line, "#7a9cc6", "sampled signal with noise"},
                   {LegendEntry::Line, "#1b3a6b", "noise-free signal"}});

  Series spectrum;
  double highest = 1.0;
  for (int k = 1; k <= ndata; ++k) {
    spectrum.x.push_back(k);
    spectrum.y.push_back(std::sqrt(static_cast<double>(power[k])));
    highest = std::max(highest, spectrum.y.back());
  }
  const Panel overview(80, 310, 880, 220, 0.0, kBins, 0.0, 1.15 * highest);
  overview.axes(svg, "Amplitude spectrum (realft)", "frequency (Hz)", "amplitude", 10, 5);
  for (int p = 0; p < kPeaks; ++p)
    overview.band(svg, a[3 * p + 2] - kReach, a[3 * p + 2] + kReach, bandColour);
  overview.curve(svg, spectrum, dataColour, 0.8);
  overview.level(svg, std::sqrt(p0), "#1f77b4", true);
  overview.legend(svg,
                  {{LegendEntry::Line, dataColour, "|spectrum| of the noisy signal"},
                   {LegendEntry::Band, bandColour, "bins fitted"},
                   {LegendEntry::Dashed, "#1f77b4", "noise level sqrt(P0), from the other bins"}});

  for (int p = 0; p < kPeaks; ++p) {
    const double lo = kFrequency[p] - 16, hi = kFrequency[p] + 16;
    Series bins, model, truth, residuals;
    double ymax = 0.0;
    for (int k = 1; k <= ndata; ++k) {
      if (k < lo || k > hi) continue;
      bins.x.push_back(k);
      bins.y.push_back(power[k]);
      ymax = std::max(ymax, static_cast<double>(power[k]));
    }
    for (int i = 1; i <= nfit; ++i) {
      if (x[i] < lo || x[i] > hi) continue;
      float m;
      peaksOnFloor(x[i], a, &m, dyda, kParameters);
      residuals.x.push_back(x[i]);
      residuals.y.push_back((static_cast<double>(y[i]) - m) / sig[i]);
    }
    for (double f = lo; f <= hi + 1e-9; f += 0.1) {
      float m;
      peaksOnFloor(static_cast<float>(f), a, &m, dyda, kParameters);
      model.x.push_back(f);
      model.y.push_back(m);
      ymax = std::max(ymax, static_cast<double>(m));
      truth.x.push_back(f);
      truth.y.push_back(kAmplitude[p] * kAmplitude[p] *
                            std::exp(-2 * std::pow((f - kFrequency[p]) / kWidth, 2)) +
                        trueFloor);
    }
    const Estimate& amplitude = estimates[3 * p];
    const int d = decimals(amplitude.error);
    char title[160];
    std::snprintf(title, sizeof title, "Peak %d: A = %.*f \u00b1 %.*f (true %g)", p + 1, d,
                  amplitude.value, d, amplitude.error, kAmplitude[p]);
    const double left = 80 + 480.0 * p;
    const Panel peak(left, 600, 400, 300, lo, hi, 0.0, 1.3 * ymax);
    peak.axes(svg, title, "frequency (Hz)", "power", 6, 5);
    peak.curve(svg, model, fitColour, 2.2);
    peak.curve(svg, truth, trueColour, 1.6, true);
    peak.dots(svg, bins, dataColour);
    peak.legend(
        svg,
        {{LegendEntry::Line, fitColour, "fit"},
         {LegendEntry::Dashed, trueColour, "true: A\u00b2 exp(-2((f-F)/G)\u00b2) + noise power"},
         {LegendEntry::Dot, dataColour, "bins"}},
        true);
    const Panel residual(left, 960, 400, 110, lo, hi, -4.0, 4.0);
    residual.axes(svg, "", "frequency (Hz)", "residual / \u03c3", 6, 4);
    residual.level(svg, 0.0, "#888888", false);
    residual.dots(svg, residuals, dataColour);
  }
  svg += "</svg>\n";

  FILE* file = std::fopen(out.c_str(), "w");
  if (file == nullptr || std::fputs(svg.c_str(), file) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "peak_fit: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("\nplot written to %s\n", out.c_str());

  free_matrix(covar, 1, kParameters, 1, kParameters);
  free_vector(a, 1, kParameters);
  free_vector(sig, 1, nfit);
  free_vector(y, 1, nfit);
  free_vector(x, 1, nfit);
  free_vector(data, 1, kSamples);
  return 0;
}
