/*
 * Puts what happened while reading the input series into words. Some lines are written straight to
 * the console or the report; the warnings are returned as strings, collected in a fixed order.
 * Warnings about a known line begin with place(), and count_of() chooses between the forms for one
 * and for many. with_run_directory() can rewrite the file names in a finished line, which works
 * only while the texts keep those names as separate words.
 */
#include "report/read_messages.h"

#include <limits>
#include <string_view>

#include "common/printable_text.h"
#include "input/free_form_reader.h"
#include "input/number_forms.h"
#include "output/line_writer.h"
#include "store/capacities.h"
#include "times/point_times.h"

namespace vetra {

// A status other than 0 puts the line where the reading stopped on the console. The flows' point
// count goes to the report in either case, the inflows' count only when their status is 0.
void write_read_messages(OutputChannel& console, OutputChannel& report,
                         const SeriesReadOutcome& outcome) {
  if (outcome.skipped > 0)
    write_line(console, {text_item("skipped over "), integer_item(outcome.skipped),
                         text_item(" data points")});
  if (const auto& flows = outcome.flows) {
    if (flows->status != 0) {
      write_line(console, {text_item("end of data in line"), integer_item(flows->stop_record)});
      write_line(console, {text_item("ios="), integer_item(flows->status)});
    }
    write_line(report, {text_item("No of streamflow data points "), integer_item(flows->points)});
  }
  if (const auto& inflows = outcome.inflows) {
    if (inflows->status != 0) {
      write_line(console, {text_item("end of data in line"), integer_item(inflows->stop_record)});
    } else {
      write_line(report,
                 {text_item("No of resrvoir inflow data points "), integer_item(inflows->points)});
    }
  }
}

void write_warmup_line(OutputChannel& report, int32_t warmup, int32_t first, int32_t last) {
  // Widened before the addition, so that a large first plus warmup does not overflow 32 bits. With
  // first 1, warmup 365 and last 1000, the statistics cover points 366 to 1000, which is 635
  // points.
  const int64_t from = int64_t{first} + warmup;
  // The item only views its text. The joined string is a temporary that lives until the end of
  // this statement, so the item must not be stored and written later.
  write_line(report, {text_item("Warm-up of " + std::to_string(warmup) +
                                " points left out: every statistic covers points " +
                                std::to_string(from) + " to " + std::to_string(last) + " (" +
                                std::to_string(last - from + 1) + " points)")});
}

std::string period_span_text(const TimeWindow& window) {
  // An open end leaves only the other one to name. The missing end is tested first, so a window
  // open on both sides would take the "from" form.
  return !window.until  ? "from " + window.start_text
         : !window.from ? "up to " + window.end_text
                        : window.start_text + " to " + window.end_text;
}

// Both ends belong to the period, hence the + 1 in the count: points 11 to 20 are 10 points.
void write_period_line(OutputChannel& report, const TimeWindow& window, int64_t first,
                       int64_t last) {
  write_line(report,
             {text_item("Period " + period_span_text(window) + ": every statistic covers points " +
                        std::to_string(first) + " to " + std::to_string(last) + " (" +
                        std::to_string(last - first + 1) + " points)")});
}

namespace {

// The most characters of a value shown in a warning.
constexpr size_t kShownValue = 24;

// The two forms are whole phrases, so a verb can come along: "1 simulated flow is", "3 simulated
// flows are". Zero takes the form for many.
std::string count_of(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "hyq.csv, line 12: "
std::string place(const char* file, int64_t line) {
  return std::string(file) + ", line " + std::to_string(line) + ": ";
}

// " (3 lines in all)" for a kind seen on more than one line.
std::string in_all(const LineTally& tally) {
  return tally.lines > 1 ? " (" + std::to_string(tally.lines) + " lines in all)" : "";
}

// What a record of the file needs: "83 (1 + 2 x 41 stations)".
std::string record_needs(int32_t pairs, bool reservoirs) {
  // Each station or reservoir has two values in a record, after one leading field. The count is
  // widened before it is doubled, since twice a count above 1073741823 does not fit 32 bits.
  return std::to_string(1 + 2 * int64_t{pairs}) + " (1 + 2 x " +
         count_of(pairs, reservoirs ? "reservoir" : "station",
                  reservoirs ? "reservoirs" : "stations") +
         ")";
}

// "point 7" or "points 7 to 9".
std::string points_text(int32_t first, int32_t last) {
  if (first == last) return "point " + std::to_string(first);
  return "points " + std::to_string(first) + " to " + std::to_string(last);
}

// The cut is made on the bytes as read, before printable_text() can change their number. A value
// of 24 bytes is shown whole, one of 25 bytes as its first 24 and three dots.
std::string shown_value(const std::string& seen) {
  if (seen.size() <= kShownValue) return "'" + printable_text(seen) + "'";
  return "'" + printable_text(std::string_view(seen).substr(0, kShownValue)) + "...'";
}

// The bytes of U+FEFF in UTF-8, which some programs write first in a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "field 3", or "a value" where the field is not known.
std::string field_text(const FileReading& reading) {
  return reading.stop_field > 0 ? "field " + std::to_string(reading.stop_field) : "a value";
}

// What the reading stopped at ("field 3 is 'NA', not a number"), and
// whether it may be a name of a header: no number and nothing that begins
// as one, nor any field before it on its line (pandas' header begins with
// an empty field).
std::string stop_text(const FileReading& reading, bool& name_like) {
  const std::string_view seen = reading.seen;
  // Cleared first, so that the returns for a number out of range, too long, with a zero repeat
  // count or not an integer leave it false, and the caller gives no hint of a header.
  name_like = false;
  // Tested before the status, because the mark is what the user cannot see in an editor: shown as
  // an ordinary value, the text after it could look like a perfectly good number.
  if (seen.starts_with(kByteOrderMark)) {
    const std::string_view rest = seen.substr(kByteOrderMark.size());
    std::string text = reading.stop_line == 1 && reading.stop_field == 1
                           ? "the file begins"
                           : field_text(reading) + " begins";
    text += " with a UTF-8 byte-order mark";
    // With nothing or the start of a number behind the mark, the line is taken for data and
    // name_like stays false. Only other text behind it can be a header's name.
    if (rest.empty() || begins_as_number(rest)) return text + ", which is not a number";
    name_like = !reading.number_before;
    return text + ", and then " + shown_value(std::string(rest)) + ", not a number";
  }
  const std::string text = field_text(reading) + " is " + shown_value(reading.seen) + ", ";
  switch (reading.status) {
    // The sign alone tells which bound was passed: -3000000000 lies below the least value,
    // -2147483648, and 3000000000 above the greatest, 2147483647.
    case read_status::kIntegerRange:
      // Only the leading field is an integer.
      return text + (seen.starts_with('-')
                         ? "a number too small for the leading integer field (at least " +
                               std::to_string(std::numeric_limits<int32_t>::min()) + ")"
                         : "a number too large for the leading integer field (at most " +
                               std::to_string(std::numeric_limits<int32_t>::max()) + ")");
    case read_status::kValueTooLong:
      // The text below spells the size out in words, so the build must stop if the window changes
      // without it.
      static_assert(kRecordWindow == size_t{4} << 20);
      return text + "more than 4 MiB long";
    case read_status::kBadRepeat:
      return text + "a repeat count of 0";
    // If parse_real() takes the value, it is a number and only the integer form failed. Otherwise
    // the case leaves the switch and the value is judged below, where it may still pass for a
    // header's name.
    case read_status::kNotInteger: {
      float value = 0.0f;
      if (parse_real(seen, value) == FormResult::kOk) return text + "not an integer";
      break;
    }
    default:
      break;
  }
  name_like = !reading.number_before && !begins_as_number(seen);
  return text + "not a number";
}

// The warnings of one file's reading.
void file_warnings(std::vector<std::string>& lines, const char* file, const FileReading& reading,
                   int32_t pairs, bool reservoirs, bool header_possible) {
  // Only a positive status gives this warning; zero and negative ones pass without a line.
  if (reading.status > 0) {
    bool name_like = false;
    std::string line = place(file, reading.stop_line) + stop_text(reading, name_like) + ": ";
    if (header_possible && reading.stop_line == 1 && name_like) {
      line += "this looks like a header, which NSKIP 1 skips; the reading stopped there";
    } else {
      line += "the reading stopped there, after " +
              count_of(reading.points, "data point", "data points") +
              "; the statistics leave out the rest of the file";
    }
    lines.push_back(line);
  }
  if (reading.partial_line > 0) {
    std::string line = place(file, reading.partial_line) + "the file ends inside a record: ";
    // A negative count means that the number of values is not known, and the text then says only
    // that there were too few. Zero is a count like any other here.
    line += reading.partial_values >= 0
                ? "its last line holds " + count_of(reading.partial_values, "value", "values")
                : "the last record holds fewer values than it needs";
    line += ", a record needs " + record_needs(pairs, reservoirs) +
            ": the file may have been cut short, and that record is not used";
    lines.push_back(line);
  }
  if (reading.blank.lines > 0) {
    lines.push_back(place(file, reading.blank.first) +
                    "the line is blank: the reading went on with the next line, and the points "
                    "are as without it" +
                    in_all(reading.blank));
  }
  if (reading.spans.lines > 0) {
    std::string line = place(file, reading.spans.first);
    // Unlike partial_values above, a count of 0 also takes the text without a number.
    line += reading.spans.values > 0
                ? "the line holds " + count_of(reading.spans.values, "value", "values")
                : "the line holds fewer values than a record needs";
    line += ", a record needs " + record_needs(pairs, reservoirs) +
            ": the record took values from the next line, and the pairing of the points after it "
            "is shifted" +
            in_all(reading.spans);
    lines.push_back(line);
  }
  if (reading.left_over.lines > 0) {
    const LineTally& left = reading.left_over;
    std::string line = place(file, left.first);
    if (reading.left_over_begun > 0) {
      // The line a short record borrowed from: what it took, and the rest.
      const std::string record =
          "the record that began on line " + std::to_string(reading.left_over_begun);
      // What is left over is a difference, so it can be told only when both counts are known, that
      // is, not negative.
      if (left.values >= 0 && reading.left_over_taken >= 0) {
        const int64_t rest = int64_t{left.values} - reading.left_over_taken;
        line += "the line holds " + count_of(left.values, "value", "values") + ", " + record +
                " took " + std::to_string(reading.left_over_taken) + " of them: the " +
                std::to_string(rest) + " left over " + (rest == 1 ? "was" : "were") + " ignored";
      } else {
        line += "the line holds more values than " + record +
                " took from it: the values left over were ignored";
      }
    } else {
      line += left.values >= 0 ? "the line holds " + count_of(left.values, "value", "values") +
                                     ", a record needs " + record_needs(pairs, reservoirs)
                               : "the line holds more values than the " +
                                     record_needs(pairs, reservoirs) + " a record needs";
      line += ": the values left over were ignored";
    }
    lines.push_back(line + in_all(left));
  }
  // The number of lines is already part of this sentence, so in_all() is not added as it is for
  // the other tallies.
  if (reading.beyond.lines > 0) {
    lines.push_back(place(file, reading.beyond.first) +
                    count_of(reading.beyond.lines, "data line", "data lines") + " after the " +
                    count_of(reading.points, "point", "points") + " of NPOINTS " +
                    (reading.beyond.lines == 1 ? "is" : "are") + " left out of the statistics");
  }
}

}  // namespace

// Collects the warnings in a fixed order: a data line lost to NSKIP, each file's own findings, the
// two files compared, no points at all, an unused reservoir file, and broken time stamps. An empty
// result means that none of these was found. The rule for missing values changes only the wording
// about the stations.
std::vector<std::string> read_warnings(const RunSettings& settings,
                                       const SeriesReadOutcome& outcome,
                                       const LineTally& unused_inflows, const LeadingStamps& stamps,
                                       const MissingRule& missing) {
  std::vector<std::string> lines;
  if (outcome.skipped_data.lines > 0) {
    lines.push_back(place("hyq.csv", outcome.skipped_data.first) +
                    "a line skipped by NSKIP reads as a whole data record: the first point was "
                    "probably thrown away" +
                    in_all(outcome.skipped_data));
  }
  // The hint to set NSKIP 1 makes sense only while NSKIP is 0, so a header is considered possible
  // in hyq.csv only then, and not at all in resin.csv.
  if (outcome.flows)
    file_warnings(lines, "hyq.csv", *outcome.flows, settings.NFLOW, false, settings.NSKIP == 0);
  if (outcome.inflows)
    file_warnings(lines, "resin.csv", *outcome.inflows, settings.NRES, true, false);
  // Without stations, hyq.csv holds none of the statistics' values.
  if (outcome.flows && outcome.inflows && outcome.flows->points != outcome.inflows->points &&
      settings.NFLOW > 0) {
    const FileReading& flows = *outcome.flows;
    const FileReading& inflows = *outcome.inflows;
    // The warning is placed in the file that ended first, just after its last record, or at its
    // first line when it gave no record.
    const bool fewer_flows = flows.points < inflows.points;
    const FileReading& shorter = fewer_flows ? flows : inflows;
    // The line after its last record.
    std::string line = place(fewer_flows ? "hyq.csv" : "resin.csv",
                             shorter.last_line > 0 ? shorter.last_line + 1 : shorter.first_line);
    line += "the reading ended after " + count_of(shorter.points, "data record", "data records") +
            ", " + (fewer_flows ? "resin.csv" : "hyq.csv") + " holds " +
            std::to_string(fewer_flows ? inflows.points : flows.points) + ": ";
    // Both texts take the points covered from the inflows. With 100 records in hyq.csv and 120 in
    // resin.csv, the statistics cover points 1 to 120, and the stations' points 101 to 120 are
    // told as missing, or as 0.0 under the legacy rule. With the counts swapped, every location
    // stops at point 100.
    if (fewer_flows) {
      line += "the statistics cover " + points_text(1, inflows.points) + ", the stations' " +
              (missing.legacy() ? "values of " : "") +
              points_text(flows.points + 1, inflows.points) +
              (missing.legacy() ? " taken as 0.0" : " missing");
    } else {
      // Without this test an empty resin.csv would give the range "points 1 to 0".
      line += inflows.points > 0 ? "the statistics of every location cover " +
                                       points_text(1, inflows.points) + " only"
                                 : "the statistics cover no point";
    }
    lines.push_back(line);
  }
  // When NPOINTS asks for no points, having none is no surprise and gets no warning.
  if (outcome.counts.NDATAPTS == 0 && settings.NPOINTS > 0 && outcome.flows) {
    // hyq.csv is named when it is empty itself or when there is no reading of inflows. This also
    // keeps the next line from dereferencing inflows that are not there.
    const bool flows_empty = outcome.flows->points == 0 || !outcome.inflows;
    const FileReading& empty = flows_empty ? *outcome.flows : *outcome.inflows;
    lines.push_back(place(flows_empty ? "hyq.csv" : "resin.csv", empty.first_line) +
                    "no data point was read: every statistic is undefined");
  }
  if (unused_inflows.lines > 0) {
    lines.push_back(place("resin.csv", unused_inflows.first) + "the file holds " +
                    count_of(unused_inflows.lines, "data line", "data lines") +
                    " but NRES is 0: no reservoir is analysed");
  }
  if (std::optional<std::string> line = broken_stamps_warning(settings, outcome, stamps))
    lines.push_back(*line);
  return lines;
}

std::optional<std::string> broken_stamps_warning(const RunSettings& settings,
                                                 const SeriesReadOutcome& outcome,
                                                 const LeadingStamps& stamps) {
  // Broken at point 1, the first stamp is no time: the records were never
  // stamped with times, and there is nothing to say.
  if (stamps.broken_at < 2) return std::nullopt;
  // The line is looked up in resin.csv whenever there are reservoirs, and in hyq.csv otherwise.
  // Without a reading of that file there is no line to name, and so no warning.
  const bool inflows = settings.NRES > 0;
  const std::optional<FileReading>& reading = inflows ? outcome.inflows : outcome.flows;
  if (!reading) return std::nullopt;
  // The line of the point that broke them, when every record up to it is a
  // line of its own (blank lines between them aside). Where one of them took
  // values from a later line, its warning already says the records from
  // there on are shifted, their stamps with them, and no line of the stamp
  // could be told for sure.
  const int64_t line = reading->line_of(stamps.broken_at);
  // A short record that begins after the stamp's line does not matter, since the records up to the
  // stamp still have lines of their own.
  if (reading->spans.lines > 0 && reading->spans.first <= line) return std::nullopt;
  // Points count from 1 and broken_at is at least 2 here, so the point before it exists.
  return place(inflows ? "resin.csv" : "hyq.csv", line) + "the time stamp " +
         leading_stamp_text(stamps.integers, stamps.iso, stamps.broken_at) +
         " is not one interval after " +
         leading_stamp_text(stamps.integers, stamps.iso, stamps.broken_at - 1) +
         ": the points have no times, and the table no first and last times";
}

// Gives at most one line for the stations and one for the reservoirs, however many are constant.
// If stations 2, 5 and 7 are, in this order, the single line describes station 2 and ends in "(3
// stations in all)".
std::vector<std::string> constant_flow_warnings(int32_t NFLOW,
                                                const std::vector<ConstantObserved>& constant) {
  std::vector<std::string> lines;
  for (const bool reservoirs : {false, true}) {
    const ConstantObserved* first = nullptr;
    int64_t count = 0;
    for (const ConstantObserved& c : constant) {
      // Locations up to NFLOW are stations and those above it reservoirs: with NFLOW 5, location 6
      // is reservoir 1. Entries of the other kind are left to the other pass.
      if ((c.location > NFLOW) != reservoirs) continue;
      // Points into the caller's vector, which stays unchanged while the pointer is in use. The
      // first is the first in the list, not necessarily the lowest location.
      if (first == nullptr) first = &c;
      ++count;
    }
    if (first == nullptr) continue;
    std::string line = reservoirs ? "resin.csv: reservoir " +
                                        std::to_string(first->location - int64_t{NFLOW}) +
                                        " (location " + std::to_string(first->location) + ")"
                                  : "hyq.csv: station " + std::to_string(first->location);
    line += ": the observed flows are constant over the " +
            count_of(first->pairs, "counted pair", "counted pairs") +
            ": nse, r2 and the Kling-Gupta efficiencies are undefined";
    if (count > 1)
      line += " (" +
              count_of(count, reservoirs ? "reservoir" : "station",
                       reservoirs ? "reservoirs" : "stations") +
              " in all)";
    lines.push_back(line);
  }
  return lines;
}

namespace {

// "station 2", or "reservoir 1 (location 6)".
std::string location_text(int32_t NFLOW, int32_t location) {
  if (location <= NFLOW) return "station " + std::to_string(location);
  return "reservoir " + std::to_string(location - int64_t{NFLOW}) + " (location " +
         std::to_string(location) + ")";
}

}  // namespace

// Up to three lines for one file, from tests that do not depend on one another: a location without
// a finite simulated flow can also be the first one named for flows that are not finite.
std::vector<std::string> simulated_warnings(int32_t NFLOW, bool reservoirs,
                                            const SimulatedFindings& found) {
  std::vector<std::string> lines;
  const std::string file = reservoirs ? "resin.csv: " : "hyq.csv: ";
  // Called only for a tally with at least one pair, since an empty one has no first point to name.
  const auto first_of = [NFLOW](const SimulatedTally& tally) {
    return "the first at point " + std::to_string(tally.first_point) + " of " +
           location_text(NFLOW, tally.first_location);
  };
  if (found.not_finite.pairs > 0)
    lines.push_back(
        file + count_of(found.not_finite.pairs, "simulated flow is", "simulated flows are") +
        " not finite (Inf or NaN) where the observed flow counts, " + first_of(found.not_finite) +
        ": the statistics of a location with one are Inf or NaN");
  // This counts locations, where the other two tests count pairs. The pairs in the text are those
  // of the first such location alone.
  if (found.without_finite > 0) {
    std::string line = file + location_text(NFLOW, found.first_without_finite) +
                       ": no simulated flow of its " +
                       count_of(found.first_without_finite_pairs, "counted pair", "counted pairs") +
                       " is finite: every statistic of it is undefined";
    if (found.without_finite > 1)
      line += " (" +
              count_of(found.without_finite, reservoirs ? "reservoir" : "station",
                       reservoirs ? "reservoirs" : "stations") +
              " in all)";
    lines.push_back(line);
  }
  if (found.codes.pairs > 0)
    lines.push_back(file + count_of(found.codes.pairs, "simulated flow is", "simulated flows are") +
                    " -999 or below where the observed flow counts, " + first_of(found.codes) +
                    ": the legacy rule counts a model's code for no value as a flow; "
                    "--missing VALUE leaves such pairs out");
  return lines;
}

std::string with_run_directory(const std::string& line, const std::string& directory,
                               const SeriesFileNames& inputs) {
  if (directory.empty() && inputs.hyq.empty() && inputs.resin.empty()) return line;
  static const std::string_view kRunFiles[] = {"hyq.csv",   "resin.csv",       "vetra_config.txt",
                                               "vetra.txt", "vetra_means.csv", "vetra_info.txt"};
  // Slashes at the end are dropped and one is put back, so "runs//" becomes "runs/", while the
  // root "/" stays single. An empty directory would become "/" and turn names into paths from the
  // root, so its prefix is cleared again.
  std::string prefix = directory;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix != "/") prefix += '/';
  if (directory.empty()) prefix.clear();
  // How the line names one of the run's files.
  const auto named_as = [&](std::string_view name) {
    // Only the two input files can have another name. The last choice is a temporary, so the whole
    // expression is a copy, which the reference keeps alive until the lambda returns.
    const std::string& renamed = name == "hyq.csv"     ? inputs.hyq
                                 : name == "resin.csv" ? inputs.resin
                                                       : std::string();
    if (renamed.empty()) return prefix + std::string(name);
    // Standard input has no path, so no prefix is put before it. An absolute name stands as given,
    // and a relative one is taken from the run directory.
    if (renamed == "-") return std::string("standard input");
    return renamed.front() == '/' ? renamed : prefix + renamed;
  };
  std::string named;
  // Either a whole name is replaced and skipped, or one byte is copied. The result grows in a
  // string of its own, so a file name inside an inserted path is not replaced a second time.
  for (size_t at = 0; at < line.size();) {
    bool replaced = false;
    // A word after an option's name is the option's value, as typed.
    const size_t before = at >= 2 ? line.rfind(' ', at - 2) : std::string::npos;
    // In "--csv hyq.csv" the name is at 6. The search for a blank starts at 4, the end of the word
    // before, and finds none, so that word begins at 0 with "--" and the name is kept. The test of
    // at comes first because at - 2 would wrap around for a smaller value.
    const bool option_value =
        at >= 2 && line.compare(before == std::string::npos ? 0 : before + 1, 2, "--") == 0;
    // A name counts only at the start of the line or after a blank, which leaves the end of a path
    // such as old/hyq.csv alone.
    if ((at == 0 || line[at - 1] == ' ') && !option_value) {
      for (std::string_view name : kRunFiles) {
        if (line.compare(at, name.size(), name) != 0) continue;
        const size_t end = at + name.size();
        // The name must also end there as a word: "vetra.txt.bak" is not vetra.txt.
        if (end < line.size() && line[end] != ',' && line[end] != ':' && line[end] != ' ') continue;
        named += named_as(name);
        // The note goes between the name and its line number, and only where a number follows. The
        // text ", line " itself is copied by the next rounds of the loop.
        if (name == "hyq.csv" && line.compare(end, 7, ", line ") == 0) named += inputs.hyq_note;
        at = end;
        replaced = true;
        break;
      }
    }
    if (!replaced) named += line[at++];
  }
  return named;
}

std::vector<std::string> period_warnings(const char* file, const TimeWindow& window,
                                         const WindowPoints& where, const PointTimes& times,
                                         int64_t points, bool hourly) {
  std::vector<std::string> lines;
  // The verb follows the number of missing points, not the total: "1 of 24 points is missing".
  const auto missing = [&where](int64_t count) {
    return ": " + std::to_string(count) + " of " + std::to_string(where.held) +
           (count == 1 ? " points is missing" : " points are missing");
  };
  // Points count from 1, so at(1) is the file's first time and at(points) its last. Both tests can
  // hold, when the period reaches past the file on both sides.
  if (where.before > 0)
    lines.push_back(std::string(file) + " starts at " + time_text(times.at(1), hourly) +
                    ", after the start of --period " + window.start_text + missing(where.before));
  if (where.after > 0)
    lines.push_back(std::string(file) + " ends at " + time_text(times.at(points), hourly) +
                    ", before the end of --period " + window.end_text + missing(where.after));
  return lines;
}

std::string empty_period_text(const char* file, const TimeWindow& window, const PointTimes& times,
                              int64_t points, bool hourly) {
  std::string text = "--period " + window.text() + " holds no point of " + file;
  // The small counts return first: an empty file has no time to look up, and a single point has no
  // range.
  if (points < 1) return text + ", which holds none";
  if (points == 1) return text + ", whose 1 point is at " + time_text(times.at(1), hourly);
  return text + ", whose " + std::to_string(points) + " points are from " +
         time_text(times.at(1), hourly) + " to " + time_text(times.at(points), hourly);
}

std::string strict_failure_text(size_t problems) {
  return count_of(static_cast<int64_t>(problems), "problem", "problems") +
         " found in the input; no statistics written";
}

std::string read_failure_text(const ReadFailure& failure) {
  // Without a default, a compiler can warn when a reason is added that has no text here.
  switch (failure.why) {
    case ReadFailure::Why::kOutOfMemory:
      return "out of memory reading " + failure.file;
    case ReadFailure::Why::kBeyondStore:
      return failure.file + " holds more than " + std::to_string(failure.points) +
             " data points, the limit of the store";
  }
  // Reached only if why holds neither reason; the file name is then the whole message.
  return failure.file;
}

}  // namespace vetra
