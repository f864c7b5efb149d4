#include "run/driver.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "common/block_threads.h"
#include "common/decimal_number.h"
#include "common/file_identity.h"
#include "common/open_file.h"
#include "common/printable_text.h"
#include "common/run_end.h"
#include "fits/location_fit.h"
#include "html/html_report.h"
#include "input/column_names.h"
#include "input/free_form_reader.h"
#include "input/long_table.h"
#include "input/netcdf_series.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "input/wide_tables.h"
#include "output/line_writer.h"
#include "output/output_channel.h"
#include "output/replacement_file.h"
#include "periods/period_plan.h"
#include "periods/period_statistics.h"
#include "periods/period_sums.h"
#include "report/fit_table.h"
#include "report/means_lines.h"
#include "report/period_table.h"
#include "report/read_messages.h"
#include "report/run_summary.h"
#include "report/statistics_tables.h"
#include "run/group_results.h"
#include "run/settings.h"
#include "signatures/location_signatures.h"
#include "statistics/location_metrics.h"
#include "store/missing_pairs.h"
#include "store/series_store.h"
#include "store/simulated_checks.h"
#include "times/point_times.h"
#include "times/time_window.h"

namespace vetra {
namespace {

const char* const kConsoleBanner[] = {
    "********************************************************",
    "*                                                      *",
    "*                                                      *",
    "*                                                      *",
    "*           Program VETRA   Oct. 25, 2011              *",
    "*                                                      *",
    "*                                                      *",
    "*                                                      *",
    "*                                                      *",
    "********************************************************",
};

const char* const kReportBanner[] = {
    "*****************************************************",
    "*                                                   *",
    "*                                                   *",
    "*                                                   *",
    "*         Program VETRA   Oct. 25, 2011             *",
    "*                                                   *",
    "*                                                   *",
    "*                                                   *",
    "*                                                   *",
    "*****************************************************",
};

// The date stamp of vetra.txt and the empty line after it.
constexpr LayoutTemplate kDateStampLayout =
    parse_template("' Created     :      ',A2,':',A2,':',A2,'  ',A2,'-',A2,'-',A4,/");

void write_banner(OutputChannel& channel, const char* const (&lines)[10]) {
  for (const char* line : lines) write_line(channel, {text_item(line)});
  write_line(channel, {});
}

// Opens a file of the run; -1 when it does not exist and `may_be_missing`.
// Never truncates it.
// `path` is the file's name relative to the run directory; `name`, how a
// failure calls it, when that is not `path`.
int open_checked(int dir_fd, const std::string& path, int flags, bool may_be_missing = false,
                 const char* name_of_file = nullptr) {
  const std::string name = name_of_file != nullptr ? name_of_file : path;
  int fd = open_without_waiting(dir_fd, path.c_str(), flags);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT && may_be_missing) return -1;
    fail_run("cannot open " + name + ": " + system_reason(error));
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail_run("cannot open " + name + ": " + system_reason(EISDIR));
  }
  return fd;
}

// Opens a file of the run whether or not it exists.
int open_run_file(int dir_fd, const std::string& name, int access) {
  return open_checked(dir_fd, name, access | O_CREAT);
}

// Whether a descriptor is open on a regular file: one that can be read
// through without waiting for a writer.
bool regular_file(int fd) {
  struct stat info;
  return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Where a table or report the command line asks for goes: nowhere when it
// asks for none, into one of the process's own standard streams for "-" or
// a name of the file one of them is open on (/dev/stdout, or the file
// standard output is redirected to), else to a file written aside and put
// in place at the end.
enum class Target { kNone, kStandardOutput, kStandardError, kFile };

// Whether `path` (relative to `dir_fd`, every link followed, the links of
// /proc/self/fd too) names the file the descriptor is open on.
bool names_descriptor(int dir_fd, const std::string& path, int fd) {
  struct stat named, open;
  return fd >= 0 && ::fstatat(dir_fd, path.c_str(), &named, 0) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

Target target_of(const RunEnvironment& environment, const std::string& path) {
  if (path.empty()) return Target::kNone;
  if (path == "-" || names_descriptor(environment.dir_fd, path, environment.output_fd))
    return Target::kStandardOutput;
  if (names_descriptor(environment.dir_fd, path, environment.error_fd))
    return Target::kStandardError;
  return Target::kFile;
}

// A table or report the command line asks for: its option, its path as
// given, where it goes, and the file written aside for it.
struct AsideOutput {
  explicit AsideOutput(const char* option) : option(option) {}
  const char* option;
  std::string path;
  Target target = Target::kNone;
  ReplacementFile file;
};

// Everything a run holds open.
struct RunFiles {
  explicit RunFiles(const RunEnvironment& environment)
      : standard_output(OutputChannel::stream(environment.output_fd, "standard output")),
        errors(OutputChannel::stream(environment.error_fd, "standard error")),
        input(environment.input_fd, "standard input", false),
        answers(input),
        quiet(environment.options.quiet) {}

  // The console lines: standard output, or nowhere in a quiet run.
  OutputChannel& console() { return quiet ? discarded_console : standard_output; }

  // The channel of a table or report asked for.
  OutputChannel& channel_of(AsideOutput& aside) {
    return aside.target == Target::kStandardOutput  ? standard_output
           : aside.target == Target::kStandardError ? errors
                                                    : aside.file.channel();
  }

  // vetra.txt and vetra_means.csv: written from their first line in the run
  // without options, as the legacy tool writes them; written aside in a run
  // given options, put in place with vetra_info.txt only when it succeeds.
  OutputChannel& report() { return report_aside.is_open() ? report_aside.channel() : report_file; }
  OutputChannel& means() { return means_aside.is_open() ? means_aside.channel() : means_file; }

  void close_all() {
    standard_output.flush();
    report_file.close();
    means_file.close();
    close_the_rest();
  }

  void close_quietly() noexcept {
    standard_output.close_quietly();
    report_file.close_quietly();
    means_file.close_quietly();
    close_the_rest();
  }

  // What closing cannot fail: the inputs, and the files written aside,
  // which a run that ends here leaves unwritten.
  void close_the_rest() noexcept {
    report_aside.abandon();
    means_aside.abandon();
    csv.file.abandon();
    html.file.abandon();
    periods.file.abandon();
    objective.file.abandon();
    summary.file.abandon();
    hyq.close();
    resin.close();
    if (info_fd >= 0) ::close(info_fd);
    info_fd = -1;
  }

  OutputChannel standard_output;
  OutputChannel discarded_console = OutputChannel::discarding("standard output");
  OutputChannel errors;
  RecordSource input;
  FreeFormReader answers;
  RecordSource hyq;
  RecordSource resin;
  OutputChannel report_file;
  OutputChannel means_file;
  ReplacementFile report_aside;
  ReplacementFile means_aside;
  // The statistics table, the HTML report and the table of statistics per
  // period, each when asked for.
  AsideOutput csv{"--csv"};
  AsideOutput html{"--html"};
  AsideOutput periods{"--periods-csv"};
  // The number of --objective and the table of --summary.
  AsideOutput objective{"--objective"};
  AsideOutput summary{"--summary"};
  // Every one of them: each is opened early, checked against the others and
  // the run's files, and put in place last, in this order.
  std::array<AsideOutput*, 5> asides() { return {&csv, &html, &periods, &objective, &summary}; }
  int info_fd = -1;
  // The series of --observed and --simulated or of --long, made into the
  // records of hyq.csv: the stations they hold, whether a header line names
  // them, what the stations are counted from (for a usage error when they
  // hold none), and the warnings of what they do not match in.
  struct MadeRecords {
    int32_t stations = 0;
    bool named = false;
    std::string source;
    std::vector<std::string> warnings;
  };
  std::optional<MadeRecords> made;
  bool quiet;
  // What the run is doing, for a diagnostic that must say where it failed.
  std::string activity = "starting the run";
};

// An output of the run written aside, its older content kept until the run
// puts it in place.
void open_aside(ReplacementFile& file, int dir_fd, const char* name) {
  if (int error = file.create(dir_fd, name); error != 0)
    fail_run(std::string("cannot open ") + name + ": " + system_reason(error));
}

// An input a run given options never creates: it must exist, or else it
// fails the run (`needed`) or is left closed.
void open_input_file(RecordSource& source, int dir_fd, const char* name, bool needed) {
  const int fd = open_checked(dir_fd, name, O_RDONLY, !needed);
  if (fd >= 0) source.open(fd, name, true);
}

// A file the command line names, as the run's lines name it: after the -C
// directory when it is relative.
std::string shown_path(const RunOptions& options, const std::string& path) {
  if (options.directory.empty() || path.empty() || path.front() == '/') return path;
  std::string directory = options.directory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory == "/" ? "/" + path : directory + "/" + path;
}

// The whole of a file of the run, or of standard input for "-".
std::string whole_file(const RunEnvironment& environment, const std::string& path) {
  const bool standard_input = path == "-";
  const std::string shown = shown_path(environment.options, path);
  const int fd = standard_input
                     ? environment.input_fd
                     : open_checked(environment.dir_fd, path, O_RDONLY, false, shown.c_str());
  std::string text;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (!standard_input) ::close(fd);
      fail_run("cannot read " + (standard_input ? std::string("standard input") : shown) + ": " +
               system_reason(error));
    }
    text.append(block, static_cast<size_t>(got));
  }
  if (!standard_input) ::close(fd);
  return text;
}

