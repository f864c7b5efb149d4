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

#include "html/figure_series.h"

namespace vetra {
namespace {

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
  std::mt19937 random(seed);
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
    if (percent(random) < 70) level = flow(random);
    v = percent(random) < 5 ? kNaN : level;
    if (negative && percent(random) < 10) v = -v;
  }
  return values;
}

std::vector<Series> awkward_series() {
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
  for (const size_t size : {2, 3, 4, 5, 139, 140, 141, 259, 260, 261, 519, 520, 521, 1001, 30000})
    series.push_back({"awkward of " + std::to_string(size),
                      drawn_from(awkward, size, static_cast<uint32_t>(size))});
  return series;
}

const ColumnCounts kCounts[] = {{520, 260, 140}, {7, 3, 5},       {1, 1, 1},
                                {0, -4, 1000},   {600, 600, 600}, {3, 7, 2}};

// Equal to the bit; both absent alike.
void expect_same_columns(const std::vector<ColumnExtent>& got,
                         const std::vector<ColumnExtent>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].present, expected[c].present) << "column " << c;
    if (!expected[c].present) continue;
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
    double total = -1;
    expect_same_columns(got.sums, running_sum_columns(line, counts.sums, total));
    EXPECT_EQ(std::bit_cast<uint64_t>(got.total), std::bit_cast<uint64_t>(total));
  }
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
      line_columns(series.values, counts, got);
      expect_one_at_a_time(series.values, counts, got);
    }
}

TEST(LineColumns, TwoLinesSideBySideAsEachOnItsOwn) {
  LineColumns first, second;
  for (const Series& series : awkward_series()) {
    // The second line: the first backwards, or of another kind.
    std::vector<float> other(series.values.rbegin(), series.values.rend());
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
  for (const Series& series : awkward_series())
    for (const int32_t levels : {1, 2, 3, 300, 40000}) {
      SCOPED_TRACE(testing::Message() << series.name << ", " << levels << " levels");
      const PositiveRange range = positive_range(series.values);
      const DurationCurve got = with.sample(series.values, levels, range.least, range.greatest);
      const DurationCurve expected = without.sample(series.values, levels);
      EXPECT_EQ(got.positive, expected.positive);
      EXPECT_EQ(got.not_positive, expected.not_positive);
      EXPECT_EQ(got.not_finite, expected.not_finite);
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
