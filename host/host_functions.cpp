#include "host_functions.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "input.h"

namespace {

// The request buffers of the morvanewizard plugin, as its documentation gives
// them (a real host is not told them either): "Command" and "FileType" are read
// into 1024 bytes, a chosen path into 4096, each with its terminator.
constexpr std::size_t kTextBufferSize = 1024;
constexpr std::size_t kPathBufferSize = 4096;

}  // namespace

namespace ornhost {

HostState& host() {
  static HostState state;
  return state;
}

namespace {

std::ostream& out() { return host().out != nullptr ? *host().out : std::cout; }

// The interface passes no buffer sizes. The stand-in never writes more than
// the plugin's buffers hold, cutting longer values; it returns whether it cut.
bool copyCut(const std::string& value, char* buffer, std::size_t size) {
  const std::size_t n = value.size() < size ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n < value.size();
}

// Blanks around what was typed are not part of the path.
std::string trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A typed path as a dialog returns it: in full, a leading tilde expanded and
// a relative path taken from the current directory, as a shell would.
std::string fullPath(const std::string& typed) {
  const std::string expanded = expandHome(typed);
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(expanded, ec);
  return ec ? expanded : full.lexically_normal().string();
}

// Asks until the user names an existing regular file that the dialog's
// filter shows, or cancels, as an open-file dialog does.
DialogAnswer askTerminal(const char* filter) {
  constexpr const char* kIndent = "           ";
  constexpr std::size_t kMaxPath = kPathBufferSize - 1;
  for (;;) {
    out() << kIndent << "path (empty line cancels): " << std::flush;
    std::string line;
    const LineReader::Result read = host().inputEnded || host().terminal == nullptr
                                        ? LineReader::End
                                        : host().terminal->read(line);
    if (read != LineReader::Line) {
      if (read == LineReader::TooLong)
        out() << "\n"
              << kIndent << "a line longer than " << kMaxLineBytes
              << " bytes: standard input is read no further\n";
      else
        out() << (read == LineReader::Interrupted ? "(interrupted)\n" : "(end of input)\n");
      host().inputEnded = true;
      return {0, {}};
    }
    // A terminal shows what was typed itself; other input is echoed so that
    // the answer ends its line.
    if (host().echo) out() << printable(line) << "\n";
    const std::string typed = trimmed(line);
    if (typed.empty()) return {0, {}};
    const std::string path = fullPath(typed);
    if (path.size() > kMaxPath) {
      out() << kIndent << "a path of " << path.size() << " bytes: the plugin takes at most "
            << kMaxPath << "; try again\n";
      continue;
    }
    std::string why = whyNotChoosable(path);
    if (why.empty() && !filterShows(filter, path))
      why = "does not match the filter \"" + printable(filter) + "\"";
    if (!why.empty()) {
      out() << kIndent << why << ": " << printable(path) << "; try again\n";
      continue;
    }
    return {1, path};
  }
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
  if (ornhost::copyCut(it != host().strings.end() ? it->second : std::string(), buffer,
                       kTextBufferSize))
    out() << "  [parameter] " << name << " handed over cut to its first " << kTextBufferSize - 1
          << " bytes, all the plugin's buffer holds\n";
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
    answer = ornhost::askTerminal(filter);
  } else if (!host().answers.empty()) {
    answer = host().answers.front();
    host().answers.pop_front();
  } else {
    out() << "           (the session has no answer for this dialog)\n";
  }
  if (answer.result == 1) {
    out() << "           chosen: " << answer.path << "\n";
    if (ornhost::copyCut(answer.path, buffer, kPathBufferSize))
      out() << "           handed over cut to its first " << kPathBufferSize - 1
            << " bytes, all the plugin's buffer holds\n";
  } else {
    out() << "           cancelled (result " << answer.result << ")\n";
  }
  return answer.result;
}

}  // extern "C"
