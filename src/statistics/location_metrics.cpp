#include "statistics/location_metrics.h"

#include <cmath>

#include "statistics/garrick.h"
#include "statistics/lanes.h"
#include "statistics/pair_accumulation.h"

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

void deviation_pass(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t) {
  using namespace lanes;
  const int32_t width = (scope.NLOC + kWidth - 1) / kWidth * kWidth;
  alignas(32) float act_mean[kMaxLocations] = {};
  alignas(32) float sim_mean[kMaxLocations] = {};
  alignas(32) float cross[kMaxLocations] = {};
  alignas(32) float act_square[kMaxLocations] = {};
  alignas(32) float sim_square[kMaxLocations] = {};
  alignas(32) int32_t taken_count[kMaxLocations] = {};
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    act_mean[i] = t.ACTAVG[i];
    sim_mean[i] = t.SIMAVG[i];
  }

  for (int32_t j = 1; j <= scope.NDATAPTS; ++j) {
    const float* act_row = store.act_row(j);
    const float* sim_row = store.sim_row(j);
    for (int32_t b = 0; b < width; b += kWidth) {
      const Floats obs = load_lanes(act_row + b);
      const Ints taken = obs > 0.0f;
      const Floats a = obs - load_lanes(act_mean + b);
      const Floats s = load_lanes(sim_row + b) - load_lanes(sim_mean + b);
      store_lanes(cross + b, load_lanes(cross + b) + select(taken, a * s));
      store_lanes(act_square + b, load_lanes(act_square + b) + select(taken, a * a));
      store_lanes(sim_square + b, load_lanes(sim_square + b) + select(taken, s * s));
      store_lanes(taken_count + b, load_lanes(taken_count + b) - taken);
    }
  }

  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.SUMAASS[i] = cross[i];
    t.SUMAASQR[i] = act_square[i];
    t.SUMSSSQR[i] = sim_square[i];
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
    t.RMS[i] = t.NUMVALUES[i] < 1 ? -999.0f : std::sqrt(t.SUMSASQR[i] / n);
    t.RNR[i] = 1.0f - (t.SUMSASQR[i] / t.SUMAASQR[i]);
    t.RMS2[i] = t.RMS[i] / t.ACTAVG[i];
    t.APB[i] = (t.SUMABSSA[i] / t.SUMACT[i]) * 100.0f;
    t.AMAE[i] = t.SUMABSSA[i] / n;
    t.BIAS[i] = t.SUMSA[i] / n;
  }
}

void compute_statistics(const SeriesStore& store, const StatisticsScope& scope,
                        LocationTables& tables) {
  accumulate_pairs(store, scope, tables);
  compute_means(scope, tables);
  deviation_pass(store, scope, tables);
  compute_garrick(store, scope, tables);
  compute_closing_metrics(scope, tables);
}

}  // namespace vetra
