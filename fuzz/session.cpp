// The host stand-in's session reader on arbitrary text. Parsing must end
// without a crash, leak or hang; a success describes only lines that exist
// and steps that the reader's own rules allow, and a failure names the file
// and a line of it.

#include "session.h"

#include <string>

#include "fuzz_input.h"

using fuzzin::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;

  ornhost::Session session;
  std::string error;
  const std::string name = "fuzz.session";
  if (!ornhost::parseSession(text, name, session, error)) {
    check(error.rfind(name + ":", 0) == 0, "a parse error names the file");
    const int line = std::atoi(error.c_str() + name.size() + 1);
    check(line >= 1 && line <= lines, "a parse error names a line of the file");
    return 0;
  }
  check(session.fileName == name, "the session keeps its file name");
  int previous = 0;
  for (const ornhost::Step& step : session.steps) {
    check(step.line > previous && step.line <= lines, "steps come from increasing lines");
    previous = step.line;
    switch (step.kind) {
      case ornhost::StepKind::SetString:
      case ornhost::StepKind::SetInt:
      case ornhost::StepKind::List:
        check(!step.name.empty() && step.name.find_first_of(" \t\n") == std::string::npos,
              "a parameter name is one word");
        break;
      case ornhost::StepKind::Print:
        check(!step.names.empty(), "print names at least one parameter");
        break;
      case ornhost::StepKind::Cancel:
        check(step.number != 1, "a cancelled dialog never reports a chosen file");
        break;
      case ornhost::StepKind::Answer:
        check(!step.text.empty(), "an answer has a path");
        break;
      default:
        break;
    }
  }
  return 0;
}
