#pragma once
// What the reading of the series files found, as the run tells it: the
// skipped records and where a file's data ended on the console, the point
// counts in vetra.txt, and the diagnostic of a reading that could not go on.

#include <string>

#include "input/read_failure.h"
#include "input/series_files.h"
#include "output/output_channel.h"

namespace vetra {

// The lines of every file read to its end, in the order of the reading.
void write_read_messages(OutputChannel& console, OutputChannel& report,
                         const SeriesReadOutcome& outcome);

// The diagnostic of a reading that could not go on.
std::string read_failure_text(const ReadFailure& failure);

}  // namespace vetra
