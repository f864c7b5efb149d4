#pragma once
// The series store: observed (ACT) and simulated (SIM) values of every
// location at every point, and the leading integer of each record (JUNK).
// Values are laid out point by point with the location index fastest, so a
// pass over the points reads memory in order and can work on many locations
// at once. The store is sized from the run; every entry reads 0.0 until a
// read stores into it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/capacities.h"
#include "store/run_settings.h"

namespace vetra {

class SeriesStore {
 public:
  // The store a run needs: large enough for every read its settings allow,
  // for settings without a capacity_problem().
  static SeriesStore for_run(const RunSettings& settings);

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
  int32_t& JUNK(int32_t j) { return junk_[j - 1]; }
  int32_t JUNK(int32_t j) const { return junk_[j - 1]; }

  // The ISO 8601 stamps the records lead with (codes of leading_stamps.h,
  // 0 for a leading integer), point j at [j - 1], in a run that reads them:
  // after keep_stamps(); nullptr before.
  void keep_stamps() { stamps_.assign(static_cast<size_t>(std::max(points_, 1)), 0); }
  int64_t* stamps() { return stamps_.empty() ? nullptr : stamps_.data(); }
  const int64_t* stamps() const { return stamps_.empty() ? nullptr : stamps_.data(); }

  // Point j's row: location i at [i - 1].
  float* act_row(int32_t j) { return act_.get() + static_cast<size_t>(j - 1) * stride_; }
  float* sim_row(int32_t j) { return sim_.get() + static_cast<size_t>(j - 1) * stride_; }
  const float* act_row(int32_t j) const {
    return act_.get() + static_cast<size_t>(j - 1) * stride_;
  }
  const float* sim_row(int32_t j) const {
    return sim_.get() + static_cast<size_t>(j - 1) * stride_;
  }

  // Has the memory of rows first..last (of both tables) ready to be
  // written, without changing what they hold: a writer of the rows then
  // finds it there and waits for no page. May be called for rows other
  // threads write meanwhile. Does nothing where the system cannot.
  void prepare_rows(int32_t first, int32_t last);

 private:
  size_t index(int32_t i, int32_t j) const {
    return static_cast<size_t>(j - 1) * stride_ + static_cast<size_t>(i - 1);
  }
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  int32_t stride_ = 0;
  int32_t points_ = 0;
  std::unique_ptr<float[], Free> act_;
  std::unique_ptr<float[], Free> sim_;
  std::vector<int32_t> junk_ = std::vector<int32_t>(kMaxPoints, 0);
  std::vector<int64_t> stamps_;
};

// Why the settings would carry a read beyond the capacity, naming the
// setting; nothing when they keep within it. Such a run is refused before
// any series record is read.
std::optional<std::string> capacity_problem(const RunSettings& settings);

// The number of locations analysed, NLOC = NFLOW + NRES (within 0..400).
int32_t location_count(const RunSettings& settings);

// Locations are padded to a multiple of this, so passes over a point's row
// run in whole vectors.
constexpr int32_t kLocationBlock = 8;

}  // namespace vetra
