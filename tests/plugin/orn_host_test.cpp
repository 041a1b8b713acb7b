// The host stand-in: its session reader, its error exits and its
// interactive dialogs. The whole example session is checked separately
// against its expected output (orn_host_example_session).

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_run.h"
#include "input.h"
#include "session.h"

namespace {

using morvane_test::HostRun;
using namespace std::string_literals;

// Checks the host from two sides: as a separate process and through its session parser. The
// process tests put session files and other inputs in a scratch directory, start ORN_HOST there,
// and compare its exit status, stdout and stderr with expected text. A finished run comes back as
// a HostRun; the Ctrl-C test instead holds a running process, so that it can send a signal while
// the host waits at a prompt. The SessionReader tests at the end call the parser in this process
// and inspect the steps or the error text it hands back.
class OrnHost : public morvane_test::ScratchDirTest {
 protected:
  OrnHost() : ScratchDirTest("orn-host-test") {}

  // Runs orn-host directly (no shell) in the scratch directory with `args`,
  // feeding `input` to its stdin (a file, so not a terminal).
  HostRun run(const std::vector<std::string>& args, const std::string& input = "",
              const std::vector<std::string>& env = {}) {
    // An `env` entry NAME=value sets a variable for the child, and a bare NAME takes it away,
    // which the "~ without HOME" case relies on.
    return morvane_test::runProgram(ORN_HOST, args, dir, input, dir, env);
  }
};

TEST_F(OrnHost, ReportsBadInputWithFileLineAndStatusTwo) {
  struct Case {
    std::optional<std::string> session;  // none: a session file that does not exist
    std::vector<std::string> options;
    // A piece of stderr, not the whole of it. Messages about a session line start at ":2:" or the
    // like, so the table need not spell out the scratch path before it.
    std::string message;
  };
  const std::string fileMissing = "/nonexistent/dir/none.session";
  const std::string fifo = dir + "/fifo";
  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang. Mode 0600
  // keeps it readable by the owner, so the refusal comes from the file type and not from
  // permissions.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The dynamic loader reports a file shorter than an ELF header as too short, so this text must
  // exceed 64 bytes to get the "invalid ELF header" reason expected below.
  write("notes.txt",
        "# Notes\n\nA text file, long enough for the loader to read a whole header from.\n");
  // One byte over the cap, not counting the newline: 8193 against 8192.
  write("long-line.txt", std::string(ornhost::kMaxLineBytes + 1, 'x') + "\n");
  // The value alone is exactly 8192 bytes; with "say " the line has 8196. The refusal shows that
  // the cap covers the whole line, step name included.
  const std::string longLine = "say " + std::string(ornhost::kMaxLineBytes, 'x') + "\n";
  // 1048577 newlines make empty lines throughout, so the line cap cannot trigger first and the
  // file cap alone is tested.
  const std::string tooLarge(ornhost::kMaxFileBytes + 1, '\n');
  // The `s` suffix on the binary case matters: a plain literal would be cut at its embedded NUL
  // when converted to std::string, and "binary" would be lost.
  const Case cases[] = {
      {std::nullopt, {}, fileMissing + ": cannot open session file: No such file or directory"},
      {"set Command GetFileName\nfrobnicate now\n", {}, ":2: unknown step 'frobnicate'"},
      {"\377\376\0binary\n"s, {}, ":1: unknown step '\\377\\376\\000binary'"},
      {"# comment\n\nsetint ErrorNr minus one\n",
       {},
       ":3: 'setint ErrorNr' needs one integer value"},
      {"cancel 1\n", {}, ":1: 'cancel 1' would mean a file was chosen; use 'answer'"},
      {"answer\n", {}, ":1: 'answer' needs a path"},
      {"print\n", {}, ":1: 'print' needs at least one parameter name"},
      {"execute now\n", {}, ":1: 'execute' takes no arguments"},
      {"set Filename missing.txt\nlist Filename\n",
       {},
       ":2: cannot open 'missing.txt': No such file or directory"},
      // Input that would never end, or not soon: only regular files are read, within caps.
      {"", {"--session", fifo}, fifo + ": cannot open session file: not a regular file"},
      {"", {"--session", "/dev/zero"}, "/dev/zero: cannot open session file: not a regular file"},
      {longLine, {}, ":1: line longer than 8192 bytes"},
      {tooLarge, {}, ": cannot read session file: longer than 1048576 bytes"},
      {"set Filename fifo\nlist Filename\n", {}, ":2: cannot open 'fifo': not a regular file"},
      {"set Filename /dev/urandom\nlist Filename\n",
       {},
       ":2: cannot open '/dev/urandom': not a regular file"},
      {"set Filename long-line.txt\nlist Filename\n",
       {},
       ":2: cannot read 'long-line.txt': line 1 is longer than 8192 bytes"},
      // A name without '/' that exists here is loaded from here, with the loader's reason.
      {"", {"--plugin", "notes.txt"}, "'notes.txt': ./notes.txt: invalid ELF header"},
      {"",
       {"--plugin", "/nonexistent/libnone.so"},
       "cannot load plugin library '/nonexistent/libnone.so'"},
      {"",
       {"--plugin", "libm.so.6"},
       "libm.so.6: no function 'getPluginName' in the plugin library"},
      {"", {"--host-version", "2.4"}, "--host-version needs X.Y.Z, got '2.4'"},
      {"", {"--host-version", "2.-4.1"}, "--host-version needs X.Y.Z, got '2.-4.1'"},
      {"",
       {"--host-version", "99999999999.0.0"},
       "--host-version 99999999999.0.0: 99999999999 is out of range (at most 2147483647)"},
      {"", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"", {"--frobnicate=1"}, "unknown option '--frobnicate=1'"},
      {"", {"--session"}, "option --session needs a value"},
      // Each value may also follow '=' in the same argument.
      {"", {"--host-version=2.4"}, "--host-version needs X.Y.Z, got '2.4'"},
      {"", {"--session=" + fileMissing}, fileMissing + ": cannot open session file"},
      {"", {"--plugin=/nonexistent/libnone.so"}, "'/nonexistent/libnone.so'"},
      {"", {"--interactive=yes"}, "option --interactive takes no value"},
  };
  for (const Case& c : cases) {
    // An empty string still creates a session file, an empty one, so the option cases fail because
    // of their options and not because a session is missing.
    const std::string session = c.session ? write("s.session", *c.session) : fileMissing;
    std::vector<std::string> args = {"--session", session};
    // A case's own --session comes after the general one, and the expected messages for the fifo
    // and /dev/zero need the later option to win.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun r = run(args);
    EXPECT_EQ(r.status, 2) << c.message;
    // The program prefix is looked for separately, because a file path can stand between it and
    // the message.
    EXPECT_NE(r.err.find("orn-host: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
  }
}

TEST_F(OrnHost, AnOlderHostSeesTheRefusalAndExitsWithStatusOne) {
  // 2.4.0 is just one step below the 2.4.1 that the refusal asks for, so a comparison that ignored
  // the last number would let it pass.
  const HostRun r = run({"--host-version=2.4.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orn-host: the plugin refused to start on this host\n");
  EXPECT_NE(r.out.find("Tessaro Orn stand-in 2.4.0"), std::string::npos);
  // The box and the result of initPlugin() are matched as one string, which also fixes their order
  // and lets nothing be printed between them.
  EXPECT_NE(r.out.find("  [message box] Can not execute this plugin - TessaroOrn version 2.4.1 or "
                       "higher required.\n  initPlugin() -> false\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("[log] Running"), std::string::npos);
  EXPECT_EQ(r.out.find("[file dialog]"), std::string::npos);
  // The plugin's closing log line must appear even after a refusal, so this exit path has to
  // destroy the plugin too.
  EXPECT_NE(r.out.find("[log] morvaneplugin finished!"), std::string::npos);
}

TEST_F(OrnHost, InteractiveDialogsTakeAnExistingFileFromTheCurrentDirectoryOrACancel) {
  // The session lives in a folder of its own, so a path typed relative to the
  // current directory does not name a file beside the session.
  ASSERT_EQ(mkdir((dir + "/sessions").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/lists").c_str(), 0700), 0);
  write("lists/src.txt", "run1.fmr\n");
  // The file has to exist: the filter case names it and must be refused for its extension, not as
  // missing.
  write("lists/run1.fmr", "");
  // Both `say` and `answer` mention ignored.txt, so its absence from the output proves that both
  // were skipped. The last step, Done, marks that the session ran to its end after the dialog.
  const std::string session =
      write("sessions/i.session",
            "say The scripted user chooses ignored.txt.\nset Command GetTextFileName\n"
            "answer ignored.txt\nexecute\nprint ErrorNr\nlist Filename\nsetint Done 1\n");
  // The scratch directory may be reached through a symbolic link, while the host prints resolved
  // paths; the expected texts need the same form.
  const std::string here = std::filesystem::canonical(dir).string();
  // The home directory comes from the user database and not from HOME, because some cases replace
  // or remove HOME for the child.
  const passwd* const me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // Copied at once, since getpwuid returns a pointer to storage that a later call may overwrite.
  const std::string myHome = me->pw_dir, myName = me->pw_name;
  const std::string src = here + "/lists/src.txt";
  const std::string prompt = "           path (empty line cancels): ";
  const std::string listed = "  contents of " + src + ":\n    run1.fmr\n";
  const std::string notListed = "  no file was chosen for Filename, so there is nothing to list\n";
  struct Case {
    const char* what;
    // All the answers of one run, a line for each prompt. In "lists\n\n" the directory is refused,
    // the host asks again, and the empty line then cancels.
    std::string typed;
    // Each text must occur somewhere in stdout; the order among them is not checked.
    std::vector<std::string> shown;
    std::vector<std::string> env = {};
  };
  // The home cases normalise the expected path because a home directory ending in '/' would
  // otherwise give "//none.txt". The ~NAME case points HOME at the scratch directory, so a host
  // that used HOME there would print the wrong path.
  const Case cases[] = {
      {"an empty line cancels, and the list says why it has nothing",
       "\n",
       {prompt + "\n           cancelled (result 0)", "ErrorNr = -1", notListed}},
      {"a relative path is taken from the current directory",
       "lists/src.txt\n",
       {"chosen: " + src + "\n", "ErrorNr = 0", listed}},
      {"a missing file is refused and asked again",
       "lists/none.txt\nlists/src.txt\n",
       {"no such file: " + here + "/lists/none.txt; try again\n" + prompt + "lists/src.txt\n",
        listed}},
      {"a directory is refused", "lists\n\n", {"a directory: " + here + "/lists; try again\n"}},
      {"blanks around the path are dropped", " \t lists/src.txt \t\n", {"chosen: " + src + "\n"}},
      {"a path longer than the plugin's buffer is refused",
       "/" + std::string(5000, 'p') + "\n\n",
       {"a path of 5001 bytes: the plugin takes at most 4095; try again\n", notListed}},
      {"input that is not a terminal is echoed, and its end cancels",
       "",
       {prompt + "(end of input)\n           cancelled (result 0)\n", notListed}},
      {"a file that the dialog's filter does not show is refused, naming the filter",
       "lists/run1.fmr\nlists/src.txt\n",
       {"does not match the filter \"Text file with source filenames (*.txt)\": " + here +
            "/lists/run1.fmr; try again\n",
        listed}},
      {"~/ is the home directory", "~/lists/src.txt\n", {"chosen: " + src + "\n"}, {"HOME=" + dir}},
      {"~ without HOME is the user's home directory",
       "~/none.txt\n\n",
       {"no such file: " + std::filesystem::path(myHome + "/none.txt").lexically_normal().string()},
       {"HOME"}},
      {"~NAME is the home directory of user NAME",
       "~" + myName + "/none.txt\n\n",
       {"no such file: " + std::filesystem::path(myHome + "/none.txt").lexically_normal().string()},
       {"HOME=" + dir}},
      {"~NAME of no user is taken as typed",
       "~no-such-user-here/src.txt\n\n",
       {"no such file: " + here + "/~no-such-user-here/src.txt; try again\n"}},
  };
  for (const Case& c : cases) {
    const HostRun r = run({"--interactive", "--session", session}, c.typed, c.env);
    // Cancelling is an ordinary result for the session, so the status stays 0 in those cases as
    // well.
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("ignored.txt"), std::string::npos)
        << c.what << ": answers and narration are skipped\n"
        << r.out;
    EXPECT_NE(r.out.find("> set Done = 1\n"), std::string::npos)
        << c.what << ": the session goes on";
    for (const std::string& text : c.shown)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.what << "\nexpected: " << text << "\n"
                                                     << r.out;
  }
}

TEST_F(OrnHost, CtrlCAtAPromptDestroysThePluginAndExitsWithStatus130) {
  // The read at the prompt waits on a pipe that stays open: only the signal
  // can end it. Without a handler SIGINT would end the process by its default
  // action, and the plugin's last log line would never be written.
  const std::string session =
      write("c.session", "set Command GetTextFileName\nexecute\nsetint After 1\n");
  morvane_test::RunningProgram host =
      morvane_test::startProgram(ORN_HOST, {"--interactive", "--session", session}, dir);
  // This must stop the test: kill() with 0 or -1 would signal a whole process group, or every
  // process the user may signal, instead of one child.
  ASSERT_GT(host.pid, 0);
  // The signal has to wait for the prompt; sent earlier, it could arrive before the host is ready
  // to handle it.
  ASSERT_TRUE(morvane_test::waitForOutput(host, "path (empty line cancels): ", 30));
  ASSERT_EQ(kill(host.pid, SIGINT), 0);
  const HostRun r = morvane_test::finishProgram(host, 30);
  // 130 follows the shell convention of 128 plus the signal number, and SIGINT is 2.
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  EXPECT_EQ(r.err, "orn-host: interrupted (Ctrl-C)\n");
  EXPECT_NE(r.out.find("path (empty line cancels): (interrupted)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("> set After"), std::string::npos) << "no later step runs:\n" << r.out;
  EXPECT_NE(r.out.find("\ndestroying the plugin\n  [log] morvaneplugin finished!\n"),
            std::string::npos)
      << r.out;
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
  // One blank after the name is the separator and the rest belongs to the value, so a leading and
  // a trailing blank survive, while the carriage return is dropped.
  EXPECT_EQ(session.steps[0].text, " Text (*.txt) ");
  EXPECT_EQ(session.steps[0].line, 3);
  EXPECT_EQ(session.steps[1].text, "");  // an empty value is a value
  EXPECT_EQ(session.steps[2].number, -12);
  EXPECT_EQ(session.steps[3].names, (std::vector<std::string>{"A", "B", "C"}));
  // A bare `cancel` means result 0.
  EXPECT_EQ(session.steps[4].number, 0);
  EXPECT_EQ(session.steps[5].number, 2);
  EXPECT_EQ(session.steps[6].text, "/a path/with blanks.fmr");
  EXPECT_EQ(session.steps[7].kind, ornhost::StepKind::Say);
}

TEST(SessionReader, RejectsOutOfRangeNumbersAndMissingNames) {
  // 2147483648 is one more than the largest 32-bit int. The other texts have trailing characters,
  // a missing value or name, or one argument too many.
  for (const char* text : {"setint N 2147483648\n", "setint N 12x\n", "setint N\n", "set\n",
                           "list\n", "list A B\n", "cancel 0 0\n", "cancel x\n"}) {
    ornhost::Session session;
    std::string error;
    EXPECT_FALSE(ornhost::parseSession(text, "t.session", session, error)) << text;
    // rfind with position 0 can match only at the start, so this tests that the error begins with
    // the file name and line.
    EXPECT_EQ(error.rfind("t.session:1: ", 0), 0u) << error;
  }
}

TEST(SessionReader, ExampleSessionParses) {
  ornhost::Session session;
  std::string error;
  EXPECT_TRUE(ornhost::loadSession(MORVANE_EXAMPLE_DIR "/wizard.session", session, error)) << error;
}

}  // namespace
