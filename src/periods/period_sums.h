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
#include "store/series_store.h"

namespace vetra {

class WorkerPool;

// One location's pairs in one period. Values are taken about the shifts
// (the location's first pair), which keeps the sums of squares clear of
// the mean's size: a = obs - obs_shift, c = sim - sim_shift, e = sim - obs.
struct PeriodSums {
  int64_t n = 0;
  int32_t first_point = 0, last_point = 0;  // of the pairs; 0 without pairs
  double obs_shift = 0.0, sim_shift = 0.0;
  double a = 0.0, c = 0.0, aa = 0.0, cc = 0.0, ac = 0.0;  // sums of a, c, a^2, c^2, a c
  double e = 0.0, ee = 0.0, abs_e = 0.0;                  // sums of e, e^2, |e|
  // The first pair's values, and whether any other differs from them: a
  // series without spread has none at all, not a rounding's worth.
  double first_obs = 0.0, first_sim = 0.0;
  bool obs_varies = false, sim_varies = false;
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
