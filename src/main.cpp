// vetra: goodness-of-fit statistics of a TARNWELD model run, started in the
// run directory (or given it with -C).

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/decimal_number.h"
#include "common/printable_text.h"
#include "common/temporary_files.h"
#include "input/netcdf_series.h"
#include "run/driver.h"
#include "run/thread_count.h"
#include "store/capacities.h"
#include "store/missing_pairs.h"
#include "times/point_times.h"
#include "times/time_window.h"

#ifndef VETRA_VERSION
#error "VETRA_VERSION: the version of the project, set by the build"
#endif

namespace {

// What --help says before the options and after them.
constexpr const char* kUsageHead =
    "usage: vetra [-C DIR] [-y] [-q] [--strict] [--csv FILE] [--html FILE]\n"
    "             [OPTION]...\n"
    "Run it in the directory of a model run. It reads the run settings from\n"
    "vetra_config.txt (or asks for them and saves them there), the paired\n"
    "observed/simulated series of hyq.csv and resin.csv, and writes the\n"
    "goodness-of-fit statistics to the console, vetra.txt and vetra_means.csv.\n"
    "\n";
constexpr const char* kUsageTail =
    "\n"
    "Environment:\n"
    "  SOURCE_DATE_EPOCH=S  the date stamp of vetra.txt: S seconds since 1970, UTC\n"
    "  VETRA_THREADS=N      at most N threads (without it, one per core it may use)\n"
    "\n"
    "Exit status:\n"
    "  0  the run ended normally, or --help or --version was shown\n"
    "  1  the run failed; the reason is on standard error\n"
    "  2  a usage error; no file is touched\n";

// A process started with a standard stream closed would otherwise get one of
// the run's files on that descriptor.
void keep_standard_streams_open() {
  // Going up from 0 matters: open takes the lowest free descriptor, so with the lower ones already
  // filled it lands on fd itself and nothing needs moving. The dup2 covers the case that it does
  // not.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
}

// A usage error: one line that names the problem and a pointer to the usage,
// as GNU tools do.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "vetra: %s\nTry 'vetra --help' for more information.\n",
               vetra::printable_text(problem).c_str());
  return 2;
}

int run_failure(const std::string& diagnostic) {
  std::fprintf(stderr, "vetra: %s\n", vetra::printable_text(diagnostic).c_str());
  return 1;
}

// Writes `text` (the usage or the version) to standard output; a write that
// fails is said, exit 1.
int show(const char* text) {
  // fputs may only fill the buffer, so the fflush is what shows a full disk or a closed
  // descriptor. errno is cleared first so that a failure that sets none reads as "write error"
  // rather than as some earlier call's error.
  errno = 0;
  if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0) return 0;
  // Kept before the message is built, since the string's allocations may change errno.
  const int error = errno;
  return run_failure(std::string("cannot write standard output: ") +
                     (error != 0 ? std::strerror(error) : "write error"));
}

// What the options set as they are read: the run's plan, the -C directory
// as given, --help and --version, and what the checks of the whole command
// line need to know.
struct CommandLine {
  // Both references point at the caller's objects, so a setter's value is in place at once, even
  // when a later option ends the command line with an error.
  vetra::RunOptions& options;
  std::optional<std::string>& directory;
  bool help = false;
  bool version = false;
  // --seed or --block, which set what --uncertainty resamples.
  const char* resampling_option = nullptr;
  // Lets the check after the loop refuse --long-columns without --long, whichever of the two is
  // given first.
  bool long_columns_given = false;
};

// An option's value (null for an option without one) into the command line,
// under the name --help gives the option ("--csv"): the usage error it makes,
// if any.
using Problem = std::optional<std::string>;
using OptionSetter = Problem (*)(CommandLine& line, const std::string& name, const char* value);

// The member is a template argument, so each flag gets a plain function of its own that fits the
// OptionSetter pointer in the table of options.
template <bool vetra::RunOptions::*flag>
Problem set_flag(CommandLine& line, const std::string&, const char*) {
  line.options.*flag = true;
  return std::nullopt;
}

// A file's name, which may not be empty.
template <std::string vetra::RunOptions::*path>
Problem set_file(CommandLine& line, const std::string& name, const char* value) {
  // getopt_long gives a value for every required_argument option, so `value` is not null here.
  // Only an empty one, as in --csv=, has to be caught.
  if (*value == '\0') return "option '" + name + "' needs a file name";
  line.options.*path = value;
  return std::nullopt;
}

// A variable's name of --netcdf, which may not be empty.
Problem set_variable(std::string& variable, const std::string& name, const char* value) {
  if (*value == '\0') return "option '" + name + "' needs a variable's name";
  variable = value;
  return std::nullopt;
}

