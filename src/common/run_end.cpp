/*
 * Throws the types that end a run early, moving the caller's strings into them.
 */
#include "common/run_end.h"

#include <cstring>

namespace vetra {

void stop_run(std::string message, int status, std::string reason) {
  throw RunStop{std::move(message), status, std::move(reason)};
}

void fail_run(std::string diagnostic) { throw RunFailure{std::move(diagnostic)}; }

// The string is a copy, as a later strerror may overwrite its buffer.
std::string system_reason(int error_number) { return std::strerror(error_number); }

}  // namespace vetra
