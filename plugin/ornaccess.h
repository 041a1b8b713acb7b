#ifndef MORVANE_ORNACCESS_H
#define MORVANE_ORNACCESS_H

// Typed calls into the host, for the plugin's own use (not exported). The
// host function table lives in ornaccess.cpp and nothing else touches it.
// Every call checks its entry first and never calls through an empty one:
//   - a missing log, log-tab or message-box function is skipped;
//   - a missing parameter writer is skipped;
//   - a missing string-parameter reader leaves the buffer as "";
//   - a missing file dialog counts as "no file chosen" (result 0);
//   - a missing version function reports false and leaves the outputs alone.

#include <cstddef>

namespace ornaccess {

bool getVersion(int* major, int* minor, int* sub);
void showLogTab();
void logText(const char* text);
void messageBox(const char* text);
// The value of `name` into buffer[0..size), always terminated in the buffer.
void getStringParameter(const char* name, char* buffer, std::size_t size);
void setStringParameter(const char* name, const char* value);
void setIntParameter(const char* name, int value);
// The host's open-file dialog; the chosen path lands in buffer[0..size),
// terminated there. 1 means a file was chosen.
int getOpenFileName(const char* title, const char* startDirectory, const char* filter, char* buffer,
                    std::size_t size);

// A view of the table for tests: entries in lookup order, each with its name
// and the address it holds (null when unbound or missing).
std::size_t entryCount();
const char* entryName(std::size_t index);
const void* entryAddress(std::size_t index);

}  // namespace ornaccess

#endif
