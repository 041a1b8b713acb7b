// orn-host at its edges: files that exist but cannot be read, libraries that
// are not plugins, and plugins that will not start. Each run must end with a
// non-zero status and a message that names what went wrong.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct HostRun {
  int status;  // exit status, or -1 when ended by a signal
  std::string out, err;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hoststandin-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Runs orn-host directly (no shell) with `args`, stdin from /dev/null.
  HostRun run(std::vector<std::string> args) {
    args.insert(args.begin(), ORN_HOST);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ORN_HOST, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return {-2, "", "posix_spawn failed"};
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
  }

  std::string dir;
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
