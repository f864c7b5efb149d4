#include "statistics/location_metrics.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "common/usable_threads.h"
#include "statistics/garrick.h"
#include "statistics/lanes.h"
#include "statistics/pair_accumulation.h"

namespace vetra {
namespace {

// Locations of a group: 16 floats are a cache line of a store row.
constexpr int32_t kGroupLocations = 16;
// Pairs a thread of the statistics takes at least.
constexpr int64_t kPairsPerThread = int64_t{1} << 19;

}  // namespace

void compute_means(const StatisticsScope& scope, LocationTables& t, LocationGroup group) {
  for (int32_t i = group.begin; i < std::min(group.end, scope.NLOC); ++i) {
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
                    LocationGroup group) {
  using namespace lanes;
  const int32_t last = std::min(group.end, scope.NLOC);
  const Blocks blocks(last, group.begin);
  // The means and sums live on the stack while the pass runs: the compiler
  // then addresses them all from one index, with no table pointer to keep.
  alignas(32) float act_mean[kMaxLocations];
  alignas(32) float sim_mean[kMaxLocations];
  alignas(32) float cross[kMaxLocations] = {};
  alignas(32) float act_square[kMaxLocations] = {};
  alignas(32) float sim_square[kMaxLocations] = {};
  alignas(32) int32_t taken_count[kMaxLocations] = {};
  std::copy(t.ACTAVG + blocks.begin, t.ACTAVG + blocks.end, act_mean + blocks.begin);
  std::copy(t.SIMAVG + blocks.begin, t.SIMAVG + blocks.end, sim_mean + blocks.begin);
  for_each_block(store, blocks, 1, scope.NDATAPTS,
                 [&](int32_t b, Floats obs, Floats sim, auto inside) {
                   const Ints taken = (obs > 0.0f) & inside;
                   const Floats a = obs - load_lanes(act_mean + b);
                   const Floats s = sim - load_lanes(sim_mean + b);
                   add(cross, b, taken, a * s);
                   add(act_square, b, taken, a * a);
                   add(sim_square, b, taken, s * s);
                   count(taken_count, b, taken);
                 });
  for (int32_t i = group.begin; i < last; ++i) {
    t.SUMAASS[i] = cross[i];
    t.SUMAASQR[i] = act_square[i];
    t.SUMSSSQR[i] = sim_square[i];
  }

  for (int32_t i = group.begin; i < last; ++i) {
    if (taken_count[i] == 0) continue;  // R2 keeps its starting value
    if (t.SUMAASQR[i] > 0.0f && t.SUMSSSQR[i] > 0.0f) {
      const float r = (t.SUMAASS[i] / std::sqrt(t.SUMAASQR[i])) / std::sqrt(t.SUMSSSQR[i]);
      t.R2[i] = r * r;
    } else {
      t.R2[i] = kNoSpreadR2;
    }
  }
}

void compute_closing_metrics(const StatisticsScope& scope, LocationTables& t, LocationGroup group) {
  for (int32_t i = group.begin; i < std::min(group.end, scope.NLOC); ++i) {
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

void compute_group_statistics(const SeriesStore& store, const StatisticsScope& scope,
                              LocationTables& tables, LocationGroup group) {
  accumulate_pairs(store, scope, tables, group);
  compute_means(scope, tables, group);
  deviation_pass(store, scope, tables, group);
  compute_garrick(store, scope, tables, group);
  compute_closing_metrics(scope, tables, group);
}

void compute_statistics(const SeriesStore& store, const StatisticsScope& scope,
                        LocationTables& tables, int32_t threads) {
  // Groups of a cache line of locations, as many per thread as the
  // thread's share of them; fewer threads when there are too few pairs for
  // a thread to pay.
  const int32_t lines = (std::max(scope.NLOC, 0) + kGroupLocations - 1) / kGroupLocations;
  const int64_t pairs = int64_t{std::max(scope.NLOC, 0)} * std::max(scope.NDATAPTS, 0);
  if (threads <= 0)
    threads = static_cast<int32_t>(
        std::min<int64_t>(usable_threads(), std::max<int64_t>(pairs / kPairsPerThread, 1)));
  threads = std::min(threads, lines);
  if (threads <= 1) return compute_group_statistics(store, scope, tables, {});
  auto group_of = [&](int32_t t) {
    return LocationGroup{lines * t / threads * kGroupLocations,
                         lines * (t + 1) / threads * kGroupLocations};
  };
  std::vector<std::thread> helpers;
  for (int32_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(
          [&, group = group_of(t)] { compute_group_statistics(store, scope, tables, group); });
    } catch (...) {  // no thread: this one takes that group too
      helpers.emplace_back();
      compute_group_statistics(store, scope, tables, group_of(t));
    }
  }
  compute_group_statistics(store, scope, tables, group_of(0));
  for (std::thread& helper : helpers)
    if (helper.joinable()) helper.join();
}

}  // namespace vetra
