// Whole runs around the reading of hyq.csv and resin.csv into the series
// store: the skip, the two reading loops, their console messages, the point
// counts of vetra.txt, and the limits of the store. What the store holds is
// seen through the pair counts and mean observed values of vetra.txt's rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "expected.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using Lines = std::vector<std::string>;

using namespace lines;

// Stands for an "ios=" line with a positive status, whose number is the
// reader's own.
const std::string kIosPositive = "<ios= positive>";
const std::string kReservoirHeading = "Lakes/Reservoir inflows";

// Records `first`..`last` of a paired-series file with `pairs` pairs: record
// j holds j, then per location k the observed value offset + 100 (k - 1) + j
// and the simulated value one more. `tail` ends each record.
std::string records(int first, int last, int pairs, int offset = 0, const char* tail = "") {
  return series_records(
      first, last, pairs,
      [offset](int j, int k) {
        const int observed = offset + 100 * (k - 1) + j;
        return std::to_string(observed) + ".0," + std::to_string(observed + 1) + ".0";
      },
      tail);
}

// A row of vetra.txt's table, as summarised by report_table().
std::string row(int location, int pairs, double mean) {
  char text[96];
  std::snprintf(text, sizeof text, "loc %d: %d pairs, mean %.6f", location, pairs, mean);
  return text;
}

struct Settings {
  int32_t nflow, nres, nskip, npoints;
};

// A run with a settings file that the user keeps.
RunResult kept_run(const ScratchDir& dir, const Settings& s) {
  dir.write("vetra_config.txt", std::to_string(s.nflow) + "\n" + std::to_string(s.nres) + "\n1\n" +
                                    std::to_string(s.nskip) + " " + std::to_string(s.npoints) +
                                    "\n");
  return run_in(dir, "y\n");
}

// Console lines of the series phase: after the kept-settings line, up to the
// blank line that opens the tables.
Lines console_series_lines(const RunResult& result, const Settings& s) {
  Lines lines = lines_of(result.out);
  auto start = std::find(lines.begin(), lines.end(), start_line(s.nskip, s.npoints));
  if (start == lines.end()) return {"<no start line>"};
  Lines out;
  for (auto it = start + 1; it != lines.end() && *it != " "; ++it) out.push_back(*it);
  return out;
}

// Compares console lines, taking kIosPositive for any "ios=" line with a
// positive status.
void expect_console(const Lines& actual, const Lines& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (size_t i = 0; i < actual.size(); ++i) {
    if (expected[i] == kIosPositive) {
      ASSERT_EQ(actual[i].size(), 17u) << actual[i];
      EXPECT_EQ(actual[i].substr(0, 5), " ios=") << actual[i];
      EXPECT_GT(std::stoi(actual[i].substr(5)), 0) << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]) << "console line " << i;
    }
  }
}

// vetra.txt: ten banner lines, a blank line, the date stamp, an empty line.
constexpr size_t kReportHeadLines = 13;

Lines report_lines(const ScratchDir& dir) { return lines_of(dir.read("vetra.txt")); }

// The point count lines of vetra.txt: after the kept-settings line, up to the
// legend of the tables.
Lines report_count_lines(const ScratchDir& dir) {
  Lines lines = report_lines(dir);
  Lines out;
  for (size_t i = kReportHeadLines + 1;
       i < lines.size() && lines[i] != " Deviation of Runoff volumes(Dv%)"; ++i)
    out.push_back(lines[i]);
  return out;
}

// vetra.txt's table, one entry per line under the header: a row as
// row(location, pairs, mean observed value), a heading as its text.
Lines report_table(const ScratchDir& dir) {
  Lines lines = report_lines(dir);
  auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind(" locn  Nash", 0) == 0;
  });
  if (header == lines.end()) return {"<no table header>"};
  Lines out;
  for (auto it = header + 1; it != lines.end() && *it != " "; ++it) {
    if (it->size() == 98) {
      std::string mean = it->substr(76, 12);
      mean.erase(0, mean.find_first_not_of(' '));
      out.push_back("loc " + std::to_string(std::stoi(it->substr(0, 4))) + ": " +
                    std::to_string(std::stoi(it->substr(88))) + " pairs, mean " + mean);
    } else {
      out.push_back(it->substr(1));
    }
  }
  return out;
}

