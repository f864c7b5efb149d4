/*
 * Joins a table of observed values and a table of simulated values into the text of one series
 * file. interleave_tables cuts both texts into lines, decides from the first line of each whether
 * it is a header, and builds a list of column pairs, by name or by position. It then walks the two
 * tables together, pairing line j with line j whatever their times are, and only counts the times
 * that differ.
 */
#include "input/wide_tables.h"

#include <algorithm>

#include "input/column_names.h"

namespace vetra {

// The views point into `text`, so it must outlive them. Only the empty piece after a final line
// end is dropped: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> table_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A quote within the field is doubled, so a,"b" becomes "a,""b""".
std::string record_field(const std::string& field) {
  if (field.find_first_of(",\"") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

bool is_header(std::string_view line) {
  const std::vector<std::string> fields = header_fields(line);
  if (fields.size() < 2) return false;
  // One field that reads as a number is enough to make the whole line data.
  return std::none_of(fields.begin(), fields.end(),
                      [](const std::string& field) { return looks_like_number(field); });
}

}  // namespace

InterleavedTables interleave_tables(std::string_view observed, std::string_view simulated) {
  InterleavedTables found;
  const std::vector<std::string_view> o_lines = table_lines(observed);
  const std::vector<std::string_view> s_lines = table_lines(simulated);
  const bool o_named = !o_lines.empty() && is_header(o_lines.front());
  const bool s_named = !s_lines.empty() && is_header(s_lines.front());
  found.named = o_named && s_named;
  found.header_in_one = o_named != s_named;
  // The column of each location in either table.
  std::vector<std::pair<size_t, size_t>> columns;
  std::vector<std::string> names;
  if (found.named) {
    const std::vector<std::string> o_names = header_fields(o_lines.front());
    const std::vector<std::string> s_names = header_fields(s_lines.front());
    for (size_t i = 1; i < o_names.size(); ++i) {
      // is_header has made sure of at least two fields, so begin() + 1 is within the names. Field
      // 0 is the time column and takes no part. A name repeated in the simulated table is matched
      // at its first column.
      const auto at = std::find(s_names.begin() + 1, s_names.end(), o_names[i]);
      if (at == s_names.end()) {
        found.only_observed.push_back(o_names[i]);
      } else {
        columns.emplace_back(i, static_cast<size_t>(at - s_names.begin()));
        names.push_back(o_names[i]);
      }
    }
    for (size_t k = 1; k < s_names.size(); ++k)
      if (std::find(o_names.begin() + 1, o_names.end(), s_names[k]) == o_names.end())
        found.only_simulated.push_back(s_names[k]);
  } else {
    const size_t o_first = o_named ? 1 : 0, s_first = s_named ? 1 : 0;
    const size_t o_values =
        o_lines.size() > o_first ? header_fields(o_lines[o_first]).size() : size_t{1};
    const size_t s_values =
        s_lines.size() > s_first ? header_fields(s_lines[s_first]).size() : size_t{1};
    // The time field is taken off, and the max keeps a line without fields from going below zero.
    found.observed_values = static_cast<int32_t>(std::max<size_t>(o_values, 1) - 1);
    found.simulated_values = static_cast<int32_t>(std::max<size_t>(s_values, 1) - 1);
    for (size_t i = 1; i < std::min(o_values, s_values); ++i) columns.emplace_back(i, i);
  }
  found.locations = static_cast<int32_t>(columns.size());
  const size_t o_first = o_named ? 1 : 0, s_first = s_named ? 1 : 0;
  found.observed_points = static_cast<int64_t>(o_lines.size() - std::min(o_lines.size(), o_first));
  found.simulated_points = static_cast<int64_t>(s_lines.size() - std::min(s_lines.size(), s_first));
  if (found.named) {
    found.records = "time";
    for (const std::string& name : names)
      found.records += "," + record_field(name + "_obs") + "," + record_field(name + "_sim");
    found.records += '\n';
  }
  const int64_t points = std::min(found.observed_points, found.simulated_points);
  static const std::string kEmpty;
  for (int64_t j = 0; j < points; ++j) {
    const std::vector<std::string> o = header_fields(o_lines[o_first + static_cast<size_t>(j)]);
    const std::vector<std::string> s = header_fields(s_lines[s_first + static_cast<size_t>(j)]);
    const std::string& o_time = o.empty() ? kEmpty : o.front();
    const std::string& s_time = s.empty() ? kEmpty : s.front();
    // Only the first mismatch finds the count at 0; later ones just raise it. The record takes the
    // observed time.
    if (o_time != s_time && found.time_mismatches++ == 0) {
      found.first_mismatch = j + 1;
      found.observed_time = o_time;
      found.simulated_time = s_time;
    }
    std::string record = record_field(o_time);
    for (const auto& [i, k] : columns) {
      record += ',';
      // A record shorter than the columns gives an empty field, which keeps the later values in
      // their places.
      record += i < o.size() ? record_field(o[i]) : std::string();
      record += ',';
      record += k < s.size() ? record_field(s[k]) : std::string();
    }
    found.records += record + '\n';
  }
  return found;
}

}  // namespace vetra
