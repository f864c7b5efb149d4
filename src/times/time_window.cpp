#include "times/time_window.h"

#include <algorithm>

namespace vetra {
namespace {

// The smallest integer at or above a / b, for b above 0.
int64_t ceiling_of(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// One end of START/END: its first minute, whether it is a date alone, and
// its text; nothing for text that is no date or date and time.
struct WindowEnd {
  int64_t minutes;
  bool date_only;
};
std::optional<WindowEnd> window_end(std::string_view text) {
  const std::optional<int64_t> minutes = parse_iso_time(text);
  if (!minutes) return std::nullopt;
  return WindowEnd{*minutes, text.size() == 10};
}

std::string end_text(const WindowEnd& end) { return time_text(end.minutes, !end.date_only); }

}  // namespace

std::optional<TimeWindow> parse_time_window(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  const std::string_view start = text.substr(0, slash), end = text.substr(slash + 1);
  if (start.empty() && end.empty()) return std::nullopt;
  TimeWindow window;
  if (!start.empty()) {
    const std::optional<WindowEnd> first = window_end(start);
    if (!first) return std::nullopt;
    window.from = first->minutes;
    window.start_text = end_text(*first);
  }
  if (!end.empty()) {
    const std::optional<WindowEnd> last = window_end(end);
    if (!last) return std::nullopt;
    // A date alone takes in its day, a time its minute.
    window.until = last->minutes + (last->date_only ? 24 * 60 : 1);
    window.end_text = end_text(*last);
  }
  return window;
}

WindowPoints window_points(const TimeWindow& window, const PointTimes& times, int64_t points) {
  WindowPoints where;
  points = std::max<int64_t>(points, 0);
  if (times.step <= 0) return where;
  // Point j's time is times.at(j) for every j, before 1 and after `points`
  // too: the window's points are lowest..highest of them.
  const int64_t lowest = window.from ? 1 + ceiling_of(*window.from - times.first, times.step) : 1;
  const int64_t highest =
      window.until ? ceiling_of(*window.until - times.first, times.step) : points;
  where.held = std::max<int64_t>(highest - lowest + 1, 0);
  if (where.held == 0) return where;
  where.first = std::max<int64_t>(lowest, 1);
  where.last = std::min(highest, points);
  where.before = std::max<int64_t>(std::min<int64_t>(highest, 0) - lowest + 1, 0);
  where.after = std::max<int64_t>(highest - std::max(lowest, points + 1) + 1, 0);
  return where;
}

}  // namespace vetra
