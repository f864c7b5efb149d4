/*
 * Rewrites a table of one row per location and time as the text of a series file with one record
 * per time. interleave_long_table finds its four columns in the header, reduces the rows to
 * numbered locations and sortable times, sorts them, and writes each run of equal times as one
 * record. A missing column or a bad row is reported in the returned LongTable and ends the reading
 * before there is any record text.
 */
#include "input/long_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "input/column_names.h"
#include "input/leading_stamps.h"
#include "input/wide_tables.h"

namespace vetra {
namespace {

// A time as a key that sorts as the times do: a whole number, or an ISO
// stamp's digits yyyymmddhhmmss. Nothing for any other text.
struct TimeKey {
  // Tells the two kinds apart: 20110701 as a whole number and 20110701000000 from a stamp do not
  // compare as times.
  bool stamp = false;
  int64_t value = 0;
};

std::optional<TimeKey> time_key(const std::string& text) {
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  // At most 18 digits stay below 10^18, so neither stoll nor the change of sign can overflow.
  if (at < text.size() && text.size() - at <= 18 &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    const int64_t magnitude = std::stoll(text.substr(at));
    return TimeKey{false, text[0] == '-' ? -magnitude : magnitude};
  }
  // The stamp's scanner reads past the field's end up to its padding.
  std::string padded = text;
  padded.append(24, '\0');
  int64_t code = 0;
  const char* end = scan_stamp(padded.c_str(), code, [](char c) { return c == '\0'; });
  // The stamp must fill the whole field; an early end means there is more text behind it.
  if (end == nullptr || end != padded.c_str() + text.size()) return std::nullopt;
  // The layout bits are masked off, so 2011-07-01 and 2011-07-01 00:00 both give 20110701000000
  // and count as one time.
  return TimeKey{true, code & leading_stamps::kDigitsMask};
}

// The pair of a station at a time no row gives: missing under every rule,
// the legacy one too (an observed NaN is not above 0).
constexpr const char* kAbsent = ",NaN,NaN";

// `location` is an index into the list of names, and `line` settles which of two rows for the same
// pair came first.
struct Row {
  int32_t location;
  int64_t time;
  int64_t line;
  std::string observed, simulated, time_text;
};

}  // namespace

LongTable interleave_long_table(std::string_view text, const LongColumns& columns) {
  LongTable found;
  const std::vector<std::string_view> lines = table_lines(text);
  const std::vector<std::string> header =
      lines.empty() ? std::vector<std::string>() : header_fields(lines.front());
  const std::string* const wanted[] = {&columns.location, &columns.time, &columns.observed,
                                       &columns.simulated};
  size_t at[4];
  for (int k = 0; k < 4; ++k) {
    const auto where = std::find(header.begin(), header.end(), *wanted[k]);
    if (where == header.end()) found.absent_columns.push_back(*wanted[k]);
    // An absent column gets header.size() here, which is not used as an index because the function
    // returns just below.
    at[k] = static_cast<size_t>(where - header.begin());
  }
  if (!found.absent_columns.empty()) return found;
  // One more than the highest index: columns at 0, 1, 4 and 5 need 6 fields.
  const size_t needed = *std::max_element(std::begin(at), std::end(at)) + 1;

  std::vector<std::string> names;
  std::unordered_map<std::string, int32_t> location_of;
  std::vector<Row> rows;
  rows.reserve(lines.size());
  std::optional<bool> stamps;  // whether the table's times are ISO stamps
  for (size_t n = 1; n < lines.size(); ++n) {
    const int64_t line = static_cast<int64_t>(n) + 1;
    if (lines[n].find_first_not_of(" \t") == std::string_view::npos) continue;
    std::vector<std::string> fields = header_fields(lines[n]);
    // Only records the reason; the caller of this lambda must return right after it.
    const auto refuse = [&](std::string why) {
      found.bad_line = line;
      found.bad_row = std::move(why);
    };
    if (fields.size() < needed) {
      refuse("the row has " + std::to_string(fields.size()) + " fields, and the columns need " +
             std::to_string(needed));
      return found;
    }
    std::string& location = fields[at[0]];
    std::string& time = fields[at[1]];
    if (location.empty()) {
      refuse("the row names no location");
      return found;
    }
    const std::optional<TimeKey> key = time.empty() ? std::nullopt : time_key(time);
    if (!key) {
      refuse("the time '" + time +
             "' is none (a whole number such as 20110701, or a date such as 2011-07-01 or "
             "2011-07-01 06:00)");
      return found;
    }
    if (stamps && *stamps != key->stamp) {
      refuse("the time '" + time + "' is " +
             (key->stamp ? "a date, and the rows before give whole numbers"
                         : "a whole number, and the rows before give dates"));
      return found;
    }
    stamps = key->stamp;
    // The number offered is used only for a new name, so locations are numbered 0, 1, 2 in the
    // order they first appear.
    const auto [entry, added] =
        location_of.try_emplace(location, static_cast<int32_t>(names.size()));
    if (added) names.push_back(location);
    rows.push_back({entry->second, key->value, line, std::move(fields[at[2]]),
                    std::move(fields[at[3]]), std::move(time)});
  }
  found.rows = static_cast<int64_t>(rows.size());
  found.locations = static_cast<int32_t>(names.size());

  // By time, then location, then line: a repeated location and time follows
  // the row it repeats.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.location != b.location) return a.location < b.location;
    return a.line < b.line;
  });
  found.records = "time";
  for (const std::string& name : names)
    found.records += "," + record_field(name + "_obs") + "," + record_field(name + "_sim");
  found.records += '\n';
  std::vector<const Row*> of_time(names.size());
  for (size_t r = 0; r < rows.size();) {
    std::fill(of_time.begin(), of_time.end(), nullptr);
    // The time as the table first wrote it.
    const Row* first = &rows[r];
    size_t end = r;
    for (; end < rows.size() && rows[end].time == rows[r].time; ++end) {
      const Row& row = rows[end];
      if (row.line < first->line) first = &row;
      const Row*& slot = of_time[static_cast<size_t>(row.location)];
      if (slot == nullptr) {
        slot = &row;
        continue;
      }
      // Rows are visited in time order, not file order, so the duplicate with the lowest line has
      // to be searched for.
      if (found.duplicates++ == 0 || row.line < found.duplicate_line) {
        found.duplicate_line = row.line;
        found.duplicated_line = slot->line;
        found.duplicate_location = names[static_cast<size_t>(row.location)];
        found.duplicate_time = row.time_text;
      }
    }
    std::string record = record_field(first->time_text);
    for (const Row* row : of_time) {
      if (row == nullptr) {
        record += kAbsent;
        continue;
      }
      record += ',';
      record += record_field(row->observed);
      record += ',';
      record += record_field(row->simulated);
    }
    found.records += record;
    found.records += '\n';
    ++found.times;
    // `end` is at least r + 1, as a row matches its own time, so the loop moves on.
    r = end;
  }
  return found;
}

}  // namespace vetra
