#pragma once
// A window of time, as --period gives it: START/END in the interval
// notation of ISO 8601, each end a date or a date and time, either one left
// out for an open end. A point is in the window when its time is START or
// later and END or earlier; an END that is a date alone takes in that whole
// day (an hourly run's points up to 23:00 of it), an END with a time of day
// takes in that minute. The points of a run lie one interval apart, so the
// window holds a run of consecutive points: those of the files, and those
// the files would have held had they started earlier or gone on longer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "times/point_times.h"

namespace vetra {

struct TimeWindow {
  // The first minute in the window, and the first minute after it; nothing
  // for an open end.
  std::optional<int64_t> from;
  std::optional<int64_t> until;
  // Each end as the messages write it (YYYY-MM-DD for a date alone,
  // YYYY-MM-DDTHH:MM for a date and time); empty for an open end.
  std::string start_text;
  std::string end_text;

  // Whether no time at all falls in it: START after END.
  bool reversed() const { return from && until && *from >= *until; }
  // START/END as the messages write it: "2005-10-01/2010-09-30",
  // "2005-10-01/" or "/2010-09-30".
  std::string text() const { return start_text + "/" + end_text; }
};

// The window of START/END; nothing for any other text (no '/', two of them,
// an end that parse_iso_time does not take, both ends left out). A window
// whose START is after its END is returned: reversed() says so.
std::optional<TimeWindow> parse_time_window(std::string_view text);

// Where the points of a window lie among the points 1..points whose times
// `times` gives: the window's points of the files are first..last (none
// when first > last), and `before` of its points would have come before
// point 1, `after` after the last point; `held` is all of them, before and
// after too (from point 1 for an open START, to the last point for an open
// END).
struct WindowPoints {
  int64_t first = 1;
  int64_t last = 0;
  int64_t before = 0;
  int64_t after = 0;
  int64_t held = 0;
  bool empty() const { return first > last; }
  int64_t count() const { return empty() ? 0 : last - first + 1; }
};
WindowPoints window_points(const TimeWindow& window, const PointTimes& times, int64_t points);

}  // namespace vetra
