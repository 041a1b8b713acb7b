// orn-host at its edges: files that exist but cannot be read, libraries that
// are not plugins, plugins that throw, and plugins that will not start. Each
// run must end with a non-zero status and a message that names what went wrong.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_run.h"

namespace {

using morvane_test::HostRun;

class HostStandIn : public morvane_test::ScratchDirTest {
 protected:
  HostStandIn() : ScratchDirTest("hoststandin-test") {}

  // Runs orn-host directly (no shell) with `args`, stdin from /dev/null.
  HostRun run(const std::vector<std::string>& args) {
    return morvane_test::runProgram(ORN_HOST, args, dir);
  }
};

TEST_F(HostStandIn, FilesThatCannotBeReadAreReportedWithTheirPath) {
  // /proc/self/mem opens but every read at offset 0 fails (EIO).
  const std::string unreadable = "/proc/self/mem";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--session", dir}, dir + ": cannot open session file: a directory"},
      {{"--session", unreadable}, unreadable + ": cannot read session file: Input/output error"},
      {{"--session", write("list-dir.session", "set Filename " + dir + "\nlist Filename\n")},
       "list-dir.session:2: cannot open '" + dir + "': a directory"},
      {{"--session", write("list-eio.session", "set Filename " + unreadable + "\nlist Filename\n")},
       "list-eio.session:2: cannot read '" + unreadable + "': Input/output error"},
  };
  for (const Case& c : cases) {
    const HostRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.out;
    EXPECT_EQ(r.err.rfind("orn-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
  }
}

TEST_F(HostStandIn, LibrariesThatAreNotPluginsOrThatThrowAreReportedByName) {
  const std::string empty = write("empty.so", "");
  struct Case {
    std::string plugin;
    int status;    // 2: not a plugin; 3: a call into the plugin threw
    bool started;  // initPlugin returned true before the failure
    std::string message;
  };
  const std::string session = write("one.session", "set Command GetFileName\nexecute\n");
  const Case cases[] = {
      {dir, 2, false, "cannot load plugin library '" + dir + "'"},
      {empty, 2, false, "cannot load plugin library '" + empty + "'"},
      {NOT_A_LIBRARY, 2, false, std::string("cannot load plugin library '") + NOT_A_LIBRARY + "'"},
      {FAKE_NO_FACTORY, 2, false,
       std::string(FAKE_NO_FACTORY) + ": no function 'createPlugin' in the plugin library"},
      {FAKE_NULL_FACTORY, 2, false,
       std::string(FAKE_NULL_FACTORY) + ": createPlugin returned no object"},
      {FAKE_THROWS_CREATE, 3, false,
       "orn-host: the plugin's createPlugin() threw an exception: no object today"},
      {FAKE_THROWS_EXECUTE, 3, true,
       "orn-host: " + session +
           ":2: the plugin's execute() threw an exception that is not a std::exception"},
  };
  for (const Case& c : cases) {
    const HostRun r = run({"--plugin", c.plugin, "--session", session});
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err.rfind("orn-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
    EXPECT_EQ(r.out.find("initPlugin() -> true") != std::string::npos, c.started) << r.out;
    if (c.started) {
      EXPECT_NE(r.out.find("\ndestroying the plugin\n"), std::string::npos) << r.out;
    }
  }
}

TEST_F(HostStandIn, APluginThatWillNotStartEndsWithStatusOneAndPlaysNothing) {
  // The wizard on too old a host, and a plugin that fails without a word.
  const std::vector<std::vector<std::string>> runs = {
      {"--host-version", "1.9.9"},
      {"--host-version=2.3.9"},
      {"--plugin", FAKE_REFUSES},
  };
  for (const auto& args : runs) {
    const HostRun r = run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_NE(r.out.find("  initPlugin() -> false\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "orn-host: the plugin refused to start on this host\n") << args.back();
    EXPECT_EQ(r.out.find("> execute"), std::string::npos) << "no session step may run:\n" << r.out;
  }
}

// The usage says where the default plugin comes from for an installed copy too,
// which has no build tree beside it.
TEST_F(HostStandIn, UsageNamesTheDefaultPluginOfAnInstalledCopy) {
  const HostRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--plugin PATH"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("../lib/libmorvaneplugin.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("just built"), std::string::npos) << r.out;
}

}  // namespace
