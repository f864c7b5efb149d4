#pragma once
// Garrick's efficiency for hourly series: one minus the model's sum of
// squared errors over that of a benchmark, the mean observed value of each
// day (24 consecutive points from the first stored point). Other intervals
// get 0.0.

#include "input/series_store.h"
#include "statistics/location_tables.h"

namespace vetra {

void compute_garrick(const SeriesStore& store, const StatisticsScope& scope,
                     LocationTables& tables);

}  // namespace vetra
