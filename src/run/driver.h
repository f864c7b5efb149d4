#pragma once
// The run driver: banner, the run's files, the head of vetra.txt, then the
// phases in their fixed order, and the stop operation that ends the run.

#include <fcntl.h>

#include <functional>
#include <string>

namespace vetra {

struct LocalTime {
  int year, month, day;
  int hour, minute, second, millisecond;
};

LocalTime read_local_clock();

// Where a run happens: the run directory and the three console streams. Tests
// run the tool in a scratch directory with a clock they set.
struct RunEnvironment {
  int dir_fd = AT_FDCWD;
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  std::function<LocalTime()> clock = read_local_clock;
};

// One whole run; returns the exit status.
int run_vetra(const RunEnvironment& environment);

// The date stamp line of vetra.txt and the empty line after it.
std::string date_stamp_lines(const LocalTime& time);

}  // namespace vetra
