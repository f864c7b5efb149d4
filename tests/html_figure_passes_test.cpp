// The passes that make several views of a series at once against the views
// made one at a time: the same columns, sums and ranges, to the bit, on
// series with gaps, infinities, both zeros, negatives, subnormals, ties and
// constants, of every length about the column counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "html/axis_ticks.h"
#include "html/figure_series.h"
#include "html/location_series.h"
#include "store/pair_rule.h"
#include "store/series_store.h"

namespace vetra {
namespace {

// Runs each combined pass over deliberately awkward series and compares the result with that of
// the functions that make one view at a time. awkward_series() feeds the column and duration tests
// directly and, through thin_cases(), the scatter and first-extreme tests; the location and axis
// tests build their own input. Columns, curve flows and scatter points are compared as bit
// patterns, because == takes 0 for -0 and rejects a NaN against itself. Output objects, samplers
// and thinners are reused from case to case, so anything left over from an earlier series shows up
// as a difference in a later one.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

struct Series {
  std::string name;
  std::vector<float> values;
};

// Values drawn from `pool`, each picked at random.
std::vector<float> drawn_from(const std::vector<float>& pool, size_t size, uint32_t seed) {
  // The seed fixes the generator's numbers, but the standard leaves open how a distribution turns
  // them into values, so another standard library may draw another series. Tests therefore compare
  // two computations on the drawn series and hold no stored results of it.
  std::mt19937 random(seed);
  // Both ends of this distribution are inclusive, hence size - 1. An empty pool would wrap that to
  // the largest size_t, so the pool must hold at least one value.
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::vector<float> values(size);
  for (float& v : values) v = pool[pick(random)];
  return values;
}

// Flows of a few decades with gaps, some stretches constant and, with
// `negative`, some below 0.
std::vector<float> flows(size_t size, uint32_t seed, bool negative) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::lognormal_distribution<float> flow(1.0f, 1.5f);
  std::vector<float> values(size);
  float level = 1.0f;
  for (float& v : values) {
    // In about 30 % of the points the level stays as it was, which makes runs of equal values and
    // so ties for the least and greatest of a column.
    if (percent(random) < 70) level = flow(random);
    // The gap replaces this point's value but not the level, so a constant stretch goes on after a
    // NaN in its middle.
    v = percent(random) < 5 ? kNaN : level;
    // Flips this point only; the next one starts from the positive level again. Without `negative`
    // no number is drawn here, so one seed gives different series for the two settings, not the
    // same series with signs changed.
    if (negative && percent(random) < 10) v = -v;
  }
  return values;
}

std::vector<Series> awkward_series() {
  // 1e-38f lies below the least normal float, about 1.18e-38, so it is subnormal like kTiny but
  // has many significant bits. 2.5f stands in the pool twice, which makes it the likeliest tie.
  const std::vector<float> awkward = {kNaN, kInf,  -kInf,  0.0f, -0.0f, -3.5f, kTiny, -kTiny,
                                      kMax, -kMax, 1e-38f, 2.5f, 2.5f,  7.0f,  1e30f, 0.001f};
  const std::vector<float> ties = {0.0f, -0.0f, 1.0f, 1.0f, -1.0f, 2.0f, kNaN};
  std::vector<Series> series = {
      {"empty", {}},
      {"one value", {3.5f}},
      {"one gap", {kNaN}},
      {"one zero", {0.0f}},
      {"one negative zero", {-0.0f}},
      {"one infinity", {kInf}},
      {"one negative infinity", {-kInf}},
      {"one negative", {-2.0f}},
      {"one subnormal", {kTiny}},
      {"constant", std::vector<float>(30000, 2.5f)},
      {"constant zeros of both signs", drawn_from({0.0f, -0.0f}, 1000, 3)},
      {"zeros and negatives", drawn_from({0.0f, -0.0f, -1.0f, -0.0f}, 2000, 4)},
      {"gaps only", std::vector<float>(777, kNaN)},
      {"infinities only", std::vector<float>(600, kInf)},
      {"negative infinities only", std::vector<float>(600, -kInf)},
      {"greatest floats", drawn_from({kMax, -kMax, kMax}, 30000, 5)},
      {"ties", drawn_from(ties, 5000, 6)},
      {"flows", flows(30000, 7, false)},
      {"flows with negatives", flows(30000, 8, true)},
  };
  // Lengths just below, at and just above 140, 260 and 520, the counts of the first entry of
  // kCounts. With 520 columns, 519 values get a column each, while of 521 values the last column
  // holds two. The length is also the seed, so a longer series is not a shorter one continued.
  for (const size_t size : {2, 3, 4, 5, 139, 140, 141, 259, 260, 261, 519, 520, 521, 1001, 30000})
    series.push_back({"awkward of " + std::to_string(size),
                      drawn_from(awkward, size, static_cast<uint32_t>(size))});
  return series;
}

// Counts that do not divide the lengths, a single column, and equal counts for all three views.
// The entry with 0 and -4 asks only that the combined pass treats such counts as the single views
// do, whatever they make of them.
const ColumnCounts kCounts[] = {{520, 260, 140}, {7, 3, 5},       {1, 1, 1},
                                {0, -4, 1000},   {600, 600, 600}, {3, 7, 2}};

// Equal to the bit; both absent alike.
void expect_same_columns(const std::vector<ColumnExtent>& got,
                         const std::vector<ColumnExtent>& expected) {
  // A fatal failure leaves this helper and not the calling test. It is needed before the loop,
  // which indexes both vectors by the length of got.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].present, expected[c].present) << "column " << c;
    // An absent column has no values to draw, so what first and second hold there is left open and
    // not compared.
    if (!expected[c].present) continue;
    // Compared as integers so that a column whose first extreme is -0 does not pass for one with
    // 0. The message prints the floats, as the bit patterns alone would be hard to read.
    EXPECT_EQ(std::bit_cast<uint32_t>(got[c].first), std::bit_cast<uint32_t>(expected[c].first))
        << "column " << c << ": " << got[c].first << " for " << expected[c].first;
    EXPECT_EQ(std::bit_cast<uint32_t>(got[c].second), std::bit_cast<uint32_t>(expected[c].second))
        << "column " << c << ": " << got[c].second << " for " << expected[c].second;
  }
}

