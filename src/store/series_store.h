#pragma once
// The series store: observed (ACT) and simulated (SIM) values of every
// location at every point, and the leading integer of each record (JUNK).
// Values are laid out point by point with the location index fastest, so a
// pass over the points reads memory in order and can work on many locations
// at once. The store is sized from the run; every entry reads 0.0 until a
// read stores into it.
//
// A run that writes the full-precision table also keeps the values as the
// files write them, each rounded once to double precision, in two more
// tables of the same layout (keep_written_values), sparsely: only the
// values whose singles do not give their doubles back take a slot there
// (store/written_values.h). The readers fill both from the same scan of
// each value, so the float and the double of an entry always stand for the
// same number as written.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/capacities.h"
#include "store/run_settings.h"
#include "store/written_values.h"

namespace vetra {

class SeriesStore {
 public:
  // The store a run needs: large enough for every read its settings allow,
  // for settings without a capacity_problem(), up to `most_points` points;
  // `most_points` whatever NPOINTS is, for a reading of the whole record.
  static SeriesStore for_run(const RunSettings& settings, int32_t most_points = kMaxPoints,
                             bool whole_record = false);

  SeriesStore() = default;
  // `locations`: the largest location index a read stores into;
  // `points`: how many points the reads may store.
  SeriesStore(int32_t locations, int32_t points);

  int32_t stride() const { return stride_; }  // locations per point, padded
  int32_t points() const { return points_; }  // points the reads may store

  // Location i and point j are 1-based, as the tables print them.
  float& ACT(int32_t i, int32_t j) { return act_[index(i, j)]; }
  float& SIM(int32_t i, int32_t j) { return sim_[index(i, j)]; }
  float ACT(int32_t i, int32_t j) const { return act_[index(i, j)]; }
  float SIM(int32_t i, int32_t j) const { return sim_[index(i, j)]; }
  int32_t& JUNK(int32_t j) { return junk_.get()[first_row_ + static_cast<size_t>(j - 1)]; }
  int32_t JUNK(int32_t j) const { return junk_.get()[first_row_ + static_cast<size_t>(j - 1)]; }

  // The ISO 8601 stamps the records lead with (codes of leading_stamps.h,
  // 0 for a leading integer), point j at [j - 1], in a run that reads them:
  // after keep_stamps(); nullptr before.
  void keep_stamps() { stamps_.assign(static_cast<size_t>(std::max(points_, 1)), 0); }
  int64_t* stamps() { return stamps_.empty() ? nullptr : stamps_.data() + first_row_; }
  const int64_t* stamps() const { return stamps_.empty() ? nullptr : stamps_.data() + first_row_; }

  // Point j's row: location i at [i - 1].
  float* act_row(int32_t j) { return act_.get() + row_start(j); }
  float* sim_row(int32_t j) { return sim_.get() + row_start(j); }
  const float* act_row(int32_t j) const { return act_.get() + row_start(j); }
  const float* sim_row(int32_t j) const { return sim_.get() + row_start(j); }

  // Room for `points` points (more than now) in every table, what the rows
  // hold kept: for a record longer than the store was made for. Only
  // while nothing else holds the tables (no view, no other thread); the
  // rows' addresses change. Throws std::bad_alloc.
  void grow_to(int32_t points);

  // Leaves the first `count` points out (a warm-up): point count + 1 becomes
  // point 1, and the store holds `count` points fewer.
  void leave_out_leading(int32_t count);

  // The same tables seen from location `skipped` + 1 on, which is location
  // 1 of the view (the rows keep their padding beyond the last location).
  // The view shares the tables: it may outlive this store.
  SeriesStore locations_after(int32_t skipped) const;

  // The double tables of the values as written, zero like the others: from
  // here on every read stores into them too. Throws std::bad_alloc.
  void keep_written_values();
  bool keeps_written_values() const { return act_written_ != nullptr; }
  // Point j's row of the slots of the values as written (only while they
  // are kept): a value's double is written_double(slot, single,
  // written_decimals(i)), as act_written() and sim_written() give it.
  // The rows given to be written are marked as holding slots (mark_slots).
  double* act_written_row(int32_t j) {
    mark_slots(j);
    return act_slot_row(j);
  }
  double* sim_written_row(int32_t j) {
    mark_slots(j);
    return sim_slot_row(j);
  }
  const double* act_written_row(int32_t j) const { return act_written_.get() + row_start(j); }
  const double* sim_written_row(int32_t j) const { return sim_written_.get() + row_start(j); }
  // The same rows unmarked, for a reader that marks a row itself where it
  // may have written a slot.
  double* act_slot_row(int32_t j) { return act_written_.get() + row_start(j); }
  double* sim_slot_row(int32_t j) { return sim_written_.get() + row_start(j); }
  // Point j's rows (of both tables) may hold slots: a row never marked
  // holds none, and its doubles are had from the singles alone, without
  // reading (and so mapping) the slots' memory. May be called by threads
  // at once.
  void mark_slots(int32_t j) {
    std::atomic_ref<uint8_t>(slot_rows_.get()[first_row_ + static_cast<size_t>(j - 1)])
        .store(1, std::memory_order_relaxed);
  }
  // Only once the threads that mark are done.
  bool has_slots(int32_t j) const { return slot_marks()[j - 1] != 0; }
  // The marks of the rows, point j's at [j - 1], not 0 where marked.
  const uint8_t* slot_marks() const { return slot_rows_.get() + first_row_; }