// --- Reading loops -----------------------------------------------------------

struct ReadCase {
  const char* name;
  Settings settings;
  std::string hyq;
  std::string resin;
  Lines console;  // console lines of the series phase
  Lines counts;   // point count lines of vetra.txt
  Lines table;    // vetra.txt's table
};

void check_read_case(const ReadCase& c) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  dir.write("hyq.csv", c.hyq);
  dir.write("resin.csv", c.resin);
  RunResult result = kept_run(dir, c.settings);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Normal ending\n");
  expect_console(console_series_lines(result, c.settings), c.console);
  EXPECT_EQ(report_count_lines(dir), c.counts);
  EXPECT_EQ(report_table(dir), c.table);
}

TEST(SeriesFilesRun, StreamflowLoop) {
  const std::string hundred = records(1, 100, 1);
  const ReadCase cases[] = {
      {"part of the file, no skip",
       {1, 0, 0, 60},
       hundred,
       "",
       {},
       {flow_count(60)},
       {row(1, 60, 30.5)}},
      {"whole record",
       {1, 0, 0, 30000},
       hundred,
       "",
       {end_of_data(101), ios(-1)},
       {flow_count(100)},
       {row(1, 100, 50.5)}},
      {"exactly NPOINTS records",
       {1, 0, 0, 100},
       hundred,
       "",
       {},
       {flow_count(100)},
       {row(1, 100, 50.5)}},
      {"resin.csv is not read without reservoirs",
       {1, 0, 0, 30000},
       hundred,
       "not a series file\n",
       {end_of_data(101), ios(-1)},
       {flow_count(100)},
       {row(1, 100, 50.5)}},
      {"skipped header",
       {1, 0, 1, 30000},
       "Day,Observed,Simulated\n" + records(1, 10, 1),
       "",
       {skipped(1), end_of_data(12), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5)}},
      {"skipped records count whatever they hold",
       {1, 0, 3, 30000},
       "Day, Observed, Simulated\n\n   \n" + records(1, 10, 1),
       "",
       {skipped(3), end_of_data(14), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5)}},
      {"skipped data records are not stored",
       {1, 0, 2, 30000},
       records(1, 10, 1),
       "",
       {skipped(2), end_of_data(11), ios(-1)},
       {flow_count(8)},
       {row(1, 8, 6.5)}},
      {"fewer records than NSKIP",
       {1, 0, 5, 30000},
       records(1, 3, 1),
       "",
       {skipped(5), end_of_data(6), ios(-1)},
       {flow_count(0)},
       {}},
      {"header read as data",
       {1, 0, 0, 30000},
       "Day,Observed,Simulated\n" + records(1, 10, 1),
       "",
       {end_of_data(1), kIosPositive},
       {flow_count(0)},
       {}},
      {"real in the leading field",
       {1, 0, 0, 30000},
       records(1, 3, 1) + "4.0,4.0,5.0\n" + records(5, 10, 1),
       "",
       {end_of_data(4), kIosPositive},
       {flow_count(3)},
       {row(1, 3, 2.0)}},
      {"word for an observed value",
       {2, 0, 0, 30000},
       records(1, 5, 2) + "6,6.0,7.0,missing,107.0\n" + records(7, 10, 2),
       "",
       {end_of_data(6), kIosPositive},
       {flow_count(5)},
       {row(1, 5, 3.0), row(2, 5, 103.0)}},
      {"blank records supply nothing",
       {1, 0, 1, 30000},
       "Day,Observed,Simulated\n" + records(1, 5, 1) + "\n \t \n" + records(6, 10, 1),
       "",
       {skipped(1), end_of_data(12), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5)}},
      {"trailing comma",
       {2, 0, 0, 30000},
       records(1, 10, 2, 0, ","),
       "",
       {end_of_data(11), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5), row(2, 10, 105.5)}},
      {"no values past the record",
       {1, 0, 0, 30000},
       records(1, 10, 1, 0, ",999.0,-7,x"),
       "",
       {end_of_data(11), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5)}},
      {"CRLF line ends",
       {1, 0, 1, 30000},
       "Day\r\n1,1.0,2.0\r\n2,2.0,3.0\r\n3,3.0,4.0\r\n",
       "",
       {skipped(1), end_of_data(5), ios(-1)},
       {flow_count(3)},
       {row(1, 3, 2.0)}},
      {"NPOINTS 0 reads nothing", {1, 0, 0, 0}, hundred, "", {}, {flow_count(0)}, {}},
      // The message still adds NSKIP to the point index.
      {"negative NSKIP skips nothing",
       {1, 0, -4, 30000},
       records(1, 10, 1),
       "",
       {end_of_data(7), ios(-1)},
       {flow_count(10)},
       {row(1, 10, 5.5)}},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(SeriesFilesRun, RecordSpreadOverTwoLinesWithACommaAtTheBreak) {
  // A comma before the end of a line makes no null value: the read goes on
  // with the next line, and each two lines make one point.
  std::string hyq;
  for (int j = 1; j <= 10; ++j) {
    hyq += std::to_string(j) + "," + std::to_string(j) + ".0," + std::to_string(j + 1) + ".0,\n";
    hyq += std::to_string(100 + j) + ".0," + std::to_string(101 + j) + ".0\n";
  }
  check_read_case({"two lines a record",
                   {2, 0, 0, 30000},
                   hyq,
                   "",
                   {end_of_data(11), ios(-1)},
                   {flow_count(10)},
                   {row(1, 10, 5.5), row(2, 10, 105.5)}});
}

