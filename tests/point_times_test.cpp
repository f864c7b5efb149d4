// The times of the points: stamps of the leading field, --start, and the
// texts the table writes.

#include "times/point_times.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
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

// ISO stamps in the leading field, in each layout a file may have: the table's
// first and last times when they follow each other, else the warning with
// the line that broke the sequence, as the record held its stamps.
TEST(PointTimes, IsoStampsInEachLayoutGiveTimesOrSayWhereTheyBreak) {
  struct Layout {
    const char* what;
    const char* time;  // between the date and the values: "" for a date alone
    const char* sep;   // between the values
    bool quoted;
  } layouts[] = {
      {"T, commas", "T%02d:00", ",", false},
      {"a blank and seconds, blanks", " %02d:00:00", " ", false},
      {"a blank and seconds, quoted, commas", " %02d:00:00", ",", true},
      {"a date alone, tabs", "", "\t", false},
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> stamps;  // date and hour
    bool hourly;
    const char* first_last;  // the table's, or null: the warning at `line`
    int line;
  } cases[] = {
      {"daily",
       {{"2011-07-01", 0}, {"2011-07-02", 0}, {"2011-07-03", 0}},
       false,
       "2011-07-01,2011-07-03",
       0},
      {"hourly across midnight",
       {{"2011-07-01", 22}, {"2011-07-01", 23}, {"2011-07-02", 0}},
       true,
       "2011-07-01T22:00,2011-07-02T00:00",
       0},
      {"29 February of a leap year",
       {{"2012-02-28", 0}, {"2012-02-29", 0}, {"2012-03-01", 0}},
       false,
       "2012-02-28,2012-03-01",
       0},
      {"29 February of a common year",
       {{"2011-02-28", 0}, {"2011-02-29", 0}, {"2011-03-01", 0}},
       false,
       nullptr,
       3},
      {"a gap", {{"2011-07-01", 0}, {"2011-07-02", 0}, {"2011-07-04", 0}}, false, nullptr, 4},
      {"a repeat", {{"2011-07-01", 5}, {"2011-07-01", 6}, {"2011-07-01", 6}}, true, nullptr, 4},
      {"descending", {{"2011-07-03", 0}, {"2011-07-02", 0}}, false, nullptr, 3},
      {"a month 13", {{"2011-12-31", 0}, {"2011-13-01", 0}}, false, nullptr, 3},
  };
  ScratchDir dir;
  for (const Layout& layout : layouts) {
    for (const Case& c : cases) {
      const bool date_alone = *layout.time == '\0';
      // A date alone is no hourly time; those cases are below.
      if (date_alone && c.hourly) continue;
      SCOPED_TRACE(std::string(layout.what) + ": " + c.what);
      std::string hyq = std::string("Date") + layout.sep + "Qobs" + layout.sep + "Qsim\n";
      std::vector<std::string> texts;
      for (size_t k = 0; k < c.stamps.size(); ++k) {
        char time[32] = "";
        if (!date_alone) std::snprintf(time, sizeof time, layout.time, c.stamps[k].second);
        const std::string stamp = std::string(c.stamps[k].first) + time;
        texts.push_back(stamp);
        hyq += (layout.quoted ? "\"" + stamp + "\"" : stamp) + layout.sep + std::to_string(k + 1) +
               ".5" + layout.sep + "2.0\n";
      }
      dir.write("hyq.csv", hyq);
      dir.write("vetra_config.txt", std::string("1\n0\n") + (c.hourly ? "2" : "1") + "\n1 30000\n");
      const RunResult run = run_binary(dir, "", {"-yq", "--csv", "-"});
      EXPECT_EQ(run.status, 0);
      const std::vector<std::string> rows = lines_of(run.out);
      ASSERT_EQ(rows.size(), 2u) << run.out;
      // Every record is read, times or not.
      EXPECT_EQ(rows[1].rfind("1,station," + std::to_string(c.stamps.size()) + ",", 0), 0u);
      if (c.first_last != nullptr) {
        EXPECT_EQ(run.err, "");
        EXPECT_NE(rows[1].find(std::string(",Q,") + c.first_last + ","), std::string::npos)
            << rows[1];
      } else {
        EXPECT_NE(rows[1].find(",Q,,,"), std::string::npos) << rows[1];
        const size_t k = static_cast<size_t>(c.line - 2);
        EXPECT_EQ(run.err, "vetra: warning: hyq.csv, line " + std::to_string(c.line) +
                               ": the time stamp " + texts[k] + " is not one interval after " +
                               texts[k - 1] +
                               ": the points have no times, and the table no first and last "
                               "times\n");
      }
    }
  }
  // A date alone in an hourly run: the points have no times (the first
  // point already has none, so nothing is said); the run without options
  // stops at the stamp as it always did.
  dir.write("hyq.csv", "Date,Qobs,Qsim\n2011-07-01,1.5,2.0\n2011-07-02,2.5,2.0\n");
  dir.write("vetra_config.txt", "1\n0\n2\n1 30000\n");
  const RunResult hourly = run_binary(dir, "", {"-yq", "--csv", "-"});
  EXPECT_EQ(hourly.err, "");
  EXPECT_NE(lines_of(hourly.out).at(1).find("1,station,2,"), std::string::npos);
  EXPECT_NE(lines_of(hourly.out).at(1).find(",Q,,,"), std::string::npos);
  EXPECT_EQ(run_binary(dir, "y\n", {}).status, 0);
  EXPECT_NE(dir.read("vetra.txt").find(" No of streamflow data points            0\n"),
            std::string::npos)
      << dir.read("vetra.txt");
}

}  // namespace
}  // namespace vetra::testing
