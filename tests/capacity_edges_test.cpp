// Runs without arguments at the edges of the store's 30000 points: NPOINTS
// of 29999, 30000, 30001, 2147483647 and 0, kept from vetra_config.txt or
// typed in the dialogue, against series files of 29999, 30000 and 30001
// records, with and without a reservoir. Each run is compared whole, on one
// thread and on four: standard output, standard error, the exit status and
// every file of the run directory. What the settings and the reading tell
// is worked out here from the dialogue and the reading loops; the
// statistics from the values those loops store (literal_statistics.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "expected_report.h"
#include "literal_statistics.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using report::Lines;

constexpr int32_t kStorePoints = 30000;  // the points the store holds
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
constexpr int32_t kNoReservoirs = -1;
// Five stations and a reservoir, hourly: lines of hyq.csv long enough for
// the reading in chunks, and Garrick's efficiency in the tables.
constexpr int32_t kStations = 5;
constexpr int32_t kInterval = 2;
constexpr int32_t kMostRecords = 30001;

// The values of location i (stations 1..5, the reservoir 6) at point j:
// multiples of 1/8, written exactly with four decimals.
double observed(int32_t i, int32_t j) {
  if (i > kStations) return 3.0 + 0.125 * (j % 16);
  return 10.0 * i + 0.25 * ((j * (i + 2)) % 24);
}
double simulated(int32_t i, int32_t j) {
  if (i > kStations) return observed(i, j) + 0.25 * (j % 7) - 0.5;
  return observed(i, j) + 0.25 * ((j + i) % 5) - 0.375;
}

// Records 1..kMostRecords of hyq.csv or resin.csv, made once; a file of n
// records is their first n lines.
struct SeriesFile {
  std::string text;
  std::vector<size_t> ends;                  // ends[n]: the length of the first n records
  std::vector<std::vector<float>> act, sim;  // [location][point - 1], as strtof reads them

  SeriesFile(int32_t first_location, int32_t last_location) : ends{0} {
    const size_t locations = static_cast<size_t>(last_location - first_location + 1);
    act.assign(locations, std::vector<float>(kMostRecords));
    sim.assign(locations, std::vector<float>(kMostRecords));
    char value[32];
    for (int32_t j = 1; j <= kMostRecords; ++j) {
      text += std::to_string(j);
      for (int32_t i = first_location; i <= last_location; ++i) {
        const size_t k = static_cast<size_t>(i - first_location);
        std::snprintf(value, sizeof value, "%.4f", observed(i, j));
        act[k][j - 1] = std::strtof(value, nullptr);
        text += std::string(",") + value;
        std::snprintf(value, sizeof value, "%.4f", simulated(i, j));
        sim[k][j - 1] = std::strtof(value, nullptr);
        text += std::string(",") + value;
      }
      text += '\n';
      ends.push_back(text.size());
    }
  }
  std::string records(int32_t n) const { return text.substr(0, ends[static_cast<size_t>(n)]); }
};

// One run: NPOINTS kept from vetra_config.txt (answer y) or typed in the
// dialogue (no vetra_config.txt), the records of hyq.csv and of resin.csv
// (kNoReservoirs: NRES 0 and no resin.csv).
struct Case {
  int32_t npoints;
  bool typed;
  int32_t flow_records;
  int32_t inflow_records;
};

std::string name_of(const Case& c) {
  std::string name = "NPOINTS " + std::to_string(c.npoints) + (c.typed ? " typed" : " kept") +
                     ", hyq.csv of " + std::to_string(c.flow_records);
  if (c.inflow_records != kNoReservoirs)
    name += ", resin.csv of " + std::to_string(c.inflow_records);
  return name;
}

// How the reading loop of one file ends: for j = 1 to NPOINTS one read,
// which meets the end of the file once `records` records are read.
struct Loop {
  int32_t points = 0;         // reads without failure
  bool ended = false;         // a read met the end of the file
  bool beyond_store = false;  // a read found a record beyond the store's points
};

