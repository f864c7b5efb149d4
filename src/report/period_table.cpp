/*
 * Builds the CSV of statistics per period, one row for each period label of the plan, even where
 * no pair was counted. Header and rows walk kStatistics in the same order with the same
 * in_periods() test, which keeps values under their names.
 */
#include "report/period_table.h"

#include "output/number_text.h"
#include "periods/period_statistics.h"
#include "report/statistic_columns.h"

namespace vetra {
std::string period_table_header() {
  std::string line = "location,name,by,period,first,last,n";
  for (const StatisticDefinition& statistic : kStatistics)
    if (in_periods(statistic)) {
      line += ',';
      line += statistic.name;
    }
  return line + "\n";
}

std::string period_table_lines(const PeriodPlan& plan, const std::vector<PeriodSums>& sums,
                               int32_t locations, int32_t location, const std::string& name,
                               const std::optional<PointTimes>& times, bool hourly) {
  std::string lines;
  const std::string head =
      std::to_string(location) + "," + csv_text(name) + "," + period_by_name(plan.by) + ",";
  lines.reserve(plan.labels.size() * 360);
  for (size_t k = 0; k < plan.labels.size(); ++k) {
    // The sums lie period by period, with the locations of a period side by side. With 5
    // locations, k = 1 and location 3, the index is 1 * 5 + 2 = 7.
    const PeriodSums& s = sums[k * static_cast<size_t>(locations) + (location - 1)];
    lines += head;
    lines += plan.labels[k];
    lines += ',';
    if (times && s.n > 0) {
      lines += time_text(times->at(s.first_point), hourly);
      lines += ',';
      lines += time_text(times->at(s.last_point), hourly);
    } else {
      // Both times stay empty, but their comma is kept so the later columns do not move.
      lines += ',';
    }
    lines += ',';
    lines += std::to_string(s.n);
    const StatisticValues statistics = period_statistics(s);
    for (int32_t c = 0; c < kStatisticCount; ++c)
      if (in_periods(kStatistics[c])) {
        lines += ',';
        lines += double_text(statistics.at(c));
      }
    lines += '\n';
  }
  return lines;
}

}  // namespace vetra
