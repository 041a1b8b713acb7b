/*
 * Runs a program as a child process with its standard streams bound to files, waits for it, and
 * returns its status with the text it wrote. A later run in the same directory truncates the
 * output files, but results already returned hold their own copies. The fixture's SetUp must
 * succeed before write is used, since it sets the directory that write builds paths from.
 */
#include "host_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace morvane_test {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::optional<std::string>& input,
                   const std::string& cwd) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  // These pointers refer into words, which must not change or go away before the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string in = "/dev/null";
  if (input) {
    in = dir + "/stdin";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(in) << *input;
  }
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in order, so the opens above still resolve a relative dir against the
  // caller's directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return {-2, "", "posix_spawn failed"};
  int raw = 0;
  waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
}

void ScratchDirTest::SetUp() {
  std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
}

void ScratchDirTest::TearDown() { std::system(("rm -rf '" + dir + "'").c_str()); }

std::string ScratchDirTest::write(const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace morvane_test
