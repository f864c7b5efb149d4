// Worked examples of the statistics phase (pair accumulation, per-location
// metrics, Garrick's efficiency), and the tests that the single-precision
// products are rounded before they are added (no fused multiply-add).
//
// The runs mix stations and reservoirs inside one block of four lanes
// (NFLOW = 3 and NLOC = 7, for instance) and use location counts that are not
// multiples of four. Every value is compared bit for bit; NaN matches NaN.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "literal_statistics.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"
#include "table_names.h"

namespace vetra {
namespace {

using testing::bits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();  // bits 0x00000001

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }
float sq(float x) { return x * x; }

std::string describe(float x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(x), bits(x));
  return text;
}

// Equal bits, or NaN on both sides.
::testing::AssertionResult same_float(float expected, float actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (bits(expected) == bits(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << describe(expected) << ", got " << describe(actual);
}

// ---------------------------------------------------------------------------
// Runs

// Observed and simulated value of one point.
struct Pair {
  float act;
  float sim;
};
using Series = std::vector<Pair>;  // points 1, 2, ...

// The series of one location; points after the last are never stored and
// read 0.0.
struct Located {
  int32_t location;
  Series points;
};

struct StatisticsRun {
  std::unique_ptr<SeriesStore> store;
  std::unique_ptr<LocationTables> tables;
};

// Table `name` of location i (1-based); NUMVALUES converted to float.
float table_value(const LocationTables& t, std::string_view name, int32_t i) {
  if (name == "NUMVALUES") return static_cast<float>(t.NUMVALUES[i - 1]);
  for (const NamedTable& named : kFloatTables)
    if (named.name == name) return (t.*named.table)[i - 1];
  ADD_FAILURE() << "no table " << name;
  return kNaN;
}

// Fills a store (of NFLOW locations at least) with `data` and runs the statistics on
// fresh (zero) tables. Every entry above NLOC must stay 0.0.
StatisticsRun run_statistics(const StatisticsScope& scope, const std::vector<Located>& data) {
  int32_t locations = std::max(scope.NFLOW, scope.NLOC);
  int32_t points = scope.NDATAPTS;
  for (const Located& located : data) {
    locations = std::max(locations, located.location);
    points = std::max(points, static_cast<int32_t>(located.points.size()));
  }
  StatisticsRun run{std::make_unique<SeriesStore>(locations, points),
                    std::make_unique<LocationTables>()};
  for (const Located& located : data) {
    for (size_t k = 0; k < located.points.size(); ++k) {
      const int32_t j = static_cast<int32_t>(k) + 1;
      run.store->ACT(located.location, j) = located.points[k].act;
      run.store->SIM(located.location, j) = located.points[k].sim;
    }
  }
  compute_statistics(*run.store, scope, *run.tables);
  for (int32_t i = std::max(scope.NLOC, 0) + 1; i <= kMaxLocations; ++i) {
    EXPECT_EQ(run.tables->NUMVALUES[i - 1], 0) << "NUMVALUES above NLOC, location " << i;
    for (const NamedTable& named : kFloatTables)
      EXPECT_EQ(bits((*run.tables.*named.table)[i - 1]), 0u)
          << named.name << " above NLOC, location " << i;
  }
  return run;
}

// One expected value: table `table` of location `location`.
struct Expect {
  int32_t location;
  std::string_view table;
  float value;
};

void expect_values(const LocationTables& t, std::span<const Expect> expects) {
  for (const Expect& e : expects)
    EXPECT_TRUE(same_float(e.value, table_value(t, e.table, e.location)))
        << e.table << "(" << e.location << ")";
}

// The same expected values at several locations.
std::vector<Expect> at_locations(std::initializer_list<int32_t> locations,
                                 std::initializer_list<std::pair<std::string_view, float>> values) {
  std::vector<Expect> expects;
  for (int32_t i : locations)
    for (const auto& [table, value] : values) expects.push_back({i, table, value});
  return expects;
}

// ---------------------------------------------------------------------------
// Pair accumulation

const Series kThreePairs = {{2.0f, 3.0f}, {0.0f, 5.0f}, {4.0f, 2.0f}};

TEST(PairAccumulation, WorkedExampleAtStationsAndReservoirs) {
  // Location 3 is the last station of block 1, location 4 the first reservoir
  // beside it; location 7 is a reservoir in block 2.
  const Series other = {{1.5f, 1.0f}, {-3.0f, 2.0f}, {8.0f, 9.5f}};
  const StatisticsRun run =
      run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 3, .INTERVAL = 1}, {{1, other},
                                                                             {2, other},
                                                                             {3, kThreePairs},
                                                                             {4, kThreePairs},
                                                                             {5, other},
                                                                             {6, other},
                                                                             {7, kThreePairs}});
  const std::vector<Expect> station = at_locations({3}, {{"NUMVALUES", 2},
                                                         {"SUMACT", 6.0f},
                                                         {"SUMSIM", 5.0f},
                                                         {"SUMSA", -1.0f},
                                                         {"SUMSASQR", 5.0f},
                                                         {"SUMABSSA", 3.0f}});
  const std::vector<Expect> reservoir = at_locations({4, 7}, {{"NUMVALUES", 3},
                                                              {"SUMACT", 6.0f},
                                                              {"SUMSIM", 10.0f},
                                                              {"SUMSA", 4.0f},
                                                              {"SUMSASQR", 30.0f},
                                                              {"SUMABSSA", 8.0f}});
  // The other data: (1.5, 1.0) and (8.0, 9.5) at the stations, all three at
  // the reservoirs.
  const std::vector<Expect> others = {
      {1, "NUMVALUES", 2},   {1, "SUMACT", 9.5f},    {1, "SUMSIM", 10.5f},  {1, "SUMSA", 1.0f},
      {1, "SUMSASQR", 2.5f}, {1, "SUMABSSA", 2.0f},  {2, "NUMVALUES", 2},   {2, "SUMACT", 9.5f},
      {2, "SUMSIM", 10.5f},  {5, "NUMVALUES", 3},    {5, "SUMACT", 6.5f},   {5, "SUMSIM", 12.5f},
      {5, "SUMSA", 6.0f},    {5, "SUMSASQR", 27.5f}, {5, "SUMABSSA", 7.0f}, {6, "NUMVALUES", 3},
      {6, "SUMACT", 6.5f},   {6, "SUMSASQR", 27.5f},
  };
  expect_values(*run.tables, station);
  expect_values(*run.tables, reservoir);
  expect_values(*run.tables, others);
}

