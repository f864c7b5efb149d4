#include "run/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/open_file.h"
#include "common/run_end.h"
#include "output/line_writer.h"
#include "output/replacement_file.h"
#include "store/capacities.h"

namespace vetra {
namespace {

constexpr const char* kSettingsFile = "vetra_config.txt";

// A console read that asks for no status: a failure ends the run.
void require(int32_t status, FreeFormReader& answers) {
  if (status == read_status::kOk) return;
  std::string reason(describe_status(status));
  if (status == read_status::kInputError) reason = system_reason(answers.source().error_number());
  fail_run("cannot read " + answers.source().name() + ": " + reason);
}

int32_t ask_integer(SettingsChannels& io, int32_t& target) {
  io.console.flush();
  io.answers.begin();
  io.answers.integer(target);
  int32_t status = io.answers.end();
  require(status, io.answers);
  return target;
}

// The settings file's descriptor, or -1 with errno set.
int open_for_reading(int dir_fd) {
  int fd = open_without_waiting(dir_fd, kSettingsFile, O_RDONLY);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// What each record of the settings file holds, for the reason of a stop.
const char* const kSettingsRecords[] = {"the number of streamflow stations",
                                        "the number of reservoirs", "the interval"};

// `record` is 1 to 3, the record whose read failed; 0 when the file could
// not be opened. `error` is the system's error number of a failed open or
// read.
[[noreturn]] void stop_on_settings_read(SettingsChannels& io, int32_t status, int record,
                                        int error) {
  const std::string what =
      record > 0 ? "record " + std::to_string(record) + " (" + kSettingsRecords[record - 1] + ")"
                 : std::string();
  if (status == read_status::kEnd) {
    write_line(io.console, {});
    write_line(io.console, {text_item("End of data found in vetra_config")});
    stop_run(" Normal ending", 1, "vetra_config.txt ends before " + what);
  }
  write_line(io.console,
             {text_item("problem reading vetra_config.txt file"), integer_item(status)});
  write_line(io.console, {});
  std::string reason;
  if (record == 0)
    reason = "cannot open vetra_config.txt: " + system_reason(error);
  else if (status == read_status::kInputError)
    reason = "cannot read " + what + " of vetra_config.txt: " + system_reason(error);
  else
    reason = "vetra_config.txt: " + what + " is not an integer";
  stop_run("Program vetra aborted ", 1, reason);
}

// Reads one integer from the next record of the settings file.
int32_t read_setting(FreeFormReader& file, int32_t& target) {
  file.begin();
  file.integer(target);
  return file.end();
}

// Shows the values of the settings file and asks whether to keep them,
// unless they are to be kept without asking.
bool read_settings_file(SettingsChannels& io, RunSettings& settings, bool keep_without_asking) {
  int fd = open_for_reading(io.dir_fd);
  if (fd < 0) stop_on_settings_read(io, read_status::kCannotOpen, 0, errno);
  RecordSource source(fd, kSettingsFile, true);
  FreeFormReader file(source);

  int32_t status = read_setting(file, settings.NFLOW);
  if (status != 0) stop_on_settings_read(io, status, 1, source.error_number());
  write_line(io.console, {text_item("no flow stations ="), integer_item(settings.NFLOW)});
  status = read_setting(file, settings.NRES);
  if (status != 0) stop_on_settings_read(io, status, 2, source.error_number());
  write_line(io.console, {text_item("no reservoir inflows ="), integer_item(settings.NRES)});
  status = read_setting(file, settings.INTERVAL);
  if (status != 0) stop_on_settings_read(io, status, 3, source.error_number());

  write_line(io.console, {text_item(settings.INTERVAL == 1 ? "time interval = daily"
                                                           : "time interval = hourly")});
  write_line(io.console, {});
  // What this read reaches is taken; its status is not acted on.
  file.begin();
  file.integer(settings.NSKIP);
  file.integer(settings.NPOINTS);
  file.end();
  write_line(io.console, {text_item("skipping over "), integer_item(settings.NSKIP),
                          text_item(" data points")});
  write_line(io.console,
             {text_item("analize "), integer_item(settings.NPOINTS), text_item(" data points")});
  if (keep_without_asking) {
    source.close();
    return true;
  }
  write_line(io.console, {text_item("Would you like to keep these values?  y/n")});

  char answer = ' ';
  io.console.flush();
  io.answers.begin();
  io.answers.text(answer);
  require(io.answers.end(), io.answers);
  source.close();
  return answer == 'y';
}

void warn_unsaved(SettingsChannels& io, int error) {
  io.console.flush();
  io.diagnostics.put(
      "vetra: warning: cannot save settings to vetra_config.txt: " + system_reason(error) + "\n");
  io.diagnostics.flush();
}

// The new settings go to a file beside vetra_config.txt that replaces it
// only when complete: a failed write or a kill at any moment leaves the old
// settings whole. A save that fails is a warning; the run goes on with the
// answers given.
void save_settings(SettingsChannels& io, const RunSettings& settings) {
  ReplacementFile saved;
  if (int error = saved.create(io.dir_fd, kSettingsFile); error != 0) warn_unsaved(io, error);
  OutputChannel discarded;
  OutputChannel& file = saved.is_open() ? saved.channel() : discarded;
  file.record_errors();
  write_line(file, {integer_item(settings.NFLOW)});
  write_line(io.console, {integer_item(settings.NFLOW)});
  write_line(file, {integer_item(settings.NRES)});
  write_line(io.console, {integer_item(settings.NRES)});
  write_line(file, {integer_item(settings.INTERVAL)});
  write_line(io.console, {integer_item(settings.INTERVAL)});
  write_line(io.console, {});
  write_line(file, {integer_item(settings.NSKIP), integer_item(settings.NPOINTS)});
  if (saved.is_open()) {
    if (int error = saved.commit(true); error != 0) warn_unsaved(io, error);
  }
}

void run_dialogue(SettingsChannels& io, RunSettings& settings) {
  write_line(io.console, {text_item(" Enter the number of streamflow stations")});
  write_line(io.console, {text_item(" Maximum=400")});
  write_line(io.console, {});
  ask_integer(io, settings.NFLOW);
  write_line(io.console, {});
  write_line(io.console, {text_item(" Enter the number of reservoirs with known inflows:")});
  write_line(io.console, {});
  ask_integer(io, settings.NRES);
  write_line(io.console, {});
  write_line(io.console, {text_item("Enter 1 for daily, 2 for hourly")});
  write_line(io.console, {});
  ask_integer(io, settings.INTERVAL);
  write_line(io.console, {});
  write_line(io.console, {text_item("Enter how many data points do you want to skip?")});
  write_line(io.console, {text_item("Enter  0  to start at the beginning")});
  ask_integer(io, settings.NSKIP);
  write_line(io.console, {});
  write_line(io.console, {text_item("Enter how many points to analize - 30000 is max or eof")});
  write_line(io.console, {text_item("Enter 0 if you want to use the whole record")});
  ask_integer(io, settings.NPOINTS);
  if (settings.NPOINTS == 0) settings.NPOINTS = kMaxPoints;
  write_line(io.console, {});
  save_settings(io, settings);
}

}  // namespace

bool settings_file_exists(int dir_fd) {
  struct stat info;
  return ::fstatat(dir_fd, kSettingsFile, &info, 0) == 0;
}

namespace {

void apply(const SettingOverrides& overrides, RunSettings& settings) {
  if (overrides.NFLOW) settings.NFLOW = *overrides.NFLOW;
  if (overrides.NRES) settings.NRES = *overrides.NRES;
  if (overrides.INTERVAL) settings.INTERVAL = *overrides.INTERVAL;
  if (overrides.NSKIP) settings.NSKIP = *overrides.NSKIP;
  if (overrides.NPOINTS) settings.NPOINTS = *overrides.NPOINTS;
}

// The lines that say which records the run takes, on the console and in
// vetra.txt.
void write_kept_range(SettingsChannels& io, const RunSettings& settings) {
  write_line(io.console, {});
  write_line(io.console, {text_item("start "), integer_item(settings.NSKIP), text_item(" end "),
                          integer_item(settings.NPOINTS)});
  write_line(io.report, {text_item("start "), integer_item(settings.NSKIP), text_item(" end "),
                         integer_item(settings.NPOINTS)});
}

// The settings of the command line alone, shown as those of a settings file
// are.
RunSettings settings_of_options(SettingsChannels& io, const SettingOverrides& overrides) {
  RunSettings settings{0, 0, 0, 0, kMaxPoints};
  apply(overrides, settings);
  write_line(io.console, {text_item("no flow stations ="), integer_item(settings.NFLOW)});
  write_line(io.console, {text_item("no reservoir inflows ="), integer_item(settings.NRES)});
  write_line(io.console, {text_item(settings.INTERVAL == 1 ? "time interval = daily"
                                                           : "time interval = hourly")});
  write_line(io.console, {});
  write_line(io.console, {text_item("skipping over "), integer_item(settings.NSKIP),
                          text_item(" data points")});
  write_line(io.console,
             {text_item("analize "), integer_item(settings.NPOINTS), text_item(" data points")});
  write_kept_range(io, settings);
  return settings;
}

}  // namespace

RunSettings obtain_run_settings(SettingsChannels io, bool keep_without_asking,
                                const SettingOverrides& overrides) {
  if (overrides.complete()) return settings_of_options(io, overrides);
  RunSettings settings;
  bool exists = settings_file_exists(io.dir_fd);
  write_line(io.console, {text_item("vetra_config.txt exists ="), logical_item(exists)});
  if (exists && read_settings_file(io, settings, keep_without_asking)) {
    apply(overrides, settings);
    write_kept_range(io, settings);
    return settings;
  }
  run_dialogue(io, settings);
  apply(overrides, settings);
  return settings;
}

}  // namespace vetra
