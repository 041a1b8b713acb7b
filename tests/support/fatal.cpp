#include "fatal.h"

namespace {
bool fatalPathEntered = false;
}

// LeakSanitizer asks this hook before its exit-time check. Only a death-test
// child that entered a fatal path on purpose opts out; every other exit is checked.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() {
  return fatalPathEntered ? 1 : 0;
}

namespace morvane_test {

void enterFatalPath() { fatalPathEntered = true; }

std::string exactPattern(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

std::string nrFatalPattern(const std::string& message) {
  return exactPattern("Numerical library run-time error...\n" + message +
                      "\n...now exiting to system...\n");
}

}  // namespace morvane_test
