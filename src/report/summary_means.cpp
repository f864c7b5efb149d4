/*
 * Averages three statistics over the locations with pairs, each location weighing the same however
 * many pairs it has, and formats the result as labelled lines or a comma-separated string.
 */
#include "report/summary_means.h"

#include <cmath>

#include "output/line_writer.h"

namespace vetra {
namespace {

constexpr LayoutTemplate kMeansLayout = parse_template("F5.2,',',F5.2,',',F7.2");

}  // namespace

SummaryMeans compute_summary_means(int32_t NLOC, const LocationTables& t) {
  SummaryMeans m;
  for (int32_t i = 0; i < NLOC; ++i) {
    if (t.NUMVALUES[i] > 0) {
      m.NMEAN = m.NMEAN + 1.0f;
      m.MEANNASH = m.MEANNASH + t.RNR[i];
      m.MEANR2 = m.MEANR2 + t.R2[i];
      // Absolute values keep opposite deviations from cancelling: 10 and -10 average 10, not 0.
      m.MEANABSDV = m.MEANABSDV + std::fabs(t.DV[i]);
    }
  }
  // With no location counted, NMEAN is 0 and each mean is 0/0, a NaN.
  m.MEANNASH = m.MEANNASH / m.NMEAN;
  m.MEANR2 = m.MEANR2 / m.NMEAN;
  m.MEANABSDV = m.MEANABSDV / m.NMEAN;
  return m;
}

void write_means_lines(OutputChannel& channel, const SummaryMeans& m) {
  write_line(channel, {});
  write_line(channel, {text_item("Mean Nash   = "), real_item(m.MEANNASH)});
  write_line(channel, {text_item("Mean R^2    = "), real_item(m.MEANR2)});
  write_line(channel, {text_item("Mean abs(Dv)= "), real_item(m.MEANABSDV)});
}

std::string means_csv_line(const SummaryMeans& m) {
  return layout_lines<kMeansLayout>(m.MEANNASH, m.MEANR2, m.MEANABSDV);
}

// Without items the layout stops at its first field, before the first comma.
std::string means_console_line() { return layout_lines<kMeansLayout>(); }

}  // namespace vetra
