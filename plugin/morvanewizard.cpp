#include "morvanewizard.h"

#include <cstring>
#include <memory>

#include "ornaccess.h"

namespace {

const char* const PluginDescription = "Plugin to process multiple Tessaro files<br>";

// One row per request that the GUI script may send, in matching order.
struct Request {
  const char* command;
  const char* title;
  const char* filter;  // null: the filter is the script's "FileType"
  const char* nameParameter;
};

const Request kRequests[] = {
    {"GetFileName", "Please select the source file", nullptr, "Filename"},
    {"GetTargetFileName",
     "Please select the intra-session alignment target file for this source file",
     "Tessaro functional project (*.fmr)", "TargetFilename"},
    {"GetTextFileName", "Please select the text file with source filenames",
     "Text file with source filenames (*.txt)", "Filename"},
};

}  // namespace

extern "C" {
const char* getPluginName() { return "morvanewizard (v1.3)"; }
const char* getPluginDescription() { return PluginDescription; }
const char* getAuthor() { return "<i>Morvane Team</i>, Morvane Project"; }
const char* getHelpFile() { return ""; }
const char* getPluginVersion() { return "1.3"; }
const char* getGUIScript() { return "morvanewizard_v13.js"; }
WendlePluginInterface* createPlugin() { return new morvane; }
}

bool checkVersionGreaterEqualVersion(int major, int minor, int sub, int requiredMajor,
                                     int requiredMinor, int requiredSub) {
  if (major > requiredMajor) return true;
  if (major < requiredMajor) return false;
  if (minor > requiredMinor) return true;
  if (minor < requiredMinor) return false;
  return sub >= requiredSub;
}

morvane::morvane() {}

morvane::~morvane() { ornaccess::logText("morvaneplugin finished!"); }

bool morvane::initPlugin() {
  if (!InitOrnAccess()) return false;
  // Zero unless the host fills them, so a host that leaves them alone is refused.
  int major = 0, minor = 0, sub = 0;
  ornaccess::getVersion(&major, &minor, &sub);
  if (!checkVersionGreaterEqualVersion(major, minor, sub, 2, 4, 1)) {
    ornaccess::messageBox(
        "Can not execute this plugin - TessaroOrn version 2.4.1 or higher required.");
    return false;
  }
  ornaccess::showLogTab();
  ornaccess::logText("Running morvanewizard...");
  return true;
}

bool morvane::execute() {
  char command[morvane_request::kTextBufferSize];
  char fileType[morvane_request::kTextBufferSize];
  // Both are read on every call, whatever the command.
  ornaccess::getStringParameter("Command", command, sizeof command);
  ornaccess::getStringParameter("FileType", fileType, sizeof fileType);

  const Request* request = nullptr;
  for (const Request& row : kRequests) {
    if (std::strcmp(command, row.command) == 0) {
      request = &row;
      break;
    }
  }
  if (request == nullptr) return true;  // not ours: nothing shown, nothing written

  // The dialog writes into a work buffer that holds a full Linux path, released
  // on return: a cancelled request keeps nothing.
  const std::unique_ptr<char[]> dialogBuffer(new char[morvane_request::kPathBufferSize]);
  const char* const filter = request->filter != nullptr ? request->filter : fileType;
  const int result = ornaccess::getOpenFileName(request->title, "", filter, dialogBuffer.get(),
                                                morvane_request::kPathBufferSize);
  // Only exactly 1 means that a file was chosen.
  if (result == 1) {
    // Handed to the host as the parameter value and never released, since the
    // host may keep the pointer; sized to the path, so each request costs only
    // the bytes of its path. This is the only allocation that execute keeps
    // (the leak checker's suppression names execute).
    const std::size_t size = std::strlen(dialogBuffer.get()) + 1;
    char* const chosen = new char[size];
    std::memcpy(chosen, dialogBuffer.get(), size);
    ornaccess::setStringParameter(request->nameParameter, chosen);
    ornaccess::setIntParameter("ErrorNr", 0);
  } else {
    ornaccess::setIntParameter("ErrorNr", -1);
    ornaccess::setStringParameter("ErrorMsg", "No file selected");
  }
  return true;
}
