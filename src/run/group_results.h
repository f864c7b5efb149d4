#pragma once
// The statistics of one group of at most kMaxLocations locations, as a run
// of the tool and a call of the Python module take them alike: the legacy
// single-precision tables, and, where the full-precision outputs are asked
// for, every location's fit with its signatures, its statistics of the
// series in point order and, when asked for, its sampling uncertainty.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fits/location_fit.h"
#include "statistics/location_tables.h"
#include "statistics/pair_accumulation.h"
#include "store/series_store.h"
#include "times/point_times.h"
#include "uncertainty/block_resampling.h"

namespace vetra {

class WorkerPool;

struct GroupPlan {
  bool fits = true;        // the full-precision statistics; none: the legacy tables alone
  bool signatures = true;  // of the fits, those of the sorted flows and of the series
  std::optional<ResamplingSettings> resampling;
  int32_t block_month = 10;  // the first month of the resampled years, with times
  int32_t threads = 1;       // of the run's budget, lent by `helpers`
  FitNeeds needs;            // of the fits' sums, what the outputs show
};

// Fills `tables` (from `early_sums` where the reading took them) and returns
// the group's fits (none without plan.fits), their locations numbered from
// 1 within the group. `times` are those of the store's point 1 on.
std::vector<LocationFit> compute_group_results(const SeriesStore& store,
                                               const StatisticsScope& scope, LocationTables& tables,
                                               const PairSums* early_sums,
                                               const std::optional<PointTimes>& times,
                                               const GroupPlan& plan, WorkerPool& helpers);

// The statistics of every location of `scope`, in groups of at most
// kMaxLocations (one group at least), each with tables of its own: the
// tables of every group, and every location's fit, numbered from 1.
// `early_sums`, of the whole run, are there only when it is one group.
struct GroupedResults {
  std::vector<std::unique_ptr<LocationTables>> owned_tables;
  LocationTableGroups tables;
  std::vector<LocationFit> fits;
};
GroupedResults compute_location_groups(const SeriesStore& store, const StatisticsScope& scope,
                                       const PairSums* early_sums,
                                       const std::optional<PointTimes>& times,
                                       const GroupPlan& plan, WorkerPool& helpers);

}  // namespace vetra