// A setting given as an option: a whole number from `least` to `most`
// (`all` the most, where it may be), or the usage error that says why not.
std::optional<int32_t> setting_value(const std::string& option, const char* text, int32_t least,
                                     int32_t most, bool all_allowed, std::string& problem) {
  // `all` gives the upper limit itself, before the text is read as a number. Where it is not
  // allowed, it is treated like any other text.
  if (all_allowed && std::string_view(text) == "all") return most;
  const std::optional<uint64_t> number = vetra::decimal_number(text);
  // The limits are compared as unsigned, so `least` must not be negative; the callers here pass 0
  // or 1. The range is checked before the cast, so the number fits int32_t.
  if (number && *number >= static_cast<uint64_t>(least) && *number <= static_cast<uint64_t>(most))
    return static_cast<int32_t>(*number);
  // With --points=0 this reads "--points: not a whole number from 1 to 2147483647 or all: '0'".
  problem = option + ": not a whole number from " + std::to_string(least) + " to " +
            std::to_string(most) + (all_allowed ? " or all" : "") + ": '" + text + "'";
  return std::nullopt;
}

// The most points --points and --warmup name.
constexpr int32_t kMostPoints = std::numeric_limits<int32_t>::max();

// The most resamples a run may ask for.
constexpr uint64_t kMostSamples = 1000000;

template <std::optional<int32_t> vetra::SettingOverrides::*setting, int32_t least, int32_t most>
Problem set_count(CommandLine& line, const std::string& name, const char* value) {
  std::string problem;
  // A refused value leaves the setting empty, and the emptiness is what the next line tests, so 0
  // passes as a value given.
  line.options.settings.*setting = setting_value(name, value, least, most, false, problem);
  if (!(line.options.settings.*setting)) return problem;
  return std::nullopt;
}

Problem set_points(CommandLine& line, const std::string& name, const char* value) {
  vetra::SettingOverrides& settings = line.options.settings;
  std::string problem;
  settings.NPOINTS = setting_value(name, value, 1, kMostPoints, true, problem);
  if (!settings.NPOINTS) return problem;
  // All points: NPOINTS at the most a settings file may give, which takes
  // the whole of a record however long.
  line.options.all_points = std::string_view(value) == "all";
  // `all` first gave kMostPoints above and is replaced here. A number is kept as typed, even
  // 2147483647, since all_points goes by the word and not by the value.
  if (line.options.all_points) settings.NPOINTS = vetra::kMaxPoints;
  return std::nullopt;
}

