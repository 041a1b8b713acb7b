#ifndef ORN_HOST_INPUT_H
#define ORN_HOST_INPUT_H

// What the stand-in reads from outside and echoes back: files are read only
// when they are regular files, within fixed caps, so a FIFO or a device never
// blocks or floods a run; and bytes shown in messages are made printable.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ornhost {

// The most bytes read of a session file or a listed file, and of one line of
// either (the newline not counted). A line also caps what is typed at a prompt.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxLineBytes = 8192;

struct FileRead {
  enum Status { Ok, CannotOpen, CannotRead } status;
  std::string reason;  // why not, in words, when not Ok
};

// Reads the whole of the regular file at `path` into `content`. Anything else
// (a directory, a FIFO, a device) is refused before a byte is read, and so is
// a file of more than kMaxFileBytes.
FileRead readRegularFile(const std::string& path, std::string& content);

// Why `path` cannot be chosen in an open-file dialog, or "" when it can: it
// must name an existing regular file.
std::string whyNotChoosable(const std::string& path);

// One line from `in`, without its newline. Returns false at the end of input
// with nothing read, or when the line runs past kMaxLineBytes (then `tooLong`
// is set and the rest of the line is left unread).
bool readLine(std::istream& in, std::string& line, bool& tooLong);

// `text` with what is not printable escaped: tab, newline and carriage return
// as \t, \n, \r, other control bytes and bytes that are not valid UTF-8 as a
// backslash and three octal digits, a backslash as \\. Printable UTF-8 is kept.
std::string printable(std::string_view text);

}  // namespace ornhost

#endif
