#ifndef WENDLE_PLUGIN_INTERFACE_H
#define WENDLE_PLUGIN_INTERFACE_H

// The interface through which the host knows a plugin object: all that a host
// needs of this library's headers.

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

#endif
