// Whole runs of the shipped example run directory, checked line by line
// against expectations built here: the console and report texts written out
// literally (expected.h, expected_report.h), and every statistic recomputed
// by a plain location-by-location float loop over the example's numbers,
// read with strtof.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "expected_report.h"
#include "literal_statistics.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// A file that cannot be opened is recorded as a failure and gives an empty text. The check is an
// EXPECT because the fatal ASSERT macros need a function that returns void.
std::string example_file(const std::string& name) {
  std::string path = std::string(VETRA_SOURCE_DIR) + "/examples/hourly/" + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  std::string text;
  if (file == nullptr) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Observed and simulated columns of a comma-separated file.
struct Columns {
  // Both indexes count from 0, unlike the locations and points of SeriesStore, which count from 1.
  std::vector<std::vector<float>> act, sim;  // [location][point]
};

// Drops `skip` lines, then takes every further line as a record of 1 + 2 * pairs fields. Field 0
// is the record's label and is not kept. With 5 pairs, the last pair (k = 4) comes from fields 9
// and 10 of 11.
Columns parse_columns(const std::string& text, int pairs, int skip) {
  Columns columns;
  columns.act.resize(pairs);
  columns.sim.resize(pairs);
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k < skip; ++k) std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream fields_in(line);
    std::string field;
    while (std::getline(fields_in, field, ',')) fields.push_back(field);
    EXPECT_EQ(static_cast<int>(fields.size()), 1 + 2 * pairs) << line;
    for (int k = 0; k < pairs; ++k) {
      columns.act[k].push_back(std::strtof(fields[1 + 2 * k].c_str(), nullptr));
      columns.sim[k].push_back(std::strtof(fields[2 + 2 * k].c_str(), nullptr));
    }
  }
  return columns;
}

// The statistics of every location of the example, by the plain
// computation over its columns: stations 1..5, reservoirs 6 and 7, hourly.
std::unique_ptr<LocationTables> example_statistics(const Columns& stations,
                                                   const Columns& reservoirs) {
  // The stations set the number of points for both files, so the reservoirs need at least as many;
  // the test asserts 240 for each before it calls this.
  const int32_t points = static_cast<int32_t>(stations.act[0].size());
  SeriesStore store(7, points);
  for (int32_t i = 1; i <= 7; ++i) {
    const Columns& columns = i <= 5 ? stations : reservoirs;
    // Locations 1 to 5 map to station columns 0 to 4, and locations 6 and 7 to reservoir columns 0
    // and 1.
    const size_t k = static_cast<size_t>(i <= 5 ? i - 1 : i - 6);
    for (int32_t j = 1; j <= points; ++j) {
      store.ACT(i, j) = columns.act[k][j - 1];
      store.SIM(i, j) = columns.sim[k][j - 1];
    }
  }
  auto t = std::make_unique<LocationTables>();
  literal_statistics(store, {.NFLOW = 5, .NLOC = 7, .NDATAPTS = points, .INTERVAL = 2}, *t);
  return t;
}

TEST(EndToEnd, TypicalHourlyRunKeptSettings) {
  ScratchDir dir;
  for (const char* name : {"hyq.csv", "resin.csv", "vetra_config.txt"})
    dir.write(name, example_file(name));
  // The expected lines below repeat these settings as literals, so a changed example stops the
  // test here instead of failing in many lines.
  ASSERT_EQ(dir.read("vetra_config.txt"), "5\n2\n2\n1 30000\n");
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Normal ending\n");

  // Only hyq.csv has a header line to drop; resin.csv starts with its first record.
  Columns stations = parse_columns(example_file("hyq.csv"), 5, 1);
  Columns reservoirs = parse_columns(example_file("resin.csv"), 2, 0);
  ASSERT_EQ(stations.act[0].size(), 240u);
  ASSERT_EQ(reservoirs.act[0].size(), 240u);
  const std::unique_ptr<LocationTables> t = example_statistics(stations, reservoirs);
  // With pairs at every location, no row is left out of vetra.txt and the means are divided by 7,
  // never by 0.
  for (int32_t i = 1; i <= 7; ++i) ASSERT_GT(t->NUMVALUES[i - 1], 0);
  const report::Means means = report::summary_means(*t, 7);

  report::Lines out = report::kConsoleBanner;
  report::append(out, lines::file_echo(5, 2, lines::kHourly, 1, 30000));
  report::append(out, {" ", lines::start_line(1, 30000), lines::skipped(1), lines::end_of_data(242),
                       lines::ios(-1), lines::end_of_data(241)});
  report::append(out, report::console_tables(*t, 5, 7, 240));
  report::append(out, report::means_lines(means));
  out.push_back("");
  report::expect_same_lines(result.out, out, "standard output");

  report::Lines vetra = report::kReportHead;
  report::append(vetra, {lines::start_line(1, 30000), lines::flow_count(240)});
  report::append(vetra, report::report_tables(*t, 5, 7));
  report::append(vetra, report::means_lines(means));
  // Checks the expectation itself: 4 characters for the location, nine statistics of 8, 12 for the
  // mean and 10 for the count make 98.
  for (int32_t i = 1; i <= 7; ++i) EXPECT_EQ(report::table_row(*t, i, true).size(), 98u);
  report::expect_same_lines(dir.read("vetra.txt"), vetra, "vetra.txt");

  report::expect_same_lines(dir.read("vetra_means.csv"), {report::means_csv_line(means)},
                            "vetra_means.csv");
  EXPECT_EQ(dir.read("vetra_info.txt"), "");
  // Answering y must leave the settings byte for byte; a file saved by the dialogue would have its
  // numbers right-justified.
  EXPECT_EQ(dir.read("vetra_config.txt"), "5\n2\n2\n1 30000\n");
}

}  // namespace
}  // namespace vetra::testing
