// A warm-up and the rules of what is missing, in whole runs of the built
// tool: a warm-up must give what a run on the files without their first
// records gives, at stations and reservoirs alike; each way of writing a
// missing value must give the same statistics under its rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// An hourly run of 2 stations and 1 reservoir over `points` points from
// `first` on, with hourly stamps from 2011-07-01T00:00: hyq.csv with a
// header line, resin.csv without. The flows wander and cross zero now and
// then, so that the missing-value rule matters.
struct Series {
  std::string hyq, resin;
};
Series hourly_series(int first, int points) {
  Series s;
  s.hyq = "Date,Q1obs,Q1sim,Q2obs,Q2sim\n";
  char line[256];
  for (int j = first; j < first + points; ++j) {
    const int day = 1 + j / 24, hour = j % 24;
    const double a = 3.0 + 2.5 * std::sin(0.21 * j), b = 12.0 + 6.0 * std::cos(0.13 * j);
    const double c = 1.0 + 4.0 * std::sin(0.05 * j + 1.0);  // below 0 on some days
    std::snprintf(line, sizeof line, "201107%02d%02d,%.3f,%.3f,%.3f,%.3f\n", day, hour, a,
                  a * 0.9 + 0.2 * std::cos(0.7 * j), c, c + 0.3 * std::sin(0.4 * j));
    s.hyq += line;
    std::snprintf(line, sizeof line, "201107%02d%02d,%.3f,%.3f\n", day, hour, b,
                  b + 0.8 * std::sin(0.3 * j));
    s.resin += line;
  }
  return s;
}

const std::vector<std::string> kSettings = {"-yq", "--stations", "2",        "--reservoirs",
                                            "1",   "--interval", "hourly",   "--skip",
                                            "1",   "--csv",      "stats.csv"};

