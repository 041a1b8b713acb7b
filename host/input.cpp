#include "input.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ornhost {
namespace {

// Why a file of this type is not read, or null for a regular file.
const char* notRegular(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  return S_ISDIR(mode) ? "a directory" : "not a regular file";
}

// Closes a descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

FileRead readRegularFile(const std::string& path, std::string& content) {
  content.clear();
  // Look before opening: opening a FIFO would wait for a writer.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {FileRead::CannotOpen, std::strerror(errno)};
  if (const char* why = notRegular(info.st_mode)) return {FileRead::CannotOpen, why};
  // Non-blocking, and the type checked again on what was opened, in case the
  // name was replaced in between.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return {FileRead::CannotOpen, std::strerror(errno)};
  if (fstat(file.fd, &info) != 0) return {FileRead::CannotOpen, std::strerror(errno)};
  if (const char* why = notRegular(info.st_mode)) return {FileRead::CannotOpen, why};

  // The size in the inode is not trusted (files under /proc report 0): read to
  // the end, but never more than one byte past the cap.
  char chunk[65536];
  for (;;) {
    const std::size_t room = kMaxFileBytes + 1 - content.size();
    const ssize_t n = read(file.fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {FileRead::CannotRead, std::strerror(errno)};
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    if (content.size() > kMaxFileBytes)
      return {FileRead::CannotRead,
              "longer than " + std::to_string(kMaxFileBytes) + " bytes, the most orn-host reads"};
  }
  return {FileRead::Ok, {}};
}

std::string whyNotChoosable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? std::string("no such file") : std::strerror(errno);
  if (const char* why = notRegular(info.st_mode)) return why;
  return {};
}

LineReader::Result LineReader::read(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      Result why = End;
      if (!fill(why)) return why == End && !line.empty() ? Line : why;
    }
    const char c = buffer_[begin_];
    if (c == '\n') {
      ++begin_;
      return Line;
    }
    if (line.size() == kMaxLineBytes) return TooLong;
    line.push_back(c);
    ++begin_;
  }
}

bool LineReader::fill(Result& why) {
  for (;;) {
    // The wake descriptor first: an interruption wins over waiting input. A
    // signal that arrives before poll() blocks has already made it readable.
    pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      why = End;
      return false;
    }
    if (fds[0].revents != 0) {
      why = Interrupted;
      return false;
    }
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      why = End;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

std::string expandHome(const std::string& typed) {
  if (typed.empty() || typed[0] != '~') return typed;
  const std::size_t slash = typed.find('/');
  const std::string user = typed.substr(1, slash == std::string::npos ? slash : slash - 1);
  const std::string rest = slash == std::string::npos ? std::string() : typed.substr(slash);
  std::string home;
  if (const char* env = std::getenv("HOME"); user.empty() && env != nullptr) home = env;
  if (home.empty()) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> strings(16384);
    for (;;) {
      const int error =
          user.empty() ? getpwuid_r(getuid(), &entry, strings.data(), strings.size(), &found)
                       : getpwnam_r(user.c_str(), &entry, strings.data(), strings.size(), &found);
      if (error != ERANGE || strings.size() >= (1u << 20)) break;
      strings.resize(strings.size() * 2);
    }
    if (found != nullptr && found->pw_dir != nullptr) home = found->pw_dir;
  }
  return home.empty() ? typed : home + rest;
}

std::vector<std::string> filterPatterns(std::string_view filter) {
  std::vector<std::string> patterns;
  const std::size_t open = filter.rfind('(');
  const std::size_t close = open == std::string_view::npos ? open : filter.find(')', open + 1);
  if (close == std::string_view::npos) return patterns;
  std::string_view inside = filter.substr(open + 1, close - open - 1);
  while (!inside.empty()) {
    const std::size_t start = inside.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    const std::size_t end = inside.find_first_of(" \t", start);
    patterns.emplace_back(inside.substr(start, end - start));
    inside = end == std::string_view::npos ? std::string_view() : inside.substr(end);
  }
  return patterns;
}

bool filterShows(std::string_view filter, const std::string& path) {
  const std::vector<std::string> patterns = filterPatterns(filter);
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  return patterns.empty();
}

std::string printable(std::string_view text) {
  std::string shown;
  const auto octal = [&shown](unsigned char byte) {
    const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    shown.append(digits, sizeof digits);
  };
  const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (byteAt(i) & 0xC0) == 0x80;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = byteAt(i);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') shown += '\\';
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence: its length, and the range of its second
    // byte that rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      if (c == 0xC2) low = 0xA0;  // U+0080..U+009F are control characters
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    bool wellFormed =
        length != 0 && i + 1 < text.size() && byteAt(i + 1) >= low && byteAt(i + 1) <= high;
    for (std::size_t k = 2; wellFormed && k < length; ++k) wellFormed = continuation(i + k);
    if (wellFormed) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      octal(c);
      ++i;
    }
  }
  return shown;
}

}  // namespace ornhost
