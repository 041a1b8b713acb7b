#include "host_functions.h"

#include <cstring>
#include <iostream>

#include "morvanewizard.h"

namespace ornhost {

HostState& host() {
  static HostState state;
  return state;
}

namespace {

std::ostream& out() { return host().out != nullptr ? *host().out : std::cout; }

// The interface passes no buffer sizes. The stand-in never writes more than
// the plugin's buffers hold, cutting longer values.
void copyCut(const std::string& value, char* buffer, std::size_t size) {
  const std::size_t n = value.size() < size ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
}

DialogAnswer askTerminal() {
  out() << "           path (empty line cancels): " << std::flush;
  std::string line;
  if (host().terminal == nullptr || !std::getline(*host().terminal, line) || line.empty())
    return {0, {}};
  return {1, line};
}

}  // namespace
}  // namespace ornhost

using ornhost::host;
using ornhost::out;

extern "C" {

void ornGetVersionOfTessaroOrn(int* major, int* minor, int* sub) {
  *major = host().major;
  *minor = host().minor;
  *sub = host().sub;
}

void ornShowLogTab() { out() << "  [log view shown]\n"; }

void ornLogText(const char* text) { out() << "  [log] " << text << "\n"; }

void ornMessageBox(const char* text) { out() << "  [message box] " << text << "\n"; }

void ornGetStringParameter(const char* name, char* buffer) {
  const auto it = host().strings.find(name);
  ornhost::copyCut(it != host().strings.end() ? it->second : std::string(), buffer,
                   morvane_request::kTextBufferSize);
}

void ornSetStringParameter(const char* name, const char* value) {
  host().strings[name] = value;
  out() << "  [parameter] " << name << " = \"" << value << "\"\n";
}

void ornSetIntParameter(const char* name, int value) {
  host().ints[name] = value;
  out() << "  [parameter] " << name << " = " << value << "\n";
}

int ornGetOpenFileName(const char* title, const char* startDirectory, const char* filter,
                       char* buffer) {
  out() << "  [file dialog] " << title << "\n"
        << "           filter \"" << filter << "\", start directory \"" << startDirectory << "\"\n";
  ornhost::DialogAnswer answer{0, {}};
  if (host().interactive) {
    answer = ornhost::askTerminal();
  } else if (!host().answers.empty()) {
    answer = host().answers.front();
    host().answers.pop_front();
  } else {
    out() << "           (the session has no answer for this dialog)\n";
  }
  if (answer.result == 1) {
    ornhost::copyCut(answer.path, buffer, morvane_request::kPathBufferSize);
    out() << "           chosen: " << answer.path << "\n";
  } else {
    out() << "           cancelled (result " << answer.result << ")\n";
  }
  return answer.result;
}

}  // extern "C"
