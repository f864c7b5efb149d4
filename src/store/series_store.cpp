#include "store/series_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

namespace vetra {
namespace {
// The size of a huge page on x86-64 and AArch64 with 4 KiB base pages.
constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;

// A zeroed table of `count` entries (calloc: zero without touching the
// pages, so the untouched part of a table costs no memory). Large tables
// are filled in order: huge pages save most of the faults.
template <typename T>
T* zeroed_table(size_t count) {
  T* table = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (table == nullptr) throw std::bad_alloc();
  const uintptr_t page = kHugePageSize;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(table) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(table + count)) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  return table;
}

// The pages that lie wholly within [from, to), leaving the neighbours' alone.
void populate(const void* from_address, const void* to_address) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(from_address);
  const auto to = reinterpret_cast<uintptr_t>(to_address);
  const uintptr_t begin = (from + page - 1) & ~(page - 1);
  const uintptr_t end = to & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from_address;
  (void)to_address;
#endif
}
}  // namespace

std::optional<std::string> capacity_problem(const RunSettings& settings) {
  const std::string limit = std::to_string(kMaxLocations);
  if (settings.NFLOW > kMaxLocations)
    return "NFLOW is " + std::to_string(settings.NFLOW) + ", above the limit of " + limit +
           " locations";
  if (settings.NRES > 0) {
    int64_t locations = int64_t{settings.NFLOW} + settings.NRES;
    if (locations > kMaxLocations)
      return "NFLOW + NRES is " + std::to_string(locations) + ", above the limit of " + limit +
             " locations";
    if (settings.NFLOW < 0)
      return "NFLOW is " + std::to_string(settings.NFLOW) +
             " with NRES above 0, below the limit of 0: reservoir locations would fall below 1";
  }
  if (settings.NSKIP > kMaxPoints)
    return "NSKIP is " + std::to_string(settings.NSKIP) + ", above the limit of " +
           std::to_string(kMaxPoints) + " records";
  return std::nullopt;
}

int32_t location_count(const RunSettings& settings) {
  int64_t locations = int64_t{settings.NFLOW} + settings.NRES;
  return static_cast<int32_t>(std::clamp<int64_t>(locations, 0, kMaxLocations));
}

SeriesStore SeriesStore::for_run(const RunSettings& settings) {
  // hyq.csv fills locations 1..NFLOW whatever NRES is.
  const int32_t locations = std::max(settings.NFLOW, location_count(settings));
  return SeriesStore(locations, std::min(settings.NPOINTS, kMaxPoints));
}

SeriesStore::SeriesStore(int32_t locations, int32_t points) {
  locations = std::clamp(locations, 1, kMaxLocations);
  stride_ = (locations + kLocationBlock - 1) / kLocationBlock * kLocationBlock;
  points_ = std::clamp(points, 0, kMaxPoints);
  const size_t count = table_entries();
  act_.reset(zeroed_table<float>(count));
  sim_.reset(zeroed_table<float>(count));
}

size_t SeriesStore::table_entries() const {
  return static_cast<size_t>(stride_) * static_cast<size_t>(std::max(points_, 1));
}

void SeriesStore::keep_written_values() {
  if (keeps_written_values()) return;
  const size_t count = table_entries();
  act_written_.reset(zeroed_table<double>(count));
  sim_written_.reset(zeroed_table<double>(count));
}

void SeriesStore::prepare_rows(int32_t first, int32_t last) {
  first = std::max(first, 1);
  last = std::min(last, points_);
  if (first > last) return;
  const size_t from = row_start(first), to = row_start(last + 1);
  for (float* table : {act_.get(), sim_.get()}) populate(table + from, table + to);
  if (keeps_written_values())
    for (double* table : {act_written_.get(), sim_written_.get()})
      populate(table + from, table + to);
}

}  // namespace vetra
