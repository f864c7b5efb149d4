#pragma once
// The statistics of one location in one period, in double precision from
// its sums: those of the catalog that are finished from the moments (NaN
// where they are undefined, every one without pairs).

#include "periods/period_sums.h"
#include "statistics/statistic_catalog.h"

namespace vetra {

// The statistics a period's sums give, and so the periods table shows.
constexpr bool in_periods(const StatisticDefinition& statistic) {
  return statistic.source == StatisticSource::kMoments;
}

// Those statistics of the period (the others NaN).
StatisticValues period_statistics(const PeriodSums& sums);

}  // namespace vetra
