/*
 * Gives a column's value or text for one location, chosen by the column's kind. Values come by two
 * routes: statistic_value() reads the double of the fit, single_precision_value() the float of the
 * legacy tables, where undefined() tells which entries stand for no value. statistic_field()
 * writes numbers from the first route only and passes names through csv_text().
 */
#include "report/statistic_columns.h"

#include <bit>
#include <cmath>
#include <limits>

#include "common/printable_text.h"
#include "output/number_text.h"
#include "statistics/location_metrics.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool undefined(Undefined rule, float value, const LocationResults& results) {
  // Without pairs the table entry isn't looked at, whatever the rule.
  if (results.fit.n <= 0) return true;
  switch (rule) {
    case Undefined::kNotHourly:
      return !results.hourly;
    case Undefined::kNoSpreadR2:
      // Compares bits, not values: == would take 0 and -0 for the same and would never match a
      // NaN.
      return std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(kNoSpreadR2);
    case Undefined::kNoPairsRMS:
      return value == kNoPairsRMS;
    case Undefined::kWithoutPairs:
      return false;
  }
  return false;
}

}  // namespace

// A text as a CSV field, safe to open in a spreadsheet: valid UTF-8, its
// control characters escaped as in diagnostics (so no line end is ever in
// a field), a leading ' where a spreadsheet would take it for a formula
// (=, +, - or @ first), and in double quotes, its quotes doubled, when it
// holds a comma, a quote or blanks at either end.
std::string csv_text(std::string_view text) {
  std::string shown = printable_text(valid_utf8(text));
  // Tested after the escaping, on the text that will be written: "-5" becomes "'-5". The check for
  // empty comes first because front() needs a character.
  if (!shown.empty() && std::string_view("=+-@").find(shown.front()) != std::string_view::npos)
    shown.insert(0, 1, '\'');
  const bool quoted = shown.find_first_of(",\"") != std::string::npos ||
                      (!shown.empty() && (shown.front() == ' ' || shown.back() == ' '));
  if (!quoted) return shown;
  // The text a"b,c becomes "a""b,c" with its outer quotes.
  std::string field = "\"";
  for (char c : shown) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

double single_precision_value(const StatisticColumn& column, const LocationResults& results) {
  if (!column.legacy()) return kNaN;
  const LegacyStatistic& legacy = column.definition().legacy;
  // The column's definition holds a pointer to member that picks the table; entry() turns the
  // location's number into the index within it.
  const float value =
      (results.tables.*legacy.table)[LocationTableGroups::entry(results.fit.location)];
  return undefined(legacy.undefined, value, results) ? kNaN : value;
}

double statistic_value(const StatisticColumn& column, const LocationResults& results) {
  switch (column.kind) {
    case ColumnKind::kStatistic:
      // Only legacy statistics are set to NaN here for want of pairs; the others are returned as
      // the fit holds them.
      return column.legacy() && results.fit.n <= 0 ? kNaN : results.fit.values.at(column.statistic);
    case ColumnKind::kBlocks:
      return results.fit.uncertainty.blocks;
    // Indexed by the place among the resampled statistics, not by the catalog index; the part then
    // picks the member to read.
    case ColumnKind::kUncertainty:
      return results.fit.uncertainty.of[static_cast<size_t>(column.resampled)].*
             kUncertaintyParts[column.part].value;
    case ColumnKind::kLocation:
      return results.fit.location;
    case ColumnKind::kKind:
      return results.fit.reservoir ? 1.0 : 0.0;
    case ColumnKind::kPairs:
      return results.fit.n;
    case ColumnKind::kPoints:
      return results.points;
    // Text columns have no number; statistic_field() writes them.
    case ColumnKind::kName:
    case ColumnKind::kFirst:
    case ColumnKind::kLast:
      return kNaN;
  }
  return kNaN;
}

std::string statistic_field(const StatisticColumn& column, const LocationResults& results) {
  switch (column.kind) {
    case ColumnKind::kLocation:
      return std::to_string(results.fit.location);
    case ColumnKind::kKind:
      return results.fit.reservoir ? "reservoir" : "station";
    case ColumnKind::kPairs:
      return std::to_string(results.fit.n);
    case ColumnKind::kPoints:
      return std::to_string(results.points);
    case ColumnKind::kStatistic:
    case ColumnKind::kBlocks:
    case ColumnKind::kUncertainty:
      return double_text(statistic_value(column, results));
    case ColumnKind::kName:
      return csv_text(results.name);
    case ColumnKind::kFirst:
      // The times go in as they stand, without csv_text(), and an empty one leaves the field
      // empty.
      return std::string(results.first_time);
    case ColumnKind::kLast:
      return std::string(results.last_time);
  }
  return "";
}

}  // namespace vetra
