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

std::vector<std::string> fit_table_columns() {
  std::vector<std::string> columns;
  for (const StatisticColumn& column : kStatisticColumns) columns.emplace_back(column.name);
  return columns;
}

std::vector<std::string> fit_table_fields(const LocationResults& results) {
  std::vector<std::string> fields;
  fields.reserve(std::size(kStatisticColumns));
  for (const StatisticColumn& column : kStatisticColumns)
    fields.push_back(statistic_field(column, results));
  return fields;
}

std::string fit_table_header() { return csv_line(fit_table_columns()); }

std::string fit_table_line(const LocationResults& results) {
  return csv_line(fit_table_fields(results));
}

}  // namespace vetra
