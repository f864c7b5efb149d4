#pragma once
// A whole run given options as one byte string, and what every such run must
// keep to. Used by the fuzz target of runs with options and by the tests
// that replay its seeds and regression cases.
//
// The layout is run_check.h's but for the flags line: its first byte tells
// which files the run directory holds beforehand (bit 0 vetra_config.txt,
// bit 1 hyq.csv, bit 2 resin.csv, bit 3 an old vetra.txt and a
// vetra_info.txt), and the rest of it is the command line, words separated
// by blanks. These words are taken, in the forms getopt takes them with a
// value after '=' (anything else is left out, as a comment would be):
//
//   -y --yes  -q --quiet  --strict  (and -yq, -qy)
//   --csv=F --periods-csv=F --html=F   F a plain name in the run directory
//                                      (else t.csv, p.csv, r.html)
//   --uncertainty[=B]  B resamples, at most 5 (3 when not given)
//   --seed=S --block=year|water-year|water-year:M
//   --stations=N --reservoirs=N   N up to kMostFuzzLocations
//   --interval=daily|hourly|1|2  --skip=N  --points=N|all  --start=TIME
//   --warmup=N  --missing=legacy|nan|NUMBER  --by=P  --units=TEXT
//
// A value the command line would refuse leaves its option out; so do the
// combinations it refuses (--periods-csv without --by, --by without a table
// to show it in). A run whose settings could name more than
// kMostFuzzLocations stations and reservoirs together (from the options,
// the first records of vetra_config.txt or of standard input), or more than
// kMostFuzzFittedLocations with --csv or --html, is not made: it would cost
// far more than the fuzzing learns from it.
//
//   7 --missing=nan --by=year --csv=t.csv --periods-csv=p.csv --html=r.html -y
//   1
//   0
//   2
//   1 30000
//   %%
//   Hour,Q1obs,Q1sim
//   2011-07-01T00:00,1.5,NA
//   %%
//   %%
//
// Whatever the input, a run must end with exit status 0, 1 or 2; every line
// of standard error must be one printable line, a "vetra: " diagnostic or
// warning or, last of all, the stop message of the status; a quiet run
// writes nothing to standard output; the tables asked for must parse as CSV
// with every record as wide as the header, each column of its kind; the
// HTML report must be well-formed XML; the run's inputs are left as they
// were; only the files asked for (when the run ended normally) and the
// run's own files may exist afterwards, none of them a temporary file. And
// the same run reading its series files in chunks over threads, its other
// phases on threads too, must leave the same, byte for byte, on every
// stream and in every file.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "common/decimal_number.h"
#include "input/free_form_reader.h"
#include "input/record_source.h"
#include "periods/period_plan.h"
#include "run/run_options.h"
#include "run_check.h"
#include "store/capacities.h"
#include "store/missing_pairs.h"
#include "times/point_times.h"
#include "xml_check.h"

