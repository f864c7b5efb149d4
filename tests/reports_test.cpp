// The statistics tables and the summary means, from tables filled by hand.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "output/output_channel.h"
#include "report/means_lines.h"
#include "report/statistics_tables.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// Checks the printed form of the statistics tables and the summary means against values set by
// hand. The table tests give a fresh LocationTables its values through fill, let a writer print
// into an OutputChannel over a memory file, and get the text back as lines. rows_of then cuts off
// the legend and the header, so the row tests do not depend on their wording. The means are
// checked as numbers turned into a CSV line and into report lines. The last test runs the whole
// tool in a scratch folder. Each test builds its own tables, so none depends on another.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a rendering writes, as lines.
template <typename Write>
std::vector<std::string> rendered(Write write) {
  int fd = memory_file();
  {
    OutputChannel channel = OutputChannel::stream(fd, "test");
    write(channel);
    channel.close();
  }
  // The descriptor outlives the channel: close() has to leave it open, because the text is read
  // through it here, once the channel is done.
  std::string text = read_memory_file(fd);
  ::close(fd);
  return lines_of(text);
}

// A location with data: every statistic set to `value`, a mean observed
// value and a pair count.
void fill(LocationTables& t, int i, float value, float mean, int count) {
  // Locations count from 1, as the printed rows do, and the arrays from 0: location 12 fills index
  // 11.
  const int k = i - 1;
  t.NUMVALUES[k] = count;
  t.RNR[k] = t.GARRICK[k] = t.R2[k] = t.RMS[k] = t.RMS2[k] = value;
  t.DV[k] = t.APB[k] = t.BIAS[k] = t.AMAE[k] = value;
  t.ACTAVG[k] = mean;
}

// Drops everything up to and including the header, whose index counts from 0. The text must reach
// that line; one that ends with it gives no rows.
std::vector<std::string> rows_of(const std::vector<std::string>& lines, size_t header_at) {
  return std::vector<std::string>(lines.begin() + header_at + 1, lines.end());
}

constexpr size_t kConsoleHeaderLine = 13;  // blank, 8 legend, 2 blank, count, blank
constexpr size_t kReportHeaderLine = 9;    // 8 legend, blank

TEST(StatisticsTables, LegendCountAndHeaderWithoutRows) {
  // No location is filled, so the header is the last line: 13 + 1 lines on the console, 9 + 1 in
  // the report.
  auto t = std::make_unique<LocationTables>();
  auto console = rendered([&](OutputChannel& c) { write_console_tables(c, {2, 3, 17}, *t); });
  ASSERT_EQ(console.size(), kConsoleHeaderLine + 1);
  EXPECT_EQ(console[0], " ");
  EXPECT_EQ(console[1], " Nash-Sutcliffe Coefficient (rNr)");
  EXPECT_EQ(console[8], " Mean Absolute Error (MAE)");
  EXPECT_EQ(console[9], " ");
  EXPECT_EQ(console[10], " ");
  EXPECT_EQ(console[11], " No of streamflow data points           17");
  EXPECT_EQ(console[12], " ");
  EXPECT_EQ(console[13].size(), 88u);
  auto report = rendered([&](OutputChannel& c) { write_report_tables(c, {2, 3, 17}, *t); });
  ASSERT_EQ(report.size(), kReportHeaderLine + 1);
  EXPECT_EQ(report[0], " Deviation of Runoff volumes(Dv%)");
  EXPECT_EQ(report[6], " Mean Absolute Error (aMAE)");
  EXPECT_EQ(report[7], " Bias (bias)");
  EXPECT_EQ(report[8], " ");
  // Both tables share one header of 88 characters, although a console row takes 76 and a report
  // row 98.
  EXPECT_EQ(report[9], console[13]);
}

TEST(StatisticsTables, RowLayouts) {
  auto t = std::make_unique<LocationTables>();
  fill(*t, 12, 0.85f, 123.456789f, 240);
  auto console = rows_of(rendered([&](OutputChannel& c) {
                           write_console_tables(c, {20, 20, 240}, *t);
                         }),
                         kConsoleHeaderLine);
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0],
            "  12    0.85    0.85    0.85    0.85    0.85    0.85    0.85    0.85    0.85");
  // Four characters for the location and nine statistics of eight: 4 + 9 * 8 = 76.
  EXPECT_EQ(console[0].size(), 76u);
  auto report = rows_of(rendered([&](OutputChannel& c) {
                          write_report_tables(c, {20, 20, 240}, *t);
                        }),
                        kReportHeaderLine);
  ASSERT_EQ(report.size(), 1u);
  // The report adds the mean in 12 characters and the pair count in 10, which makes 98. The float
  // nearest to 123.456789 is 123.456787109375, hence the last digit.
  EXPECT_EQ(report[0], console[0] + "  123.456787       240");
  EXPECT_EQ(report[0].size(), 98u);
}