Problem set_long_columns(CommandLine& line, const std::string&, const char* value) {
  std::vector<std::string> names;
  const std::string_view text(value);
  // Each turn takes one name up to the next comma, and the last turn the rest of the text. A
  // trailing comma therefore gives an empty last name: "a,b,c," has four names and is still
  // refused.
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    names.emplace_back(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (names.size() != 4 ||
      std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
    return std::string(
               "--long-columns: four column names LOC,TIME,OBS,SIM, such as "
               "location,time,obs,sim, not '") +
           value + "'";
  line.options.long_columns = {names[0], names[1], names[2], names[3]};
  line.long_columns_given = true;
  return std::nullopt;
}

Problem set_uncertainty(CommandLine& line, const std::string&, const char* value) {
  // getopt_long gives a null value for a bare --uncertainty, which means 1000. A count has to be
  // attached, as in --uncertainty=500; written as a separate word it is left over as an argument
  // and refused after the loop.
  uint64_t samples = 1000;
  if (value != nullptr) {
    const std::optional<uint64_t> number = vetra::decimal_number(value);
    if (!number || *number < 1 || *number > kMostSamples)
      return "option '--uncertainty' takes a number of resamples from 1 to " +
             std::to_string(kMostSamples) + ", not '" + value + "'";
    samples = *number;
  }
  line.options.uncertainty_samples = static_cast<int32_t>(samples);
  return std::nullopt;
}

Problem set_seed(CommandLine& line, const std::string&, const char* value) {
  const std::optional<uint64_t> seed = vetra::decimal_number(value);
  if (!seed)
    return std::string("option '--seed' takes a whole number below 2^64, not '") + value + "'";
  line.options.seed = *seed;
  // Remembered by name and checked only after the whole line is read, because --uncertainty may
  // follow it. When --seed and --block are both given, the later one is named.
  line.resampling_option = "--seed";
  return std::nullopt;
}

Problem set_start(CommandLine& line, const std::string&, const char* value) {
  const std::optional<int64_t> start = vetra::parse_iso_time(value);
  if (!start)
    return std::string(
               "--start: not a date (2011-07-01) or a date and time (2011-07-01T06:00): '") +
           value + "'";
  line.options.start_minutes = start;
  return std::nullopt;
}

Problem set_interval(CommandLine& line, const std::string&, const char* value) {
  const std::string_view text(value);
  // Words and codes end up as the same two codes, 1 for daily and 2 for hourly. The text is
  // compared as a whole, so "01" or "Daily" is refused.
  if (text == "daily" || text == "1") {
    line.options.settings.INTERVAL = 1;
  } else if (text == "hourly" || text == "2") {
    line.options.settings.INTERVAL = 2;
  } else {
    return std::string("--interval: daily, hourly, 1 or 2, not '") + value + "'";
  }
  return std::nullopt;
}

Problem set_block(CommandLine& line, const std::string&, const char* value) {
  const std::optional<int32_t> month = vetra::parse_year_start(value);
  if (!month)
    return std::string("--block: water-year, water-year:MONTH (1 to 12) or year, not '") + value +
           "'";
  line.options.block_month = *month;
  line.resampling_option = "--block";
  return std::nullopt;
}

Problem set_warmup(CommandLine& line, const std::string& name, const char* value) {
  std::string problem;
  const std::optional<int32_t> warmup = setting_value(name, value, 0, kMostPoints, false, problem);
  if (!warmup) return problem;
  line.options.warmup = *warmup;
  return std::nullopt;
}

Problem set_period(CommandLine& line, const std::string&, const char* value) {
  const std::optional<vetra::TimeWindow> window = vetra::parse_time_window(value);
  if (!window)
    return std::string(
               "--period: not START/END, each a date (2005-10-01) or a date and time "
               "(2005-10-01T06:00), either one left out for an open end: '") +
           value + "'";
  // A window that parses may still run backwards; it is refused here with its own message, so this
  // setter never stores one.
  if (window->reversed()) return "--period " + window->text() + ": START is after END";
  line.options.period = *window;
  return std::nullopt;
}

Problem set_missing(CommandLine& line, const std::string&, const char* value) {
  const std::optional<vetra::MissingRule> rule = vetra::missing_rule(value);
  if (!rule) return std::string("--missing: legacy, nan or a number (-9999), not '") + value + "'";
  line.options.missing = *rule;
  return std::nullopt;
}

Problem set_by(CommandLine& line, const std::string&, const char* value) {
  const std::optional<vetra::PeriodBy> by = vetra::parse_period_by(value);
  if (!by)
    return std::string(
               "--by: year, water-year, water-year:MONTH (1 to 12), month or season, not '") +
           value + "'";
  std::vector<vetra::PeriodBy>& periods = line.options.by;
  // --by may be repeated. Each kind of period is kept once, in the order first given, so "--by
  // year --by month --by year" gives year and month.
  if (std::find(periods.begin(), periods.end(), *by) == periods.end()) periods.push_back(*by);
  return std::nullopt;
}

Problem set_objective(CommandLine& line, const std::string&, const char* value) {
  const std::string_view text(value);
  // Only the first colon divides, so a location's name may hold colons itself: "NSE:a:b" passes
  // "a:b" on as WHICH. Without a colon the whole text is the name and an empty WHICH goes to the
  // parser.
  const size_t colon = text.find(':');
  line.options.objective_name = std::string(text.substr(0, colon));
  const std::optional<vetra::ObjectiveWhich> which = vetra::parse_objective_which(
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1));
  // Of the name, only emptiness is tested at this point. Whether it is a column of the table
  // depends on other options, so read_command_line checks that after the loop.
  if (line.options.objective_name.empty() || !which)
    return std::string(
               "--objective: NAME or NAME:WHICH (a location's number or name, mean, median, "
               "min or max), not '") +
           value + "'";
  line.options.objective_which = *which;
  return std::nullopt;
}

// Every option, once: its long name, its short one (0: none), whether it
// takes a value, what --help shows after its name, its help (a line per
// '\n'), and what it sets. getopt_long's table and --help are made from
// it, in this order.
struct OptionSpec {
  // The long name without its dashes; getopt_long also takes any unambiguous shortening of it. The
  // setters and diagnostics see it with "--" in front.
  const char* name;
  char short_name;
  int argument;            // no_argument, required_argument, optional_argument
  const char* value_text;  // "=FILE", "[=B]", "" for none
  const char* help;
  // Called each time the option appears, so a repeated --csv keeps the last file while --by
  // gathers its periods.
  OptionSetter set;
};
// The lambdas capture nothing, which is what lets them turn into plain function pointers in a
// constexpr table. A new option needs a row here, and any check against other options goes into
// read_command_line.
constexpr OptionSpec kOptionSpecs[] = {
    {"directory", 'C', required_argument, "=DIR", "run in DIR as if started there",
     [](CommandLine& line, const std::string&, const char* value) -> Problem {
       // The same text goes to two places: main opens the directory from the first, and the second
       // travels with the run's options. An empty name passes here and fails at the open in main.
       line.directory = value;
       line.options.directory = value;
       return std::nullopt;
     }},
    {"yes", 'y', no_argument, "", "keep the settings of vetra_config.txt without asking",
     set_flag<&vetra::RunOptions::keep_settings>},
    {"quiet", 'q', no_argument, "",
     "write nothing to standard output but a table asked for\n"
     "there, and no \"Normal ending\" on standard error",
     set_flag<&vetra::RunOptions::quiet>},
    {"strict", 0, no_argument, "",
     "fail the run (exit 1) on any warning about the input,\n"
     "before any statistics table is written",
     set_flag<&vetra::RunOptions::strict>},
    {"csv", 0, required_argument, "=FILE",
     "also write every location's statistics at full precision\n"
     "to FILE (- for standard output)",
     set_file<&vetra::RunOptions::csv_path>},
    {"html", 0, required_argument, "=FILE",
     "also write a self-contained HTML report with every\n"
     "location's hydrograph, scatter plot and flow-duration\n"
     "curves to FILE (- for standard output)",
     set_file<&vetra::RunOptions::html_path>},
    {"hyq", 0, required_argument, "=FILE",
     "read the stations' series from FILE instead of hyq.csv\n"
     "(- for standard input)",
     set_file<&vetra::RunOptions::hyq_path>},
    {"resin", 0, required_argument, "=FILE",
     "read the reservoirs' series from FILE instead of\n"
     "resin.csv (- for standard input)",
     set_file<&vetra::RunOptions::resin_path>},
    {"observed", 0, required_argument, "=FILE",
     "read the stations' observed flows from FILE, a time\n"
     "column then a column per station, in place of hyq.csv",
     set_file<&vetra::RunOptions::observed_path>},
    {"simulated", 0, required_argument, "=FILE",
     "and their simulated flows from FILE, the columns\n"
     "matched by the names of the header lines (else by\n"
     "position)",
     set_file<&vetra::RunOptions::simulated_path>},
    {"long", 0, required_argument, "=FILE",
     "read the stations' flows from FILE, a long table: a row\n"
     "per station and time, in any order, in place of hyq.csv",
     set_file<&vetra::RunOptions::long_path>},
    {"long-columns", 0, required_argument, "=L,T,O,S",
     "--long's columns: station, time, observed and\n"
     "simulated flow (location,time,obs,sim)",
     set_long_columns},
    {"netcdf", 0, required_argument, "=FILE",
     "read the stations' flows from the NetCDF file FILE in\n"
     "place of hyq.csv: two variables (--obs-var, --sim-var)\n"
     "over (time, station) or (station, time)",
     set_file<&vetra::RunOptions::netcdf_path>},
    {"obs-var", 0, required_argument, "=NAME", "the observed flows' variable of --netcdf",
     [](CommandLine& line, const std::string& name, const char* value) {
       return set_variable(line.options.netcdf.observed, name, value);
     }},
    {"sim-var", 0, required_argument, "=NAME", "the simulated flows' variable",
     [](CommandLine& line, const std::string& name, const char* value) {
       return set_variable(line.options.netcdf.simulated, name, value);
     }},
    {"station-var", 0, required_argument, "=NAME",
     "the variable of the stations' names or ids (that\n"
     "of the station dimension's name, if any)",
     [](CommandLine& line, const std::string& name, const char* value) {
       return set_variable(line.options.netcdf.station, name, value);
     }},
    {"stations", 0, required_argument, "=N",
     "N streamflow stations; with --interval, no\n"
     "vetra_config.txt is read or written; left out with\n"
     "the interval given: the column pairs of hyq.csv's header",
     set_count<&vetra::SettingOverrides::NFLOW, 0, vetra::kMostLocations>},
    {"reservoirs", 0, required_argument, "=N", "N reservoirs (0 without vetra_config.txt)",
     set_count<&vetra::SettingOverrides::NRES, 0, vetra::kMostLocations>},
    {"interval", 0, required_argument, "=I", "daily (1) or hourly (2)", set_interval},
    {"skip", 0, required_argument, "=N", "skip N leading records of hyq.csv (0)",
     set_count<&vetra::SettingOverrides::NSKIP, 0, vetra::kMaxPoints>},
    {"points", 0, required_argument, "=N", "analyse at most N points, or all (all)", set_points},
    {"start", 0, required_argument, "=TIME", "the time of point 1 (2011-07-01 or 2011-07-01T00:00)",
     set_start},
    {"uncertainty", 0, optional_argument, "[=B]",
     "also the sampling uncertainty of every NSE and KGE in\n"
     "the table, from B resamples of year blocks (1000)",
     set_uncertainty},
    {"seed", 0, required_argument, "=S", "the seed of the resamples (1)", set_seed},
    {"block", 0, required_argument, "=B",
     "the resampled blocks when the times are known:\n"
     "water-year (from October), water-year:MONTH or year",
     set_block},
    {"units", 0, required_argument, "=TEXT",
     "the unit of the flows on the HTML report's axes and in\n"
     "its table (flow)",
     [](CommandLine& line, const std::string&, const char* value) -> Problem {
       line.options.units = value;
       return std::nullopt;
     }},
    {"warmup", 0, required_argument, "=N",
     "leave the first N points of both files out of every\n"
     "statistic (0), counted from the start of --period",
     set_warmup},
    {"period", 0, required_argument, "=START/END",
     "every statistic over the points from START to END,\n"
     "dates or dates and times (2005-10-01/2010-09-30); an\n"
     "END date takes in its whole day; either may be left\n"
     "out (2005-10-01/)",
     set_period},
    {"missing", 0, required_argument, "=RULE",
     "what is missing: legacy (an observed flow of 0 or below\n"
     "at a station), nan (NaN, NA or an empty field only) or\n"
     "a number such as -9999 (that value and NaN) (legacy)",
     set_missing},
    {"by", 0, required_argument, "=P",
     "also the statistics per period P: year, water-year (from\n"
     "October), water-year:MONTH, month or season; repeatable;\n"
     "without times a year is 365 days from point 1",
     set_by},
    {"objective", 0, required_argument, "=NAME[:WHICH]",
     "also write one number: the statistic NAME (a\n"
     "column of the table) of location WHICH (a number or a\n"
     "name), or its mean, median, min or max over the\n"
     "locations with pairs (mean), alone on a line",
     set_objective},
    {"objective-file", 0, required_argument, "=FILE",
     "that number to FILE instead of standard output",
     set_file<&vetra::RunOptions::objective_path>},
    {"summary", 0, required_argument, "=FILE",
     "every statistic's mean, median, min and max over the\n"
     "locations with pairs to FILE (- for standard output)",
     set_file<&vetra::RunOptions::summary_path>},
    {"periods-csv", 0, required_argument, "=FILE",
     "write the statistics per location and period of --by\n"
     "to FILE (- for standard output)",
     set_file<&vetra::RunOptions::periods_path>},
    {"help", 'h', no_argument, "", "show this text",
     [](CommandLine& line, const std::string&, const char*) -> Problem {
       // The text is not shown at once: the rest of the line is still parsed, so a bad option
       // after --help is a usage error.
       line.help = true;
       return std::nullopt;
     }},
    {"version", 0, no_argument, "", "show the version",
     [](CommandLine& line, const std::string&, const char*) -> Problem {
       line.version = true;
       return std::nullopt;
     }},
};

// What getopt_long gives for the option of spec k: its short form, or a
// value above every character.
constexpr int option_value(size_t k) {
  // Short forms are characters, below 256, so the two kinds cannot meet. --directory gives 'C',
  // while --strict, at index 3, gives 259. The number changes when rows are added or moved, so
  // code should get it from here.
  return kOptionSpecs[k].short_name != 0 ? kOptionSpecs[k].short_name : 256 + static_cast<int>(k);
}

// getopt_long's table, from the specs, ended by a null entry.
struct OptionTable {
  // `count` is 0 when this body starts, as its default initialiser has run by then. It indexes
  // both the specs and the entries, so each entry carries the value option_value gives for its own
  // spec; read_command_line finds the spec again by that value.
  OptionTable() {
    for (const OptionSpec& spec : kOptionSpecs) {
      // A null flag pointer makes getopt_long return the value itself instead of storing it and
      // returning 0.
      entries[count] = {spec.name, spec.argument, nullptr, option_value(count)};
      ++count;
    }
    // getopt_long and the loops over kOptions below stop at the null name; the array has one
    // element more than there are specs to hold it.
    entries[count] = {nullptr, 0, nullptr, 0};
  }
  struct option entries[std::size(kOptionSpecs) + 1];
  size_t count = 0;
};
const OptionTable kOptionTable;
const struct option* const kOptions = kOptionTable.entries;

// getopt_long's short options: ':' first, so a missing value is told
// apart, then each short option with its ':' where it takes a value.
std::string short_options() {
  // With the rows above the result is ":C:yqh".
  std::string text = ":";
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.short_name == 0) continue;
    text += spec.short_name;
    // An optional value would need two colons here, but the one option that has it, --uncertainty,
    // has no short form.
    if (spec.argument == required_argument) text += ':';
  }
  return text;
}

