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
// It runs in `cwd` when given, otherwise in the caller's directory.
HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::optional<std::string>& input = std::nullopt,
                   const std::string& cwd = "");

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
