#pragma once
// The per-location tables of a run: pair counts, sums and results. Location
// i (1-based, as the reports print it) is entry [i - 1]. Every entry starts at
// zero and is filled once.

#include <cstdint>
#include <vector>

#include "store/series_store.h"

namespace vetra {

struct LocationTables {
  // Pair accumulation.
  alignas(32) int32_t NUMVALUES[kMaxLocations] = {};  // pairs taken
  alignas(32) float SUMACT[kMaxLocations] = {};       // sum of observed values
  alignas(32) float SUMSIM[kMaxLocations] = {};       // sum of simulated values
  alignas(32) float SUMSA[kMaxLocations] = {};        // sum of (simulated - observed)
  alignas(32) float SUMSASQR[kMaxLocations] = {};     // sum of (simulated - observed)^2
  alignas(32) float SUMABSSA[kMaxLocations] = {};     // sum of |simulated - observed|
  // The least simulated value of the pairs taken (+Inf without pairs, NaNs
  // passed over): what tells a model's codes for no value.
  alignas(32) float SIMLEAST[kMaxLocations] = {};
  // Deviation pass, over the pairs with a positive observed value.
  alignas(32) float SUMAASS[kMaxLocations] = {};   // sum of (obs - ACTAVG) * (sim - SIMAVG)
  alignas(32) float SUMAASQR[kMaxLocations] = {};  // sum of (obs - ACTAVG)^2
  alignas(32) float SUMSSSQR[kMaxLocations] = {};  // sum of (sim - SIMAVG)^2
  // Garrick's benchmark: squared errors of the daily mean observed values.
  alignas(32) float SUMGAR[kMaxLocations] = {};
  // Results.
  alignas(32) float ACTAVG[kMaxLocations] = {};   // mean observed value
  alignas(32) float SIMAVG[kMaxLocations] = {};   // mean simulated value
  alignas(32) float R2[kMaxLocations] = {};       // squared correlation coefficient
  alignas(32) float GARRICK[kMaxLocations] = {};  // Garrick's efficiency
  alignas(32) float DV[kMaxLocations] = {};       // deviation of runoff volume, percent
  alignas(32) float RMS[kMaxLocations] = {};      // root mean square error
  alignas(32) float RNR[kMaxLocations] = {};      // Nash-Sutcliffe coefficient
  alignas(32) float RMS2[kMaxLocations] = {};     // RMS / ACTAVG
  alignas(32) float APB[kMaxLocations] = {};      // absolute percent bias
  alignas(32) float AMAE[kMaxLocations] = {};     // mean absolute error
  alignas(32) float BIAS[kMaxLocations] = {};     // mean of (simulated - observed)
};

// The tables of a run with more locations than one LocationTables holds:
// the tables of locations 1..400, then of 401..800, and so on (one for a
// run of 400 or fewer).
struct LocationTableGroups {
  std::vector<const LocationTables*> groups;
  // The tables of location i (1-based), and its entry in them.
  const LocationTables& of(int32_t i) const { return *groups[static_cast<size_t>(entry_group(i))]; }
  static int32_t entry(int32_t i) { return (i - 1) % kMaxLocations; }
  static int32_t entry_group(int32_t i) { return (i - 1) / kMaxLocations; }
};

// What the statistics passes need to know of the run.
struct StatisticsScope {
  int32_t NFLOW;     // locations 1..NFLOW are stations, the rest reservoirs
  int32_t NLOC;      // locations analysed
  int32_t NDATAPTS;  // points 1..NDATAPTS
  int32_t INTERVAL;  // Garrick's efficiency for 2 (hourly) only
  // The store's missing pairs are marked (a missing-value rule other than
  // the legacy one, see pair_rule.h).
  bool missing_marked = false;
};

}  // namespace vetra
