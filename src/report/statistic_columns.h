#pragma once
// The columns of the full-precision table of every location (--csv, the
// HTML table, the Python module): the location's own, then the statistics
// of the catalog band by band, and the uncertainty of every resampled
// statistic. The CSV header and fields and the HTML table come from here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fits/location_fit.h"
#include "statistics/location_tables.h"
#include "statistics/statistic_catalog.h"

namespace vetra {

// What a column shows of a location.
enum class ColumnKind {
  kLocation,     // its number, 1-based
  kKind,         // "station" or "reservoir"
  kPairs,        // the pairs taken (NUMVALUES)
  kStatistic,    // a statistic of the catalog
  kName,         // its name from the files' header lines (empty without one)
  kFirst,        // the time of its first pair (empty without times)
  kLast,         // the time of its last pair
  kBlocks,       // the blocks that take part in the block resampling
  kUncertainty,  // a part of a resampled statistic's uncertainty
  kPoints,       // the points its statistics cover, after a warm-up
};

// Which tables a column is in: every one, or only those of a run that asks
// for the sampling uncertainty, or for a warm-up.
enum class ColumnGroup { kEvery, kUncertainty, kWarmup };

struct StatisticColumn {
  std::string_view name;  // the CSV column
  ColumnKind kind;
  // kStatistic and kUncertainty: the statistic, by its index in the catalog.
  int32_t statistic = -1;
  // kUncertainty: the statistic's place among the resampled ones, and the
  // part of its uncertainty (into kUncertaintyParts).
  int32_t resampled = -1, part = -1;
  ColumnGroup group = ColumnGroup::kEvery;