// --help: each option's name from column 3 (its short form first) and its
// help from column 24, or two blanks after a longer name; every further
// line of the help from column 24.
std::string usage_text() {
  constexpr size_t kHelpColumn = 23;
  std::string text = kUsageHead;
  for (const OptionSpec& spec : kOptionSpecs) {
    std::string line =
        spec.short_name != 0 ? std::string("  -") + spec.short_name + ", " : "      ";
    line += std::string("--") + spec.name + spec.value_text;
    // The two blanks are counted in: "  -C, --directory=DIR" is 21 characters long, and 21 + 2
    // just fits the 23, so its help starts in line with the others. "      --long-columns=L,T,O,S"
    // has 28 and gets two blanks instead, which pushes its first help line to the right.
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
    const std::string_view help(spec.help);
    size_t at = 0;
    // A help text without a line end still goes through once, as the exit comes after the output.
    // From the second turn on, `line` starts anew with blanks only.
    for (bool first = true;; first = false) {
      const size_t end = help.find('\n', at);
      if (!first) line = std::string(kHelpColumn, ' ');
      line += help.substr(at, end == std::string_view::npos ? end : end - at);
      text += line + "\n";
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
  }
  return text + kUsageTail;
}

// The option getopt_long stopped at, as the user would name it: '--csv' for
// a long option (its whole name, however it was shortened), '-C' for a short
// one.
std::string option_name(const std::string& typed, int value) {
  // A shortened long option such as --cs has to be named in full, so the table is searched by
  // value, and the typed text tells only which kind of option it was.
  if (typed.rfind("--", 0) == 0) {
    for (const struct option* o = kOptions; o->name != nullptr; ++o)
      if (o->val == value) return std::string("'--") + o->name + "'";
  }
  return std::string("'-") + static_cast<char>(value) + "'";
}

// What is wrong with an option getopt_long refused.
std::string refused_option(const std::string& typed) {
  // For a short option getopt_long leaves the letter in optopt. For an unknown long one it leaves
  // no name, so the code below works out the reason again from the typed word.
  if (typed.rfind("--", 0) != 0) {
    return std::string("unknown option '-") + static_cast<char>(::optopt) + "'";
  }
  const size_t equals = typed.find('=');
  // The name lies between the dashes and any "=": for "--cvs=x", equals is 5 and 3 characters are
  // taken. Without one, npos as the count takes the rest.
  const std::string name = typed.substr(2, equals == std::string::npos ? equals : equals - 2);
  std::vector<const struct option*> matches;
  for (const struct option* o = kOptions; o->name != nullptr; ++o) {
    // A whole name outranks the longer names that begin with it, as --long does beside
    // --long-columns, and drops the matches gathered so far.
    if (name == o->name) {
      matches = {o};
      break;
    }
    if (std::string_view(o->name).starts_with(name)) matches.push_back(o);
  }
  if (matches.empty()) return "unknown option '--" + name + "'";
  if (matches.size() > 1) {
    std::string problem = "option '--" + name + "' is ambiguous:";
    for (size_t i = 0; i < matches.size(); ++i) {
      // For --re the message ends in "'--resin' or '--reservoirs'"; with three or more, commas
      // stand between the names up to the last two.
      problem += i == 0 ? " " : i + 1 < matches.size() ? ", " : " or ";
      problem += std::string("'--") + matches[i]->name + "'";
    }
    return problem;
  }
  // With one name found, the option exists and is not ambiguous, so what getopt_long refused is a
  // value given to an option that takes none, as in --quiet=1.
  return std::string("option '--") + matches.front()->name + "' doesn't allow an argument";
}

// The options into `environment` (and the -C directory as given into
// `directory`); the exit status when the command line ends the process
// (a usage error, --help, --version).
std::optional<int> read_command_line(int argc, char** argv, vetra::RunEnvironment& environment,
                                     std::optional<std::string>& directory) {
  CommandLine line{environment.options, directory};
  ::opterr = 0;
  for (;;) {
    // Taken before the call to see whether getopt_long moved on. Inside a bundle such as -yq it
    // stays on the same word until the last letter, and the word is then argv[previous]; otherwise
    // it is the one just before optind.
    const int previous = ::optind;
    static const std::string shorts = short_options();
    const int option = ::getopt_long(argc, argv, shorts.c_str(), kOptions, nullptr);
    if (option == -1) break;
    // The option as it was typed, for a diagnostic.
    const std::string typed = ::optind > previous ? argv[::optind - 1] : argv[previous];
    if (option == ':')
      return usage_error("option " + option_name(typed, ::optopt) + " needs a value");
    // The '?' of a refused option matches no spec, so running off the end of the table is how that
    // error is found.
    size_t k = 0;
    while (k < std::size(kOptionSpecs) && option_value(k) != option) ++k;
    if (k == std::size(kOptionSpecs)) return usage_error(refused_option(typed));
    const OptionSpec& spec = kOptionSpecs[k];
    if (const Problem problem = spec.set(line, std::string("--") + spec.name, ::optarg))
      return usage_error(*problem);
  }
  const bool help = line.help;
  const bool version = line.version;
  const char* const resampling_option = line.resampling_option;
  const bool long_columns_given = line.long_columns_given;
  // getopt_long moves words that are not options to the end of argv, so whatever is left from
  // optind on was not read as an option. None is taken, and the first is named.
  if (::optind < argc)
    return usage_error(std::string("unexpected argument '") + argv[::optind] + "'");
  const vetra::SettingOverrides& settings = environment.options.settings;
  // Each count was held to the limit by itself; this is about their sum, taken in 64 bits, and
  // only when both come from the command line.
  if (settings.NFLOW && settings.NRES &&
      int64_t{*settings.NFLOW} + *settings.NRES > vetra::kMostLocations)
    return usage_error("--reservoirs: " + std::to_string(*settings.NFLOW) + " stations and " +
                       std::to_string(*settings.NRES) + " reservoirs are more than the " +
                       std::to_string(vetra::kMostLocations) + " locations a run can hold");
  // These checks span several options, so they wait until all are read, whatever their order. They
  // are skipped for --help and --version, which then work beside an incomplete command line such
  // as "--by year --help".
  if (!help && !version) {
    const vetra::RunOptions& options = environment.options;
    if (!options.periods_path.empty() && options.by.empty())
      return usage_error("--periods-csv needs the periods: --by year, water-year, month or season");
    if (!options.by.empty() && options.periods_path.empty() && options.html_path.empty())
      return usage_error(
          "--by needs a table to show the periods in: --periods-csv FILE or --html FILE");
    if (!options.objective_path.empty() && options.objective_name.empty())
      return usage_error("--objective-file needs the number to write: --objective NAME[:WHICH]");
    if (!options.objective_name.empty()) {
      // The names to choose from are made from whether --uncertainty and --warmup are given, which
      // is why the name could not be checked in set_objective.
      const vetra::TableGroups groups(options.uncertainty_samples.has_value(), options.warmup > 0);
      const std::vector<std::string> names = vetra::summarised_column_names(groups);
      if (std::find(names.begin(), names.end(), options.objective_name) == names.end()) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        return usage_error("--objective: '" + options.objective_name +
                           "' is not a statistic of the table: " + list);
      }
    }
    // The two differ only when exactly one file is named; past this check, a test of observed_path
    // speaks for both.
    if (options.observed_path.empty() != options.simulated_path.empty())
      return usage_error(options.observed_path.empty()
                             ? "--simulated needs the observed flows: --observed FILE"
                             : "--observed needs the simulated flows: --simulated FILE");
    if (!options.observed_path.empty()) {
      if (!options.hyq_path.empty())
        return usage_error("--observed and --simulated are read in place of --hyq FILE");
      if (options.settings.NFLOW)
        return usage_error(
            "--observed and --simulated give the stations: their columns, not --stations");
      if (!options.settings.INTERVAL)
        return usage_error("--observed and --simulated need the interval: --interval I");
    }
    if (!options.long_path.empty()) {
      if (!options.hyq_path.empty() || !options.observed_path.empty())
        return usage_error(
            std::string("--long is read in place of ") +
            (options.hyq_path.empty() ? "--observed and --simulated" : "--hyq FILE"));
      if (options.settings.NFLOW)
        return usage_error("--long gives the stations: those of its rows, not --stations");
      if (!options.settings.INTERVAL) return usage_error("--long needs the interval: --interval I");
    }
    const vetra::NetcdfVariables& variables = options.netcdf;
    if (!options.netcdf_path.empty()) {
      if (!vetra::netcdf_support())
        return usage_error(
            "--netcdf: this build of vetra has no NetCDF support (it was built without "
            "netCDF-C, Debian's libnetcdf-dev)");
      if (!options.hyq_path.empty() || !options.observed_path.empty() || !options.long_path.empty())
        return usage_error(std::string("--netcdf is read in place of ") +
                           (!options.hyq_path.empty()        ? "--hyq FILE"
                            : !options.observed_path.empty() ? "--observed and --simulated"
                                                             : "--long FILE"));
      if (variables.observed.empty() || variables.simulated.empty())
        return usage_error(
            "--netcdf needs the variables of the flows: --obs-var NAME and --sim-var NAME");
      if (options.settings.NFLOW)
        return usage_error("--netcdf gives the stations: those of its variables, not --stations");
      if (!options.settings.INTERVAL)
        return usage_error("--netcdf needs the interval: --interval I");
    } else if (!variables.observed.empty() || !variables.simulated.empty() ||
               !variables.station.empty()) {
      // --netcdf was not given, so any of its three variables is left without a file. The first
      // one set is named, in the order observed, simulated, station.
      return usage_error(std::string(!variables.observed.empty()    ? "--obs-var"
                                     : !variables.simulated.empty() ? "--sim-var"
                                                                    : "--station-var") +
                         " names a variable of --netcdf FILE, which is not given");
    }
    if (long_columns_given && options.long_path.empty())
      return usage_error("--long-columns names the columns of --long FILE, which is not given");
    // Standard input holds one of the inputs at most, and then no answer.
    const std::pair<const char*, const std::string*> inputs[] = {
        {"--hyq", &options.hyq_path},           {"--resin", &options.resin_path},
        {"--observed", &options.observed_path}, {"--simulated", &options.simulated_path},
        {"--long", &options.long_path},         {"--netcdf", &options.netcdf_path}};
    // Names in the order of `inputs`, not of the command line; when there are more than two, only
    // the first two are named.
    std::vector<const char*> from_input;
    for (const auto& [name, path] : inputs)
      if (*path == "-") from_input.push_back(name);
    if (from_input.size() > 1)
      return usage_error(std::string(from_input[0]) + " - and " + from_input[1] +
                         " -: standard input holds one of the files, not both");
    // The tables give the stations, and need the interval.
    const bool tables = !options.observed_path.empty() || !options.long_path.empty() ||
                        !options.netcdf_path.empty();
    // Asking for the settings reads standard input, which the series takes up here. The tables are
    // exempt because each was held above to have --interval, and they bring the stations
    // themselves.
    if (!from_input.empty() && !options.keep_settings && !options.settings.complete() && !tables)
      return usage_error(std::string(from_input[0]) +
                         " -: standard input holds the series, so the settings cannot be asked "
                         "there: give -y, or --stations and --interval");
    // resampling_option is null when neither --seed nor --block was given, so a plain run passes.
    if (resampling_option != nullptr && !options.uncertainty_samples)
      return usage_error(std::string(resampling_option) +
                         " sets the resamples of --uncertainty, which is not asked for");
  }
  // --help wins when both are given. Up to here a bad option, a stray word or too many locations
  // still ended with status 2.
  if (help) return show(usage_text().c_str());
  if (version) return show("vetra " VETRA_VERSION " (Program VETRA, Oct. 25, 2011)\n");
  environment.options.given = argc > 1;
  return std::nullopt;
}

