#pragma once
// The full-precision statistics table (the CSV of --csv, the table of the
// HTML report): the columns of statistic_columns.h, one row per location.

#include <string>
#include <vector>

#include "report/statistic_columns.h"

namespace vetra {

// Whether a table holds the columns of a group.
bool table_holds(ColumnGroup group, bool uncertainty);

// The column names, in order; the uncertainty columns only when
// `uncertainty`.
std::vector<std::string> fit_table_columns(bool uncertainty = false);
// The fields of one location's row, in the order of the columns.
std::vector<std::string> fit_table_fields(const LocationResults& results, bool uncertainty = false);
// The header line and one location's line of the CSV, each with its line feed.
std::string fit_table_header(bool uncertainty = false);
std::string fit_table_line(const LocationResults& results, bool uncertainty = false);

}  // namespace vetra
