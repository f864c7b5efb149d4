#pragma once
// A reading that cannot go on, the one error the readers throw (or return):
// what the run makes of it is the driver's.

#include <cstdint>
#include <string>

namespace vetra {

struct ReadFailure {
  enum class Why {
    kOutOfMemory,  // no memory for a record of the file
    kBeyondStore,  // the file holds more data points than the store takes
  };
  Why why;
  std::string file;    // the name of the file read
  int32_t points = 0;  // for kBeyondStore, the points the store takes
};

}  // namespace vetra
