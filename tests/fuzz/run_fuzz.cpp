// Fuzz target: whole runs of the tool, in-process, in one scratch directory
// that is emptied before every run (see run_check.h).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run_check.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vetra::fuzz::ScratchDir dir;
  const std::string fault =
      vetra::fuzz::check_run(dir.fd(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "run fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