  // The double of location i's value (1-based) at point j, as written.
  double act_written(int32_t i, int32_t j) const {
    return written_double(has_slots(j) ? act_written_.get()[index(i, j)] : 0.0, act_[index(i, j)],
                          written_decimals(i));
  }
  double sim_written(int32_t i, int32_t j) const {
    return written_double(has_slots(j) ? sim_written_.get()[index(i, j)] : 0.0, sim_[index(i, j)],
                          written_decimals(i));
  }
  // The decimals the values of location i (1-based) were read with: a
  // value read so whose slot is zero has the double its single gives back
  // as of them (0 for a location every value of which has its slot).
  int32_t written_decimals(int32_t i) const {
    const size_t at = column_ + static_cast<size_t>(i - 1);
    return written_decimals_ && at < written_decimals_->size() ? (*written_decimals_)[at] : 0;
  }
  // 10^written_decimals(i) of location i at [i - 1], for every location of
  // a row and its padding (only while the values as written are kept).
  const double* written_scales() const { return written_scales_->data() + column_; }
  // Those of locations first_location..first_location + count - 1: only
  // before any value of theirs is read, on one thread.
  void set_written_decimals(int32_t first_location, int32_t count, int32_t decimals);

  // The decimals as of which the single of every value of location i
  // (1-based), in both series at every point, stands for its double
  // (store/fixed_decimals.h), where the reading found so: the singles then
  // give the doubles back and order as they do. 0 where not.
  int32_t fixed_decimals(int32_t i) const {
    const size_t at = column_ + static_cast<size_t>(i - 1);
    return fixed_decimals_ && at < fixed_decimals_->size() ? (*fixed_decimals_)[at] : 0;
  }
  // Those of locations first_location.. (1-based) on.
  void set_fixed_decimals(int32_t first_location, const std::vector<int8_t>& decimals);

  // Has the memory of rows first..last (of every table) ready to be
  // written, without changing what they hold: a writer of the rows then
  // finds it there and waits for no page. May be called for rows other
  // threads write meanwhile. Does nothing where the system cannot.
  void prepare_rows(int32_t first, int32_t last);

 private:
  size_t row_start(int32_t j) const {
    return (first_row_ + static_cast<size_t>(j - 1)) * static_cast<size_t>(stride_) + column_;
  }
  size_t table_entries() const;  // of each table
  size_t index(int32_t i, int32_t j) const { return row_start(j) + static_cast<size_t>(i - 1); }
  int32_t stride_ = 0;
  int32_t points_ = 0;
  size_t first_row_ = 0;  // the rows left out before point 1
  size_t column_ = 0;     // the locations before location 1, in a view
  std::shared_ptr<float[]> act_;
  std::shared_ptr<float[]> sim_;
  std::shared_ptr<double[]> act_written_;
  std::shared_ptr<double[]> sim_written_;
  std::shared_ptr<uint8_t[]> slot_rows_;  // by row: 1 where marked
  std::shared_ptr<int32_t[]> junk_;
  std::vector<int64_t> stamps_;
  std::shared_ptr<std::vector<int8_t>> written_decimals_;  // as fixed_decimals_
  std::shared_ptr<std::vector<double>> written_scales_;
  std::shared_ptr<std::vector<int8_t>> fixed_decimals_;  // by location from the first table column
};

// Why the settings would carry a read beyond the capacity, naming the
// setting; nothing when they keep within it. Such a run is refused before
// any series record is read. `long_records`: the store is sized from the
// files, beyond 400 locations and 30000 points.
std::optional<std::string> capacity_problem(const RunSettings& settings, bool long_records = false);

// The number of locations analysed, NLOC = NFLOW + NRES (0 at least).
int32_t location_count(const RunSettings& settings);

// Locations are padded to a multiple of this, so passes over a point's row
// run in whole vectors.
constexpr int32_t kLocationBlock = 8;

}  // namespace vetra
