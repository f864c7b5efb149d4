#pragma once
// The rows of a table the tool writes as CSV, each a map from column name
// to field, for tests that compare tables by column. Fields are split at
// every comma: for tables without quoted fields.

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vetra::testing {

using CsvRow = std::map<std::string, std::string>;

inline std::vector<CsvRow> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    lines.push_back(fields);
  }
  std::vector<CsvRow> rows;
  for (size_t k = 1; k < lines.size(); ++k) {
    CsvRow row;
    for (size_t c = 0; c < lines[0].size() && c < lines[k].size(); ++c)
      row[lines[0][c]] = lines[k][c];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vetra::testing
