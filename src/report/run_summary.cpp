/*
 * Turns the per-location statistics into single numbers. The text of an objective becomes an
 * ObjectiveWhich, objective_value() applies it to one column, and objective_line() writes the
 * result. summary_table() walks kStatisticColumns and reduces each column it keeps. Both paths
 * take their aggregates from summarise_column(), so an objective and the table agree on the same
 * column. No state is kept between calls.
 */
#include "report/run_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/decimal_number.h"
#include "output/number_text.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values of a column at the locations with pairs, in location order.
std::vector<double> values_with_pairs(const StatisticColumn& column,
                                      const std::vector<LocationResults>& locations) {
  std::vector<double> values;
  // A location without pairs is dropped here, but a NaN of a location with pairs stays in and
  // makes the whole summary NaN.
  for (const LocationResults& results : locations)
    if (results.fit.n > 0) values.push_back(statistic_value(column, results));
  return values;
}

}  // namespace

bool summarised_column(const StatisticColumn& column, TableGroups groups) {
  if (!table_holds(column.group, groups)) return false;
  return column.kind == ColumnKind::kStatistic || column.kind == ColumnKind::kBlocks ||
         column.kind == ColumnKind::kUncertainty || column.kind == ColumnKind::kPairs;
}

std::vector<std::string> summarised_column_names(TableGroups groups) {
  std::vector<std::string> names;
  for (const StatisticColumn& column : kStatisticColumns)
    if (summarised_column(column, groups)) names.emplace_back(column.name);
  return names;
}

// The words are tried before numbers and numbers before names, so a location named "max" or "12"
// can't be asked for by that name, only by its number.
std::optional<ObjectiveWhich> parse_objective_which(std::string_view which) {
  using Kind = ObjectiveWhich::Kind;
  ObjectiveWhich chosen;
  if (which.empty() || which == "mean") {
    chosen.kind = Kind::kMean;
  } else if (which == "median") {
    chosen.kind = Kind::kMedian;
  } else if (which == "min") {
    chosen.kind = Kind::kMin;
  } else if (which == "max") {
    chosen.kind = Kind::kMax;
  } else if (const std::optional<uint64_t> number = decimal_number(which)) {
    // Keeps the cast below in range and the location at least 1, which objective_value() relies on
    // when it subtracts 1 for the index: "0" and "2147483648" give nothing.
    if (*number < 1 || *number > uint64_t{std::numeric_limits<int32_t>::max()}) return std::nullopt;
    chosen.kind = Kind::kLocation;
    chosen.location = static_cast<int64_t>(*number);
  } else {
    chosen.kind = Kind::kName;
    chosen.name = std::string(which);
  }
  return chosen;
}

ColumnSummary summarise_column(const StatisticColumn& column,
                               const std::vector<LocationResults>& locations) {
  std::vector<double> values = values_with_pairs(column, locations);
  ColumnSummary summary{static_cast<int64_t>(values.size()), kNaN, kNaN, kNaN, kNaN};
  // Must come before the sort: NaN has no order under <, and std::sort needs one. The count of
  // locations is still returned with the NaNs.
  if (values.empty() ||
      std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
    return summary;
  // A start of +0.0 would turn that sum into +0.
  double sum = -0.0;  // all -0 sum to -0
  for (double v : values) sum += v;
  summary.mean = sum / static_cast<double>(values.size());
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  // Of 1, 2, 4, 9 half is 2, so the median is (2 + 4) / 2 = 3; of 1, 2, 4 half is 1 and the median
  // is 2.
  summary.median = values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
  summary.min = values.front();
  summary.max = values.back();
  return summary;
}

std::optional<double> objective_value(const StatisticColumn& column, const ObjectiveWhich& which,
                                      const std::vector<LocationResults>& locations,
                                      std::string& problem) {
  using Kind = ObjectiveWhich::Kind;
  switch (which.kind) {
    case Kind::kLocation:
      if (which.location > static_cast<int64_t>(locations.size())) {
        problem = "--objective: location " + std::to_string(which.location) +
                  " is not in the run, which has " + std::to_string(locations.size());
        return std::nullopt;
      }
      // Read whether or not the location has pairs, unlike the aggregates below, which leave such
      // locations out.
      return statistic_value(column, locations[static_cast<size_t>(which.location - 1)]);
    case Kind::kName:
      // Of several locations with the same name, the first in order is taken.
      for (const LocationResults& results : locations)
        if (results.name == which.name) return statistic_value(column, results);
      problem = "--objective: no location of the run is named '" + which.name + "'";
      return std::nullopt;
    case Kind::kMean:
      return summarise_column(column, locations).mean;
    case Kind::kMedian:
      return summarise_column(column, locations).median;
    case Kind::kMin:
      return summarise_column(column, locations).min;
    case Kind::kMax:
      return summarise_column(column, locations).max;
  }
  return kNaN;
}

std::string objective_line(double value) { return objective_text(value) + "\n"; }

std::string summary_table(TableGroups groups, const std::vector<LocationResults>& locations) {
  std::string table = "statistic,locations,mean,median,min,max\n";
  for (const StatisticColumn& column : kStatisticColumns) {
    if (!summarised_column(column, groups)) continue;
    const ColumnSummary s = summarise_column(column, locations);
    table += std::string(column.name) + "," + std::to_string(s.locations) + "," +
             double_text(s.mean) + "," + double_text(s.median) + "," + double_text(s.min) + "," +
             double_text(s.max) + "\n";
  }
  return table;
}

}  // namespace vetra