TEST(PairAccumulation, SumsRunInIncreasingPointOrder) {
  const float big = 16777216.0f;  // 2^24: adding 1.0 to it changes nothing
  const Series big_first = {{big, big}, {1.0f, 1.0f}, {1.0f, 1.0f}};
  const Series big_last = {{1.0f, 1.0f}, {1.0f, 1.0f}, {big, big}};
  const StatisticsRun run =
      run_statistics({.NFLOW = 3, .NLOC = 6, .NDATAPTS = 3, .INTERVAL = 1},
                     {{1, big_first}, {3, big_last}, {4, big_first}, {6, big_last}});
  const std::vector<Expect> expects = {
      // location, table, value
      {1, "SUMACT", 16777216.0f}, {1, "SUMSIM", 16777216.0f}, {3, "SUMACT", 16777218.0f},
      {3, "SUMSIM", 16777218.0f}, {4, "SUMACT", 16777216.0f}, {4, "SUMSIM", 16777216.0f},
      {6, "SUMACT", 16777218.0f}, {6, "SUMSIM", 16777218.0f},
  };
  expect_values(*run.tables, expects);
}

TEST(PairAccumulation, SmallestSubnormalObservedValueCounts) {
  const Series smallest = {{kTiny, 0.0f}, {0.0f, 5.0f}};
  // Two subnormals whose sum is the smallest normal number (bits 0x00800000).
  const Series halves = {{from_bits(0x00400000), 1.0f}, {from_bits(0x00400000), 1.0f}};
  const Series few = {{kTiny, from_bits(0x00000002)}, {from_bits(0x00000003), from_bits(0x2)}};
  const StatisticsRun run = run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 2, .INTERVAL = 1},
                                           {{2, smallest}, {3, few}, {6, halves}, {7, smallest}});
  const std::vector<Expect> expects = {
      {2, "NUMVALUES", 1},
      {2, "SUMACT", kTiny},
      {2, "SUMSIM", 0.0f},
      {2, "SUMSA", -kTiny},
      {2, "SUMSASQR", 0.0f},  // the square underflows to +0.0
      {2, "SUMABSSA", kTiny},
      {2, "ACTAVG", kTiny},
      {2, "DV", -100.0f},
      {2, "APB", 100.0f},
      {2, "RMS", 0.0f},
      {2, "RMS2", 0.0f},
      {2, "BIAS", -kTiny},
      {2, "AMAE", kTiny},
      {3, "NUMVALUES", 2},
      {3, "SUMACT", from_bits(0x00000004)},
      {3, "SUMSIM", from_bits(0x00000004)},
      {3, "SUMSA", 0.0f},
      {3, "ACTAVG", from_bits(0x00000002)},
      {6, "NUMVALUES", 2},
      {6, "SUMACT", from_bits(0x00800000)},
      {6, "ACTAVG", from_bits(0x00400000)},
      {6, "R2", 9.99f},     // both deviations are exactly 0.0
      {7, "NUMVALUES", 2},  // a reservoir takes the (0.0, 5.0) pair too
      {7, "SUMACT", kTiny},
      {7, "SUMSIM", 5.0f},
  };
  expect_values(*run.tables, expects);
}

TEST(PairAccumulation, StationPointsBeyondTheFilledOnesAreLeftOut) {
  // The stations hold 3 points, the reservoir 6; NDATAPTS = 6 covers points
  // 4..6 of the stations, which read 0.0.
  const Series station = {{1.0f, 2.0f}, {2.0f, 2.0f}, {3.0f, 5.0f}};
  const Series reservoir = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f},
                            {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
  const StatisticsRun run = run_statistics({.NFLOW = 2, .NLOC = 3, .NDATAPTS = 6, .INTERVAL = 2},
                                           {{1, station}, {2, station}, {3, reservoir}});
  EXPECT_EQ(run.store->ACT(1, 5), 0.0f);
  const std::vector<Expect> expects =
      at_locations({1, 2}, {{"NUMVALUES", 3},
                            {"SUMACT", 6.0f},
                            {"SUMSIM", 9.0f},
                            {"SUMSA", 3.0f},
                            {"SUMSASQR", 5.0f},
                            {"SUMABSSA", 3.0f},
                            {"ACTAVG", 2.0f},
                            {"SIMAVG", 3.0f},
                            {"SUMAASQR", 2.0f},
                            {"SUMSSSQR", 6.0f},
                            {"SUMAASS", 3.0f},
                            // Benchmark over points 1..3, one day of 3 points (mean 2.0).
                            {"SUMGAR", 2.0f},
                            {"GARRICK", 1.0f - 5.0f / 2.0f}});
  expect_values(*run.tables, expects);
  expect_values(*run.tables, std::vector<Expect>{{3, "NUMVALUES", 6}, {3, "SUMACT", 6.0f}});
}

