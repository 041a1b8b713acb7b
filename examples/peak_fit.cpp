// peak_fit: the numerical library end to end.
//
// Two tones under a Gaussian window, plus white noise drawn with gasdev, are
// transformed with realft. Under the window each tone's spectrum is a Gaussian
// peak, B exp(-((f - E)/G)^2), with B the tone's amplitude, E its frequency and
// G = 1/(pi tau) for a window exp(-((t - T/2)/tau)^2). Both peaks are fitted at
// once with mrqmin and the model fgauss; the program prints the estimates with
// their standard errors next to the true values, and draws the signal, the
// spectrum and the fit as an SVG file.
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

struct Series {
  std::vector<double> x, y;
};

// A small SVG plot: one panel with axes, ticks and any number of curves.
class Panel {
 public:
  Panel(double left, double top, double width, double height, double x0, double x1, double y0,
        double y1)
      : left_(left), top_(top), w_(width), h_(height), x0_(x0), x1_(x1), y0_(y0), y1_(y1) {}

  double px(double x) const { return left_ + (x - x0_) / (x1_ - x0_) * w_; }
  double py(double y) const { return top_ + h_ - (y - y0_) / (y1_ - y0_) * h_; }

  void axes(std::string& svg, const std::string& title, const std::string& xlabel,
            const std::string& ylabel, double xstep, double ystep) const {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='white' "
                  "stroke='#444'/>\n",
                  left_, top_, w_, h_);
    svg += buf;
    for (double x = x0_; x <= x1_ + 1e-9; x += xstep) {
      std::snprintf(buf, sizeof buf,
                    "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='12'>%g</text>\n",
                    px(x), top_, px(x), top_ + h_, px(x), top_ + h_ + 16, x);
      svg += buf;
    }
    for (double y = y0_; y <= y1_ + 1e-9; y += ystep) {
      std::snprintf(buf, sizeof buf,
                    "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/>"
                    "<text x='%.1f' y='%.1f' text-anchor='end' font-size='12'>%g</text>\n",
                    left_, py(y), left_ + w_, py(y), left_ - 6, py(y) + 4,
                    std::round(y * 100) / 100);
      svg += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='15' "
                  "font-weight='bold'>%s</text>\n"
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='13'>%s</text>\n"
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='13' "
                  "transform='rotate(-90 %.1f %.1f)'>%s</text>\n",
                  left_ + w_ / 2, top_ - 10, title.c_str(), left_ + w_ / 2, top_ + h_ + 36,
                  xlabel.c_str(), left_ - 46, top_ + h_ / 2, left_ - 46, top_ + h_ / 2,
                  ylabel.c_str());
    svg += buf;
  }

  void curve(std::string& svg, const Series& s, const std::string& colour, double width,
             const std::string& dash = "") const {
    svg += "<polyline fill='none' stroke='" + colour + "' stroke-width='" + std::to_string(width) +
           "'" + (dash.empty() ? "" : " stroke-dasharray='" + dash + "'") + " points='";
    char buf[64];
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      const double y = std::clamp(s.y[i], y0_, y1_);
      std::snprintf(buf, sizeof buf, "%.1f,%.1f ", px(s.x[i]), py(y));
      svg += buf;
    }
    svg += "'/>\n";
  }

  struct LegendEntry {
    std::string colour, text, dash;
  };

  // A framed legend in the panel's top right corner, wide enough for its
  // longest text (at about 7.5 px per character of the 13 px font).
  void legend(std::string& svg, const std::vector<LegendEntry>& entries) const {
    std::size_t longest = 0;
    for (const LegendEntry& e : entries) longest = std::max(longest, e.text.size());
    const double width = 36 + 7.5 * static_cast<double>(longest) + 20;
    const double height = 20.0 * static_cast<double>(entries.size()) + 10;
    const double x0 = left_ + w_ - width - 10, y0 = top_ + 10;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='white' "
                  "fill-opacity='0.85' stroke='#bbb'/>\n",
                  x0, y0, width, height);
    svg += buf;
    for (std::size_t row = 0; row < entries.size(); ++row) {
      const LegendEntry& e = entries[row];
      const double x = x0 + 10, y = y0 + 15 + 20.0 * static_cast<double>(row);
      std::snprintf(buf, sizeof buf,
                    "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='%s' stroke-width='2.5' "
                    "%s/><text x='%.1f' y='%.1f' font-size='13'>%s</text>\n",
                    x, y, x + 28, y, e.colour.c_str(),
                    e.dash.empty() ? "" : ("stroke-dasharray='" + e.dash + "'").c_str(), x + 36,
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
  long seed = -2024;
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

  // Amplitude spectrum for bins 1..kBins-1 from realft's packed output, scaled
  // so that a windowed tone of amplitude A peaks at about A.
  realft(data, kSamples, 1);
  const int ndata = kBins - 1;
  float* f = vector(1, ndata);
  float* mag = vector(1, ndata);
  float* sig = vector(1, ndata);
  for (int k = 1; k <= ndata; ++k) {
    f[k] = static_cast<float>(k);
    mag[k] = static_cast<float>(2.0 / windowSum * std::hypot(data[2 * k + 1], data[2 * k + 2]));
  }
  // The noise level of one bin, from the bins far from both peaks.
  double sum2 = 0.0;
  int quiet = 0;
  for (int k = 1; k <= ndata; ++k) {
    if (std::fabs(k - kFrequency[0]) > 40 && std::fabs(k - kFrequency[1]) > 40) {
      sum2 += static_cast<double>(mag[k]) * mag[k];
      ++quiet;
    }
  }
  const float noiseLevel = static_cast<float>(std::sqrt(sum2 / quiet));
  for (int k = 1; k <= ndata; ++k) sig[k] = noiseLevel;

  // Starting values: the two highest local maxima, at least 20 bins apart.
  const int ma = 3 * kPeaks;
  float* a = vector(1, ma);
  int* ia = ivector(1, ma);
  std::vector<int> order(ndata);
  for (int k = 0; k < ndata; ++k) order[k] = k + 1;
  std::sort(order.begin(), order.end(), [&](int i, int j) { return mag[i] > mag[j]; });
  std::vector<int> starts;
  for (int k : order) {
    bool far = true;
    for (int s : starts) far = far && std::abs(k - s) >= 20;
    if (far) starts.push_back(k);
    if (static_cast<int>(starts.size()) == kPeaks) break;
  }
  std::sort(starts.begin(), starts.end());
  for (int p = 0; p < kPeaks; ++p) {
    a[3 * p + 1] = mag[starts[p]];
    a[3 * p + 2] = static_cast<float>(starts[p]);
    a[3 * p + 3] = 2.0f;
    ia[3 * p + 1] = ia[3 * p + 2] = ia[3 * p + 3] = 1;
  }

  // Levenberg-Marquardt: step until chi-square stops falling (four steps in a
  // row, accepted or not, that lower it by less than 0.01), then ask for the
  // covariance.
  float** covar = matrix(1, ma, 1, ma);
  float** alpha = matrix(1, ma, 1, ma);
  float chisq = 0.0f, lambda = -1.0f;
  mrqmin(f, mag, sig, ndata, a, ia, ma, covar, alpha, &chisq, fgauss, &lambda);
  int steps = 1, quietSteps = 0;
  float previous = chisq;
  while (quietSteps < 4 && steps < 200) {
    mrqmin(f, mag, sig, ndata, a, ia, ma, covar, alpha, &chisq, fgauss, &lambda);
    ++steps;
    quietSteps = previous - chisq < 0.01f ? quietSteps + 1 : 0;
    previous = chisq;
  }
  lambda = 0.0f;
  mrqmin(f, mag, sig, ndata, a, ia, ma, covar, alpha, &chisq, fgauss, &lambda);

  const double trueWidth = 1.0 / (M_PI * kTau);
  std::printf("peak_fit: %d samples, noise sigma %.2f per sample, window tau %.3f s\n", kSamples,
              kNoise, kTau);
  std::printf(
      "fit of %d Gaussian peaks to %d bins: %d mrqmin steps, chi-square %.1f "
      "(%d degrees of freedom), bin noise %.4f\n\n",
      kPeaks, ndata, steps, chisq, ndata - ma, noiseLevel);
  std::printf("peak  quantity          true       fitted   std. error\n");
  for (int p = 0; p < kPeaks; ++p) {
    const char* names[3] = {"amplitude", "frequency (Hz)", "width G (Hz)"};
    const double truth[3] = {kAmplitude[p], kFrequency[p], trueWidth};
    for (int q = 0; q < 3; ++q) {
      const int i = 3 * p + q + 1;
      std::printf("%4d  %-14s %9.4f  %11.4f  %11.4f\n", p + 1, names[q], truth[q], a[i],
                  std::sqrt(covar[i][i]));
    }
  }

  // The picture: signal above, spectrum and fit below.
  Series spectrum, model, truth;
  for (int k = 1; k <= ndata; ++k) {
    spectrum.x.push_back(k);
    spectrum.y.push_back(mag[k]);
  }
  for (double x = 1; x <= ndata; x += 0.25) {
    float y;
    float dyda[ma + 1];
    fgauss(static_cast<float>(x), a, &y, dyda, ma);
    model.x.push_back(x);
    model.y.push_back(y);
    double t = 0.0;
    for (int p = 0; p < kPeaks; ++p)
      t += kAmplitude[p] * std::exp(-std::pow((x - kFrequency[p]) / trueWidth, 2));
    truth.x.push_back(x);
    truth.y.push_back(t);
  }
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='960' height='760' "
      "font-family='DejaVu Sans, Arial, sans-serif'>\n"
      "<rect width='960' height='760' fill='#fafafa'/>\n";
  const Panel top(80, 50, 840, 230, 0.0, 1.0, -2.5, 2.5);
  top.axes(svg, "Signal: two tones under a Gaussian window, plus white noise (gasdev)", "time (s)",
           "value", 0.1, 1.0);
  top.curve(svg, noisy, "#7a9cc6", 1.0);
  top.curve(svg, clean, "#1b3a6b", 1.6);
  top.legend(svg,
             {{"#7a9cc6", "sampled signal with noise", ""}, {"#1b3a6b", "noise-free signal", ""}});

  const double ymax =
      1.25 * std::max(1.0, static_cast<double>(*std::max_element(mag + 1, mag + ndata + 1)));
  const Panel bottom(80, 370, 840, 320, 0.0, 512.0, 0.0, ymax);
  bottom.axes(svg, "Amplitude spectrum (realft) and fit of two Gaussian peaks (mrqmin, fgauss)",
              "frequency (Hz)", "amplitude", 64.0, ymax > 1.5 ? 0.5 : 0.25);
  // The true peaks are drawn last, dashed over the fit, so that both show.
  bottom.curve(svg, spectrum, "#888888", 1.0);
  bottom.curve(svg, model, "#d62728", 2.4);
  bottom.curve(svg, truth, "#2e8b57", 1.6, "6,4");
  bottom.legend(svg, {{"#888888", "|spectrum| of the noisy signal", ""},
                      {"#d62728", "fitted peaks", ""},
                      {"#2e8b57", "true peaks", "6,4"}});
  char buf[256];
  for (int p = 0; p < kPeaks; ++p) {
    std::snprintf(buf, sizeof buf,
                  "<text x='%.1f' y='%.1f' text-anchor='middle' font-size='12' fill='#d62728'>"
                  "%.2f Hz</text>\n",
                  bottom.px(a[3 * p + 2]), bottom.py(a[3 * p + 1]) - 10, a[3 * p + 2]);
    svg += buf;
  }
  svg += "</svg>\n";

  FILE* file = std::fopen(out.c_str(), "w");
  if (file == nullptr || std::fputs(svg.c_str(), file) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "peak_fit: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("\nplot written to %s\n", out.c_str());

  free_matrix(alpha, 1, ma, 1, ma);
  free_matrix(covar, 1, ma, 1, ma);
  free_ivector(ia, 1, ma);
  free_vector(a, 1, ma);
  free_vector(sig, 1, ndata);
  free_vector(mag, 1, ndata);
  free_vector(f, 1, ndata);
  free_vector(data, 1, kSamples);
  return 0;
}
