// orn-host at its edges: files that exist but cannot be read, libraries that
// are not plugins, and plugins that will not start. Each run must end with a
// non-zero status and a message that names what went wrong.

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
      {{"--session", dir}, dir + ": cannot open session file"},
      {{"--session", unreadable}, unreadable + ": cannot read session file"},
      {{"--session", write("list-dir.session", "set Filename " + dir + "\nlist Filename\n")},
       "list-dir.session:2: cannot open '" + dir + "'"},
      {{"--session", write("list-eio.session", "set Filename " + unreadable + "\nlist Filename\n")},
       "list-eio.session:2: cannot read '" + unreadable + "'"},
  };
  for (const Case& c : cases) {
    const HostRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.out;
    EXPECT_EQ(r.err.rfind("orn-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
  }
}

TEST_F(HostStandIn, LibrariesThatAreNotPluginsAreRefusedByName) {
  const std::string empty = write("empty.so", "");
  struct Case {
    std::string plugin;
    std::string message;
  };
  const Case cases[] = {
      {dir, "cannot load plugin library '" + dir + "'"},
      {empty, "cannot load plugin library '" + empty + "'"},
      {NOT_A_LIBRARY, std::string("cannot load plugin library '") + NOT_A_LIBRARY + "'"},
      {FAKE_NO_FACTORY,
       std::string(FAKE_NO_FACTORY) + ": no function 'createPlugin' in the plugin library"},
      {FAKE_NULL_FACTORY, std::string(FAKE_NULL_FACTORY) + ": createPlugin returned no object"},
  };
  for (const Case& c : cases) {
    const HostRun r = run({"--plugin", c.plugin});
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind("orn-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << r.err;
    EXPECT_EQ(r.out.find("initPlugin"), std::string::npos) << "no plugin may start:\n" << r.out;
  }
}

TEST_F(HostStandIn, APluginThatWillNotStartEndsWithStatusOneAndPlaysNothing) {
  // The wizard on too old a host, and a plugin that fails without a word.
  const std::vector<std::vector<std::string>> runs = {
      {"--host-version", "1.9.9"},
      {"--host-version", "2.3.9"},
      {"--plugin", FAKE_REFUSES},
  };
  for (const auto& args : runs) {
    const HostRun r = run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_NE(r.out.find("  initPlugin() -> false\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the plugin refused to start on this host"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("> execute"), std::string::npos) << "no session step may run:\n" << r.out;
  }
}

}  // namespace