TEST(Warmup, LeavesTheFirstPointsOfBothFilesOutOfEveryStatistic) {
  constexpr int kPoints = 120, kWarmup = 30;
  const Series whole = hourly_series(0, kPoints);
  const Series later = hourly_series(kWarmup, kPoints - kWarmup);
  ScratchDir warm, cut;
  warm.write("hyq.csv", whole.hyq);
  warm.write("resin.csv", whole.resin);
  cut.write("hyq.csv", later.hyq);
  cut.write("resin.csv", later.resin);
  const RunResult a = run_binary(warm, "", with(kSettings, {"--warmup", "30", "--uncertainty=50"}),
                                 {"SOURCE_DATE_EPOCH=0"});
  const RunResult b =
      run_binary(cut, "", with(kSettings, {"--uncertainty=50"}), {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.err, "");

  // Every statistic, the times of the first and last pairs included, as
  // without the records; the table adds the points covered.
  std::vector<CsvRow> rows = csv_rows(warm.read("stats.csv"));
  const std::vector<CsvRow> expected = csv_rows(cut.read("stats.csv"));
  ASSERT_EQ(rows.size(), 3u);
  for (auto& row : rows) {
    EXPECT_EQ(row["points"], "90");
    row.erase("points");
  }
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(rows[0]["first"], "2011-07-02T06:00");
  EXPECT_EQ(rows[2]["kind"], "reservoir");
  EXPECT_EQ(rows[2]["n"], "90");

  EXPECT_EQ(tables_of(warm.read("vetra.txt")), tables_of(cut.read("vetra.txt")));
  EXPECT_EQ(warm.read("vetra_means.csv"), cut.read("vetra_means.csv"));
  EXPECT_NE(warm.read("vetra.txt")
                .find(" Warm-up of 30 points left out: every statistic covers points 31 to 120 (90 "
                      "points)\n"),
            std::string::npos);
  EXPECT_EQ(cut.read("stats.csv").find("points"), std::string::npos);

  // A warm-up that leaves nothing fails the run and writes no table, up to
  // the largest warm-up the command line takes.
  for (const char* warmup : {"120", "500", "30001", "2147483647"}) {
    SCOPED_TRACE(warmup);
    ScratchDir dir;
    dir.write("hyq.csv", whole.hyq);
    dir.write("resin.csv", whole.resin);
    const RunResult r = run_binary(dir, "", with(kSettings, {"--warmup", warmup}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vetra: --warmup " + std::string(warmup) +
                         " leaves no point: the files hold 120 points\n");
    EXPECT_FALSE(dir.exists("stats.csv"));
  }
}

// The series with field `field` of hyq.csv (1: the first station's
// observed value, 4: the second's simulated, the last of the line) at the
// points `gaps` written as `missing`.
Series with_gaps(const Series& s, const std::vector<int>& gaps, const std::string& missing,
                 int field) {
  Series out = s;
  std::istringstream in(s.hyq);
  out.hyq.clear();
  int line = 0;
  for (std::string text; std::getline(in, text); ++line) {
    for (int gap : gaps) {
      if (line != gap + 1) continue;
      size_t start = 0;
      for (int k = 0; k < field; ++k) start = text.find(',', start) + 1;
      const size_t end = text.find(',', start);
      text = text.substr(0, start) + missing + (end == std::string::npos ? "" : text.substr(end));
    }
    out.hyq += text + "\n";
  }
  return out;
}

TEST(MissingRule, EveryWayOfWritingAMissingValueGivesTheSameStatistics) {
  const Series series = hourly_series(0, 96);
  const std::vector<int> gaps = {3, 4, 40, 77};
  struct Case {
    const char* what;
    const char* written;  // the missing value as the file writes it
    const char* rule;
    int field = 1;  // of hyq.csv, see with_gaps
  } cases[] = {
      {"NaN", "NaN", "nan"},
      {"NA", "NA", "nan"},
      {"na", "na", "nan"},
      {"an empty field", "", "nan"},
      {"a number", "-9999", "-9999"},
      {"a number as written", "-9999.0", "-9999"},
      {"NaN beside a number", "nan", "-9999"},
      {"an empty last field", "", "nan", 4},
      {"NA as the last field", "NA", "nan", 4},
      {"a number as the last field", "-9999", "-9999", 4},
  };
  std::string reference[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const Series gapped = with_gaps(series, gaps, c.written, c.field);
    dir.write("hyq.csv", gapped.hyq);
    dir.write("resin.csv", gapped.resin);
    const RunResult r = run_binary(dir, "", with(kSettings, {"--missing", c.rule}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string table = dir.read("stats.csv");
    const std::vector<CsvRow> rows = csv_rows(table);
    ASSERT_EQ(rows.size(), 3u);
    // Zero and negative flows count under these rules, at stations too.
    const bool first = c.field == 1;
    EXPECT_EQ(rows[0].at("n"), first ? "92" : "96");
    EXPECT_EQ(rows[1].at("n"), first ? "96" : "92");
    EXPECT_EQ(rows[2].at("n"), "96");
    std::string& expected = reference[first ? 0 : 1];
    if (expected.empty()) expected = table;
    EXPECT_EQ(table, expected);
    EXPECT_EQ(r.err, "");
    // The legacy tables take the same pairs.
    EXPECT_NE(dir.read("vetra.txt").find("       92\n"), std::string::npos);
  }

  // The legacy rule drops the second station's flows at or below zero.
  ScratchDir legacy;
  legacy.write("hyq.csv", series.hyq);
  legacy.write("resin.csv", series.resin);
  ASSERT_EQ(run_binary(legacy, "", kSettings).status, 0);
  const std::vector<CsvRow> rows = csv_rows(legacy.read("stats.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_LT(std::stoi(rows[1].at("n")), 96);
}

TEST(MissingRule, ZeroFlowsCountAgainstTheDefinitions) {
  // One station with dry spells: zero observed flows that the model
  // misses. The Nash-Sutcliffe coefficient over every pair, zeros included.
  const double obs[] = {0.0, 0.0, 1.5, 4.0, 2.0, 0.0, 0.0, 0.5, 3.0, 0.0};
  const double sim[] = {0.5, 0.25, 1.0, 3.5, 2.5, 0.75, 0.0, 0.5, 2.5, 0.25};
  std::string hyq;
  double mean = 0.0;
  for (int j = 0; j < 10; ++j) {
    char line[64];
    std::snprintf(line, sizeof line, "%d,%g,%g\n", j + 1, obs[j], sim[j]);
    hyq += line;
    mean += obs[j] / 10.0;
  }
  double error = 0.0, spread = 0.0;
  for (int j = 0; j < 10; ++j) {
    error += (sim[j] - obs[j]) * (sim[j] - obs[j]);
    spread += (obs[j] - mean) * (obs[j] - mean);
  }
  ScratchDir dir;
  dir.write("hyq.csv", hyq);
  const RunResult r = run_binary(
      dir, "", {"-yq", "--stations", "1", "--interval", "daily", "--missing", "nan", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<CsvRow> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("n"), "10");
  EXPECT_NEAR(std::stod(rows[0].at("nse")), 1.0 - error / spread, 1e-6);
}

// Points that resin.csv holds and hyq.csv does not are no pairs of the
// stations under any rule: under the legacy rule their 0.0 is missing
// anyway, under a rule in which 0.0 is a flow they are marked missing; and a
// run without stations says nothing of them.
TEST(MissingRule, StationPointsNoRecordHoldsAreMissing) {
  const std::string hyq = "1,2,2.5\n2,4,3.5\n3,6,6.5\n";
  const std::string resin = "1,5,5\n2,6,6.5\n3,7,7\n4,8,8.5\n5,9,8\n6,10,11\n";
  const std::string shorter =
      "vetra: warning: hyq.csv, line 4: the reading ended after 3 data records, resin.csv holds "
      "6: the statistics cover points 1 to 6, the stations' ";
  struct Case {
    std::vector<std::string> args;
    std::string hyq;
    std::string err;
    const char* station_n;  // empty: no station row
  } cases[] = {
      {{}, hyq, shorter + "values of points 4 to 6 taken as 0.0\n", "3"},
      {{"--missing", "nan"}, hyq, shorter + "points 4 to 6 missing\n", "3"},
      {{"--missing", "-9999"}, hyq, shorter + "points 4 to 6 missing\n", "3"},
      {{"--stations", "0", "--strict"}, "1\n2\n3\n", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ScratchDir dir;
    dir.write("hyq.csv", c.hyq);
    dir.write("resin.csv", resin);
    std::vector<std::string> args = {"-yq",        "--stations", "1",     "--reservoirs", "1",
                                     "--interval", "daily",      "--csv", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_binary(dir, "", args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    const std::vector<CsvRow> rows = csv_rows(dir.read("t.csv"));
    ASSERT_EQ(rows.size(), c.station_n ? 2u : 1u);
    if (c.station_n) {
      EXPECT_EQ(rows[0].at("n"), c.station_n);
      EXPECT_EQ(rows[0].at("nse"), "0.90625");  // over the three records of hyq.csv
    }
    EXPECT_EQ(rows.back().at("n"), "6");
  }
}

}  // namespace
}  // namespace vetra::testing