namespace vetra::fuzz {

// The most stations and reservoirs a fuzzed run may have together: above
// kMaxLocations, so that the locations come in groups and the report
// refuses them, and far below what the store would hold. A run that writes
// --csv or --html takes each location's flow signatures, some milliseconds
// a location in this build: it may have kMostFuzzFittedLocations.
inline constexpr int32_t kMostFuzzLocations = kMaxLocations + 4;
inline constexpr int32_t kMostFuzzFittedLocations = 24;

// The most resamples of --uncertainty in a fuzzed run.
inline constexpr int32_t kMostFuzzResamples = 5;

struct OptionsRunInput {
  RunInput files;
  RunOptions options;
};

namespace options_detail {

using run_detail::expect;
using run_detail::line_count;

// A table or report's name as the option gives it, when it is a plain name
// in the run directory.
inline std::string output_name(std::string_view value, const char* otherwise) {
  if (value.size() > 40 || value[0] == '.') return otherwise;
  for (char c : value)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
      return otherwise;
  return std::string(value);
}

// A whole number from `least` to `most` as the command line reads one.
inline std::optional<int32_t> whole_number(std::string_view text, int64_t least, int64_t most) {
  const std::optional<uint64_t> number = decimal_number(text);
  if (!number || *number < static_cast<uint64_t>(least) || *number > static_cast<uint64_t>(most))
    return std::nullopt;
  return static_cast<int32_t>(*number);
}

// One word of the command line into `options`.
inline void take_word(std::string_view word, RunOptions& options, bool& resampling) {
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
    for (char c : word.substr(1)) {
      if (c == 'y') options.keep_settings = true;
      if (c == 'q') options.quiet = true;
    }
    return;
  }
  if (!word.starts_with("--")) return;
  const size_t equals = word.find('=');
  const std::string_view name =
      word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
  const bool has_value = equals != std::string_view::npos;
  const std::string_view value = has_value ? word.substr(equals + 1) : std::string_view();
  SettingOverrides& settings = options.settings;
  if (name == "yes") {
    options.keep_settings = true;
  } else if (name == "quiet") {
    options.quiet = true;
  } else if (name == "strict") {
    options.strict = true;
  } else if (name == "csv") {
    if (!value.empty()) options.csv_path = output_name(value, "t.csv");
  } else if (name == "periods-csv") {
    if (!value.empty()) options.periods_path = output_name(value, "p.csv");
  } else if (name == "html") {
    if (!value.empty()) options.html_path = output_name(value, "r.html");
  } else if (name == "uncertainty") {
    const std::optional<int32_t> samples = whole_number(value, 1, 1000000);
    if (!has_value || samples)
      options.uncertainty_samples = samples ? std::min(*samples, kMostFuzzResamples) : 3;
  } else if (name == "seed") {
    if (const std::optional<uint64_t> seed = decimal_number(value)) {
      options.seed = *seed;
      resampling = true;
    }
  } else if (name == "block") {
    int32_t month = 0;
    if (value == "year") month = 1;
    if (value == "water-year") month = 10;
    if (value.starts_with("water-year:")) month = whole_number(value.substr(11), 1, 12).value_or(0);
    if (month != 0) {
      options.block_month = month;
      resampling = true;
    }
  } else if (name == "stations") {
    if (auto n = whole_number(value, 0, kMostFuzzLocations)) settings.NFLOW = n;
  } else if (name == "reservoirs") {
    if (auto n = whole_number(value, 0, kMostFuzzLocations)) settings.NRES = n;
  } else if (name == "interval") {
    if (value == "daily" || value == "1") settings.INTERVAL = 1;
    if (value == "hourly" || value == "2") settings.INTERVAL = 2;
  } else if (name == "skip") {
    if (auto n = whole_number(value, 0, kMaxPoints)) settings.NSKIP = n;
  } else if (name == "points") {
    if (value == "all") {
      settings.NPOINTS = kMaxPoints;
    } else if (auto n = whole_number(value, 1, std::numeric_limits<int32_t>::max())) {
      settings.NPOINTS = n;
    }
  } else if (name == "start") {
    if (auto start = parse_iso_time(value)) options.start_minutes = start;
  } else if (name == "units") {
    if (has_value) options.units = std::string(value);
  } else if (name == "warmup") {
    if (auto n = whole_number(value, 0, std::numeric_limits<int32_t>::max())) options.warmup = *n;
  } else if (name == "missing") {
    // The rule of --missing, read as the command line reads it.
    if (auto rule = vetra::missing_rule(value)) options.missing = *rule;
  } else if (name == "by") {
    if (auto by = parse_period_by(value)) {
      if (std::find(options.by.begin(), options.by.end(), *by) == options.by.end())
        options.by.push_back(*by);
    }
  }
}

inline bool word_break(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// The options of the flags line after its first byte.
inline RunOptions options_of(std::string_view line) {
  RunOptions options;
  options.given = true;
  options.directory = "run";
  bool resampling = false;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && word_break(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !word_break(line[at])) ++at;
    if (at > start) take_word(line.substr(start, at - start), options, resampling);
  }
  // What the command line refuses.
  if (!options.uncertainty_samples && resampling) {
    options.seed = 1;
    options.block_month = 10;
  }
  if (options.by.empty()) options.periods_path.clear();
  if (options.periods_path.empty() && options.html_path.empty()) options.by.clear();
  return options;
}

// The integers the first `reads` reads of `text` give, one read a record
// as the settings are read.
inline std::vector<int32_t> leading_integers(const std::string& text, int reads) {
  std::vector<int32_t> found;
  const int fd = memory_files::memory_file(text);
  {
    RecordSource source(fd, "settings", false);
    FreeFormReader reader(source);
    for (int r = 0; r < reads; ++r) {
      int32_t value = 0;
      reader.begin();
      reader.integer(value);
      if (reader.end() == read_status::kEnd) break;
      found.push_back(value);
    }
  }
  ::close(fd);
  return found;
}

// Whether the run's stations and reservoirs together stay within
// kMostFuzzLocations, whichever of vetra_config.txt and standard input
// gives them.
inline bool locations_in_bounds(const OptionsRunInput& run) {
  const SettingOverrides& given = run.options.settings;
  int64_t stations = given.NFLOW.value_or(0);
  int64_t reservoirs = given.NRES.value_or(0);
  if (!given.complete()) {
    if (run.files.has_config) {
      const std::vector<int32_t> settings = leading_integers(run.files.config, 2);
      if (!given.NFLOW && !settings.empty()) stations = std::max<int64_t>(stations, settings[0]);
      if (!given.NRES && settings.size() > 1)
        reservoirs = std::max<int64_t>(reservoirs, settings[1]);
    }
    // The dialogue: the stations and reservoirs are among the first three
    // answers (after the one that declines the settings file).
    if (!run.options.keep_settings)
      for (int32_t value : leading_integers(run.files.input, 3)) {
        if (!given.NFLOW) stations = std::max<int64_t>(stations, value);
        if (!given.NRES) reservoirs = std::max<int64_t>(reservoirs, value);
      }
  }
  const bool fitted = !run.options.csv_path.empty() || !run.options.html_path.empty();
  return stations + reservoirs <= (fitted ? kMostFuzzFittedLocations : kMostFuzzLocations);
}

// --- the tables ---------------------------------------------------------------

using Records = std::vector<std::vector<std::string>>;

// The records of a CSV text as the tool writes it: fields separated by
// commas, every record ended by a line feed, a field that holds a comma, a
// quote or a line end in double quotes with its quotes doubled.
inline Records csv_records(std::string_view text, const std::string& table) {
  Records records;
  expect(!text.empty() && text.back() == '\n', table + " does not end with a line feed");
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < text.size()) {
    std::string field;
    if (text[at] == '"') {
      ++at;
      for (;;) {
        expect(at < text.size(), table + ": a quoted field does not end");
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += text[at++];
      }
      expect(at < text.size() && (text[at] == ',' || text[at] == '\n'),
             table + ": text after a quoted field", field);
    } else {
      const size_t end = text.find_first_of(",\n", at);
      field = std::string(text.substr(at, end - at));
      expect(field.find_first_of("\"\r") == std::string::npos,
             table + ": a quote or a CR in a field without quotes", field);
      at = end;
    }
    fields.push_back(std::move(field));
    if (text[at] == '\n') {
      records.push_back(std::move(fields));
      fields.clear();
    }
    ++at;
  }
  return records;
}

