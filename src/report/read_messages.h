#pragma once
// What the reading of the series files found, as the run tells it: the
// skipped records and where a file's data ended on the console, the point
// counts in vetra.txt, and the diagnostic of a reading that could not go on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/read_failure.h"
#include "input/series_files.h"
#include "output/output_channel.h"
#include "store/pair_rule.h"
#include "store/run_settings.h"
#include "store/simulated_checks.h"
#include "times/point_times.h"
#include "times/time_window.h"

namespace vetra {

// The lines of every file read to its end, in the order of the reading.
void write_read_messages(OutputChannel& console, OutputChannel& report,
                         const SeriesReadOutcome& outcome);

// The line of vetra.txt that says which points a warm-up of `warmup`
// points leaves to the statistics of points first..last (1..the points
// read, or those of --period).
void write_warmup_line(OutputChannel& report, int32_t warmup, int32_t first, int32_t last);

// A window of --period in words: "2005-10-01 to 2010-09-30",
// "from 2005-10-01", "up to 2010-09-30".
std::string period_span_text(const TimeWindow& window);

// The line of vetra.txt that says which points the window of --period
// leaves to the statistics: points first..last of those read.
void write_period_line(OutputChannel& report, const TimeWindow& window, int64_t first,
                       int64_t last);

// The warnings of a window of --period that the points of `file` (the file
// the times are said of) do not fill: one when the file starts after the
// window's START, one when it ends before its END, each with the window's
// points missing. `times` are those of points 1..points; `where` is the
// window among them, not empty.
std::vector<std::string> period_warnings(const char* file, const TimeWindow& window,
                                         const WindowPoints& where, const PointTimes& times,
                                         int64_t points, bool hourly);

// What fails a run whose window of --period holds none of the points
// 1..points of `file`.
std::string empty_period_text(const char* file, const TimeWindow& window, const PointTimes& times,
                              int64_t points, bool hourly);

// The leading stamps of the records the points' times would come from,
// those of the last file read (resin.csv in a run with reservoirs), and the
// point that broke them off (times_of_stamps): 0 when they are the times or
// were not looked at (--start gives the times).
struct LeadingStamps {
  std::span<const int32_t> integers;
  std::span<const int64_t> iso;
  int64_t broken_at = 0;
};

// The warnings of what the reading found that the statistics do not show:
// one line each (without "vetra: warning: " and the line end), at most one
// per kind and file, the broken stamps last (broken_stamps_warning).
// `unused_inflows`: the data lines of resin.csv in a run without reservoirs;
// `missing`: the run's rule of what is missing.
std::vector<std::string> read_warnings(const RunSettings& settings,
                                       const SeriesReadOutcome& outcome,
                                       const LineTally& unused_inflows, const LeadingStamps& stamps,
                                       const MissingRule& missing);

// The warning of leading stamps that look like times and are not: the first
// point's reads as a time, and a later one is not one interval after the one
// before it (or is no time). Said of the file the stamps are from, at the
// line of that point, whatever else was found. Nothing when they are the
// times, when the first is none (record numbers, say), or when a record of
// that file up to the break took values from a later line: its own warning
// says the records after it are shifted, their stamps with them.
std::optional<std::string> broken_stamps_warning(const RunSettings& settings,
                                                 const SeriesReadOutcome& outcome,
                                                 const LeadingStamps& stamps);

// A location whose observed flows are one value at every counted pair.
struct ConstantObserved {
  int32_t location = 0;  // 1-based
  int32_t pairs = 0;     // the pairs that count (n)
};

// The warnings of locations whose observed flows have no spread, at most
// one per file (hyq.csv for locations 1..NFLOW, resin.csv after): the first
// such location, and how many there are in all. `constant` is in location
// order.
std::vector<std::string> constant_flow_warnings(int32_t NFLOW,
                                                const std::vector<ConstantObserved>& constant);

// The warnings of what the simulated flows of the counted pairs of one
// file's locations hold (hyq.csv for the stations, resin.csv for the
// reservoirs): flows that are not finite, locations without a finite one,
// and codes for no value at the stations of a run by the legacy rule.
std::vector<std::string> simulated_warnings(int32_t NFLOW, bool reservoirs,
                                            const SimulatedFindings& found);

// A line of a run started with -C DIR with every name of the run's own
// files (hyq.csv, resin.csv, vetra_config.txt, vetra.txt, vetra_means.csv,
// vetra_info.txt) that stands as a word of its own given as DIR/name, so that
// the logs of many runs tell whose file each line is of. As it is without a
// directory.
//
// A run whose command line names the series files otherwise (--hyq FILE,
// --resin FILE) has its lines name them so: FILE as typed in place of
// hyq.csv or resin.csv, given as DIR/FILE only when FILE is relative, and
// "standard input" for -. An empty name keeps the file's own. `hyq_note`
// follows the name of hyq.csv's stand-in where a line number follows it:
// what its lines are counted in.
struct SeriesFileNames {
  std::string hyq;
  std::string resin;
  std::string hyq_note = {};
};
std::string with_run_directory(const std::string& line, const std::string& directory,
                               const SeriesFileNames& inputs = {});

// What ends a --strict run with `problems` warnings.
std::string strict_failure_text(size_t problems);

// The diagnostic of a reading that could not go on.
std::string read_failure_text(const ReadFailure& failure);

}  // namespace vetra
