#include "run/driver.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "input/free_form_reader.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "input/series_store.h"
#include "report/line_writer.h"
#include "report/output_channel.h"
#include "report/statistics_tables.h"
#include "report/summary_means.h"
#include "run/settings.h"
#include "run/stop.h"
#include "statistics/location_metrics.h"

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

void write_banner(OutputChannel& channel, const char* const (&lines)[10]) {
  for (const char* line : lines) write_line(channel, {text_item(line)});
  write_line(channel, {});
}

// Opens a file of the run whether or not it exists; never truncates it. The
// open itself never waits: a named pipe that nobody writes to (or reads
// from) would otherwise hold the run at its open even when the run never
// reads it. Reads and writes then wait as usual.
int open_run_file(int dir_fd, const std::string& name, int access) {
  int fd = ::openat(dir_fd, name.c_str(), access | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    int error = errno;
    fail_run("cannot open " + name + ": " + system_reason(error));
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail_run("cannot open " + name + ": " + system_reason(EISDIR));
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Everything a run holds open.
struct RunFiles {
  explicit RunFiles(const RunEnvironment& environment)
      : console(environment.output_fd, "standard output", false, false),
        errors(environment.error_fd, "standard error", false, false),
        input(environment.input_fd, "standard input", false),
        answers(input) {}

  void close_all() {
    console.flush();
    report.close();
    means.close();
    hyq.close();
    resin.close();
    if (info_fd >= 0) ::close(info_fd);
    info_fd = -1;
  }

  void close_quietly() noexcept {
    console.close_quietly();
    report.close_quietly();
    means.close_quietly();
    hyq.close();
    resin.close();
    if (info_fd >= 0) ::close(info_fd);
    info_fd = -1;
  }

  OutputChannel console;
  OutputChannel errors;
  RecordSource input;
  FreeFormReader answers;
  RecordSource hyq;
  RecordSource resin;
  OutputChannel report;
  OutputChannel means;
  int info_fd = -1;
};

void open_run_files(RunFiles& files, int dir_fd) {
  files.hyq.open(open_run_file(dir_fd, "hyq.csv", O_RDONLY), "hyq.csv", true);
  files.resin.open(open_run_file(dir_fd, "resin.csv", O_RDONLY), "resin.csv", true);
  files.report =
      OutputChannel(open_run_file(dir_fd, "vetra.txt", O_WRONLY), "vetra.txt", true, true);
  files.info_fd = open_run_file(dir_fd, "vetra_info.txt", O_RDONLY);
}

void run_phases(RunFiles& files, const RunEnvironment& environment) {
  write_banner(files.console, kConsoleBanner);
  open_run_files(files, environment.dir_fd);
  write_banner(files.report, kReportBanner);
  files.report.put(date_stamp_lines(environment.clock()));

  const RunSettings settings = obtain_run_settings(
      {environment.dir_fd, files.console, files.answers, files.report, files.errors});
  const int32_t NLOC = location_count(settings);

  check_store_limits(settings);
  SeriesStore store = make_store(settings);
  const SeriesCounts counts =
      read_series_files(settings, files.hyq, files.resin, store, files.console, files.report);

  auto tables = std::make_unique<LocationTables>();
  compute_statistics(store, {settings.NFLOW, NLOC, counts.NDATAPTS, settings.INTERVAL}, *tables);

  const TableScope table_scope{settings.NFLOW, NLOC, counts.NFLOWPTS};
  write_console_tables(files.console, table_scope, *tables);
  write_report_tables(files.report, table_scope, *tables);

  const SummaryMeans means = compute_summary_means(NLOC, *tables);
  write_means_lines(files.console, means);
  write_means_lines(files.report, means);
  files.report.close();
  files.hyq.close();
  files.means = OutputChannel(open_run_file(environment.dir_fd, "vetra_means.csv", O_WRONLY),
                              "vetra_means.csv", true, true);
  files.console.put(means_console_line());
  files.means.put(means_csv_line(means));
  files.means.close();

  stop_run("Normal ending", 0);
}

// The last line of a run. Standard error may be full or gone: nothing is
// left to tell then, so a failure here is not reported.
void write_error_line(int fd, const std::string& text) {
  OutputChannel channel(fd, "standard error", false, false);
  channel.record_errors();
  channel.put(text + "\n");
  channel.flush();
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
          static_cast<int>(now.tv_nsec / 1000000)};
}

std::string date_stamp_lines(const LocalTime& time) {
  // CDAY is yyyymmdd and TIME hhmmss.sss; the stamp shows hh:mm:ss, then
  // dd-mm-yyyy.
  char cday[16];
  char clock_time[16];
  std::snprintf(cday, sizeof cday, "%04d%02d%02d", time.year % 10000, time.month % 100,
                time.day % 100);
  std::snprintf(clock_time, sizeof clock_time, "%02d%02d%02d.%03d", time.hour % 100,
                time.minute % 100, time.second % 100, time.millisecond % 1000);
  static const LayoutTemplate layout =
      parse_template("' Created     :      ',A2,':',A2,':',A2,'  ',A2,'-',A2,'-',A4,/");
  const std::string_view day(cday, 8);
  const std::string_view hms(clock_time, 10);
  const Item items[] = {text_item(hms.substr(0, 2)), text_item(hms.substr(2, 2)),
                        text_item(hms.substr(4, 2)), text_item(day.substr(6, 2)),
                        text_item(day.substr(4, 2)), text_item(day.substr(0, 4))};
  return templated_lines(layout, items);
}

int run_vetra(const RunEnvironment& environment) {
  RunFiles files(environment);
  std::string diagnostic;
  try {
    run_phases(files, environment);
    return 0;  // not reached: the run ends through the stop operation
  } catch (const RunStop& stop) {
    try {
      files.close_all();
      write_error_line(environment.error_fd, stop.message);
      return stop.status;
    } catch (const RunFailure& failure) {
      diagnostic = failure.diagnostic;
    }
  } catch (const RunFailure& failure) {
    diagnostic = failure.diagnostic;
  } catch (const std::bad_alloc&) {
    diagnostic = "out of memory";
  }
  files.close_quietly();
  write_error_line(environment.error_fd, "vetra: " + diagnostic);
  return 1;
}

}  // namespace vetra