TEST(SeriesFilesRun, ReservoirLoopAndTheNumberOfPoints) {
  const std::string hundred = records(1, 100, 1);
  const ReadCase cases[] = {
      {"shorter resin.csv",
       {1, 1, 0, 30000},
       hundred,
       records(1, 50, 1, 1000),
       {end_of_data(101), ios(-1), end_of_data(51)},
       {flow_count(100)},
       {row(1, 50, 25.5), kReservoirHeading, row(2, 50, 1025.5)}},
      {"resin.csv counts its own records",
       {1, 1, 2, 30000},
       "h1\nh2\n" + hundred,
       records(1, 50, 1, 1000),
       {skipped(2), end_of_data(103), ios(-1), end_of_data(51)},
       {flow_count(100)},
       {row(1, 50, 25.5), kReservoirHeading, row(2, 50, 1025.5)}},
      {"longer resin.csv read to NPOINTS",
       {1, 1, 0, 150},
       hundred,
       records(1, 150, 1, 1000),
       {end_of_data(101), ios(-1)},
       {flow_count(100), reservoir_count(150)},
       {row(1, 100, 50.5), kReservoirHeading, row(2, 150, 1075.5)}},
      {"longer resin.csv, whole record",
       {1, 1, 0, 30000},
       hundred,
       records(1, 150, 1, 1000),
       {end_of_data(101), ios(-1), end_of_data(151)},
       {flow_count(100)},
       {row(1, 100, 50.5), kReservoirHeading, row(2, 150, 1075.5)}},
      {"word in resin.csv",
       {1, 2, 0, 30000},
       hundred,
       records(1, 20, 2, 1000) + "21,1021.0,1022.0,none,1122.0\n" + records(22, 40, 2, 1000),
       {end_of_data(101), ios(-1), end_of_data(21)},
       {flow_count(100)},
       {row(1, 20, 10.5), kReservoirHeading, row(2, 20, 1010.5), row(3, 20, 1110.5)}},
      {"empty resin.csv",
       {1, 1, 0, 30000},
       records(1, 10, 1),
       "",
       {end_of_data(11), ios(-1), end_of_data(1)},
       {flow_count(10)},
       {}},
      {"negative NPOINTS reads nothing",
       {1, 1, 0, -5},
       records(1, 3, 1),
       records(1, 3, 1, 1000),
       {},
       {flow_count(0), reservoir_count(0)},
       {}},
      // The failed read of point 5 stored station 1's pair before it met the
      // end of hyq.csv; resin.csv makes point 5 count.
      {"short last record of hyq.csv",
       {2, 1, 0, 5},
       records(1, 4, 2) + "5,5.0,6.0\n",
       records(1, 5, 1, 1000),
       {end_of_data(5), ios(-1)},
       {flow_count(4), reservoir_count(5)},
       {row(1, 5, 3.0), row(2, 4, 102.5), kReservoirHeading, row(3, 5, 1003.0)}},
      {"short last record of resin.csv",
       {1, 2, 0, 30000},
       records(1, 5, 1),
       records(1, 3, 2, 1000) + "4,1004.0,1005.0,1104.0\n",
       {end_of_data(6), ios(-1), end_of_data(4)},
       {flow_count(5)},
       {row(1, 3, 2.0), kReservoirHeading, row(2, 3, 1002.0), row(3, 3, 1102.0)}},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(SeriesFilesRun, ReservoirHeadingStandsBeforeTheFirstReservoirRow) {
  // Station 2 has no observation above zero, so no row.
  std::string hyq;
  for (int j = 1; j <= 10; ++j)
    hyq += std::to_string(j) + "," + std::to_string(j) + ".0,1.0,0.0,1.0\n";
  check_read_case({"heading",
                   {2, 2, 0, 10},
                   hyq,
                   records(1, 10, 2, 1000),
                   {},
                   {flow_count(10), reservoir_count(10)},
                   {row(1, 10, 5.5), kReservoirHeading, row(3, 10, 1005.5), row(4, 10, 1105.5)}});
}

TEST(SeriesFilesRun, NegativeNresReadsEveryStationButReportsOnlyNloc) {
  // Each point spreads over two lines, the third station's pair on the
  // second; its observed value has a fraction, so a read that took fewer
  // than three pairs would meet it in the leading integer field and fail.
  std::string hyq;
  for (int j = 1; j <= 10; ++j) {
    hyq += std::to_string(j) + "," + std::to_string(j) + ".0," + std::to_string(j + 1) + ".0," +
           std::to_string(100 + j) + ".0," + std::to_string(101 + j) + ".0\n";
    hyq += std::to_string(200 + j) + ".5," + std::to_string(201 + j) + ".5\n";
  }
  check_read_case({"NRES -1",
                   {3, -1, 0, 30000},
                   hyq,
                   "not a series file\n",
                   {end_of_data(11), ios(-1)},
                   {flow_count(10)},
                   {row(1, 10, 5.5), row(2, 10, 105.5)}});
}

// --- Limits of the store -----------------------------------------------------

void expect_refusal(const RunResult& result, const std::vector<std::string>& words) {
  EXPECT_EQ(result.status, 1);
  Lines errors = lines_of(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  EXPECT_EQ(errors[0].rfind("vetra: ", 0), 0u) << errors[0];
  for (const std::string& word : words)
    EXPECT_NE(errors[0].find(word), std::string::npos) << "no " << word << " in " << errors[0];
}

TEST(SeriesFilesRun, SettingsBeyondTheStoreAreRefusedBeforeAnyRead) {
  struct Case {
    const char* name;
    Settings settings;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"NFLOW above 400", {401, 0, 0, 30000}, {"NFLOW", "401", "400"}},
      {"NFLOW above 400, NRES negative", {450, -100, 0, 30000}, {"NFLOW", "450", "400"}},
      {"NFLOW + NRES above 400", {300, 101, 0, 30000}, {"NRES", "401", "400"}},
      {"NRES alone above 400", {0, 401, 0, 30000}, {"NRES", "401", "400"}},
      {"negative NFLOW with reservoirs", {-1, 2, 0, 30000}, {"NFLOW", "-1"}},
      {"NSKIP above 30000", {1, 0, 30001, 30000}, {"NSKIP", "30001", "30000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("hyq.csv", records(1, 10, 1));
    dir.write("resin.csv", records(1, 10, 1));
    RunResult result = kept_run(dir, c.settings);
    expect_refusal(result, c.words);
    // Nothing of the series phase is written anywhere.
    Lines console = lines_of(result.out);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), start_line(c.settings.nskip, c.settings.npoints));
    Lines report = report_lines(dir);
    ASSERT_EQ(report.size(), kReportHeadLines + 1);
    EXPECT_EQ(report.back(), start_line(c.settings.nskip, c.settings.npoints));
    EXPECT_FALSE(dir.exists("vetra_means.csv"));
  }
}

TEST(SeriesFilesRun, SettingsAtTheLimitsOfTheStoreRun) {
  const Settings cases[] = {
      {400, 0, 0, 30000}, {300, 100, 0, 30000}, {400, -1, 0, 30000},
      {-1, 0, 0, 30000},  {1, 0, 30000, 30000}, {-5, -5, 0, 30000},
  };
  for (const Settings& s : cases) {
    SCOPED_TRACE(::testing::Message() << s.nflow << " " << s.nres << " " << s.nskip);
    ScratchDir dir;
    dir.write("hyq.csv", records(1, 3, 1));
    RunResult result = kept_run(dir, s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Normal ending\n");
  }
}

// 30000 records for one location: record j holds j and then `pair`.
const std::string& full_store_records(const std::string& pair) {
  static std::map<std::string, std::string> made;
  std::string& text = made[pair];
  if (text.empty())
    for (int j = 1; j <= 30000; ++j) text += std::to_string(j) + "," + pair + "\n";
  return text;
}

TEST(SeriesFilesRun, FullStoreWithMorePointsAskedFor) {
  const std::string& hyq = full_store_records("1.0,2.0");
  const std::string& resin = full_store_records("3.0,4.0");
  const ReadCase cases[] = {
      {"hyq.csv ends at 30000",
       {1, 0, 0, 30001},
       hyq,
       "",
       {end_of_data(30001), ios(-1)},
       {flow_count(30000)},
       {row(1, 30000, 1.0)}},
      {"hyq.csv ends at 30000 after blank records",
       {1, 0, 0, 40000},
       hyq + "\n  \n",
       "",
       {end_of_data(30001), ios(-1)},
       {flow_count(30000)},
       {row(1, 30000, 1.0)}},
      {"hyq.csv ends at 30000 after two skipped",
       {1, 0, 2, 30001},
       "a\nb\n" + hyq,
       "",
       {skipped(2), end_of_data(30003), ios(-1)},
       {flow_count(30000)},
       {row(1, 30000, 1.0)}},
      {"NPOINTS 30000 reads no further",
       {1, 0, 0, 30000},
       hyq + "30001,1.0,2.0\n",
       "",
       {},
       {flow_count(30000)},
       {row(1, 30000, 1.0)}},
      {"both files end at 30000",
       {1, 1, 0, 30001},
       hyq,
       resin,
       {end_of_data(30001), ios(-1), end_of_data(30001)},
       {flow_count(30000)},
       {row(1, 30000, 1.0), kReservoirHeading, row(2, 30000, 3.0)}},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(SeriesFilesRun, FileBeyondTheStoreIsRefused) {
  const std::string& hyq = full_store_records("1.0,2.0");
  const std::string& resin = full_store_records("3.0,4.0");
  struct Case {
    const char* name;
    Settings settings;
    std::string hyq, resin;
    std::string file;
    Lines console;  // series lines before the refusal
    Lines counts;   // what vetra.txt holds after the kept-settings line
  };
  const Case cases[] = {
      {"hyq.csv", {1, 0, 0, 30001}, hyq + "30001,1.0,2.0\n", "", "hyq.csv", {}, {}},
      // A record past the store that could not be read is data all the same.
      {"hyq.csv, unreadable record", {1, 0, 0, 30001}, hyq + "Totals\n", "", "hyq.csv", {}, {}},
      {"resin.csv",
       {1, 1, 0, 50000},
       hyq,
       resin + "30001,3.0,4.0\n",
       "resin.csv",
       {end_of_data(30001), ios(-1)},
       {flow_count(30000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("hyq.csv", c.hyq);
    dir.write("resin.csv", c.resin);
    RunResult result = kept_run(dir, c.settings);
    expect_refusal(result, {c.file, "30000"});
    Lines console = lines_of(result.out);
    auto start =
        std::find(console.begin(), console.end(), start_line(c.settings.nskip, c.settings.npoints));
    ASSERT_NE(start, console.end());
    EXPECT_EQ(Lines(start + 1, console.end()), c.console);
    Lines report = report_lines(dir);
    ASSERT_GT(report.size(), kReportHeadLines);
    EXPECT_EQ(Lines(report.begin() + kReportHeadLines + 1, report.end()), c.counts);
    EXPECT_FALSE(dir.exists("vetra_means.csv"));
  }
}

}  // namespace
}  // namespace vetra::testing
