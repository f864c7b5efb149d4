#pragma once
// The full-precision table of --csv from series held in memory rather than
// in a run's files: the observed and the simulated values of every location
// at every point, as doubles. It is computed as a run computes it from
// hyq.csv and resin.csv holding the same values written with 17 significant
// digits (%.17g), to the bit: the store takes the doubles as the values as
// written and, for its singles, the single a reader takes from that text.
// The Python module is built on this.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fits/location_fit.h"
#include "report/fit_table.h"
#include "statistics/location_tables.h"
#include "store/pair_rule.h"
#include "store/run_settings.h"
#include "times/point_times.h"
#include "times/time_window.h"
#include "uncertainty/block_resampling.h"

namespace vetra {

class WorkerPool;

// The single a run reads for a double written with 17 significant digits:
// the nearest single to that decimal. It is the double's own nearest single
// but where the double lies halfway between two singles or beyond the
// largest one; those take the reader's way from the text.
float written_single(double value);

struct ArraySeries {
  // Point j (0-based) of location i (0-based) at [j * point_step +
  // i * location_step] of each (steps in values, of any sign, as numpy's
  // strides give them): C order has the steps locations and 1.
  const double* observed = nullptr;
  const double* simulated = nullptr;
  int64_t observed_point_step = 0, observed_location_step = 1;
  int64_t simulated_point_step = 0, simulated_location_step = 1;
  int32_t points = 0;
  int32_t locations = 0;
  int32_t stations = 0;  // locations 1..stations; the rest are reservoirs
  int32_t interval = 1;  // 1 daily, 2 hourly
  MissingRule missing;
  int32_t warmup = 0;  // the leading points left out, as --warmup
  std::optional<ResamplingSettings> resampling;
  // The points' times, when known: the first and last columns, the window
  // of `period` and the calendar blocks of the resampling come from them.
  std::optional<PointTimes> times;
  // The window of time every statistic covers, as --period; needs times.
  // The warm-up is counted from its start.
  std::optional<TimeWindow> period;
  // The first month of the resampled blocks when the times are known, as
  // --block: 10 water years from October, 1 calendar years.
  int32_t block_month = 10;
  // Whether to compute what the sorted flows and the resampling give: the
  // flow-duration signatures, each location's first and last pair, and
  // the uncertainty. Without them those values are left undefined (the
  // first and last pair 0), for callers that take none of those columns.
  bool signatures = true;
  // Of the fits' sums, those the columns asked for need.
  FitNeeds fit_needs;
  int32_t threads = 1;
};

struct ArrayResults {
  std::vector<LocationFit> fits;  // locations 1..locations
  std::vector<std::unique_ptr<LocationTables>> owned_tables;
  LocationTableGroups tables;
  TableGroups groups;   // the columns the table holds
  bool hourly = false;  // interval 2
  int32_t points = 0;   // the points every statistic covers
  // The times of each location's first and last counted pair, as the
  // table writes them; empty where the times are not known or the location
  // has no pair.
  std::vector<std::string> first, last;
};

// The times of points 1..minutes.size() given one by one (minutes since
// 1970-01-01T00:00): they must lie one interval apart, from the first on.
// What is wrong with them otherwise.
std::optional<std::string> point_times_of(const std::vector<int64_t>& minutes, bool hourly,
                                          PointTimes& times);

// What is wrong with the series for a table (no points, no locations,
// stations or a warm-up out of range, a bad interval, a period without
// times or holding no point); nothing when nothing is.
std::optional<std::string> array_series_problem(const ArraySeries& series);

// The columns the table of the series holds: those of the uncertainty
// with resampling, the points covered with a warm-up or a period.
TableGroups array_table_groups(const ArraySeries& series);

// The table's values for series without a problem, on series.threads
// threads: the caller's and at most threads - 1 helpers of `pool`, or of a
// pool of the call's own.
ArrayResults compute_array_results(const ArraySeries& series, WorkerPool* pool = nullptr);

// What a run directory's files hold, read as a run given --yes reads them
// (the settings of vetra_config.txt, or the overrides alone where they are
// complete): the values as written of points 1..NDATAPTS, the locations'
// names from the header lines, the points' times from the records'
// stamps, and the warnings of the reading. The values of the stations'
// points that hyq.csv holds no record of are NaN under a rule other than
// legacy, as a run marks them.
struct RunDirectorySeries {
  RunSettings settings;
  bool whole_record = false;  // NPOINTS 30000 of the settings file: every record
  int32_t points = 0;         // NDATAPTS
  int32_t locations = 0;      // NLOC
  // Point j (0-based) of location i (0-based) at [j * locations + i].
  std::vector<double> observed, simulated;
  std::vector<std::string> names;  // of locations 1..NLOC, empty where none
  std::optional<PointTimes> times;
  std::vector<std::string> warnings;
};

// The reading, or why it failed: the message, and the system's error
// number where a file could not be opened or read (0 otherwise).
struct RunDirectoryReading {
  std::optional<RunDirectorySeries> series;
  std::string failure;
  int error_number = 0;
};

RunDirectoryReading read_run_directory(const std::string& directory,
                                       const SettingOverrides& overrides, bool all_points,
                                       const MissingRule& missing, int32_t threads);

}  // namespace vetra
