// The window of --period, in whole runs of the built tool: every output of
// a run given a window must be what a run on the files cut to that window
// by hand gives; a window the files do not fill is a warning (a failure
// under --strict), one that holds none of their points fails the run, and
// a failing run leaves every older output as it was.

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// How the records of a fixture tell their times.
enum class Stamps {
  kInteger,   // yyyymmdd in a daily run, yyyymmddhh in an hourly one
  kIsoTime,   // an ISO 8601 date and time, 2001-10-01T06:00
  kNumbered,  // record numbers: the times come from --start, if at all
};

// A run of 2 stations and `reservoirs` reservoirs: point 1 of the whole
// record at `origin` (seconds since 1970, UTC), a day or an hour apart.
struct Layout {
  bool hourly;
  Stamps stamps;
  int reservoirs;
  time_t origin;
  int points;  // of the whole record
  // The point (0-based) whose record writes the first station's pair with
  // a repeat count (2*3.5): a large file is read in chunks up to it, and
  // the rest by the sequential reader. -1: none.
  int repeat_at = -1;
};

constexpr time_t kOctober2001 = 1001894400;               // 2001-10-01T00:00
constexpr time_t kOctober2001Six = kOctober2001 + 21600;  // 2001-10-01T06:00
constexpr time_t kJuly2011 = 1309478400;                  // 2011-07-01T00:00

std::string formatted(time_t when, const char* format) {
  struct tm utc;
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// The time of point `index` (0-based) of the whole record.
time_t time_of(const Layout& layout, int index) {
  return layout.origin + static_cast<time_t>(index) * (layout.hourly ? 3600 : 86400);
}

struct Series {
  std::string hyq, resin;
};

// Points from..from + count - 1 (0-based) of the whole record, as the files
// write them: hyq.csv with a header line, resin.csv without. The flows
// wander, cross zero now and then, and follow the seasons.
Series series(const Layout& layout, int from, int count) {
  Series s;
  s.hyq = "Date,Q1obs,Q1sim,Q2obs,Q2sim\n";
  char line[256];
  for (int j = from; j < from + count; ++j) {
    std::string stamp;
    switch (layout.stamps) {
      case Stamps::kInteger:
        stamp = formatted(time_of(layout, j), layout.hourly ? "%Y%m%d%H" : "%Y%m%d");
        break;
      case Stamps::kIsoTime:
        stamp = formatted(time_of(layout, j), "%Y-%m-%dT%H:%M");
        break;
      case Stamps::kNumbered:
        stamp = std::to_string(j - from + 1);
        break;
    }
    const double season = std::sin(0.0172 * j);
    const double a = 3.0 + 2.5 * std::sin(0.21 * j) + season, b = 12.0 + 6.0 * std::cos(0.13 * j);
    const double c = 1.0 + 4.0 * std::sin(0.05 * j + 1.0);
    std::snprintf(line, sizeof line, "%s,%.3f,%.3f,%.3f,%.3f\n", stamp.c_str(), a,
                  a * 0.9 + 0.2 * std::cos(0.7 * j), c, c + 0.3 * std::sin(0.4 * j) + 0.1 * season);
    if (j == layout.repeat_at)
      std::snprintf(line, sizeof line, "%s,2*%.3f,%.3f,%.3f\n", stamp.c_str(), a, c, c);
    s.hyq += line;
    std::snprintf(line, sizeof line, "%s,%.3f,%.3f\n", stamp.c_str(), b,
                  b + 0.8 * std::sin(0.3 * j));
    s.resin += line;
  }
  return s;
}

void write_series(const ScratchDir& dir, const Layout& layout, const Series& s) {
  dir.write("hyq.csv", s.hyq);
  if (layout.reservoirs > 0) dir.write("resin.csv", s.resin);
}

std::vector<std::string> settings_of(const Layout& layout) {
  return {"-yq",
          "--stations",
          "2",
          "--reservoirs",
          std::to_string(layout.reservoirs),
          "--interval",
          layout.hourly ? "hourly" : "daily",
          "--skip",
          "1",
          "--csv",
          "stats.csv",
          "--html",
          "report.html",
          "--uncertainty=20"};
}

// The figures of the HTML report: every location's, from their heading on.
std::string figures_of(const std::string& report) {
  const size_t at = report.find("<section id=\"figures\">");
  return at == std::string::npos ? std::string() : report.substr(at);
}

// The older outputs a run finds in its directory.
void write_older_outputs(const ScratchDir& dir) {
  dir.write("vetra.txt", "an older report\n");
  dir.write("vetra_means.csv", "an older line of means\n");
  dir.write("stats.csv", "location,an older table\n");
  dir.write("report.html", "<p>an older report</p>\n");
  dir.write("periods.csv", "location,an older table of periods\n");
}

std::map<std::string, std::string> contents(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) files[name] = dir.read(name);
  return files;
}

