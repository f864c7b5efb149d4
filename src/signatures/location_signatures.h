#pragma once
// The flow-duration signatures of every location, and, when asked for, the
// block-resampling uncertainty of its NSE and KGE, over the pairs the
// statistics take (at a station those with an observed flow above 0, at a
// reservoir every pair), in double from the values of the store: the values
// as written where it keeps them, else its singles.
//
// Blocks are water years (or calendar years) when the points' times are
// known, else they run from point 1: 365 points in a daily run, 8760 in an
// hourly one (interval 2). A block takes part when it holds more than 100 pairs
// (daily) or 2400 (hourly): more than 100 days.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fits/location_fit.h"
#include "signatures/flow_signatures.h"
#include "signatures/series_statistics.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"
#include "times/point_times.h"
#include "uncertainty/block_resampling.h"

namespace vetra {

class WorkerPool;

struct LocationSignatures {
  FlowSignatures flow;
  SeriesStatistics series;
  LocationUncertainty uncertainty;  // blocks 0 and NaN when not asked for
  // The first and the last point of the location's pairs; 0 without pairs.
  int32_t first_point = 0, last_point = 0;
};

// Points a block of the run holds, and the fewest pairs that let it take
// part.
int32_t block_points(int32_t interval);
int32_t fewest_block_pairs(int32_t interval);

// The first point of each block when the points' times are known: each
// water year beginning in `first_month` (1: calendar years) begins one.
std::vector<int32_t> calendar_block_starts(const PointTimes& times, int32_t points,
                                           int32_t first_month);

// The slot of each point 1..points in the mean annual cycle (at [j - 1]):
// its calendar day (January 1 is 0, February 29 is 59, December 31 is
// 365, in every year), in an hourly run times 24 plus its hour.
std::vector<int32_t> calendar_slots(const PointTimes& times, int32_t points, bool hourly);

// One entry per location 1..NLOC, the same bits on any number of threads
// (each location is computed by one thread, in point order). `block_starts`
// are the first points of the blocks (from 1, ascending); empty: blocks of
// block_points() from point 1. `slots` are the points' calendar_slots;
// empty (no times): no benchmark of the annual cycle, its statistics NaN.
std::vector<LocationSignatures> compute_location_signatures(
    const SeriesStore& store, const StatisticsScope& scope,
    const std::optional<ResamplingSettings>& resampling, int32_t threads,
    const std::vector<int32_t>& block_starts = {}, const std::vector<int32_t>& slots = {});

// The signatures being computed on other threads, so that the caller may
// do other work meanwhile: all but one of the `threads` (no more than there
// are groups of locations) are handed at once to `pool` (or, without one,
// to threads of the task's own), and the caller is the last, in wait(),
// which takes the groups not yet taken. The store's tables must stay as
// they are until the task ends; the destructor waits for every helper that
// has started.
class SignaturesTask {
 public:
  SignaturesTask(SignaturesTask&&) noexcept;
  SignaturesTask& operator=(SignaturesTask&&) noexcept;
  ~SignaturesTask();

  // One entry per location 1..NLOC, as compute_location_signatures gives
  // them; once only.
  std::vector<LocationSignatures> wait();

 private:
  friend SignaturesTask start_location_signatures(const SeriesStore&, const StatisticsScope&,
                                                  const std::optional<ResamplingSettings>&, int32_t,
                                                  std::vector<int32_t>, WorkerPool*,
                                                  std::vector<int32_t>);
  struct Work;
  SignaturesTask();
  std::unique_ptr<Work> work_;
};

SignaturesTask start_location_signatures(const SeriesStore& store, const StatisticsScope& scope,
                                         const std::optional<ResamplingSettings>& resampling,
                                         int32_t threads, std::vector<int32_t> block_starts = {},
                                         WorkerPool* pool = nullptr,
                                         std::vector<int32_t> slots = {});

// Puts each location's signatures and uncertainty into its fit, and the
// skill of its NSE and KGE over the benchmark's.
void add_signatures(std::vector<LocationFit>& fits,
                    const std::vector<LocationSignatures>& signatures);

}  // namespace vetra
