#pragma once
// The float tables of LocationTables with their names, for tests that
// compare every table.

#include <array>
#include <iterator>
#include <string_view>

#include "report/statistic_columns.h"
#include "statistics/location_tables.h"

namespace vetra {

using FloatTable = float (LocationTables::*)[kMaxLocations];
struct NamedTable {
  std::string_view name;
  FloatTable table;
};
// The sums and means the statistics are made of.
inline constexpr NamedTable kIntermediateTables[] = {
    {"SUMACT", &LocationTables::SUMACT},     {"SUMSIM", &LocationTables::SUMSIM},
    {"SUMSA", &LocationTables::SUMSA},       {"SUMSASQR", &LocationTables::SUMSASQR},
    {"SUMABSSA", &LocationTables::SUMABSSA}, {"SUMAASS", &LocationTables::SUMAASS},
    {"SUMAASQR", &LocationTables::SUMAASQR}, {"SUMSSSQR", &LocationTables::SUMSSSQR},
    {"SUMGAR", &LocationTables::SUMGAR},     {"SIMAVG", &LocationTables::SIMAVG},
    {"SIMLEAST", &LocationTables::SIMLEAST},
};

consteval size_t legacy_column_count() {
  size_t count = 0;
  for (const StatisticDefinition& statistic : kStatistics)
    count += statistic.legacy.table != nullptr;
  return count;
}
constexpr size_t kFloatTableCount = std::size(kIntermediateTables) + legacy_column_count();

// Those, then the statistics of the legacy tables as the catalog names them.
consteval std::array<NamedTable, kFloatTableCount> every_float_table() {
  std::array<NamedTable, kFloatTableCount> tables{};
  size_t n = 0;
  for (const NamedTable& named : kIntermediateTables) tables[n++] = named;
  for (const StatisticDefinition& statistic : kStatistics)
    if (statistic.legacy.table != nullptr)
      tables[n++] = {statistic.legacy.name, statistic.legacy.table};
  if (n != tables.size()) throw "a float table of LocationTables is missing";
  return tables;
}
inline constexpr std::array<NamedTable, kFloatTableCount> kFloatTables = every_float_table();
static_assert(sizeof(LocationTables) ==
                  (std::size(kFloatTables) + 1) * kMaxLocations * sizeof(float),
              "every float table of LocationTables, and NUMVALUES");

}  // namespace vetra
