#pragma once
// The summary means over the locations with pairs: Nash-Sutcliffe, r^2 and
// the absolute volume deviation.

#include <cstdint>

#include "statistics/location_tables.h"

namespace vetra {

struct SummaryMeans {
  float MEANNASH = 0.0f, MEANR2 = 0.0f, MEANABSDV = 0.0f;
  float NMEAN = 0.0f;  // locations counted
};

// Over locations 1..NLOC in order.
SummaryMeans compute_summary_means(int32_t NLOC, const LocationTableGroups& tables);
inline SummaryMeans compute_summary_means(int32_t NLOC, const LocationTables& tables) {
  return compute_summary_means(NLOC, LocationTableGroups{{&tables}});
}

}  // namespace vetra
