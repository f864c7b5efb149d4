// Fuzz target: the free-form reader over arbitrary bytes (see reader_check.h).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = vetra::fuzz::check_reader(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "free-form reader fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