Loop reading_loop(int32_t npoints, int32_t records) {
  if (npoints <= 0) return {};
  // A read past the store's points that finds a record ends the run with a
  // diagnostic and exit status 1: the store takes no point past them, and
  // nothing after the reading is written.
  if (std::min(npoints, records) > kStorePoints) return {kStorePoints, false, true};
  if (npoints > records) return {records, true, false};
  return {npoints, false, false};
}

struct Expected {
  Lines out, vetra;
  std::string err;
  int status = 0;
  std::string config;                    // vetra_config.txt after the run
  std::optional<std::string> means_csv;  // vetra_means.csv, when the run writes it
};

std::string refusal(const char* file) {
  return std::string("vetra: ") + file + " holds more than " + std::to_string(kStorePoints) +
         " data points, the limit of the store\n";
}

Expected expected_run(const Case& c, const SeriesFile& hyq, const SeriesFile& resin) {
  const int32_t nres = c.inflow_records == kNoReservoirs ? 0 : 1;
  const int32_t nloc = kStations + nres;
  Expected e;
  e.out = report::kConsoleBanner;
  e.vetra = report::kReportHead;

  // The settings: the dialogue saves its answers, 0 points as 30000; a kept
  // file is echoed, asked about, and its range goes to vetra.txt too.
  int32_t npoints = c.npoints;
  if (c.typed) {
    if (npoints == 0) npoints = kStorePoints;
    e.out.push_back(lines::exists_line(false));
    report::append(e.out, lines::dialogue_lines(kStations, nres, kInterval));
    e.config = lines::saved_settings(kStations, nres, kInterval, 0, npoints);
  } else {
    report::append(e.out, lines::file_echo(kStations, nres, lines::kHourly, 0, npoints));
    report::append(e.out, {" ", lines::start_line(0, npoints)});
    e.vetra.push_back(lines::start_line(0, npoints));
    e.config = std::to_string(kStations) + "\n" + std::to_string(nres) + "\n" +
               std::to_string(kInterval) + "\n0 " + std::to_string(npoints) + "\n";
  }

  // The reading: hyq.csv, then resin.csv when there are reservoirs.
  const Loop flows = reading_loop(npoints, c.flow_records);
  if (flows.beyond_store) {
    e.err = refusal("hyq.csv");
    e.status = 1;
    return e;
  }
  if (flows.ended) report::append(e.out, {lines::end_of_data(flows.points + 1), lines::ios(-1)});
  e.vetra.push_back(lines::flow_count(flows.points));
  int32_t points = flows.points;  // NDATAPTS
  Loop inflows;
  if (nres > 0) {
    inflows = reading_loop(npoints, c.inflow_records);
    if (inflows.beyond_store) {
      e.err = refusal("resin.csv");
      e.status = 1;
      return e;
    }
    if (inflows.ended)
      e.out.push_back(lines::end_of_data(inflows.points + 1));
    else
      e.vetra.push_back(lines::reservoir_count(inflows.points));
    points = inflows.points;
  }

  // The statistics over points 1..NDATAPTS of what the loops stored; a
  // point no read reached holds 0.0.
  SeriesStore store(nloc, std::max(points, 1));
  for (int32_t i = 1; i <= nloc; ++i) {
    const bool station = i <= kStations;
    const SeriesFile& file = station ? hyq : resin;
    const size_t k = static_cast<size_t>(station ? i - 1 : i - kStations - 1);
    const int32_t read = std::min(station ? flows.points : inflows.points, points);
    for (int32_t j = 1; j <= read; ++j) {
      store.ACT(i, j) = file.act[k][j - 1];
      store.SIM(i, j) = file.sim[k][j - 1];
    }
  }
  auto tables = std::make_unique<LocationTables>();
  literal_statistics(store, {kStations, nloc, points, kInterval}, *tables);
  const report::Means means = report::summary_means(*tables, nloc);
  report::append(e.out, report::console_tables(*tables, kStations, nloc, flows.points));
  report::append(e.out, report::means_lines(means));
  e.out.push_back("");
  report::append(e.vetra, report::report_tables(*tables, kStations, nloc));
  report::append(e.vetra, report::means_lines(means));
  e.means_csv = report::means_csv_line(means) + "\n";
  e.err = "Normal ending\n";
  return e;
}

