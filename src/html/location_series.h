#pragma once
// The series of a location as its figures use them, taken out of the store
// (where a point's row holds every location) a block of locations at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "input/series_store.h"
#include "statistics/location_tables.h"

namespace vetra {

struct LocationSeries {
  int32_t location = 0;
  bool reservoir = false;
  // Point by point over 1..NDATAPTS: the value, or NaN where the line has a
  // gap: a pair the statistics leave out (at a station, one whose observed
  // value is not above 0) or a value that is not finite.
  std::vector<float> observed_line, simulated_line;
  // The pairs the statistics take, in point order, values as read.
  std::vector<float> observed, simulated;
  int32_t observed_not_finite = 0, simulated_not_finite = 0;  // among those pairs
};

// Fills series[k] with location first + k (1-based), for k up to
// series.size(); locations past scope.NLOC are left empty. The vectors are
// reused, so a caller that goes through blocks does not allocate again.
void take_location_series(const SeriesStore& store, const StatisticsScope& scope, int32_t first,
                          std::span<LocationSeries> series);

}  // namespace vetra
