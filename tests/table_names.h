#pragma once
// The float tables of LocationTables with their names, for tests that
// compare every table.

#include <iterator>
#include <string_view>

#include "statistics/location_tables.h"

namespace vetra {

using FloatTable = float (LocationTables::*)[kMaxLocations];
struct NamedTable {
  std::string_view name;
  FloatTable table;
};
inline constexpr NamedTable kFloatTables[] = {
    {"SUMACT", &LocationTables::SUMACT},     {"SUMSIM", &LocationTables::SUMSIM},
    {"SUMSA", &LocationTables::SUMSA},       {"SUMSASQR", &LocationTables::SUMSASQR},
    {"SUMABSSA", &LocationTables::SUMABSSA}, {"SUMAASS", &LocationTables::SUMAASS},
    {"SUMAASQR", &LocationTables::SUMAASQR}, {"SUMSSSQR", &LocationTables::SUMSSSQR},
    {"SUMGAR", &LocationTables::SUMGAR},     {"ACTAVG", &LocationTables::ACTAVG},
    {"SIMAVG", &LocationTables::SIMAVG},     {"R2", &LocationTables::R2},
    {"GARRICK", &LocationTables::GARRICK},   {"DV", &LocationTables::DV},
    {"RMS", &LocationTables::RMS},           {"RNR", &LocationTables::RNR},
    {"RMS2", &LocationTables::RMS2},         {"APB", &LocationTables::APB},
    {"AMAE", &LocationTables::AMAE},         {"BIAS", &LocationTables::BIAS},
};
static_assert(std::size(kFloatTables) == 20, "every float table of LocationTables");

}  // namespace vetra
