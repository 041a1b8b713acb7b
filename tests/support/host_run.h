#ifndef MORVANE_TEST_HOST_RUN_H
#define MORVANE_TEST_HOST_RUN_H

// Running orn-host from a test: a scratch directory for the files a run needs,
// and one run of the program with its status and both output streams.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane_test {

struct HostRun {
  int status;  // exit status, -1 when ended by a signal, -2 when it could not start
  std::string out, err;
};

// The whole of a file as text (empty when it cannot be opened).
std::string readFile(const std::string& path);

// Runs `program` directly (no shell) with `args`. Its stdin is `input` when
// given and /dev/null otherwise; its stdout and stderr go to files in `dir`.
// It runs in `cwd` when given, otherwise in the caller's directory, with the
// caller's environment changed by `env`: "NAME=VALUE" sets NAME, "NAME" alone
// removes it. SIGINT has its default action in the program.
HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::optional<std::string>& input = std::nullopt,
                   const std::string& cwd = "", const std::vector<std::string>& env = {});

// A program started with a pipe for its stdin, which the test writes to or
// holds open; stdout and stderr go to files in `dir`, as for runProgram.
struct RunningProgram {
  int pid = -1;    // -1 when it could not start
  int input = -1;  // the write end of its stdin
  std::string dir;
};
RunningProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir);

// Waits until the program's stdout holds `text`, at most `seconds`.
bool waitForOutput(const RunningProgram& running, const std::string& text, double seconds);

// Waits for it to end, at most `seconds`, with its stdin held open; one that
// is still running then is killed (status -1). Then closes its stdin.
HostRun finishProgram(RunningProgram& running, double seconds);

// A fresh directory under /tmp for each test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  explicit ScratchDirTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override;
  void TearDown() override;

  // Writes `text` to `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& text);

  std::string dir;

 private:
  std::string prefix_;
};

}  // namespace morvane_test

#endif
