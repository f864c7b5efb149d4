/*
 * Starts each statistic as NaN, then fills in those that a period's summarised moments give.
 */
#include "periods/period_statistics.h"

#include <limits>

namespace vetra {

StatisticValues period_statistics(const PeriodSums& sums) {
  StatisticValues values;
  values.value.fill(std::numeric_limits<double>::quiet_NaN());
  finish_moment_statistics(summarise(sums), values);
  return values;
}

}  // namespace vetra