TEST(StatisticsTables, WidthsAsteriskAndSpecialValues) {
  // 99999.99 and -9999.99 just fill the eight characters; one more digit would need nine, so the
  // field turns to asterisks. "Infinity" fits in full, but with a minus sign it would not, so the
  // short form stands. -0.001 rounds to zero and keeps its sign.
  struct Case {
    float value;
    const char* field;  // F8.2
  } cases[] = {
      {99999.99f, "99999.99"}, {100000.0f, "********"}, {-9999.99f, "-9999.99"},
      {-10000.0f, "********"}, {kNaN, "     NaN"},      {kInf, "Infinity"},
      {-kInf, "    -Inf"},     {-0.001f, "   -0.00"},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<LocationTables>();
    // The mean of 1.0 is above the console table's limit; below it there would be no row to look
    // at.
    fill(*t, 1, c.value, 1.0f, 1);
    auto rows = rows_of(rendered([&](OutputChannel& ch) {
                          write_console_tables(ch, {1, 1, 1}, *t);
                        }),
                        kConsoleHeaderLine);
    ASSERT_EQ(rows.size(), 1u) << c.field;
    // The location takes characters 0 to 3, so the first statistic starts at 4.
    EXPECT_EQ(rows[0].substr(4, 8), c.field) << c.value;
  }
  // The mean observed value: F12.6 holds five digits before the point.
  for (auto [mean, field] : {std::pair{99999.99f, "99999.992188"}, {100000.0f, "************"}}) {
    auto t = std::make_unique<LocationTables>();
    fill(*t, 1, 0.5f, mean, 3);
    auto rows = rows_of(rendered([&](OutputChannel& ch) {
                          write_report_tables(ch, {1, 1, 1}, *t);
                        }),
                        kReportHeaderLine);
    ASSERT_EQ(rows.size(), 1u);
    // The mean follows the nine statistics, at 4 + 9 * 8 = 76, and only in the report. 99999.99f
    // is stored as 99999.9921875, which six decimals show as 99999.992188.
    EXPECT_EQ(rows[0].substr(76, 12), field) << mean;
  }
}

TEST(StatisticsTables, ConsoleRowsNeedAMeanAboveOneThousandth) {
  auto t = std::make_unique<LocationTables>();
  fill(*t, 1, 0.5f, 0.001f, 10);                        // exactly 0.001f: no row
  fill(*t, 2, 0.5f, std::nextafter(0.001f, 1.0f), 10);  // just above: a row
  fill(*t, 3, 0.5f, 0.0f, 10);                          // zero inflows: no row
  fill(*t, 4, 0.5f, kNaN, 10);                          // not a number: no row
  fill(*t, 5, 0.5f, 7.0f, 0);                           // no pairs: no row anywhere
  // The scope holds the last station, the last location of all and the number of data points. With
  // the first two equal there are no reservoirs, so no heading comes among the rows.
  const TableScope scope{5, 5, 10};
  auto console = rows_of(rendered([&](OutputChannel& c) { write_console_tables(c, scope, *t); }),
                         kConsoleHeaderLine);
  // The limit itself is excluded and NaN compares false with every number, so only location 2 is
  // left.
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0].substr(0, 4), "   2");
  auto report = rows_of(rendered([&](OutputChannel& c) { write_report_tables(c, scope, *t); }),
                        kReportHeaderLine);
  // The report has no limit on the mean: having pairs is enough, so locations 1 to 4 appear and
  // only 5 is missing.
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0].substr(0, 4), "   1");
  EXPECT_EQ(report[2].substr(0, 4), "   3");
  EXPECT_EQ(report[2].substr(76, 12), "    0.000000");
  EXPECT_EQ(report[3].substr(76, 12), "         NaN");
}

TEST(StatisticsTables, ReservoirHeadingBeforeTheFirstReservoirRow) {
  // Locations 1 to 3 are stations, 4 and 5 reservoirs. The heading belongs to the first reservoir
  // row that is printed, not to location 4: without data there it moves down to 5, and without
  // data in either it is left out.
  struct Case {
    bool location4, location5;
    std::vector<std::string>
        console_starts;  // the first 4 characters of each line after the header
  } cases[] = {
      {true, true, {"   1", "   2", "   3", " Lak", "   4", "   5"}},
      {false, true, {"   1", "   2", "   3", " Lak", "   5"}},
      {false, false, {"   1", "   2", "   3"}},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<LocationTables>();
    for (int i = 1; i <= 3; ++i) fill(*t, i, 0.5f, 2.0f, 5);
    if (c.location4) fill(*t, 4, 0.5f, 2.0f, 5);
    if (c.location5) fill(*t, 5, 0.5f, 2.0f, 5);
    const TableScope scope{3, 5, 5};
    auto console =
        rows_of(rendered([&](OutputChannel& ch) { write_console_tables(ch, scope, *t); }),
                kConsoleHeaderLine);
    auto report = rows_of(rendered([&](OutputChannel& ch) { write_report_tables(ch, scope, *t); }),
                          kReportHeaderLine);
    ASSERT_EQ(console.size(), c.console_starts.size());
    ASSERT_EQ(report.size(), c.console_starts.size());
    for (size_t k = 0; k < console.size(); ++k) {
      EXPECT_EQ(console[k].substr(0, 4), c.console_starts[k]);
      if (c.console_starts[k] == " Lak") {
        // The two tables spell the heading differently, "Lake" on the console and "Lakes" in the
        // report.
        EXPECT_EQ(console[k], " Lake/Reservoir inflows");
        EXPECT_EQ(report[k], " Lakes/Reservoir inflows");
      }
    }
  }
}

