#include "interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ornhost {
namespace {

volatile std::sig_atomic_t gotInterrupt = 0;
int wakeRead = -1, wakeWrite = -1;

// Only async-signal-safe work: a store and a write(), errno kept.
extern "C" void onInterrupt(int) {
  const int saved = errno;
  gotInterrupt = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
  errno = saved;
}

}  // namespace

bool catchInterrupt() {
  // A SIGINT ignored from the start (a job started in the background by a
  // shell) stays ignored.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead = fds[0];
  wakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked call returns with EINTR.
  action.sa_flags = SA_RESETHAND;
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
    return false;
  }
  return true;
}

bool interrupted() { return gotInterrupt != 0; }

int interruptDescriptor() { return wakeRead; }

}  // namespace ornhost
