#pragma once
// How tests have the series files read: by the sequential reader alone, or
// in chunks of a given size on a given number of threads whatever the size
// of the file.

#include <cstddef>
#include <cstdint>

#include "input/series_files.h"

namespace vetra::testing {

inline SeriesReading sequential_reading() {
  SeriesReading reading;
  reading.threads = 1;
  return reading;
}

inline SeriesReading chunks_of(size_t chunk_bytes, int32_t threads) {
  SeriesReading reading;
  reading.threads = threads;
  reading.chunk_bytes = chunk_bytes;
  reading.smallest_chunked_file = 0;
  return reading;
}

}  // namespace vetra::testing