TEST(PairAccumulation, NegativeNresLeavesTheStationsAboveNlocOut) {
  // NFLOW = 5 and NRES = -2: NLOC = 3; stations 4 and 5 hold data but get
  // nothing (run_statistics checks every entry above NLOC for 0.0).
  std::vector<Located> data;
  for (int32_t i = 1; i <= 5; ++i) data.push_back({i, kThreePairs});
  const StatisticsRun run =
      run_statistics({.NFLOW = 5, .NLOC = 3, .NDATAPTS = 3, .INTERVAL = 2}, data);
  expect_values(*run.tables, at_locations({1, 2, 3}, {{"NUMVALUES", 2}, {"SUMACT", 6.0f}}));
  // NLOC below 0: nothing at all.
  run_statistics({.NFLOW = 2, .NLOC = -3, .NDATAPTS = 3, .INTERVAL = 2}, data);
}

// ---------------------------------------------------------------------------
// Per-location metrics

TEST(LocationMetrics, WorkedExampleAtAStationAndAReservoir) {
  const StatisticsRun run = run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 3, .INTERVAL = 1},
                                           {{3, kThreePairs}, {4, kThreePairs}});
  // Station 3: pairs (2, 3) and (4, 2); means 3.0 and 2.5; deviations
  // a = -1, 1 and s = 0.5, -0.5.
  const std::vector<Expect> station = {
      {3, "ACTAVG", 3.0f},
      {3, "SIMAVG", 2.5f},
      {3, "SUMAASS", -1.0f},
      {3, "SUMAASQR", 2.0f},
      {3, "SUMSSSQR", 0.5f},
      {3, "R2", sq((-1.0f / std::sqrt(2.0f)) / std::sqrt(0.5f))},
      {3, "GARRICK", 0.0f},
      {3, "SUMGAR", 0.0f},
      {3, "DV", (-1.0f / 6.0f) * 100.0f},
      {3, "RMS", std::sqrt(5.0f / 2.0f)},
      {3, "RNR", 1.0f - 5.0f / 2.0f},
      {3, "RMS2", std::sqrt(5.0f / 2.0f) / 3.0f},
      {3, "APB", (3.0f / 6.0f) * 100.0f},
      {3, "AMAE", 3.0f / 2.0f},
      {3, "BIAS", -1.0f / 2.0f},
  };
  // Reservoir 4: all three pairs in the means, but the deviation pass takes
  // only the two with a positive observed value.
  const float simavg = 10.0f / 3.0f;
  const float s1 = 3.0f - simavg;
  const float s3 = 2.0f - simavg;
  const float sumaass = (0.0f + 0.0f * s1) + 2.0f * s3;
  const float sumsssqr = (0.0f + s1 * s1) + s3 * s3;
  const std::vector<Expect> reservoir = {
      {4, "ACTAVG", 2.0f},
      {4, "SIMAVG", simavg},
      {4, "SUMAASS", sumaass},
      {4, "SUMAASQR", 4.0f},
      {4, "SUMSSSQR", sumsssqr},
      {4, "R2", sq((sumaass / std::sqrt(4.0f)) / std::sqrt(sumsssqr))},
      {4, "DV", (4.0f / 6.0f) * 100.0f},
      {4, "RMS", std::sqrt(30.0f / 3.0f)},
      {4, "RNR", 1.0f - 30.0f / 4.0f},
      {4, "RMS2", std::sqrt(30.0f / 3.0f) / 2.0f},
      {4, "APB", (8.0f / 6.0f) * 100.0f},
      {4, "AMAE", 8.0f / 3.0f},
      {4, "BIAS", 4.0f / 3.0f},
  };
  expect_values(*run.tables, station);
  expect_values(*run.tables, reservoir);
}

// Every value of a location without pairs.
const std::initializer_list<std::pair<std::string_view, float>> kWithoutPairs = {
    {"NUMVALUES", 0},   {"SUMACT", 0.0f},   {"SUMSIM", 0.0f},  {"SUMSA", 0.0f},
    {"SUMSASQR", 0.0f}, {"SUMABSSA", 0.0f}, {"SUMAASS", 0.0f}, {"SUMAASQR", 0.0f},
    {"SUMSSSQR", 0.0f}, {"SUMGAR", 0.0f},   {"ACTAVG", 0.0f},  {"SIMAVG", 0.0f},
    {"R2", 0.0f},  // never assigned
    {"RMS", -999.0f},   {"RMS2", -kInf},    {"DV", kNaN},      {"RNR", kNaN},
    {"APB", kNaN},      {"AMAE", kNaN},     {"BIAS", kNaN},
};

