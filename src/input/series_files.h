#pragma once
// The readers of the two paired-series files: hyq.csv (streamflow stations)
// and resin.csv (reservoir inflows). Each data record is a leading integer,
// then an observed and a simulated value per location.

#include <cstdint>

#include "common/run_settings.h"
#include "input/record_source.h"
#include "input/series_store.h"
#include "report/output_channel.h"

namespace vetra {

struct SeriesCounts {
  int32_t NFLOWPTS = 0;  // records read from hyq.csv without failure
  int32_t NRESPTS = 0;   // the same for resin.csv (when NRES is above 0)
  int32_t NDATAPTS = 0;  // points every statistic covers
};

// Skips, reads both files into the store, writes the console messages and
// the point count lines of vetra.txt.
SeriesCounts read_series_files(const RunSettings& settings, RecordSource& hyq, RecordSource& resin,
                               SeriesStore& store, OutputChannel& console, OutputChannel& report);

}  // namespace vetra
