// The signatures and the block uncertainty of whole stores: the pairs each
// location takes, the blocks that take part, and the same bits on any
// number of threads.

#include "signatures/location_signatures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vetra {
namespace {

// The bits of every number a location's entry holds.
std::vector<uint64_t> bits_of(const LocationSignatures& s) {
  std::vector<uint64_t> bits;
  for (double v :
       {s.flow.fhv, s.flow.fms, s.flow.flv, s.series.spearman_r, s.series.kge_np, s.series.bfi_obs,
        s.series.bfi_sim, s.series.peak_timing, s.series.missed_peaks, s.series.peak_error})
    bits.push_back(std::bit_cast<uint64_t>(v));
  bits.push_back(static_cast<uint64_t>(s.uncertainty.blocks));
  for (const StatisticUncertainty& u : s.uncertainty.of)
    for (double v : {u.se_jack, u.se_boot, u.p05, u.p50, u.p95, u.se_jab})
      bits.push_back(std::bit_cast<uint64_t>(v));
  return bits;
}

// A daily store of `locations` (the last two reservoirs) over `points`.
SeriesStore daily_store(int32_t locations, int32_t points, uint64_t seed) {
  SeriesStore store(locations, points);
  std::mt19937_64 random(seed);
  std::lognormal_distribution<float> flow(1.5f, 1.0f);
  std::normal_distribution<float> error(0.0f, 0.25f);
  for (int32_t j = 1; j <= points; ++j)
    for (int32_t i = 1; i <= locations; ++i) {
      const float o = flow(random);
      store.ACT(i, j) = o;
      store.SIM(i, j) = o * std::exp(error(random));
    }
  return store;
}

TEST(LocationSignatures, TheSameBitsOnAnyNumberOfThreadsAndForEverySeed) {
  const int32_t locations = 21, points = 12 * 365 + 40;
  SeriesStore store = daily_store(locations, points, 5);
  // Location 3 has no pairs; location 4 loses most of its second year.
  for (int32_t j = 1; j <= points; ++j) store.ACT(3, j) = 0.0f;
  for (int32_t j = 366; j <= 700; ++j) store.ACT(4, j) = -1.0f;
  const StatisticsScope scope{locations - 2, locations, points, 1};
  for (const uint64_t seed : {uint64_t{1}, uint64_t{2}}) {
    SCOPED_TRACE(seed);
    const ResamplingSettings settings{200, seed};
    const std::vector<LocationSignatures> one =
        compute_location_signatures(store, scope, settings, 1);
    ASSERT_EQ(one.size(), static_cast<size_t>(locations));
    for (const int32_t threads : {3, 8}) {
      const std::vector<LocationSignatures> many =
          compute_location_signatures(store, scope, settings, threads);
      for (int32_t i = 0; i < locations; ++i) EXPECT_EQ(bits_of(many[i]), bits_of(one[i])) << i;
    }
    // 12 whole years and 40 days: the last block is too short to take part.
    EXPECT_EQ(one[0].uncertainty.blocks, 12);
    EXPECT_TRUE(std::isfinite(one[0].uncertainty["kge"].p95));
    EXPECT_LT(one[0].uncertainty["kge"].p05, one[0].uncertainty["kge"].p95);
    EXPECT_EQ(one[2].uncertainty.blocks, 0);
    EXPECT_TRUE(std::isnan(one[2].flow.fms));
    // 30 days of pairs left in the second year: 11 blocks take part.
    EXPECT_EQ(one[3].uncertainty.blocks, 11);
  }
  // The seed changes the draws.
  const auto first = compute_location_signatures(store, scope, ResamplingSettings{200, 1}, 2);
  const auto second = compute_location_signatures(store, scope, ResamplingSettings{200, 2}, 2);
  EXPECT_NE(bits_of(first[0]), bits_of(second[0]));
}

TEST(LocationSignatures, BlocksAreWaterYearsWhenTheTimesAreKnown) {
  const PointTimes daily{*parse_iso_time("2001-01-01"), interval_minutes(false)};
  struct Case {
    int32_t first_month;
    std::vector<int32_t> first_starts;  // the first three blocks' first points
    size_t blocks;
  } cases[] = {
      {10, {1, 274, 639}, 13},  // Jan-Sep 2001, then October to September
      {4, {1, 91, 456}, 13},    // Jan-Mar 2001, then April to March
      {1, {1, 366, 731}, 12},   // calendar years
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_month);
    const std::vector<int32_t> starts = calendar_block_starts(daily, 4383, c.first_month);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(starts.begin(), starts.begin() + 3), c.first_starts);
    EXPECT_EQ(starts.size(), c.blocks);
  }
  // A store of 12 years daily from 2001: the first water year (Jan-Sep 2001,
  // 273 days) and eleven whole ones take part, the last (Oct-Dec 2012, 92
  // days) does not.
  SeriesStore store = daily_store(1, 4383, 3);
  const StatisticsScope scope{1, 1, 4383, 1};
  const auto starts = calendar_block_starts(daily, 4383, 10);
  const auto results =
      compute_location_signatures(store, scope, ResamplingSettings{50, 1}, 2, starts);
  EXPECT_EQ(results[0].uncertainty.blocks, 12);
}

