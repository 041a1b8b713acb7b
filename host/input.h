#ifndef ORN_HOST_INPUT_H
#define ORN_HOST_INPUT_H

// What the stand-in reads from outside and echoes back: files are read only
// when they are regular files, within fixed caps, so a FIFO or a device never
// blocks or floods a run; and bytes shown in messages are made printable.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Lines read from a file descriptor (standard input, for the dialogs), with
// a second descriptor that wakes a blocked read: once `wake` is readable, every
// read returns Interrupted. Bytes are buffered here, so nothing else may read
// the same descriptor.
class LineReader {
 public:
  enum Result { Line, End, TooLong, Interrupted };

  LineReader(int fd, int wake) : fd_(fd), wake_(wake) {}

  // One line, without its newline. End: the input ended with nothing read (a
  // last line without a newline is a Line). TooLong: the line runs past
  // kMaxLineBytes; the rest of it is left unread.
  Result read(std::string& line);

 private:
  // Refills the buffer; false at the end of input or on an interruption.
  bool fill(Result& why);

  int fd_, wake_;
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
};

// A typed path with a leading tilde expanded as a shell expands it: `~` and
// `~/...` to $HOME (or, when HOME is unset or empty, the home directory of the
// user running the program), `~NAME` and `~NAME/...` to the home directory of
// user NAME. An unknown user, or no home directory to be found, leaves the
// path as typed; so does a tilde anywhere but at the start.
std::string expandHome(const std::string& typed);

// The file-name patterns of a dialog filter: a description followed by
// blank-separated patterns in parentheses, as in
// "Tessaro functional project (*.fmr)". The last parenthesised group counts;
// none, or an empty one, gives no patterns.
std::vector<std::string> filterPatterns(std::string_view filter);

// Whether the dialog shows the file at `path` under `filter`: its last path
// component matches one of the filter's patterns (shell wildcards, matched
// case-sensitively as Linux file names are). A filter without patterns shows
// every file.
bool filterShows(std::string_view filter, const std::string& path);

// `text` with what is not printable escaped: tab, newline and carriage return
// as \t, \n, \r, other control bytes and bytes that are not valid UTF-8 as a
// backslash and three octal digits, a backslash as \\. Printable UTF-8 is kept.
std::string printable(std::string_view text);

}  // namespace ornhost

#endif