// A number as double_text writes one: the shortest text that reads back as
// the same double, or NaN, Inf, -Inf.
inline bool number_text(std::string_view text) {
  if (text == "NaN" || text == "Inf" || text == "-Inf") return true;
  double value = 0.0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(value))
    return false;
  char again[32];
  const auto written = std::to_chars(again, again + sizeof again, value);
  return std::string_view(again, static_cast<size_t>(written.ptr - again)) == text;
}

inline bool count_text(std::string_view text) {
  return !text.empty() && (text == "0" || text[0] != '0') &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A point's time as the tables write it: yyyy-mm-dd in a daily run,
// yyyy-mm-ddThh:mm in an hourly one (the year in four digits or more).
inline bool time_text(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash < 4) return false;
  const auto digits = [&](size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t k = from; k < from + count; ++k)
      if (text[k] < '0' || text[k] > '9') return false;
    return true;
  };
  if (!digits(0, dash) || !digits(dash + 1, 2) || text.size() < dash + 6 || text[dash + 3] != '-' ||
      !digits(dash + 4, 2))
    return false;
  if (text.size() == dash + 6) return true;
  return text.size() == dash + 12 && text[dash + 6] == 'T' && digits(dash + 7, 2) &&
         text[dash + 9] == ':' && digits(dash + 10, 2);
}

