// Runs given options beyond the legacy capacity: records longer than 30000
// points and more than 400 locations, each location's statistics as in a
// run of its own, the full-precision fits against double-precision
// definitions written here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "expected.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// The observed and simulated flow of station `s` at point j.
double observed(int s, int j) { return 5.0 + s % 7 + 3.0 * std::sin(0.017 * j + s); }
double simulated(int s, int j) {
  return observed(s, j) * (0.9 + 0.01 * (s % 5)) + 0.3 * std::cos(0.05 * j);
}

// hyq.csv of stations first..last over `points` points, %.4f.
std::string flows(int first, int last, int points) {
  std::string text;
  char value[32];
  for (int j = 1; j <= points; ++j) {
    text += std::to_string(j);
    for (int s = first; s <= last; ++s) {
      std::snprintf(value, sizeof value, ",%.4f,%.4f", observed(s, j), simulated(s, j));
      text += value;
    }
    text += '\n';
  }
  return text;
}

TEST(LongRecords, MoreThan400LocationsEachAsInARunOfItsOwn) {
  constexpr int kStations = 405, kPoints = 60;
  ScratchDir all, few;
  all.write("hyq.csv", flows(1, kStations, kPoints));
  few.write("hyq.csv", flows(396, kStations, kPoints));
  const RunResult a = run_binary(
      all, "", {"-yq", "--stations", "405", "--interval", "daily", "--csv", "stats.csv"});
  const RunResult b =
      run_binary(few, "", {"-yq", "--stations", "10", "--interval", "daily", "--csv", "stats.csv"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<CsvRow> rows = csv_rows(all.read("stats.csv"));
  std::vector<CsvRow> expected = csv_rows(few.read("stats.csv"));
  ASSERT_EQ(rows.size(), 405u);
  ASSERT_EQ(expected.size(), 10u);
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    CsvRow row = rows[395 + k];
    EXPECT_EQ(row["location"], std::to_string(396 + k));
    row.erase("location");
    row.erase("name");
    expected[k].erase("location");
    expected[k].erase("name");
    EXPECT_EQ(row, expected[k]);
  }
  // The legacy table goes on past location 400 in its own layout.
  const std::string report = all.read("vetra.txt");
  EXPECT_NE(report.find("\n 400 "), std::string::npos);
  EXPECT_NE(report.find("\n 405 "), std::string::npos);
  // An HTML report of so many is refused before any series is read.
  const RunResult html =
      run_binary(all, "", {"-yq", "--stations", "405", "--interval", "daily", "--html", "r.html"});
  EXPECT_EQ(html.status, 1);
  EXPECT_EQ(html.err, "vetra: --html: a report shows at most 400 locations, and the run has 405\n");
}

TEST(LongRecords, FourYearsOfHourlyPointsAgainstTheDoubleDefinitions) {
  constexpr int kPoints = 35064;  // 4 years of hours, one of them a leap year
  ScratchDir dir;
  dir.write("hyq.csv", flows(1, 2, kPoints));
  const RunResult r =
      run_binary(dir, "", {"-yq", "--stations", "2", "--interval", "hourly", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<CsvRow> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 2u);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    // The values as the file writes them, then the definitions in double.
    std::vector<double> o(kPoints), m(kPoints);
    char value[32];
    for (int j = 1; j <= kPoints; ++j) {
      std::snprintf(value, sizeof value, "%.4f", observed(s, j));
      o[j - 1] = std::stod(value);
      std::snprintf(value, sizeof value, "%.4f", simulated(s, j));
      m[j - 1] = std::stod(value);
    }
    double mo = 0, mm = 0;
    for (int j = 0; j < kPoints; ++j) mo += o[j] / kPoints, mm += m[j] / kPoints;
    double so = 0, sm = 0, cross = 0, error = 0;
    for (int j = 0; j < kPoints; ++j) {
      so += (o[j] - mo) * (o[j] - mo);
      sm += (m[j] - mm) * (m[j] - mm);
      cross += (o[j] - mo) * (m[j] - mm);
      error += (m[j] - o[j]) * (m[j] - o[j]);
    }
    const double r_ = cross / std::sqrt(so * sm), alpha = std::sqrt(sm / so), beta = mm / mo;
    const double kge =
        1.0 - std::sqrt((r_ - 1) * (r_ - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1));
    const CsvRow& row = rows[s - 1];
    EXPECT_EQ(row.at("n"), std::to_string(kPoints));
    // The table is computed from the values as written, in double.
    EXPECT_NEAR(std::stod(row.at("kge")), kge, 1e-12 * std::fabs(kge));
    EXPECT_NEAR(std::stod(row.at("kge_r")), r_, 1e-12);
    EXPECT_NEAR(std::stod(row.at("mean_obs")), mo, 1e-12 * mo);
    EXPECT_NEAR(std::stod(row.at("nse")), 1.0 - error / so, 1e-12);
  }
  // --points beyond 30000 is the most points read, as below it.
  const RunResult most = run_binary(
      dir, "",
      {"-yq", "--stations", "2", "--interval", "hourly", "--points", "35000", "--csv", "-"});
  ASSERT_EQ(most.status, 0) << most.err;
  EXPECT_EQ(csv_rows(most.out).at(0).at("n"), "35000");
  EXPECT_EQ(most.err,
            "vetra: warning: hyq.csv, line 35001: 64 data lines after the 35000 points of NPOINTS "
            "are left out of the statistics\n");
}

// A record of exactly the legacy most points, read whole by a run given
// options, ends as the run without options ends it: no end-of-data lines on
// the console, both count lines in vetra.txt.
TEST(LongRecords, AWholeRecordOfTheLegacyMostReadsAsWithoutOptions) {
  ScratchDir plain, given;
  for (const ScratchDir* dir : {&plain, &given}) {
    dir->write("vetra_config.txt", "1\n1\n1\n0 30000\n");
    dir->write("hyq.csv", flows(1, 1, 30000));
    dir->write("resin.csv", flows(2, 2, 30000));
  }
  const RunResult legacy = run_binary(plain, "y\n", {}, {"SOURCE_DATE_EPOCH=0"});
  const RunResult options = run_binary(given, "", {"-y"}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(legacy.status, 0);
  ASSERT_EQ(options.status, 0);
  EXPECT_EQ(options.err, legacy.err);
  EXPECT_EQ(given.read("vetra.txt"), plain.read("vetra.txt"));
  EXPECT_NE(given.read("vetra.txt").find("No of resrvoir inflow data points"), std::string::npos);
  EXPECT_EQ(options.out.find("end of data"), std::string::npos);
}

// The largest NPOINTS, from a settings file or from --points, is a large
// NPOINTS and no whole record: a record of the legacy most points ends in an
// end of data told as the run without options tells it, and resin.csv gets
// no count line.
TEST(LongRecords, TheLargestNPointsReadsToTheEndOfTheFile) {
  ScratchDir plain;
  plain.write("vetra_config.txt", "1\n1\n1\n0 2147483647\n");
  plain.write("hyq.csv", flows(1, 1, 30000));
  plain.write("resin.csv", flows(2, 2, 30000));
  const RunResult legacy = run_binary(plain, "y\n", {}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(legacy.status, 0);
  const std::string end =
      lines::end_of_data(30001) + "\n" + lines::ios(-1) + "\n" + lines::end_of_data(30001) + "\n";
  EXPECT_NE(legacy.out.find(end), std::string::npos);
  EXPECT_EQ(plain.read("vetra.txt").find("No of resrvoir"), std::string::npos);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-y"}, std::vector<std::string>{"-y", "--points", "2147483647"}}) {
    SCOPED_TRACE(args.back());
    ScratchDir given;
    for (const char* name : {"vetra_config.txt", "hyq.csv", "resin.csv"})
      given.write(name, plain.read(name));
    const RunResult options = run_binary(given, "", args, {"SOURCE_DATE_EPOCH=0"});
    ASSERT_EQ(options.status, 0);
    EXPECT_EQ(options.err, legacy.err);
    EXPECT_NE(options.out.find(end), std::string::npos);
    EXPECT_EQ(given.read("vetra.txt"), plain.read("vetra.txt"));
  }
}

// How many points of a record of 40000 a run given options reads: the
// whole record for --points all and for the 30000 of a settings file (the
// dialogue's "whole record"), exactly N for --points N, 30000 too.
TEST(LongRecords, PointsNIsAlwaysNPointsAndAllTheWholeRecord) {
  constexpr int kPoints = 40000;
  ScratchDir dir;
  dir.write("hyq.csv", flows(1, 1, kPoints));
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  struct Case {
    std::vector<std::string> args;
    int n;
  } cases[] = {
      {{}, kPoints},
      {{"--points", "all"}, kPoints},
      {{"--points", "30000"}, 30000},
      {{"--points", "29999"}, 29999},
      {{"--points", "30001"}, 30001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "the settings file's 30000" : c.args.back());
    std::vector<std::string> args = {"-yq", "--csv", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_binary(dir, "", args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(csv_rows(dir.read("t.csv")).at(0).at("n"), std::to_string(c.n));
    const std::string left_out = c.n < kPoints
                                     ? "vetra: warning: hyq.csv, line " + std::to_string(c.n + 1) +
                                           ": " + std::to_string(kPoints - c.n) +
                                           " data lines after the " + std::to_string(c.n) +
                                           " points of NPOINTS are left out of the statistics\n"
                                     : "";
    EXPECT_EQ(run.err, left_out);
  }
}

// Records written with repeat counts (200*1.5) take fewer characters than
// the store's first size allows for: the store grows as the record goes
// on, and every statistic is that of the same values written out.
TEST(LongRecords, TheStoreGrowsForRecordsOfRepeatedValues) {
  constexpr int kStations = 10, kPoints = 40000;  // more than the legacy most
  ScratchDir repeated, plain;
  std::string short_form, long_form;
  for (int j = 1; j <= kPoints; ++j) {
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", 1.0 + (j % 97) * 0.25);
    short_form +=
        std::to_string(j) + "," + std::to_string(2 * kStations - 1) + "*" + value + ",2.5\n";
    long_form += std::to_string(j);
    for (int k = 1; k < 2 * kStations; ++k) long_form += std::string(",") + value;
    long_form += ",2.5\n";
  }
  repeated.write("hyq.csv", short_form);
  plain.write("hyq.csv", long_form);
  const std::vector<std::string> args = {"-yq",        "--stations", std::to_string(kStations),
                                         "--interval", "daily",      "--points",
                                         "all",        "--csv",      "t.csv"};
  const RunResult a = run_binary(repeated, "", args, {"SOURCE_DATE_EPOCH=0"});
  const RunResult b = run_binary(plain, "", args, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.err, "");
  const std::vector<CsvRow> rows = csv_rows(repeated.read("t.csv"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kStations));
  EXPECT_EQ(rows[0].at("n"), std::to_string(kPoints));
  EXPECT_EQ(repeated.read("t.csv"), plain.read("t.csv"));
  EXPECT_EQ(repeated.read("vetra.txt"), plain.read("vetra.txt"));
}

#if !defined(__SANITIZE_ADDRESS__)
// A short record of very many locations takes the memory of its values, not
// that of the legacy 30000 points at every location: 20000 stations of 3
// points run under a limit of 1 GiB of address space (their store at 30000
// points would be 4.8 GB), with the table and from a pipe alike.
TEST(LongRecords, AShortRecordOfManyLocationsNeedsTheMemoryOfItsValues) {
  constexpr int kStations = 20000, kPoints = 3;
  ScratchDir dir;
  dir.write("hyq.csv", flows(1, kStations, kPoints));
  for (const bool table : {false, true}) {
    SCOPED_TRACE(table ? "with --csv" : "without a table");
    std::vector<std::string> args = {"-yq", "--stations", std::to_string(kStations), "--interval",
                                     "daily"};
    if (table) args.insert(args.end(), {"--csv", "t.csv"});
    const RunResult run = spawn_tool(dir, {.args = args,
                                           .environment = {"VETRA_THREADS=2"},
                                           .alarm_seconds = 60,
                                           .address_space_limit = 1l << 30});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (table) {
      EXPECT_EQ(csv_rows(dir.read("t.csv")).size(), static_cast<size_t>(kStations));
    }
  }
}
#endif

}  // namespace
}  // namespace vetra::testing
