#ifndef MORVANE_ERRORS_H
#define MORVANE_ERRORS_H

// Errors a caller can survive.
//
// By default an unrecoverable condition in the numerical library ends the
// process: nrerror writes its three-line report to stderr and exits with status
// 1, and rlft3 exits on a tensor that is not one block. Inside a
// morvane::throw_on_error scope the same conditions throw
// morvane::numerical_error instead, on that thread only, and nothing is written:
//
//   try {
//     morvane::throw_on_error scope;
//     gaussj(a, n, b, m);
//   } catch (const morvane::numerical_error& e) {
//     std::puts(e.what());  // "gaussj: Singular Matrix-1"
//   }
//
// Scopes nest (the innermost one ending leaves the outer ones in force) and
// belong to the thread that made them; other threads keep their own setting.
// A throw releases the work storage the failing routine held. What it leaves
// in the caller's arrays, and in the state of mrqmin, is described in
// docs/errors.md.
//
// The namespace shares its name with the plugin class `morvane` of
// morvanewizard.h, so the two headers cannot meet in one source file; the
// numerical library needs only this one.

#include <stdexcept>
#include <string>

#include "morvane_api.h"

namespace morvane {

// what() is the message nrerror would have written as the middle line of its
// report, for example "allocation failure in vector()".
class MORVANE_API numerical_error : public std::runtime_error {
 public:
  explicit numerical_error(const std::string& message);
  explicit numerical_error(const char* message);
  numerical_error(const numerical_error&) noexcept;
  numerical_error& operator=(const numerical_error&) noexcept;
  ~numerical_error() override;
};

// While an object of this class lives, errors on the constructing thread throw
// numerical_error instead of ending the process. Destroy it on the thread that
// made it, in reverse order of construction (as a local variable is).
class MORVANE_API throw_on_error {
 public:
  throw_on_error() noexcept;
  ~throw_on_error();
  throw_on_error(const throw_on_error&) = delete;
  throw_on_error& operator=(const throw_on_error&) = delete;

  // Whether the calling thread is inside at least one scope.
  static bool active() noexcept;
};

}  // namespace morvane

#endif
