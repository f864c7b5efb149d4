#pragma once
// The goodness-of-fit statistics of every location, from the sums of the
// first pass: means, the deviation pass and r^2, Garrick's efficiency, then
// the closing metrics (volume deviation, RMS error and its ratio to the mean,
// Nash-Sutcliffe, absolute percent bias, mean absolute error, bias).

#include "statistics/garrick.h"
#include "statistics/location_tables.h"
#include "statistics/pair_accumulation.h"
#include "store/series_store.h"

namespace vetra {

class WorkerPool;

// Means of locations 1..NLOC (0.0 for a location without pairs).
void compute_means(const StatisticsScope& scope, LocationTables& tables);

// Sums of deviations from the means over the pairs whose observed value is
// above 0.0, and r^2 (9.99 when observed or simulated values have no spread;
// left at 0.0 when no pair took part).
// With `garrick`, the pass also adds each day of Garrick's benchmark as it
// goes.
void deviation_pass(const SeriesStore& store, const StatisticsScope& scope, LocationTables& tables,
                    GarrickDays* garrick = nullptr);

void compute_closing_metrics(const StatisticsScope& scope, LocationTables& tables);

// The whole statistics phase: pair accumulation (going on from `taken`, the
// sums of points taken while they were read, made for the same NFLOW and
// NLOC), means, deviation pass with Garrick's efficiency, closing metrics.
// The deviation pass shares blocks of locations out among `threads` (all
// but one handed to `pool`); every value is the same for any number.
void compute_statistics(const SeriesStore& store, const StatisticsScope& scope,
                        LocationTables& tables, const PairSums* taken = nullptr,
                        int32_t threads = 1, WorkerPool* pool = nullptr);

// r^2 when a sum of squared deviations is not positive: the float nearest
// 9.99 (bits 0x411FD70A).
constexpr float kNoSpreadR2 = 9.99f;
// The RMS error of a location without pairs.
constexpr float kNoPairsRMS = -999.0f;

}  // namespace vetra
