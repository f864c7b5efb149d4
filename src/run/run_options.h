#pragma once
// What the command line asks of a run. The defaults are the run started
// without arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/long_table.h"
#include "input/netcdf_series.h"
#include "periods/period_plan.h"
#include "report/read_messages.h"
#include "report/run_summary.h"
#include "store/pair_rule.h"
#include "store/run_settings.h"
#include "times/time_window.h"

namespace vetra {

struct RunOptions {
  // Whether the command line held anything: only a run without arguments is
  // the legacy tool to the byte.
  bool given = false;
  // Keep the settings of vetra_config.txt without asking; standard input is
  // never read.
  bool keep_settings = false;
  // Nothing on standard output (but a table asked for there).
  bool quiet = false;
  // A warning about the input ends the run before any statistics table.
  bool strict = false;
  // The full-precision statistics table: none when empty, standard output
  // for "-", else a file relative to the run directory.
  std::string csv_path;
  // The HTML report, named the same way.
  std::string html_path;
  // The run directory as given with -C; empty for the working directory.
  std::string directory;
  // The series files (--hyq, --resin) as given, relative to the run
  // directory, "-" for standard input; empty: hyq.csv and resin.csv.
  std::string hyq_path;
  std::string resin_path;
  // The wide tables of observed and simulated flows (--observed,
  // --simulated), read in place of hyq.csv when given; empty: none.
  std::string observed_path;
  std::string simulated_path;
  // The long table of --long (one row per station and time), read in
  // place of hyq.csv when given, and the names of its four columns
  // (--long-columns); empty: none.
  std::string long_path;
  LongColumns long_columns;
  // The NetCDF file of --netcdf, read in place of hyq.csv when given, and
  // its variables (--obs-var, --sim-var, --station-var); empty: none.
  std::string netcdf_path;
  NetcdfVariables netcdf;
  // How the lines of the run name those files.
  // The wide tables stand for hyq.csv: its lines are those of the
  // observed table. The long table too, its lines counted in the records
  // of its rows in time order.
  SeriesFileNames input_names() const {
    if (!long_path.empty()) return {long_path, resin_path, " (its rows in time order)"};
    if (!netcdf_path.empty()) return {netcdf_path, resin_path, " (its times as records)"};
    return {observed_path.empty() ? hyq_path : observed_path, resin_path};
  }
  // The sampling uncertainty of NSE and KGE in the table: the bootstrap
  // samples, when asked for, and the seed of their draws.
  std::optional<int32_t> uncertainty_samples;
  uint64_t seed = 1;
  // The blocks when the points' times are known: water years beginning in
  // this month (1: calendar years).
  int32_t block_month = 10;
  // Settings given as options (--stations, --reservoirs, --interval,
  // --skip, --points).
  SettingOverrides settings;
  // --points all: the whole record, however long (NPOINTS shows 30000).
  bool all_points = false;
  // The time of point 1 (--start), in minutes since 1970-01-01T00:00 UTC.
  std::optional<int64_t> start_minutes;
  // The unit of the flows in the HTML report ("m³/s"); empty: "flow".
  std::string units;
  // The leading points of both files that are read but left out of every
  // statistic (--warmup).
  int32_t warmup = 0;
  // The window of time every statistic covers (--period), the warm-up
  // counted from its first point; nothing: every point read.
  std::optional<TimeWindow> period;
  // What stands for a missing value (--missing).
  MissingRule missing;
  // The periods of the statistics per period (--by), each once, in the
  // order given, and the table of them (--periods-csv), named as --csv.
  std::vector<PeriodBy> by;
  std::string periods_path;
  // --objective NAME[:WHICH]: one number, the statistic NAME (a column of
  // the table) of WHICH, on standard output or in --objective-file.
  std::string objective_name;
  ObjectiveWhich objective_which;
  std::string objective_path;
  // --summary FILE: every statistic over the locations with pairs.
  std::string summary_path;
};

}  // namespace vetra
