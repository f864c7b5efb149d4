// The window of --period: the texts START/END it takes and refuses, and
// which points of a run it holds, before, among and after those read.

#include "times/time_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vetra {
namespace {

// A text with no shown form must give no window; every other text must give one that writes itself
// in the shown form. A window whose START lies after its END still parses, and only reversed()
// tells it from a usable one.
TEST(TimeWindow, TakesDatesAndDateTimesEitherEndOpen) {
  struct Case {
    const char* text;
    // The shown form can differ from the text: "2005-10-01 06:00:00/2005-10-02" comes back with a
    // T for the space and without the zero seconds.
    const char* shown;  // as the messages write it; null: refused
    // Equal ends are not reversed: 06:00/06:00 on one day stays false, while a START one minute
    // later, 06:01/06:00, is true.
    bool reversed = false;
  } cases[] = {
      {"2005-10-01/2010-09-30", "2005-10-01/2010-09-30"},
      {"2005-10-01/", "2005-10-01/"},
      {"/2010-09-30", "/2010-09-30"},
      {"2005-10-01T06:00/2005-10-01T18:00", "2005-10-01T06:00/2005-10-01T18:00"},
      {"2005-10-01 06:00:00/2005-10-02", "2005-10-01T06:00/2005-10-02"},
      {"2005-10-01/2005-10-01", "2005-10-01/2005-10-01"},
      {"2005-10-01T06:00/2005-10-01T06:00", "2005-10-01T06:00/2005-10-01T06:00"},
      // A date END takes in its day: a START later that day is before it.
      {"2005-10-01T12:00/2005-10-01", "2005-10-01T12:00/2005-10-01"},
      {"2005-10-02/2005-10-01", "2005-10-02/2005-10-01", true},
      {"2005-10-01T06:01/2005-10-01T06:00", "2005-10-01T06:01/2005-10-01T06:00", true},
      {"2005-10-02/2005-10-01T23:59", "2005-10-02/2005-10-01T23:59", true},
      {"/", nullptr},
      {"", nullptr},
      {"2005-10-01", nullptr},
      {"2005-10-01/2010-09-30/", nullptr},
      {"2005-10-01//2010-09-30", nullptr},
      {"2005-10-01--2010-09-30", nullptr},
      {"2005-13-01/", nullptr},
      {"/2010-02-30", nullptr},
      {"2005-10-01T24:00/", nullptr},
      {"20051001/20100930", nullptr},
      {"2005-10-01/P5Y", nullptr},
      {" 2005-10-01/2010-09-30", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TimeWindow> window = parse_time_window(c.text);
    ASSERT_EQ(window.has_value(), c.shown != nullptr);
    // A refused text leaves an empty optional, which the checks below must not dereference.
    if (!window) continue;
    EXPECT_EQ(window->text(), c.shown);
    EXPECT_EQ(window->reversed(), c.reversed);
  }
}

TEST(TimeWindow, HoldsThePointsWhoseTimesFallInIt) {
  // Start and step are in minutes. Point 1 lies at the start and point n lies n - 1 steps later,
  // so the hourly point 6 is at 05:00.
  const PointTimes daily{*minutes_of(2001, 10, 1), 24 * 60};           // 2001-10-01 on
  const PointTimes daily_noon{*minutes_of(2001, 10, 1, 12), 24 * 60};  // at 12:00
  const PointTimes hourly{*minutes_of(2001, 10, 1), 60};               // from 00:00
  struct Case {
    const char* what;
    const char* window;
    PointTimes times;
    int64_t points;
    // first and last count from 1; first above last marks a window without a point read, and then
    // only held is compared of these five. held also counts the time steps beyond the points read:
    // 2001-09-29/2001-10-05 holds 7 daily steps, 2 before point 1 and then points 1 to 5. An open
    // end adds none on its side.
    int64_t first, last, before, after, held;
  } cases[] = {
      {"the points exactly", "2001-10-01/2001-10-10", daily, 10, 1, 10, 0, 0, 10},
      {"inside", "2001-10-03/2001-10-05", daily, 10, 3, 5, 0, 0, 3},
      {"a late start", "2001-09-29/2001-10-05", daily, 10, 1, 5, 2, 0, 7},
      {"an early end", "2001-10-08/2001-10-12", daily, 10, 8, 10, 0, 2, 5},
      {"both", "2001-09-30/2001-10-11", daily, 10, 1, 10, 1, 1, 12},
      {"open start", "/2001-10-12", daily, 10, 1, 10, 0, 2, 12},
      {"open end", "2001-09-29/", daily, 10, 1, 10, 2, 0, 12},
      {"open end inside", "2001-10-04/", daily, 10, 4, 10, 0, 0, 7},
      {"before the points", "2001-09-01/2001-09-30", daily, 10, 1, 0, 0, 0, 30},
      {"after the points", "2001-10-11/2001-10-20", daily, 10, 11, 10, 0, 0, 10},
      {"no point read", "2001-10-01/2001-10-02", daily, 0, 1, 0, 0, 0, 2},
      // A daily point at noon is in its day, and not in a window that
      // ends at 06:00 that day.
      {"noon points, date ends", "2001-10-02/2001-10-03", daily_noon, 10, 2, 3, 0, 0, 2},
      {"noon points, a morning end", "2001-10-02/2001-10-03T06:00", daily_noon, 10, 2, 2, 0, 0, 1},
      {"noon points, a start after noon", "2001-10-02T12:01/", daily_noon, 10, 3, 10, 0, 0, 8},
      {"between two points", "2001-10-02T13:00/2001-10-03T11:00", daily_noon, 10, 3, 2, 0, 0, 0},
      // An hourly run's END date takes in its hours up to 23:00.
      {"hourly, a date end", "2001-10-01/2001-10-01", hourly, 48, 1, 24, 0, 0, 24},
      {"hourly, times", "2001-10-01T05:00/2001-10-01T07:00", hourly, 48, 6, 8, 0, 0, 3},
      {"hourly, a day late", "2001-09-30/2001-10-01", hourly, 48, 1, 24, 24, 0, 48},
      {"hourly, half a day short", "2001-10-02/2001-10-03", hourly, 36, 25, 36, 0, 36, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TimeWindow> window = parse_time_window(c.window);
    ASSERT_TRUE(window.has_value());
    const WindowPoints where = window_points(*window, c.times, c.points);
    // Compared for empty windows too, where held may still be above 0: 2001-09-01/2001-09-30 holds
    // 30 daily steps and no point read.
    EXPECT_EQ(where.held, c.held);
    if (c.first <= c.last) {
      EXPECT_FALSE(where.empty());
      EXPECT_EQ(where.first, c.first);
      EXPECT_EQ(where.last, c.last);
      EXPECT_EQ(where.count(), c.last - c.first + 1);
      EXPECT_EQ(where.before, c.before);
      EXPECT_EQ(where.after, c.after);
      // Each step held is counted in exactly one of the three parts: 36 hourly points against
      // 2001-10-02/2001-10-03 give 0 + 12 + 36 = 48.
      EXPECT_EQ(where.before + where.count() + where.after, where.held);
    } else {
      EXPECT_TRUE(where.empty());
      EXPECT_EQ(where.count(), 0);
    }
  }
}

}  // namespace
}  // namespace vetra
