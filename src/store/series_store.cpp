/*
 * Checks a run's settings against the capacities, then allocates, grows and offsets the tables
 * that hold its series. capacity_problem() comes first, since for_run() sizes the store from
 * settings taken to be within the limits. Tables start zeroed and are held by shared pointers, so
 * a view or a left-out warm-up moves no data: it only changes the column or row offset that
 * row_start() adds. The optional tables stay null until asked for, and the methods that touch them
 * test for that.
 */
#include "store/series_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

namespace vetra {
namespace {
// The size of a huge page on x86-64 and AArch64 with 4 KiB base pages.
constexpr uintptr_t kHugePageSize = uintptr_t{2} << 20;

// The records NSKIP passes over keep their leading integers in the store.
std::optional<std::string> skip_problem(const RunSettings& settings) {
  // The limit itself is allowed: junk_ has at least kMaxPoints entries however few points the
  // store has, so 30000 skipped records still fit.
  if (settings.NSKIP > kMaxPoints)
    return "NSKIP is " + std::to_string(settings.NSKIP) + ", above the limit of " +
           std::to_string(kMaxPoints) + " records";
  return std::nullopt;
}

// A zeroed table of `count` entries (calloc: zero without touching the
// pages, so the untouched part of a table costs no memory). Large tables
// are filled in order: huge pages save most of the faults. A table written
// here and there (`huge` false) keeps to small pages, each written one
// costing no more than itself.
template <typename T>
std::shared_ptr<T[]> zeroed_table(size_t count, bool huge = true) {
  T* table = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (table == nullptr) throw std::bad_alloc();
  // Memory from calloc must go back through free, not the delete[] a shared_ptr to an array would
  // use by default.
  std::shared_ptr<T[]> owned(table, [](T* p) { std::free(p); });
  const uintptr_t page = kHugePageSize;
  // The advice covers whole huge pages only, so the start is rounded up and the end down: a table
  // from 5 MiB to 15 MiB is advised from 6 to 14. A table that holds no whole huge page gets none.
  // The result is ignored, as the table works the same without it.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(table) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(table + count)) & ~(page - 1);
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return owned;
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

std::optional<std::string> capacity_problem(const RunSettings& settings, bool long_records) {
  if (long_records) {
    if (settings.NRES > 0 && settings.NFLOW < 0)
      return "NFLOW is " + std::to_string(settings.NFLOW) +
             " with NRES above 0, below the limit of 0: reservoir locations would fall below 1";
    // The sum is taken in 64 bits so that it cannot overflow. A negative NRES counts as 0 here,
    // because NFLOW alone still needs its locations.
    if (int64_t{settings.NFLOW} + std::max(settings.NRES, 0) > kMostLocations)
      return "NFLOW + NRES is above the limit of " + std::to_string(kMostLocations) + " locations";
    return skip_problem(settings);
  }
  const std::string limit = std::to_string(kMaxLocations);
  if (settings.NFLOW > kMaxLocations)
    return "NFLOW is " + std::to_string(settings.NFLOW) + ", above the limit of " + limit +
           " locations";
  if (settings.NRES > 0) {
    int64_t locations = int64_t{settings.NFLOW} + settings.NRES;
    if (locations > kMaxLocations)
      return "NFLOW + NRES is " + std::to_string(locations) + ", above the limit of " + limit +
             " locations";
    // The sum alone does not catch this: NFLOW -5 with NRES 10 gives 5 locations, yet the first
    // reservoir would be location -4.
    if (settings.NFLOW < 0)
      return "NFLOW is " + std::to_string(settings.NFLOW) +
             " with NRES above 0, below the limit of 0: reservoir locations would fall below 1";
  }
  return skip_problem(settings);
}

int32_t location_count(const RunSettings& settings) {
  int64_t locations = int64_t{settings.NFLOW} + settings.NRES;
  return static_cast<int32_t>(std::clamp<int64_t>(locations, 0, kMostLocations));
}

SeriesStore SeriesStore::for_run(const RunSettings& settings, int32_t most_points,
                                 bool whole_record) {
  // hyq.csv fills locations 1..NFLOW whatever NRES is.
  const int32_t locations = std::max(settings.NFLOW, location_count(settings));
  // A negative NPOINTS passes through here and becomes 0 points in the constructor.
  return SeriesStore(locations,
                     whole_record ? most_points : std::min(settings.NPOINTS, most_points));
}

SeriesStore::SeriesStore(int32_t locations, int32_t points) {
  locations = std::clamp(locations, 1, kMostLocations);
  // Rounds up to whole blocks: 13 locations give (13 + 7) / 8 * 8 = 16 entries per point.
  stride_ = (locations + kLocationBlock - 1) / kLocationBlock * kLocationBlock;
  points_ = std::max(points, 0);
  const size_t count = table_entries();
  act_ = zeroed_table<float>(count);
  sim_ = zeroed_table<float>(count);
  // The leading integers of the records NSKIP passes over are kept too.
  junk_ = zeroed_table<int32_t>(static_cast<size_t>(std::max(points_, kMaxPoints)));
}

// The stride stays as it is, so each kept row has the same offset in the bigger table and can be
// copied across as one run. points_ is set last: if an allocation throws midway, the tables
// already replaced are merely larger than points_ needs, and the store still holds what it held.
void SeriesStore::grow_to(int32_t points) {
  if (points <= points_) return;
  const size_t kept = table_entries();
  const size_t count = static_cast<size_t>(stride_) * static_cast<size_t>(points);
  const auto grown = [kept, count](auto& table) {
    if (!table) return;
    using Value = std::remove_reference_t<decltype(table[0])>;
    std::shared_ptr<Value[]> bigger = zeroed_table<Value>(count, !std::is_same_v<Value, double>);
    // Slots are tested by their bits, not their value: a slot of -0.0 equals 0.0 as a number but
    // has its sign bit set, and must be carried over.
    if constexpr (std::is_same_v<Value, double>) {
      // Only the slots that hold a double: the pages of the others stay
      // untouched.
      for (size_t k = 0; k < kept; ++k)
        if (std::bit_cast<uint64_t>(table[k]) != 0) bigger[k] = table[k];
    } else {
      std::copy_n(table.get(), kept, bigger.get());
    }
    table = std::move(bigger);
  };
  grown(act_);
  grown(sim_);
  grown(act_written_);
  grown(sim_written_);
  if (slot_rows_) {
    std::shared_ptr<uint8_t[]> rows =
        zeroed_table<uint8_t>(first_row_ + static_cast<size_t>(points));
    std::copy_n(slot_rows_.get(), first_row_ + static_cast<size_t>(std::max(points_, 1)),
                rows.get());
    slot_rows_ = std::move(rows);
  }
  const size_t junk_kept = static_cast<size_t>(std::max(points_, kMaxPoints));
  // Growing from 1000 to 20000 points needs no new table, as 30000 entries are there already;
  // growing to 40000 does.
  if (static_cast<size_t>(points) > junk_kept) {
    std::shared_ptr<int32_t[]> junk = zeroed_table<int32_t>(static_cast<size_t>(points));
    std::copy_n(junk_.get(), junk_kept, junk.get());
    junk_ = std::move(junk);
  }
  if (!stamps_.empty()) stamps_.resize(static_cast<size_t>(points), 0);
  points_ = points;
}

size_t SeriesStore::table_entries() const {
  // One row at least, even for 0 points: calloc may return null for an empty request, which
  // zeroed_table() would take for a failure.
  return static_cast<size_t>(stride_) * static_cast<size_t>(std::max(points_, 1));
}

// A view taken before this call holds null pointers for these tables and does not gain them later,
// so views belong after it.
void SeriesStore::keep_written_values() {
  if (keeps_written_values()) return;
  const size_t count = table_entries();
  act_written_ = zeroed_table<double>(count, false);
  sim_written_ = zeroed_table<double>(count, false);
  slot_rows_ = zeroed_table<uint8_t>(first_row_ + static_cast<size_t>(std::max(points_, 1)));
  written_decimals_ = std::make_shared<std::vector<int8_t>>(static_cast<size_t>(stride_), 0);
  // The extra block covers vectors of 8 read from a view's column on: at column 3 with a stride of
  // 16 they start at 3 and 11, and the last ends at entry 18 of 24.
  written_scales_ =
      std::make_shared<std::vector<double>>(static_cast<size_t>(stride_ + kLocationBlock), 1.0);
}

void SeriesStore::set_written_decimals(int32_t first_location, int32_t count, int32_t decimals) {
  if (!keeps_written_values()) return;
  // Keeps the index within kFixedPowersOfTen, and the decimals and their scale in step.
  decimals = std::clamp(decimals, 0, kMostFixedDecimals);
  const size_t from = column_ + static_cast<size_t>(std::max(first_location, 1) - 1);
  const size_t to =
      std::min(from + static_cast<size_t>(std::max(count, 0)), written_decimals_->size());
  for (size_t at = from; at < to; ++at) {
    (*written_decimals_)[at] = static_cast<int8_t>(decimals);
    (*written_scales_)[at] = kFixedPowersOfTen[decimals];
  }
}

void SeriesStore::leave_out_leading(int32_t count) {
  count = std::clamp(count, 0, points_);
  // Rows, JUNK, stamps and slot marks all add first_row_, so they shift together. Leaving out 365
  // of 1000 points makes row 365 point 1 and leaves 635; a second call adds to the first.
  first_row_ += static_cast<size_t>(count);
  points_ -= count;
}

void SeriesStore::set_fixed_decimals(int32_t first_location, const std::vector<int8_t>& decimals) {
  if (!fixed_decimals_) fixed_decimals_ = std::make_shared<std::vector<int8_t>>();
  const size_t from = column_ + static_cast<size_t>(std::max(first_location, 1) - 1);
  // Columns not yet told of are filled with 0, which fixed_decimals() also returns beyond the end:
  // no decimals found.
  if (fixed_decimals_->size() < from + decimals.size())
    fixed_decimals_->resize(from + decimals.size(), 0);
  std::copy(decimals.begin(), decimals.end(),
            fixed_decimals_->begin() + static_cast<std::ptrdiff_t>(from));
}

SeriesStore SeriesStore::locations_after(int32_t skipped) const {
  // The copy shares the tables but has its own stamps_ vector, so stamps stored later through one
  // are not seen through the other.
  SeriesStore view = *this;
  // Offsets add up: skipping 10 and then 5 in the view starts at column 15.
  view.column_ += static_cast<size_t>(std::max(skipped, 0));
  return view;
}

void SeriesStore::prepare_rows(int32_t first, int32_t last) {
  first = std::max(first, 1);
  last = std::min(last, points_);
  if (first > last) return;
  const size_t from = row_start(first), to = row_start(last + 1);
  // The tables of the values as written are left alone: most of their
  // pages are never written.
  for (float* table : {act_.get(), sim_.get()}) populate(table + from, table + to);
}

}  // namespace vetra
