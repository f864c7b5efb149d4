#pragma once
// The series of a location as its figures use them, taken out of the store
// (where a point's row holds every location) a block of locations at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace vetra {

// The least and greatest finite value of a series; empty when none is.
struct FiniteRange {
  float min = 0.0f, max = 0.0f;
  bool empty = true;
};

struct LocationSeries {
  int32_t location = 0;
  bool reservoir = false;
  // Point by point over 1..NDATAPTS (point j at [j - 1]): the value, or NaN
  // where the line has a gap: a pair the statistics leave out (at a station
  // one whose observed value is not above 0; a reservoir takes every pair)
  // or a value that is not finite.
  std::vector<float> observed_line, simulated_line;
  int32_t pairs = 0;  // the pairs the statistics take
  // Among those pairs: the values that are not finite (NaN, infinite), and
  // the range of the finite ones.
  int32_t observed_not_finite = 0, simulated_not_finite = 0;
  FiniteRange observed_range, simulated_range;
};

// Fills series[k] with location first + k (1-based), for k up to
// series.size(); locations past scope.NLOC are left empty. The vectors are
// reused, so a caller that goes through blocks does not allocate again.
void take_location_series(const SeriesStore& store, const StatisticsScope& scope, int32_t first,
                          std::span<LocationSeries> series);

}  // namespace vetra
