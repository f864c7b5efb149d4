#pragma once
// The table of statistics per period (--periods-csv): one row per location
// and period, for every --by in turn: location, name, by, period, the times
// of the first and the last pair in it, the pairs, then the period
// statistics under the main table's column names, in its order.

#include <optional>
#include <string>
#include <vector>

#include "periods/period_plan.h"
#include "periods/period_sums.h"
#include "times/point_times.h"

namespace vetra {

std::string period_table_header();

// The rows of one location (1-based) for one plan, each with its line feed.
// `sums` as sum_periods gives them for the plan, over `locations`
// locations.
std::string period_table_lines(const PeriodPlan& plan, const std::vector<PeriodSums>& sums,
                               int32_t locations, int32_t location, const std::string& name,
                               const std::optional<PointTimes>& times, bool hourly);

}  // namespace vetra