inline size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  for (size_t c = 0; c < header.size(); ++c)
    if (header[c] == name) return c;
  return header.size();
}

// Every record as wide as the header, whose names are distinct words.
inline void expect_rectangular(const Records& records, const std::string& table) {
  expect(!records.empty(), table + " has no header");
  const std::vector<std::string>& header = records.front();
  // (A set: comparing every pair of names would cost libFuzzer's hook of
  // memcmp at every one.)
  std::unordered_set<std::string> names;
  for (const std::string& name : header) {
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    expect(word, table + ": a column name that is no word", name);
    expect(names.insert(name).second, table + ": a column twice", name);
  }
  for (size_t r = 1; r < records.size(); ++r)
    expect(records[r].size() == header.size(), table + ": record " + std::to_string(r + 1) +
                                                   " has " + std::to_string(records[r].size()) +
                                                   " fields, the header " +
                                                   std::to_string(header.size()));
}

// A check of one record of a table: the text of its failure is made only
// when it fails.
struct InRecord {
  const std::string& table;
  size_t record;  // from 0, the header
  void expect(bool condition, std::string_view what, std::string_view field = {},
              std::string_view after = {}) const {
    if (condition) return;
    run_detail::expect(false,
                       table + ", record " + std::to_string(record + 1) + ": " + std::string(what) +
                           std::string(after),
                       field);
  }
};

// The table of --csv: one record per location in order, each column of its
// kind; the uncertainty's columns exactly with --uncertainty, the points
// column exactly with --warmup.
inline void check_fit_table(std::string_view text, const RunOptions& options) {
  const std::string table = "the table of --csv";
  const Records records = csv_records(text, table);
  expect_rectangular(records, table);
  const std::vector<std::string>& header = records.front();
  const size_t kind = column_of(header, "kind");
  expect(column_of(header, "location") == 0 && kind < header.size(), table + ": no location");
  expect(
      (column_of(header, "nse_se_boot") < header.size()) == options.uncertainty_samples.has_value(),
      table + ": the uncertainty's columns and --uncertainty disagree");
  expect((column_of(header, "points") < header.size()) == (options.warmup > 0),
         table + ": the points column and --warmup disagree");
  bool reservoirs = false;
  const size_t first_column = column_of(header, "first");
  const size_t last_column = column_of(header, "last");
  for (size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& record = records[r];
    const InRecord in{table, r};
    in.expect(record[0] == std::to_string(r), "location", record[0]);
    in.expect(record[kind] == "station" || record[kind] == "reservoir", "kind", record[kind]);
    in.expect(!(reservoirs && record[kind] == "station"), "a station after a reservoir");
    reservoirs = record[kind] == "reservoir";
    for (size_t c = 1; c < header.size(); ++c) {
      const std::string& name = header[c];
      const std::string& field = record[c];
      if (c == kind || name == "name") continue;
      if (name == "n" || name == "points") {
        in.expect(count_text(field), name, field, " is no count");
      } else if (c == first_column || c == last_column) {
        in.expect(field.empty() || time_text(field), name, field, " is no time");
      } else {
        in.expect(number_text(field), name, field, " is no number at full precision");
      }
    }
    const std::string& first = record[first_column];
    const std::string& last = record[last_column];
    in.expect(first.empty() == last.empty(), "a first time without a last or back");
    if (first.size() == last.size()) in.expect(first <= last, "the last time before the first");
  }
}

