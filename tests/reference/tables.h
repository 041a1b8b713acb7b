#ifndef MORVANE_TEST_REFERENCE_TABLES_H
#define MORVANE_TEST_REFERENCE_TABLES_H

// The special functions and conversions evaluated over the mpmath reference
// tables of tests/data (made by make_function_tables.py), each sample with the
// error bound that single precision and the routine's method allow.
//
// Shared by the accuracy tests and by the generator of docs/accuracy.md.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stat.h"

namespace morvane_reference {

struct Sample {
  std::string input;  // the arguments, as written in the table
  double got;         // the routine's result
  double ref;         // the exact value
  double bound;       // largest |got - ref| the method allows here
};

struct Routine {
  const char* name;
  const char* table;
  const char* bound;  // the error model, as a formula
  std::vector<Sample> (*run)(const std::string& dataDir);
};

// Rows of a CSV table (header skipped), every field read as a double. Inputs
// were written with enough digits to give back their float value exactly.
inline std::vector<std::vector<double>> readTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::vector<std::vector<double>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

inline std::string describe(const std::vector<double>& row, std::size_t inputs) {
  std::string s;
  char buf[64];
  for (std::size_t i = 0; i < inputs; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.9g", i ? ", " : "", row[i]);
    s += buf;
  }
  return s;
}

constexpr double kU = 0x1p-24;  // unit roundoff of float
constexpr double kEps = 3e-7;   // convergence tolerance of the series and fractions

// gammln: the Lanczos sum is good to about 2e-10 in ln Γ; the double steps add
// rounding of the order of 2^-52 times the magnitudes t and (x + 1/2) ln t that
// are subtracted.
inline std::vector<Sample> runGammln(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/lngamma.csv")) {
    const double x = static_cast<float>(r[0]);
    const double scale = (x + 5.5) + std::fabs((x + 0.5) * std::log(x + 5.5));
    out.push_back({describe(r, 1), gammln(x), r[1], 2e-10 + 8 * 0x1p-52 * scale});
  }
  return out;
}

// gammq: the prefactor exp(-x + a ln x - g) uses ln Γ(a) rounded to float, a
// relative error of up to |g| u; the float series or fraction adds the
// convergence tolerance and a few roundings per term. In the series branch
// (x < a + 1) Q = 1 - P carries P's error and the final rounding of 1 - P.
inline std::vector<Sample> runGammq(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/gammq.csv")) {
    const float a = static_cast<float>(r[0]);
    const float x = static_cast<float>(r[1]);
    const double rel = 3 * kEps + (std::fabs(std::lgamma(static_cast<double>(a))) + 16) * kU;
    const bool series = static_cast<double>(a) + 1.0 > static_cast<double>(x);
    const double bound = series ? rel * (1 - r[2]) + kU : rel * r[2];
    out.push_back({describe(r, 2), gammq(a, x), r[2], bound});
  }
  return out;
}

// betai: float roundings of the prefactor, the fraction and the product and
// quotient, plus the fraction's tolerance: a relative error of a few 1e-7. In the
// reflected branch (x above the mean) I = 1 - (...) carries that error on 1 - I
// and one rounding of the subtraction.
inline std::vector<Sample> runBetai(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/betai.csv")) {
    const float a = static_cast<float>(r[0]);
    const float b = static_cast<float>(r[1]);
    const float x = static_cast<float>(r[2]);
    const double rel = 2 * kEps + 8 * kU;
    const bool direct = static_cast<double>(x) <
                        (static_cast<double>(a) + 1.0) / (static_cast<double>(a + b) + 2.0);
    const double bound = direct ? rel * r[3] : rel * (1 - r[3]) + kU;
    out.push_back({describe(r, 3), betai(a, b, x), r[3], bound});
  }
  return out;
}