TEST(LocationSignatures, PairsAreThoseTheStatisticsTake) {
  // A station drops its pairs with an observed flow not above 0; a
  // reservoir keeps them, and its signatures see the zero flows.
  SeriesStore store(2, 100);
  std::vector<float> station_o, station_s, reservoir_o, reservoir_s;
  for (int32_t j = 1; j <= 100; ++j) {
    const float o = j % 4 == 0 ? 0.0f : static_cast<float>(j);
    const float s = static_cast<float>(j) * 1.5f;
    store.ACT(1, j) = store.ACT(2, j) = o;
    store.SIM(1, j) = store.SIM(2, j) = s;
    if (o > 0) station_o.push_back(o), station_s.push_back(s);
    reservoir_o.push_back(o), reservoir_s.push_back(s);
  }
  const StatisticsScope scope{1, 2, 100, 1};
  const auto results = compute_location_signatures(store, scope, std::nullopt, 4);
  const FlowSignatures station = flow_signatures(station_o, station_s);
  const FlowSignatures reservoir = flow_signatures(reservoir_o, reservoir_s);
  EXPECT_EQ(std::bit_cast<uint64_t>(results[0].flow.flv), std::bit_cast<uint64_t>(station.flv));
  EXPECT_EQ(std::bit_cast<uint64_t>(results[1].flow.flv), std::bit_cast<uint64_t>(reservoir.flv));
  EXPECT_NE(results[0].flow.flv, results[1].flow.flv);
  // Without resampling asked for, no uncertainty.
  EXPECT_EQ(results[0].uncertainty.blocks, 0);
  EXPECT_TRUE(std::isnan(results[0].uncertainty["nse"].se_boot));
}

TEST(LocationSignatures, EachLocationAsItsOwnPairsGiveIt) {
  // Seven locations (the last two reservoirs) over 1000 points, with gaps at
  // the stations' ends and middles: every location's signatures are those of
  // its own pairs taken one by one, and its first and last points those of
  // its first and last pair.
  const int32_t locations = 7, points = 1000;
  SeriesStore store = daily_store(locations, points, 9);
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= points; ++j)
      if (j <= 10 * i || j > points - 7 * i || (j > 300 && j <= 300 + 50 * i))
        store.ACT(i, j) = i % 2 ? 0.0f : -1.0f;
  const StatisticsScope scope{5, locations, points, 1};
  for (const int32_t threads : {1, 3}) {
    const auto results = compute_location_signatures(store, scope, std::nullopt, threads);
    ASSERT_EQ(results.size(), static_cast<size_t>(locations));
    for (int32_t i = 1; i <= locations; ++i) {
      SCOPED_TRACE(testing::Message() << "location " << i << ", threads " << threads);
      std::vector<float> o, s;
      int32_t first = 0, last = 0;
      for (int32_t j = 1; j <= points; ++j)
        if (i > 5 || store.ACT(i, j) > 0.0f) {
          o.push_back(store.ACT(i, j)), s.push_back(store.SIM(i, j));
          if (first == 0) first = j;
          last = j;
        }
      const FlowSignatures alone = flow_signatures(o, s);
      const LocationSignatures& r = results[static_cast<size_t>(i - 1)];
      EXPECT_EQ(std::bit_cast<uint64_t>(r.flow.fhv), std::bit_cast<uint64_t>(alone.fhv));
      EXPECT_EQ(std::bit_cast<uint64_t>(r.flow.fms), std::bit_cast<uint64_t>(alone.fms));
      EXPECT_EQ(std::bit_cast<uint64_t>(r.flow.flv), std::bit_cast<uint64_t>(alone.flv));
      SeriesScratch scratch;
      const SeriesStatistics series = series_statistics(o, s, scratch);
      for (const auto& [got, want] : {std::pair{r.series.spearman_r, series.spearman_r},
                                      {r.series.kge_np, series.kge_np},
                                      {r.series.bfi_obs, series.bfi_obs},
                                      {r.series.bfi_sim, series.bfi_sim}}) {
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want));
        EXPECT_TRUE(std::isfinite(got));
      }
      EXPECT_EQ(r.first_point, first);
      EXPECT_EQ(r.last_point, last);
    }
  }
}