void expect_one_at_a_time(std::span<const float> line, ColumnCounts counts,
                          const LineColumns& got) {
  {
    SCOPED_TRACE("the line in columns");
    expect_same_columns(got.wide, min_max_columns(line, counts.wide));
  }
  {
    SCOPED_TRACE("its positive values in columns");
    expect_same_columns(got.positive, positive_min_max_columns(line, counts.positive));
  }
  {
    SCOPED_TRACE("its running sums");
    // Starting from -1 means that a total left unwritten, say for an empty line, differs from a
    // sum of 0 and is noticed.
    double total = -1;
    expect_same_columns(got.sums, running_sum_columns(line, counts.sums, total));
    EXPECT_EQ(std::bit_cast<uint64_t>(got.total), std::bit_cast<uint64_t>(total));
  }
  // Plain equality is enough for the range: positive values have no second zero to confuse. It
  // also means that neither end may be NaN for a line without positive values, since NaN would not
  // equal itself.
  const PositiveRange range = positive_range(line);
  EXPECT_EQ(got.least_positive, range.least);
  EXPECT_EQ(got.greatest_positive, range.greatest);
}

TEST(LineColumns, OnePassAsEachViewOnItsOwn) {
  LineColumns got;  // reused, as a report reuses it
  for (const Series& series : awkward_series())
    for (const ColumnCounts& counts : kCounts) {
      SCOPED_TRACE(testing::Message() << series.name << ", columns " << counts.wide << " "
                                      << counts.positive << " " << counts.sums);
      // got still holds the columns of the case before, perhaps more of them and from a longer
      // series. The pass has to replace them; appending, or leaving a tail, fails at the
      // comparison of sizes.
      line_columns(series.values, counts, got);
      expect_one_at_a_time(series.values, counts, got);
    }
}

