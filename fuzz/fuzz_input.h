#ifndef MORVANE_FUZZ_INPUT_H
#define MORVANE_FUZZ_INPUT_H

// Shared pieces of the fuzz targets: drawing values that stress floating-point
// code, a failed-invariant report, and running a call that may end the process
// on purpose in a child whose exit is judged by the parent.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fuzzin {

// A broken invariant is a finding: say which and stop with a crash report.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

enum class Nan { allowed, excluded };

// One float: mostly special values, repeats of the previous one and small
// integers (which give ties), the rest raw bit patterns (subnormals included).
inline float drawFloat(FuzzedDataProvider& in, float previous, Nan nan) {
  static const float kSpecial[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.5f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::min(),
                                   std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   1e-6f,
                                   1e30f,
                                   3.0e-39f};
  constexpr int kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
  float x;
  const int kind = in.ConsumeIntegralInRange<int>(0, 15);
  if (kind < 4) {
    x = kSpecial[in.ConsumeIntegralInRange<int>(0, kSpecialCount - 1)];
  } else if (kind < 6) {
    x = previous;
  } else if (kind < 9) {
    x = static_cast<float>(in.ConsumeIntegralInRange<int>(-8, 8));
  } else {
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    std::memcpy(&x, &bits, sizeof x);
  }
  if (nan == Nan::excluded && std::isnan(x)) x = previous;
  return x;
}

inline std::vector<float> drawFloats(FuzzedDataProvider& in, std::size_t n, Nan nan) {
  std::vector<float> out(n);
  float previous = 0.0f;
  for (float& x : out) previous = x = drawFloat(in, previous, nan);
  return out;
}

inline uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// True when the values are all finite and none exceeds `limit` in magnitude.
inline bool tame(const std::vector<float>& v, float limit) {
  for (float x : v)
    if (!std::isfinite(x) || std::fabs(x) > limit) return false;
  return true;
}

// The three lines that the fatal error reporter writes for `message`.
inline std::string fatalReport(const char* message) {
  return std::string("Numerical library run-time error...\n") + message +
         "\n...now exiting to system...\n";
}

namespace detail {
inline void exitAsReported() {
  // Leave at once with the reporter's status: the fatal path keeps its work
  // storage on purpose, and neither the leak check nor libFuzzer's exit hook
  // should judge this child.
  std::fflush(stderr);
  _exit(1);
}
}  // namespace detail

// Runs `body` in a child process. A normal return passes; so does an exit with
// status 1 whose standard error is exactly one of the `allowed` fatal reports.
// Anything else (a signal, a sanitizer report, another message) is a finding.
template <typename Body>
void runMayEndProcess(Body body, std::initializer_list<const char*> allowed) {
  int err[2];
  check(pipe(err) == 0, "pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    close(err[0]);
    dup2(err[1], 2);
    close(err[1]);
    std::atexit(detail::exitAsReported);
    body();
    std::fflush(stderr);
    _exit(0);
  }
  close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t got; (got = read(err[0], buf, sizeof buf)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<std::size_t>(got));
  }
  close(err[0]);
  // libFuzzer's timeout alarm may interrupt the wait; only a real failure counts.
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  check(waited == pid, "waitpid");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.empty()) return;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    for (const char* message : allowed)
      if (text == fatalReport(message)) return;
  }
  std::fprintf(stderr, "child ended with status %d and stderr:\n%s\n", status, text.c_str());
  fail("unexpected end of a call that may end the process");
}

}  // namespace fuzzin

#endif
