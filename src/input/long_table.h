#pragma once
// A long table: one row per location and time, with a column of the
// location, one of the time and one each of the observed and the simulated
// value, named by the header line, in any order and with other columns
// beside them (as pandas' melt writes it). The rows may come in any order.
// The locations are taken in the order they first appear, each time once,
// and the pairs are given back as the records of hyq.csv: a record per time
// in time order, the time as the table first wrote it, then each location's
// observed and simulated value as the table holds them (NaN, missing under
// every rule, where the table has no row of that location and time), under
// a header that names
// the locations, so that the series reader reads them as it reads hyq.csv.
//
// The times are the leading fields of hyq.csv's records: whole numbers
// (yyyymmdd, yyyymmddhh, or record numbers), or ISO 8601 stamps such as
// 2011-07-01 and 2011-07-01 06:00:00, one kind in a table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vetra {

// The names of the four columns (--long-columns LOC,TIME,OBS,SIM).
struct LongColumns {
  std::string location = "location", time = "time", observed = "obs", simulated = "sim";
};

struct LongTable {
  std::string records;    // a header line, then a record per time
  int32_t locations = 0;  // the pairs of each record
  int64_t rows = 0;       // the data rows of the table
  int64_t times = 0;      // the records: the distinct times
  // The names of --long-columns the header does not have; the table is
  // not read then.
  std::vector<std::string> absent_columns;
  // A row that cannot be read, with its line (1 is the header) and why
  // (a time that is none, a row without the fields the columns need); the
  // table is not read then.
  int64_t bad_line = 0;
  std::string bad_row;
  // Rows of a location and time an earlier row already gave: left out.
  // The first of them, its line, and the line it repeats.
  int64_t duplicates = 0;
  int64_t duplicate_line = 0, duplicated_line = 0;
  std::string duplicate_location, duplicate_time;
};

LongTable interleave_long_table(std::string_view text, const LongColumns& columns);

}  // namespace vetra