// The table of --periods-csv: the locations' periods of every --by, each
// column of its kind.
inline void check_period_table(std::string_view text, const RunOptions& options) {
  const std::string table = "the table of --periods-csv";
  const Records records = csv_records(text, table);
  expect_rectangular(records, table);
  const std::vector<std::string>& header = records.front();
  const std::vector<std::string> leading = {"location", "name", "by", "period",
                                            "first",    "last", "n"};
  expect(
      header.size() > leading.size() && std::equal(leading.begin(), leading.end(), header.begin()),
      table + ": the header does not begin with its fixed columns");
  std::vector<std::string> names;
  for (const PeriodBy& by : options.by) names.push_back(period_by_name(by));
  for (size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& record = records[r];
    const InRecord in{table, r};
    in.expect(count_text(record[0]) && record[0] != "0", "location", record[0]);
    in.expect(std::find(names.begin(), names.end(), record[2]) != names.end(),
              "a period of no --by", record[2]);
    in.expect(!record[3].empty(), "a period without a label");
    for (size_t c : {size_t{4}, size_t{5}})
      in.expect(record[c].empty() || time_text(record[c]), header[c], record[c], " is no time");
    in.expect(count_text(record[6]), "n", record[6], " is no count");
    for (size_t c = leading.size(); c < header.size(); ++c)
      in.expect(number_text(record[c]), header[c], record[c], " is no number at full precision");
  }
}

// --- standard error -----------------------------------------------------------

inline bool stop_message(std::string_view line) {
  return line == "Normal ending" || line == " Normal ending" || line == "Program vetra aborted " ||
         line == "Try 'vetra --help' for more information.";
}

inline void check_errors(const std::string& errors, int status, bool quiet) {
  expect(errors.empty() || errors.back() == '\n', "standard error does not end a line", errors);
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < errors.size();) {
    const size_t end = errors.find('\n', at);
    lines.push_back(std::string_view(errors).substr(at, end - at));
    at = end + 1;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    for (char c : line)
      expect(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
             "a line of standard error holds a control character", line);
    const bool last = k + 1 == lines.size();
    expect(line.starts_with("vetra: ") || (last && stop_message(line)),
           "a line of standard error that is no diagnostic and no stop message of the end", errors);
  }
  const std::string_view last = lines.empty() ? std::string_view() : lines.back();
  if (status == 0) {
    expect(quiet ? !stop_message(last) : last == "Normal ending",
           "a run that ended well does not say so as its options ask", errors);
  } else {
    // A failure's diagnostic, or a stop's reason and then its message.
    const auto diagnostic = [](std::string_view line) {
      return line.starts_with("vetra: ") && !line.starts_with("vetra: warning: ");
    };
    expect(!lines.empty() && last != "Normal ending", "a failed run says it ended well", errors);
    expect(diagnostic(last) || (lines.size() >= 2 && diagnostic(lines[lines.size() - 2])),
           "a failed run without a diagnostic", errors);
  }
  if (status == 2)
    expect(last == "Try 'vetra --help' for more information." && lines.size() >= 2 &&
               lines[lines.size() - 2].starts_with("vetra: "),
           "a usage error not said as one", errors);
}

}  // namespace options_detail

// The run `data` describes (see the layout above).
inline OptionsRunInput split_options_run_input(std::string_view data) {
  OptionsRunInput run;
  run.files = split_run_input(data);
  const size_t end = data.find('\n');
  const std::string_view line = data.substr(0, end);
  run.options = options_detail::options_of(line.empty() ? line : line.substr(1));
  return run;
}