// What the wide tables do not match in, as warnings.
std::vector<std::string> table_warnings(const RunOptions& options, const InterleavedTables& found) {
  std::vector<std::string> lines;
  const std::string both =
      "--observed " + options.observed_path + " and --simulated " + options.simulated_path + ": ";
  const auto quoted_list = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
    return list;
  };
  if (found.header_in_one)
    lines.push_back(both +
                    "only one of the tables has a header line; the columns are matched "
                    "by position");
  if (!found.only_observed.empty())
    lines.push_back(both + quoted_list(found.only_observed) +
                    (found.only_observed.size() == 1 ? " is" : " are") +
                    " only in the observed table, and left out");
  if (!found.only_simulated.empty())
    lines.push_back(both + quoted_list(found.only_simulated) +
                    (found.only_simulated.size() == 1 ? " is" : " are") +
                    " only in the simulated table, and left out");
  if (!found.named && found.observed_values != found.simulated_values)
    lines.push_back(both + "the observed table has " + std::to_string(found.observed_values) +
                    " columns of values, the simulated one " +
                    std::to_string(found.simulated_values) + "; the run takes the first " +
                    std::to_string(found.locations));
  if (found.observed_points != found.simulated_points)
    lines.push_back(both + "the observed table has " + std::to_string(found.observed_points) +
                    " points, the simulated one " + std::to_string(found.simulated_points) +
                    "; the run takes the first " +
                    std::to_string(std::min(found.observed_points, found.simulated_points)));
  if (found.time_mismatches > 0)
    lines.push_back(both + "the times of " + std::to_string(found.time_mismatches) +
                    (found.time_mismatches == 1 ? " point differ" : " points differ") +
                    ", the first at point " + std::to_string(found.first_mismatch) + ": '" +
                    found.observed_time + "' observed, '" + found.simulated_time + "' simulated");
  return lines;
}

// What a long table does not match in, as warnings.
std::vector<std::string> long_table_warnings(const RunOptions& options, const LongTable& found) {
  std::vector<std::string> lines;
  if (found.duplicates > 0)
    lines.push_back(
        "--long " + options.long_path + ", line " + std::to_string(found.duplicate_line) +
        ": location '" + found.duplicate_location + "' at '" + found.duplicate_time +
        "' again (line " + std::to_string(found.duplicated_line) + " gave it first, and is taken)" +
        (found.duplicates > 1 ? " (" + std::to_string(found.duplicates) + " rows in all)"
                              : std::string()));
  return lines;
}

// Records of hyq.csv made in memory, written part by part into a file of
// memory that becomes the source of hyq.csv.
class MadeRecordsFile {
 public:
  MadeRecordsFile() : fd_(::memfd_create("vetra-tables", MFD_CLOEXEC)) {
    if (fd_ < 0) fail_run("cannot hold the tables in memory: " + system_reason(errno));
  }
  ~MadeRecordsFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MadeRecordsFile(const MadeRecordsFile&) = delete;
  MadeRecordsFile& operator=(const MadeRecordsFile&) = delete;