const Layout kDaily{false, Stamps::kInteger, 1, kOctober2001, 730};  // two water years
const Layout kDailyStations{false, Stamps::kInteger, 0, kOctober2001, 365};
const Layout kDailyNoon{false, Stamps::kIsoTime, 1, kOctober2001Six, 730};
const Layout kDailyNumbered{false, Stamps::kNumbered, 1, kOctober2001, 730};
const Layout kHourly{true, Stamps::kInteger, 1, kJuly2011, 240};  // ten days
const Layout kHourlyIso{true, Stamps::kIsoTime, 0, kJuly2011, 240};
// More than 2 MiB of hyq.csv: read in chunks, its points summed as they
// are read.
const Layout kHourlyLong{true, Stamps::kInteger, 0, kJuly2011, 70000};
const Layout kHourlyLongMixed{true, Stamps::kInteger, 0, kJuly2011, 70000, 30000};

TEST(Period, EveryOutputIsThatOfTheFilesCutToTheWindow) {
  const std::string strict_one =
      "vetra: --strict: 1 problem found in the input; no statistics written\n";
  const std::string strict_two =
      "vetra: --strict: 2 problems found in the input; no statistics written\n";
  struct Case {
    const char* what;
    Layout layout;
    std::string period;
    std::vector<std::string> more = {};  // other options of both runs
    // The window's points of the files, 1-based; the run's status without
    // and with --strict; standard error of each.
    int first = 0, last = 0;
    int status = 0, strict_status = 0;
    std::string err = {}, strict_err = {};
    // The lines vetra.txt says the window in; the --start of the run on the
    // cut files (when the times come from --start).
    std::string report_lines = {};
    std::string cut_start = {};
  } cases[] = {
      {"the files exactly",
       kDaily,
       "2001-10-01/2003-09-30",
       {},
       1,
       730,
       0,
       0,
       "",
       "",
       " Period 2001-10-01 to 2003-09-30: every statistic covers points 1 to 730 (730 points)\n"},
      {"within the files",
       kDaily,
       "2002-01-01/2002-12-31",
       {},
       93,
       457,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2002-12-31: every statistic covers points 93 to 457 (365 points)\n"},
      {"starting before the files",
       kDaily,
       "2001-09-01/2002-09-30",
       {},
       1,
       365,
       0,
       1,
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-01: "
       "30 of 395 points are missing\n",
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-01: "
       "30 of 395 points are missing\n" +
           strict_one,
       " Period 2001-09-01 to 2002-09-30: every statistic covers points 1 to 365 (365 points)\n"},
      {"ending after the files, stations only",
       kDailyStations,
       "2001-10-01/2003-09-30",
       {},
       1,
       365,
       0,
       1,
       "vetra: warning: hyq.csv ends at 2002-09-30, before the end of --period 2003-09-30: 365 "
       "of 730 points are missing\n",
       "vetra: warning: hyq.csv ends at 2002-09-30, before the end of --period 2003-09-30: 365 "
       "of 730 points are missing\n" +
           strict_one,
       " Period 2001-10-01 to 2003-09-30: every statistic covers points 1 to 365 (365 points)\n"},
      {"beyond both ends",
       kDaily,
       "2001-09-30/2003-10-02",
       {},
       1,
       730,
       0,
       1,
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-30: "
       "1 of 733 points is missing\n"
       "vetra: warning: resin.csv ends at 2003-09-30, before the end of --period 2003-10-02: 2 "
       "of 733 points are missing\n",
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-30: "
       "1 of 733 points is missing\n"
       "vetra: warning: resin.csv ends at 2003-09-30, before the end of --period 2003-10-02: 2 "
       "of 733 points are missing\n" +
           strict_two,
       " Period 2001-09-30 to 2003-10-02: every statistic covers points 1 to 730 (730 points)\n"},
      {"missing the files",
       kDaily,
       "2005-10-01/2006-09-30",
       {},
       0,
       0,
       1,
       1,
       "vetra: --period 2005-10-01/2006-09-30 holds no point of resin.csv, whose 730 points are "
       "from 2001-10-01 to 2003-09-30\n",
       "vetra: --period 2005-10-01/2006-09-30 holds no point of resin.csv, whose 730 points are "
       "from 2001-10-01 to 2003-09-30\n"},
      {"ending before the files",
       kDaily,
       "/2001-09-30",
       {},
       0,
       0,
       1,
       1,
       "vetra: --period /2001-09-30 holds no point of resin.csv, whose 730 points are from "
       "2001-10-01 to 2003-09-30\n",
       "vetra: --period /2001-09-30 holds no point of resin.csv, whose 730 points are from "
       "2001-10-01 to 2003-09-30\n"},
      {"an open start",
       kDaily,
       "/2002-09-30",
       {},
       1,
       365,
       0,
       0,
       "",
       "",
       " Period up to 2002-09-30: every statistic covers points 1 to 365 (365 points)\n"},
      {"an open end",
       kDaily,
       "2002-10-01/",
       {},
       366,
       730,
       0,
       0,
       "",
       "",
       " Period from 2002-10-01: every statistic covers points 366 to 730 (365 points)\n"},
      {"an open end, starting before the files",
       kDaily,
       "2001-09-15/",
       {},
       1,
       730,
       0,
       1,
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-15: "
       "16 of 746 points are missing\n",
       "vetra: warning: resin.csv starts at 2001-10-01, after the start of --period 2001-09-15: "
       "16 of 746 points are missing\n" +
           strict_one,
       " Period from 2001-09-15: every statistic covers points 1 to 730 (730 points)\n"},
      // An END date takes in its whole day: an hourly run's points to 23:00.
      {"hourly, dates",
       kHourly,
       "2011-07-03/2011-07-05",
       {},
       49,
       120,
       0,
       0,
       "",
       "",
       " Period 2011-07-03 to 2011-07-05: every statistic covers points 49 to 120 (72 points)\n"},
      {"hourly, times of day",
       kHourly,
       "2011-07-03T06:00/2011-07-05T18:00",
       {},
       55,
       115,
       0,
       0,
       "",
       "",
       " Period 2011-07-03T06:00 to 2011-07-05T18:00: every statistic covers points 55 to 115 (61 "
       "points)\n"},
      {"hourly, ending after the files",
       kHourly,
       "2011-07-08/2011-07-12",
       {},
       169,
       240,
       0,
       1,
       "vetra: warning: resin.csv ends at 2011-07-10T23:00, before the end of --period "
       "2011-07-12: 48 of 120 points are missing\n",
       "vetra: warning: resin.csv ends at 2011-07-10T23:00, before the end of --period "
       "2011-07-12: 48 of 120 points are missing\n" +
           strict_one,
       " Period 2011-07-08 to 2011-07-12: every statistic covers points 169 to 240 (72 points)\n"},
      {"hourly, read in chunks",
       kHourlyLong,
       "2012-01-01/2016-12-31",
       {},
       4417,
       48264,
       0,
       0,
       "",
       "",
       " Period 2012-01-01 to 2016-12-31: every statistic covers points 4417 to 48264 (43848 "
       "points)\n"},
      {"hourly, read in chunks and then sequentially",
       kHourlyLongMixed,
       "2011-07-02/2018-12-31",
       {},
       25,
       65784,
       0,
       0,
       "",
       "",
       " Period 2011-07-02 to 2018-12-31: every statistic covers points 25 to 65784 (65760 "
       "points)\n"},
      {"hourly, ISO stamps, an open start at a time of day",
       kHourlyIso,
       "/2011-07-02T11:00",
       {},
       1,
       36,
       0,
       0,
       "",
       "",
       " Period up to 2011-07-02T11:00: every statistic covers points 1 to 36 (36 points)\n"},
      // Daily points at 06:00: an END date takes in its day's point, an END
      // at 05:00 does not.
      {"daily stamps at 06:00, dates",
       kDailyNoon,
       "2002-01-01/2002-01-31",
       {},
       93,
       123,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2002-01-31: every statistic covers points 93 to 123 (31 points)\n"},
      {"daily stamps at 06:00, an END before the day's point",
       kDailyNoon,
       "2002-01-01/2002-01-31T05:00",
       {},
       93,
       122,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2002-01-31T05:00: every statistic covers points 93 to 122 (30 "
       "points)\n"},
      {"the times of --start",
       kDailyNumbered,
       "2002-01-01/2002-12-31",
       {"--start", "2001-10-01"},
       93,
       457,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2002-12-31: every statistic covers points 93 to 457 (365 points)\n",
       "2002-01-01"},
      {"the times of --start, ending after the files",
       kDailyNumbered,
       "2003-01-01/2003-12-31",
       {"--start", "2001-10-01"},
       458,
       730,
       0,
       1,
       "vetra: warning: resin.csv ends at 2003-09-30, before the end of --period 2003-12-31: 92 "
       "of 365 points are missing\n",
       "vetra: warning: resin.csv ends at 2003-09-30, before the end of --period 2003-12-31: 92 "
       "of 365 points are missing\n" +
           strict_one,
       " Period 2003-01-01 to 2003-12-31: every statistic covers points 458 to 730 (273 points)\n",
       "2003-01-01"},
      // The warm-up is counted from the window's first point.
      {"a warm-up",
       kDaily,
       "2002-01-01/2002-12-31",
       {"--warmup", "30"},
       93,
       457,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2002-12-31: every statistic covers points 93 to 457 (365 points)\n"
       " Warm-up of 30 points left out: every statistic covers points 123 to 457 (335 points)\n"},
      {"a warm-up that leaves no point",
       kDaily,
       "2002-01-01/2002-01-10",
       {"--warmup", "10"},
       0,
       0,
       1,
       1,
       "vetra: --warmup 10 leaves no point: --period 2002-01-01/2002-01-10 holds 10 points\n",
       "vetra: --warmup 10 leaves no point: --period 2002-01-01/2002-01-10 holds 10 points\n"},
      {"years and water years",
       kDaily,
       "2002-01-01/2003-06-30",
       {"--by", "year", "--by", "water-year", "--periods-csv", "periods.csv"},
       93,
       638,
       0,
       0,
       "",
       "",
       " Period 2002-01-01 to 2003-06-30: every statistic covers points 93 to 638 (546 points)\n"},
      {"no times",
       kDailyNumbered,
       "2002-01-01/2002-12-31",
       {},
       0,
       0,
       2,
       2,
       "vetra: --period needs the points' times: --start TIME, or a time stamp in the leading "
       "field of every record\nTry 'vetra --help' for more information.\n",
       "vetra: --period needs the points' times: --start TIME, or a time stamp in the leading "
       "field of every record\nTry 'vetra --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Layout& layout = c.layout;
    const Series whole = series(layout, 0, layout.points);
    const std::vector<std::string> args = with(settings_of(layout), c.more);
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "--strict" : "without --strict");
      ScratchDir dir;
      write_series(dir, layout, whole);
      if (layout.points == kHourlyLong.points) {
        ASSERT_GT(whole.hyq.size() - whole.hyq.find('\n'), 2u << 20);
      }
      write_older_outputs(dir);
      const std::map<std::string, std::string> before = contents(dir);
      std::vector<std::string> run_args = with(args, {"--period", c.period});
      if (strict) run_args.push_back("--strict");
      const RunResult run = run_binary(dir, "", run_args, {"SOURCE_DATE_EPOCH=0"});
      EXPECT_EQ(run.status, strict ? c.strict_status : c.status);
      EXPECT_EQ(run.err, strict ? c.strict_err : c.err);
      EXPECT_EQ(run.out, "");
      if (run.status != 0) {
        // Every older output as it was, and no new file.
        EXPECT_EQ(contents(dir), before);
        continue;
      }

      // The run on the files cut to the window, with the times of its
      // first point.
      ScratchDir cut;
      write_series(cut, layout, series(layout, c.first - 1, c.last - c.first + 1));
      std::vector<std::string> cut_args = args;
      for (size_t k = 0; k + 1 < cut_args.size(); ++k)
        if (cut_args[k] == "--start") cut_args[k + 1] = c.cut_start;
      const RunResult reference = run_binary(cut, "", cut_args, {"SOURCE_DATE_EPOCH=0"});
      ASSERT_EQ(reference.status, 0) << reference.err;
      EXPECT_EQ(reference.err, "");

      // Every statistic, the times of the first and last pairs and the
      // uncertainty included; the table adds the points covered.
      std::vector<CsvRow> rows = csv_rows(dir.read("stats.csv"));
      std::vector<CsvRow> expected = csv_rows(cut.read("stats.csv"));
      ASSERT_EQ(rows.size(), 2u + layout.reservoirs);
      ASSERT_EQ(rows.size(), expected.size());
      int warmup = 0;
      for (size_t k = 0; k + 1 < c.more.size(); ++k)
        if (c.more[k] == "--warmup") warmup = std::stoi(c.more[k + 1]);
      const std::string covered = std::to_string(c.last - c.first + 1 - warmup);
      for (CsvRow& row : rows) {
        EXPECT_EQ(row["points"], covered);
        row.erase("points");
      }
      for (CsvRow& row : expected) row.erase("points");
      EXPECT_EQ(rows, expected);
      EXPECT_EQ(tables_of(dir.read("vetra.txt")), tables_of(cut.read("vetra.txt")));
      EXPECT_EQ(dir.read("vetra_means.csv"), cut.read("vetra_means.csv"));
      EXPECT_EQ(figures_of(dir.read("report.html")), figures_of(cut.read("report.html")));
      EXPECT_NE(figures_of(dir.read("report.html")), "");
      if (cut.exists("periods.csv")) {
        EXPECT_EQ(dir.read("periods.csv"), cut.read("periods.csv"));
      } else {
        EXPECT_EQ(dir.read("periods.csv"), before.at("periods.csv"));
      }

      // vetra.txt says the window after its count lines.
      const std::string report = dir.read("vetra.txt");
      const size_t legend = report.find(" Deviation of Runoff volumes");
      const size_t counts = report.rfind(" data points ", legend);
      ASSERT_NE(counts, std::string::npos);
      const size_t after_counts = report.find('\n', counts) + 1;
      EXPECT_EQ(report.substr(after_counts, legend - after_counts), c.report_lines);
    }
  }
}

// A run without --period says no window, and a window the files fill
// exactly gives what no window gives.
TEST(Period, AWindowOfTheWholeRecordChangesNoStatistic) {
  const Series whole = series(kHourly, 0, kHourly.points);
  ScratchDir windowed, plain;
  write_series(windowed, kHourly, whole);
  write_series(plain, kHourly, whole);
  const RunResult a =
      run_binary(windowed, "", with(settings_of(kHourly), {"--period", "2011-07-01/2011-07-10"}),
                 {"SOURCE_DATE_EPOCH=0"});
  const RunResult b = run_binary(plain, "", settings_of(kHourly), {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.err, "");
  std::vector<CsvRow> rows = csv_rows(windowed.read("stats.csv"));
  for (CsvRow& row : rows) {
    EXPECT_EQ(row["points"], "240");
    row.erase("points");
  }
  EXPECT_EQ(rows, csv_rows(plain.read("stats.csv")));
  EXPECT_EQ(windowed.read("vetra_means.csv"), plain.read("vetra_means.csv"));
  EXPECT_EQ(plain.read("vetra.txt").find(" Period "), std::string::npos);
  EXPECT_NE(windowed.read("report.html")
                .find("<tr><th>period (--period)</th><td>2011-07-01 to 2011-07-10: points 1 to "
                      "240 of those read</td></tr>"),
            std::string::npos);
  EXPECT_EQ(plain.read("report.html").find("(--period)"), std::string::npos);
}

}  // namespace
}  // namespace vetra::testing
