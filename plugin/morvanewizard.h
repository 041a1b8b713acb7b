#ifndef MORVANE_WIZARD_H
#define MORVANE_WIZARD_H

// The morvanewizard plugin: descriptor functions, factory and plugin object.

#include <cstddef>

#include "WendlePluginInterface.h"
#include "host_binding.h"
#include "morvane_api.h"

// The wizard's plugin object. It holds no data; what persists lives in the
// host's parameters and in the bound host functions.
class MORVANE_API morvane : public WendlePluginInterface {
 public:
  morvane();
  // Writes "morvaneplugin finished!" to the host's log.
  ~morvane() override;
  // Answers the file-name request named by the host parameter "Command"
  // through the host's open-file dialog. Always true.
  bool execute() override;
  // Binds the host and accepts it from version 2.4.1 on: shows the log and
  // writes "Running morvanewizard...", or shows a refusal and returns false.
  bool initPlugin() override;
};

// Buffer sizes of one request. The host is not told them; each value read
// back is cut at the buffer's last byte.
namespace morvane_request {
inline constexpr std::size_t kTextBufferSize = 1024;  // "Command" and "FileType"
inline constexpr std::size_t kPathBufferSize = 4096;  // the chosen path, a full Linux path
}  // namespace morvane_request

// Descriptors and factory, under plain names. The texts are constants with
// static storage; the caller neither frees nor changes them.
extern "C" {
MORVANE_API const char* getPluginName();
MORVANE_API const char* getPluginDescription();
MORVANE_API const char* getAuthor();
MORVANE_API const char* getHelpFile();
MORVANE_API const char* getPluginVersion();
MORVANE_API const char* getGUIScript();
// A new plugin object on the free store, owned by the caller, to be destroyed
// through its virtual destructor.
MORVANE_API WendlePluginInterface* createPlugin();
}

#endif