TEST(CapacityEdges, RunsWithoutArgumentsAroundTheStoresPoints) {
  const SeriesFile hyq(1, kStations), resin(kStations + 1, kStations + 1);
  std::vector<Case> cases;
  // Every NPOINTS kept from vetra_config.txt against every length of
  // hyq.csv, alone and beside a resin.csv of the same length.
  for (int32_t npoints : {29999, 30000, 30001, kLargest, 0})
    for (int32_t records : {29999, 30000, 30001})
      for (int32_t inflows : {kNoReservoirs, records})
        cases.push_back({npoints, false, records, inflows});
  // Files of different lengths: the reservoir's reading ends apart from the
  // stations', before or after them, or goes beyond the store after them.
  cases.push_back({30000, false, 30001, 29999});
  cases.push_back({kLargest, false, 29999, 30000});
  cases.push_back({30000, false, 29999, 30001});
  cases.push_back({30001, false, 30000, 30001});
  cases.push_back({30001, false, 30001, 30000});
  // Typed in the dialogue: 0 is saved and read as 30000.
  cases.push_back({0, true, 30000, 30000});
  cases.push_back({0, true, 29999, 29999});
  cases.push_back({kLargest, true, 30000, 30000});
  cases.push_back({kLargest, true, 30000, kNoReservoirs});
  cases.push_back({30001, true, 30001, 30001});

  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c));
    const Expected e = expected_run(c, hyq, resin);
    const std::string flows = hyq.records(c.flow_records);
    const std::string inflows =
        c.inflow_records == kNoReservoirs ? "" : resin.records(c.inflow_records);
    const std::string nres = c.inflow_records == kNoReservoirs ? "0" : "1";
    for (const char* threads : {"VETRA_THREADS=1", "VETRA_THREADS=4"}) {
      SCOPED_TRACE(threads);
      ScratchDir dir;
      dir.write("hyq.csv", flows);
      if (c.inflow_records != kNoReservoirs) dir.write("resin.csv", inflows);
      std::string answers;
      if (c.typed) {
        answers = std::to_string(kStations) + "\n" + nres + "\n" + std::to_string(kInterval) +
                  "\n0\n" + std::to_string(c.npoints) + "\n";
      } else {
        dir.write("vetra_config.txt", e.config);
        answers = "y\n";
      }
      const RunResult run = run_binary(dir, answers, {}, {report::kFixedEpoch, threads});
      EXPECT_EQ(run.status, e.status);
      EXPECT_EQ(run.err, e.err);
      report::expect_same_lines(run.out, e.out, "standard output");
      report::expect_same_lines(dir.read("vetra.txt"), e.vetra, "vetra.txt");
      EXPECT_EQ(dir.read("vetra_config.txt"), e.config);
      EXPECT_EQ(dir.read("vetra_info.txt"), "");
      EXPECT_EQ(dir.read("hyq.csv"), flows);
      EXPECT_EQ(dir.read("resin.csv"), inflows);
      std::vector<std::string> names = {"hyq.csv", "resin.csv", "vetra.txt", "vetra_config.txt",
                                        "vetra_info.txt"};
      if (e.means_csv) {
        names.push_back("vetra_means.csv");
        EXPECT_EQ(dir.read("vetra_means.csv"), *e.means_csv);
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(dir.names(), names);
    }
  }
}

}  // namespace
}  // namespace vetra::testing
