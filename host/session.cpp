/*
 * Turns the text of a session into the ordered list of steps that play in main.cpp runs.
 * loadSession reads the file whole and hands it to parseSession, which cuts it into lines, takes
 * the keyword off each and builds one Step from the remainder. Within a line, nextWord shortens a
 * shared view as it takes words, so the order of its calls decides which word is the name and
 * which the value. The first faulty line ends the parse, and main then stops before it loads the
 * plugin.
 */
#include "session.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "input.h"

namespace ornhost {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the first blank-separated word of `rest`, leaving the remainder
// after exactly one separator (so a value may start or end with blanks).
std::string_view nextWord(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && isBlank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(start, end - start);
  // From "A  b" this returns "A" and leaves " b": one blank is dropped, the second belongs to the
  // value. At the end of the text nothing is skipped, since substr throws for a start past size().
  rest = rest.substr(end < rest.size() ? end + 1 : end);
  return word;
}

bool parseInt(std::string_view word, int& value) {
  // strtol would turn an empty word into 0 and leave end on the terminator, so it would pass as a
  // number.
  if (word.empty()) return false;
  // strtol needs a terminated string, which a view into the session text is not.
  const std::string text(word);
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // "12x" stops at the x and is refused. Where long has 64 bits, 3000000000 sets no errno, so the
  // int range is tested separately.
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool onlyBlanks(std::string_view text) {
  for (char c : text)
    if (!isBlank(c)) return false;
  return true;
}

}  // namespace

bool parseSession(std::string_view text, const std::string& fileName, Session& session,
                  std::string& error) {
  session.fileName = fileName;
  session.steps.clear();
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Without the npos test, npos + 1 would wrap to 0 and the last line would be parsed again for
    // ever.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // Counted before blank lines and comments are skipped, so messages give the line's true place
    // in the file.
    ++lineNumber;
    const auto fail = [&](const std::string& what) {
      error = fileName + ":" + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (line.size() > kMaxLineBytes)
      return fail("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    // Lines ending in CR LF would otherwise keep the CR in values and make "execute" an unknown
    // step.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    const std::string_view keyword = nextWord(rest);
    if (keyword.empty() || keyword[0] == '#') continue;

    // The number starts at 0, which is the result a bare "cancel" keeps.
    Step step{StepKind::Say, lineNumber, {}, {}, 0, {}};
    if (keyword == "say") {
      step.text = std::string(rest);
    } else if (keyword == "set") {
      step.kind = StepKind::SetString;
      step.name = std::string(nextWord(rest));
      if (step.name.empty()) return fail("'set' needs a parameter name");
      step.text = std::string(rest);
    } else if (keyword == "setint") {
      step.kind = StepKind::SetInt;
      step.name = std::string(nextWord(rest));
      const std::string_view value = nextWord(rest);
      if (step.name.empty()) return fail("'setint' needs a parameter name");
      if (!parseInt(value, step.number) || !onlyBlanks(rest))
        return fail("'setint " + step.name + "' needs one integer value");
    } else if (keyword == "execute") {
      step.kind = StepKind::Execute;
      if (!onlyBlanks(rest)) return fail("'execute' takes no arguments");
    } else if (keyword == "print") {
      step.kind = StepKind::Print;
      for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest))
        step.names.emplace_back(word);
      if (step.names.empty()) return fail("'print' needs at least one parameter name");
    } else if (keyword == "answer") {
      step.kind = StepKind::Answer;
      step.text = std::string(rest);
      if (onlyBlanks(rest)) return fail("'answer' needs a path");
    } else if (keyword == "cancel") {
      step.kind = StepKind::Cancel;
      const std::string_view value = nextWord(rest);
      if (!value.empty() && !parseInt(value, step.number))
        return fail("'cancel' takes an integer dialog result");
      // Tests the parsed value, so "cancel 01" is refused as well.
      if (step.number == 1) return fail("'cancel 1' would mean a file was chosen; use 'answer'");
      if (!onlyBlanks(rest)) return fail("'cancel' takes at most one result");
    } else if (keyword == "list") {
      step.kind = StepKind::List;
      step.name = std::string(nextWord(rest));
      if (step.name.empty() || !onlyBlanks(rest)) return fail("'list' needs one parameter name");
    } else {
      return fail("unknown step '" + std::string(keyword) + "'");
    }
    session.steps.push_back(std::move(step));
  }
  return true;
}

bool loadSession(const std::string& path, Session& session, std::string& error) {
  std::string content;
  const FileRead read = readRegularFile(path, content);
  if (read.status != FileRead::Ok) {
    error = path +
            (read.status == FileRead::CannotOpen ? ": cannot open session file: "
                                                 : ": cannot read session file: ") +
            read.reason;
    return false;
  }
  return parseSession(content, path, session, error);
}

}  // namespace ornhost
