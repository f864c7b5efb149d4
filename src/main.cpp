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
  errno = 0;
  if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  return run_failure(std::string("cannot write standard output: ") +
                     (error != 0 ? std::strerror(error) : "write error"));
}

enum LongOnly {
  kCsv = 256,
  kHtml,
  kVersion,
  kUncertainty,
  kSeed,
  kStations,
  kReservoirs,
  kInterval,
  kSkip,
  kPoints,
  kStart,
  kStrict,
  kUnits,
  kBlock,
  kWarmup,
  kMissing,
  kBy,
  kPeriodsCsv,
  kObjective,
  kObjectiveFile,
  kSummary,
  kPeriod,
  kHyq,
  kResin,
  kObserved,
  kSimulated,
  kLong,
  kLongColumns,
  kNetcdf,
  kObsVar,
  kSimVar,
  kStationVar
};

// Every option, once: its long name, its short one (0: none), whether it
// takes a value, the value getopt_long gives for it, what --help shows
// after its name, and its help, a line per '\n'. getopt_long's table and
// --help are made from it, in this order.
struct OptionSpec {
  const char* name;
  char short_name;
  int argument;  // no_argument, required_argument, optional_argument
  int value;
  const char* value_text;  // "=FILE", "[=B]", "" for none
  const char* help;
};
constexpr OptionSpec kOptionSpecs[] = {
    {"directory", 'C', required_argument, 'C', "=DIR", "run in DIR as if started there"},
    {"yes", 'y', no_argument, 'y', "", "keep the settings of vetra_config.txt without asking"},
    {"quiet", 'q', no_argument, 'q', "",
     "write nothing to standard output but a table asked for\n"
     "there, and no \"Normal ending\" on standard error"},
    {"strict", 0, no_argument, kStrict, "",
     "fail the run (exit 1) on any warning about the input,\n"
     "before any statistics table is written"},
    {"csv", 0, required_argument, kCsv, "=FILE",
     "also write every location's statistics at full precision\n"
     "to FILE (- for standard output)"},
    {"html", 0, required_argument, kHtml, "=FILE",
     "also write a self-contained HTML report with every\n"
     "location's hydrograph, scatter plot and flow-duration\n"
     "curves to FILE (- for standard output)"},
    {"hyq", 0, required_argument, kHyq, "=FILE",
     "read the stations' series from FILE instead of hyq.csv\n"
     "(- for standard input)"},
    {"resin", 0, required_argument, kResin, "=FILE",
     "read the reservoirs' series from FILE instead of\n"
     "resin.csv (- for standard input)"},
    {"observed", 0, required_argument, kObserved, "=FILE",
     "read the stations' observed flows from FILE, a time\n"
     "column then a column per station, in place of hyq.csv"},
    {"simulated", 0, required_argument, kSimulated, "=FILE",
     "and their simulated flows from FILE, the columns\n"
     "matched by the names of the header lines (else by\n"
     "position)"},
    {"long", 0, required_argument, kLong, "=FILE",
     "read the stations' flows from FILE, a long table: a row\n"
     "per station and time, in any order, in place of hyq.csv"},
    {"long-columns", 0, required_argument, kLongColumns, "=L,T,O,S",
     "--long's columns: station, time, observed and\n"
     "simulated flow (location,time,obs,sim)"},
    {"netcdf", 0, required_argument, kNetcdf, "=FILE",
     "read the stations' flows from the NetCDF file FILE in\n"
     "place of hyq.csv: two variables (--obs-var, --sim-var)\n"
     "over (time, station) or (station, time)"},
    {"obs-var", 0, required_argument, kObsVar, "=NAME", "the observed flows' variable of --netcdf"},
    {"sim-var", 0, required_argument, kSimVar, "=NAME", "the simulated flows' variable"},
    {"station-var", 0, required_argument, kStationVar, "=NAME",
     "the variable of the stations' names or ids (that\n"
     "of the station dimension's name, if any)"},
    {"stations", 0, required_argument, kStations, "=N",
     "N streamflow stations; with --interval, no\n"
     "vetra_config.txt is read or written; left out with\n"
     "the interval given: the column pairs of hyq.csv's header"},
    {"reservoirs", 0, required_argument, kReservoirs, "=N",
     "N reservoirs (0 without vetra_config.txt)"},
    {"interval", 0, required_argument, kInterval, "=I", "daily (1) or hourly (2)"},
    {"skip", 0, required_argument, kSkip, "=N", "skip N leading records of hyq.csv (0)"},
    {"points", 0, required_argument, kPoints, "=N", "analyse at most N points, or all (all)"},
    {"start", 0, required_argument, kStart, "=TIME",
     "the time of point 1 (2011-07-01 or 2011-07-01T00:00)"},
    {"uncertainty", 0, optional_argument, kUncertainty, "[=B]",
     "also the sampling uncertainty of every NSE and KGE in\n"
     "the table, from B resamples of year blocks (1000)"},
    {"seed", 0, required_argument, kSeed, "=S", "the seed of the resamples (1)"},
    {"block", 0, required_argument, kBlock, "=B",
     "the resampled blocks when the times are known:\n"
     "water-year (from October), water-year:MONTH or year"},
    {"units", 0, required_argument, kUnits, "=TEXT",
     "the unit of the flows on the HTML report's axes and in\n"
     "its table (flow)"},
    {"warmup", 0, required_argument, kWarmup, "=N",
     "leave the first N points of both files out of every\n"
     "statistic (0), counted from the start of --period"},
    {"period", 0, required_argument, kPeriod, "=START/END",
     "every statistic over the points from START to END,\n"
     "dates or dates and times (2005-10-01/2010-09-30); an\n"
     "END date takes in its whole day; either may be left\n"
     "out (2005-10-01/)"},
    {"missing", 0, required_argument, kMissing, "=RULE",
     "what is missing: legacy (an observed flow of 0 or below\n"
     "at a station), nan (NaN, NA or an empty field only) or\n"
     "a number such as -9999 (that value and NaN) (legacy)"},
    {"by", 0, required_argument, kBy, "=P",
     "also the statistics per period P: year, water-year (from\n"
     "October), water-year:MONTH, month or season; repeatable;\n"
     "without times a year is 365 days from point 1"},
    {"objective", 0, required_argument, kObjective, "=NAME[:WHICH]",
     "also write one number: the statistic NAME (a\n"
     "column of the table) of location WHICH (a number or a\n"
     "name), or its mean, median, min or max over the\n"
     "locations with pairs (mean), alone on a line"},
    {"objective-file", 0, required_argument, kObjectiveFile, "=FILE",
     "that number to FILE instead of standard output"},
    {"summary", 0, required_argument, kSummary, "=FILE",
     "every statistic's mean, median, min and max over the\n"
     "locations with pairs to FILE (- for standard output)"},
    {"periods-csv", 0, required_argument, kPeriodsCsv, "=FILE",
     "write the statistics per location and period of --by\n"
     "to FILE (- for standard output)"},
    {"help", 'h', no_argument, 'h', "", "show this text"},
    {"version", 0, no_argument, kVersion, "", "show the version"},
};

