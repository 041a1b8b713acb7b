#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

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

bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c == '\n') return true;
    if (line.size() == kMaxLineBytes) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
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
