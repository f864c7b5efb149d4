#pragma once
// The summary means over the locations with pairs: Nash-Sutcliffe, r^2 and
// the absolute volume deviation, on the console, in vetra.txt and as one
// comma-separated line in vetra_means.csv.

#include <cstdint>

#include "output/output_channel.h"
#include "statistics/location_tables.h"

namespace vetra {

struct SummaryMeans {
  float MEANNASH = 0.0f;
  float MEANR2 = 0.0f;
  float MEANABSDV = 0.0f;
  float NMEAN = 0.0f;  // locations counted
};

SummaryMeans compute_summary_means(int32_t NLOC, const LocationTables& tables);

// The blank line and the three means lines, on the console or in vetra.txt.
void write_means_lines(OutputChannel& channel, const SummaryMeans& means);

// The line of vetra_means.csv, with its line end.
std::string means_csv_line(const SummaryMeans& means);
// The empty line the console gets from the same template with no items.
std::string means_console_line();

}  // namespace vetra
