#pragma once
// Garrick's efficiency for hourly series: one minus the model's sum of
// squared errors over that of a benchmark, the mean observed value of each
// day (24 consecutive points from the first stored point). Other intervals
// get 0.0.

#include <cstdint>

#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace vetra {

// The benchmark's day: this many consecutive hourly points.
constexpr int32_t kDayPoints = 24;

// The benchmark's sums day by day, so that a pass over the points in order
// can take each day's points while they are at hand. Location i's benchmark
// covers its first n = NUMVALUES(i) stored points, all of them: days 1..D of
// 24 points, the last one of L points. Each day is worked out over all
// locations at once, each lane masked to its own n.
class GarrickDays {
 public:
  // After the pair accumulation (NUMVALUES, SUMSASQR; SUMGAR reset).
  GarrickDays(const StatisticsScope& scope, const LocationTables& tables);
  // Days with points in them; 0 unless the interval is hourly.
  int32_t days() const { return total_days_; }
  // Adds the squared errors of day k (1-based, in order) to SUMGAR.
  void add_day(const SeriesStore& store, int32_t k, LocationTables& tables);
  // GARRICK of every location, once every day is added.
  void finish(const StatisticsScope& scope, LocationTables& tables) const;

 private:
  bool hourly_ = false;
  int32_t width_ = 0;    // lanes of the blocks of locations 1..NLOC
  int32_t longest_ = 0;  // the largest n
  int32_t total_days_ = 0;
  alignas(32) int32_t points_[kMaxLocations] = {};     // n of each location, 0 beyond NLOC
  alignas(32) int32_t days_[kMaxLocations] = {};       // D
  alignas(32) float last_length_[kMaxLocations] = {};  // L as a float
};

// Every day in turn, on its own.
void compute_garrick(const SeriesStore& store, const StatisticsScope& scope,
                     LocationTables& tables);

}  // namespace vetra