// Empties `dir_fd`, lays out the run `data` describes, runs the tool in it
// twice, sequentially and over threads, and checks the outcomes; returns
// what went wrong, or nothing.
inline std::string check_options_run(int dir_fd, std::string_view data) {
  using namespace run_detail;
  using namespace options_detail;
  try {
    const OptionsRunInput run = split_options_run_input(data);
    if (!locations_in_bounds(run)) return {};
    const RunOptions& options = run.options;
    auto [sequential, outcome] = run_twice(dir_fd, run.files, sequential_way(options),
                                           chunked_way(run.files, data.size(), options));
    expect(outcome == sequential, "the run over threads differs from the sequential run",
           outcome_difference(outcome, sequential));
    const int status = outcome.status;
    expect(status == 0 || status == 1 || status == 2, "exit status other than 0, 1 or 2",
           std::to_string(status));
    check_errors(outcome.errors, status, options.quiet);
    expect(!options.quiet || outcome.console.empty(), "a quiet run wrote to standard output");

    // The inputs, and the run's own files.
    const RunInput& files = run.files;
    const std::vector<std::string> outputs = {options.csv_path, options.periods_path,
                                              options.html_path};
    const auto asked = [&](const std::string& name) {
      return status == 0 && std::find(outputs.begin(), outputs.end(), name) != outputs.end();
    };
    for (const auto& [name, existed, before] :
         {std::tuple<const char*, bool, std::string_view>{"hyq.csv", files.has_hyq, files.hyq},
          {"resin.csv", files.has_resin, files.resin},
          {"vetra_info.txt", files.has_old_files, kOldInfo}}) {
      const std::string* after = outcome.file(name);
      if (existed) {
        expect(after != nullptr && *after == before, "a file the run only reads changed", name);
      } else if (after != nullptr && !asked(name)) {
        expect(std::string_view(name) == "vetra_info.txt" && after->empty(),
               "the run created an input", name);
      }
    }
    if (const std::string* report = outcome.file("vetra.txt")) {
      const bool fresh =
          report->find(" Created     :      09:05:03  07-03-2012\n\n") != std::string::npos &&
          report->find(kOldReport) == std::string::npos;
      expect(fresh || (status != 0 && files.has_old_files && *report == kOldReport),
             "vetra.txt is neither the old one nor a new one", *report);
    } else {
      expect(status != 0, "a run that ended well left no vetra.txt");
    }
    const std::string* config = outcome.file("vetra_config.txt");
    if (options.keep_settings || options.settings.complete()) {
      expect((config != nullptr) == files.has_config && (!config || *config == files.config),
             "vetra_config.txt changed in a run that asks nothing");
    } else if (config != nullptr && !(files.has_config && *config == files.config)) {
      expect(line_count(*config) == 4 && config->back() == '\n',
             "the saved settings file is not four lines", *config);
    }
    const std::string* means = outcome.file("vetra_means.csv");
    if (status == 0)
      expect(means != nullptr && line_count(*means) == 1 && means->back() == '\n',
             "vetra_means.csv is not one line");
    else
      expect(means == nullptr, "a failed run wrote vetra_means.csv");

    for (const auto& [name, content] : outcome.files) {
      const bool own = name == "hyq.csv" || name == "resin.csv" || name == "vetra.txt" ||
                       name == "vetra_info.txt" || name == "vetra_config.txt" ||
                       name == "vetra_means.csv";
      expect(own || asked(name), "the run left a file not asked for", name);
    }

    // The tables and the report.
    if (status == 0) {
      for (const std::string& name : outputs)
        expect(name.empty() || outcome.file(name) != nullptr, "a table asked for is missing", name);
      if (!options.csv_path.empty()) check_fit_table(*outcome.file(options.csv_path), options);
      if (!options.periods_path.empty())
        check_period_table(*outcome.file(options.periods_path), options);
      if (!options.html_path.empty()) {
        const std::string problem = xml_problem(*outcome.file(options.html_path));
        expect(problem.empty(), "the HTML report is not well-formed XML", problem);
      }
    }
  } catch (const Violation& violation) {
    return violation.what;
  }
  return {};
}

}  // namespace vetra::fuzz