// A store that keeps the values as written, as the readers leave it: each
// value a decimal of three places (flows of a hydrograph, a station in
// three with zero observed flows in places), its single and its double;
// the locations whose singles stand for their doubles marked so, but for
// `unmarked` ones.
SeriesStore written_store(int32_t locations, int32_t points, const std::vector<int32_t>& unmarked) {
  SeriesStore store(locations, points);
  store.keep_written_values();
  std::mt19937_64 random(3);
  std::normal_distribution<double> step(0.0, 0.3);
  std::vector<double> level(static_cast<size_t>(locations));
  for (int32_t j = 1; j <= points; ++j)
    for (int32_t i = 1; i <= locations; ++i) {
      double& l = level[static_cast<size_t>(i - 1)];
      l = 0.97 * l + step(random);
      double o = std::round(1000 * (2 + i) * std::exp(l)) / 1000;
      const double s = std::round(1000 * (2 + i) * std::exp(l + 0.2 * step(random))) / 1000;
      if (i % 3 == 0 && j % 29 < 3) o = 0;
      store.ACT(i, j) = static_cast<float>(o);
      store.SIM(i, j) = static_cast<float>(s);
      store.act_written_row(j)[i - 1] = o;
      store.sim_written_row(j)[i - 1] = s;
    }
  std::vector<int8_t> decimals(static_cast<size_t>(locations), 3);
  for (const int32_t i : unmarked) decimals[static_cast<size_t>(i - 1)] = 0;
  store.set_fixed_decimals(1, decimals);
  return store;
}

TEST(LocationSignatures, FromTheValuesAsWrittenTheSameOnAnyNumberOfThreads) {
  // 13 locations (the last two reservoirs): groups of singles, of doubles
  // (location 6 unmarked) and of both kinds of location.
  const int32_t locations = 13, points = 6000;
  const SeriesStore store = written_store(locations, points, {6, 11});
  const StatisticsScope scope{locations - 2, locations, points, 1};
  const std::vector<LocationSignatures> one =
      compute_location_signatures(store, scope, std::nullopt, 1);
  ASSERT_EQ(one.size(), static_cast<size_t>(locations));
  for (int32_t i = 1; i <= locations; ++i) {
    SCOPED_TRACE(testing::Message() << "location " << i);
    std::vector<double> o, s;
    for (int32_t j = 1; j <= points; ++j)
      if (i > locations - 2 || store.act_written(i, j) > 0)
        o.push_back(store.act_written(i, j)), s.push_back(store.sim_written(i, j));
    const FlowSignatures alone = flow_signatures(o, s);
    const FlowSignatures& got = one[static_cast<size_t>(i - 1)].flow;
    for (const auto& [g, a] :
         {std::pair{got.fhv, alone.fhv}, {got.fms, alone.fms}, {got.flv, alone.flv}})
      EXPECT_NEAR(g, a, 1e-11 * std::max(1.0, std::fabs(a)));
    // The statistics of the whole series from the doubles as written.
    SeriesScratch scratch;
    const SeriesStatistics series =
        series_statistics(std::span<const double>(o), std::span<const double>(s), scratch);
    const SeriesStatistics& whole = one[static_cast<size_t>(i - 1)].series;
    EXPECT_EQ(std::bit_cast<uint64_t>(whole.spearman_r),
              std::bit_cast<uint64_t>(series.spearman_r));
    EXPECT_EQ(std::bit_cast<uint64_t>(whole.kge_np), std::bit_cast<uint64_t>(series.kge_np));
    EXPECT_EQ(std::bit_cast<uint64_t>(whole.bfi_obs), std::bit_cast<uint64_t>(series.bfi_obs));
    EXPECT_EQ(std::bit_cast<uint64_t>(whole.bfi_sim), std::bit_cast<uint64_t>(series.bfi_sim));
  }
  // The same bits on more threads, and beside the uncertainty, which
  // gathers the pairs.
  const ResamplingSettings resampling{100, 1};
  for (const int32_t threads : {3, 8}) {
    const std::vector<LocationSignatures> many =
        compute_location_signatures(store, scope, std::nullopt, threads);
    const std::vector<LocationSignatures> with_uncertainty =
        compute_location_signatures(store, scope, resampling, threads);
    for (int32_t i = 0; i < locations; ++i) {
      EXPECT_EQ(bits_of(many[i]), bits_of(one[i])) << i;
      // The signatures' and the series statistics' bits only: the
      // uncertainty differs.
      std::vector<uint64_t> beside = bits_of(with_uncertainty[i]), alone = bits_of(one[i]);
      beside.resize(10), alone.resize(10);
      EXPECT_EQ(beside, alone) << i;
      EXPECT_EQ(many[i].first_point, one[i].first_point);
      EXPECT_EQ(many[i].last_point, one[i].last_point);
    }
  }
}

}  // namespace
}  // namespace vetra
