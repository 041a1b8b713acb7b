#ifndef ORN_HOST_FUNCTIONS_H
#define ORN_HOST_FUNCTIONS_H

// The stand-in's side of the host interface: the eight orn functions that the
// plugin calls (exported from the executable, found by the plugin's lookup)
// and the state behind them.

#include <deque>
#include <iosfwd>
#include <map>
#include <string>

namespace ornhost {

class LineReader;

struct DialogAnswer {
  int result;        // 1: a file was chosen
  std::string path;  // meaningful when result is 1
};

struct HostState {
  int major = 2, minor = 5, sub = 0;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  std::deque<DialogAnswer> answers;  // the session's answers to the next dialogs
  bool interactive = false;          // dialogs answered from `terminal` instead
  LineReader* terminal = nullptr;
  bool echo = false;        // print each line read from `terminal` (it is not a terminal)
  bool inputEnded = false;  // `terminal` is read no further (its end, or an interruption)
  std::ostream* out = nullptr;
};

HostState& host();

}  // namespace ornhost

extern "C" {
void ornGetVersionOfTessaroOrn(int* major, int* minor, int* sub);
void ornShowLogTab();
void ornLogText(const char* text);
void ornMessageBox(const char* text);
void ornGetStringParameter(const char* name, char* buffer);
void ornSetStringParameter(const char* name, const char* value);
void ornSetIntParameter(const char* name, int value);
int ornGetOpenFileName(const char* title, const char* startDirectory, const char* filter,
                       char* buffer);
}

#endif