  void put(std::string_view part) {
    for (size_t at = 0; at < part.size();) {
      const ssize_t put = ::write(fd_, part.data() + at, part.size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        fail_run("cannot hold the tables in memory: " + system_reason(put < 0 ? errno : ENOSPC));
      at += static_cast<size_t>(put);
    }
  }

  // The records, from their first line, as the source of hyq.csv.
  void open_as_hyq(RunFiles& files) {
    ::lseek(fd_, 0, SEEK_SET);
    files.hyq.open(fd_, "hyq.csv", true);
    fd_ = -1;
  }

 private:
  int fd_;
};

void hold_records(RunFiles& files, std::string records) {
  MadeRecordsFile file;
  file.put(records);
  records = std::string();
  file.open_as_hyq(files);
}

// The wide tables of --observed and --simulated as the records of hyq.csv,
// which the source reads from memory.
void open_wide_tables(RunFiles& files, const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  InterleavedTables tables = interleave_tables(whole_file(environment, options.observed_path),
                                               whole_file(environment, options.simulated_path));
  files.made = RunFiles::MadeRecords{
      tables.locations, tables.named,
      "--observed " + options.observed_path + " and --simulated " + options.simulated_path,
      table_warnings(options, tables)};
  hold_records(files, std::move(tables.records));
}

// The long table of --long as the records of hyq.csv. A table without the
// columns named, or with a row that cannot be read, fails the run.
void open_long_table(RunFiles& files, const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  LongTable table =
      interleave_long_table(whole_file(environment, options.long_path), options.long_columns);
  const std::string name = "--long " + options.long_path;
  if (!table.absent_columns.empty()) {
    std::string list;
    for (const std::string& column : table.absent_columns)
      list += (list.empty() ? "'" : ", '") + column + "'";
    stop_run("Try 'vetra --help' for more information.", 2,
             name + ": its header line has no column " + list +
                 " (--long-columns names the columns of the location, the time, the observed "
                 "and the simulated value)");
  }
  if (table.bad_line > 0)
    fail_run(name + ", line " + std::to_string(table.bad_line) + ": " + table.bad_row);
  files.made =
      RunFiles::MadeRecords{table.locations, true, name, long_table_warnings(options, table)};
  hold_records(files, std::move(table.records));
}

// The flows of --netcdf as the records of hyq.csv. A file that cannot be
// read as one fails the run, with the library's reason.
void open_netcdf(RunFiles& files, const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  const std::string name = "--netcdf " + options.netcdf_path;
  const bool hourly = is_hourly(options.settings.INTERVAL.value_or(1));
  MadeRecordsFile records;
  const RecordSink put = [&records](std::string_view part) { records.put(part); };
  NetcdfSeries series;
  if (options.netcdf_path == "-") {
    const std::string contents = whole_file(environment, "-");
    series = netcdf_records("standard input", &contents, options.netcdf, hourly,
                            environment.threads, put);
  } else {
    // Opened here, relative to the run directory, and read by the library
    // through the descriptor.
    const std::string shown = shown_path(options, options.netcdf_path);
    const int fd =
        open_checked(environment.dir_fd, options.netcdf_path, O_RDONLY, false, shown.c_str());
    try {
      series = netcdf_records("/proc/self/fd/" + std::to_string(fd), nullptr, options.netcdf,
                              hourly, environment.threads, put);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  if (!series.failure.empty()) fail_run(name + ": " + series.failure);
  files.made = RunFiles::MadeRecords{series.stations, series.named, name, {}};
  records.open_as_hyq(files);
}

// A series file of a run given options: `name` (hyq.csv, resin.csv), or
// `path` when the command line names it otherwise, standard input for "-".
// The source keeps the file's own name: the lines of the run tell the one
// given (with_run_directory).
void open_series_file(RecordSource& source, const RunEnvironment& environment, const char* name,
                      const std::string& path, bool needed) {
  if (path.empty()) return open_input_file(source, environment.dir_fd, name, needed);
  if (path == "-") return source.open(environment.input_fd, name, false);
  const int fd = open_checked(environment.dir_fd, path, O_RDONLY, !needed, name);
  if (fd >= 0) source.open(fd, name, true);
}

// Whether the run needs resin.csv: the settings have reservoirs. A run
// given options opens it without creating it, and fails here, before any
// file is made, when vetra_config.txt is kept and says it is needed; when
// the settings are still to be asked, once they are known (require_inflows).
// `reservoirs` is what vetra_config.txt says, when it can be read.
void open_run_files(RunFiles& files, const RunEnvironment& environment,
                    std::optional<int32_t> reservoirs) {
  const RunOptions& options = environment.options;
  const int dir_fd = environment.dir_fd;
  if (options.given && (!options.observed_path.empty() || !options.long_path.empty() ||
                        !options.netcdf_path.empty())) {
    if (!options.netcdf_path.empty()) {
      open_netcdf(files, environment);
    } else if (!options.long_path.empty()) {
      open_long_table(files, environment);
    } else {
      open_wide_tables(files, environment);
    }
    open_series_file(files.resin, environment, "resin.csv", options.resin_path,
                     reservoirs.value_or(0) > 0);
  } else if (options.given) {
    open_series_file(files.hyq, environment, "hyq.csv", options.hyq_path, true);
    open_series_file(files.resin, environment, "resin.csv", options.resin_path,
                     reservoirs.value_or(0) > 0);
  } else {
    files.hyq.open(open_run_file(dir_fd, "hyq.csv", O_RDONLY), "hyq.csv", true);
    files.resin.open(open_run_file(dir_fd, "resin.csv", O_RDONLY), "resin.csv", true);
  }
  if (options.given) {
    // The outputs of the run are written aside: a run that fails or is
    // refused leaves the older ones whole, and makes no vetra_info.txt.
    open_aside(files.report_aside, dir_fd, "vetra.txt");
    open_aside(files.means_aside, dir_fd, "vetra_means.csv");
    return;
  }
  files.report_file =
      OutputChannel::rewritten_file(open_run_file(dir_fd, "vetra.txt", O_WRONLY), "vetra.txt");
  files.info_fd = open_run_file(dir_fd, "vetra_info.txt", O_RDONLY);
}

// The outputs of a run given options that succeeded put in place, and
// vetra_info.txt created empty where it is missing.
void put_run_outputs_in_place(RunFiles& files, int dir_fd) {
  for (ReplacementFile* file : {&files.report_aside, &files.means_aside}) {
    if (!file->is_open()) continue;
    if (int error = file->put_in_place(); error != 0)
      fail_run("cannot write " + file->channel().name() + ": " + system_reason(error));
  }
  if (files.info_fd < 0) {
    files.info_fd = open_run_file(dir_fd, "vetra_info.txt", O_RDONLY);
  }
}

// A run given options whose settings have reservoirs needs resin.csv.
void require_inflows(RunFiles& files, const RunEnvironment& environment,
                     const RunSettings& settings) {
  if (settings.NRES > 0 && files.resin.descriptor() < 0)
    open_series_file(files.resin, environment, "resin.csv", environment.options.resin_path, true);
}

// The reservoirs vetra_config.txt holds, read ahead for a run that keeps
// it: nothing when it cannot be read (the settings phase then says why).
std::optional<int32_t> kept_reservoirs(RunFiles& files, const RunEnvironment& environment) {
  const SettingOverrides& overrides = environment.options.settings;
  if (!environment.options.given) return std::nullopt;
  // Settings of the command line alone: no file to read.
  if (overrides.complete()) return overrides.NRES.value_or(0);
  if (!environment.options.keep_settings) return std::nullopt;
  // A named pipe is read once, by the settings phase.
  struct stat info;
  if (::fstatat(environment.dir_fd, "vetra_config.txt", &info, 0) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  OutputChannel console = OutputChannel::discarding("standard output");
  OutputChannel report = OutputChannel::discarding("vetra.txt");
  OutputChannel diagnostics = OutputChannel::discarding("standard error");
  try {
    return obtain_run_settings({environment.dir_fd, console, files.answers, report, diagnostics},
                               true, overrides)
        .NRES;
  } catch (const RunStop&) {
  } catch (const RunFailure&) {
  }
  return std::nullopt;
}

// The table and report files are opened with the run's files, so a place
// that cannot take them fails the run before any series record is read.
void open_replacement_file(AsideOutput& aside, int dir_fd) {
  if (aside.target != Target::kFile) return;
  if (int error = aside.file.create(dir_fd, aside.path); error != 0)
    fail_run("cannot open " + aside.path + ": " +
             (aside.file.new_file_refused()
                  ? "its directory takes no new files (the output is written to a new file "
                    "beside it, then renamed over it)"
                  : system_reason(error)));
}

// Writes out a table or report written aside, not yet in its place.
void finish_aside(AsideOutput& aside) {
  if (aside.target != Target::kFile) return;
  if (int error = aside.file.finish(false); error != 0)
    fail_run("cannot write " + aside.path + ": " + system_reason(error));
}

// Puts a finished table or report in its place.
void put_aside_in_place(AsideOutput& aside) {
  if (aside.target != Target::kFile) return;
  if (int error = aside.file.put_in_place(); error != 0)
    fail_run("cannot write " + aside.path + ": " + system_reason(error));
}

// --yes keeps the settings of vetra_config.txt: a run without them fails
// before any file is made, saying why the file could not be seen.
void require_settings_file(int dir_fd) {
  struct stat info;
  if (::fstatat(dir_fd, "vetra_config.txt", &info, 0) == 0) return;
  const int error = errno;
  if (error == ENOENT)
    fail_run("--yes needs the settings in vetra_config.txt, which does not exist");
  fail_run("cannot open vetra_config.txt: " + system_reason(error));
}

// The run's own files, which a table or report must never replace, and
// what each is to the run.
struct RunFileRole {
  const char* name;
  const char* role;
};
constexpr RunFileRole kRunFileRoles[] = {
    {"hyq.csv", "an input of the run"},          {"resin.csv", "an input of the run"},
    {"vetra_config.txt", "an input of the run"}, {"vetra.txt", "an output of the run"},
    {"vetra_means.csv", "an output of the run"}, {"vetra_info.txt", "a file of the run"},
};

// Where each table and report asked for goes. One that would overwrite one
// of the run's files, or go where another one goes, fails the run before
// anything is written.
void place_aside_targets(RunFiles& files, const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  files.csv.path = options.csv_path;
  files.html.path = options.html_path;
  files.periods.path = options.periods_path;
  // The number goes to standard output unless --objective-file names a file.
  files.objective.path = options.objective_name.empty()   ? std::string()
                         : options.objective_path.empty() ? std::string("-")
                                                          : options.objective_path;
  if (!options.objective_path.empty()) files.objective.option = "--objective-file";
  files.summary.path = options.summary_path;
  const std::array<AsideOutput*, 5> targets = files.asides();
  constexpr int kTargets = static_cast<int>(targets.size());
  FileIdentity identities[kTargets];
  for (int i = 0; i < kTargets; ++i) {
    AsideOutput& target = *targets[i];
    target.target = target_of(environment, target.path);
    if (target.target != Target::kFile) continue;
    identities[i] = identify_file(environment.dir_fd, target.path);
    for (const RunFileRole& file : kRunFileRoles) {
      // The series files under the names the command line gives them.
      const std::string_view name(file.name);
      const std::string& renamed = name == "hyq.csv"     ? options.hyq_path
                                   : name == "resin.csv" ? options.resin_path
                                                         : std::string();
      if (renamed == "-") continue;
      const std::string path = renamed.empty() ? std::string(name) : renamed;
      if (same_file(identities[i], identify_file(environment.dir_fd, path)))
        fail_run(std::string(target.option) + " " + target.path + " would overwrite " + file.role);
    }
    // The tables read in place of hyq.csv.
    for (const std::string* input : {&options.observed_path, &options.simulated_path,
                                     &options.long_path, &options.netcdf_path}) {
      if (input->empty() || *input == "-") continue;
      if (same_file(identities[i], identify_file(environment.dir_fd, *input)))
        fail_run(std::string(target.option) + " " + target.path +
                 " would overwrite an input of the run");
    }
  }
  // Two into one standard stream would run together there; two regular
  // files (or names of files still to be made) that are one: the second
  // would replace the first. A device or a pipe takes both.
  for (int i = 0; i < kTargets; ++i)
    for (int k = i + 1; k < kTargets; ++k) {
      const AsideOutput& one = *targets[i];
      const AsideOutput& other = *targets[k];
      if (one.target == Target::kNone || one.target != other.target) continue;
      const bool both_files = (!identities[i].exists || identities[i].regular) &&
                              (!identities[k].exists || identities[k].regular);
      if (one.target != Target::kFile || (both_files && same_file(identities[i], identities[k])))
        fail_run(std::string(one.option) + " " + one.path + " and " + other.option + " " +
                 other.path + " name the same file");
    }
}

// The name the report gives the run directory: as given with -C, else the
// working directory's path.
std::string run_directory_name(const RunOptions& options) {
  if (!options.directory.empty()) return options.directory;
  std::string path(4096, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

// The fields of the date stamp. CDAY is yyyymmdd and TIME hhmmss.sss; the
// stamp shows hh:mm:ss, then dd-mm-yyyy.
struct DateStamp {
  std::string hour, minute, second, day, month, year;
};

DateStamp date_stamp_of(const LocalTime& time) {
  char cday[16];
  char clock_time[16];
  std::snprintf(cday, sizeof cday, "%04d%02d%02d", time.year % 10000, time.month % 100,
                time.day % 100);
  std::snprintf(clock_time, sizeof clock_time, "%02d%02d%02d.%03d", time.hour % 100,
                time.minute % 100, time.second % 100, time.millisecond % 1000);
  const std::string_view day(cday, 8);
  const std::string_view hms(clock_time, 10);
  return {std::string(hms.substr(0, 2)), std::string(hms.substr(2, 2)),
          std::string(hms.substr(4, 2)), std::string(day.substr(6, 2)),
          std::string(day.substr(4, 2)), std::string(day.substr(0, 4))};
}

// What the reading found that the rest of the run goes on with.
struct SeriesFindings {
  SeriesCounts counts;
  // In a run given options: the names of locations 1..NLOC from the header
  // lines (empty where there is none), and the points' times when known.
  std::vector<std::string> names;
  std::optional<PointTimes> times;
  // Where the window of --period lies among the points read, when the
  // times are known.
  std::optional<WindowPoints> window;
};

// The names of locations 1..NLOC the header lines gave.
std::vector<std::string> names_of(const RunSettings& settings, const SeriesReadOutcome& found) {
  std::vector<std::string> names = found.flow_names;
  names.resize(static_cast<size_t>(std::max(settings.NFLOW, 0)));
  names.insert(names.end(), found.inflow_names.begin(), found.inflow_names.end());
  names.resize(static_cast<size_t>(std::max(location_count(settings), 0)));
  return names;
}

// What the table says of each location beside its statistics, in a run
// given options: its name, from the header line of hyq.csv that NSKIP
// skips (stations) or the header of resin.csv (reservoirs), and the times of its first and last
// pair when the points' times are known. Empty where there is none.
struct LocationLabels {
  std::vector<std::string> name, first, last;
  std::optional<PointTimes> times = std::nullopt;  // of the points, when known
  int32_t points = 0;                              // the points every statistic covers
  LocationResults results(const LocationTables& tables, const LocationFit& fit, bool hourly,
                          size_t k) const {
    return {tables, fit, hourly, name[k], first[k], last[k], points};
  }
};

LocationLabels location_labels(const RunEnvironment& environment, const RunSettings& settings,
                               const SeriesFindings& found, const std::vector<LocationFit>& fits,
                               int32_t points) {
  const size_t count = fits.size();
  LocationLabels labels{std::vector<std::string>(count), std::vector<std::string>(count),
                        std::vector<std::string>(count)};
  labels.points = points;
  if (!environment.options.given) return labels;
  for (size_t k = 0; k < count && k < found.names.size(); ++k) labels.name[k] = found.names[k];
  labels.times = found.times;
  if (found.times) {
    const bool hourly = is_hourly(settings.INTERVAL);
    for (size_t k = 0; k < count; ++k) {
      if (fits[k].first_point < 1) continue;
      labels.first[k] = time_text(found.times->at(fits[k].first_point), hourly);
      labels.last[k] = time_text(found.times->at(fits[k].last_point), hourly);
    }
  }
  return labels;
}

// Whether the statistics may cover fewer points than were read: the table
// then says how many they cover.
bool covers_fewer_points(const RunOptions& options) {
  return options.warmup > 0 || options.period.has_value();
}

struct ReportFacts {
  const RunSettings& settings;
  const SeriesCounts& counts;
  const SummaryMeans& means;
  const SeriesStore& store;
  const StatisticsScope& scope;
  const std::vector<LocationFit>& fits;
  const LocationTables& tables;
  const LocationLabels& labels;
  std::string date_stamp;
  std::vector<LocationYears> yearly = {}, monthly = {}, seasonal = {};
  std::string period = {};  // the window of --period, for the report's table of the run
};

// The first month of the report's wettest and driest years: that of the
// first --by of years or water years; else, under --uncertainty, that of
// the resampled blocks (--block); else January.
int32_t report_year_start(const RunOptions& options) {
  for (const PeriodBy& by : options.by) {
    if (by.kind == PeriodKind::kYear) return 1;
    if (by.kind == PeriodKind::kWaterYear) return by.month;
  }
  return options.uncertainty_samples ? options.block_month : 1;
}

// Where a run given options read its series from, when not from hyq.csv
// and resin.csv: the options and their files as given ("-" standard
// input); empty otherwise.
std::string series_read_text(const RunOptions& options) {
  const auto named = [](const std::string& path) {
    return path == "-" ? std::string("standard input") : path;
  };
  std::string text;
  if (!options.netcdf_path.empty()) {
    text = "--netcdf " + named(options.netcdf_path) + " (" + options.netcdf.observed + ", " +
           options.netcdf.simulated + ")";
  } else if (!options.long_path.empty()) {
    text = "--long " + named(options.long_path);
  } else if (!options.observed_path.empty()) {
    text = "--observed " + named(options.observed_path) + " and --simulated " +
           named(options.simulated_path);
  } else if (!options.hyq_path.empty()) {
    text = "--hyq " + named(options.hyq_path);
  }
  if (!options.resin_path.empty())
    text += (text.empty() ? "" : "; ") + std::string("--resin ") + named(options.resin_path);
  return text;
}

void write_html_report_file(RunFiles& files, const RunEnvironment& environment,
                            const ReportFacts& facts, WorkerPool& helpers) {
  const std::string& path = environment.options.html_path;
  if (path.empty()) return;
  const TableGroups groups(environment.options.uncertainty_samples.has_value(),
                           covers_fewer_points(environment.options));
  HtmlReportInput input{.run_directory = run_directory_name(environment.options),
                        .date_stamp = facts.date_stamp,
                        .NFLOW = facts.settings.NFLOW,
                        .NRES = facts.settings.NRES,
                        .INTERVAL = facts.settings.INTERVAL,
                        .NSKIP = facts.settings.NSKIP,
                        .NPOINTS = facts.settings.NPOINTS,
                        .NFLOWPTS = facts.counts.NFLOWPTS,
                        .NRESPTS = facts.counts.NRESPTS,
                        .NDATAPTS = facts.scope.NDATAPTS,
                        .MEANNASH = facts.means.MEANNASH,
                        .MEANR2 = facts.means.MEANR2,
                        .MEANABSDV = facts.means.MEANABSDV,
                        .store = facts.store,
                        .scope = facts.scope,
                        .fits = facts.fits,
                        .tables = facts.tables,
                        .columns = fit_table_columns(groups),
                        .rows = {},
                        .units = environment.options.units,
                        .threads = environment.threads,
                        .helpers = &helpers};
  input.yearly = facts.yearly;
  input.monthly = facts.monthly;
  input.seasonal = facts.seasonal;
  input.year_start_month = report_year_start(environment.options);
  input.period = facts.period;
  input.series_read = series_read_text(environment.options);
  input.names = facts.labels.name;
  input.times = facts.labels.times;
  input.rows.reserve(facts.fits.size());
  const bool hourly = is_hourly(facts.settings.INTERVAL);
  for (size_t k = 0; k < facts.fits.size(); ++k)
    input.rows.push_back(
        fit_table_fields(facts.labels.results(facts.tables, facts.fits[k], hourly, k), groups));
  write_html_report(files.channel_of(files.html), input);
  finish_aside(files.html);
}

void write_fit_table(RunFiles& files, const RunEnvironment& environment,
                     const std::vector<LocationFit>& fits, const LocationTableGroups& tables,
                     bool hourly, const LocationLabels& labels) {
  const std::string& path = environment.options.csv_path;
  if (path.empty()) return;
  const TableGroups groups(environment.options.uncertainty_samples.has_value(),
                           covers_fewer_points(environment.options));
  OutputChannel& table = files.channel_of(files.csv);
  table.put(fit_table_header(groups));
  for (size_t k = 0; k < fits.size(); ++k)
    table.put(
        fit_table_line(labels.results(tables.of(fits[k].location), fits[k], hourly, k), groups));
  finish_aside(files.csv);
}

// Whether the run computes the full-precision fits: a table, the report,
// the objective or the summary shows them.
bool needs_fits(const RunOptions& options) {
  return !options.csv_path.empty() || !options.html_path.empty() ||
         !options.objective_name.empty() || !options.summary_path.empty();
}

// The number of --objective and the table of --summary, each where asked.
void write_run_summaries(RunFiles& files, const RunEnvironment& environment,
                         const std::vector<LocationFit>& fits, const LocationTableGroups& tables,
                         bool hourly, const LocationLabels& labels) {
  const RunOptions& options = environment.options;
  if (options.objective_name.empty() && options.summary_path.empty()) return;
  const TableGroups groups(options.uncertainty_samples.has_value(), options.warmup > 0);
  std::vector<LocationResults> locations;
  locations.reserve(fits.size());
  for (size_t k = 0; k < fits.size(); ++k)
    locations.push_back(labels.results(tables.of(fits[k].location), fits[k], hourly, k));
  if (!options.objective_name.empty()) {
    const StatisticColumn* column = find_statistic_column(options.objective_name);
    std::string problem;
    const std::optional<double> value =
        column ? objective_value(*column, options.objective_which, locations, problem)
               : std::nullopt;
    if (!value) fail_run(problem);
    files.channel_of(files.objective).put(objective_line(*value));
    finish_aside(files.objective);
  }
  if (!options.summary_path.empty()) {
    files.channel_of(files.summary).put(summary_table(groups, locations));
    finish_aside(files.summary);
  }
}

// The statistics per period of a run given --by: the periods of each, and
// every location's sums over each period.
struct PeriodResults {
  std::vector<PeriodPlan> plans;
  std::vector<std::vector<PeriodSums>> sums;
};

// The file the points' times are said of: the one whose records are the
// points, resin.csv in a run with reservoirs.
const char* times_file(const RunSettings& settings) {
  return settings.NRES > 0 ? "resin.csv" : "hyq.csv";
}

// --period, months and seasons need the points' times, which are known only
// once the series are read: a run without them ends there, as a usage error.
void require_period_times(const RunOptions& options, const std::optional<PointTimes>& times) {
  if (times) return;
  if (options.period)
    stop_run("Try 'vetra --help' for more information.", 2,
             "--period needs the points' times: --start TIME, or a time stamp in the leading "
             "field of every record");
  for (const PeriodBy& by : options.by)
    if (needs_times(by))
      stop_run("Try 'vetra --help' for more information.", 2,
               "--by " + period_by_name(by) +
                   " needs the points' times: --start TIME, or a time stamp in the leading "
                   "field of every record");
}

PeriodResults compute_periods(const RunEnvironment& environment, const SeriesStore& store,
                              const StatisticsScope& scope, const std::optional<PointTimes>& times,
                              WorkerPool& helpers) {
  PeriodResults results;
  const RunOptions& options = environment.options;
  if (options.by.empty()) return results;
  for (const PeriodBy& by : options.by)
    results.plans.push_back(plan_periods(by, scope.NDATAPTS, times, is_hourly(scope.INTERVAL)));
  results.sums = sum_periods(store, scope, results.plans, environment.threads, &helpers);
  return results;
}

// The table of --periods-csv: locations 1..NLOC, each in every plan.
// NSE and KGE per period of every location, from the first --by of one of
// `kinds` (years or water years; months; seasons); nothing without one.
std::vector<LocationYears> period_fits(const PeriodResults& periods, int32_t NLOC,
                                       std::initializer_list<PeriodKind> kinds) {
  std::vector<LocationYears> fits;
  for (size_t p = 0; p < periods.plans.size(); ++p) {
    const PeriodPlan& plan = periods.plans[p];
    if (std::find(kinds.begin(), kinds.end(), plan.by.kind) == kinds.end()) continue;
    fits.resize(static_cast<size_t>(std::max(NLOC, 0)));
    for (int32_t i = 0; i < NLOC; ++i) {
      LocationYears& location = fits[static_cast<size_t>(i)];
      location.by = period_by_name(plan.by);
      for (size_t k = 0; k < plan.labels.size(); ++k) {
        const PeriodSums& sums = periods.sums[p][k * static_cast<size_t>(NLOC) + i];
        const StatisticValues statistics = period_statistics(sums);
        location.years.push_back({plan.labels[k], sums.n, statistics["nse"], statistics["kge"]});
      }
    }
    break;
  }
  return fits;
}

void write_period_table(RunFiles& files, const RunEnvironment& environment,
                        const PeriodResults& periods, const SeriesFindings& found, int32_t NLOC,
                        bool hourly, WorkerPool& helpers) {
  const std::string& path = environment.options.periods_path;
  if (path.empty()) return;
  OutputChannel& table = files.channel_of(files.periods);
  table.put(period_table_header());
  // Each location's lines are made apart, on the run's threads.
  static const std::string kNoName;
  std::vector<std::string> parts(static_cast<size_t>(std::max(NLOC, 0)));
  run_blocks(std::clamp(environment.threads, 1, std::max(NLOC / 16, 1)), std::max(NLOC, 0),
             &helpers, [&](BlockQueue& queue) {
               for (int32_t k; (k = queue.next()) >= 0;) {
                 const size_t at = static_cast<size_t>(k);
                 for (size_t p = 0; p < periods.plans.size(); ++p)
                   parts[at] += period_table_lines(
                       periods.plans[p], periods.sums[p], NLOC, k + 1,
                       at < found.names.size() ? found.names[at] : kNoName, found.times, hourly);
               }
             });
  for (const std::string& part : parts) table.put(part);
  finish_aside(files.periods);
}

// The window of --period as the HTML report's table of the run gives it,
// with the points it leaves of those read; empty without one.
std::string period_report_text(const RunOptions& options, const SeriesFindings& found) {
  if (!options.period || !found.window || found.window->empty()) return {};
  return period_span_text(*options.period) + ": points " + std::to_string(found.window->first) +
         " to " + std::to_string(found.window->last) + " of those read";
}

// The banners, the run's files and the head of vetra.txt; the time of the
// date stamp.
LocalTime start_run(RunFiles& files, const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  place_aside_targets(files, environment);
  if (options.keep_settings && !options.settings.complete())
    require_settings_file(environment.dir_fd);
  const std::optional<int32_t> reservoirs = kept_reservoirs(files, environment);
  write_banner(files.console(), kConsoleBanner);
  files.activity = "opening the run's files";
  open_run_files(files, environment, reservoirs);
  for (AsideOutput* aside : files.asides()) open_replacement_file(*aside, environment.dir_fd);
  write_banner(files.report(), kReportBanner);
  const LocalTime created = environment.clock();
  files.report().put(date_stamp_lines(created));
  return created;
}

// Writes the warnings of a run given options on standard error; with
// --strict they end the run.
void warn_of(RunFiles& files, const RunOptions& options, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  files.standard_output.flush();
  for (const std::string& warning : warnings)
    files.errors.put("vetra: warning: " +
                     with_run_directory(warning, options.directory, options.input_names()) + "\n");
  files.errors.flush();
  if (options.strict) fail_run("--strict: " + strict_failure_text(warnings.size()));
}

// The simulated flows of the counted pairs that the statistics cannot use,
// which a run given options is told of: over points 1..points of the store,
// point 1 being the file's point `first_point`. The sums of the pairs tell
// which locations may hold any (a sum that is not finite; a least value of
// -999 or below at a station of the legacy rule); only those are looked into.
void warn_of_simulated_flows(RunFiles& files, const RunOptions& options,
                             const RunSettings& settings, const SeriesStore& store,
                             const LocationTableGroups& tables, int32_t points,
                             int32_t first_point) {
  const int32_t NLOC = location_count(settings);
  const int32_t stations = std::clamp(settings.NFLOW, 0, NLOC);
  const bool marked = !options.missing.legacy();
  std::vector<int32_t> suspects[2];  // of hyq.csv, of resin.csv
  for (int32_t i = 1; i <= NLOC; ++i) {
    const LocationTables& t = tables.of(i);
    const int32_t k = LocationTableGroups::entry(i);
    const bool station = i <= stations;
    if (!std::isfinite(t.SUMSIM[k]) || !std::isfinite(t.SUMSA[k]) ||
        (station && !marked && t.SIMLEAST[k] <= kMissingCodeAtMost))
      suspects[station ? 0 : 1].push_back(i);
  }
  std::vector<std::string> warnings;
  for (const bool reservoirs : {false, true}) {
    if (suspects[reservoirs].empty()) continue;
    for (std::string& line :
         simulated_warnings(settings.NFLOW, reservoirs,
                            find_simulated_problems(store, suspects[reservoirs], points, stations,
                                                    marked, first_point - 1)))
      warnings.push_back(std::move(line));
  }
  warn_of(files, options, warnings);
}

// Observed flows of one value at two pairs or more leave the efficiencies
// of a location undefined, which a run given options is told of (a single
// pair, like none, has no spread to speak of).
void warn_of_constant_flows(RunFiles& files, const RunOptions& options, int32_t NFLOW,
                            const std::vector<LocationFit>& fits) {
  std::vector<ConstantObserved> constant;
  for (const LocationFit& fit : fits)
    if (fit.n > 1 && fit.obs_constant) constant.push_back({fit.location, fit.n});
  warn_of(files, options, constant_flow_warnings(NFLOW, constant));
}

// Reads the series files into the store, `early_sums` taking the points
// while the reading reads on (if it reads in chunks), and tells what it
// found: in a run given options, what the statistics will not show is
// warned of on standard error, and with --strict it ends the run.
SeriesFindings read_series(RunFiles& files, const RunEnvironment& environment,
                           const RunSettings& settings, SeriesStore& store, bool whole_record,
                           PairSums* early_sums, WorkerPool& helpers) {
  const RunOptions& options = environment.options;
  SeriesReading reading = environment.reading;
  reading.whole_record = whole_record;
  reading.store_grows = options.given;
  if (reading.threads <= 0) reading.threads = environment.threads;
  // Its helpers are the run's, but where a test asks for more threads
  // than the run has.
  if (reading.helpers == nullptr && reading.threads <= environment.threads)
    reading.helpers = &helpers;
  if (early_sums != nullptr)
    reading.points_read = [&store, early_sums](int32_t points) {
      early_sums->add_points(store, points);
    };
  reading.inspect = options.given;
  reading.headers = options.given;
  reading.missing_as_nan = !options.missing.legacy();
  reading.iso_stamps = options.given;
  const SeriesReadOutcome found =
      read_series_files(settings, files.hyq, files.resin, store, reading);
  write_read_messages(files.console(), files.report(), found);
  if (found.failure) fail_run(read_failure_text(*found.failure));
  SeriesFindings findings{found.counts, {}, std::nullopt, std::nullopt};
  if (!options.given) return findings;
  findings.names = names_of(settings, found);

  // The points' times: from --start, else from the leading stamps of the
  // records (those of the last file read, which the store keeps).
  const bool hourly = is_hourly(settings.INTERVAL);
  const int32_t points = found.counts.NDATAPTS;
  LeadingStamps stamps;
  stamps.integers =
      std::span<const int32_t>(&store.JUNK(1), static_cast<size_t>(std::max(points, 0)));
  if (store.stamps()) stamps.iso = std::span<const int64_t>(store.stamps(), stamps.integers.size());
  if (options.start_minutes) {
    findings.times = PointTimes{*options.start_minutes, interval_minutes(hourly)};
    if (const int64_t past = first_point_past_the_calendar(*findings.times, points); past > 0)
      fail_run("--start " + time_text(*options.start_minutes, hourly) + ": point " +
               std::to_string(past) + " of " + std::to_string(points) + " would be at " +
               time_text(findings.times->at(past), hourly) +
               ", after 9999-12-31, the last day a time is given for");
  } else if (points >= 1) {
    findings.times = times_of_stamps(stamps.integers, stamps.iso, hourly, stamps.broken_at);
  }

  LineTally unused_inflows;
  // resin.csv unused is looked into only when that cannot wait for a writer.
  if (settings.NRES <= 0 && regular_file(files.resin.descriptor()))
    unused_inflows = data_lines(files.resin);
  std::vector<std::string> warnings =
      read_warnings(settings, found, unused_inflows, stamps, options.missing);
  if (options.period && findings.times) {
    findings.window = window_points(*options.period, *findings.times, points);
    if (!findings.window->empty())
      for (std::string& line : period_warnings(times_file(settings), *options.period,
                                               *findings.window, *findings.times, points, hourly))
        warnings.push_back(std::move(line));
  }
  warn_of(files, options, warnings);
  return findings;
}

// The points the store of a run given options is made for: as many as a
// record of each file, at two characters a value, leaves room for in the
// file (every record of plain values fits), and for a file that is not a
// regular one (a pipe) the legacy most, or fewer where so many points of
// the run's locations would take more than four times the legacy tables.
// The store grows for a file that holds more (values written with repeat
// counts, 3*0.5, take fewer characters than two each), so that a short
// record of a million locations takes no more memory than its values.
int32_t most_points(RunFiles& files, const RunSettings& settings) {
  const int64_t locations = std::max<int64_t>({settings.NFLOW, location_count(settings), 1});
  const int64_t unknown =
      std::clamp<int64_t>(int64_t{4} * kMaxLocations * kMaxPoints / locations, 1, kMaxPoints);
  int64_t most = 1;
  const struct {
    const RecordSource& source;
    int32_t pairs;
  } inputs[] = {{files.hyq, std::max(settings.NFLOW, 0)}, {files.resin, settings.NRES}};
  for (const auto& input : inputs) {
    if (input.source.descriptor() < 0 || input.pairs < 0) continue;
    if (&input.source == &files.resin && settings.NRES <= 0) continue;
    struct stat info;
    if (::fstat(input.source.descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
      most = std::max(most, unknown);
      continue;
    }
    most = std::max<int64_t>(most, info.st_size / (2 * (1 + 2 * int64_t{input.pairs})) + 1);
  }
  return static_cast<int32_t>(std::min<int64_t>(most, std::numeric_limits<int32_t>::max()));
}

// Leaves the points before the window of --period out of the store and
// the times, then the warm-up's points from there, saying so in vetra.txt;
// the points the statistics then cover, from point 1 of the store on. The
// points after the window stay in the store, beyond those covered.
int32_t leave_out_points(RunFiles& files, const RunOptions& options, const RunSettings& settings,
                         SeriesStore& store, SeriesFindings& found) {
  std::optional<PointTimes>& times = found.times;
  const int32_t read = found.counts.NDATAPTS;
  int32_t first = 1, last = read;
  if (options.period && found.window) {
    const WindowPoints& where = *found.window;
    if (where.empty())
      fail_run(empty_period_text(times_file(settings), *options.period, *times, read,
                                 is_hourly(settings.INTERVAL)));
    first = static_cast<int32_t>(where.first);
    last = static_cast<int32_t>(where.last);
    store.leave_out_leading(first - 1);
    times->first += (first - 1) * times->step;
    write_period_line(files.report(), *options.period, first, last);
  }
  const int32_t warmup = options.warmup;
  if (warmup <= 0) return last - first + 1;
  if (warmup > last - first)
    fail_run("--warmup " + std::to_string(warmup) + " leaves no point: " +
             (options.period ? "--period " + options.period->text() + " holds "
                             : std::string("the files hold ")) +
             std::to_string(last - first + 1) + " points");
  store.leave_out_leading(warmup);
  if (times) times->first += warmup * times->step;
  write_warmup_line(files.report(), warmup, first, last);
  return last - first + 1 - warmup;
}

// The statistics into `tables`, and the full-precision fits when a table
// asks for them: their sums, the signatures and the uncertainty are taken
// on the run's helpers while the statistics run here. The sums are handed
// to them first, as they are waited for first (a worker of theirs waits
// only for chunks of the first pass that a running worker has taken); the
// signatures take each helper the sums let go.
// What the statistics of the run's groups of locations take.
GroupPlan group_plan(const RunEnvironment& environment) {
  const RunOptions& options = environment.options;
  GroupPlan plan;
  plan.fits = needs_fits(options);
  if (options.uncertainty_samples)
    plan.resampling = ResamplingSettings{*options.uncertainty_samples, options.seed};
  plan.block_month = options.block_month;
  plan.threads = environment.threads;
  return plan;
}

// The means on the console and in vetra.txt, which ends there, then in
// vetra_means.csv.
void write_means(RunFiles& files, const RunEnvironment& environment, const SummaryMeans& means) {
  write_means_lines(files.console(), means);
  write_means_lines(files.report(), means);
  if (files.report_aside.is_open()) {
    if (int error = files.report_aside.finish(false); error != 0)
      fail_run("cannot write vetra.txt: " + system_reason(error));
  } else {
    files.report_file.close();
  }
  files.hyq.close();
  if (!files.means_aside.is_open())
    files.means_file = OutputChannel::rewritten_file(
        open_run_file(environment.dir_fd, "vetra_means.csv", O_WRONLY), "vetra_means.csv");
  files.console().put(means_console_line());
  files.means().put(means_csv_line(means));
  if (files.means_aside.is_open()) {
    if (int error = files.means_aside.finish(false); error != 0)
      fail_run("cannot write vetra_means.csv: " + system_reason(error));
  } else {
    files.means_file.close();
  }
}

// The settings of the command line, the stations counted from the header
// line of hyq.csv when --interval is given without them: its columns after
// the first, paired as observed and simulated flows. A header that does not
// pair up ends the run as a usage error, before any series is read.
SettingOverrides counted_overrides(RunFiles& files, const RunOptions& options) {
  SettingOverrides overrides = options.settings;
  if (files.made) {
    if (files.made->stations < 1)
      stop_run("Try 'vetra --help' for more information.", 2,
               files.made->source + (options.long_path.empty()
                                         ? ": no station is in both tables"
                                         : ": the table has no row of any station"));
    overrides.NFLOW = files.made->stations;
    if (!overrides.NSKIP) overrides.NSKIP = files.made->named ? 1 : 0;
    return overrides;
  }
  if (!overrides.stations_from_header) return overrides;
  const std::string line = files.hyq.peek_record(kRecordWindow);
  const HeaderPairs found = header_pairs(line);
  const auto refuse = [](const std::string& why) {
    stop_run("Try 'vetra --help' for more information.", 2,
             "--interval without --stations counts the stations from the header of hyq.csv, "
             "but " +
                 why + "; give --stations N");
  };
  if (line.empty()) refuse("its line 1 is empty or missing");
  if (found.pairs == 0) {
    if (found.numbers || found.unpaired.empty())
      refuse(
          "its line 1 is no header (a time column, then an observed and a simulated column "
          "per station, such as Q1_obs,Q1_sim)");
    std::string names;
    for (size_t k = 0; k < found.unpaired.size(); ++k)
      names += (k == 0 ? "'" : ", '") + found.unpaired[k] + "'";
    refuse("its columns do not pair up as observed and simulated flows: cannot pair " + names +
           (found.odd ? " (the last column has none after it)" : ""));
  }
  overrides.NFLOW = found.pairs;
  if (!overrides.NSKIP) overrides.NSKIP = 1;
  return overrides;
}

// What a run has read: its settings, its series in the store, what the
// reading found, and the points every statistic covers.
struct RunInput {
  LocalTime created;
  RunSettings settings;
  SeriesStore store;
  // The sums of the legacy statistics' first pass, taken during the
  // reading where they can be.
  std::unique_ptr<PairSums> early_sums;
  SeriesFindings found;
  int32_t points = 0;
  bool marked = false;  // the store's missing pairs are marked
};

RunInput read_run_input(RunFiles& files, const RunEnvironment& environment, WorkerPool& helpers) {
  const RunOptions& options = environment.options;
  RunInput input;
  input.created = start_run(files, environment);
  const SettingOverrides overrides = counted_overrides(files, options);
  if (files.made) warn_of(files, options, files.made->warnings);
  files.activity = "reading the run settings";
  input.settings = obtain_run_settings(
      {environment.dir_fd, files.console(), files.answers, files.report(), files.errors},
      options.keep_settings, overrides);
  const RunSettings& settings = input.settings;
  // A run given options takes records as long and as many locations as
  // memory holds.
  const bool long_records = options.given;
  if (const std::optional<std::string> problem = capacity_problem(settings, long_records))
    fail_run(*problem);
  if (options.given) require_inflows(files, environment, settings);
  const int32_t NLOC = location_count(settings);
  if (NLOC > kMaxLocations && !options.html_path.empty())
    fail_run("--html: a report shows at most " + std::to_string(kMaxLocations) +
             " locations, and the run has " + std::to_string(NLOC));

  files.activity = settings.NRES > 0 ? "reading hyq.csv and resin.csv" : "reading hyq.csv";
  // The whole record: --points all, or an NPOINTS of 30000 from the
  // settings file or the dialogue (its 0), whose prompt calls that the
  // whole record; never a --points N.
  const bool whole_record =
      long_records && (options.all_points ||
                       (settings.NPOINTS == kMaxPoints && !options.settings.NPOINTS.has_value()));
  input.store = SeriesStore::for_run(
      settings, long_records ? most_points(files, settings) : kMaxPoints, whole_record);
  SeriesStore& store = input.store;
  // The full-precision tables and the report are computed from the values
  // as written: the store keeps their doubles for them.
  if (needs_fits(options) || !options.periods_path.empty()) store.keep_written_values();
  // The sums of the first pass are taken while the reading reads on, when
  // they need nothing done to the store after it.
  input.marked = !options.missing.legacy();
  if (options.warmup == 0 && !options.period && !input.marked && NLOC <= kMaxLocations)
    input.early_sums = std::make_unique<PairSums>(settings.NFLOW, NLOC);
  input.found = read_series(files, environment, settings, store, whole_record,
                            input.early_sums.get(), helpers);
  const SeriesCounts& counts = input.found.counts;
  require_period_times(options, input.found.times);
  mark_missing_pairs(store, options.missing, NLOC, counts.NDATAPTS, settings.NFLOW,
                     counts.NFLOWPTS);
  input.points = leave_out_points(files, options, settings, store, input.found);
  return input;
}

// What a run computes from what it read, which the outputs render: the
// legacy tables of every group of locations, every location's fit, the
// periods, the means over the locations and the locations' labels.
struct RunResults {
  StatisticsScope scope{};
  std::vector<std::unique_ptr<LocationTables>> owned_tables;
  LocationTableGroups tables;
  std::vector<LocationFit> fits;
  PeriodResults periods;
  SummaryMeans means{};
  LocationLabels labels;
};

RunResults compute_run(RunFiles& files, const RunEnvironment& environment, const RunInput& input,
                       WorkerPool& helpers) {
  const RunOptions& options = environment.options;
  const RunSettings& settings = input.settings;
  const SeriesStore& store = input.store;
  const int32_t NLOC = location_count(settings);
  const int32_t points = input.points;
  RunResults results;
  // The locations in groups of at most kMaxLocations, each with tables of
  // its own.
  files.activity = "computing the statistics";
  results.scope = {settings.NFLOW, NLOC, points, settings.INTERVAL, input.marked};
  GroupedResults grouped =
      compute_location_groups(store, results.scope, input.early_sums.get(), input.found.times,
                              group_plan(environment), helpers);
  results.owned_tables = std::move(grouped.owned_tables);
  results.tables = std::move(grouped.tables);
  results.fits = std::move(grouped.fits);
  results.periods = compute_periods(environment, store, results.scope, input.found.times, helpers);
  if (options.given) {
    // Point 1 of the statistics is the file's point after the window's
    // start and the warm-up.
    const int64_t first_point =
        (options.period && input.found.window ? input.found.window->first : 1) + options.warmup;
    warn_of_simulated_flows(files, options, settings, store, results.tables, points,
                            static_cast<int32_t>(first_point));
    warn_of_constant_flows(files, options, settings.NFLOW, results.fits);
  }
  results.means = compute_summary_means(NLOC, results.tables);
  results.labels = location_labels(environment, settings, input.found, results.fits, points);
  return results;
}

// Every output of the run from its results: the console and vetra.txt
// tables, the means, then the tables and the report asked for.
void write_run_outputs(RunFiles& files, const RunEnvironment& environment, const RunInput& input,
                       const RunResults& results, WorkerPool& helpers) {
  const RunOptions& options = environment.options;
  const RunSettings& settings = input.settings;
  const SeriesCounts& counts = input.found.counts;
  const int32_t NLOC = location_count(settings);
  const bool hourly = is_hourly(settings.INTERVAL);
  files.activity = "writing the statistics tables";
  const TableScope table_scope{settings.NFLOW, NLOC, counts.NFLOWPTS};
  write_console_tables(files.console(), table_scope, results.tables);
  write_report_tables(files.report(), table_scope, results.tables);
  write_means(files, environment, results.means);

  files.activity = "writing the table of --csv";
  write_fit_table(files, environment, results.fits, results.tables, hourly, results.labels);
  files.activity = "writing the number of --objective";
  write_run_summaries(files, environment, results.fits, results.tables, hourly, results.labels);
  files.activity = "writing the table of --periods-csv";
  write_period_table(files, environment, results.periods, input.found, NLOC, hourly, helpers);
  files.activity = "writing the HTML report";
  const PeriodResults& periods = results.periods;
  write_html_report_file(
      files, environment,
      {settings, counts, results.means, input.store, results.scope, results.fits,
       *results.tables.groups.front(), results.labels, iso_date_stamp_text(input.created),
       period_fits(periods, NLOC, {PeriodKind::kYear, PeriodKind::kWaterYear}),
       period_fits(periods, NLOC, {PeriodKind::kMonth}),
       period_fits(periods, NLOC, {PeriodKind::kSeason}), period_report_text(options, input.found)},
      helpers);
}

void run_phases(RunFiles& files, const RunEnvironment& environment) {
  // The helpers every phase takes its threads from: with this one, the
  // run's threads. Each is started as a phase first needs it, goes on to the
  // next phase, and ends once none has needed it for a while.
  WorkerPool helpers(environment.threads - 1);
  const RunInput input = read_run_input(files, environment, helpers);
  const RunResults results = compute_run(files, environment, input, helpers);
  write_run_outputs(files, environment, input, results, helpers);

  // The table and the report replace older ones only once everything else
  // has been written: a run that fails leaves every older file as it was.
  files.activity = "ending the run";
  files.standard_output.flush();
  put_run_outputs_in_place(files, environment.dir_fd);
  for (AsideOutput* aside : files.asides()) put_aside_in_place(*aside);
}

// The last line of a run. Standard error may be full or gone: nothing is
// left to tell then, so a failure here is not reported.
void write_error_line(int fd, const std::string& text) {
  OutputChannel channel = OutputChannel::stream(fd, "standard error");
  channel.record_errors();
  channel.put(text + "\n");
  channel.flush();
}

}  // namespace

EpochReading read_epoch(std::string_view seconds, LocalTime& time) {
  if (!all_digits(seconds)) return EpochReading::kNotANumber;
  const std::optional<uint64_t> number = decimal_number(seconds);
  if (!number || *number > kLastEpochSecond) return EpochReading::kOutOfRange;
  const uint64_t value = *number;
  const time_t when = static_cast<time_t>(value);
  struct tm utc;
  if (::gmtime_r(&when, &utc) == nullptr) return EpochReading::kOutOfRange;
  time = LocalTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                   utc.tm_min,         utc.tm_sec,     0,           "UTC"};
  return EpochReading::kSeconds;
}

namespace {

// The zone of a local time `offset` seconds east of UTC: "UTC", or the
// offset ISO 8601 writes, "+01:00", "-03:30".
std::string zone_text(long offset) {
  if (offset == 0) return "UTC";
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60 % 100,
                minutes % 60);
  return text;
}

}  // namespace

LocalTime read_local_clock() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 1000000),
          zone_text(local.tm_gmtoff)};
}

std::string iso_date_stamp_text(const LocalTime& time) {
  const DateStamp s = date_stamp_of(time);
  std::string text =
      s.year + "-" + s.month + "-" + s.day + " " + s.hour + ":" + s.minute + ":" + s.second;
  if (!time.zone.empty()) text += " " + time.zone;
  return text;
}

std::string date_stamp_lines(const LocalTime& time) {
  const DateStamp s = date_stamp_of(time);
  return layout_lines<kDateStampLayout>(std::string_view(s.hour), std::string_view(s.minute),
                                        std::string_view(s.second), std::string_view(s.day),
                                        std::string_view(s.month), std::string_view(s.year));
}

namespace {

// A run that ends well or stops: its files closed, then its last lines;
// the exit status. A failure to close a file is a failure of the run.
int end_run(RunFiles& files, const RunEnvironment& environment, const RunStop& stop) {
  files.close_all();
  if (environment.options.given && !stop.reason.empty())
    write_error_line(
        environment.error_fd,
        "vetra: " + printable_text(with_run_directory(stop.reason, environment.options.directory,
                                                      environment.options.input_names())));
  // A quiet run that ends well says nothing.
  if (!(environment.options.quiet && stop.status == 0))
    write_error_line(environment.error_fd, stop.message);
  return stop.status;
}

}  // namespace

int run_vetra(const RunEnvironment& environment) {
  RunFiles files(environment);
  std::string diagnostic;
  try {
    try {
      run_phases(files, environment);
    } catch (const RunStop& stop) {
      return end_run(files, environment, stop);
    }
    return end_run(files, environment, RunStop{"Normal ending", 0});
  } catch (const RunFailure& failure) {
    diagnostic = failure.diagnostic;
  } catch (const ReadFailure& failure) {
    diagnostic = read_failure_text(failure);
  } catch (const std::bad_alloc&) {
    diagnostic = "out of memory while " + files.activity;
  }
  files.close_quietly();
  write_error_line(environment.error_fd, "vetra: " + printable_text(with_run_directory(
                                                         diagnostic, environment.options.directory,
                                                         environment.options.input_names())));
  return 1;
}

}  // namespace vetra
