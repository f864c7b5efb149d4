#pragma once
// The sums of every location over the pairs of each period, for every
// --by of the run, taken in one pass over the store: a pass over each
// stretch of points that lies in one period of every --by, whose sums are
// then added to the period of each. The pairs are those of the main table
// (pair_rule.h), in point order.

#include <cstdint>
#include <vector>

#include "periods/period_plan.h"
#include "statistics/location_tables.h"
#include "statistics/pair_moments.h"
#include "store/series_store.h"

namespace vetra {

class WorkerPool;

// One location's pairs in one period, about the shifts (the location's
// first pair), which keeps the sums of squares clear of the mean's size;
// and the first and the last point of them (0 without pairs).
struct PeriodSums : PairMoments {
  int32_t first_point = 0, last_point = 0;
};

// The sums of plan p's period k for location i (1-based) at
// [p][k * NLOC + i - 1]. The locations are shared out among `threads`
// threads in blocks (all but the calling one from `pool`, if given); the
// sums are the same for any number of them.
std::vector<std::vector<PeriodSums>> sum_periods(const SeriesStore& store,
                                                 const StatisticsScope& scope,
                                                 const std::vector<PeriodPlan>& plans,
                                                 int32_t threads, WorkerPool* pool = nullptr);

}  // namespace vetra