TEST(LocationMetrics, StationWithoutPairs) {
  for (const int32_t interval : {1, 2}) {
    SCOPED_TRACE("INTERVAL " + std::to_string(interval));
    const Series missing = {{0.0f, 1.0f}, {-1.0f, 2.0f}, {-0.0f, 3.0f}, {kNaN, 4.0f}};
    const Series some = {{1.0f, 2.0f}, {3.0f, 2.0f}, {0.5f, 1.0f}, {2.0f, 2.0f}};
    // Location 2 is never filled: its observed values read 0.0.
    const StatisticsRun run =
        run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 4, .INTERVAL = interval},
                       {{1, missing}, {3, some}, {4, missing}, {5, some}});
    expect_values(*run.tables, at_locations({1, 2}, kWithoutPairs));
    // n = 0: GARRICK = 1 - 0/0 for hourly series.
    const float garrick = interval == 2 ? kNaN : 0.0f;
    expect_values(*run.tables, at_locations({1, 2}, {{"GARRICK", garrick}}));
    // The reservoir takes every pair, missing or not.
    expect_values(*run.tables, std::vector<Expect>{{4, "NUMVALUES", 4}, {5, "NUMVALUES", 4}});
  }
}

TEST(LocationMetrics, NoPointsAnalysed) {
  for (const int32_t interval : {1, 2}) {
    SCOPED_TRACE("INTERVAL " + std::to_string(interval));
    const Series some = {{1.0f, 2.0f}, {3.0f, 2.0f}, {0.5f, 1.0f}};
    std::vector<Located> data;
    for (int32_t i = 1; i <= 7; ++i) data.push_back({i, some});
    const StatisticsRun run =
        run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 0, .INTERVAL = interval}, data);
    expect_values(*run.tables, at_locations({1, 2, 3, 4, 5, 6, 7}, kWithoutPairs));
    const float garrick = interval == 2 ? kNaN : 0.0f;
    expect_values(*run.tables, at_locations({1, 2, 3, 4, 5, 6, 7}, {{"GARRICK", garrick}}));
  }
}

TEST(LocationMetrics, SinglePair) {
  // Stations 2 and 4 have one pair each, at point 2 and point 3.
  const StatisticsRun run = run_statistics({.NFLOW = 4, .NLOC = 5, .NDATAPTS = 3, .INTERVAL = 2},
                                           {{2, {{0.0f, 1.0f}, {5.0f, 7.0f}, {-2.0f, 3.0f}}},
                                            {4, {{0.0f, 0.0f}, {-1.0f, 0.0f}, {5.0f, 5.0f}}},
                                            {5, {{1.0f, 1.0f}, {2.0f, 3.0f}, {4.0f, 4.0f}}}});
  const std::vector<Expect> expects = {
      {2, "NUMVALUES", 1},
      {2, "ACTAVG", 5.0f},
      {2, "SIMAVG", 7.0f},
      {2, "SUMAASS", 0.0f},
      {2, "SUMAASQR", 0.0f},
      {2, "SUMSSSQR", 0.0f},
      {2, "R2", from_bits(0x411FD70A)},
      {2, "RNR", -kInf},
      {2, "RMS", 2.0f},
      {2, "RMS2", 2.0f / 5.0f},
      {2, "DV", (2.0f / 5.0f) * 100.0f},
      {2, "APB", (2.0f / 5.0f) * 100.0f},
      {2, "AMAE", 2.0f},
      {2, "BIAS", 2.0f},
      // The benchmark covers stored point 1 (observed 0.0): SUMGAR = 0.
      {2, "SUMGAR", 0.0f},
      {2, "GARRICK", -kInf},
      {4, "NUMVALUES", 1},
      {4, "R2", from_bits(0x411FD70A)},
      {4, "RNR", kNaN},
      {4, "RMS", 0.0f},
      {4, "GARRICK", kNaN},
  };
  expect_values(*run.tables, expects);
  EXPECT_EQ(bits(kNoSpreadR2), 0x411FD70Au);

  // NDATAPTS = 1: every location has at most one pair.
  const StatisticsRun one =
      run_statistics({.NFLOW = 1, .NLOC = 2, .NDATAPTS = 1, .INTERVAL = 2},
                     {{1, {{3.0f, 1.0f}}}, {2, {{-3.0f, 1.0f}, {7.0f, 7.0f}}}});
  const std::vector<Expect> single = {
      {1, "NUMVALUES", 1},
      {1, "R2", 9.99f},
      {1, "RNR", -kInf},
      {1, "RMS", 2.0f},
      {1, "SUMGAR", 0.0f},
      {1, "GARRICK", -kInf},
      // A negative inflow: counted, but no pair for the deviation pass.
      {2, "NUMVALUES", 1},
      {2, "R2", 0.0f},
      {2, "RNR", -kInf},
      {2, "RMS", 4.0f},
      {2, "ACTAVG", -3.0f},
      {2, "RMS2", 4.0f / -3.0f},
  };
  expect_values(*one.tables, single);
}

