// Compares two outputs of bitdump token by token.
//
//   bitcompare A B             every token must be equal
//   bitcompare --nan A B       the same, but any two NaNs are equal
//
// Prints the first differing lines (with their case) and the number of
// differing tokens; exits 0 only when there are none.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A token is a NaN when it is an 8-digit float or 16-digit double bit pattern of one.
bool isNaNToken(const std::string& t) {
  if (t.size() == 8) {
    const std::uint32_t b = static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
    return (b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) != 0;
  }
  if (t.size() == 16) {
    const std::uint64_t b = std::strtoull(t.c_str(), nullptr, 16);
    return (b & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (b & 0x000fffffffffffffull) != 0;
  }
  return false;
}

std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "bitcompare: cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> t;
  for (std::string w; s >> w;) t.push_back(w);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  bool nanAsNaN = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--nan") == 0) {
    nanAsNaN = true;
    arg++;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: bitcompare [--nan] A B\n");
    return 2;
  }
  const std::vector<std::string> a = readLines(argv[arg]), b = readLines(argv[arg + 1]);
  if (a.size() != b.size()) {
    std::printf("line counts differ: %zu and %zu\n", a.size(), b.size());
  }
  long differing = 0, shown = 0;
  std::string caseName;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    if (!a[i].empty() && a[i][0] != ' ') caseName = a[i];
    if (a[i] == b[i]) continue;
    const std::vector<std::string> ta = tokens(a[i]), tb = tokens(b[i]);
    long here = ta.size() == tb.size() ? 0 : 1;
    for (size_t k = 0; k < ta.size() && k < tb.size(); k++)
      if (ta[k] != tb[k] && !(nanAsNaN && isNaNToken(ta[k]) && isNaNToken(tb[k]))) here++;
    if (here == 0) continue;
    differing += here;
    if (shown++ < 10) {
      std::printf("%s (line %zu)\n  < %s\n  > %s\n", caseName.c_str(), i + 1, a[i].c_str(),
                  b[i].c_str());
    }
  }
  std::printf("%zu lines compared, %ld differing values%s\n", n, differing,
              nanAsNaN ? " (NaNs compared as NaN)" : "");
  return differing == 0 && a.size() == b.size() ? 0 : 1;
}
