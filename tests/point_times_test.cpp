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

// Each row goes through times_of_stamps, which gives either times for the whole run or no times
// and the place of the break. The stamps must be calendar times of the run's own kind and follow
// each other by one interval: 2011070123 to 2011070200 is one hour on, though the numbers differ
// by 77. A stamp of the wrong kind, or a plain record number, already breaks at the first place.
TEST(PointTimes, StampsGiveTimesOnlyWhenEachIsOneIntervalOn) {
  struct Case {
    const char* what;
    // Packed decimal stamps: eight digits for a day, ten with the hour for an hourly run.
    std::vector<int32_t> stamps;
    bool hourly;
    const char* first;  // the first point's time; null when there are no times
    // The place, counted from 1, of the first stamp that fails, and 0 when the sequence holds. In
    // 20110228, 20110229, 20110301 it is 2, because 29 February does not exist in 2011, even
    // though the third stamp is one day after the first.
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
    // Starting from -1, which no row expects, shows that the call sets the place itself, also to 0
    // when nothing is broken.
    int64_t broken_at = -1;
    const std::optional<PointTimes> times = times_of_stamps(c.stamps, c.hourly, broken_at);
    EXPECT_EQ(broken_at, c.broken_at);
    // ASSERT ends the test here on a mismatch, so the lines below never compare a time with a null
    // c.first.
    ASSERT_EQ(times.has_value(), c.first != nullptr);
    if (times) {
      // Points are counted from 1, so at(1) is the time of the first stamp.
      EXPECT_EQ(time_text(times->at(1), c.hourly), c.first);
      // Times come from the point's number, not from a lookup among the stamps: the row for the
      // year's end has two stamps, yet at(3) must answer and lie one interval after at(2).
      EXPECT_EQ(times->at(3) - times->at(2), interval_minutes(c.hourly));
    }
  }
}

// A date alone means midnight, and T or a blank may stand before the clock time. Seconds are taken
// when they are 00 and refused otherwise, as 06:00:30 shows, since the text written back ends at
// the minutes. Fields need their full width, and neither a zone letter nor the packed form
// 20110701 is taken.
TEST(PointTimes, StartTimesInIsoForms) {
  struct Case {
    const char* text;
    // The accepted time as time_text writes it for an hourly run. Minutes are kept, so 06:30:00
    // comes back as 06:30 and is not cut to the hour.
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
    // Refusal is told by the empty optional and not by a special number, so dates before 1970,
    // such as 1850-03-01, remain ordinary values.
    ASSERT_EQ(start.has_value(), c.hourly_text != nullptr);
    if (start) {
      // The hourly form is asked for even when the input was a date alone, so that the midnight it
      // stands for shows in the text.
      EXPECT_EQ(time_text(*start, true), c.hourly_text);
    }
  }
}

}  // namespace
}  // namespace vetra

