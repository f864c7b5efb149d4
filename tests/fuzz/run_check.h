#pragma once
// A whole run as one byte string, and what every run must keep to. Used by
// the run fuzz target and by the tests that replay its regression cases.
//
// The first line is a flags line: its first byte tells which files the run
// directory holds beforehand (bit 0 vetra_config.txt, bit 1 hyq.csv, bit 2
// resin.csv, bit 3 an old vetra.txt and a vetra_info.txt with content); the
// rest of that line is a comment. The lines after it are, in turn, the content
// of vetra_config.txt, hyq.csv, resin.csv and standard input, separated by
// lines that hold exactly "%%". Standard input takes all that is left,
// separator lines included.
//
//   7 settings, streamflow, reservoirs; kept
//   1
//   0
//   2
//   0 30000
//   %%
//   1,2.0,2.5
//   %%
//   %%
//   y
//
// Whatever the input, a run must end with exit status 0 or 1, with "Normal
// ending" as the last line of standard error exactly when the status is 0 and
// a single line on standard error in every case (a stop message or a "vetra: "
// diagnostic); it must leave hyq.csv, resin.csv and vetra_info.txt as they
// were (or create them empty), write vetra.txt afresh from its head, leave
// vetra_config.txt alone unless the dialogue saved new answers, write
// vetra_means.csv (one line) exactly when the run ended normally, create no
// other file and keep no file open.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "../memory_file.h"
#include "run/driver.h"