// getopt_long's table, from the specs, ended by a null entry.
struct OptionTable {
  OptionTable() {
    for (const OptionSpec& spec : kOptionSpecs)
      entries[count++] = {spec.name, spec.argument, nullptr, spec.value};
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
  std::string text = ":";
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.short_name == 0) continue;
    text += spec.short_name;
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
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
    const std::string_view help(spec.help);
    size_t at = 0;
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
  if (typed.rfind("--", 0) == 0) {
    for (const struct option* o = kOptions; o->name != nullptr; ++o)
      if (o->val == value) return std::string("'--") + o->name + "'";
  }
  return std::string("'-") + static_cast<char>(value) + "'";
}

// What is wrong with an option getopt_long refused.
std::string refused_option(const std::string& typed) {
  if (typed.rfind("--", 0) != 0) {
    return std::string("unknown option '-") + static_cast<char>(::optopt) + "'";
  }
  const size_t equals = typed.find('=');
  const std::string name = typed.substr(2, equals == std::string::npos ? equals : equals - 2);
  std::vector<const struct option*> matches;
  for (const struct option* o = kOptions; o->name != nullptr; ++o) {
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
      problem += i == 0 ? " " : i + 1 < matches.size() ? ", " : " or ";
      problem += std::string("'--") + matches[i]->name + "'";
    }
    return problem;
  }
  return std::string("option '--") + matches.front()->name + "' doesn't allow an argument";
}

