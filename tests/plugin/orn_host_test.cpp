// The host stand-in: its session reader, its error exits and its
// interactive dialogs. The whole example session is checked separately
// against its expected output (orn_host_example_session).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_run.h"
#include "session.h"

namespace {

using morvane_test::HostRun;

class OrnHost : public morvane_test::ScratchDirTest {
 protected:
  OrnHost() : ScratchDirTest("orn-host-test") {}

  // Runs orn-host directly (no shell) with `args`, feeding `input` to its stdin.
  HostRun run(const std::vector<std::string>& args, const std::string& input = "") {
    return morvane_test::runProgram(ORN_HOST, args, dir, input);
  }
};

TEST_F(OrnHost, ReportsBadInputWithFileLineAndStatusTwo) {
  struct Case {
    const char* session;  // null: a session file that does not exist
    std::vector<std::string> options;
    std::string message;
  };
  const std::string fileMissing = "/nonexistent/dir/none.session";
  const Case cases[] = {
      {nullptr, {}, fileMissing + ": cannot open session file"},
      {"set Command GetFileName\nfrobnicate now\n", {}, ":2: unknown step 'frobnicate'"},
      {"# comment\n\nsetint ErrorNr minus one\n",
       {},
       ":3: 'setint ErrorNr' needs one integer value"},
      {"cancel 1\n", {}, ":1: 'cancel 1' would mean a file was chosen; use 'answer'"},
      {"answer\n", {}, ":1: 'answer' needs a path"},
      {"print\n", {}, ":1: 'print' needs at least one parameter name"},
      {"execute now\n", {}, ":1: 'execute' takes no arguments"},
      {"set Filename missing.txt\nlist Filename\n", {}, ":2: cannot open 'missing.txt'"},
      {"",
       {"--plugin", "/nonexistent/libnone.so"},
       "cannot load plugin library '/nonexistent/libnone.so'"},
      {"",
       {"--plugin", "libm.so.6"},
       "libm.so.6: no function 'getPluginName' in the plugin library"},
      {"", {"--host-version", "2.4"}, "--host-version needs X.Y.Z, got '2.4'"},
      {"", {"--host-version", "2.-4.1"}, "--host-version needs X.Y.Z, got '2.-4.1'"},
      {"", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"", {"--session"}, "option --session needs a value"},
  };
  for (const Case& c : cases) {
    const std::string session = c.session != nullptr ? write("s.session", c.session) : fileMissing;
    std::vector<std::string> args = {"--session", session};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun r = run(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find("orn-host: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
  }
}

TEST_F(OrnHost, AnOlderHostSeesTheRefusalAndExitsWithStatusOne) {
  const HostRun r = run({"--host-version", "2.4.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Tessaro Orn stand-in 2.4.0"), std::string::npos);
  EXPECT_NE(r.out.find("  [message box] Can not execute this plugin - TessaroOrn version 2.4.1 or "
                       "higher required.\n  initPlugin() -> false\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("[log] Running"), std::string::npos);
  EXPECT_EQ(r.out.find("[file dialog]"), std::string::npos);
  EXPECT_NE(r.out.find("[log] morvaneplugin finished!"), std::string::npos);
}

TEST_F(OrnHost, InteractiveDialogsReadAPathAndAnEmptyLineCancels) {
  const std::string session = write("i.session",
                                    "set Command GetFileName\nanswer ignored.fmr\nexecute\n"
                                    "print Filename\nexecute\nprint ErrorNr\nexecute\n");
  const HostRun r = run({"--interactive", "--session", session}, "/typed/run7.fmr\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Filename = \"/typed/run7.fmr\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ErrorNr = -1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ignored.fmr"), std::string::npos);
  // End of input cancels too.
  EXPECT_NE(r.out.find("cancelled (result 0)"), std::string::npos);
}

TEST(SessionReader, KeepsValuesAsWrittenAndSkipsComments) {
  const std::string text =
      "# a comment\r\n"
      "\n"
      "   set FileType  Text (*.txt) \r\n"
      "set Command\n"
      "setint N -12\n"
      "print A B\tC\n"
      "cancel\n"
      "cancel 2\n"
      "answer /a path/with blanks.fmr\n"
      "say\n";
  ornhost::Session session;
  std::string error;
  ASSERT_TRUE(ornhost::parseSession(text, "t.session", session, error)) << error;
  ASSERT_EQ(session.steps.size(), 8u);
  EXPECT_EQ(session.steps[0].name, "FileType");
  EXPECT_EQ(session.steps[0].text, " Text (*.txt) ");
  EXPECT_EQ(session.steps[0].line, 3);
  EXPECT_EQ(session.steps[1].text, "");  // an empty value is a value
  EXPECT_EQ(session.steps[2].number, -12);
  EXPECT_EQ(session.steps[3].names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(session.steps[4].number, 0);
  EXPECT_EQ(session.steps[5].number, 2);
  EXPECT_EQ(session.steps[6].text, "/a path/with blanks.fmr");
  EXPECT_EQ(session.steps[7].kind, ornhost::StepKind::Say);
}

TEST(SessionReader, RejectsOutOfRangeNumbersAndMissingNames) {
  for (const char* text : {"setint N 2147483648\n", "setint N 12x\n", "setint N\n", "set\n",
                           "list\n", "list A B\n", "cancel 0 0\n", "cancel x\n"}) {
    ornhost::Session session;
    std::string error;
    EXPECT_FALSE(ornhost::parseSession(text, "t.session", session, error)) << text;
    EXPECT_EQ(error.rfind("t.session:1: ", 0), 0u) << error;
  }
}

TEST(SessionReader, ExampleSessionParses) {
  ornhost::Session session;
  std::string error;
  EXPECT_TRUE(ornhost::loadSession(MORVANE_EXAMPLE_DIR "/wizard.session", session, error)) << error;
}

}  // namespace
