#pragma once
// Two wide tables, one of observed flows and one of simulated flows: each
// line a time, then a value per location. With a header line (the first
// line, none of its fields a number) the locations are matched by name, in
// any order; without one, by position. The pairs are given back as the
// records of hyq.csv (the time, then each location's observed and simulated
// value, the values' text as the tables hold it) under a header that names
// them, so that the series reader reads them as it reads hyq.csv.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vetra {

struct InterleavedTables {
  std::string records;    // a record per line, after a header line when `named`
  bool named = false;     // both tables have a header line
  int32_t locations = 0;  // the pairs of each record
  // Named tables: the locations one of them names and the other does not,
  // which are left out.
  std::vector<std::string> only_observed, only_simulated;
  // Tables without header lines whose records hold other numbers of
  // values: the values of the first records (the pairs are the fewer).
  int32_t observed_values = 0, simulated_values = 0;
  // The data records of each table; the records are the fewer.
  int64_t observed_points = 0, simulated_points = 0;
  // The points whose times differ, and the first of them with its times.
  int64_t time_mismatches = 0;
  int64_t first_mismatch = 0;
  std::string observed_time, simulated_time;
  // One table has a header line and the other does not.
  bool header_in_one = false;
};

// The lines of a table without their line ends (LF or CR LF); a last empty
// line left out.
std::vector<std::string_view> table_lines(std::string_view text);

// A field as a record of hyq.csv holds it: quoted when it holds a comma or
// a quote.
std::string record_field(const std::string& field);

InterleavedTables interleave_tables(std::string_view observed, std::string_view simulated);

}  // namespace vetra
