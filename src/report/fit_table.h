#pragma once
// The full-precision statistics table (the CSV of --csv, the table of the
// HTML report): the columns of statistic_columns.h, one row per location.

#include <string>
#include <vector>

#include "report/statistic_columns.h"

namespace vetra {

// The column names, in order.
std::vector<std::string> fit_table_columns();
// The fields of one location's row, in the order of the columns.
std::vector<std::string> fit_table_fields(const LocationResults& results);
// The header line and one location's line of the CSV, each with its line feed.
std::string fit_table_header();
std::string fit_table_line(const LocationResults& results);

}  // namespace vetra
