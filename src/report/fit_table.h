#pragma once
// The full-precision statistics table (the CSV of --csv, the table of the
// HTML report): the columns of statistic_columns.h, one row per location.

#include <string>
#include <vector>

#include "report/statistic_columns.h"

namespace vetra {

// The groups of columns a table holds beside those of every table.
struct TableGroups {
  TableGroups(bool uncertainty = false, bool warmup = false)
      : uncertainty(uncertainty), warmup(warmup) {}
  bool uncertainty;  // the sampling uncertainty
  bool warmup;       // the points covered after a warm-up
};

// Whether a table holds the columns of a group.
bool table_holds(ColumnGroup group, TableGroups groups);

// The column names, in order.
std::vector<std::string> fit_table_columns(TableGroups groups = {});
// The fields of one location's row, in the order of the columns.
std::vector<std::string> fit_table_fields(const LocationResults& results, TableGroups groups = {});
// The header line and one location's line of the CSV, each with its line feed.
std::string fit_table_header(TableGroups groups = {});
std::string fit_table_line(const LocationResults& results, TableGroups groups = {});

}  // namespace vetra
