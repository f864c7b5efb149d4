#pragma once
// Every statistic a run reports, described once: its CSV column (also the
// heading of the HTML table), where its value is (a double-precision fit,
// and for a legacy statistic also the single-precision table that the
// console and vetra.txt show), when it is undefined, and its legend in the
// legacy tables. The CSV header and fields, the HTML table
// and the legends of the console and vetra.txt tables all come from here.

#include <cstdint>
#include <string>
#include <string_view>

#include "fits/location_fit.h"
#include "statistics/location_tables.h"

namespace vetra {

// What a column shows of a location.
enum class ColumnKind {
  kLocation,  // its number, 1-based
  kKind,      // "station" or "reservoir"
  kPairs,     // the pairs taken (NUMVALUES)
  kLegacy,    // a legacy statistic: a fit, and a single-precision table
  kFit,       // a double-precision fit
  kName,      // its name from the files' header lines (empty without one)
  kFirst,     // the time of its first pair (empty without times)
  kLast,      // the time of its last pair
  kPoints,    // the points its statistics cover, after a warm-up
};

// When a value of the single-precision tables stands for "undefined" rather
// than for itself (its fit is NaN then). Every statistic of a location
// without pairs is.
enum class Undefined {
  kWithoutPairs,
  kNotHourly,   // Garrick's efficiency, 0.0 outside an hourly run
  kNoSpreadR2,  // r^2 of series without spread (kNoSpreadR2)
  kNoPairsRMS,  // the RMS error's sentinel (kNoPairsRMS)
  kAsComputed,  // the fits, which are NaN themselves where undefined
};

// A legend line of the legacy tables, with its place among the legend
// lines (1 first; 0: none in that rendering).
struct Legend {
  std::string_view text;
  int32_t place = 0;
};

// Which tables a column is in: every one, or only those of a run that asks
// for the sampling uncertainty, or for a warm-up.
enum class ColumnGroup { kEvery, kUncertainty, kWarmup };

struct StatisticColumn {
  std::string_view name;  // the CSV column
  ColumnKind kind;
  // For kLegacy: the table's name, as the system names it, and the table.
  std::string_view legacy_name = {};
  float (LocationTables::*legacy)[kMaxLocations] = nullptr;
  double LocationFit::*fit = nullptr;  // for kFit and kLegacy
  Undefined undefined = Undefined::kWithoutPairs;
  Legend console_legend = {};  // the console table's legend
  Legend report_legend = {};   // vetra.txt's
  ColumnGroup group = ColumnGroup::kEvery;
};

// The columns in CSV order.
#define VETRA_LEGACY(table, field) #table, &LocationTables::table, &LocationFit::field
#define VETRA_UNCERTAINTY(field)                                  \
  {                                                               \
#field, ColumnKind::kFit,                                     \
        {}, nullptr, &LocationFit::field, Undefined::kAsComputed, \
         {}, {}, ColumnGroup::kUncertainty                        \
  }
inline constexpr StatisticColumn kStatisticColumns[] = {
    {"location", ColumnKind::kLocation},
    {"kind", ColumnKind::kKind},
    {"n", ColumnKind::kPairs},
    {"mean_obs", ColumnKind::kLegacy, VETRA_LEGACY(ACTAVG, mean_obs)},
    {"nse",
     ColumnKind::kLegacy,
     VETRA_LEGACY(RNR, nse),
     Undefined::kWithoutPairs,
     {"Nash-Sutcliffe Coefficient (rNr)", 1},
     {"Nash-Sutcliffe Coefficient (rNr)", 3}},
    {"garrick", ColumnKind::kLegacy, VETRA_LEGACY(GARRICK, garrick), Undefined::kNotHourly},
    {"r2",
     ColumnKind::kLegacy,
     VETRA_LEGACY(R2, r2),
     Undefined::kNoSpreadR2,
     {"Correlation Coefficient squared (R2)", 2},
     {"Correlation Coefficient squared (R2)", 4}},
    {"rmse",
     ColumnKind::kLegacy,
     VETRA_LEGACY(RMS, rmse),
     Undefined::kNoPairsRMS,
     {"Root mean squared Error (RMS)", 3},
     {"Root mean squared Error (RMS)", 2}},
    {"rmse_mean",
     ColumnKind::kLegacy,
     VETRA_LEGACY(RMS2, rmse_mean),
     Undefined::kWithoutPairs,
     {"RMS/qbar(avg observed flows) (RMS2)", 4},
     {"RMS/qbar(avg observed flows) (RMS2)", 5}},
    {"dv_pct",
     ColumnKind::kLegacy,
     VETRA_LEGACY(DV, dv_pct),
     Undefined::kWithoutPairs,
     {"Deviation of Runoff volumes(Dv%)", 5},
     {"Deviation of Runoff volumes(Dv%)", 1}},
    {"apb",
     ColumnKind::kLegacy,
     VETRA_LEGACY(APB, apb),
     Undefined::kWithoutPairs,
     {"Absolute percent bias (APB)", 6},
     {"Absolute percent bias (APB)", 6}},
    {"bias",
     ColumnKind::kLegacy,
     VETRA_LEGACY(BIAS, bias),
     Undefined::kWithoutPairs,
     {"Bias (bias)", 7},
     {"Bias (bias)", 8}},
    {"mae",
     ColumnKind::kLegacy,
     VETRA_LEGACY(AMAE, mae),
     Undefined::kWithoutPairs,
     {"Mean Absolute Error (MAE)", 8},
     {"Mean Absolute Error (aMAE)", 7}},
    {"kge", ColumnKind::kFit, {}, nullptr, &LocationFit::kge, Undefined::kAsComputed},
    {"kge_r", ColumnKind::kFit, {}, nullptr, &LocationFit::kge_r, Undefined::kAsComputed},
    {"kge_alpha", ColumnKind::kFit, {}, nullptr, &LocationFit::kge_alpha, Undefined::kAsComputed},
    {"kge_beta", ColumnKind::kFit, {}, nullptr, &LocationFit::kge_beta, Undefined::kAsComputed},
    {"kge2012", ColumnKind::kFit, {}, nullptr, &LocationFit::kge2012, Undefined::kAsComputed},
    {"kge2012_gamma",
     ColumnKind::kFit,
     {},
     nullptr,
     &LocationFit::kge2012_gamma,
     Undefined::kAsComputed},
    {"log_nse", ColumnKind::kFit, {}, nullptr, &LocationFit::log_nse, Undefined::kAsComputed},
    {"name", ColumnKind::kName},
    {"first", ColumnKind::kFirst},
    {"last", ColumnKind::kLast},
    {"fhv", ColumnKind::kFit, {}, nullptr, &LocationFit::fhv, Undefined::kAsComputed},
    {"fms", ColumnKind::kFit, {}, nullptr, &LocationFit::fms, Undefined::kAsComputed},
    {"flv", ColumnKind::kFit, {}, nullptr, &LocationFit::flv, Undefined::kAsComputed},
    VETRA_UNCERTAINTY(blocks),
    VETRA_UNCERTAINTY(nse_se_jack),
    VETRA_UNCERTAINTY(nse_se_boot),
    VETRA_UNCERTAINTY(nse_p05),
    VETRA_UNCERTAINTY(nse_p50),
    VETRA_UNCERTAINTY(nse_p95),
    VETRA_UNCERTAINTY(nse_se_jab),
    VETRA_UNCERTAINTY(kge_se_jack),
    VETRA_UNCERTAINTY(kge_se_boot),
    VETRA_UNCERTAINTY(kge_p05),
    VETRA_UNCERTAINTY(kge_p50),
    VETRA_UNCERTAINTY(kge_p95),
    VETRA_UNCERTAINTY(kge_se_jab),
    {"points",
     ColumnKind::kPoints,
     {},
     nullptr,
     nullptr,
     Undefined::kWithoutPairs,
     {},
     {},
     ColumnGroup::kWarmup},
};
#undef VETRA_LEGACY
#undef VETRA_UNCERTAINTY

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
enum class ColumnBand { kLocation, kLegacy, kKge, kSignatures, kUncertainty };

constexpr ColumnBand column_band(const StatisticColumn& column) {
  if (column.group == ColumnGroup::kUncertainty) return ColumnBand::kUncertainty;
  switch (column.kind) {
    case ColumnKind::kPoints:
    case ColumnKind::kLocation:
    case ColumnKind::kKind:
    case ColumnKind::kPairs:
    case ColumnKind::kName:
    case ColumnKind::kFirst:
    case ColumnKind::kLast:
      return ColumnBand::kLocation;
    case ColumnKind::kLegacy:
      return ColumnBand::kLegacy;
    case ColumnKind::kFit:
      break;
  }
  const std::string_view name = column.name;
  return name == "fhv" || name == "fms" || name == "flv" ? ColumnBand::kSignatures
                                                         : ColumnBand::kKge;
}

// Whether a column's values are flows (in the unit of the series).
constexpr bool in_flow_units(const StatisticColumn& column) {
  const std::string_view table = column.legacy_name;
  return table == "ACTAVG" || table == "RMS" || table == "BIAS" || table == "AMAE";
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

// A statistic's value for a location (kLegacy or kFit), NaN where it is
// undefined: the double of its fit, as the CSV and the HTML show it.
double statistic_value(const StatisticColumn& column, const LocationResults& results);

// A legacy statistic's value in the single-precision table (kLegacy), NaN
// where it stands for undefined: what the console and vetra.txt show.
double single_precision_value(const StatisticColumn& column, const LocationResults& results);

// A column's field of a location: numbers as the shortest text that reads
// back to the same double, NaN as "NaN", infinities as "Inf" and "-Inf".
std::string statistic_field(const StatisticColumn& column, const LocationResults& results);

}  // namespace vetra
