// The figure data of the HTML report: axis ticks, the per-column minimum and
// maximum of a long series, the thinned scatter and the sampled flow-duration
// curves, and the numbers as the figures write them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "html/axis_ticks.h"
#include "html/figure_series.h"
#include "html/label_placement.h"
#include "html/report_figures.h"
#include "output/number_text.h"
#include "times/point_times.h"

namespace vetra {
namespace {

// Checks the numbers behind the report's figures in two ways: against small cases worked by hand,
// and against plain reference versions that look at one value after another. The references are
// written into the tests: loops over each column, a thinner that marks its cells in a table, and a
// full sort for the duration curve. Random series use fixed seeds and mix runs, ties, gaps and
// values not finite. Points are numbered from 1 wherever times and years are concerned, while the
// series themselves are indexed from 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AxisTicks, LinearTicksAtOneTwoOrFiveTimesAPowerOfTen) {
  // In these cases the step is the least of 1, 2 or 5 times a power of ten that is not below the
  // range over the target, and the ends go outwards to multiples of it. From 1 to 240 with target
  // 5 that is 239 / 5 = 47.8, so steps of 50 and an axis from 0 to 250.
  struct Case {
    double min, max;
    // Counts steps and not ticks, and only roughly: 0 to 10 with target 5 has six ticks, while 0
    // to 999000 with target 4 needs steps of 500000 and has three.
    int target;
    double low, high;
    std::vector<std::string> labels;
  } cases[] = {
      {0, 10, 5, 0, 10, {"0", "2", "4", "6", "8", "10"}},
      {1.3, 9.1, 5, 0, 10, {"0", "2", "4", "6", "8", "10"}},
      {0, 1, 5, 0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {0.31, 0.47, 4, 0.30, 0.50, {"0.30", "0.35", "0.40", "0.45", "0.50"}},
      {-3, 7, 5, -4, 8, {"-4", "-2", "0", "2", "4", "6", "8"}},
      {1, 240, 5, 0, 250, {"0", "50", "100", "150", "200", "250"}},
      {12, 30000, 8, 0, 30000, {"0", "5000", "10000", "15000", "20000", "25000", "30000"}},
      // Equal ends are widened by a tenth, or by 1 about 0.
      {5, 5, 5, 4.4, 5.6, {"4.4", "4.6", "4.8", "5.0", "5.2", "5.4", "5.6"}},
      {0, 0, 5, -1, 1, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
      // Huge and tiny values in powers of ten.
      {0, 1e30, 5, 0, 1e30, {"0", "2e29", "4e29", "6e29", "8e29", "1e30"}},
      {1e30, 1e30, 2, 9e29, 1.1e30, {"9e29", "1e30", "1.1e30"}},
      {2e-7, 8e-7, 3, 2e-7, 8e-7, {"2e-7", "4e-7", "6e-7", "8e-7"}},
      // One form for the whole axis, that of its largest tick.
      {0, 1.4e6, 3, 0, 1.5e6, {"0", "5e5", "1e6", "1.5e6"}},
      {-2e6, 250000, 8, -2e6, 5e5, {"-2e6", "-1.5e6", "-1e6", "-5e5", "0", "5e5"}},
      {0, 999000, 4, 0, 1e6, {"0", "5e5", "1e6"}},
      {0, 800000, 4, 0, 800000, {"0", "200000", "400000", "600000", "800000"}},
      {0, 2e-4, 4, 0, 2e-4, {"0", "0.00005", "0.00010", "0.00015", "0.00020"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " to " << c.max);
    const AxisTicks axis = linear_ticks(c.min, c.max, c.target);
    EXPECT_FALSE(axis.log);
    // The tolerance grows with the ends but is at least 1e-9. At 1e30 that allows for rounding;
    // for the axis from 2e-7 to 8e-7 it is half a percent of the low end, and there the labels are
    // the sharper check.
    EXPECT_NEAR(axis.low, c.low, 1e-9 * std::max(1.0, std::fabs(c.low) + std::fabs(c.high)));
    EXPECT_NEAR(axis.high, c.high, 1e-9 * std::max(1.0, std::fabs(c.low) + std::fabs(c.high)));
    EXPECT_EQ(axis.labels, c.labels);
    ASSERT_EQ(axis.values.size(), axis.labels.size());
    // The axis must cover the data, but for a billionth of its length: multiples of a step such as
    // 0.2 are not exact in binary, so an end may land a hair inside the value it should reach.
    EXPECT_LE(axis.low, c.min + 1e-9 * (axis.high - axis.low));
    EXPECT_GE(axis.high, c.max - 1e-9 * (axis.high - axis.low));
  }
}

TEST(AxisTicks, LinearTicksStayFewAndOrderedOverAnyFiniteRange) {
  std::mt19937 random(7);
  const float extremes[] = {-3.4e38f, -1e30f, -1.0f, -1e-30f, 0.0f,   1e-45f,
                            1e-30f,   1.0f,   7.5f,  1e30f,   3.4e38f};
  for (float a : extremes)
    for (float b : extremes) {
      // The pairs come in both orders, hence min and max. They are kept as doubles, in which the
      // span from -3.4e38 to 3.4e38 is finite; as a float, 6.8e38 would overflow.
      const double min = std::min(a, b), max = std::max(a, b);
      const AxisTicks axis = linear_ticks(min, max, 5);
      SCOPED_TRACE(testing::Message() << min << " to " << max);
      // Strictly less, also where a and b are the same value: such a range has to be widened, or
      // there would be no length to place a position on.
      EXPECT_LT(axis.low, axis.high);
      EXPECT_LE(axis.low, min + 1e-9 * (axis.high - axis.low));
      EXPECT_GE(axis.high, max - 1e-9 * (axis.high - axis.low));
      EXPECT_GE(axis.values.size(), 2u);
      EXPECT_LE(axis.values.size(), 9u);
      EXPECT_TRUE(std::is_sorted(axis.values.begin(), axis.values.end()));
      EXPECT_TRUE(std::all_of(axis.values.begin(), axis.values.end(),
                              [](double v) { return std::isfinite(v); }));
    }
}

TEST(AxisTicks, LogTicksAtDecades) {
  struct Case {
    double min, max;
    // Bounds the decades between neighbouring ticks' worth of labels. From 0.001 to 1e5 are 8
    // decades, so with 8 each has its label, nine in all. From 1e-45 to 1e30 are 75, so only every
    // tenth is labelled, and the first tick, 1e-40, stands above the low end of the axis.
    int most;
    double low, high;
    std::vector<std::string> labels;
  } cases[] = {
      {0.3, 300, 8, 0.1, 1000, {"0.1", "1", "10", "100", "1000"}},
      {1, 100, 8, 1, 100, {"1", "10", "100"}},
      {3, 7, 8, 1, 10, {"1", "10"}},        // less than a decade
      {10, 10, 8, 10, 100, {"10", "100"}},  // one value on a decade
      {0.001,
       1e6,
       10,
       0.001,
       1e6,
       // In powers of ten all, as the last decade must be.
       {"1e-3", "1e-2", "1e-1", "1e0", "1e1", "1e2", "1e3", "1e4", "1e5", "1e6"}},
      {0.001,
       1e5,
       8,
       0.001,
       1e5,
       {"0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000", "100000"}},
      {1e-45f,
       1e30,
       8,
       1e-45,
       1e30,
       {"1e-40", "1e-30", "1e-20", "1e-10", "1e0", "1e10", "1e20", "1e30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " to " << c.max);
    const AxisTicks axis = log_ticks(c.min, c.max, c.most);
    EXPECT_TRUE(axis.log);
    EXPECT_DOUBLE_EQ(axis.low, c.low);
    EXPECT_DOUBLE_EQ(axis.high, c.high);
    EXPECT_EQ(axis.labels, c.labels);
    // No tolerance here, unlike the linear axis. It holds for the tiniest case because 1e-45f is
    // really the least subnormal float, about 1.4e-45, which as a double lies above the low end of
    // 1e-45.
    EXPECT_LE(axis.low, c.min);
    EXPECT_GE(axis.high, c.max);
  }
}

TEST(AxisTicks, PositionsRunFromOneEndToTheOther) {
  const AxisTicks linear = linear_ticks(0, 10, 5);
  EXPECT_DOUBLE_EQ(axis_position(linear, 0, 100, 300), 100);
  EXPECT_DOUBLE_EQ(axis_position(linear, 5, 100, 300), 200);
  // The last two arguments are the positions of the axis's low and high end in that order. With
  // 300 and 100 the value 10, the high end, comes out at 100.
  EXPECT_DOUBLE_EQ(axis_position(linear, 10, 300, 100), 100);  // a y axis runs upwards
  const AxisTicks log = log_ticks(1, 100, 8);
  // 10 is halfway between 1 and 100 by logarithm, so it stands at 100 of 200; a linear axis would
  // put it near 18.
  EXPECT_DOUBLE_EQ(axis_position(log, 10, 0, 200), 100);
  EXPECT_DOUBLE_EQ(axis_position(log, 100, 0, 200), 200);
}

TEST(VolumeAxis, FlowTimesTheTimeOfAPointInTheUnitOfTheFlow) {
  struct Case {
    std::string units;
    // 1 makes a point a day, 2 an hour, and any other value here leaves its length unknown. Flows
    // per second are then multiplied by 86400 or 3600, and flows per day by 1 or 1/24.
    int32_t INTERVAL;
    // Turns a sum of flows into a volume. Where the unit is not recognised as a flow per time the
    // factor stays 1 and the name spells out the product instead. The match heeds upper and lower
    // case: the capital form of cubic metres per second is not recognised.
    double factor;
    std::string name;
  } cases[] = {
      {"m\xC2\xB3/s", 1, 86400, "volume (m\xC2\xB3)"},
      {"m\xC2\xB3/s", 2, 3600, "volume (m\xC2\xB3)"},
      {"l/s", 1, 86400, "volume (l)"},
      {"L/s", 2, 3600, "volume (L)"},
      {"ML/d", 1, 1, "volume (ML)"},
      {"ML/d", 2, 1.0 / 24, "volume (ML)"},
      {"cfs", 1, 86400, "volume (ft\xC2\xB3)"},
      {"ft\xC2\xB3/s", 2, 3600, "volume (ft\xC2\xB3)"},
      // Not known to be a flow per time: the sum times the interval.
      {"mm/d", 1, 1, "flow \xC3\x97 time (mm/d \xC3\x97 d)"},
      {"M\xC2\xB3/S", 2, 1, "flow \xC3\x97 time (M\xC2\xB3/S \xC3\x97 h)"},
      {"", 1, 1, "flow \xC3\x97 time (flow \xC3\x97 d)"},
      // An interval neither a day nor an hour has no seconds to count.
      {"m\xC2\xB3/s", 3, 1, "flow \xC3\x97 time (m\xC2\xB3/s \xC3\x97 point)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units + " " + std::to_string(c.INTERVAL));
    const VolumeAxis axis = volume_axis(c.units, c.INTERVAL);
    EXPECT_DOUBLE_EQ(axis.factor, c.factor);
    EXPECT_EQ(axis.name, c.name);
  }
}

TEST(NumberText, LabelsEfficienciesAndValues) {
  struct Case {
    // The second argument of tick_label is the step, which sets the decimals: 0.30000000000000004
    // at steps of 0.1 becomes 0.3, and -1.2e-17 at steps of 0.2 becomes 0 without a sign. The
    // optional last argument forces powers of ten or plain digits, so that all labels of an axis
    // share one form.
    std::string got, expected;
  } cases[] = {
      {tick_label(0.30000000000000004, 0.1), "0.3"},
      {tick_label(-1.2e-17, 0.2), "0"},
      {tick_label(1500000, 500000), "1.5e6"},
      {tick_label(-2e30, 1e30), "-2e30"},
      {tick_label(25, 5), "25"},
      {decade_label(0), "1"},
      {decade_label(-4), "0.0001"},
      {decade_label(5), "100000"},
      {decade_label(6), "1e6"},
      {decade_label(-45), "1e-45"},
      {decade_label(0, true), "1e0"},
      {decade_label(3, false), "1000"},
      {tick_label(500000, 500000, true), "5e5"},
      {tick_label(1500000, 500000, true), "1.5e6"},
      {tick_label(500000, 500000, false), "500000"},
      {tick_label(-0.00005, 0.00005, false), "-0.00005"},
      {efficiency_text(0.93369), "0.934"},
      {efficiency_text(-0.0001), "0.000"},
      {efficiency_text(-123456.0), "-1.23e5"},
      {efficiency_text(std::nan("")), "NaN"},
      {efficiency_text(-INFINITY), "-Inf"},
      {float_text(0.9336978f), "0.9336978"},
      {float_text(kNaN), "NaN"},
      {float_text(kInf), "Inf"},
      {value_text(5), "5"},
      {value_text(1e30), "1e30"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(MinMaxColumns, ALoneSpikeAndALoneTroughSurvive) {
  std::vector<float> values(30000, 10.0f);
  values[12345] = 900.0f;
  values[20001] = 0.5f;
  const std::vector<ColumnExtent> columns = min_max_columns(values, 680);
  ASSERT_EQ(columns.size(), 680u);
  // The column of a point is its index times the columns over the points, rounded down: 12345 *
  // 680 / 30000 gives 279 and 20001 gives 453. The product comes first, as dividing first would
  // give 0.
  const size_t spike = 12345 * 680 / 30000, trough = 20001 * 680 / 30000;
  for (size_t c = 0; c < columns.size(); ++c) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(columns[c].present);
    // first and second stand in the order of the series and not of size, so the least and greatest
    // have to be sorted out before they are compared.
    const float low = std::min(columns[c].first, columns[c].second);
    const float high = std::max(columns[c].first, columns[c].second);
    EXPECT_EQ(high, c == spike ? 900.0f : 10.0f);
    EXPECT_EQ(low, c == trough ? 0.5f : 10.0f);
  }
}

TEST(MinMaxColumns, KeepTheOrderOfTheExtremesAndMakeGapsOfMissingValues) {
  // 12 values in 4 columns of 3: a rise, a fall, a column of missing values,
  // a column with one value.
  const std::vector<float> values = {1, 5, 3, 9, 2, 4, kNaN, kNaN, kNaN, kNaN, 7, kNaN};
  const std::vector<ColumnExtent> columns = min_max_columns(values, 4);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_TRUE(columns[0].present);
  EXPECT_EQ(columns[0].first, 1.0f);  // the minimum came first
  EXPECT_EQ(columns[0].second, 5.0f);
  EXPECT_EQ(columns[1].first, 9.0f);  // the maximum came first
  EXPECT_EQ(columns[1].second, 2.0f);
  EXPECT_FALSE(columns[2].present);
  EXPECT_TRUE(columns[3].present);
  // With a single value in a column, first and second are both that value, and the gaps on either
  // side of it are passed over.
  EXPECT_EQ(columns[3].first, 7.0f);
  EXPECT_EQ(columns[3].second, 7.0f);
}

// Columns of random lengths with runs, ties, both zeros and gaps: each
// column's least and greatest value, the first of each, in the order they
// come, as one look at every value after another finds them.
TEST(MinMaxColumns, AsOneByOneOverRandomSeries) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 40; ++round) {
    // Lengths from 1 to 29701, against 1 to 595 columns below, so there are rounds with fewer
    // values than columns as well as rounds with many values in each.
    const size_t size = 1 + static_cast<size_t>(percent(random)) * 300;
    std::vector<float> values(size);
    float level = 0;
    for (float& v : values) {
      if (percent(random) < 60) level = static_cast<float>(percent(random) - 30);
      // Where the level is 0, half of the points not missing become -0. That puts both zeros into
      // one column as ties, whose order only the sign can show.
      v = percent(random) < 5 ? kNaN : level == 0 && percent(random) < 50 ? -0.0f : level;
    }
    const int32_t columns = 1 + percent(random) * 6;
    SCOPED_TRACE(testing::Message() << "size " << size << ", columns " << columns);
    for (const bool positive : {false, true}) {
      const std::vector<ColumnExtent> extents =
          positive ? positive_min_max_columns(values, columns) : min_max_columns(values, columns);
      // There are never more columns than values, so each column holds at least one point and the
      // divisions below have no zero divisor, size being 1 or more.
      const size_t count = std::min(size, static_cast<size_t>(columns));
      ASSERT_EQ(extents.size(), count);
      for (size_t c = 0; c < count; ++c) {
        size_t low_at = size, high_at = size;
        // The end of one column is the start of the next, so each point is in exactly one. Ten
        // values in four columns start at 0, 2, 5 and 7, which makes columns of 2, 3, 2 and 3
        // values.
        for (size_t k = c * size / count; k < (c + 1) * size / count; ++k) {
          const float v = values[k];
          if (std::isnan(v) || (positive && !(v > 0.0f))) continue;
          // size stands for nothing found yet. The strict comparisons keep the first of equal
          // values; as 0 and -0 are equal, the sign expected is that of the one that came first.
          if (low_at == size || v < values[low_at]) low_at = k;
          if (high_at == size || v > values[high_at]) high_at = k;
        }
        ASSERT_EQ(extents[c].present, low_at != size) << c;
        if (low_at == size) continue;
        // The earlier of the two extremes is drawn first, which keeps a rise a rise and a fall a
        // fall. If all values are equal both indices are the same and the value appears twice.
        const float first = values[std::min(low_at, high_at)];
        const float second = values[std::max(low_at, high_at)];
        // The sign is checked on its own because the comparison of values after it cannot tell 0
        // from -0.
        EXPECT_EQ(std::signbit(extents[c].first), std::signbit(first)) << c;
        EXPECT_EQ(extents[c].first, first) << c;
        EXPECT_EQ(std::signbit(extents[c].second), std::signbit(second)) << c;
        EXPECT_EQ(extents[c].second, second) << c;
      }
    }
  }
}

// Running sums over random series, mostly of flows not below 0 and some
// with negative inflows, gaps and values not finite: each column's least
// and greatest sum in the order they come, as summing one value after
// another finds them.
TEST(LogViews, RunningSumsAsOneByOneOverRandomSeries) {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 40; ++round) {
    const size_t size = 1 + static_cast<size_t>(percent(random)) * 300;
    // Every third round has negative flows, so its running sum can fall. In the others it can only
    // rise or stay, and the least sum of a column is simply its first.
    const bool negatives = round % 3 == 0;
    std::vector<float> line(size);
    for (float& v : line) {
      v = static_cast<float>(percent(random)) * 0.37f;
      if (negatives && percent(random) < 20) v = -v;
      if (percent(random) < 3) v = percent(random) % 2 ? kNaN : kInf;
    }
    const int32_t columns = 1 + percent(random) * 3;
    SCOPED_TRACE(testing::Message() << "size " << size << ", columns " << columns);
    double total = 0;
    const std::vector<ColumnExtent> extents = running_sum_columns(line, columns, total);
    const size_t count = std::min(size, static_cast<size_t>(columns));
    ASSERT_EQ(extents.size(), count);
    // Carried on from column to column and not reset, so each column depends on all the points
    // before it.
    double sum = 0;
    for (size_t c = 0; c < count; ++c) {
      // Any finite sum is below Inf and above -Inf, so the first point of a column sets both
      // extremes, and both indices with them, before they are read.
      float low = kInf, high = -kInf;
      size_t low_at = 0, high_at = 0;
      for (size_t k = c * size / count; k < (c + 1) * size / count; ++k) {
        // A gap or an infinity adds nothing, but the point still has a sum, the one reached before
        // it. That is why every column is expected to be present, even one of gaps only.
        sum += std::isfinite(line[k]) ? static_cast<double>(line[k]) : 0.0;
        // The sum stays a double and is rounded to float for the comparison alone. Two sums that
        // differ only beyond a float's digits are ties then, and the earlier point keeps the
        // extreme.
        const float x = static_cast<float>(sum);
        if (x < low) low = x, low_at = k;
        if (x > high) high = x, high_at = k;
      }
      ASSERT_TRUE(extents[c].present) << c;
      EXPECT_EQ(extents[c].first, low_at <= high_at ? low : high) << c;
      EXPECT_EQ(extents[c].second, low_at <= high_at ? high : low) << c;
    }
    // Equal without a tolerance, though the result of adding doubles depends on the order. A sum
    // gathered in separate parts has to reach the same value as one taken point by point.
    EXPECT_EQ(total, sum);
  }
}

TEST(MinMaxColumns, AShortSeriesKeepsEveryValue) {
  const std::vector<float> values = {3, kNaN, 4};
  // With more columns than values each value gets its own column, so there are 3 and not 680, and
  // the gap is the middle one.
  const std::vector<ColumnExtent> columns = min_max_columns(values, 680);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].first, 3.0f);
  EXPECT_FALSE(columns[1].present);
  EXPECT_EQ(columns[2].second, 4.0f);
  // An empty series gives no columns at all, not 680 absent ones.
  EXPECT_TRUE(min_max_columns({}, 680).empty());
}

TEST(MinMaxColumns, MissingValuesAreGaps) {
  // 10 points in 5 columns of 2; points 2, 3 and 7 are missing.
  const std::vector<float> values = {1, 2, kNaN, kNaN, 5, 6, 7, kNaN, 9, 10};
  const std::vector<ColumnExtent> columns = min_max_columns(values, 5);
  ASSERT_EQ(columns.size(), 5u);
  const bool present[] = {true, false, true, true, true};
  // The zeros at column 1 only fill the place of the gap; the loop moves on before it would
  // compare them.
  const float first[] = {1, 0, 5, 7, 9}, second[] = {2, 0, 6, 7, 10};
  for (size_t c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(columns[c].present, present[c]);
    if (!present[c]) continue;
    EXPECT_EQ(columns[c].first, first[c]);
    EXPECT_EQ(columns[c].second, second[c]);
  }
  // Far more points than columns: one value in the middle of a long gap.
  std::vector<float> lone(30000, kNaN);
  lone[15000] = 3;
  const std::vector<ColumnExtent> wide = min_max_columns(lone, 680);
  // Point 15000 is the first of column 340, as 340 * 30000 / 680 is exactly 15000. The other 679
  // columns must stay absent, so a lone value is neither lost nor spread.
  for (size_t c = 0; c < wide.size(); ++c) EXPECT_EQ(wide[c].present, c == 340) << c;
}

TEST(ThinScatter, OnePairPerCellAndTheExtremesKept) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> flow(1.0f, 100.0f);
  std::vector<float> observed(30000), simulated(30000);
  for (size_t k = 0; k < observed.size(); ++k) {
    observed[k] = flow(random);
    simulated[k] = observed[k] * 0.9f + 5.0f;
  }
  // The extremes share cells with other pairs that come first.
  observed[29000] = 100.5f;
  // Cells are 2 wide, so this pair lies in column 50 and row 47 of the grid. The pair of 100.0 and
  // 95.9 falls into the same cell later, and is kept only because its simulated value is the
  // greatest.
  simulated[29000] = 95.0f;
  observed[29001] = 0.99f;
  simulated[29001] = 5.8f;
  simulated[29002] = 95.9f;
  observed[29002] = 100.0f;
  observed[100] = kNaN;
  simulated[200] = kInf;
  ScatterThinner thinner;
  const ThinnedScatter thinned = thinner.thin(observed, simulated, 0, 120, 60);
  // The gap at 100 and the infinity at 200 each cost one pair. The infinity must not become the
  // greatest simulated value either, as its pair is not taken.
  EXPECT_EQ(thinned.finite_pairs, 29998);
  EXPECT_LT(thinned.points.size(), 60u * 60u + 4u);
  EXPECT_GT(thinned.points.size(), 20u);
  const auto has = [&](float o, float s) {
    return std::any_of(thinned.points.begin(), thinned.points.end(),
                       [&](const PairPoint& p) { return p.observed == o && p.simulated == s; });
  };
  EXPECT_TRUE(has(100.5f, 95.0f));  // greatest observed
  EXPECT_TRUE(has(0.99f, 5.8f));    // least observed
  EXPECT_TRUE(has(100.0f, 95.9f));  // greatest simulated
  // No two kept pairs share a cell, but for the extremes.
  std::vector<int> per_cell(60 * 60, 0);
  for (const PairPoint& p : thinned.points)
    ++per_cell[static_cast<int>(p.simulated / 2) * 60 + static_cast<int>(p.observed / 2)];
  const size_t cells = static_cast<size_t>(
      std::count_if(per_cell.begin(), per_cell.end(), [](int n) { return n > 0; }));
  // Four to spare for the least and greatest of each line, which may share a cell with a pair kept
  // before them. Further points would mean a cell with two pairs for no reason.
  EXPECT_LE(thinned.points.size(), cells + 4);
  for (const PairPoint& p : thinned.points)
    EXPECT_TRUE(std::isfinite(p.observed) && std::isfinite(p.simulated));
}

// Random series with runs, ties, both zeros, gaps and values not finite:
// the thinner keeps what the rule says, one pair after another: the first
// pair of each cell, in order, then each first pair holding an extreme that
// was not kept, once. On fine grids and coarse, and given up at a bound.
TEST(ThinScatter, KeepsWhatThePlainRuleKeeps) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_real_distribution<float> flow(0.0f, 100.0f);
  // The rule written plainly: one look at each pair, a table of taken cells and the indices of
  // what was kept. On giving up it returns at once, without adding extremes, so its points mean
  // nothing then.
  const auto plain = [](const std::vector<float>& o, const std::vector<float>& s, double low,
                        double high, int32_t cells, size_t bound, bool& gave_up) {
    std::vector<PairPoint> kept;
    std::vector<size_t> kept_at;
    std::vector<bool> taken(static_cast<size_t>(cells) * cells, false);
    // Scale and origin are rounded to float before use. A value close to a cell's border can fall
    // on either side by that rounding, so the reference and the thinner agree only if both reckon
    // in this precision.
    const float scale = static_cast<float>(cells / (high - low)), origin = static_cast<float>(low);
    const float last = static_cast<float>(cells - 1);
    size_t extreme[4] = {o.size(), o.size(), o.size(), o.size()};
    float value[4] = {kInf, -kInf, kInf, -kInf};
    gave_up = false;
    for (size_t k = 0; k < o.size(); ++k) {
      if (!std::isfinite(o[k]) || !std::isfinite(s[k])) continue;
      // Values outside the range go to the cells at the edge. This also keeps the conversion to an
      // index in range: without it a value below low would give a negative number, which size_t
      // cannot hold.
      const float x = std::min(std::max((o[k] - origin) * scale, 0.0f), last);
      const float y = std::min(std::max((s[k] - origin) * scale, 0.0f), last);
      const size_t cell = static_cast<size_t>(y) * cells + static_cast<size_t>(x);
      if (!taken[cell]) {
        taken[cell] = true;
        kept.push_back({o[k], s[k]});
        kept_at.push_back(k);
        // Tested after the pair is added, so a bound of 60 is passed at the 61st cell. The
        // extremes added at the end are not counted, so up to four points beyond the bound can
        // remain.
        if (kept.size() > bound) {
          gave_up = true;
          return kept;
        }
      }
      const float v[4] = {o[k], o[k], s[k], s[k]};
      // Even places hold the least and odd ones the greatest, observed before simulated. Strict
      // comparison leaves the first pair that reaches an extreme in its place.
      for (int e = 0; e < 4; ++e)
        if (e % 2 == 0 ? v[e] < value[e] : v[e] > value[e]) value[e] = v[e], extreme[e] = k;
    }
    std::vector<size_t> added;
    // Adds extremes in the order of the array and not of the series. A pair that is extreme in
    // both lines, or already stands for its cell, is added no second time.
    for (const size_t k : extreme)
      if (k < o.size() && std::find(kept_at.begin(), kept_at.end(), k) == kept_at.end() &&
          std::find(added.begin(), added.end(), k) == added.end()) {
        added.push_back(k);
        kept.push_back({o[k], s[k]});
      }
    return kept;
  };
  ScatterThinner thinner;
  for (int round = 0; round < 60; ++round) {
    const size_t size = round % 10 == 0 ? 30000 : static_cast<size_t>(percent(random) * 37 + 1);
    std::vector<float> o(size), s(size);
    float level = 50;
    for (size_t k = 0; k < size; ++k) {
      if (percent(random) < 70) level = flow(random);  // else a run of one value
      // Rounded to whole numbers so that ties are common, among the extremes too, and the rule of
      // the first pair is put to work.
      o[k] = std::round(level);
      s[k] = std::round(level * 0.9f + flow(random) * 0.1f);
      if (percent(random) < 3) o[k] = percent(random) % 2 ? kNaN : kInf;
      if (percent(random) < 3) s[k] = percent(random) % 2 ? -0.0f : 0.0f;
    }
    // Grids of 10, 50, 90 and 130 cells a side in turn. Every third round also has a bound of 60,
    // which can be passed on any of them, as even the coarsest has 100 cells.
    const int32_t cells = 10 + round % 4 * 40;
    const size_t bound = round % 3 == 0 ? 60 : SIZE_MAX;
    SCOPED_TRACE(testing::Message() << "size " << size << ", cells " << cells);
    bool gave_up = false;
    const std::vector<PairPoint> expected = plain(o, s, -5, 110, cells, bound, gave_up);
    const ThinnedScatter& thinned = thinner.thin(o, s, -5, 110, cells, bound);
    ASSERT_EQ(thinned.gave_up, gave_up);
    // How far the thinner had come when it gave up is left open; only the flag has to agree.
    if (gave_up) continue;
    ASSERT_EQ(thinned.points.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(thinned.points[k].observed, expected[k].observed) << k;
      EXPECT_EQ(thinned.points[k].simulated, expected[k].simulated) << k;
    }
  }
}

TEST(ThinScatter, PairsInCellsOfTheirOwnAreAllKept) {
  const std::vector<float> observed = {1, 2, 3}, simulated = {1.5f, 2.5f, 2.9f};
  ScatterThinner thinner;
  EXPECT_EQ(thinner.thin(observed, simulated, 0, 4, 130).points.size(), 3u);
  // Without cells every finite pair is kept, even two in one place.
  const std::vector<float> twice = {1, 1, kNaN}, same = {2, 2, 2};
  // With 0 cells the scale of a grid makes no sense and no pair may displace another, so both
  // equal pairs stay and only the one with a gap goes.
  const ThinnedScatter all = thinner.thin(twice, same, 0, 4, 0);
  EXPECT_EQ(all.finite_pairs, 2);
  EXPECT_EQ(all.points.size(), 2u);
  const std::vector<float> none = {kNaN};
  const ThinnedScatter& empty = thinner.thin(none, none, 0, 1, 130);
  EXPECT_EQ(empty.finite_pairs, 0);
  EXPECT_TRUE(empty.points.empty());
}

TEST(ThinScatter, APlotDrawsAtMostItsBoundWhateverTheSeries) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> flow(0.0f, 100.0f);
  struct Case {
    const char* what;
    size_t pairs;
    bool noise;           // simulated unrelated to observed: every cell filled
    // 0 means no cells, every pair drawn. The noisy series is expected to end at cells of 8
    // pixels, since fine cells would leave more points than the bound allows; the good fit covers
    // few cells and keeps the fine ones.
    int32_t cell_pixels;  // the cells the plot ends up with
  } cases[] = {
      {"a few pairs: all drawn", 900, true, 0},
      {"a good fit: fine cells", 30000, false, kScatterCellPixels},
      {"noise: coarser cells, within the bound", 30000, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> observed(c.pairs), simulated(c.pairs);
    for (size_t k = 0; k < c.pairs; ++k) {
      observed[k] = flow(random);
      simulated[k] = c.noise ? flow(random) : observed[k] * 0.98f + 1.0f;
    }
    ScatterThinner thinner;
    const ScatterSample sample =
        sample_scatter(thinner, observed, simulated, static_cast<int64_t>(c.pairs), 0, 100, 260);
    EXPECT_EQ(sample.cell_pixels, c.cell_pixels);
    // The four extremes come on top of the bound, as they are added after the cells are filled.
    EXPECT_LE(sample.thinned.points.size(), kScatterMostPoints + 4);
    if (c.cell_pixels == 0) {
      EXPECT_EQ(sample.thinned.points.size(), c.pairs);
    }
  }
}

TEST(TimeAxis, CalendarTicksWhenTheTimesAreKnown) {
  struct Case {
    const char* what;
    // The count decides which ticks still fit. Ten days hourly are points 1 to 240, so 2011-07-11
    // would stand at point 241 and the last label is 2011-07-09.
    int32_t points;
    const char* start;  // null: no times
    bool hourly;
    std::vector<std::string> labels;
    // Points count from 1, so a tick's point is the time since the start in steps, plus 1. From
    // 1930-01-01 to 1940-01-01 are 3652 days with the leap days of 1932 and 1936, hence 3653; from
    // 15 July to 1 September are 48, hence 49.
    double first_tick;  // the point the first tick stands at
  } cases[] = {
      {"ten days hourly",
       240,
       "2011-07-01",
       true,
       {"2011-07-01", "2011-07-03", "2011-07-05", "2011-07-07", "2011-07-09"},
       1},
      {"a day hourly from 06h",
       24,
       "2011-07-01T06:00",
       true,
       {"07-01 06:00", "07-01 09:00", "07-01 12:00", "07-01 15:00", "07-01 18:00", "07-01 21:00",
        "07-02 00:00", "07-02 03:00"},
       1},
      {"a year hourly from July",
       8760,
       "2011-07-01",
       true,
       {"2011-07", "2011-09", "2011-11", "2012-01", "2012-03", "2012-05"},
       1},
      // Nine decades are too many: every twenty years.
      {"82 years daily", 30000, "1930-01-01", false, {"1940", "1960", "1980", "2000"}, 3653},
      {"a year daily from the middle of a month",
       365,
       "2011-07-15",
       false,
       {"2011-09", "2011-11", "2012-01", "2012-03", "2012-05", "2012-07"},
       49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result of parsing is used without a check, so each case must give a start that parses.
    const PointTimes times{*parse_iso_time(c.start), interval_minutes(c.hourly)};
    const TimeAxis axis = time_axis(c.points, times);
    EXPECT_EQ(axis.name, "time (UTC)");
    EXPECT_EQ(axis.ticks.labels, c.labels);
    ASSERT_FALSE(axis.ticks.values.empty());
    EXPECT_DOUBLE_EQ(axis.ticks.values[0], c.first_tick);
    for (double v : axis.ticks.values) {
      EXPECT_GE(v, 1);
      EXPECT_LE(v, c.points);
    }
  }
  // Without times, the points.
  EXPECT_EQ(time_axis(240).name, "point");
}

// The curve of a plain sort, at the ranks the sampler documents.
DurationCurve sorted_curve(std::vector<float> flows, int32_t levels) {
  DurationCurve curve;
  std::vector<float> positive;
  for (float f : flows) {
    // Finiteness is asked first, so -Inf counts as not finite and not as not positive. Each flow
    // falls under just one of the three headings, and their counts add up to the length of the
    // series.
    if (!std::isfinite(f))
      ++curve.not_finite;
    else if (!(f > 0))
      ++curve.not_positive;
    else
      positive.push_back(f);
  }
  std::sort(positive.begin(), positive.end(), std::greater<float>());
  const size_t m = positive.size();
  curve.positive = static_cast<int32_t>(m);
  const size_t samples = std::min(m, static_cast<size_t>(levels));
  for (size_t k = 0; k < samples; ++k) {
    // Spreads the ranks evenly with both ends included. With 29999 positive flows at 7 levels the
    // second rank is 1 + round(29998 / 6) = 5001 and the last 29999. When every flow is sampled
    // the rank is k + 1, which also spares a single flow the division by 0; with more flows than
    // levels, levels must be at least 2.
    const size_t rank =
        samples == m ? k + 1
                     : 1 + static_cast<size_t>(std::llround(double(k) * (m - 1) / (samples - 1)));
    curve.flow.push_back(positive[rank - 1]);
    // Dividing by m + 1 keeps the percentage strictly between 0 and 100: with four flows the ranks
    // give 20, 40, 60 and 80.
    curve.exceedance.push_back(100.0 * rank / (m + 1.0));
  }
  return curve;
}

TEST(DurationSampler, OrderStatisticsAtTheSampledLevels) {
  DurationSampler sampler;
  std::mt19937 random(11);
  std::lognormal_distribution<float> flow(1.0f, 2.0f);
  struct Case {
    const char* name;
    std::vector<float> flows;
    int32_t levels;
  } cases[] = {
      {"four flows", {4, 1, 3, 2}, 300},
      {"ties", {2, 2, 2, 1, 1, 3}, 300},
      {"non-positive and non-finite left out", {5, 0, -1, kNaN, kInf, -kInf, 7, -0.0f}, 300},
      {"all equal", std::vector<float>(1000, 12.5f), 300},
      {"none positive", {0, -3, -0.5f}, 300},
      {"empty", {}, 300},
      {"a single flow", {1e30f}, 300},
      {"subnormal to huge", {1e-45f, 1e-38f, 1.0f, 1e30f, 3.4e38f}, 300},
      {"lognormal, 30000 at 300 levels", {}, 300},
      {"lognormal, 30000 at 7 levels", {}, 7},
  };
  for (Case& c : cases) {
    // The two long cases are filled here, picked by the start of their name. Renaming one would
    // leave it empty, and it would still pass as an empty series.
    if (std::string(c.name).rfind("lognormal", 0) == 0) {
      c.flows.resize(30000);
      for (float& f : c.flows) f = flow(random);
      // One flow below 0 leaves 29999 positive ones, so the ranks depend on leaving it out of the
      // count.
      c.flows[17] = -2.0f;
    }
    SCOPED_TRACE(c.name);
    const DurationCurve got = sampler.sample(c.flows, c.levels);
    const DurationCurve expected = sorted_curve(c.flows, c.levels);
    EXPECT_EQ(got.positive, expected.positive);
    EXPECT_EQ(got.not_positive, expected.not_positive);
    EXPECT_EQ(got.not_finite, expected.not_finite);
    EXPECT_EQ(got.exceedance, expected.exceedance);
    ASSERT_EQ(got.flow.size(), expected.flow.size());
    for (size_t k = 0; k < got.flow.size(); ++k) {
      // Within 2^-10 below the order statistic; the ends exact.
      EXPECT_LE(got.flow[k], expected.flow[k]) << k;
      EXPECT_GE(got.flow[k], expected.flow[k] * (1.0f - 0x1p-10f)) << k;
    }
    if (!got.flow.empty()) {
      // The greatest flow is always the first sample and must be exact. The last sample is held to
      // equality only when each positive flow has its own level; otherwise the bound in the loop
      // is all that is asked of it.
      EXPECT_EQ(got.flow.front(), expected.flow.front());
      if (expected.flow.size() == static_cast<size_t>(expected.positive)) {
        EXPECT_EQ(got.flow.back(), expected.flow.back());
      }
    }
  }
}

TEST(DurationSampler, WeibullExceedanceOfAShortSeries) {
  DurationSampler sampler;
  // Whole numbers below 2048 have 11 significant bits at most: exact.
  const DurationCurve curve = sampler.sample(std::vector<float>{10, 40, 20, 30}, 300);
  EXPECT_EQ(curve.flow, (std::vector<float>{40, 30, 20, 10}));
  // 2047 is the greatest number of 11 significant bits and 1025 needs all 11 as well, so losing
  // one more bit would change them.
  const DurationCurve odd = sampler.sample(std::vector<float>{2047, 1, 1025, 3}, 300);
  EXPECT_EQ(odd.flow, (std::vector<float>{2047, 1025, 3, 1}));
  EXPECT_EQ(curve.exceedance, (std::vector<double>{20, 40, 60, 80}));
}

}  // namespace
}  // namespace vetra

namespace vetra {
namespace {

TEST(LogViews, PositiveColumnsLeaveOutWhatALogAxisCannotShow) {
  // 8 values in 4 columns of 2: a zero beside a flow, a negative pair, a
  // NaN beside a flow, two flows.
  const std::vector<float> values = {0, 3, -1, -2, kNaN, 4, 5, 2};
  const std::vector<ColumnExtent> columns = positive_min_max_columns(values, 4);
  ASSERT_EQ(columns.size(), 4u);
  const bool present[] = {true, false, true, true};
  // The zeros at column 1 fill the place of the absent column and are not compared. A lone
  // positive value stands twice, and the fall from 5 to 2 keeps its order.
  const float first[] = {3, 0, 4, 5}, second[] = {3, 0, 4, 2};
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(columns[c].present, present[c]);
    if (!present[c]) continue;
    EXPECT_EQ(columns[c].first, first[c]);
    EXPECT_EQ(columns[c].second, second[c]);
  }
}

TEST(LogViews, PseudoLogOrdersAsTheFlowsAndMapsBack) {
  // The pseudo logarithm is the exponent of two plus the fraction of the significand: 3 is 1.5 *
  // 2, so 1 + 0.5 = 1.5, where the true logarithm is about 1.585. It is exact at powers of two and
  // a straight line between them.
  struct Case {
    float value, pseudo;
  };
  const Case exact[] = {{1, 0}, {2, 1}, {0.5f, -1}, {1.5f, 0.5f}, {1024, 10}, {3, 1.5f}};
  for (const Case& c : exact) {
    EXPECT_EQ(pseudo_log2(c.value), c.pseudo) << c.value;
    EXPECT_EQ(from_pseudo_log2(c.pseudo), c.value) << c.value;
  }
  for (float v : {0.0f, -0.0f, -1.0f, kInf, -kInf, kNaN}) EXPECT_TRUE(std::isnan(pseudo_log2(v)));
  // Monotone, within 0.09 of log2, and back to within rounding, from the
  // least subnormal to the greatest float.
  std::mt19937 random(5);
  std::vector<float> flows;
  for (int k = 0; k < 2000; ++k)
    flows.push_back(std::ldexp(std::uniform_real_distribution<float>(1, 2)(random),
                               std::uniform_int_distribution<int>(-120, 120)(random)));
  flows.push_back(std::numeric_limits<float>::max());
  flows.push_back(std::numeric_limits<float>::denorm_min());
  // Sorted so that the loop can check the order from neighbour to neighbour, and so that the first
  // and last pseudo logarithm are the range expected.
  std::sort(flows.begin(), flows.end());
  std::vector<float> logs;
  const PseudoLogRange range = pseudo_log2_of(flows, logs);
  ASSERT_EQ(logs.size(), flows.size());
  EXPECT_FALSE(range.empty);
  EXPECT_EQ(range.min, logs.front());
  EXPECT_EQ(range.max, logs.back());
  for (size_t k = 0; k < flows.size(); ++k) {
    SCOPED_TRACE(flows[k]);
    // The version for a whole series has to give the very values of the one for a single flow,
    // since the two are used side by side.
    EXPECT_EQ(logs[k], pseudo_log2(flows[k]));
    if (k > 0) {
      // Equal neighbours are allowed: a large exponent takes up bits of the float, so flows that
      // differ in their last bits can share a pseudo logarithm.
      EXPECT_LE(logs[k - 1], logs[k]);
    }
    // Subnormals are held to the order, checked just above, but not to the closeness to log2 or
    // the way back. For the others the straight line lies at most about 0.086 below the logarithm,
    // hence the bound of 0.09.
    if (flows[k] < std::numeric_limits<float>::min()) continue;  // subnormal
    EXPECT_NEAR(logs[k], std::log2(flows[k]), 0.09);
    // The float of an exponent beyond 64 keeps 16 bits of the fraction.
    EXPECT_NEAR(from_pseudo_log2(logs[k]) / flows[k], 1.0, std::ldexp(0.7, -16));
  }
  const std::vector<float> none = {0, -3, kNaN};
  // None of the three has a logarithm, so the range is marked empty, and its min and max are not
  // to be relied on.
  EXPECT_TRUE(pseudo_log2_of(none, logs).empty);
}

TEST(LogViews, RunningSumsInColumnsSkipGapsAndKeepTheirExtremes) {
  // 6 values in 3 columns of 2: sums 1, 1 (a gap), 4, 2 (a fall), 2 (NaN), 7.
  const std::vector<float> values = {1, kNaN, 3, -2, kInf, 5};
  double total = 0;
  const std::vector<ColumnExtent> columns = running_sum_columns(values, 3, total);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(total, 7.0);
  const float first[] = {1, 4, 2}, second[] = {1, 2, 7};
  for (size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(columns[c].present);
    EXPECT_EQ(columns[c].first, first[c]);
    EXPECT_EQ(columns[c].second, second[c]);
  }
  // A long series: the last column ends at the whole sum, summed in double.
  std::vector<float> ones(30000, 0.1f);
  const std::vector<ColumnExtent> wide = running_sum_columns(ones, 260, total);
  // Compared with the value 0.1f really has, a little above 0.1. The tolerance leaves room for the
  // rounding of 30000 additions in double; a sum kept in float would drift by far more.
  EXPECT_NEAR(total, 30000 * static_cast<double>(0.1f), 1e-6);
  // The sum only rises here, so the greatest value of the last column is also its last and stands
  // in second.
  EXPECT_EQ(wide.back().second, static_cast<float>(total));
}

// Every pair of boxes apart, and each inside the bounds.
void expect_apart_and_inside(const std::vector<LabelBox>& boxes, const LabelBox& bounds) {
  // Touching the bounds is allowed, as is a shared edge between boxes. Starting b after a asks
  // about each pair once and never sets a box against itself.
  for (size_t a = 0; a < boxes.size(); ++a) {
    EXPECT_GE(boxes[a].x, bounds.x);
    EXPECT_GE(boxes[a].y, bounds.y);
    EXPECT_LE(boxes[a].x + boxes[a].width, bounds.x + bounds.width);
    EXPECT_LE(boxes[a].y + boxes[a].height, bounds.y + bounds.height);
    for (size_t b = a + 1; b < boxes.size(); ++b)
      EXPECT_FALSE(boxes_overlap(boxes[a], boxes[b])) << a << " and " << b;
  }
}

TEST(OverviewLabels, NoTwoLabelsOverlapAndTheDroppedAreCounted) {
  // Boxes that share only an edge do not overlap.
  EXPECT_FALSE(boxes_overlap({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_TRUE(boxes_overlap({0, 0, 10, 10}, {9.5, 9.5, 10, 10}));
  // 400 labels on one spot: one per place around it, the rest dropped.
  const LabelBox bounds{0, 0, 380, 300};
  // All 400 ask for the same spot in the middle of the plot, so the places around it run out at
  // once. Each request must then be either placed or counted as dropped.
  std::vector<LabelRequest> crowd(400, label_request(190, 150, 3));
  const LabelPlacement placement = place_labels(crowd, bounds);
  EXPECT_EQ(placement.placed.size() + static_cast<size_t>(placement.dropped), 400u);
  EXPECT_GE(placement.placed.size(), 4u);
  std::vector<LabelBox> boxes;
  for (const PlacedLabel& label : placement.placed) boxes.push_back(label.box);
  expect_apart_and_inside(boxes, bounds);
  // A mark in a corner is labelled inside the plot.
  const LabelRequest corner[] = {label_request(379, 1, 3)};
  EXPECT_EQ(place_labels(corner, bounds).placed.size(), 1u);
}

TEST(OverviewLabels, FourHundredLocationsOfPoorFitsGetLabelsApart) {
  // Three clusters of poor and fair fits, as a large run has them, and a
  // few far off the scale.
  std::mt19937 random(11);
  std::normal_distribution<double> spread(0, 0.03);
  std::vector<OverviewMark> marks;
  for (int32_t k = 1; k <= 400; ++k) {
    const double centre = k % 3 == 0 ? 0.55 : k % 3 == 1 ? 0.8 : 0.95;
    marks.push_back({k, k > 380, "", centre + spread(random), centre + spread(random)});
  }
  // Indices count from 0, so this is location 8. Its efficiency lies far below the low end of -1
  // and must still not push a label out of the plot.
  marks[7].nse = -30;
  // A mark with a NaN cannot be placed on the plot. Its index 8 is the one the last check looks
  // for among the labelled marks.
  marks[8].kge = std::numeric_limits<double>::quiet_NaN();
  const double low = -1.0, width = 380, height = 300;
  const OverviewLabels labels = overview_labels(marks, low, width, height);
  EXPECT_EQ(labels.mark.size(), labels.box.size());
  // Labels are sought for 25 of the 400 marks. Those that found no room are counted as dropped, so
  // the two numbers always make 25 here.
  EXPECT_EQ(labels.mark.size() + static_cast<size_t>(labels.dropped), 25u);
  EXPECT_GT(labels.mark.size(), 5u);
  expect_apart_and_inside(labels.box, {0, 0, width, height});
  for (size_t m : labels.mark) EXPECT_NE(m, 8u);  // no label without a mark
}

// The months and the years of the points: calendar years, or water years
// named by the year they end in, each with the points the whole year has.
TEST(PointCalendar, MonthsAndWholeYearsOfTheRecord) {
  struct Case {
    const char* name;
    const char* start;
    int64_t step;  // minutes
    int32_t points, start_month;
    // Each entry is the name of the year, its first and last point and the points of the whole
    // year, held or not. The record from 15 March 2011 has 292 days of a year of 365. The water
    // year from October 2011 is named 2012 and has 366 days, as it holds 29 February 2012; in
    // hours from March that year has 8784.
    std::vector<RecordYear> years;
  };
  const std::vector<Case> cases = {
      {"calendar years, daily, from mid-March",
       "2011-03-15",
       1440,
       700,
       1,
       {{2011, 1, 292, 365}, {2012, 293, 658, 366}, {2013, 659, 700, 365}}},
      {"water years from October",
       "2011-09-30",
       1440,
       367,
       10,
       {{2011, 1, 1, 365}, {2012, 2, 367, 366}}},
      {"water years from March, hourly",
       "2012-02-29T22:00",
       60,
       4,
       3,
       {{2012, 1, 2, 8784}, {2013, 3, 4, 8760}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PointTimes times{*parse_iso_time(c.start), c.step};
    const PointCalendar calendar = point_calendar(times, c.points, c.start_month);
    ASSERT_EQ(calendar.month.size(), static_cast<size_t>(c.points));
    // Months are stored from 0 and civil_time counts them from 1; points count from 1 while the
    // vector starts at 0. Hence the two shifts in opposite places.
    for (int32_t j = 1; j <= c.points; ++j)
      ASSERT_EQ(calendar.month[j - 1] + 1, civil_time(times.at(j)).month) << j;
    ASSERT_EQ(calendar.years.size(), c.years.size());
    for (size_t y = 0; y < c.years.size(); ++y) {
      EXPECT_EQ(calendar.years[y].year, c.years[y].year);
      EXPECT_EQ(calendar.years[y].first, c.years[y].first);
      EXPECT_EQ(calendar.years[y].last, c.years[y].last);
      EXPECT_EQ(calendar.years[y].points, c.years[y].points);
    }
  }
}

// The regime: each month's mean over the pairs with both values finite.
TEST(MonthlyMeans, EachMonthOverItsFinitePairs) {
  // Months from 0 to 11. The gaps lie now in one line and now in the other: month 0 has three
  // points but a single whole pair, 1 and 2, so the observed 2 must not enter its mean.
  const std::vector<uint8_t> month = {0, 0, 0, 1, 1, 11, 11};
  const std::vector<float> observed = {1, 2, kNaN, 4, kInf, 6, 8};
  const std::vector<float> simulated = {2, kNaN, 9, 5, 1, 7, 9};
  const MonthlyMeans means = monthly_means(observed, simulated, month);
  EXPECT_EQ(means.pairs[0], 1);
  EXPECT_EQ(means.observed[0], 1.0);
  EXPECT_EQ(means.simulated[0], 2.0);
  EXPECT_EQ(means.pairs[1], 1);
  EXPECT_EQ(means.observed[1], 4.0);
  EXPECT_EQ(means.pairs[11], 2);
  EXPECT_EQ(means.observed[11], 7.0);
  EXPECT_EQ(means.simulated[11], 8.0);
  // A month without pairs has NaN for its means and not 0, which would look like a month without
  // flow.
  for (size_t m = 2; m < 11; ++m) {
    EXPECT_EQ(means.pairs[m], 0);
    EXPECT_TRUE(std::isnan(means.observed[m]) && std::isnan(means.simulated[m]));
  }
}

// The wettest and the driest year by observed volume, among the years
// whose finite pairs cover 90 % of their points: a year cut by the
// record's ends or by gaps below that is passed over however wet.
TEST(ExtremeYears, ByObservedVolumeOverTheCompleteEnoughYears) {
  // Calendar years of 10 points each, as a record of 4 whole years.
  PointCalendar calendar;
  // Each year has its number, its first and last point counted from 1, and the 10 points it should
  // have. One gap leaves 9 of 10, just the 90 % asked for; two leave 8 and rule the year out.
  calendar.years = {{2001, 1, 10, 10}, {2002, 11, 20, 10}, {2003, 21, 30, 10}, {2004, 31, 40, 10}};
  struct Case {
    const char* name;
    std::vector<float> per_year;  // the observed flow of each year's points
    // A negative number puts the gap in the simulated line instead: -22 is point 22 there. Both
    // lines must have a value for the point to count.
    std::vector<int32_t> gaps;    // points whose observed flow is missing
    // Positions in calendar.years and not the years themselves, with -1 for none; complete is how
    // many years had enough pairs.
    int32_t wettest, driest, complete;
  };
  const std::vector<Case> cases = {
      {"all complete", {3, 5, 1, 2}, {}, 1, 2, 4},
      {"ties go to the earlier year", {5, 5, 1, 1}, {}, 0, 2, 4},
      {"one gap of ten leaves a year complete enough", {3, 5, 1, 2}, {12}, 1, 2, 4},
      {"two gaps of ten do not", {3, 5, 1, 2}, {12, 13}, 0, 2, 3},
      {"a gap in the simulated line counts as one", {3, 5, 1, 2}, {-22, -23}, 1, 3, 3},
      {"one complete year is both", {3, 5, 1, 2}, {1, 2, 11, 12, 21, 22}, 3, 3, 1},
      {"none complete", {3, 5, 1, 2}, {1, 2, 11, 12, 21, 22, 31, 32}, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> observed, simulated(40, 1.0f);
    for (float flow : c.per_year) observed.insert(observed.end(), 10, flow);
    // Chooses the line by the sign of the gap and turns the point, counted from 1, into an index.
    // The choice gives the element itself, so the NaN is written into the series.
    for (int32_t gap : c.gaps) (gap > 0 ? observed[gap - 1] : simulated[-gap - 1]) = kNaN;
    const ExtremeYears extremes = extreme_years(observed, simulated, calendar);
    EXPECT_EQ(extremes.wettest, c.wettest);
    EXPECT_EQ(extremes.driest, c.driest);
    EXPECT_EQ(extremes.complete, c.complete);
  }
  // A year the record holds only in part, however wet, is not complete.
  PointCalendar cut;
  // The record holds 8 of the first year's 10 points, all without gaps. The share is taken of the
  // whole year, so 80 % is too little, though its volume of 72 is far above the 10 of the second
  // year.
  cut.years = {{2001, 1, 8, 10}, {2002, 9, 18, 10}};
  const std::vector<float> flows = {9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const ExtremeYears extremes = extreme_years(flows, std::vector<float>(18, 1.0f), cut);
  EXPECT_EQ(extremes.wettest, 1);
  EXPECT_EQ(extremes.complete, 1);
}

}  // namespace
}  // namespace vetra
