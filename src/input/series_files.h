#pragma once
// The readers of the two paired-series files: hyq.csv (streamflow stations)
// and resin.csv (reservoir inflows). Each data record is a leading integer,
// then an observed and a simulated value per location.

#include <cstdint>
#include <functional>

#include "input/record_source.h"
#include "input/whole_record_chunks.h"
#include "output/output_channel.h"
#include "store/run_settings.h"
#include "store/series_store.h"

namespace vetra {

struct SeriesCounts {
  int32_t NFLOWPTS = 0;  // records read from hyq.csv without failure
  int32_t NRESPTS = 0;   // the same for resin.csv (when NRES is above 0)
  int32_t NDATAPTS = 0;  // points every statistic covers
};

// How the files are read. A file of a few megabytes or more is read in
// chunks over threads first (see whole_record_chunks.h), resin.csv alongside
// hyq.csv; what the chunks cannot read, the sequential reader reads, so
// the outcome is the same with any number of threads.
struct SeriesReading {
  int32_t threads = 0;  // 1 or fewer: the sequential reader alone
  size_t chunk_bytes = kChunkBytes;
  int64_t smallest_chunked_file = kSmallestChunkedFile;  // bytes from the first record on
  // Called with n as points 1..n of every location are read for good, when
  // the chunks hold every location (both files are read in chunks, or
  // there are no reservoirs); from the reading's threads, one call at a
  // time, n larger each time. A pass over the points in order can then
  // take them while they are still in the cache.
  std::function<void(int32_t)> points_read;
};

// Skips, reads both files into the store, writes the console messages and
// the point count lines of vetra.txt.
SeriesCounts read_series_files(const RunSettings& settings, RecordSource& hyq, RecordSource& resin,
                               SeriesStore& store, OutputChannel& console, OutputChannel& report,
                               const SeriesReading& reading = {});

}  // namespace vetra
