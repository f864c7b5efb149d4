/*
 * Averages three statistics over the locations that have at least one pair, in single precision
 * and in location order.
 */
#include "statistics/summary_means.h"

#include <cmath>

namespace vetra {

SummaryMeans compute_summary_means(int32_t NLOC, const LocationTableGroups& tables) {
  SummaryMeans m;
  for (int32_t location = 1; location <= NLOC; ++location) {
    const LocationTables& t = tables.of(location);
    const int32_t i = LocationTableGroups::entry(location);
    if (t.NUMVALUES[i] > 0) {
      m.NMEAN = m.NMEAN + 1.0f;
      m.MEANNASH = m.MEANNASH + t.RNR[i];
      m.MEANR2 = m.MEANR2 + t.R2[i];
      m.MEANABSDV = m.MEANABSDV + std::fabs(t.DV[i]);
    }
  }
  // With no location counted this is 0 / 0, so the three means come out as NaN.
  m.MEANNASH = m.MEANNASH / m.NMEAN;
  m.MEANR2 = m.MEANR2 / m.NMEAN;
  m.MEANABSDV = m.MEANABSDV / m.NMEAN;
  return m;
}

}  // namespace vetra