TEST(SummaryMeans, MeansLinesAndCsv) {
  // The fields are 5, 5 and 7 characters wide with two decimals. The third is the mean of the
  // absolute values: -10 and 20 give 15.00, not 5.00. -10.00 needs six characters and 99999.00
  // eight, so both become asterisks, while -9.99 and 9999.99 just fit. With no location to
  // average, the means are NaN.
  struct Case {
    std::vector<std::array<float, 3>> locations;  // RNR, R2, DV, each with pairs
    const char* csv;
  } cases[] = {
      {{{0.80f, 0.90f, -10.0f}, {0.60f, 0.70f, 20.0f}}, " 0.70, 0.80,  15.00\n"},
      {{}, "  NaN,  NaN,    NaN\n"},
      {{{-10.0f, 9.99f, 99999.0f}}, "*****, 9.99,*******\n"},
      {{{-9.99f, 0.5f, 9999.99f}}, "-9.99, 0.50,9999.99\n"},
      {{{-kInf, kNaN, kInf}}, " -Inf,  NaN,    Inf\n"},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<LocationTables>();
    int i = 0;
    for (const auto& v : c.locations) {
      t->NUMVALUES[i] = 1;
      t->RNR[i] = v[0];
      t->R2[i] = v[1];
      t->DV[i] = v[2];
      ++i;
    }
    // A location without pairs does not count, whatever its values.
    t->NUMVALUES[i] = 0;
    // This location is within the i + 1 handed over. If it counted, the first case would give
    // (0.80 + 0.60 + 123) / 3 = 41.47.
    t->RNR[i] = 123.0f;
    SummaryMeans means = compute_summary_means(i + 1, *t);
    EXPECT_EQ(means_csv_line(means), c.csv);
  }
  EXPECT_EQ(means_console_line(), "\n");

  auto t = std::make_unique<LocationTables>();
  t->NUMVALUES[0] = t->NUMVALUES[1] = 3;
  t->RNR[0] = 0.80f, t->RNR[1] = 0.60f;
  t->R2[0] = 0.90f, t->R2[1] = 0.70f;
  t->DV[0] = -10.0f, t->DV[1] = 20.0f;
  SummaryMeans means = compute_summary_means(2, *t);
  auto lines = rendered([&](OutputChannel& c) { write_means_lines(c, means); });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " ");
  // A label of 14 characters and a value of 16 make 30. The value shows seven significant digits,
  // so the point moves with its size: 0.7000000, but 15.00000.
  EXPECT_EQ(lines[1], " Mean Nash   =   0.7000000    ");
  EXPECT_EQ(lines[2], " Mean R^2    =   0.8000000    ");
  EXPECT_EQ(lines[3], " Mean abs(Dv)=    15.00000    ");
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(lines[k].size(), 30u);
  // The first two locations still have pairs, but a count of 0 leaves them out. NaN stands at the
  // right end of its 16 characters, without the four trailing blanks of a number.
  auto nan_lines =
      rendered([&](OutputChannel& c) { write_means_lines(c, compute_summary_means(0, *t)); });
  EXPECT_EQ(nan_lines[1], " Mean Nash   =             NaN");
}

// A whole run with no pair anywhere: legend, header, no row, NaN means.
TEST(SummaryMeans, RunWithoutPairsAndAnOlderLongerMeansFile) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "2\n0\n1\n0 30000\n");
  // The observed flows are 0.0 at one station and -1.0 at the other, and neither makes a pair with
  // the simulated value beside it.
  dir.write("hyq.csv", "1,0.0,1.0,-1.0,2.0\n2,0.0,1.0,-1.0,2.0\n");
  dir.write("vetra_means.csv", "old line one\nold line two\nold line three\n");
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 0);
  // Compared whole, so any remainder of the three old lines would show.
  EXPECT_EQ(dir.read("vetra_means.csv"), "  NaN,  NaN,    NaN\n");
  auto report = lines_of(dir.read("vetra.txt"));
  ASSERT_GE(report.size(), 4u);
  // The means take the last four lines, so a header fifth from the end proves that no row was
  // written between them.
  EXPECT_EQ(report[report.size() - 5].substr(0, 5), " locn");
  EXPECT_EQ(report.back(), " Mean abs(Dv)=             NaN");
}

}  // namespace
}  // namespace vetra::testing
