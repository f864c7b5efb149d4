// The times of the points: stamps of the leading field, --start, and the
// texts the table writes.

#include "times/point_times.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra {
namespace {

TEST(PointTimes, StampsGiveTimesOnlyWhenEachIsOneIntervalOn) {
  struct Case {
    const char* what;
    std::vector<int32_t> stamps;
    bool hourly;
    const char* first;  // the first point's time; null when there are no times
    int64_t broken_at;
  } cases[] = {
      {"daily", {20110701, 20110702, 20110703}, false, "2011-07-01", 0},
      {"hourly across midnight", {2011070122, 2011070123, 2011070200}, true, "2011-07-01T22:00", 0},
      {"29 February of a leap year", {20120228, 20120229, 20120301}, false, "2012-02-28", 0},
      {"29 February of a common year", {20110228, 20110229, 20110301}, false, nullptr, 2},
      {"the year's end", {1999123123, 2000010100}, true, "1999-12-31T23:00", 0},
      {"a gap", {20110701, 20110703}, false, nullptr, 2},
      {"a repeat", {2011070100, 2011070100}, true, nullptr, 2},
      {"descending", {20110703, 20110702}, false, nullptr, 2},
      {"a month 13", {20111301}, false, nullptr, 1},
      {"an hour 24", {2011070124}, true, nullptr, 1},
      {"a daily stamp in an hourly run", {20110701, 20110702}, true, nullptr, 1},
      {"an hourly stamp in a daily run", {2011070100}, false, nullptr, 1},
      {"record numbers", {1, 2, 3}, false, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t broken_at = -1;
    const std::optional<PointTimes> times = times_of_stamps(c.stamps, c.hourly, broken_at);
    EXPECT_EQ(broken_at, c.broken_at);
    ASSERT_EQ(times.has_value(), c.first != nullptr);
    if (times) {
      EXPECT_EQ(time_text(times->at(1), c.hourly), c.first);
      EXPECT_EQ(times->at(3) - times->at(2), interval_minutes(c.hourly));
    }
  }
}

TEST(PointTimes, StartTimesInIsoForms) {
  struct Case {
    const char* text;
    const char* hourly_text;  // null: refused
  } cases[] = {
      {"2011-07-01", "2011-07-01T00:00"},
      {"2011-07-01T06:00", "2011-07-01T06:00"},
      {"2011-07-01 06:30:00", "2011-07-01T06:30"},
      {"1970-01-01T00:00", "1970-01-01T00:00"},
      {"1850-03-01", "1850-03-01T00:00"},
      {"2012-02-29", "2012-02-29T00:00"},
      {"2011-02-29", nullptr},
      {"2011-13-01", nullptr},
      {"2011-07-01T24:00", nullptr},
      {"2011-07-01T06:00:30", nullptr},
      {"2011-7-1", nullptr},
      {"20110701", nullptr},
      {"2011-07-01Z", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<int64_t> start = parse_iso_time(c.text);
    ASSERT_EQ(start.has_value(), c.hourly_text != nullptr);
    if (start) {
      EXPECT_EQ(time_text(*start, true), c.hourly_text);
    }
  }
}

}  // namespace
}  // namespace vetra

namespace vetra::testing {
namespace {

TEST(PointTimes, TheTableGivesEachLocationsFirstAndLastPair) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  // The first pair's observed value is missing: the station's pairs run
  // from the second point.
  dir.write("hyq.csv", "20120227,-1.0,1.0\n20120228,2.0,2.5\n20120229,3.0,2.5\n20120301,4.0,4.5\n");
  const auto first_last = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-yq", "--csv", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult result = run_binary(dir, "", args);
    const std::string row = lines_of(result.out).at(1);
    size_t at = 0;
    for (int i = 0; i < 21; ++i) at = row.find(',', at) + 1;
    const size_t end = row.find(',', row.find(',', at) + 1);
    return row.substr(at, end - at);
  };
  EXPECT_EQ(first_last({}), "2012-02-28,2012-03-01");
  EXPECT_EQ(first_last({"--start", "2000-12-30"}), "2000-12-31,2001-01-02");
  dir.write("hyq.csv", "20120227,1.0,1.0\n20120229,2.0,2.5\n");  // a gap: points only
  EXPECT_EQ(first_last({}), ",");
  // Said on standard error, and fatal under --strict; record numbers are no
  // stamps and say nothing.
  const RunResult gap = run_binary(dir, "", {"-yq", "--csv", "/dev/null"});
  EXPECT_EQ(gap.status, 0);
  EXPECT_EQ(gap.err,
            "vetra: warning: hyq.csv, line 2: the time stamp 20120229 is not one interval after "
            "20120227: the points have no times, and the table no first and last times\n");
  EXPECT_EQ(run_binary(dir, "", {"-yq", "--strict"}).status, 1);
  dir.write("hyq.csv", "1,1.0,1.0\n2,2.0,2.5\n");
  EXPECT_EQ(run_binary(dir, "", {"-yq", "--strict"}).err, "");
}

}  // namespace
}  // namespace vetra::testing