namespace vetra::testing {
namespace {

// The two columns describe the pairs that enter the statistics and not the whole file, so a
// missing value at the start moves the first time. The times come from the stamps, or from --start
// in their place.
TEST(PointTimes, TheTableGivesEachLocationsFirstAndLastPair) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  // The first pair's observed value is missing: the station's pairs run
  // from the second point.
  dir.write("hyq.csv", "20120227,-1.0,1.0\n20120228,2.0,2.5\n20120229,3.0,2.5\n20120301,4.0,4.5\n");
  // Runs with the table on standard output and cuts two neighbouring columns out of its first data
  // row, with the comma between them. Callers may add options, which go after the fixed ones.
  const auto first_last = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-yq", "--csv", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult result = run_binary(dir, "", args);
    const std::string row = lines_of(result.out).at(1);
    size_t at = 0;
    // Steps over 21 commas, so that `at` stands on the 22nd column. A column added to the table
    // before the first time needs a change here.
    for (int i = 0; i < 21; ++i) at = row.find(',', at) + 1;
    // The inner find gives the comma between the two times, the outer one the comma that ends the
    // second.
    const size_t end = row.find(',', row.find(',', at) + 1);
    return row.substr(at, end - at);
  };
  // The pairs run from point 2 to point 4, and 2012 is a leap year: 28 February, 29 February, 1
  // March.
  EXPECT_EQ(first_last({}), "2012-02-28,2012-03-01");
  // --start gives the time of point 1, not of the first pair. Point 1 is 2000-12-30, so point 2 is
  // 2000-12-31 and point 4 is 2001-01-02, whatever the stamps say.
  EXPECT_EQ(first_last({"--start", "2000-12-30"}), "2000-12-31,2001-01-02");
  dir.write("hyq.csv", "20120227,1.0,1.0\n20120229,2.0,2.5\n");  // a gap: points only
  // Both columns are empty, and what remains is the comma between them.
  EXPECT_EQ(first_last({}), ",");
  // Said on standard error, and fatal under --strict; record numbers are no
  // stamps and say nothing.
  const RunResult gap = run_binary(dir, "", {"-yq", "--csv", "/dev/null"});
  // Without --strict the lost times are only a warning, and the run still succeeds.
  EXPECT_EQ(gap.status, 0);
  EXPECT_EQ(gap.err,
            "vetra: warning: hyq.csv, line 2: the time stamp 20120229 is not one interval after "
            "20120227: the points have no times, and the table no first and last times\n");
  EXPECT_EQ(run_binary(dir, "", {"-yq", "--strict"}).status, 1);
  // The first stamp, 1, is no time, so no sequence of times ever began and there is nothing to
  // report. Even --strict then finds no problem.
  dir.write("hyq.csv", "1,1.0,1.0\n2,2.0,2.5\n");
  EXPECT_EQ(run_binary(dir, "", {"-yq", "--strict"}).err, "");
}

