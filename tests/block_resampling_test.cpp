// Block resampling against the definitions taken literally: every
// statistic of every sample recomputed from the pairs of the blocks it
// holds, the draws from the documented generator, the quantiles as numpy
// takes them.

#include "uncertainty/block_resampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vetra {
namespace {

// o is the observed value and s the simulated one, the order add_pair is given them in.
struct Pair {
  double o, s;
};
using Block = std::vector<Pair>;

struct Efficiencies {
  double nse, kge, nse_mod, kge2021;
};

// NSE, KGE (2009), the modified NSE of Legates and McCabe (1999) and KGE''
// of Tang et al. (2021) of pairs, two passes in double.
Efficiencies direct(const std::vector<Pair>& pairs) {
  // Both o and s have to vary and the mean of o must not be 0, since so, ss, ao and mo end up as
  // divisors. Every total is taken from the pairs themselves, with none of the block sums, so an
  // error in merging cannot hide in both sides of a comparison.
  const double n = static_cast<double>(pairs.size());
  double mo = 0, ms = 0;
  for (const Pair& p : pairs) mo += p.o, ms += p.s;
  mo /= n, ms /= n;
  double so = 0, ss = 0, os = 0, ee = 0, ae = 0, ao = 0;
  for (const Pair& p : pairs) {
    so += (p.o - mo) * (p.o - mo);
    ss += (p.s - ms) * (p.s - ms);
    os += (p.o - mo) * (p.s - ms);
    ee += (p.s - p.o) * (p.s - p.o);
    ae += std::fabs(p.s - p.o);
    ao += std::fabs(p.o - mo);
  }
  const double r = os / std::sqrt(so * ss), alpha = std::sqrt(ss / so), beta = ms / mo;
  // The bias is measured in standard deviations of o with divisor n, where beta is the ratio of
  // the means. That is the one term in which the 2021 form differs from the 2009 one below.
  const double bias = (ms - mo) / std::sqrt(so / n);
  return {1 - ee / so,
          1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1)),
          1 - ae / ao, 1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + bias * bias)};
}

// The shifts are set before the first pair is added, because the sums are taken about them.
BlockSums sums_of(const Block& block, double shift_o, double shift_s) {
  BlockSums sums;
  sums.obs_shift = shift_o;
  sums.sim_shift = shift_s;
  for (const Pair& p : block) sums.add_pair(p.o, p.s);
  return sums;
}

// numpy.quantile(values, p), linear.
double numpy_quantile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double position = (values.size() - 1) * p;
  const size_t lo = static_cast<size_t>(std::floor(position));
  const size_t hi = std::min(lo + 1, values.size() - 1);
  const double t = position - lo;
  const double d = values[hi] - values[lo];
  return t >= 0.5 ? values[hi] - d * (1 - t) : values[lo] + d * t;
}

double jackknife(const std::vector<double>& v) {
  const double m = static_cast<double>(v.size());
  double mean = 0;
  for (double x : v) mean += x;
  mean /= m;
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  return std::sqrt((m - 1) / m * sq);
}

// The tolerance is relative for expected values above 1 in size and absolute below: at 1e-9, an
// expected -50 allows 5e-8 and an expected 0.3 allows 1e-9. NaN needs its own branch, as
// EXPECT_NEAR fails on it.
void expect_close(double actual, double expected, double tolerance = 1e-9) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected)));
  }
}

TEST(BlockResampling, SplitMix64AndItsDrawsAreTheDocumentedOnes) {
  // The first outputs from state 0 pin the step, the multipliers and the shifts of the generator:
  // a change to one of them would alter every bootstrap result for a given seed.
  SplitMix64 zero(0);
  EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(zero.next(), 0x06C45D188009454Full);
  // Sample b of seed S starts at (S << 32) + b; the index is the high half
  // of z * m.
  std::vector<uint32_t> drawn;
  draw_blocks(2, 7, 82, drawn);
  // The starting state is 2 * 2^32 + 7 = 8589934599.
  SplitMix64 same((uint64_t{2} << 32) + 7);
  ASSERT_EQ(drawn.size(), 82u);
  for (uint32_t k = 0; k < 82; ++k) {
    const unsigned __int128 product = static_cast<unsigned __int128>(same.next()) * 82u;
    EXPECT_EQ(drawn[k], static_cast<uint32_t>(product >> 64));
  }
  // A seed beyond 32 bits wraps modulo 2^64.
  draw_blocks(uint64_t{1} << 33, 1, 10, drawn);
  std::vector<uint32_t> wrapped;
  // 2^33 shifted left by 32 is 2^65, which leaves 0, so seed 0 has to draw the same blocks.
  draw_blocks(0, 1, 10, wrapped);
  EXPECT_EQ(drawn, wrapped);
}

