#pragma once
// First pass of the statistics: which pairs count, their number and sums. At
// a station a pair counts only when its observed value is above 0.0 (a
// missing observation otherwise); at a reservoir every pair counts.

#include "input/series_store.h"
#include "statistics/location_tables.h"

namespace vetra {

// Resets every sum of locations 1..NLOC, then accumulates over points
// 1..NDATAPTS in increasing order.
void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope,
                      LocationTables& tables);

}  // namespace vetra