  // The statistic of a kStatistic or kUncertainty column.
  constexpr const StatisticDefinition& definition() const {
    return kStatistics[static_cast<size_t>(statistic)];
  }
  // Whether it is a statistic of the legacy tables.
  constexpr bool legacy() const {
    return kind == ColumnKind::kStatistic && definition().legacy.table != nullptr;
  }
};

namespace column_layout {

// The table's columns in order: the location's, the statistics of a band
// of the catalog (in its order), the uncertainty of every resampled
// statistic.
enum class Run { kOne, kBand, kUncertainty };
struct Entry {
  Run run;
  ColumnKind kind = ColumnKind::kLocation;      // kOne
  std::string_view name = {};                   // kOne
  StatisticBand band = StatisticBand::kLegacy;  // kBand
  ColumnGroup group = ColumnGroup::kEvery;
};
inline constexpr Entry kLayout[] = {
    {Run::kOne, ColumnKind::kLocation, "location"},
    {Run::kOne, ColumnKind::kKind, "kind"},
    {Run::kOne, ColumnKind::kPairs, "n"},
    {Run::kBand, {}, {}, StatisticBand::kLegacy},
    {Run::kBand, {}, {}, StatisticBand::kKge},
    {Run::kOne, ColumnKind::kName, "name"},
    {Run::kOne, ColumnKind::kFirst, "first"},
    {Run::kOne, ColumnKind::kLast, "last"},
    {Run::kBand, {}, {}, StatisticBand::kSignatures},
    {Run::kBand, {}, {}, StatisticBand::kAgreement},
    {Run::kBand, {}, {}, StatisticBand::kEfficiencies},
    {Run::kBand, {}, {}, StatisticBand::kKgeVariants},
    {Run::kBand, {}, {}, StatisticBand::kSkill},
    {Run::kBand, {}, {}, StatisticBand::kPeaks},
    {Run::kBand, {}, {}, StatisticBand::kBaseflow},
    {Run::kOne, ColumnKind::kBlocks, "blocks", {}, ColumnGroup::kUncertainty},
    {Run::kUncertainty, {}, {}, {}, ColumnGroup::kUncertainty},
    {Run::kOne, ColumnKind::kPoints, "points", {}, ColumnGroup::kWarmup},
};

// The uncertainty columns' names, "nse_se_jack" and so on, one after the
// other.
consteval size_t uncertainty_names_size() {
  size_t size = 0;
  for (int32_t k : kResampled)
    for (const UncertaintyPart& part : kUncertaintyParts)
      size += kStatistics[k].name.size() + 1 + part.suffix.size();
  return size;
}
inline constexpr std::array<char, uncertainty_names_size()> kUncertaintyNames = [] {
  std::array<char, uncertainty_names_size()> text{};
  size_t at = 0;
  for (int32_t k : kResampled)
    for (const UncertaintyPart& part : kUncertaintyParts) {
      for (char c : kStatistics[k].name) text[at++] = c;
      text[at++] = '_';
      for (char c : part.suffix) text[at++] = c;
    }
  return text;
}();

consteval size_t column_count() {
  size_t count = 0;
  for (const Entry& entry : kLayout) switch (entry.run) {
      case Run::kOne:
        ++count;
        break;
      case Run::kBand:
        for (const StatisticDefinition& s : kStatistics) count += s.band == entry.band;
        break;
      case Run::kUncertainty:
        count += kResampledCount * kUncertaintyPartCount;
        break;
    }
  return count;
}

consteval std::array<StatisticColumn, column_count()> columns() {
  std::array<StatisticColumn, column_count()> columns{};
  size_t n = 0, name_at = 0;
  for (const Entry& entry : kLayout) switch (entry.run) {
      case Run::kOne:
        columns[n++] = {entry.name, entry.kind, -1, -1, -1, entry.group};
        break;
      case Run::kBand:
        for (int32_t k = 0; k < kStatisticCount; ++k)
          if (kStatistics[k].band == entry.band)
            columns[n++] = {kStatistics[k].name, ColumnKind::kStatistic, k, -1, -1, entry.group};
        break;
      case Run::kUncertainty:
        for (int32_t r = 0; r < kResampledCount; ++r)
          for (int32_t p = 0; p < kUncertaintyPartCount; ++p) {
            const int32_t k = kResampled[static_cast<size_t>(r)];
            const size_t size = kStatistics[k].name.size() + 1 + kUncertaintyParts[p].suffix.size();
            columns[n++] = {std::string_view(kUncertaintyNames.data() + name_at, size),
                            ColumnKind::kUncertainty,
                            k,
                            r,
                            p,
                            entry.group};
            name_at += size;
          }
        break;
    }
  return columns;
}

}  // namespace column_layout

// The columns in CSV order.
inline constexpr std::array<StatisticColumn, column_layout::column_count()> kStatisticColumns =
    column_layout::columns();

// The column named `name`; a name that is none fails to compile where it
// is used in a constant expression.
consteval const StatisticColumn& statistic_column(std::string_view name) {
  for (const StatisticColumn& column : kStatisticColumns)
    if (column.name == name) return column;
  throw "no statistic column of that name";
}

// The column named `name`, or none.
constexpr const StatisticColumn* find_statistic_column(std::string_view name) {
  for (const StatisticColumn& column : kStatisticColumns)
    if (column.name == name) return &column;
  return nullptr;
}

// The band of related columns a table shows a column under.
struct ColumnBand {
  enum class Kind { kLocation, kStatistics, kUncertainty };
  Kind kind = Kind::kLocation;
  StatisticBand statistics = StatisticBand::kLegacy;  // for kStatistics
  bool operator==(const ColumnBand&) const = default;
};

constexpr ColumnBand column_band(const StatisticColumn& column) {
  if (column.group == ColumnGroup::kUncertainty) return {ColumnBand::Kind::kUncertainty};
  if (column.kind != ColumnKind::kStatistic) return {ColumnBand::Kind::kLocation};
  return {ColumnBand::Kind::kStatistics, column.definition().band};
}

// The heading a table gives a band of columns.
constexpr std::string_view band_heading(const ColumnBand& band) {
  switch (band.kind) {
    case ColumnBand::Kind::kLocation:
      return "location";
    case ColumnBand::Kind::kStatistics:
      return band_heading(band.statistics);
    case ColumnBand::Kind::kUncertainty:
      return "uncertainty under block resampling";
  }
  return "";
}

// Whether a column's values are flows (in the unit of the series).
constexpr bool in_flow_units(const StatisticColumn& column) {
  return column.kind == ColumnKind::kStatistic && column.definition().unit == StatisticUnit::kFlow;
}

// What the values of one location are taken from.
struct LocationResults {
  const LocationTables& tables;  // those that hold the location (LocationTableGroups::of)
  const LocationFit& fit;        // of the same location
  bool hourly;                   // INTERVAL is hourly
  std::string_view name = {};    // its name, as the header line gives it
  // The times of its first and last pair, as the table writes them.
  std::string_view first_time = {}, last_time = {};
  int32_t points = 0;  // the points every statistic covers
};

// A text from the files (a location's name) as a CSV field that any CSV
// reader and spreadsheet takes as text: valid UTF-8, control characters
// escaped, a leading ' before what a spreadsheet would run as a formula,
// quoted where it holds a comma, a quote or blanks at either end.
std::string csv_text(std::string_view text);

// A column's value for a location (kStatistic, kBlocks or kUncertainty;
// the number for kLocation, kPairs and kPoints), NaN where it is
// undefined: the double of its fit, as the CSV and the HTML show it.
double statistic_value(const StatisticColumn& column, const LocationResults& results);

// A legacy statistic's value in the single-precision table, NaN
// where it stands for undefined: what the console and vetra.txt show.
double single_precision_value(const StatisticColumn& column, const LocationResults& results);

// A column's field of a location: numbers as the shortest text that reads
// back to the same double, NaN as "NaN", infinities as "Inf" and "-Inf".
std::string statistic_field(const StatisticColumn& column, const LocationResults& results);

}  // namespace vetra