namespace vetra::fuzz {

struct RunInput {
  bool has_config = false;
  bool has_hyq = false;
  bool has_resin = false;
  bool has_old_files = false;
  std::string config;
  std::string hyq;
  std::string resin;
  std::string input;
};

// What an old vetra.txt and vetra_info.txt hold when the flags ask for them.
inline constexpr std::string_view kOldReport =
    "an old report, longer than the head a new run writes first\n";
inline constexpr std::string_view kOldInfo = "notes the run must leave alone\n";

inline RunInput split_run_input(std::string_view data) {
  RunInput run;
  const unsigned char flags = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
  run.has_config = flags & 1;
  run.has_hyq = flags & 2;
  run.has_resin = flags & 4;
  run.has_old_files = flags & 8;
  size_t pos = data.find('\n');
  pos = pos == std::string_view::npos ? data.size() : pos + 1;
  std::string* parts[] = {&run.config, &run.hyq, &run.resin, &run.input};
  int part = 0;
  size_t start = pos;
  while (pos < data.size() && part < 3) {
    const size_t end = data.find('\n', pos);
    const std::string_view line =
        data.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    const size_t next = end == std::string_view::npos ? data.size() : end + 1;
    if (line == "%%") {
      parts[part++]->assign(data.substr(start, pos - start));
      start = next;
    }
    pos = next;
  }
  parts[part]->assign(data.substr(start));
  return run;
}

namespace run_detail {

struct Violation {
  std::string what;
};

// (Views, so that a check that holds makes no string: the checks run at
// every input, many of them for every field of a table.)
inline void expect(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition)
    throw Violation{detail.empty() ? std::string(what)
                                   : std::string(what) + ": " + std::string(detail)};
}

using memory_files::memory_file;
using memory_files::read_memory_file;

inline int open_descriptor_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (struct dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

inline std::set<std::string> names_in(int dir_fd) {
  std::set<std::string> out;
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  expect(dir != nullptr, "cannot list the run directory");
  ::rewinddir(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") out.insert(name);
  }
  ::closedir(dir);
  return out;
}

inline void write_file(int dir_fd, const char* name, std::string_view content) {
  int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  expect(fd >= 0, "cannot write a file of the run", name);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    expect(n > 0, "write to a file of the run failed", name);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

inline bool read_file(int dir_fd, const char* name, std::string& content) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content = read_memory_file(fd);
  ::close(fd);
  return true;
}

inline size_t line_count(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

// What a run leaves: its status, console streams and every file of the run
// directory by name.
struct RunOutcome {
  int status = 0;
  std::string console, errors;
  std::map<std::string, std::string> files;
  bool operator==(const RunOutcome&) const = default;

  const std::string* file(const std::string& name) const {
    const auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  }
};

// Everything `dir_fd` holds, by name.
inline std::map<std::string, std::string> files_in(int dir_fd) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names_in(dir_fd)) {
    std::string content;
    expect(read_file(dir_fd, name.c_str(), content), "cannot read a file the run left", name);
    files.emplace(name, std::move(content));
  }
  return files;
}

// How a run of the tool is made: its options, the threads of its phases
// and how it reads the series files.
struct RunWay {
  RunOptions options;
  int32_t threads = 1;
  SeriesReading reading;
};

// The sequential reader on one thread.
inline RunWay sequential_way(const RunOptions& options = {}) {
  RunWay way;
  way.options = options;
  way.reading.threads = 1;
  return way;
}

// Chunks over two threads whatever the size of the files, and the other
// phases on two threads too: enough for the chunks to be read out of
// order, where each thread more costs its start in every phase. The chunks
// are small, so that their boundaries fall anywhere (`seed` moves them),
// but a file has at most some 16: each chunk hands its first read on to
// the next one, a wake-up of another thread that costs more than the rest
// of a small run.
inline RunWay chunked_way(const RunInput& run, size_t seed, const RunOptions& options = {}) {
  RunWay way;
  way.options = options;
  way.threads = 2;
  way.reading.threads = 2;
  const size_t bytes = std::max(run.hyq.size(), run.resin.size());
  way.reading.chunk_bytes = bytes / 16 + 1 + seed % (bytes / 4 + 1);
  way.reading.smallest_chunked_file = 0;
  return way;
}

// The console streams of the runs: memory files made once and refilled for
// every run, which costs less than a small run's work, where making three
// and dropping them costs more.
struct ConsoleFiles {
  int input = memory_file();
  int output = memory_file();
  int errors = memory_file();
};

inline const ConsoleFiles& console_files() {
  static const ConsoleFiles files;
  return files;
}

// Makes `dir_fd` hold the files `run` lays out and nothing else. `left`,
// when given, is what the directory holds now: files that already hold
// what they should are left alone.
inline void lay_out(int dir_fd, const RunInput& run, const RunOutcome* left) {
  std::map<std::string, std::string_view> wanted;
  if (run.has_config) wanted.emplace("vetra_config.txt", run.config);
  if (run.has_hyq) wanted.emplace("hyq.csv", run.hyq);
  if (run.has_resin) wanted.emplace("resin.csv", run.resin);
  if (run.has_old_files) {
    wanted.emplace("vetra.txt", kOldReport);
    wanted.emplace("vetra_info.txt", kOldInfo);
  }
  std::map<std::string, std::string_view> present;
  if (left != nullptr) {
    for (const auto& [name, content] : left->files) present.emplace(name, content);
  } else {
    for (const std::string& name : names_in(dir_fd)) present.emplace(name, std::string_view());
  }
  for (const auto& [name, content] : present) {
    const auto kept = wanted.find(name);
    if (left != nullptr && kept != wanted.end() && kept->second == content) {
      wanted.erase(kept);
      continue;
    }
    expect(::unlinkat(dir_fd, name.c_str(), 0) == 0, "cannot empty the run directory", name);
  }
  for (const auto& [name, content] : wanted) write_file(dir_fd, name.c_str(), content);
}

// Lays out `run` in `dir_fd` (which holds what `left` says, when given)
// and runs the tool in it the `way` says.
inline RunOutcome run_once(int dir_fd, const RunInput& run, const RunWay& way,
                           const RunOutcome* left = nullptr) {
  lay_out(dir_fd, run, left);
  const ConsoleFiles& console = console_files();
  memory_files::refill_memory_file(console.input, run.input);
  memory_files::refill_memory_file(console.output, "");
  memory_files::refill_memory_file(console.errors, "");
  RunEnvironment environment;
  environment.dir_fd = dir_fd;
  environment.input_fd = console.input;
  environment.output_fd = console.output;
  environment.error_fd = console.errors;
  environment.clock = [] { return LocalTime{2012, 3, 7, 9, 5, 3, 250}; };
  environment.options = way.options;
  environment.threads = way.threads;
  environment.reading = way.reading;
  RunOutcome outcome;
  outcome.status = run_vetra(environment);
  outcome.console = read_memory_file(console.output);
  outcome.errors = read_memory_file(console.errors);
  outcome.files = files_in(dir_fd);
  return outcome;
}

// Runs `run` twice in `dir_fd`: sequentially, then the `other` way; the
// outcomes in that order. Neither run may leave a file open.
inline std::pair<RunOutcome, RunOutcome> run_twice(int dir_fd, const RunInput& run,
                                                   const RunWay& sequential, const RunWay& other) {
  console_files();
  const int descriptors_before = open_descriptor_count();
  RunOutcome first = run_once(dir_fd, run, sequential);
  RunOutcome second = run_once(dir_fd, run, other, &first);
  expect(open_descriptor_count() == descriptors_before, "the run left a file open");
  return {std::move(first), std::move(second)};
}

// A file the run must leave as it was, or create empty when it was missing.
inline void expect_kept(const RunOutcome& outcome, const char* name, bool existed,
                        std::string_view before) {
  const std::string* after = outcome.file(name);
  expect(after != nullptr, "a file of the run is missing afterwards", name);
  expect(*after == (existed ? before : std::string_view()), "a file the run only reads changed",
         name);
}

// What differs between two outcomes of one run, for the report of a fault.
inline std::string outcome_difference(const RunOutcome& one, const RunOutcome& other) {
  if (one.status != other.status)
    return "status " + std::to_string(one.status) + " against " + std::to_string(other.status);
  if (one.console != other.console) return "standard output";
  if (one.errors != other.errors)
    return "standard error '" + one.errors + "' against '" + other.errors + "'";
  for (const auto& [name, content] : one.files) {
    const std::string* there = other.file(name);
    if (there == nullptr) return name + " only in the first";
    if (*there != content) return name;
  }
  for (const auto& [name, content] : other.files)
    if (one.file(name) == nullptr) return name + " only in the second";
  return "nothing";
}

}  // namespace run_detail

