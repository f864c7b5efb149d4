#include "input/series_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace vetra {
namespace {
// The size of a huge page on x86-64 and AArch64 with 4 KiB base pages.
constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;
}  // namespace

SeriesStore::SeriesStore(int32_t locations, int32_t points) {
  locations = std::clamp(locations, 1, kMaxLocations);
  stride_ = (locations + kLocationBlock - 1) / kLocationBlock * kLocationBlock;
  points_ = std::clamp(points, 0, kMaxPoints);
  // calloc: zero without touching the pages, so the untouched part of a
  // table costs no memory.
  size_t count = static_cast<size_t>(stride_) * static_cast<size_t>(std::max(points_, 1));
  act_.reset(static_cast<float*>(std::calloc(count, sizeof(float))));
  sim_.reset(static_cast<float*>(std::calloc(count, sizeof(float))));
  if (!act_ || !sim_) throw std::bad_alloc();
  // Large tables are filled in order: huge pages save most of the faults.
  for (float* table : {act_.get(), sim_.get()}) {
    const uintptr_t page = kHugePageSize;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(table) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(table + count)) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

}  // namespace vetra
