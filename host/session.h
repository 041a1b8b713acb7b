#ifndef ORN_HOST_SESSION_H
#define ORN_HOST_SESSION_H

// Wizard sessions: the steps a GUI script takes, one per line.
//
//   # comment                  blank lines and lines starting with '#' are skipped
//   say TEXT                   print TEXT (narration)
//   set NAME VALUE             set string parameter NAME to VALUE (the rest of the line)
//   setint NAME INT            set int parameter NAME
//   execute                    call the plugin's execute()
//   print NAME...              print the named parameters
//   answer PATH                the next file dialog returns 1 with PATH
//   cancel [RESULT]            the next file dialog returns RESULT (default 0; never 1)
//   list NAME                  print the lines of the text file whose path is in NAME,
//                              relative paths taken from the session file's directory;
//                              when NAME was never set (no file chosen), say so and go on
//
// A line may hold at most kMaxLineBytes bytes (input.h). With orn-host
// --interactive the dialogs are answered from the terminal and the session's
// answer, cancel and say steps (the scripted user's part) are skipped.

#include <string>
#include <string_view>
#include <vector>

namespace ornhost {

enum class StepKind { Say, SetString, SetInt, Execute, Print, Answer, Cancel, List };

struct Step {
  StepKind kind;
  int line;                        // 1-based line in the session file
  std::string name;                // parameter name (SetString, SetInt, List)
  std::string text;                // value, narration or path
  int number = 0;                  // SetInt value or Cancel result
  std::vector<std::string> names;  // Print
};

struct Session {
  std::string fileName;
  std::vector<Step> steps;
};

// Reads a session from `text`. On failure returns false and sets `error` to
// "<fileName>:<line>: <what is wrong>"; `session` is then unspecified.
bool parseSession(std::string_view text, const std::string& fileName, Session& session,
                  std::string& error);

// Reads the session file at `path`: a regular file of at most kMaxFileBytes
// (input.h). A missing file, or any other kind, is an error like any other.
bool loadSession(const std::string& path, Session& session, std::string& error);

}  // namespace ornhost

#endif
