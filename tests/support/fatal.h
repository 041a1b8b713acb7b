#ifndef MORVANE_TEST_FATAL_H
#define MORVANE_TEST_FATAL_H

// Death-test helpers for paths that end the process.

#include <gtest/gtest.h>

#include <string>

namespace morvane_test {

// The whole of stderr that nrerror writes for `message`, as an anchored regex.
std::string nrFatalPattern(const std::string& message);

// A literal string as an anchored regex (for exact, non-nrerror output).
std::string exactPattern(const std::string& text);

// Called first inside a death-test statement: the child ends on purpose with its
// work storage still allocated, so the leak checker must not judge that exit.
void enterFatalPath();

}  // namespace morvane_test

// The statement ends the process through nrerror with exactly `message`.
#define EXPECT_NR_FATAL(statement, message) \
  EXPECT_EXIT(                              \
      {                                     \
        ::morvane_test::enterFatalPath();   \
        statement;                          \
      },                                    \
      ::testing::ExitedWithCode(1), ::morvane_test::nrFatalPattern(message))

// The statement ends the process with `code` and writes exactly `err` to stderr.
#define EXPECT_EXIT_WITH_OUTPUT(statement, code, err) \
  EXPECT_EXIT(                                        \
      {                                               \
        ::morvane_test::enterFatalPath();             \
        statement;                                    \
      },                                              \
      ::testing::ExitedWithCode(code), ::morvane_test::exactPattern(err))

#endif