TEST(LineColumns, TwoLinesSideBySideAsEachOnItsOwn) {
  LineColumns first, second;
  for (const Series& series : awkward_series()) {
    // The second line: the first backwards, or of another kind.
    std::vector<float> other(series.values.rbegin(), series.values.rend());
    // Reversal alone would keep the least and greatest value of the whole line. Changing the sign
    // of values 0, 3, 6 and so on also moves the extremes and swaps zeros of both signs, so a
    // result taken from the wrong line does not match.
    for (size_t k = 0; k < other.size(); k += 3) other[k] = -other[k];
    for (const ColumnCounts& counts : kCounts) {
      SCOPED_TRACE(testing::Message() << series.name << ", columns " << counts.wide << " "
                                      << counts.positive << " " << counts.sums);
      line_columns(series.values, other, counts, first, second);
      {
        SCOPED_TRACE("first");
        expect_one_at_a_time(series.values, counts, first);
      }
      {
        SCOPED_TRACE("second");
        expect_one_at_a_time(other, counts, second);
      }
    }
  }
  // Lines of two lengths: each on its own.
  const std::vector<float> longer = flows(3000, 9, true), shorter = flows(700, 10, false);
  // Column borders follow from the length: with 520 columns, column 1 begins at point 5 of 3000
  // but at point 1 of 700. Borders worked out for one line therefore cannot serve the other.
  line_columns(longer, shorter, kCounts[0], first, second);
  expect_one_at_a_time(longer, kCounts[0], first);
  expect_one_at_a_time(shorter, kCounts[0], second);
}

}  // namespace
}  // namespace vetra

namespace vetra {
namespace {

// A curve sampled with the range of its flows known, as sampled without.
TEST(DurationSampler, WithTheRangeKnownAsWithout) {
  DurationSampler with, without;
  // One level leaves no distance between a first and a last rank to divide, and 40000 is more than
  // the 30000 values of the longest series, so there every positive flow is sampled. Both samplers
  // live through all the cases and must give the same curve whatever they sampled before.
  for (const Series& series : awkward_series())
    for (const int32_t levels : {1, 2, 3, 300, 40000}) {
      SCOPED_TRACE(testing::Message() << series.name << ", " << levels << " levels");
      const PositiveRange range = positive_range(series.values);
      // The range has to be that of the same series. Series without any positive value come
      // through here too, so the sampler must also accept what positive_range gives for them.
      const DurationCurve got = with.sample(series.values, levels, range.least, range.greatest);
      const DurationCurve expected = without.sample(series.values, levels);
      EXPECT_EQ(got.positive, expected.positive);
      EXPECT_EQ(got.not_positive, expected.not_positive);
      EXPECT_EQ(got.not_finite, expected.not_finite);
      // Both lengths are checked before the loop, which runs over got.flow but indexes the
      // exceedances and the expected curve as well.
      ASSERT_EQ(got.flow.size(), expected.flow.size());
      ASSERT_EQ(got.exceedance.size(), expected.exceedance.size());
      for (size_t k = 0; k < got.flow.size(); ++k) {
        EXPECT_EQ(std::bit_cast<uint32_t>(got.flow[k]), std::bit_cast<uint32_t>(expected.flow[k]));
        EXPECT_EQ(got.exceedance[k], expected.exceedance[k]);
      }
    }
}

}  // namespace
}  // namespace vetra

