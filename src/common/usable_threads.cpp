/*
 * Takes the thread count from the CPU affinity mask; the environment can lower it but not raise
 * it.
 */
#include "common/usable_threads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vetra {

int32_t usable_threads() {
  cpu_set_t set;
  int32_t threads = ::sched_getaffinity(0, sizeof set, &set) == 0
                        ? CPU_COUNT(&set)
                        : static_cast<int32_t>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when it cannot tell.
  threads = std::max(threads, 1);
  if (const char* text = std::getenv("VETRA_THREADS"); text != nullptr) {
    if (*text >= '0' && *text <= '9') {
      char* end = nullptr;
      errno = 0;
      const long limit = std::strtol(text, &end, 10);
      // From 8 threads, "4" gives 4, while "16", "0", "4x" and a number too large for long leave
      // 8.
      if (errno == 0 && *end == '\0' && limit > 0 && limit < threads)
        threads = static_cast<int32_t>(limit);
    }
  }
  return threads;
}

}  // namespace vetra