// Empties `dir_fd`, lays out the run `data` describes, runs the tool in it
// and checks the outcome; returns what went wrong, or nothing. The run reads
// its series files in small chunks over threads; the same run with the
// sequential reader alone must leave the same, byte for byte.
inline std::string check_run(int dir_fd, std::string_view data) {
  using namespace run_detail;
  try {
    const RunInput run = split_run_input(data);
    const auto [sequential, outcome] =
        run_twice(dir_fd, run, sequential_way(), chunked_way(run, data.size()));
    expect(outcome == sequential, "the run in chunks differs from the sequential run",
           outcome_difference(outcome, sequential));
    const int status = outcome.status;
    const std::string& console = outcome.console;
    const std::string& errors = outcome.errors;
    expect(status == 0 || status == 1, "exit status other than 0 or 1", std::to_string(status));
    expect(!errors.empty() && errors.back() == '\n' && line_count(errors) == 1,
           "standard error is not one line", errors);
    const std::string last = errors.substr(0, errors.size() - 1);
    expect((last == "Normal ending") == (status == 0), "\"Normal ending\" and the status disagree",
           errors + " (status " + std::to_string(status) + ")");
    if (status != 0)
      expect(last == " Normal ending" || last == "Program vetra aborted " ||
                 last.rfind("vetra: ", 0) == 0,
             "a failed run without a diagnostic", errors);

    expect_kept(outcome, "hyq.csv", run.has_hyq, run.hyq);
    expect_kept(outcome, "resin.csv", run.has_resin, run.resin);
    expect_kept(outcome, "vetra_info.txt", run.has_old_files, kOldInfo);

    expect(outcome.file("vetra.txt") != nullptr, "no vetra.txt");
    const std::string& report = *outcome.file("vetra.txt");
    expect(report.find(" Created     :      09:05:03  07-03-2012\n\n") != std::string::npos,
           "vetra.txt lacks its date stamp");
    expect(report.find(kOldReport) == std::string::npos, "vetra.txt keeps its old content");

    const bool saved =
        console.find("Enter 0 if you want to use the whole record") != std::string::npos &&
        errors.rfind("vetra: cannot read standard input", 0) != 0;
    const bool has_config = outcome.file("vetra_config.txt") != nullptr;
    const std::string config = has_config ? *outcome.file("vetra_config.txt") : std::string();
    if (saved) {
      expect(has_config && line_count(config) == 4 && config.back() == '\n',
             "the saved settings file is not four lines", config);
    } else {
      expect(has_config == run.has_config, "vetra_config.txt appeared or vanished");
      expect(!has_config || config == run.config, "vetra_config.txt changed without a save");
    }

    if (status == 0) {
      // The console's count line repeats the one the readers wrote to vetra.txt.
      const std::string count_line = " No of streamflow data points ";
      const size_t in_report = report.find(count_line);
      const size_t on_console = console.rfind(count_line);
      expect(in_report != std::string::npos && on_console != std::string::npos,
             "a whole run without its point count lines");
      expect(report.compare(in_report, count_line.size() + 13,
                            console.substr(on_console, count_line.size() + 13)) == 0,
             "the point counts of the console and vetra.txt differ");
    }

    const bool has_means = outcome.file("vetra_means.csv") != nullptr;
    const std::string means = has_means ? *outcome.file("vetra_means.csv") : std::string();
    if (status == 0)
      expect(has_means && line_count(means) == 1 && means.back() == '\n',
             "vetra_means.csv is not one line", means);
    else
      expect(!has_means, "a failed run wrote vetra_means.csv");

    for (const auto& [name, content] : outcome.files)
      expect(name == "hyq.csv" || name == "resin.csv" || name == "vetra.txt" ||
                 name == "vetra_info.txt" || name == "vetra_config.txt" ||
                 name == "vetra_means.csv",
             "the run created a stray file", name);
  } catch (const Violation& violation) {
    return violation.what;
  }
  return {};
}

}  // namespace vetra::fuzz