namespace vetra {
namespace {

// Compares point by point, so the order counts as well as the choice: two thinners that keep the
// same pairs in another order fail here.
void expect_same_points(const ThinnedScatter& got, const ThinnedScatter& expected) {
  EXPECT_EQ(got.finite_pairs, expected.finite_pairs);
  ASSERT_EQ(got.points.size(), expected.points.size());
  for (size_t k = 0; k < got.points.size(); ++k) {
    EXPECT_EQ(std::bit_cast<uint32_t>(got.points[k].observed),
              std::bit_cast<uint32_t>(expected.points[k].observed))
        << "point " << k;
    EXPECT_EQ(std::bit_cast<uint32_t>(got.points[k].simulated),
              std::bit_cast<uint32_t>(expected.points[k].simulated))
        << "point " << k;
  }
}

// Lines as a location has them: NaN at the same points in both (the pairs
// not taken), every other value finite; with `positive`, every value above
// 0, with ties of the least and greatest and values whose pseudo logarithms
// are equal.
std::pair<std::vector<float>, std::vector<float>> location_lines(size_t size, uint32_t seed,
                                                                 bool positive) {
  // The neighbouring seed gives the second line its own gaps and runs, so the two lines are
  // unrelated until the loop below joins their gaps.
  std::vector<float> observed = flows(size, seed, !positive);
  std::vector<float> simulated = flows(size, seed + 1, !positive);
  for (size_t k = 0; k < size; ++k) {
    // A gap in either line becomes a gap in both. The lines after this one write finite values
    // into both lines at a point, so they may fill a gap but cannot leave half of one.
    if (std::isnan(observed[k]) || std::isnan(simulated[k])) observed[k] = simulated[k] = kNaN;
    if (k % 997 == 5) observed[k] = simulated[k] = positive ? 1e-3f : -40.0f;
    // The float below 3e6 is 2999999.75, and both round to the same pseudo logarithm. Unless a
    // drawn flow is greater, the observed line has its greatest value first at point 7 and the
    // simulated line at point 9, while by pseudo logarithm both lines have theirs at point 7. A
    // search that mixes up the two orders thus finds the wrong point.
    if (k % 1999 == 7) observed[k] = 3e6f, simulated[k] = std::nextafter(3e6f, 0.0f);
    if (k % 1999 == 9) observed[k] = std::nextafter(3e6f, 0.0f), simulated[k] = 3e6f;
  }
  return {observed, simulated};
}

// A pair of lines with what may be assumed of them. `known` needs gaps at the same points in both
// lines and finite values elsewhere; `known_log` needs every value above 0 besides, and is set
// only together with `known`.
struct ThinCase {
  std::string name;
  std::vector<float> observed, simulated;
  bool known, known_log;  // the extremes known from the columns
};

std::vector<ThinCase> thin_cases() {
  std::vector<ThinCase> cases;
  for (const Series& series : awkward_series()) {
    std::vector<float> other(series.values.rbegin(), series.values.rend());
    for (size_t k = 0; k < other.size(); k += 3) other[k] = other[k] * 0.5f + 1.0f;
    // The reversed line has its gaps at other points than the first, and infinities occur, so the
    // least or greatest value of one line may belong to a pair that is not taken. Extremes read
    // from a single line's columns would be wrong here, hence both flags are false.
    cases.push_back({series.name, series.values, other, false, false});
  }
  for (const size_t size : {1001, 4000, 30000}) {
    const auto [observed, simulated] = location_lines(size, static_cast<uint32_t>(size), true);
    cases.push_back({"flows above 0 of " + std::to_string(size), observed, simulated, true, true});
    // location_lines uses its seed and the one after it, so adding 2 keeps these two lines apart
    // from the two above.
    const auto [low_o, low_s] = location_lines(size, static_cast<uint32_t>(size) + 2, false);
    cases.push_back({"flows with negatives of " + std::to_string(size), low_o, low_s, true, false});
  }
  cases.push_back({"one pair", {2.0f}, {3.0f}, true, true});
  cases.push_back(
      {"constant", std::vector<float>(5000, 4.0f), std::vector<float>(5000, 4.0f), true, true});
  return cases;
}

// Both plots thinned in one pass as each on its own: with the extremes
// looked for, and, where a location's lines let them be, found from the
// columns.
TEST(ThinScatter, BothPlotsInOnePassAsEachOnItsOwn) {
  ScatterThinner linear, log, alone;
  LineColumns observed_columns, simulated_columns;
  std::vector<float> observed_logs, simulated_logs;
  // The ranges include one narrower than the data, so that many pairs fall outside it, and one of
  // no width at all. With a single cell little more than the first pair and the extremes can
  // remain, which shows whether the extremes are added alike.
  struct Grid {
    double low, high, log_low, log_high;
    int32_t cells;
  } grids[] = {
      {-5, 110, -10, 10, 125}, {0, 1, -150, 130, 7}, {2, 2, 0, 0, 1}, {0, 5e6, -3, 23, 60}};
  for (const ThinCase& c : thin_cases())
    for (const Grid& grid : grids) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << grid.cells << " cells");
      line_columns(c.observed, c.simulated, {520, 260, 140}, observed_columns, simulated_columns);
      // The order is observed least, observed greatest, simulated least, simulated greatest: e < 2
      // picks the line, an odd e the greatest value. Both arrays must keep this order, as the
      // thinner gets them without names.
      size_t extremes[4], log_extremes[4];
      for (int e = 0; e < 4; ++e) {
        const std::vector<float>& line = e < 2 ? c.observed : c.simulated;
        const LineColumns& columns = e < 2 ? observed_columns : simulated_columns;
        extremes[e] = first_extreme_at(line, columns.wide, e % 2 == 1, false);
        // Worked out in every case, but handed to the thinner only where known_log holds;
        // elsewhere a line may have values without a logarithm.
        log_extremes[e] = first_extreme_at(line, columns.wide, e % 2 == 1, true);
      }
      for (const bool known : {false, true}) {
        if (known && !c.known) continue;
        SCOPED_TRACE(known ? "extremes known" : "extremes looked for");
        // Fills two thinners in one call, linear with the plot of the flows and log with that of
        // their pseudo logarithms. A null pointer leaves the search for the extremes to the
        // thinner, and with negative flows this may be so for the log-log plot alone.
        linear.thin_with_log(log, c.observed, c.simulated, grid.low, grid.high, grid.log_low,
                             grid.log_high, grid.cells, known ? &extremes : nullptr,
                             known && c.known_log ? &log_extremes : nullptr);
        {
          SCOPED_TRACE("linear");
          expect_same_points(linear.result(),
                             alone.thin(c.observed, c.simulated, grid.low, grid.high, grid.cells));
        }
        {
          SCOPED_TRACE("log-log");
          // Values that are 0, negative or not finite become NaN, so the thinner on its own leaves
          // their pairs out. The combined pass has to drop the same pairs from the log-log plot
          // while the linear one keeps those that are finite.
          pseudo_log2_of(c.observed, observed_logs);
          pseudo_log2_of(c.simulated, simulated_logs);
          expect_same_points(log.result(), alone.thin(observed_logs, simulated_logs, grid.log_low,
                                                      grid.log_high, grid.cells));
        }
      }
    }
}

