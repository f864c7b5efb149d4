/*
 * Counts the usable cores and caps that count by the caller's VETRA_THREADS text, without reading
 * the environment itself.
 */
#include "run/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "common/decimal_number.h"

namespace vetra {

int32_t affinity_cores() {
  cpu_set_t set;
  const int32_t cores = ::sched_getaffinity(0, sizeof set, &set) == 0
                            ? CPU_COUNT(&set)
                            : static_cast<int32_t>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(cores, 1);
}

std::optional<int32_t> run_threads(const char* VETRA_THREADS, int32_t cores) {
  cores = std::max(cores, 1);
  if (VETRA_THREADS == nullptr) return cores;
  const std::string_view text(VETRA_THREADS);
  // INT64_MAX has 19 digits, so longer text is refused, even zero-padded.
  if (text.size() > 19) return std::nullopt;
  const std::optional<uint64_t> value = decimal_number(text);
  if (!value || *value == 0 || *value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  // Taking the minimum before narrowing keeps 5000000000 on 8 cores at 8.
  return static_cast<int32_t>(std::min<uint64_t>(*value, static_cast<uint64_t>(cores)));
}

}  // namespace vetra