// erfcc: the fitted formula is good to a relative 1.2e-7; z^2 is rounded to
// float (a relative error of z^2 u after exponentiation) and t is rounded to
// float, which moves t exp(...) by a few u. For x < 0, 2 - r adds one rounding.
inline std::vector<Sample> runErfcc(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/erfc.csv")) {
    const float x = static_cast<float>(r[0]);
    const double z = std::fabs(static_cast<double>(x));
    const double bound = (1.2e-7 + (z * z + 4) * kU) * r[1] + (x < 0 ? 2 * kU : 0);
    out.push_back({describe(r, 1), erfcc(x), r[1], bound});
  }
  return out;
}

// probks: q = -2 λ^2 is rounded to float, so the j-th term exp(q j^2) carries a
// relative error of about 2 j^2 λ^2 u (j = 1 dominates in the tail); the float
// sum of alternating terms up to 2 in size loses a few ulp of 2 where it
// cancels towards small λ; the stopping rules drop terms below 1e-3 of the
// previous one.
inline std::vector<Sample> runProbks(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/probks.csv")) {
    const float lam = static_cast<float>(r[0]);
    const double l2 = static_cast<double>(lam) * lam;
    const double bound = (4 * l2 + 4) * kU * r[1] + 16 * kU;
    out.push_back({describe(r, 1), probks(lam), r[1], bound});
  }
  return out;
}

// The conversions form the beta argument x in float (a relative error of up to
// about 3 u, 5 u for r_to_p which also rounds t); the table's cond turns that
// into a probability error; betai's own error as above.
inline double conversionBound(double p, double cond, double roundings) {
  return (2 * kEps + 8 * kU + roundings * kU * cond) * p + kU;
}

inline std::vector<Sample> runTToP(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/t_to_p.csv")) {
    const float t = static_cast<float>(r[0]);
    const auto df = static_cast<unsigned long>(r[1]);
    out.push_back({describe(r, 2), t_to_p(t, df), r[2], conversionBound(r[2], r[3], 3)});
  }
  return out;
}

inline std::vector<Sample> runFToP(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/F_to_p.csv")) {
    const float f = static_cast<float>(r[0]);
    const auto d1 = static_cast<unsigned long>(r[1]);
    const auto d2 = static_cast<unsigned long>(r[2]);
    out.push_back({describe(r, 3), F_to_p(f, d1, d2), r[3], conversionBound(r[3], r[4], 3)});
  }
  return out;
}

inline std::vector<Sample> runRToP(const std::string& dir) {
  std::vector<Sample> out;
  for (const auto& r : readTable(dir + "/r_to_p.csv")) {
    const float rr = static_cast<float>(r[0]);
    const auto n = static_cast<unsigned long>(r[1]);
    out.push_back({describe(r, 2), r_to_p(rr, n), r[2], conversionBound(r[2], r[3], 5)});
  }
  return out;
}

inline const std::vector<Routine>& routines() {
  static const std::vector<Routine> all = {
      {"gammln", "lngamma.csv", "2e-10 + 2^-49 (t + abs((x+1/2) ln t)), t = x + 5.5", runGammln},
      {"gammq", "gammq.csv",
       "r Q (fraction) or r (1-Q) + u (series), r = 9e-7 + (abs(ln Γ(a)) + 16) u", runGammq},
      {"betai", "betai.csv", "r I (direct) or r (1-I) + u (reflected), r = 6e-7 + 8u", runBetai},
      {"erfcc", "erfc.csv", "(1.2e-7 + (z^2 + 4) u) erfc + 2u [x < 0]", runErfcc},
      {"probks", "probks.csv", "(4 λ^2 + 4) u Q + 16u", runProbks},
      {"t_to_p", "t_to_p.csv", "(6e-7 + 8u + 3u cond) p + u", runTToP},
      {"F_to_p", "F_to_p.csv", "(6e-7 + 8u + 3u cond) p + u", runFToP},
      {"r_to_p", "r_to_p.csv", "(6e-7 + 8u + 5u cond) p + u", runRToP},
  };
  return all;
}

}  // namespace morvane_reference

#endif
