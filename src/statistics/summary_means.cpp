#include "statistics/summary_means.h"

#include <cmath>

namespace vetra {

SummaryMeans compute_summary_means(int32_t NLOC, const LocationTables& t) {
  SummaryMeans m;
  for (int32_t i = 0; i < NLOC; ++i) {
    if (t.NUMVALUES[i] > 0) {
      m.NMEAN = m.NMEAN + 1.0f;
      m.MEANNASH = m.MEANNASH + t.RNR[i];
      m.MEANR2 = m.MEANR2 + t.R2[i];
      m.MEANABSDV = m.MEANABSDV + std::fabs(t.DV[i]);
    }
  }
  m.MEANNASH = m.MEANNASH / m.NMEAN;
  m.MEANR2 = m.MEANR2 / m.NMEAN;
  m.MEANABSDV = m.MEANABSDV / m.NMEAN;
  return m;
}

}  // namespace vetra
