/*
 * Turns the observed and simulated series of a store into the per-location tables, in one function
 * whose stages must run in this order. The first pass counts and sums the pairs, the means divide
 * those sums, the deviation pass subtracts the means, and the closing metrics combine the sums of
 * both passes. The running sums live in the tables themselves, so a later stage reads what an
 * earlier one left there, and the reset at the start keeps values of a previous call out of them.
 */
#pragma once
// The statistics phase written plainly, location by location in single
// precision, as the formulas and their order say: what the tests hold the
// tool's passes (and its whole runs) against. Tables are indexed by
// location i at [i - 1]; every table of locations 1..NLOC is written, except
// R2 of a location that no pair with a positive observed value reaches.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace vetra {

inline void literal_statistics(const SeriesStore& store, const StatisticsScope& scope,
                               LocationTables& t) {
  const int32_t NFLOW = scope.NFLOW;
  const int32_t NLOC = scope.NLOC;
  const int32_t NDATAPTS = scope.NDATAPTS;

  // Pair accumulation: reset, then every location over its points.
  for (int32_t i = 1; i <= NLOC; ++i) {
    t.NUMVALUES[i - 1] = 0;
    t.SUMACT[i - 1] = 0.0f;
    t.SUMSIM[i - 1] = 0.0f;
    t.SUMSA[i - 1] = 0.0f;
    t.SUMSASQR[i - 1] = 0.0f;
    t.SUMABSSA[i - 1] = 0.0f;
    t.SUMAASS[i - 1] = 0.0f;
    t.SUMAASQR[i - 1] = 0.0f;
    t.SUMSSSQR[i - 1] = 0.0f;
    t.SUMGAR[i - 1] = 0.0f;
    t.SIMLEAST[i - 1] = std::numeric_limits<float>::infinity();
  }
  for (int32_t i = 1; i <= NLOC; ++i) {
    for (int32_t j = 1; j <= NDATAPTS; ++j) {
      const float a = store.ACT(i, j);
      const float s = store.SIM(i, j);
      // Locations up to NFLOW count a point just when its observed value is above zero, which
      // drops NaN too; those after NFLOW count every point, negatives included.
      if (a > 0.0f || i > NFLOW) {
        const float d = s - a;
        t.NUMVALUES[i - 1] = t.NUMVALUES[i - 1] + 1;
        t.SUMACT[i - 1] = t.SUMACT[i - 1] + a;
        t.SUMSIM[i - 1] = t.SUMSIM[i - 1] + s;
        t.SUMSA[i - 1] = t.SUMSA[i - 1] + d;
        t.SUMSASQR[i - 1] = t.SUMSASQR[i - 1] + d * d;
        t.SUMABSSA[i - 1] = t.SUMABSSA[i - 1] + std::fabs(d);
        if (s < t.SIMLEAST[i - 1]) t.SIMLEAST[i - 1] = s;
      }
    }
  }

  // Step 1, means.
  for (int32_t i = 1; i <= NLOC; ++i) {
    if (t.NUMVALUES[i - 1] < 1) {
      t.ACTAVG[i - 1] = 0.0f;
      t.SIMAVG[i - 1] = 0.0f;
    } else {
      t.ACTAVG[i - 1] = t.SUMACT[i - 1] / static_cast<float>(t.NUMVALUES[i - 1]);
      t.SIMAVG[i - 1] = t.SUMSIM[i - 1] / static_cast<float>(t.NUMVALUES[i - 1]);
    }
  }

  // Step 2, deviation pass.
  for (int32_t i = 1; i <= NLOC; ++i) {
    bool any = false;
    for (int32_t j = 1; j <= NDATAPTS; ++j) {
      // Unlike the first pass, this test has no exception for locations after NFLOW: their means
      // cover all points, but their deviations cover the positive observations alone.
      if (store.ACT(i, j) > 0.0f) {
        any = true;
        const float a = store.ACT(i, j) - t.ACTAVG[i - 1];
        const float s = store.SIM(i, j) - t.SIMAVG[i - 1];
        t.SUMAASS[i - 1] = t.SUMAASS[i - 1] + a * s;
        t.SUMAASQR[i - 1] = t.SUMAASQR[i - 1] + a * a;
        t.SUMSSSQR[i - 1] = t.SUMSSSQR[i - 1] + s * s;
      }
    }
    if (any) {
      if (t.SUMAASQR[i - 1] > 0.0f && t.SUMSSSQR[i - 1] > 0.0f) {
        // Two separate roots and divisions, not one root of the product: in single precision the
        // order changes the rounding.
        const float r =
            (t.SUMAASS[i - 1] / std::sqrt(t.SUMAASQR[i - 1])) / std::sqrt(t.SUMSSSQR[i - 1]);
        t.R2[i - 1] = r * r;
      } else {
        t.R2[i - 1] = 9.99f;
      }
    }
  }

  // Step 3, Garrick's efficiency.
  if (scope.INTERVAL != 2) {
    for (int32_t i = 1; i <= NLOC; ++i) t.GARRICK[i - 1] = 0.0f;
  } else {
    // One buffer serves all locations, since days 1..D are rewritten before they are read. D may
    // not exceed 4000, which means at most 96000 counted values.
    std::vector<float> GARAVG(4001, 0.0f);  // days 1..4000
    for (int32_t i = 1; i <= NLOC; ++i) {
      const int32_t n = t.NUMVALUES[i - 1];
      int32_t D, L;
      // D is the number of days and L the length of the last one: n = 48 gives 2 and 24, n = 50
      // gives 3 and 2. With n = 0 no day is formed and the efficiency becomes 0/0, NaN.
      if (n % 24 == 0) {
        D = n / 24;
        L = 24;
      } else {
        L = n % 24;
        D = n / 24 + 1;
      }
      int32_t c = 1;
      for (int32_t k = 1; k <= D; ++k) {
        float sum = 0.0f;
        if (k < D) {
          for (int32_t w = c; w <= c + 23; ++w) sum = sum + store.ACT(i, w);
          c = c + 24;
          GARAVG[k] = sum / 24.0f;
        } else {
          for (int32_t w = c; w <= c + L - 1; ++w) sum = sum + store.ACT(i, w);
          GARAVG[k] = sum / static_cast<float>(L);
        }
      }
      // These are the first n points of the series, not the n that counted. Point 24 maps to day
      // 1, point 25 to day 2.
      for (int32_t w = 1; w <= n; ++w) {
        const float e = store.ACT(i, w) - GARAVG[(w - 1) / 24 + 1];
        t.SUMGAR[i - 1] = t.SUMGAR[i - 1] + e * e;
      }
      t.GARRICK[i - 1] = 1.0f - (t.SUMSASQR[i - 1] / t.SUMGAR[i - 1]);
    }
  }

  // Step 4, closing metrics.
  for (int32_t i = 1; i <= NLOC; ++i) {
    t.DV[i - 1] = (t.SUMSA[i - 1] / t.SUMACT[i - 1]) * 100.0f;
    if (t.NUMVALUES[i - 1] < 1) {
      t.RMS[i - 1] = -999.0f;
    } else {
      t.RMS[i - 1] = std::sqrt(t.SUMSASQR[i - 1] / static_cast<float>(t.NUMVALUES[i - 1]));
    }
    t.RNR[i - 1] = 1.0f - (t.SUMSASQR[i - 1] / t.SUMAASQR[i - 1]);
    t.RMS2[i - 1] = t.RMS[i - 1] / t.ACTAVG[i - 1];
    t.APB[i - 1] = (t.SUMABSSA[i - 1] / t.SUMACT[i - 1]) * 100.0f;
    t.AMAE[i - 1] = t.SUMABSSA[i - 1] / static_cast<float>(t.NUMVALUES[i - 1]);
    t.BIAS[i - 1] = t.SUMSA[i - 1] / static_cast<float>(t.NUMVALUES[i - 1]);
  }
}

}  // namespace vetra
