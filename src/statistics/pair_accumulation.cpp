#include "statistics/pair_accumulation.h"

#include "statistics/lanes.h"

namespace vetra {

void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope,
                      LocationTables& tables) {
  using namespace lanes;
  const int32_t blocks = (scope.NLOC + kWidth - 1) / kWidth;
  // Sums of whole blocks; only locations 1..NLOC reach the tables.
  alignas(32) int32_t count[kMaxLocations] = {};
  alignas(32) float act[kMaxLocations] = {};
  alignas(32) float sim[kMaxLocations] = {};
  alignas(32) float diff[kMaxLocations] = {};
  alignas(32) float square[kMaxLocations] = {};
  alignas(32) float absolute_diff[kMaxLocations] = {};
  alignas(32) int32_t reservoir[kMaxLocations] = {};
  for (int32_t i = 0; i < blocks * kWidth; ++i) reservoir[i] = i >= scope.NFLOW ? -1 : 0;

  for (int32_t j = 1; j <= scope.NDATAPTS; ++j) {
    const float* act_row = store.act_row(j);
    const float* sim_row = store.sim_row(j);
    for (int32_t b = 0; b < blocks * kWidth; b += kWidth) {
      const Floats a = load_lanes(act_row + b);
      const Floats s = load_lanes(sim_row + b);
      const Ints taken = (a > 0.0f) | load_lanes(reservoir + b);
      const Floats d = s - a;
      store_lanes(count + b, load_lanes(count + b) - taken);
      store_lanes(act + b, load_lanes(act + b) + select(taken, a));
      store_lanes(sim + b, load_lanes(sim + b) + select(taken, s));
      store_lanes(diff + b, load_lanes(diff + b) + select(taken, d));
      store_lanes(square + b, load_lanes(square + b) + select(taken, d * d));
      store_lanes(absolute_diff + b, load_lanes(absolute_diff + b) + select(taken, absolute(d)));
    }
  }

  for (int32_t i = 0; i < scope.NLOC; ++i) {
    tables.NUMVALUES[i] = count[i];
    tables.SUMACT[i] = act[i];
    tables.SUMSIM[i] = sim[i];
    tables.SUMSA[i] = diff[i];
    tables.SUMSASQR[i] = square[i];
    tables.SUMABSSA[i] = absolute_diff[i];
    tables.SUMAASS[i] = 0.0f;
    tables.SUMAASQR[i] = 0.0f;
    tables.SUMSSSQR[i] = 0.0f;
    tables.SUMGAR[i] = 0.0f;
  }
}

}  // namespace vetra
