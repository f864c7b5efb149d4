#pragma once
// The per-location tables of a run: pair counts, sums and results. Location
// i (1-based, as the reports print it) is entry [i - 1]. Every entry starts at
// zero and is filled once.

#include <cstdint>

#include "input/series_store.h"

namespace vetra {

struct LocationTables {
  // Pair accumulation.
  alignas(64) int32_t NUMVALUES[kMaxLocations] = {};  // pairs taken
  alignas(64) float SUMACT[kMaxLocations] = {};       // sum of observed values
  alignas(64) float SUMSIM[kMaxLocations] = {};       // sum of simulated values
  alignas(64) float SUMSA[kMaxLocations] = {};        // sum of (simulated - observed)
  alignas(64) float SUMSASQR[kMaxLocations] = {};     // sum of (simulated - observed)^2
  alignas(64) float SUMABSSA[kMaxLocations] = {};     // sum of |simulated - observed|
  // Deviation pass, over the pairs with a positive observed value.
  alignas(64) float SUMAASS[kMaxLocations] = {};   // sum of (obs - ACTAVG) * (sim - SIMAVG)
  alignas(64) float SUMAASQR[kMaxLocations] = {};  // sum of (obs - ACTAVG)^2
  alignas(64) float SUMSSSQR[kMaxLocations] = {};  // sum of (sim - SIMAVG)^2
  // Garrick's benchmark: squared errors of the daily mean observed values.
  alignas(64) float SUMGAR[kMaxLocations] = {};
  // Results.
  alignas(64) float ACTAVG[kMaxLocations] = {};   // mean observed value
  alignas(64) float SIMAVG[kMaxLocations] = {};   // mean simulated value
  alignas(64) float R2[kMaxLocations] = {};       // squared correlation coefficient
  alignas(64) float GARRICK[kMaxLocations] = {};  // Garrick's efficiency
  alignas(64) float DV[kMaxLocations] = {};       // deviation of runoff volume, percent
  alignas(64) float RMS[kMaxLocations] = {};      // root mean square error
  alignas(64) float RNR[kMaxLocations] = {};      // Nash-Sutcliffe coefficient
  alignas(64) float RMS2[kMaxLocations] = {};     // RMS / ACTAVG
  alignas(64) float APB[kMaxLocations] = {};      // absolute percent bias
  alignas(64) float AMAE[kMaxLocations] = {};     // mean absolute error
  alignas(64) float BIAS[kMaxLocations] = {};     // mean of (simulated - observed)
};

// What the statistics passes need to know of the run.
struct StatisticsScope {
  int32_t NFLOW;     // locations 1..NFLOW are stations, the rest reservoirs
  int32_t NLOC;      // locations analysed
  int32_t NDATAPTS;  // points 1..NDATAPTS
  int32_t INTERVAL;  // Garrick's efficiency for 2 (hourly) only
};

// Locations begin + 1 .. end (1-based) of a pass, of those 1..NLOC: every
// location's statistics depend on its own values alone, so groups of
// locations can be worked on apart. `begin` is a multiple of the lane
// width (4).
struct LocationGroup {
  int32_t begin = 0;
  int32_t end = kMaxLocations;
};

}  // namespace vetra