// The first point holding a line's least and greatest value, and least and
// greatest pseudo logarithm, found in its columns as a look at every point
// finds it.
TEST(FirstExtreme, FromTheColumnsAsFromEveryPoint) {
  for (const ThinCase& c : thin_cases())
    for (const std::vector<float>* line : {&c.observed, &c.simulated})
      for (const int32_t columns : {520, 7, 1}) {
        const std::vector<ColumnExtent> extents = min_max_columns(*line, columns);
        for (const bool pseudo_log : {false, true}) {
          if (pseudo_log && !c.known_log) continue;
          SCOPED_TRACE(testing::Message()
                       << c.name << (line == &c.observed ? ", observed, " : ", simulated, ")
                       << columns << " columns" << (pseudo_log ? ", pseudo logarithms" : ""));
          const auto key = [&](float v) { return pseudo_log ? pseudo_log2(v) : v; };
          const std::vector<float>& v = *line;
          // The line's length stands for no point found. An empty line, or one of gaps only, must
          // therefore give its length for both extremes.
          size_t least = v.size(), greatest = v.size();
          for (size_t k = 0; k < v.size(); ++k) {
            if (std::isnan(v[k])) continue;
            // The strict comparison keeps the first of equal keys, and 0 and -0 count as equal.
            // The keys, not the flows, are compared: two flows that differ may share a pseudo
            // logarithm, and then the earlier wins.
            if (least == v.size() || key(v[k]) < key(v[least])) least = k;
            if (greatest == v.size() || key(v[k]) > key(v[greatest])) greatest = k;
          }
          EXPECT_EQ(first_extreme_at(v, extents, false, pseudo_log), least);
          EXPECT_EQ(first_extreme_at(v, extents, true, pseudo_log), greatest);
        }
      }
}

}  // namespace
}  // namespace vetra

