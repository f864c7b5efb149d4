#pragma once
// How a run ends early: the stop operation with its message, or a failure
// that ends the run with a one-line diagnostic. Both unwind to the driver,
// which closes what is open and sets the exit status.

#include <string>

namespace vetra {

// The stop operation: `message` goes to standard error as it is, then the
// run's files are closed and the process exits with `status`.
struct RunStop {
  std::string message;
  int status;
  // Why the run stopped, for a run given options: written to standard error
  // as a "vetra: " line before `message`. Empty when there is nothing to add.
  std::string reason = {};
};

// A failure that ends the run: "vetra: " and `diagnostic` go to standard
// error and the exit status is 1.
struct RunFailure {
  std::string diagnostic;
};

[[noreturn]] void stop_run(std::string message, int status, std::string reason = {});
[[noreturn]] void fail_run(std::string diagnostic);

// The system's reason for the last failed call, as strerror gives it.
std::string system_reason(int error_number);

}  // namespace vetra
