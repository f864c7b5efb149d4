#pragma once
// First pass of the statistics: which pairs count (pair_rule.h), their
// number and sums.

#include <cstdint>

#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace vetra {

// The sums of the points taken so far, 1..points(), in increasing order.
// A pass may take the points in steps, as they become final: the sums are
// those of one pass over them all.
class PairSums {
 public:
  // Stations are locations 1..NFLOW of 1..NLOC; `missing_marked` as in
  // StatisticsScope.
  PairSums(int32_t NFLOW, int32_t NLOC, bool missing_marked = false);
  int32_t points() const { return points_; }
  // Adds points points() + 1 .. last.
  void add_points(const SeriesStore& store, int32_t last);
  // Resets every sum of locations 1..NLOC, then writes those of the pass.
  void store_to(LocationTables& tables) const;

 private:
  struct Sums {
    alignas(32) int32_t count[kMaxLocations] = {};
    alignas(32) float act[kMaxLocations] = {};
    alignas(32) float sim[kMaxLocations] = {};
    alignas(32) float diff[kMaxLocations] = {};
    alignas(32) float square[kMaxLocations] = {};
    alignas(32) float absolute[kMaxLocations] = {};
    alignas(32) float least[kMaxLocations] = {};  // +Inf until a pair is taken
  };
  int32_t NLOC_;
  int32_t points_ = 0;
  int32_t marked_ = 0;                                  // -1 when missing_marked
  alignas(32) int32_t every_pair_[kMaxLocations] = {};  // -1 where every pair counts
  Sums sums_;
};

// Resets every sum of locations 1..NLOC, then accumulates over points
// 1..NDATAPTS in increasing order. With `taken`, the sums of the points it
// has taken already go on from there (or start afresh, when it holds more
// points than NDATAPTS).
void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope,
                      LocationTables& tables, const PairSums* taken = nullptr);

}  // namespace vetra