TEST(BlockResampling, QuantilesInterpolateAsNumpyDoes) {
  const std::vector<double> four = {1, 2, 3, 4}, ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Position 3 * 0.05 = 0.15 lies between 1 and 2, giving 1.15. For ten values 9 * 0.95 = 8.55
  // lies between 9 and 10, giving 9.55.
  EXPECT_DOUBLE_EQ(quantile_of_sorted(four, 0.05), 1.15);
  EXPECT_DOUBLE_EQ(quantile_of_sorted(four, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(quantile_of_sorted(ten, 0.95), 9.55);
  EXPECT_DOUBLE_EQ(quantile_of_sorted(std::vector<double>{3}, 0.95), 3.0);
  EXPECT_TRUE(std::isnan(quantile_of_sorted(std::vector<double>{}, 0.5)));
}

TEST(BlockResampling, EveryEstimateAgreesWithTheSamplesRecomputedFromThePairs) {
  // One generator runs through all the cases, so adding or reordering cases changes the data of
  // those after. No expected value is written down; each is recomputed from the same pairs.
  std::mt19937_64 random(17);
  std::lognormal_distribution<double> flow(2.0, 0.8);
  std::normal_distribution<double> error(0.0, 0.3);
  // The sizes reach different paths: 82 blocks need two membership words per sample, 12 fit in
  // one, and 10 is the fewest that gives an estimate.
  struct Case {
    const char* what;
    int blocks;
    int32_t samples;
    uint64_t seed;
    bool constant_block;  // block 0 of one flow only
  } cases[] = {
      {"82 years, seed 1", 82, 400, 1, false},
      {"12 years, seed 2", 12, 300, 2, false},
      {"10 years, one of constant flow", 10, 200, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Block> blocks(static_cast<size_t>(c.blocks));
    std::vector<Pair> all;
    for (int b = 0; b < c.blocks; ++b) {
      // Blocks hold 120 to 124 pairs, so they weigh differently and a plain average of per-block
      // statistics would not pass.
      for (int k = 0; k < 120 + b % 5; ++k) {
        const double o = c.constant_block && b == 0 ? 7.0 : flow(random);
        blocks[b].push_back({o, o * std::exp(error(random))});
      }
      all.insert(all.end(), blocks[b].begin(), blocks[b].end());
    }
    // All the blocks share the means of the whole record as shifts, which merging their sums
    // relies on.
    double shift_o = 0, shift_s = 0;
    for (const Pair& p : all) shift_o += p.o, shift_s += p.s;
    shift_o /= all.size(), shift_s /= all.size();
    std::vector<BlockSums> sums;
    std::vector<SortedObserved> observed;
    for (const Block& block : blocks) {
      sums.push_back(sums_of(block, shift_o, shift_s));
      std::vector<double> o;
      for (const Pair& p : block) o.push_back(p.o);
      observed.push_back(SortedObserved::of(o));
    }

    const ResamplingSettings settings{c.samples, c.seed};
    const BlockDraws draws = make_block_draws(static_cast<uint32_t>(c.blocks), settings);
    const LocationUncertainty u = resample_blocks(sums, draws, observed);
    EXPECT_EQ(u.blocks, c.blocks);
    // Without the blocks' observed values, no modified NSE.
    EXPECT_TRUE(std::isnan(resample_blocks(sums, draws)["nse_mod"].p50));
    // Leaving out the observed values must not touch the other statistics, hence exact equality.
    EXPECT_EQ(resample_blocks(sums, draws)["kge"].p50, u["kge"].p50);

    // The whole record from the sums is the record's own statistic.
    BlockSums total;
    for (const BlockSums& s : sums) total.merge(s);
    // Called without the absolute deviation, so nse_mod is NaN here and is left out of the
    // comparisons.
    const std::array<double, kResampledCount> whole = resampled_values(total);
    expect_close(whole[resampled_index("nse")], direct(all).nse, 1e-12);
    expect_close(whole[resampled_index("kge")], direct(all).kge, 1e-12);
    expect_close(whole[resampled_index("kge2021")], direct(all).kge2021, 1e-12);

    std::vector<double> jack_nse, jack_kge, jack_mod, jack_2021;
    for (int k = 0; k < c.blocks; ++k) {
      std::vector<Pair> rest;
      for (int j = 0; j < c.blocks; ++j)
        if (j != k) rest.insert(rest.end(), blocks[j].begin(), blocks[j].end());
      jack_nse.push_back(direct(rest).nse);
      jack_kge.push_back(direct(rest).kge);
      jack_mod.push_back(direct(rest).nse_mod);
      jack_2021.push_back(direct(rest).kge2021);
    }
    expect_close(u["nse_mod"].se_jack, jackknife(jack_mod));
    expect_close(u["kge2021"].se_jack, jackknife(jack_2021));
    expect_close(u["nse"].se_jack, jackknife(jack_nse));
    expect_close(u["kge"].se_jack, jackknife(jack_kge));

    std::vector<double> boot_nse, boot_kge, boot_mod, boot_2021;
    // The draws are kept past this loop because check needs them to pick the samples without a
    // block.
    std::vector<std::vector<uint32_t>> drawn_of(static_cast<size_t>(c.samples));
    for (int32_t b = 0; b < c.samples; ++b) {
      draw_blocks(c.seed, static_cast<uint64_t>(b) + 1, static_cast<uint32_t>(c.blocks),
                  drawn_of[b]);
      std::vector<Pair> sample;
      // A block drawn more than once is inserted as often, like the repeated merges in
      // resample_blocks.
      for (uint32_t k : drawn_of[b])
        sample.insert(sample.end(), blocks[k].begin(), blocks[k].end());
      boot_nse.push_back(direct(sample).nse);
      boot_kge.push_back(direct(sample).kge);
      boot_mod.push_back(direct(sample).nse_mod);
      boot_2021.push_back(direct(sample).kge2021);
    }
    const auto check = [&](const StatisticUncertainty& got, const std::vector<double>& values) {
      double mean = 0;
      for (double v : values) mean += v;
      mean /= values.size();
      double sq = 0;
      for (double v : values) sq += (v - mean) * (v - mean);
      expect_close(got.se_boot, std::sqrt(sq / (values.size() - 1)));
      expect_close(got.p05, numpy_quantile(values, 0.05));
      expect_close(got.p50, numpy_quantile(values, 0.50));
      expect_close(got.p95, numpy_quantile(values, 0.95));
      std::vector<double> widths;
      for (int k = 0; k < c.blocks; ++k) {
        // Rebuilds the subset by searching the draws rather than the bit sets. With 10 blocks a
        // sample misses a given one with chance 0.9^10, about 0.35, so some 70 of the 200 samples
        // are expected here and the quantiles have values to work on.
        std::vector<double> without;
        for (int32_t b = 0; b < c.samples; ++b)
          if (std::find(drawn_of[b].begin(), drawn_of[b].end(), static_cast<uint32_t>(k)) ==
              drawn_of[b].end())
            without.push_back(values[b]);
        widths.push_back(numpy_quantile(without, 0.95) - numpy_quantile(without, 0.05));
      }
      expect_close(got.se_jab, jackknife(widths));
    };
    check(u["nse"], boot_nse);
    check(u["kge"], boot_kge);
    check(u["nse_mod"], boot_mod);
    check(u["kge2021"], boot_2021);
  }
}

TEST(BlockResampling, TooFewBlocksLeaveEveryEstimateUndefined) {
  // Nine is one below kFewestBlocks. The blocks hold varied pairs and the draws are made for nine
  // as well, so the block count is what makes the estimates NaN.
  std::vector<BlockSums> nine(9);
  for (BlockSums& s : nine)
    for (int k = 0; k < 150; ++k) s.add_pair(1.0 + k % 7, 1.5 + k % 5);
  const LocationUncertainty u = resample_blocks(nine, make_block_draws(9, {100, 1}));
  // The count is still reported, so a caller can tell why there is no estimate.
  EXPECT_EQ(u.blocks, 9);
  for (const StatisticUncertainty& s : u.of)
    for (double v : {s.se_jack, s.se_boot, s.p05, s.p50, s.p95, s.se_jab})
      EXPECT_TRUE(std::isnan(v));
  // No pairs at all: NaN too.
  for (double v : resampled_values(BlockSums{})) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace vetra
