#ifndef WENDLE_PLUGIN_INTERFACE_H
#define WENDLE_PLUGIN_INTERFACE_H

// The interface through which the host knows a plugin object, and the
// functions that bind and test the host.

#include "morvane_api.h"

// Abstract plugin object, without data. The host creates it through the
// library's factory, calls initPlugin once before any execute, and destroys
// it through the virtual destructor.
class MORVANE_API WendlePluginInterface {
 public:
  virtual ~WendlePluginInterface() {}
  // Serves one request of the host's GUI script; true when handled.
  virtual bool execute() = 0;
  // Prepares the plugin for this host; false when it cannot work with it.
  virtual bool initPlugin() = 0;
};

// Binds the host's functions by name inside the running process. False when
// the process gives no symbol handle or has no ornGetVersionOfTessaroOrn; any
// other missing function leaves its entry empty and is not an error. May be
// called again: every name is looked up afresh.
MORVANE_API bool InitOrnAccess();

// True when version (major, minor, sub) is at least the required one,
// compared field by field from the major number down.
MORVANE_API bool checkVersionGreaterEqualVersion(int major, int minor, int sub, int requiredMajor,
                                                 int requiredMinor, int requiredSub);

#endif
