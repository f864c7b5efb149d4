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

bool table_holds(ColumnGroup group, bool uncertainty) {
  return group == ColumnGroup::kEvery || uncertainty;
}

std::vector<std::string> fit_table_columns(bool uncertainty) {
  std::vector<std::string> columns;
  for (const StatisticColumn& column : kStatisticColumns)
    if (table_holds(column.group, uncertainty)) columns.emplace_back(column.name);
  return columns;
}

std::vector<std::string> fit_table_fields(const LocationResults& results, bool uncertainty) {
  std::vector<std::string> fields;
  fields.reserve(std::size(kStatisticColumns));
  for (const StatisticColumn& column : kStatisticColumns)
    if (table_holds(column.group, uncertainty)) fields.push_back(statistic_field(column, results));
  return fields;
}

std::string fit_table_header(bool uncertainty) { return csv_line(fit_table_columns(uncertainty)); }

std::string fit_table_line(const LocationResults& results, bool uncertainty) {
  return csv_line(fit_table_fields(results, uncertainty));
}

}  // namespace vetra