// ISO stamps in the leading field, in each layout a file may have: the table's
// first and last times when they follow each other, else the warning with
// the line that broke the sequence, as the record held its stamps.
TEST(PointTimes, IsoStampsInEachLayoutGiveTimesOrSayWhereTheyBreak) {
  // How a record is laid out. In the layout with blanks, the blank inside the stamp is also the
  // separator between values, so the reader has to take date and clock time together as one stamp.
  struct Layout {
    const char* what;
    // A printf format that takes the hour: " %02d:00:00" with 5 gives " 05:00:00".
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
    // The hour is written only by layouts with a clock time. Daily cases keep it at 0, so the same
    // rows serve the layout of dates alone.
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
  // One directory serves every combination, since both input files are written anew before each
  // run.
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
        // The stamp is kept without its quotes, because the warning names it without them.
        texts.push_back(stamp);
        hyq += (layout.quoted ? "\"" + stamp + "\"" : stamp) + layout.sep + std::to_string(k + 1) +
               ".5" + layout.sep + "2.0\n";
      }
      dir.write("hyq.csv", hyq);
      // The last line begins with 1 here because hyq.csv opens with a header line.
      dir.write("vetra_config.txt", std::string("1\n0\n") + (c.hourly ? "2" : "1") + "\n1 30000\n");
      const RunResult run = run_binary(dir, "", {"-yq", "--csv", "-"});
      EXPECT_EQ(run.status, 0);
      const std::vector<std::string> rows = lines_of(run.out);
      // One header row and one row for the single station. ASSERT protects the use of rows[1]
      // below.
      ASSERT_EQ(rows.size(), 2u) << run.out;
      // Every record is read, times or not.
      EXPECT_EQ(rows[1].rfind("1,station," + std::to_string(c.stamps.size()) + ",", 0), 0u);
      if (c.first_last != nullptr) {
        EXPECT_EQ(run.err, "");
        EXPECT_NE(rows[1].find(std::string(",Q,") + c.first_last + ","), std::string::npos)
            << rows[1];
      } else {
        // With both times empty, the commas after Q, between the times and after them stand side
        // by side.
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
  // The two records are counted although their points have no times.
  EXPECT_NE(lines_of(hourly.out).at(1).find("1,station,2,"), std::string::npos);
  EXPECT_NE(lines_of(hourly.out).at(1).find(",Q,,,"), std::string::npos);
  EXPECT_EQ(run_binary(dir, "y\n", {}).status, 0);
  EXPECT_NE(dir.read("vetra.txt").find(" No of streamflow data points            0\n"),
            std::string::npos)
      << dir.read("vetra.txt");
}

// Stamps that begin as times and break off are said once, in the same words
// and at the same line whatever the options and whatever else the reading
// found (a blank line before it moves its line, not its point); only a
// record that took values from a later line, up to the break, keeps it
// unsaid (its own warning says the stamps after it are shifted).
// --start gives the times: the stamps are not looked at.
TEST(PointTimes, BrokenStampsAreSaidOnceWhateverTheOptions) {
  // Builds the body of the stamps' warning. The prefix "vetra: warning: " and the line end are
  // added later, in the loop that joins all the expected warnings.
  const auto stamps = [](const char* file, int line, const char* stamp, const char* previous) {
    return std::string(file) + ", line " + std::to_string(line) + ": the time stamp " + stamp +
           " is not one interval after " + previous +
           ": the points have no times, and the table no first and last times";
  };
  const char* const kDaily = "1\n0\n1\n0 30000\n";
  const char* const kHourly = "1\n0\n2\n0 30000\n";
  // The 1 on the second line brings in resin.csv, whose stamps then give the times in place of
  // those of hyq.csv.
  const char* const kReservoir = "1\n1\n1\n0 30000\n";
  const char* const kDays = "20110701,1.5,2.0\n20110702,2.5,2.0\n20110703,3.5,3.0\n";
  struct Fixture {
    const char* what;
    const char* config;
    const char* hyq;
    const char* resin;                // null: none
    // Kept in the order they are printed. The warning of the stamps comes after them, even when
    // its line is earlier in the file.
    std::vector<std::string> others;  // the other warnings, in order
    std::string stamps;               // the warning of the stamps; empty: none
    // This can't be derived from an empty `stamps`: record numbers give no warning and no times
    // either.
    bool times;                       // the points have times without --start
  } fixtures[] = {
      {"a restart",
       kDaily,
       "20110728,1.5,2.0\n20110701,2.5,2.0\n20110702,3.5,3.0\n",
       nullptr,
       {},
       stamps("hyq.csv", 2, "20110701", "20110728"),
       false},
      {"a restart, and a data line beyond NPOINTS",
       "1\n0\n1\n0 3\n",
       "20110728,1.5,2.0\n20110701,2.5,2.0\n20110702,3.5,3.0\n20110703,4.5,4.0\n",
       nullptr,
       {"hyq.csv, line 4: 1 data line after the 3 points of NPOINTS is left out of the "
        "statistics"},
       stamps("hyq.csv", 2, "20110701", "20110728"),
       false},
      {"a restart, and a reading that stops at NA",
       kDaily,
       "20110728,1.5,2.0\n20110701,2.5,2.0\n20110702,3.5,3.0\n20110703,NA,4.0\n",
       nullptr,
       {"hyq.csv, line 4: field 2 is 'NA', not a number: the reading stopped there, after 3 "
        "data points; the statistics leave out the rest of the file"},
       stamps("hyq.csv", 2, "20110701", "20110728"),
       false},
      {"ISO dates after a header that restart, and values left over",
       "1\n0\n1\n1 30000\n",
       "Date,Qobs,Qsim\n2011-07-28,1.5,2.0\n2011-07-01,2.5,2.0,7\n2011-07-02,3.5,3.0\n",
       nullptr,
       {"hyq.csv, line 3: the line holds 4 values, a record needs 3 (1 + 2 x 1 station): the "
        "values left over were ignored"},
       stamps("hyq.csv", 3, "2011-07-01", "2011-07-28"),
       false},
      {"a restart of resin.csv after its header, which is short",
       kReservoir,
       "20110701,1.5,2.0\n20110702,2.5,2.0\n20110703,3.5,3.0\n20110704,4.5,4.0\n",
       "Date,Iobs,Isim\n20110728,1.5,2.0\n20110701,2.5,2.0\n20110702,3.5,3.0\n",
       {"resin.csv, line 5: the reading ended after 3 data records, hyq.csv holds 4: the "
        "statistics of every location cover points 1 to 3 only"},
       stamps("resin.csv", 3, "20110701", "20110728"),
       false},
      {"a restart of hyq.csv, when resin.csv's stamps are the times",
       kReservoir,
       "20110728,1.5,2.0\n20110701,2.5,2.0\n20110702,3.5,3.0\n",
       kDays,
       {},
       "",
       true},
      {"a record that took values from the next line, then a gap",
       kDaily,
       "20110701,1.5,2.0\n20110702,2.5\n20110703,3.5,3.0\n20110704,4.5,4.0\n",
       nullptr,
       {"hyq.csv, line 2: the line holds 2 values, a record needs 3 (1 + 2 x 1 station): the "
        "record took values from the next line, and the pairing of the points after it is "
        "shifted",
        "hyq.csv, line 3: the line holds 3 values, the record that began on line 2 took 1 of "
        "them: the 2 left over were ignored"},
       "",
       false},
      {"a gap, then a record that took values from the next line",
       kDaily,
       "20110701,1.5,2.0\n20110703,2.5,2.0\n20110704,3.5\n3.0\n20110705,4.5,4.0\n",
       nullptr,
       {"hyq.csv, line 3: the line holds 2 values, a record needs 3 (1 + 2 x 1 station): the "
        "record took values from the next line, and the pairing of the points after it is "
        "shifted"},
       stamps("hyq.csv", 2, "20110703", "20110701"),
       false},
      {"a blank line, then a gap",
       kDaily,
       "20110701,1.5,2.0\n\n20110702,2.5,2.0\n20110704,3.5,3.0\n",
       nullptr,
       {"hyq.csv, line 2: the line is blank: the reading went on with the next line, and the "
        "points are as without it"},
       stamps("hyq.csv", 4, "20110704", "20110702"),
       false},
      {"a stamp that is no time after two that are",
       kDaily,
       "20110701,1.5,2.0\n20110702,2.5,2.0\n3,3.5,3.0\n",
       nullptr,
       {},
       stamps("hyq.csv", 3, "3", "20110702"),
       false},
      {"an hour repeated",
       kHourly,
       "2011-07-01T05:00,1.5,2.0\n2011-07-01T06:00,2.5,2.0\n2011-07-01T06:00,3.5,3.0\n",
       nullptr,
       {},
       stamps("hyq.csv", 3, "2011-07-01T06:00", "2011-07-01T06:00"),
       false},
      {"record numbers", kDaily, "1,1.5,2.0\n2,2.5,2.0\n4,3.5,3.0\n", nullptr, {}, "", false},
      {"dates alone in an hourly run",
       kHourly,
       "2011-07-28,1.5,2.0\n2011-07-01,2.5,2.0\n",
       nullptr,
       {},
       "",
       false},
      {"days that follow each other", kDaily, kDays, nullptr, {}, "", true},
  };
  // How a set of options may change the end of a run. kStrict fails with status 1, but only if the
  // fixture has a warning, and kByMonth with status 2, but only if its points have no times. In
  // the other cases the run ends with status 0. Periods by year and blocks by water year are
  // expected to run without times too.
  enum class Ending { kWell, kStrict, kByMonth };
  struct Options {
    std::vector<std::string> args;
    Ending ending = Ending::kWell;
    bool start = false;  // --start: the stamps are not looked at
  } options[] = {
      {{"-yq", "--csv", "out.csv"}},
      {{"-y", "--csv", "-"}},
      {{"-yq", "--html", "report.html"}},
      {{"-yq", "--by", "year", "--periods-csv", "periods.csv"}},
      {{"-yq", "--by", "month", "--html", "report.html"}, Ending::kByMonth},
      {{"-yq", "--uncertainty=5", "--block", "water-year", "--csv", "out.csv"}},
      {{"-yq", "--warmup", "1", "--csv", "out.csv"}},
      {{"-yq", "--strict", "--csv", "out.csv"}, Ending::kStrict},
      {{"-yq", "--start", "2011-07-01", "--csv", "out.csv"}, Ending::kWell, true},
  };
  for (const Fixture& f : fixtures) {
    // A new directory for each fixture, so that a resin.csv written for one is not found by the
    // next.
    ScratchDir dir;
    dir.write("vetra_config.txt", f.config);
    dir.write("hyq.csv", f.hyq);
    if (f.resin != nullptr) dir.write("resin.csv", f.resin);
    for (const Options& o : options) {
      std::string trace = f.what;
      for (const std::string& arg : o.args) trace += " " + arg;
      SCOPED_TRACE(trace);
      std::vector<std::string> warnings = f.others;
      // Under --start the stamps' warning is left out while the others stay.
      if (!f.stamps.empty() && !o.start) warnings.push_back(f.stamps);
      std::string err;
      for (const std::string& warning : warnings) err += "vetra: warning: " + warning + "\n";
      int status = 0;
      if (o.ending == Ending::kStrict && !warnings.empty()) {
        status = 1;
        // The count covers all the warnings: a restart alone is "1 problem", a restart with a data
        // line beyond NPOINTS "2 problems". The warnings themselves are still printed before this
        // line.
        err += "vetra: --strict: " + std::to_string(warnings.size()) +
               (warnings.size() == 1 ? " problem" : " problems") +
               " found in the input; no statistics written\n";
      } else if (o.ending == Ending::kByMonth && !f.times) {
        // The refusal comes after the reading, so the warnings about the input stand before it on
        // standard error.
        status = 2;
        err +=
            "vetra: --by month needs the points' times: --start TIME, or a time stamp in the "
            "leading field of every record\nTry 'vetra --help' for more information.\n";
      } else if (o.args.front() == "-y") {
        // The q of -yq silences this line, and the warnings are printed with or without it.
        err += "Normal ending\n";
      }
      const RunResult run = run_binary(dir, "", o.args);
      EXPECT_EQ(run.status, status);
      // The whole of standard error is compared, so a warning said twice, or in another order,
      // fails as well as a missing one.
      EXPECT_EQ(run.err, err);
    }
    // The run without options reads as it always did, and warns of nothing.
    EXPECT_EQ(run_binary(dir, "y\n").err, "Normal ending\n") << f.what;
  }
}

// Times are written with four digits of year: a --start whose points run
// past 9999-12-31 is refused, naming the first point beyond it.
TEST(PointTimes, NoTimeAfterTheYear9999) {
  struct Case {
    const char* start;
    const char* interval;
    // Point n lies n - 1 intervals after the start: from 9999-12-30 the second day is still
    // 9999-12-31, the third is not. From 22:00 on the last day, point 3 is already midnight of
    // year 10000, and the message names it, not the last point, 5.
    int points;
    int status;
    std::string err;
  } cases[] = {
      {"9999-12-30", "daily", 2, 0, ""},
      {"9999-12-30", "daily", 3, 1,
       "vetra: --start 9999-12-30: point 3 of 3 would be at 10000-01-01, after 9999-12-31, the "
       "last day a time is given for\n"},
      {"9999-12-31T22:00", "hourly", 2, 0, ""},
      {"9999-12-31T22:00", "hourly", 5, 1,
       "vetra: --start 9999-12-31T22:00: point 3 of 5 would be at 10000-01-01T00:00, after "
       "9999-12-31, the last day a time is given for\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ", " + std::to_string(c.points) + " points");
    // A new directory each time, so that a t.csv from an accepted case can't be mistaken for
    // output of a refused one.
    ScratchDir dir;
    std::string hyq;
    // The leading field holds plain record numbers, which are no times, so the times rest on
    // --start alone.
    for (int j = 1; j <= c.points; ++j)
      hyq += std::to_string(j) + "," + std::to_string(j) + ".5," + std::to_string(j) + "\n";
    dir.write("hyq.csv", hyq);
    // No vetra_config.txt is written: the number of stations and the interval come from the
    // options.
    const RunResult run =
        run_binary(dir, "",
                   {"-yq", "--stations", "1", "--interval", c.interval, "--start", c.start, "--csv",
                    "t.csv", "--by", "year", "--periods-csv", "p.csv"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // The refusal must come before the table is written: no t.csv may be left behind.
    EXPECT_EQ(dir.exists("t.csv"), c.status == 0);
    if (c.status == 0) {
      // The text has no comma after the date, so it matches the daily 9999-12-31 as well as the
      // hourly 9999-12-31T23:00.
      EXPECT_NE(dir.read("t.csv").find(",9999-12-31"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vetra::testing
