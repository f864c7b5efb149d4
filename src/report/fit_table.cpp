/*
 * Builds the statistics CSV from the shared column list. Names and values are picked by the same
 * loop and the same group test, so a header and its rows line up as long as the caller passes
 * equal groups to both.
 */
#include "report/fit_table.h"

namespace vetra {
namespace {

// The fields as one CSV line, with its line feed.
std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += ',';
    line += field;
  }
  return line + "\n";
}

}  // namespace

bool table_holds(ColumnGroup group, TableGroups groups) {
  switch (group) {
    case ColumnGroup::kEvery:
      return true;
    case ColumnGroup::kUncertainty:
      return groups.uncertainty;
    case ColumnGroup::kWarmup:
      return groups.warmup;
  }
  // Reached only by a value outside the three groups; its column is then left out of header and
  // rows alike.
  return false;
}

std::vector<std::string> fit_table_columns(TableGroups groups) {
  std::vector<std::string> columns;
  for (const StatisticColumn& column : kStatisticColumns)
    if (table_holds(column.group, groups)) columns.emplace_back(column.name);
  return columns;
}

std::vector<std::string> fit_table_fields(const LocationResults& results, TableGroups groups) {
  std::vector<std::string> fields;
  // Room for the whole list, the most a row can take, so push_back does not reallocate.
  fields.reserve(std::size(kStatisticColumns));
  for (const StatisticColumn& column : kStatisticColumns)
    if (table_holds(column.group, groups)) fields.push_back(statistic_field(column, results));
  return fields;
}

std::string fit_table_header(TableGroups groups) { return csv_line(fit_table_columns(groups)); }

std::string fit_table_line(const LocationResults& results, TableGroups groups) {
  return csv_line(fit_table_fields(results, groups));
}

}  // namespace vetra