TEST(LocationMetrics, PerfectSimulation) {
  const Series station = {
      {1.5f, 1.5f}, {0.0f, 0.0f}, {2.25f, 2.25f}, {7.0f, 7.0f}, {3.125f, 3.125f}};
  const Series reservoir = {{4.0f, 4.0f}, {-1.0f, -1.0f}, {0.0f, 0.0f}, {9.0f, 9.0f}, {2.5f, 2.5f}};
  const StatisticsRun run = run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 5, .INTERVAL = 2},
                                           {{3, station}, {6, reservoir}});
  expect_values(*run.tables, at_locations({3, 6}, {{"DV", 0.0f},
                                                   {"APB", 0.0f},
                                                   {"AMAE", 0.0f},
                                                   {"BIAS", 0.0f},
                                                   {"RMS", 0.0f},
                                                   {"RMS2", 0.0f},
                                                   {"RNR", 1.0f},
                                                   {"SUMSASQR", 0.0f},
                                                   {"GARRICK", 1.0f}}));
  for (const int32_t i : {3, 6}) {
    EXPECT_NEAR(run.tables->R2[i - 1], 1.0f, 4e-7f) << "location " << i;
    EXPECT_GT(run.tables->SUMGAR[i - 1], 0.0f) << "location " << i;
  }
}

TEST(LocationMetrics, NoSpreadGivesTheR2Sentinel) {
  // The observed values vary, the simulated ones are all 3.0: SUMSSSQR = 0.
  const Series constant_simulated = {{1.0f, 3.0f}, {2.0f, 3.0f}, {4.0f, 3.0f}};
  // The simulated values vary, the observed ones are all 2.0: SUMAASQR = 0.
  const Series constant_observed = {{2.0f, 1.0f}, {2.0f, 2.0f}, {2.0f, 4.0f}};
  const StatisticsRun run = run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 3, .INTERVAL = 1},
                                           {{1, constant_simulated},
                                            {2, constant_observed},
                                            {5, constant_simulated},
                                            {6, constant_observed}});
  const float actavg = 7.0f / 3.0f;
  const float sumaasqr = ((0.0f + sq(1.0f - actavg)) + sq(2.0f - actavg)) + sq(4.0f - actavg);
  expect_values(
      *run.tables,
      at_locations({1, 5},
                   {{"SIMAVG", 3.0f}, {"SUMSSSQR", 0.0f}, {"SUMAASQR", sumaasqr}, {"R2", 9.99f}}));
  expect_values(
      *run.tables,
      at_locations({2, 6}, {{"ACTAVG", 2.0f}, {"SUMAASQR", 0.0f}, {"R2", 9.99f}, {"RNR", -kInf}}));
}

