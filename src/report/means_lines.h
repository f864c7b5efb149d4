#pragma once
// The summary means as text: on the console, in vetra.txt and as one
// comma-separated line in vetra_means.csv.

#include <string>

#include "output/output_channel.h"
#include "statistics/summary_means.h"

namespace vetra {

// The blank line and the three means lines, on the console or in vetra.txt.
void write_means_lines(OutputChannel& channel, const SummaryMeans& means);

// The line of vetra_means.csv, with its line end.
std::string means_csv_line(const SummaryMeans& means);
// The empty line the console gets from the same template with no items.
std::string means_console_line();

}  // namespace vetra