// SOURCE_DATE_EPOCH and VETRA_THREADS into `environment`: the clock of the
// date stamp, and the threads of every phase, decided here once. The exit
// status when a value is not valid.
std::optional<int> read_environment(vetra::RunEnvironment& environment) {
  // With the variable unset, the clock the environment came with is left alone.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr) {
    vetra::LocalTime time;
    switch (vetra::read_epoch(epoch, time)) {
      case vetra::EpochReading::kNotANumber:
        return run_failure(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + epoch);
      case vetra::EpochReading::kOutOfRange:
        return run_failure(
            std::string("SOURCE_DATE_EPOCH is out of range (after the year 9999): ") + epoch);
      case vetra::EpochReading::kSeconds:
        break;
    }
    // `time` is captured by value, since it ends with this block; the clock then gives the same
    // moment each time it is asked.
    environment.clock = [time] { return time; };
  }
  const char* thread_limit = std::getenv("VETRA_THREADS");
  const std::optional<int32_t> threads = vetra::run_threads(thread_limit, vetra::affinity_cores());
  if (!threads)
    return run_failure(std::string("VETRA_THREADS is not a positive integer: ") + thread_limit);
  environment.threads = *threads;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  vetra::RunEnvironment environment;
  std::optional<std::string> directory;
  // The command line comes first, so a usage error or --help ends the process before the
  // environment is read or any of the run's files is touched.
  if (const std::optional<int> status = read_command_line(argc, argv, environment, directory))
    return *status;
  if (const std::optional<int> status = read_environment(environment)) return *status;
  // Has to come before the directory is opened, or its descriptor could be 0, 1 or 2.
  keep_standard_streams_open();
  if (directory) {
    // O_PATH needs no permission to read the directory, and does not itself test the right to
    // search it, hence the faccessat. When -C is not given, dir_fd keeps its initial value.
    environment.dir_fd = ::open(directory->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A directory the run may not search cannot be run in at all.
    if (environment.dir_fd < 0 || ::faccessat(environment.dir_fd, ".", X_OK, 0) != 0) {
      // This is the error of whichever call failed: faccessat is not reached when open did not
      // succeed.
      const int error = errno;
      return run_failure("cannot open directory " + *directory + ": " + std::strerror(error));
    }
  }
  // --interval without --stations: the stations are counted from the header
  // of hyq.csv where no vetra_config.txt gives them (beside one, --interval
  // replaces its interval alone, as it always did).
  vetra::SettingOverrides& overrides = environment.options.settings;
  // Only whether the stat succeeds counts; what it fills in is not read. Any failure, and not just
  // a missing file, is taken as no vetra_config.txt.
  struct stat config;
  overrides.stations_from_header =
      !overrides.NFLOW && overrides.INTERVAL &&
      ::fstatat(environment.dir_fd, "vetra_config.txt", &config, 0) != 0;
  // A closed pipe on standard output, or a file grown beyond the limit of
  // `ulimit -f`, is a write failure with a diagnostic, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A run ended by a signal leaves no temporary file beside its targets.
  vetra::remove_temporary_files_on_signals();
  return vetra::run_vetra(environment);
}
