// A fuzzing host for the wizard plugin. This executable exports the eight orn
// functions that the plugin binds by name; the input decides the host version,
// the "Command" and "FileType" values (every command, near misses, odd bytes,
// lengths up to the plugin's buffers), and each dialog's result and path.
//
// Values respect the one thing the host contract asks: a value fits the
// plugin's buffer with its terminator. Within that, the plugin must not crash,
// overflow or leak, must always return true from execute, and must leave the
// host's parameters exactly as the request rules say.

#include <sanitizer/allocator_interface.h>

#include <map>
#include <set>

#include "fuzz_input.h"
#include "morvanewizard.h"
#include "wizard_requests.h"

namespace {

using fuzzin::check;

constexpr std::size_t kTextMax = morvane_request::kTextBufferSize - 1;
constexpr std::size_t kPathMax = morvane_request::kPathBufferSize - 1;

const char* const kRefusal =
    "Can not execute this plugin - TessaroOrn version 2.4.1 or higher required.";

struct Host {
  int version[3] = {2, 4, 1};
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  std::vector<std::string> log;
  std::vector<std::string> messages;
  int logTabShown = 0;

  // The next dialog: its result, and the path it writes (if any).
  int dialogResult = 0;
  bool dialogWrites = false;
  std::string dialogPath;

  int dialogCalls = 0;
  std::string title, startDirectory, filter;
  // Name buffers handed over by the plugin, released by this host once the
  // input is done: the plugin never releases them, by design.
  std::set<char*> nameBuffers;
  bool nameBuffersFit = true;
};

Host* host = nullptr;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void ornGetVersionOfTessaroOrn(int* major, int* minor,
                                                                      int* sub) {
  *major = host->version[0];
  *minor = host->version[1];
  *sub = host->version[2];
}
__attribute__((visibility("default"))) void ornShowLogTab() { ++host->logTabShown; }
__attribute__((visibility("default"))) void ornLogText(const char* text) {
  host->log.emplace_back(text);
}
__attribute__((visibility("default"))) void ornMessageBox(const char* text) {
  host->messages.emplace_back(text);
}
__attribute__((visibility("default"))) void ornGetStringParameter(const char* name, char* buffer) {
  const auto it = host->strings.find(name);
  const std::string value = it == host->strings.end() ? std::string() : it->second;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
}
__attribute__((visibility("default"))) void ornSetStringParameter(const char* name,
                                                                  const char* value) {
  host->strings[name] = value;
  if (std::strcmp(name, "ErrorMsg") != 0) {
    host->nameBuffers.insert(const_cast<char*>(value));
    // A chosen path comes in a buffer of its own size, not a page.
    if (__sanitizer_get_allocated_size(value) != std::strlen(value) + 1)
      host->nameBuffersFit = false;
  }
}
__attribute__((visibility("default"))) void ornSetIntParameter(const char* name, int value) {
  host->ints[name] = value;
}
__attribute__((visibility("default"))) int ornGetOpenFileName(const char* title,
                                                              const char* startDirectory,
                                                              const char* filter, char* buffer) {
  ++host->dialogCalls;
  host->title = title;
  host->startDirectory = startDirectory;
  host->filter = filter;
  if (host->dialogWrites)
    std::memcpy(buffer, host->dialogPath.c_str(), host->dialogPath.size() + 1);
  return host->dialogResult;
}
}

namespace {

using Row = morvane_test::WizardRequest;
constexpr const Row* kRows = morvane_test::kWizardRequests;

// A text of up to `max` non-NUL bytes; lengths cluster at 0, 1 and the limit.
// A short pattern from the input is repeated, so long values cost few bytes.
std::string drawText(FuzzedDataProvider& in, std::size_t max) {
  std::size_t length;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      length = 0;
      break;
    case 1:
      length = max;
      break;
    case 2:
      length = max - 1;
      break;
    case 3:
      length = in.ConsumeIntegralInRange<std::size_t>(0, 16);
      break;
    default:
      length = in.ConsumeIntegralInRange<std::size_t>(0, max);
      break;
  }
  std::string pattern = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 16));
  if (pattern.empty()) pattern = "a";
  std::string text;
  while (text.size() < length) text += pattern;
  text.resize(length);
  for (char& c : text)
    if (c == '\0') c = '\xff';
  return text;
}

std::string drawCommand(FuzzedDataProvider& in) {
  const int kind = in.ConsumeIntegralInRange<int>(0, 5);
  if (kind < 3) return kRows[kind].command;
  if (kind == 3) {
    // A near miss: other letter case, a trailing blank, one byte short or long.
    std::string c = kRows[in.ConsumeIntegralInRange<int>(0, 2)].command;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        c[0] = static_cast<char>(c[0] ^ 0x20);
        break;
      case 1:
        c += ' ';
        break;
      case 2:
        c.pop_back();
        break;
      default:
        c += static_cast<char>(in.ConsumeIntegralInRange<int>(1, 255));
        break;
    }
    return c;
  }
  if (kind == 4) return "";
  return drawText(in, kTextMax);
}