TEST(LocationMetrics, ReservoirWithZeroAndNegativeInflows) {
  const Series mixed = {{3.0f, 4.0f}, {0.0f, 1.0f}, {-2.0f, 1.0f}, {5.0f, 4.0f}};
  const StatisticsRun run = run_statistics(
      {.NFLOW = 3, .NLOC = 7, .NDATAPTS = 4, .INTERVAL = 1},
      {{3, mixed},
       {4, {{2.0f, 3.0f}, {-2.0f, -1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}},  // observed sum 0
       {5, mixed},
       {6, {{-1.0f, -1.0f}, {0.0f, 0.0f}, {-2.0f, -2.0f}, {-0.5f, -0.5f}}},
       {7, {{0.0f, 1.0f}, {-1.0f, 1.0f}, {-3.0f, 1.0f}, {-2.0f, 1.0f}}}});
  const std::vector<Expect> expects = {
      // Station 3 takes points 1 and 4 only: means 4.0 and 4.0.
      {3, "NUMVALUES", 2},
      {3, "SUMAASQR", 2.0f},
      {3, "SUMSASQR", 2.0f},
      // Reservoir 5: all four pairs in the first pass, means 1.5 and 2.5;
      // the deviation pass takes points 1 and 4: a = 1.5, 3.5; s = 1.5, 1.5.
      {5, "NUMVALUES", 4},
      {5, "SUMACT", 6.0f},
      {5, "SUMSIM", 10.0f},
      {5, "SUMSA", 4.0f},
      {5, "SUMSASQR", 12.0f},
      {5, "SUMABSSA", 6.0f},
      {5, "ACTAVG", 1.5f},
      {5, "SIMAVG", 2.5f},
      {5, "SUMAASS", 7.5f},
      {5, "SUMAASQR", 14.5f},
      {5, "SUMSSSQR", 4.5f},
      {5, "R2", sq((7.5f / std::sqrt(14.5f)) / std::sqrt(4.5f))},
      {5, "RNR", 1.0f - 12.0f / 14.5f},
      {5, "RMS", std::sqrt(12.0f / 4.0f)},
      // Observed values that sum to 0.0: infinite volume deviation.
      {4, "NUMVALUES", 4},
      {4, "SUMACT", 0.0f},
      {4, "SUMSA", 2.0f},
      {4, "DV", kInf},
      {4, "APB", kInf},
      {4, "ACTAVG", 0.0f},
      {4, "RMS2", kInf},
      // No positive inflow, every difference zero: R2 stays 0.0, RNR 0/0.
      {6, "NUMVALUES", 4},
      {6, "SUMSASQR", 0.0f},
      {6, "SUMAASQR", 0.0f},
      {6, "R2", 0.0f},
      {6, "RNR", kNaN},
      // No positive inflow: R2 stays 0.0 and RNR is -infinity.
      {7, "NUMVALUES", 4},
      {7, "SUMACT", -6.0f},
      {7, "SUMSA", 10.0f},
      {7, "SUMSASQR", 30.0f},
      {7, "SUMAASS", 0.0f},
      {7, "SUMAASQR", 0.0f},
      {7, "SUMSSSQR", 0.0f},
      {7, "R2", 0.0f},
      {7, "RNR", -kInf},
      {7, "ACTAVG", -6.0f / 4.0f},
      {7, "DV", (10.0f / -6.0f) * 100.0f},
      {7, "BIAS", 10.0f / 4.0f},
  };
  expect_values(*run.tables, expects);
}

TEST(LocationMetrics, NotANumber) {
  const Series nan_observed = {{2.0f, 3.0f}, {kNaN, 9.0f}, {4.0f, 2.0f}};
  const Series nan_simulated = {{2.0f, 3.0f}, {1.0f, kNaN}, {4.0f, 2.0f}};
  const StatisticsRun run = run_statistics(
      {.NFLOW = 3, .NLOC = 7, .NDATAPTS = 3, .INTERVAL = 2},
      {{1, nan_observed}, {2, nan_simulated}, {5, nan_observed}, {6, nan_simulated}});
  const float actavg = 7.0f / 3.0f;
  const float sumaasqr = ((0.0f + sq(2.0f - actavg)) + sq(1.0f - actavg)) + sq(4.0f - actavg);
  const std::vector<Expect> expects = {
      // A NaN observed value at a station is a missing observation...
      {1, "NUMVALUES", 2},
      {1, "SUMACT", 6.0f},
      {1, "SUMSIM", 5.0f},
      {1, "SUMSA", -1.0f},
      {1, "SUMSASQR", 5.0f},
      {1, "SUMABSSA", 3.0f},
      {1, "SUMAASQR", 2.0f},
      {1, "RNR", 1.0f - 5.0f / 2.0f},
      // ... but Garrick's benchmark covers stored points 1..2, NaN included.
      {1, "SUMGAR", kNaN},
      {1, "GARRICK", kNaN},
      // A NaN simulated value makes the simulated sums NaN.
      {2, "NUMVALUES", 3},
      {2, "SUMACT", 7.0f},
      {2, "SUMSIM", kNaN},
      {2, "SUMSA", kNaN},
      {2, "SUMSASQR", kNaN},
      {2, "SUMABSSA", kNaN},
      {2, "ACTAVG", actavg},
      {2, "SIMAVG", kNaN},
      {2, "SUMAASS", kNaN},
      {2, "SUMAASQR", sumaasqr},
      {2, "SUMSSSQR", kNaN},
      {2, "R2", 9.99f},  // SUMSSSQR > 0.0 fails for NaN
      {2, "RMS", kNaN},
      {2, "RNR", kNaN},
      {2, "DV", kNaN},
      {2, "BIAS", kNaN},
      // A reservoir takes the NaN observed value; the deviation pass skips it.
      {5, "NUMVALUES", 3},
      {5, "SUMACT", kNaN},
      {5, "SUMSIM", 14.0f},
      {5, "SUMSA", kNaN},
      {5, "ACTAVG", kNaN},
      {5, "SUMAASQR", kNaN},
      {5, "R2", 9.99f},
      {6, "NUMVALUES", 3},
      {6, "SUMSIM", kNaN},
      {6, "SUMAASQR", sumaasqr},
  };
  expect_values(*run.tables, expects);
}

// ---------------------------------------------------------------------------
// Garrick criterion

// Hour h of day k (both 1-based) observes h + 100 (k - 1): each full day's
// mean is exact, and its squared errors sum to 1150 = 24 (24^2 - 1) / 12.
float hourly(int32_t w) { return static_cast<float>(1 + (w - 1) % 24 + 100 * ((w - 1) / 24)); }

// n stored points of `hourly`, simulated one above; points after n are
// missing at a station.
Series hourly_series(int32_t n, int32_t total) {
  Series series;
  for (int32_t w = 1; w <= total; ++w)
    series.push_back(w <= n ? Pair{hourly(w), hourly(w) + 1.0f} : Pair{0.0f, 7.0f});
  return series;
}

struct DaySplitCase {
  const char* what;
  int32_t location;
  int32_t n;     // NUMVALUES
  float SUMGAR;  // closed form
  float SUMSASQR;
};

TEST(Garrick, DaySplits) {
  constexpr int32_t kPoints = 581;
  Series first_missing;  // points 1..5 missing, 6..53 observed as w
  for (int32_t w = 1; w <= kPoints; ++w) {
    const float a = w <= 5 || w > 53 ? 0.0f : static_cast<float>(w);
    first_missing.push_back({a, a + 1.0f});
  }
  Series mixed;  // all 581 points of a reservoir, some negative
  uint32_t state = 12345;
  for (int32_t w = 1; w <= kPoints; ++w) {
    state = state * 1664525u + 1013904223u;
    const float a = static_cast<float>(static_cast<int32_t>(state >> 8) % 2000 - 300) / 7.0f;
    mixed.push_back({a, a * 1.1f + 0.3f});
  }
  const std::vector<Located> data = {{1, hourly_series(48, kPoints)},
                                     {2, hourly_series(30, kPoints)},
                                     {3, hourly_series(10, kPoints)},
                                     {4, hourly_series(0, kPoints)},
                                     {5, first_missing},
                                     {6, hourly_series(kPoints, kPoints)},
                                     {7, mixed}};
  const DaySplitCase cases[] = {
      // what, location, n, SUMGAR, SUMSASQR
      {"n = 48: two days of 24", 1, 48, 2.0f * 1150.0f, 48.0f},
      {"n = 30: 24 points, then 6 (101..106, mean 103.5)", 2, 30, 1150.0f + 17.5f, 30.0f},
      {"n = 10: one day of 10 (1..10, mean 5.5)", 3, 10, 82.5f, 10.0f},
      {"n = 0: nothing summed", 4, 0, 0.0f, 0.0f},
      // Day 1 is points 1..24 (five of them 0.0, mean 285/24), day 2 points
      // 25..48 (mean 36.5); points 49..53 count in SUMSASQR only.
      {"first points missing, n = 48", 5, 48, 1460.625f + 1150.0f, 48.0f},
      {"n = 581: 24 days of 24, then 5", 6, 581, 24.0f * 1150.0f + 10.0f, 581.0f},
  };
  const StatisticsRun run =
      run_statistics({.NFLOW = 5, .NLOC = 7, .NDATAPTS = kPoints, .INTERVAL = 2}, data);
  const LocationTables& t = *run.tables;
  for (const DaySplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t i = c.location;
    EXPECT_EQ(t.NUMVALUES[i - 1], c.n);
    EXPECT_TRUE(same_float(c.SUMSASQR, t.SUMSASQR[i - 1]));
    EXPECT_TRUE(same_float(c.SUMGAR, t.SUMGAR[i - 1]));
    EXPECT_TRUE(same_float(1.0f - (c.SUMSASQR / c.SUMGAR), t.GARRICK[i - 1]));
  }
  auto literal = std::make_unique<LocationTables>();
  literal_statistics(*run.store, {.NFLOW = 5, .NLOC = 7, .NDATAPTS = kPoints, .INTERVAL = 2},
                     *literal);
  for (const Located& located : data) {
    const int32_t i = located.location;
    SCOPED_TRACE("literal computation, location " + std::to_string(i));
    EXPECT_TRUE(same_float(literal->SUMGAR[i - 1], t.SUMGAR[i - 1]));
    EXPECT_TRUE(same_float(literal->GARRICK[i - 1], t.GARRICK[i - 1]));
  }
  EXPECT_TRUE(same_float(kNaN, t.GARRICK[3]));  // n = 0
  EXPECT_EQ(t.NUMVALUES[6], kPoints);

  // Every interval but 2: GARRICK = 0.0, SUMGAR stays 0.0, whatever the data.
  for (const int32_t interval : {1, 0, 3}) {
    SCOPED_TRACE("INTERVAL " + std::to_string(interval));
    const StatisticsRun other =
        run_statistics({.NFLOW = 5, .NLOC = 7, .NDATAPTS = kPoints, .INTERVAL = interval}, data);
    for (int32_t i = 1; i <= 7; ++i) {
      EXPECT_EQ(bits(other.tables->GARRICK[i - 1]), 0u) << "location " << i;
      EXPECT_EQ(bits(other.tables->SUMGAR[i - 1]), 0u) << "location " << i;
    }
  }
}

TEST(Garrick, ExactDailyMeansAndPerfectSimulations) {
  Series constant_days, perfect;
  for (int32_t w = 1; w <= 48; ++w) {
    const float day_value = w <= 24 ? 5.0f : 9.0f;
    constant_days.push_back({day_value, day_value + 1.0f});
    perfect.push_back({hourly(w), hourly(w)});
  }
  Series constant_perfect = constant_days;
  for (Pair& pair : constant_perfect) pair.sim = pair.act;
  const StatisticsRun run = run_statistics(
      {.NFLOW = 2, .NLOC = 5, .NDATAPTS = 48, .INTERVAL = 2},
      {{1, constant_days}, {2, perfect}, {3, constant_days}, {4, perfect}, {5, constant_perfect}});
  const std::vector<Expect> expects = {
      {1, "SUMGAR", 0.0f},    {1, "GARRICK", -kInf},  // observed equal to the daily means
      {2, "SUMGAR", 2300.0f}, {2, "GARRICK", 1.0f},   // perfect simulation
      {3, "SUMGAR", 0.0f},    {3, "GARRICK", -kInf}, {4, "SUMGAR", 2300.0f},
      {4, "GARRICK", 1.0f},   {5, "SUMGAR", 0.0f},   {5, "GARRICK", kNaN},  // both: 0/0
  };
  expect_values(*run.tables, expects);
}

// ---------------------------------------------------------------------------
// No fused multiply-add: every product is rounded to single precision before
// it is added to its running sum.

// Hides a value from the optimiser, so that an expression on it is compiled
// as code and not folded to a constant.
float opaque(float x) {
  asm("" : "+m"(x));
  return x;
}

// Separately rounded a * b + c; this translation unit is compiled with the
// project's flags, like the statistics. Out of line, so that the product has
// this one use and nothing keeps a contracting compiler from fusing it.
[[gnu::noinline]] float multiply_add(float a, float b, float c) { return a * b + c; }

TEST(NoFusedMultiplyAdd, DirectCheckInTheTestBuild) {
  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds (a tie, to even) to 1 + 2^-11;
  // adding 2^-24 is a tie again and stays 1 + 2^-11. Fused, the two 2^-24
  // make 2^-23: 1 + 2^-11 + 2^-23.
  const float a = from_bits(0x3F800800);  // 1 + 2^-12
  const float c = from_bits(0x33800000);  // 2^-24
  // The fused result, as a check of the case.
  EXPECT_EQ(bits(std::fma(opaque(a), opaque(a), opaque(c))), 0x3F801001u);
  EXPECT_EQ(bits(multiply_add(opaque(a), opaque(a), opaque(c))), 0x3F801000u);
  // Each expression on values of its own, so that no product is shared.
  const float x = opaque(a), y = opaque(c);
  EXPECT_EQ(bits(x * x + y), 0x3F801000u);
  float sum = opaque(c);
  const float z = opaque(a);
  sum = sum + z * z;
  EXPECT_EQ(bits(sum), 0x3F801000u);
}

TEST(NoFusedMultiplyAdd, DesignedSquaredDifferences) {
  // d = 2^-12, then d = 1 + 2^-12: SUMSASQR = 2^-24 + (1 + 2^-11) = 1 + 2^-11,
  // where a fused add would give 1 + 2^-11 + 2^-23 (bits 0x3F801001).
  const Series pairs = {{1.0f, from_bits(0x3F800800)}, {1.0f, from_bits(0x40000400)}};
  const StatisticsRun run = run_statistics({.NFLOW = 1, .NLOC = 3, .NDATAPTS = 2, .INTERVAL = 1},
                                           {{1, pairs}, {3, pairs}});
  for (const int32_t i : {1, 3}) {
    EXPECT_EQ(bits(run.tables->SUMSASQR[i - 1]), 0x3F801000u) << "location " << i;
  }
}

// A station whose five sums of products come out differently when each
// product is fused with its addition: the bits of the separately rounded
// sums, and those of the fused ones.
const Series kFmaSeries = {{1454.0f, 1508.0f}, {5452.0f, 1461.0f}, {3133.0f, 7702.0f}};
struct FusedCase {
  std::string_view table;
  uint32_t rounded;
  uint32_t fused;
};
constexpr FusedCase kFusedCases[] = {
    // table, separately rounded, fused
    {"SUMSASQR", 0x4C0C6819, 0x4C0C681A}, {"SUMAASS", 0xC9AD6208, 0xC9AD6209},
    {"SUMAASQR", 0x4AF5FADA, 0x4AF5FAD9}, {"SUMSSSQR", 0x4BC4A130, 0x4BC4A131},
    {"SUMGAR", 0x4AF5FADA, 0x4AF5FAD9},  // one day of three points: mean ACTAVG
};

// The five sums of kFmaSeries with every product fused into its addition.
std::vector<float> fused_sums() {
  float sumact = 0.0f, sumsim = 0.0f, sumsasqr = 0.0f;
  for (const Pair& p : kFmaSeries) {
    sumact = sumact + p.act;
    sumsim = sumsim + p.sim;
    const float d = p.sim - p.act;
    sumsasqr = std::fma(d, d, sumsasqr);
  }
  const float actavg = sumact / 3.0f, simavg = sumsim / 3.0f;
  float aass = 0.0f, aasqr = 0.0f, sssqr = 0.0f;
  for (const Pair& p : kFmaSeries) {
    const float a = p.act - actavg, s = p.sim - simavg;
    aass = std::fma(a, s, aass);
    aasqr = std::fma(a, a, aasqr);
    sssqr = std::fma(s, s, sssqr);
  }
  return {sumsasqr, aass, aasqr, sssqr, aasqr};
}

TEST(NoFusedMultiplyAdd, CasesDiscriminate) {
  const std::vector<float> fused = fused_sums();
  for (size_t k = 0; k < std::size(kFusedCases); ++k) {
    EXPECT_EQ(bits(fused[k]), kFusedCases[k].fused) << kFusedCases[k].table;
    EXPECT_NE(kFusedCases[k].rounded, kFusedCases[k].fused) << kFusedCases[k].table;
  }
}

TEST(NoFusedMultiplyAdd, StatisticsRoundEveryProduct) {
  // The same series at a station, at a reservoir beside it and at a
  // reservoir of the next block (all its observed values are positive).
  const StatisticsRun run = run_statistics({.NFLOW = 3, .NLOC = 7, .NDATAPTS = 3, .INTERVAL = 2},
                                           {{2, kFmaSeries}, {4, kFmaSeries}, {7, kFmaSeries}});
  for (const int32_t i : {2, 4, 7}) {
    for (const FusedCase& c : kFusedCases) {
      const float value = table_value(*run.tables, c.table, i);
      EXPECT_EQ(bits(value), c.rounded) << c.table << "(" << i << ")";
      EXPECT_NE(bits(value), c.fused) << c.table << "(" << i << ") is the fused result";
    }
  }
}

// The plain computation the other tests hold the passes against rounds
// every product too, in the test build.
TEST(NoFusedMultiplyAdd, LiteralComputationRoundsEveryProduct) {
  SeriesStore store(1, 3);
  for (int32_t j = 1; j <= 3; ++j) {
    store.ACT(1, j) = kFmaSeries[j - 1].act;
    store.SIM(1, j) = kFmaSeries[j - 1].sim;
  }
  auto t = std::make_unique<LocationTables>();
  literal_statistics(store, {.NFLOW = 1, .NLOC = 1, .NDATAPTS = 3, .INTERVAL = 2}, *t);
  for (const FusedCase& c : kFusedCases)
    EXPECT_EQ(bits(table_value(*t, c.table, 1)), c.rounded) << c.table;
}

}  // namespace
}  // namespace vetra