namespace vetra {
namespace {

// Positions on an axis mapped with the ends' logarithms taken once, as
// axis_position has them, to the bit: linear and log axes, values inside,
// outside, at the ends, 0, negative, not finite.
std::vector<uint32_t> bits(const std::vector<float>& values) {
  // Comparing float vectors directly would fail at each gap, as NaN is unequal to itself, and
  // would let 0 pass for -0. As integers the gaps match when their bits do.
  std::vector<uint32_t> result;
  for (float v : values) result.push_back(std::bit_cast<uint32_t>(v));
  return result;
}

// The series of a block of four locations, taken four side by side, as each
// taken on its own (a block of one): the same pairs, lines and ranges under
// the legacy rule and with the missing pairs marked, at stations and
// reservoirs, with negative, zero, NaN and infinite observed values.
TEST(LocationSeries, FourSideBySideAsEachOnItsOwn) {
  const int32_t locations = 4, points = 203;
  SeriesStore store(locations, points);
  std::mt19937_64 random(17);
  std::uniform_real_distribution<float> flow(-2.0f, 10.0f);
  for (int32_t j = 1; j <= points; ++j)
    for (int32_t i = 1; i <= locations; ++i) {
      float o = flow(random);
      // Where several of these conditions hold, the last assignment wins. At j = i all three do,
      // so the observed value there is -Inf, and the simulated one below is Inf at the same point.
      if (j % 13 == i) o = kNaN;
      if (j % 29 == i) o = 0.0f;
      if (j % 31 == i) o = -kInf;
      store.ACT(i, j) = o;
      store.SIM(i, j) = j % 17 == i ? kInf : flow(random);
    }
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "legacy");
    // The leading 2 parts the locations into two kinds, 1 and 2 against 3 and 4. The recount below
    // passes i > 2 to the rule for the same split, so the two must be changed together.
    const StatisticsScope scope{2, locations, points, 1, marked};
    std::vector<LocationSeries> four(4);
    // The size of the vector sets how many locations are taken, counting up from the one given:
    // four from location 1 here, one from location i below.
    take_location_series(store, scope, 1, four);
    for (int32_t i = 1; i <= locations; ++i) {
      std::vector<LocationSeries> one(1);
      take_location_series(store, scope, i, one);
      const LocationSeries& a = four[static_cast<size_t>(i - 1)];
      const LocationSeries& b = one[0];
      EXPECT_EQ(a.pairs, b.pairs) << i;
      EXPECT_EQ(a.observed_not_finite, b.observed_not_finite) << i;
      EXPECT_EQ(a.simulated_not_finite, b.simulated_not_finite) << i;
      EXPECT_EQ(a.observed_range.min, b.observed_range.min) << i;
      EXPECT_EQ(a.observed_range.max, b.observed_range.max) << i;
      EXPECT_EQ(bits(a.observed_line), bits(b.observed_line)) << i;
      EXPECT_EQ(bits(a.simulated_line), bits(b.simulated_line)) << i;
      // The pairs the statistics take, by the rule.
      int32_t pairs = 0;
      // Counts once more straight from the store by the rule itself. The comparisons above would
      // still hold if both ways of taking the series made the same mistake.
      for (int32_t j = 1; j <= points; ++j) pairs += pair_counts(store.ACT(i, j), i > 2, marked);
      EXPECT_EQ(b.pairs, pairs) << i;
    }
  }
}

TEST(AxisMap, AsAxisPosition) {
  const AxisTicks axes[] = {linear_ticks(0, 100), linear_ticks(-3.7, 12.2),
                            linear_ticks(5, 5),   log_ticks(0.001, 5000),
                            log_ticks(3, 3),      log_ticks(1e-30, 1e30)};
  // Zeros of both signs and negative values have no place on a log axis, 1e-31 and 1e300 lie
  // beyond each log axis here, and the list ends with the least subnormal double.
  const double values[] = {0,
                           -0.0,
                           1e-3,
                           0.5,
                           1,
                           2.5,
                           7.1e-4,
                           99.99,
                           100,
                           -12,
                           5e3,
                           1e-31,
                           3.3e29,
                           1e300,
                           -1e300,
                           kInf,
                           -kInf,
                           kNaN,
                           std::numeric_limits<double>::denorm_min()};
  // Pixel ends that run downwards as for a y axis, upwards, over no length, and from a negative
  // fraction to a large value.
  const double ends[][2] = {{290, 40}, {62, 342}, {0, 0}, {-5.5, 1e5}};
  for (const AxisTicks& axis : axes)
    for (const auto& end : ends) {
      const AxisMap map(axis, end[0], end[1]);
      for (const double value : values) {
        SCOPED_TRACE(testing::Message() << "axis " << axis.low << " to " << axis.high
                                        << (axis.log ? " (log)" : "") << ", value " << value);
        const double expected = axis_position(axis, value, end[0], end[1]);
        // Only being NaN is asked for, since two ways of reaching a NaN may leave different bits
        // in it. Other positions must agree in each bit.
        if (std::isnan(expected))
          EXPECT_TRUE(std::isnan(map(value)));
        else
          EXPECT_EQ(std::bit_cast<uint64_t>(map(value)), std::bit_cast<uint64_t>(expected));
      }
    }
}

}  // namespace
}  // namespace vetra
