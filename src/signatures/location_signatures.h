#pragma once
// The flow-duration signatures of every location, and, when asked for, the
// block-resampling uncertainty of its NSE and KGE, over the pairs the
// statistics take (at a station those with an observed flow above 0, at a
// reservoir every pair), in double from the values of the store.
//
// Blocks run from point 1: 365 points in a daily run, 8760 in an hourly one
// (interval 2). A block takes part when it holds more than 100 pairs
// (daily) or 2400 (hourly): more than 100 days.

#include <cstdint>
#include <optional>
#include <vector>

#include "fits/location_fit.h"
#include "signatures/flow_signatures.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"
#include "uncertainty/block_resampling.h"

namespace vetra {

struct LocationSignatures {
  FlowSignatures flow;
  LocationUncertainty uncertainty;  // blocks 0 and NaN when not asked for
  // The first and the last point of the location's pairs; 0 without pairs.
  int32_t first_point = 0, last_point = 0;
};

// Points a block of the run holds, and the fewest pairs that let it take
// part.
int32_t block_points(int32_t interval);
int32_t fewest_block_pairs(int32_t interval);

// One entry per location 1..NLOC, the same bits on any number of threads
// (each location is computed by one thread, in point order).
std::vector<LocationSignatures> compute_location_signatures(
    const SeriesStore& store, const StatisticsScope& scope,
    const std::optional<ResamplingSettings>& resampling, int32_t threads);

// Puts each location's signatures and uncertainty into its fit.
void add_signatures(std::vector<LocationFit>& fits,
                    const std::vector<LocationSignatures>& signatures);

}  // namespace vetra
