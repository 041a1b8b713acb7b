/*
 * Runs other programs for tests and collects how they ended and what they wrote. Output goes to
 * files in a caller-given directory rather than through pipes, so a child cannot block on a full
 * output pipe and its text can be read while it still runs. One path runs a program to its end in
 * a single call; the other starts it with a pipe as stdin, lets the test poll its stdout, and then
 * must be finished to reap the child and close the pipe. A fixture supplies a fresh directory for
 * each test.
 */
#include "host_run.h"

#include <fcntl.h>
#include <signal.h>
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

namespace {

// The caller's environment with the changes of `env` (see runProgram).
std::vector<std::string> environment(const std::vector<std::string>& env) {
  std::vector<std::string> result;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // An entry in env without "=" only removes: "A=1" replaces the caller's A, while "A" alone drops
  // it, because the loop below adds back just the entries that hold a value.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string& change : env) changed = changed || nameOf(change) == nameOf(entry);
    if (!changed) result.push_back(entry);
  }
  for (const std::string& change : env)
    if (change.find('=') != std::string::npos) result.push_back(change);
  return result;
}

// The pointers borrow the strings' storage, so words must outlive the result and stay unmodified.
// The closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (std::string& w : words) result.push_back(w.data());
  result.push_back(nullptr);
  return result;
}

// Spawns `program` with stdin from `in` (a path) or, when `in` is empty, from
// the descriptor `inputFd`; stdout and stderr to files in `dir`.
int spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
          const std::string& in, int inputFd, const std::string& cwd,
          const std::vector<std::string>& env) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv = pointers(words);
  std::vector<std::string> variables = environment(env);
  std::vector<char*> envp = pointers(variables);
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (in.empty())
    posix_spawn_file_actions_adddup2(&files, inputFd, 0);
  else
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so a relative dir or input path is still
  // resolved against the caller's directory, before this change.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec; resetting SIGINT lets it act on the child even if
  // the test run ignores it.
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  // posix_spawn returns an error number, not a pid, on failure.
  return spawned == 0 ? pid : -1;
}

// An exit code of -1 means that the child did not exit by itself, such as when a signal ended it.
HostRun result(int raw, const std::string& dir) {
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir + "/stdout"),
          readFile(dir + "/stderr")};
}

}  // namespace

HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, const std::optional<std::string>& input,
                   const std::string& cwd, const std::vector<std::string>& env) {
  std::string in = "/dev/null";
  if (input) {
    in = dir + "/stdin";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the child opens it.
    std::ofstream(in) << *input;
  }
  const int pid = spawn(program, args, dir, in, -1, cwd, env);
  if (pid < 0) return {-2, "", "posix_spawn failed"};
  int raw = 0;
  waitpid(pid, &raw, 0);
  return result(raw, dir);
}

RunningProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir) {
  int fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own stdin
  // open and never see end of input. The dup2 onto descriptor 0 clears the flag for the copy.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  RunningProgram running{spawn(program, args, dir, "", fds[0], dir, {}), fds[1], dir};
  close(fds[0]);
  return running;
}

// Time is counted in sleeps of 10 ms, so 1 second means about 100 polls and the real wait is
// somewhat longer.
bool waitForOutput(const RunningProgram& running, const std::string& text, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.01) {
    if (readFile(running.dir + "/stdout").find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

HostRun finishProgram(RunningProgram& running, double seconds) {
  int raw = 0;
  bool ended = false;
  for (double waited = 0; running.pid >= 0 && !ended && waited < seconds; waited += 0.01) {
    // With WNOHANG, waitpid gives 0 while the child still runs.
    ended = waitpid(running.pid, &raw, WNOHANG) == running.pid;
    if (!ended) usleep(10000);
  }
  if (running.pid >= 0 && !ended) {
    kill(running.pid, SIGKILL);
    // Reaps the killed child and fills raw with its status.
    waitpid(running.pid, &raw, 0);
  }
  if (running.input >= 0) close(running.input);
  running.input = -1;
  if (running.pid < 0) return {-2, "", "posix_spawn failed"};
  // Killed, raw holds the signal: result() gives -1.
  return result(raw, running.dir);
}

void ScratchDirTest::SetUp() {
  std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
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
