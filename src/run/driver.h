#pragma once
// The run driver: banner, the run's files, the head of vetra.txt, then the
// phases in their fixed order, and the stop operation that ends the run.

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/series_files.h"
#include "run/run_options.h"
#include "run/thread_count.h"

namespace vetra {

struct LocalTime {
  int year, month, day;
  int hour, minute, second, millisecond;
  // The zone the clock tells the time in ("UTC", "+01:00"); empty when it
  // tells none.
  std::string zone = {};
};

LocalTime read_local_clock();

// The last second SOURCE_DATE_EPOCH may name: 9999-12-31 23:59:59 UTC, the
// last that the four digits of the date stamp's year can show.
constexpr uint64_t kLastEpochSecond = 253402300799;

enum class EpochReading { kSeconds, kNotANumber, kOutOfRange };
// The time of SOURCE_DATE_EPOCH into `time`, in UTC with milliseconds 0:
// decimal digits only (no sign, not empty), at most kLastEpochSecond.
EpochReading read_epoch(std::string_view seconds, LocalTime& time);

// Where a run happens: the run directory, the three console streams and what
// the command line asked. Tests run the tool in a scratch directory with a
// clock they set.
struct RunEnvironment {
  int dir_fd = AT_FDCWD;
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  std::function<LocalTime()> clock = read_local_clock;
  RunOptions options;
  // The threads every phase may use.
  int32_t threads = affinity_cores();
  // How the series files are read; tests force the chunks and threads on
  // small files with it. Its threads, when 0, are the run's.
  SeriesReading reading;
};

// One whole run; returns the exit status.
int run_vetra(const RunEnvironment& environment);

// The date stamp line of vetra.txt and the empty line after it.
std::string date_stamp_lines(const LocalTime& time);
// The time as the HTML report shows it, ISO 8601: "2012-03-07 09:05:03",
// and the zone after it where the clock tells one ("... UTC").
std::string iso_date_stamp_text(const LocalTime& time);

}  // namespace vetra