int drawVersionField(FuzzedDataProvider& in) { return in.ConsumeIntegral<int8_t>(); }

void drawVersion(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // anything, including negative fields
      for (int& f : host->version) f = in.ConsumeIntegral<int>();
      break;
    case 1:  // around the required 2.4.1
      host->version[0] = 2;
      host->version[1] = 4;
      host->version[2] = drawVersionField(in);
      break;
    default:
      host->version[0] = in.ConsumeIntegralInRange<int>(1, 4);
      host->version[1] = in.ConsumeIntegralInRange<int>(0, 9);
      host->version[2] = in.ConsumeIntegralInRange<int>(0, 9);
      break;
  }
}

bool versionAccepted() {
  const int* v = host->version;
  return v[0] > 2 || (v[0] == 2 && (v[1] > 4 || (v[1] == 4 && v[2] >= 1)));
}

// initPlugin binds afresh and either logs its start or shows the refusal.
bool initAndCheck(WendlePluginInterface* plugin) {
  const std::size_t logBefore = host->log.size(), messagesBefore = host->messages.size();
  const int tabBefore = host->logTabShown;
  const bool accepted = plugin->initPlugin();
  check(accepted == versionAccepted(), "initPlugin accepts exactly the hosts from 2.4.1 on");
  if (accepted) {
    check(host->logTabShown == tabBefore + 1 && host->log.size() == logBefore + 1 &&
              host->log.back() == "Running morvanewizard..." &&
              host->messages.size() == messagesBefore,
          "an accepted host gets the log tab and the start line");
  } else {
    check(host->logTabShown == tabBefore && host->log.size() == logBefore &&
              host->messages.size() == messagesBefore + 1 && host->messages.back() == kRefusal,
          "a refused host gets the message box only");
  }
  return accepted;
}

void requestAndCheck(FuzzedDataProvider& in, WendlePluginInterface* plugin) {
  if (in.ConsumeBool()) host->strings["Command"] = drawCommand(in);
  if (in.ConsumeBool()) host->strings["FileType"] = drawText(in, kTextMax);
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
    case 1:
      host->dialogResult = 1;
      break;
    case 2:
      host->dialogResult = 0;
      break;
    case 3:
      host->dialogResult = 2;
      break;
    default:
      host->dialogResult = in.ConsumeIntegral<int>();
      break;
  }
  // The contract: a result of 1 comes with a path; any other may leave the buffer alone.
  host->dialogWrites = host->dialogResult == 1 || in.ConsumeBool();
  host->dialogPath = drawText(in, kPathMax);

  // What the parameters must look like afterwards.
  auto strings = host->strings;
  auto ints = host->ints;
  const std::string command = strings.count("Command") ? strings["Command"] : "";
  const std::string fileType = strings.count("FileType") ? strings["FileType"] : "";
  const Row* row = nullptr;
  for (const Row& r : morvane_test::kWizardRequests)
    if (command == r.command) row = &r;
  if (row != nullptr) {
    if (host->dialogResult == 1) {
      strings[row->nameParameter] = host->dialogPath;
      ints["ErrorNr"] = 0;
    } else {
      ints["ErrorNr"] = -1;
      strings["ErrorMsg"] = "No file selected";
    }
  }

  const int callsBefore = host->dialogCalls;
  const std::size_t logBefore = host->log.size(), messagesBefore = host->messages.size();
  check(plugin->execute(), "execute returns true");
  check(host->dialogCalls == callsBefore + (row != nullptr ? 1 : 0),
        "one dialog per recognised command, none otherwise");
  if (row != nullptr)
    check(host->title == row->title && host->startDirectory.empty() &&
              host->filter == (row->filter ? row->filter : fileType),
          "the dialog gets the row's title and filter and an empty start directory");
  check(host->strings == strings && host->ints == ints, "execute writes the parameters of its row");
  check(host->nameBuffersFit, "a chosen path is handed over in a buffer of its own size");
  check(host->log.size() == logBefore && host->messages.size() == messagesBefore,
        "execute neither logs nor shows messages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  Host state;
  host = &state;
  drawVersion(in);

  WendlePluginInterface* plugin = createPlugin();
  bool ready = initAndCheck(plugin);
  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      // The host may initialise again, possibly reporting another version.
      drawVersion(in);
      ready = initAndCheck(plugin);
    } else if (ready) {
      requestAndCheck(in, plugin);
    }
  }
  const std::size_t logBefore = state.log.size();
  delete plugin;
  check(state.log.size() == logBefore + 1 && state.log.back() == "morvaneplugin finished!",
        "the destructor writes its line to the log");

  for (char* buffer : state.nameBuffers) delete[] buffer;
  host = nullptr;
  return 0;
}
