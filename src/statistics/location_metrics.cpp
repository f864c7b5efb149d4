#include "statistics/location_metrics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/block_threads.h"
#include "statistics/garrick.h"
#include "statistics/lanes.h"
#include "statistics/pair_accumulation.h"
#include "store/pair_rule.h"

namespace vetra {

void compute_means(const StatisticsScope& scope, LocationTables& t) {
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    if (t.NUMVALUES[i] < 1) {
      t.ACTAVG[i] = 0.0f;
      t.SIMAVG[i] = 0.0f;
    } else {
      const float n = static_cast<float>(t.NUMVALUES[i]);
      t.ACTAVG[i] = t.SUMACT[i] / n;
      t.SIMAVG[i] = t.SUMSIM[i] / n;
    }
  }
}

void deviation_pass(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t,
                    GarrickDays* garrick) {
  using namespace lanes;
  const Blocks blocks(scope.NLOC);
  // The means and sums live on the stack while the pass runs: the compiler
  // then addresses them all from one index, with no table pointer to keep.
  alignas(32) float act_mean[kMaxLocations];
  alignas(32) float sim_mean[kMaxLocations];
  alignas(32) float cross[kMaxLocations] = {};
  alignas(32) float act_square[kMaxLocations] = {};
  alignas(32) float sim_square[kMaxLocations] = {};
  alignas(32) int32_t taken_count[kMaxLocations] = {};
  std::copy(t.ACTAVG, t.ACTAVG + blocks.end, act_mean);
  std::copy(t.SIMAVG, t.SIMAVG + blocks.end, sim_mean);
  // Over the pairs with a positive observed value, at reservoirs too; over
  // every pair that counts when the missing pairs are marked.
  const Ints marked = Ints{} + (scope.missing_marked ? -1 : 0);
  auto body = [&](int32_t b, Floats obs, Floats sim, auto inside) {
    const Ints taken = pair_counts(obs, Ints{}, marked) & inside;
    const Floats a = obs - load_lanes(act_mean + b);
    const Floats s = sim - load_lanes(sim_mean + b);
    add(cross, b, taken, a * s);
    add(act_square, b, taken, a * a);
    add(sim_square, b, taken, s * s);
    count(taken_count, b, taken);
  };
  // A day at a time: Garrick's benchmark then takes the day's points while
  // they are still in the cache.
  const int32_t garrick_days = garrick != nullptr ? garrick->days() : 0;
  int32_t k = 1;
  for (int32_t first = 1; first <= scope.NDATAPTS; first += kDayPoints, ++k) {
    for_each_block(store, blocks, first, std::min(first + kDayPoints - 1, scope.NDATAPTS), body);
    if (k <= garrick_days) garrick->add_day(store, k, t);
  }
  for (; k <= garrick_days; ++k) garrick->add_day(store, k, t);
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.SUMAASS[i] = cross[i];
    t.SUMAASQR[i] = act_square[i];
    t.SUMSSSQR[i] = sim_square[i];
  }

  for (int32_t i = 0; i < scope.NLOC; ++i) {
    if (taken_count[i] == 0) continue;  // R2 keeps its starting value
    if (t.SUMAASQR[i] > 0.0f && t.SUMSSSQR[i] > 0.0f) {
      const float r = (t.SUMAASS[i] / std::sqrt(t.SUMAASQR[i])) / std::sqrt(t.SUMSSSQR[i]);
      t.R2[i] = r * r;
    } else {
      t.R2[i] = kNoSpreadR2;
    }
  }
}

void compute_closing_metrics(const StatisticsScope& scope, LocationTables& t) {
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    const float n = static_cast<float>(t.NUMVALUES[i]);
    t.DV[i] = (t.SUMSA[i] / t.SUMACT[i]) * 100.0f;
    t.RMS[i] = t.NUMVALUES[i] < 1 ? kNoPairsRMS : std::sqrt(t.SUMSASQR[i] / n);
    t.RNR[i] = 1.0f - (t.SUMSASQR[i] / t.SUMAASQR[i]);
    t.RMS2[i] = t.RMS[i] / t.ACTAVG[i];
    t.APB[i] = (t.SUMABSSA[i] / t.SUMACT[i]) * 100.0f;
    t.AMAE[i] = t.SUMABSSA[i] / n;
    t.BIAS[i] = t.SUMSA[i] / n;
  }
}

namespace {

// The deviation pass and Garrick's efficiency of all the locations of
// `scope` in `tables`.
void deviations_and_garrick(const SeriesStore& store, const StatisticsScope& scope,
                            LocationTables& tables) {
  GarrickDays garrick(scope, tables);
  deviation_pass(store, scope, tables, &garrick);
  garrick.finish(scope, tables);
}

// Locations a block of the deviation pass takes on a thread of its own: a
// whole number of lanes, and enough of them to be worth a thread.
constexpr int32_t kLocationsPerBlock = 32;

// The same for locations first + 1 .. first + count of `scope`: the pass
// over a view of the store from there, in tables of their own that hold
// what it reads, the results copied back. Each location's arithmetic is its
// own lane's, in point order, so its values are those of the whole pass.
void deviations_of_block(const SeriesStore& store, const StatisticsScope& scope,
                         LocationTables& tables, int32_t first, int32_t count) {
  const StatisticsScope part{std::clamp(scope.NFLOW - first, 0, count), count, scope.NDATAPTS,
                             scope.INTERVAL, scope.missing_marked};
  auto own = std::make_unique<LocationTables>();
  const auto in = [&](auto LocationTables::*table) {
    std::copy(tables.*table + first, tables.*table + first + count, (*own).*table);
  };
  const auto out = [&](auto LocationTables::*table) {
    std::copy((*own).*table, (*own).*table + count, tables.*table + first);
  };
  in(&LocationTables::NUMVALUES);
  in(&LocationTables::ACTAVG);
  in(&LocationTables::SIMAVG);
  in(&LocationTables::SUMSASQR);
  in(&LocationTables::SUMGAR);
  in(&LocationTables::R2);
  deviations_and_garrick(store.locations_after(first), part, *own);
  out(&LocationTables::SUMAASS);
  out(&LocationTables::SUMAASQR);
  out(&LocationTables::SUMSSSQR);
  out(&LocationTables::R2);
  out(&LocationTables::SUMGAR);
  out(&LocationTables::GARRICK);
}

}  // namespace

void compute_statistics(const SeriesStore& store, const StatisticsScope& scope,
                        LocationTables& tables, const PairSums* taken, int32_t threads,
                        WorkerPool* pool) {
  accumulate_pairs(store, scope, tables, taken);
  compute_means(scope, tables);
  const int32_t blocks = (std::max(scope.NLOC, 0) + kLocationsPerBlock - 1) / kLocationsPerBlock;
  if (threads <= 1 || blocks <= 1) {
    deviations_and_garrick(store, scope, tables);
  } else {
    run_blocks(std::min(threads, blocks), blocks, pool, [&](BlockQueue& queue) {
      for (int32_t b; (b = queue.next()) >= 0;) {
        const int32_t first = b * kLocationsPerBlock;
        deviations_of_block(store, scope, tables, first,
                            std::min(kLocationsPerBlock, scope.NLOC - first));
      }
    });
  }
  compute_closing_metrics(scope, tables);
}

}  // namespace vetra