// A setting given as an option: a whole number from `least` to `most`
// (`all` the most, where it may be), or the usage error that says why not.
std::optional<int32_t> setting_value(const char* option, const char* text, int32_t least,
                                     int32_t most, bool all_allowed, std::string& problem) {
  if (all_allowed && std::string_view(text) == "all") return most;
  const std::optional<uint64_t> number = vetra::decimal_number(text);
  if (number && *number >= static_cast<uint64_t>(least) && *number <= static_cast<uint64_t>(most))
    return static_cast<int32_t>(*number);
  problem = std::string(option) + ": not a whole number from " + std::to_string(least) + " to " +
            std::to_string(most) + (all_allowed ? " or all" : "") + ": '" + text + "'";
  return std::nullopt;
}

// The most points --points and --warmup name.
constexpr int32_t kMostPoints = std::numeric_limits<int32_t>::max();

// The most resamples a run may ask for.
constexpr uint64_t kMostSamples = 1000000;

// The options into `environment` (and the -C directory as given into
// `directory`); the exit status when the command line ends the process
// (a usage error, --help, --version).
std::optional<int> read_command_line(int argc, char** argv, vetra::RunEnvironment& environment,
                                     std::optional<std::string>& directory) {
  bool help = false;
  bool version = false;
  // --seed and --block set what --uncertainty resamples.
  const char* resampling_option = nullptr;
  bool long_columns_given = false;
  ::opterr = 0;
  for (;;) {
    const int previous = ::optind;
    static const std::string shorts = short_options();
    const int option = ::getopt_long(argc, argv, shorts.c_str(), kOptions, nullptr);
    if (option == -1) break;
    // The option as it was typed, for a diagnostic.
    const std::string typed = ::optind > previous ? argv[::optind - 1] : argv[previous];
    switch (option) {
      case 'C':
        directory = ::optarg;
        environment.options.directory = ::optarg;
        break;
      case 'y':
        environment.options.keep_settings = true;
        break;
      case 'q':
        environment.options.quiet = true;
        break;
      case kStrict:
        environment.options.strict = true;
        break;
      case kCsv:
        if (*::optarg == '\0') return usage_error("option '--csv' needs a file name");
        environment.options.csv_path = ::optarg;
        break;
      case kHtml:
        if (*::optarg == '\0') return usage_error("option '--html' needs a file name");
        environment.options.html_path = ::optarg;
        break;
      case kHyq:
      case kResin: {
        const char* name = option == kHyq ? "--hyq" : "--resin";
        if (*::optarg == '\0')
          return usage_error(std::string("option '") + name + "' needs a file name");
        (option == kHyq ? environment.options.hyq_path : environment.options.resin_path) = ::optarg;
        break;
      }
      case kObserved:
      case kSimulated: {
        const char* name = option == kObserved ? "--observed" : "--simulated";
        if (*::optarg == '\0')
          return usage_error(std::string("option '") + name + "' needs a file name");
        (option == kObserved ? environment.options.observed_path
                             : environment.options.simulated_path) = ::optarg;
        break;
      }
      case kLong:
        if (*::optarg == '\0') return usage_error("option '--long' needs a file name");
        environment.options.long_path = ::optarg;
        break;
      case kLongColumns: {
        std::vector<std::string> names;
        const std::string_view text(::optarg);
        for (size_t at = 0;;) {
          const size_t comma = text.find(',', at);
          names.emplace_back(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
          if (comma == std::string_view::npos) break;
          at = comma + 1;
        }
        if (names.size() != 4 ||
            std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
          return usage_error(std::string("--long-columns: four column names LOC,TIME,OBS,SIM, "
                                         "such as location,time,obs,sim, not '") +
                             ::optarg + "'");
        environment.options.long_columns = {names[0], names[1], names[2], names[3]};
        long_columns_given = true;
        break;
      }
      case kNetcdf:
      case kObsVar:
      case kSimVar:
      case kStationVar: {
        const struct {
          int option;
          const char* name;
          std::string& value;
        } values[] = {{kNetcdf, "--netcdf", environment.options.netcdf_path},
                      {kObsVar, "--obs-var", environment.options.netcdf.observed},
                      {kSimVar, "--sim-var", environment.options.netcdf.simulated},
                      {kStationVar, "--station-var", environment.options.netcdf.station}};
        for (const auto& value : values) {
          if (value.option != option) continue;
          if (*::optarg == '\0')
            return usage_error(std::string("option '") + value.name + "' needs " +
                               (option == kNetcdf ? "a file name" : "a variable's name"));
          value.value = ::optarg;
        }
        break;
      }
      case kUncertainty: {
        uint64_t samples = 1000;
        if (::optarg != nullptr) {
          const std::optional<uint64_t> number = vetra::decimal_number(::optarg);
          if (!number || *number < 1 || *number > kMostSamples)
            return usage_error("option '--uncertainty' takes a number of resamples from 1 to " +
                               std::to_string(kMostSamples) + ", not '" + ::optarg + "'");
          samples = *number;
        }
        environment.options.uncertainty_samples = static_cast<int32_t>(samples);
        break;
      }
      case kSeed: {
        const std::optional<uint64_t> seed = vetra::decimal_number(::optarg);
        if (!seed)
          return usage_error(std::string("option '--seed' takes a whole number below 2^64, not '") +
                             ::optarg + "'");
        environment.options.seed = *seed;
        resampling_option = "--seed";
        break;
      }
      case kStations:
      case kReservoirs:
      case kSkip:
      case kPoints: {
        vetra::SettingOverrides& settings = environment.options.settings;
        struct Setting {
          const char* name;
          std::optional<int32_t>& value;
          int32_t least;
          int32_t most;
          bool all;
        };
        const Setting setting =
            option == kStations
                ? Setting{"--stations", settings.NFLOW, 0, vetra::kMostLocations, false}
            : option == kReservoirs
                ? Setting{"--reservoirs", settings.NRES, 0, vetra::kMostLocations, false}
            : option == kSkip ? Setting{"--skip", settings.NSKIP, 0, vetra::kMaxPoints, false}
                              : Setting{"--points", settings.NPOINTS, 1, kMostPoints, true};
        std::string problem;
        setting.value = setting_value(setting.name, ::optarg, setting.least, setting.most,
                                      setting.all, problem);
        if (!setting.value) return usage_error(problem);
        // All points: NPOINTS at the most a settings file may give, which
        // takes the whole of a record however long.
        if (option == kPoints) {
          environment.options.all_points = std::string_view(::optarg) == "all";
          if (environment.options.all_points) settings.NPOINTS = vetra::kMaxPoints;
        }
        break;
      }
      case kStart: {
        const std::optional<int64_t> start = vetra::parse_iso_time(::optarg);
        if (!start)
          return usage_error(std::string("--start: not a date (2011-07-01) or a date and time "
                                         "(2011-07-01T06:00): '") +
                             ::optarg + "'");
        environment.options.start_minutes = start;
        break;
      }
      case kInterval: {
        const std::string_view text(::optarg);
        if (text == "daily" || text == "1") {
          environment.options.settings.INTERVAL = 1;
        } else if (text == "hourly" || text == "2") {
          environment.options.settings.INTERVAL = 2;
        } else {
          return usage_error(std::string("--interval: daily, hourly, 1 or 2, not '") + ::optarg +
                             "'");
        }
        break;
      }
      case kBlock: {
        const std::optional<int32_t> month = vetra::parse_year_start(::optarg);
        if (!month)
          return usage_error(std::string("--block: water-year, water-year:MONTH (1 to 12) or year, "
                                         "not '") +
                             ::optarg + "'");
        environment.options.block_month = *month;
        resampling_option = "--block";
        break;
      }
      case kUnits:
        environment.options.units = ::optarg;
        break;
      case kWarmup: {
        std::string problem;
        const std::optional<int32_t> warmup =
            setting_value("--warmup", ::optarg, 0, kMostPoints, false, problem);
        if (!warmup) return usage_error(problem);
        environment.options.warmup = *warmup;
        break;
      }
      case kPeriod: {
        const std::optional<vetra::TimeWindow> window = vetra::parse_time_window(::optarg);
        if (!window)
          return usage_error(std::string("--period: not START/END, each a date (2005-10-01) or a "
                                         "date and time (2005-10-01T06:00), either one left "
                                         "out for an open end: '") +
                             ::optarg + "'");
        if (window->reversed())
          return usage_error("--period " + window->text() + ": START is after END");
        environment.options.period = *window;
        break;
      }
      case kMissing: {
        const std::optional<vetra::MissingRule> rule = vetra::missing_rule(::optarg);
        if (!rule)
          return usage_error(std::string("--missing: legacy, nan or a number (-9999), not '") +
                             ::optarg + "'");
        environment.options.missing = *rule;
        break;
      }
      case kBy: {
        const std::optional<vetra::PeriodBy> by = vetra::parse_period_by(::optarg);
        if (!by)
          return usage_error(
              std::string("--by: year, water-year, water-year:MONTH (1 to 12), month or season, "
                          "not '") +
              ::optarg + "'");
        std::vector<vetra::PeriodBy>& periods = environment.options.by;
        if (std::find(periods.begin(), periods.end(), *by) == periods.end()) periods.push_back(*by);
        break;
      }
      case kPeriodsCsv:
        if (*::optarg == '\0') return usage_error("option '--periods-csv' needs a file name");
        environment.options.periods_path = ::optarg;
        break;
      case kObjective: {
        const std::string_view text(::optarg);
        const size_t colon = text.find(':');
        environment.options.objective_name = std::string(text.substr(0, colon));
        const std::optional<vetra::ObjectiveWhich> which = vetra::parse_objective_which(
            colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1));
        if (environment.options.objective_name.empty() || !which)
          return usage_error(std::string("--objective: NAME or NAME:WHICH (a location's number "
                                         "or name, mean, median, min or max), not '") +
                             ::optarg + "'");
        environment.options.objective_which = *which;
        break;
      }
      case kObjectiveFile:
        if (*::optarg == '\0') return usage_error("option '--objective-file' needs a file name");
        environment.options.objective_path = ::optarg;
        break;
      case kSummary:
        if (*::optarg == '\0') return usage_error("option '--summary' needs a file name");
        environment.options.summary_path = ::optarg;
        break;
      case 'h':
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      case ':':
        return usage_error("option " + option_name(typed, ::optopt) + " needs a value");
      default:
        return usage_error(refused_option(typed));
    }
  }
  if (::optind < argc)
    return usage_error(std::string("unexpected argument '") + argv[::optind] + "'");
  const vetra::SettingOverrides& settings = environment.options.settings;
  if (settings.NFLOW && settings.NRES &&
      int64_t{*settings.NFLOW} + *settings.NRES > vetra::kMostLocations)
    return usage_error("--reservoirs: " + std::to_string(*settings.NFLOW) + " stations and " +
                       std::to_string(*settings.NRES) + " reservoirs are more than the " +
                       std::to_string(vetra::kMostLocations) + " locations a run can hold");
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
      const vetra::TableGroups groups(options.uncertainty_samples.has_value(), options.warmup > 0);
      const std::vector<std::string> names = vetra::summarised_column_names(groups);
      if (std::find(names.begin(), names.end(), options.objective_name) == names.end()) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        return usage_error("--objective: '" + options.objective_name +
                           "' is not a statistic of the table: " + list);
      }
    }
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
    std::vector<const char*> from_input;
    for (const auto& [name, path] : inputs)
      if (*path == "-") from_input.push_back(name);
    if (from_input.size() > 1)
      return usage_error(std::string(from_input[0]) + " - and " + from_input[1] +
                         " -: standard input holds one of the files, not both");
    // The tables give the stations, and need the interval.
    const bool tables = !options.observed_path.empty() || !options.long_path.empty() ||
                        !options.netcdf_path.empty();
    if (!from_input.empty() && !options.keep_settings && !options.settings.complete() && !tables)
      return usage_error(std::string(from_input[0]) +
                         " -: standard input holds the series, so the settings cannot be asked "
                         "there: give -y, or --stations and --interval");
    if (resampling_option != nullptr && !options.uncertainty_samples)
      return usage_error(std::string(resampling_option) +
                         " sets the resamples of --uncertainty, which is not asked for");
  }
  if (help) return show(usage_text().c_str());
  if (version) return show("vetra " VETRA_VERSION " (Program VETRA, Oct. 25, 2011)\n");
  environment.options.given = argc > 1;
  return std::nullopt;
}

// SOURCE_DATE_EPOCH and VETRA_THREADS into `environment`: the clock of the
// date stamp, and the threads of every phase, decided here once. The exit
// status when a value is not valid.
std::optional<int> read_environment(vetra::RunEnvironment& environment) {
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
  if (const std::optional<int> status = read_command_line(argc, argv, environment, directory))
    return *status;
  if (const std::optional<int> status = read_environment(environment)) return *status;
  keep_standard_streams_open();
  if (directory) {
    environment.dir_fd = ::open(directory->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A directory the run may not search cannot be run in at all.
    if (environment.dir_fd < 0 || ::faccessat(environment.dir_fd, ".", X_OK, 0) != 0) {
      const int error = errno;
      return run_failure("cannot open directory " + *directory + ": " + std::strerror(error));
    }
  }
  // --interval without --stations: the stations are counted from the header
  // of hyq.csv where no vetra_config.txt gives them (beside one, --interval
  // replaces its interval alone, as it always did).
  vetra::SettingOverrides& overrides = environment.options.settings;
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
