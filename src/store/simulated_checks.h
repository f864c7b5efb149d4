#pragma once
// What the simulated flows of the pairs that count hold that the statistics
// cannot use: values that are not finite (Inf, NaN: a model that blew up),
// locations with no finite simulated value at all (a column of NaN only),
// and at the stations of a run by the legacy rule, values of -999 or below,
// which models write for "no value" and that rule never looks at.

#include <cstdint>
#include <vector>

#include "store/series_store.h"

namespace vetra {

// The pairs of one file's locations that hold one kind of such value: how
// many, and the first (by point, then location).
struct SimulatedTally {
  int64_t pairs = 0;
  int32_t first_point = 0;     // 1-based; 0 when none
  int32_t first_location = 0;  // 1-based
  void add(int32_t point, int32_t location) {
    if (pairs++ == 0) first_point = point, first_location = location;
  }
};

struct SimulatedFindings {
  SimulatedTally not_finite;  // Inf or NaN
  SimulatedTally codes;       // -999 or below (stations, legacy rule)
  // Locations with counted pairs none of whose simulated flows is finite:
  // how many, the first, and its counted pairs.
  int64_t without_finite = 0;
  int32_t first_without_finite = 0;
  int64_t first_without_finite_pairs = 0;
};

// The most a simulated flow may be and still be a model's code for no value
// at a legacy station.
constexpr float kMissingCodeAtMost = -999.0f;

// The findings of `locations` (1-based, in increasing order: those of one
// file that the sums of their pairs show may hold such values) over points
// 1..points of the store (the singles, which decide which pairs count), by
// the run's rule: `stations` tells stations from reservoirs, `marked` that
// the missing pairs are marked. The points are told as `point_offset` + j.
SimulatedFindings find_simulated_problems(const SeriesStore& store,
                                          const std::vector<int32_t>& locations, int32_t points,
                                          int32_t stations, bool marked, int32_t point_offset);

}  // namespace vetra
