#pragma once
// One number for an optimiser, and a summary of the whole run in the
// terms of the statistics table: a statistic of one location, or its mean,
// median, least or greatest over the locations with pairs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/fit_table.h"

namespace vetra {

// Whether a column of the table holds a number that summarises (a
// statistic, the pair count), and is in a table of `groups`.
bool summarised_column(const StatisticColumn& column, TableGroups groups);

// The names of those columns, in the table's order.
std::vector<std::string> summarised_column_names(TableGroups groups);

// What of a statistic over the locations: one location's, by number or by
// name, or the mean, median, least or greatest over those with pairs.
struct ObjectiveWhich {
  enum class Kind { kMean, kMedian, kMin, kMax, kLocation, kName };
  Kind kind = Kind::kMean;
  int64_t location = 0;  // kLocation, 1-based
  std::string name;      // kName
};

// The objective of --objective NAME[:WHICH]; nothing for text that is none
// (a NAME checked apart, against summarised_column_names()).
std::optional<ObjectiveWhich> parse_objective_which(std::string_view which);

// A statistic over the locations with pairs (n above 0).
struct ColumnSummary {
  int64_t locations = 0;          // with pairs
  double mean, median, min, max;  // NaN without locations, or where a value is NaN
};
ColumnSummary summarise_column(const StatisticColumn& column,
                               const std::vector<LocationResults>& locations);

// The value the objective asks for; nothing, with `problem` said, when it
// names no location of the run.
std::optional<double> objective_value(const StatisticColumn& column, const ObjectiveWhich& which,
                                      const std::vector<LocationResults>& locations,
                                      std::string& problem);

// A number as the objective writes it: 17 significant digits, NaN, Inf or
// -Inf; alone on its line.
std::string objective_line(double value);

// The summary table: a header, then per summarised column its name, the
// locations with pairs, the mean, median, least and greatest.
std::string summary_table(TableGroups groups, const std::vector<LocationResults>& locations);

}  // namespace vetra
