#pragma once
// The statistics tables: a legend, the header and one row per location with
// data, first on the console, then in vetra.txt.

#include <cstdint>

#include "output/output_channel.h"
#include "statistics/location_tables.h"

namespace vetra {

struct TableScope {
  int32_t NFLOW;     // tells stations from reservoirs
  int32_t NLOC;      // locations analysed
  int32_t NFLOWPTS;  // streamflow records read, shown on the console
};

void write_console_tables(OutputChannel& console, const TableScope& scope,
                          const LocationTableGroups& tables);
void write_report_tables(OutputChannel& report, const TableScope& scope,
                         const LocationTableGroups& tables);
inline void write_console_tables(OutputChannel& console, const TableScope& scope,
                                 const LocationTables& tables) {
  write_console_tables(console, scope, LocationTableGroups{{&tables}});
}
inline void write_report_tables(OutputChannel& report, const TableScope& scope,
                                const LocationTables& tables) {
  write_report_tables(report, scope, LocationTableGroups{{&tables}});
}

}  // namespace vetra
