#ifndef MORVANE_HOST_BINDING_H
#define MORVANE_HOST_BINDING_H

// The binding of the host's functions and the version test the plugin makes of
// the host. (The table of bound functions itself is private: ornaccess.h.)

#include "morvane_api.h"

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
