/*
 * Estimates how far statistics computed from blocks of pairs would vary had other blocks been
 * recorded. resample_blocks adds up the block sums twice over, once with each block left out and
 * once for each bootstrap sample, and resampled_values turns each total into statistics.
 * summarise_samples then reduces the two sets of values to standard errors and quantiles. The
 * draws are made beforehand by make_block_draws for the same number of blocks, and are read both
 * as lists, for the sums, and as bit sets, to find the samples without a given block.
 */
#include "uncertainty/block_resampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sqrt((m - 1) / m * sum((v - mean)^2)) over the m values; NaN when one of
// them is.
double jackknife_error(std::span<const double> values) {
  // The values 1, 2, 3 have mean 2 and squares 2, giving sqrt(2 / 3 * 2), about 1.155. The factor
  // is (m - 1) / m rather than 1 / (m - 1) because leave-one-out values lie much closer together
  // than independent ones.
  const double m = static_cast<double>(values.size());
  if (values.empty()) return kNaN;
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / m;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt((m - 1) / m * squares);
}

// The standard deviation of the values (divisor size - 1).
double standard_deviation(std::span<const double> values) {
  // A single value would divide by zero below.
  if (values.size() < 2) return kNaN;
  const double n = static_cast<double>(values.size());
  double sum = 0;
  for (double v : values) sum += v;
  const double mean = sum / n;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1));
}

// numpy's interpolation between two neighbours, exact at both ends.
double lerp(double a, double b, double t) {
  const double difference = b - a;
  // Working from the nearer end makes t = 0 return a and t = 1 return b without rounding.
  return t >= 0.5 ? b - difference * (1 - t) : a + difference * t;
}

// The position (count - 1) p split into its whole rank and the fraction.
void quantile_position(size_t count, double p, size_t& rank, double& fraction) {
  // count has to be at least 1, since count - 1 is unsigned and would wrap. Four values at p =
  // 0.05 give position 0.15: rank 0, fraction 0.15.
  const double position = static_cast<double>(count - 1) * p;
  const double whole = std::floor(position);
  rank = static_cast<size_t>(whole);
  fraction = position - whole;
  // At the last rank there is no neighbour above, so the fraction is dropped.
  if (rank + 1 >= count) {
    rank = count - 1;
    fraction = 0;
  }
}

// One statistic's bootstrap values and what comes of them.
struct BootstrapValues {
  std::vector<double> value;     // by sample
  std::vector<int32_t> ordered;  // the samples with a value not NaN, by value
};

// boot.ordered has to arrive empty, because the samples are appended to it.
StatisticUncertainty summarise_samples(BootstrapValues& boot, std::span<const double> jackknife,
                                       const BlockDraws& draws) {
  StatisticUncertainty result;
  result.se_jack = jackknife_error(jackknife);
  std::vector<double> kept;
  // NaN has to go before the sort: it compares false with everything, which breaks the ordering
  // std::stable_sort requires.
  for (size_t b = 0; b < boot.value.size(); ++b)
    if (!std::isnan(boot.value[b])) boot.ordered.push_back(static_cast<int32_t>(b));
  std::stable_sort(boot.ordered.begin(), boot.ordered.end(),
                   [&](int32_t a, int32_t b) { return boot.value[a] < boot.value[b]; });
  kept.reserve(boot.ordered.size());
  for (int32_t b : boot.ordered) kept.push_back(boot.value[b]);
  // The standard deviation in sample order, as a plain pass over the values
  // would take it.
  std::vector<double> in_order;
  in_order.reserve(kept.size());
  for (double v : boot.value)
    if (!std::isnan(v)) in_order.push_back(v);
  result.se_boot = standard_deviation(in_order);
  result.p05 = quantile_of_sorted(kept, 0.05);
  result.p50 = quantile_of_sorted(kept, 0.50);
  result.p95 = quantile_of_sorted(kept, 0.95);
  // For each block, the width p95 - p05 over the samples that do not draw
  // it: the order statistics of that subset, read off the sorted samples
  // from below for p05 and from above for p95, so that only the few
  // samples at each end are looked at.
  std::vector<uint32_t> drawing(draws.m, 0);  // sorted samples that draw each block
  // Clearing the lowest set bit visits the blocks of a sample one by one; bit 6 of word 1 is block
  // 70. A block drawn three times by a sample still counts once, as the question is whether the
  // sample holds it.
  for (int32_t b : boot.ordered) {
    const uint64_t* words = draws.members.data() + static_cast<size_t>(b) * draws.words_per_sample;
    for (size_t w = 0; w < draws.words_per_sample; ++w)
      for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
        ++drawing[w * 64 + static_cast<size_t>(std::countr_zero(bits))];
  }
  std::vector<double> widths(draws.m);
  const size_t kept_count = boot.ordered.size();
  for (uint32_t k = 0; k < draws.m; ++k) {
    const size_t count = kept_count - drawing[k];
    // A block that all the kept samples draw leaves nothing to take a width from. Its NaN carries
    // through jackknife_error and makes se_jab NaN.
    if (count == 0) {
      widths[k] = kNaN;
      continue;
    }
    size_t rank05, rank95;
    double t05, t95;
    quantile_position(count, 0.05, rank05, t05);
    quantile_position(count, 0.95, rank95, t95);
    // Ranks rank05 and the one above it, counted from the bottom.
    double low[2] = {kNaN, kNaN};
    size_t rank = 0;
    // With 100 samples left, p05 sits at position 4.95, so the walk stops once ranks 4 and 5 are
    // read.
    for (size_t i = 0; i < kept_count && rank <= rank05 + 1; ++i) {
      const int32_t b = boot.ordered[i];
      if (draws.draws(b, k)) continue;
      if (rank == rank05) low[0] = boot.value[b];
      // The min covers rank05 being the last rank, as with a single sample left: both ends of the
      // pair are then the same value.
      if (rank == std::min(rank05 + 1, count - 1)) low[1] = boot.value[b];
      ++rank;
    }
    // Ranks rank95 and the one above it, counted from the top.
    double high[2] = {kNaN, kNaN};
    const size_t top_of_pair = std::min(rank95 + 1, count - 1);
    rank = count - 1;
    // rank falls by one for each sample without the block. The break at rank95 comes before the
    // decrement, so the unsigned rank cannot pass below 0. With 100 samples left, the walk covers
    // ranks 99 down to 94.
    for (size_t i = kept_count; i-- > 0;) {
      const int32_t b = boot.ordered[i];
      if (draws.draws(b, k)) continue;
      if (rank == top_of_pair) high[1] = boot.value[b];
      if (rank == rank95) {
        high[0] = boot.value[b];
        break;
      }
      --rank;
    }
    widths[k] = lerp(high[0], high[1], t95) - lerp(low[0], low[1], t05);
  }
  result.se_jab = jackknife_error(widths);
  return result;
}

StatisticUncertainty undefined() { return {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}; }

}  // namespace

SortedObserved SortedObserved::of(std::span<const double> observed) {
  SortedObserved result;
  result.sorted.assign(observed.begin(), observed.end());
  // With a NaN among the values they stay unsorted and prefix stays empty, so defined has to be
  // tested before either is used.
  for (double v : observed) result.defined = result.defined && !std::isnan(v);
  if (!result.defined) return result;
  std::sort(result.sorted.begin(), result.sorted.end());
  result.prefix.resize(result.sorted.size() + 1);
  result.prefix[0] = 0.0;
  for (size_t k = 0; k < result.sorted.size(); ++k)
    result.prefix[k + 1] = result.prefix[k] + result.sorted[k];
  return result;
}

double SortedObserved::absolute_deviation(double c) const {
  if (!defined) return kNaN;
  const size_t n = sorted.size();
  // For 1, 2, 4 and c = 2, one value is below: under = 2 * 1 - 1 = 1 and over = (7 - 1) - 2 * 2 =
  // 2, together 3. Values equal to c add 0, so it does not matter which side they fall on.
  const size_t below =
      static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
  const double under = c * static_cast<double>(below) - prefix[below];
  const double over = (prefix[n] - prefix[below]) - c * static_cast<double>(n - below);
  return under + over;
}

std::array<double, kResampledCount> resampled_values(const BlockSums& total, double obs_absolute) {
  std::array<double, kResampledCount> values;
  MomentSummary summary = summarise(total);
  // Observed values that do not vary have a deviation of exactly 0, which replaces the rounding
  // residue, or the NaN, the argument may hold.
  summary.obs_absolute = total.obs_varies ? obs_absolute : 0.0;
  for (int32_t r = 0; r < kResampledCount; ++r)
    values[static_cast<size_t>(r)] =
        total.n > 0 ? kStatistics[kResampled[static_cast<size_t>(r)]].finish(summary) : kNaN;
  return values;
}

uint64_t SplitMix64::next() {
  // The state moves by a fixed step and the mixing works on a copy, so the mixed value does not
  // feed back into the sequence.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void draw_blocks(uint64_t seed, uint64_t b, uint32_t m, std::vector<uint32_t>& drawn) {
  // The start depends on the seed and b alone, so a sample can be drawn again without drawing
  // those before it.
  SplitMix64 random((seed << 32) + b);
  drawn.resize(m);
  for (uint32_t k = 0; k < m; ++k) {
    // The product needs 128 bits. As the output is below 2^64, the high half is below m: an output
    // of 2^63 with m = 10 gives 5.
    const unsigned __int128 product = static_cast<unsigned __int128>(random.next()) * m;
    drawn[k] = static_cast<uint32_t>(product >> 64);
  }
}

BlockDraws make_block_draws(uint32_t m, const ResamplingSettings& settings) {
  BlockDraws draws;
  draws.m = m;
  draws.samples = settings.samples;
  // Rounded up to whole words: 64 blocks take one, 82 take two.
  draws.words_per_sample = (m + 63) / 64;
  draws.drawn.resize(static_cast<size_t>(m) * static_cast<size_t>(settings.samples));
  draws.members.assign(draws.words_per_sample * static_cast<size_t>(settings.samples), 0);
  std::vector<uint32_t> one;
  for (int32_t b = 0; b < settings.samples; ++b) {
    // Samples are stored from 0 but seeded from 1.
    draw_blocks(settings.seed, static_cast<uint64_t>(b) + 1, m, one);
    std::copy(one.begin(), one.end(), draws.drawn.begin() + static_cast<ptrdiff_t>(b) * m);
    for (uint32_t k : one)
      draws.members[static_cast<size_t>(b) * draws.words_per_sample + k / 64] |= uint64_t{1}
                                                                                 << (k % 64);
  }
  return draws;
}

double quantile_of_sorted(std::span<const double> sorted, double p) {
  if (sorted.empty()) return kNaN;
  size_t rank;
  double fraction;
  quantile_position(sorted.size(), p, rank, fraction);
  // The index is clamped so that the last rank, whose fraction is 0, does not read past the end.
  const double next = sorted[std::min(rank + 1, sorted.size() - 1)];
  return lerp(sorted[rank], next, fraction);
}

LocationUncertainty resample_blocks(std::span<const BlockSums> blocks, const BlockDraws& draws,
                                    std::span<const SortedObserved> observed) {
  LocationUncertainty result;
  const uint32_t m = static_cast<uint32_t>(blocks.size());
  result.blocks = static_cast<int32_t>(m);
  // Draws made for another m would index the wrong blocks or run past them. The block count is
  // reported even when the estimates are NaN.
  if (result.blocks < kFewestBlocks || draws.m != m) {
    result.of.fill(undefined());
    return result;
  }
  // Each resampled statistic's jackknife values (block by block) and
  // bootstrap values (sample by sample).
  std::array<std::vector<double>, kResampledCount> jackknife;
  std::array<BootstrapValues, kResampledCount> boot;
  for (int32_t r = 0; r < kResampledCount; ++r) {
    jackknife[static_cast<size_t>(r)].resize(m);
    boot[static_cast<size_t>(r)].value.resize(static_cast<size_t>(draws.samples));
  }
  // The sum of |o - mean o| over the blocks of a sample, in their order.
  const auto absolute = [&](const BlockSums& total, auto&& each_block) {
    if (observed.size() != m) return kNaN;
    // The deviation is taken about the mean of this sample, not of the record, so it has to be
    // worked out afresh for each total.
    const double mean = summarise(total).mean_obs;
    double sum = 0.0;
    each_block([&](uint32_t k) { sum += observed[k].absolute_deviation(mean); });
    return sum;
  };
  for (uint32_t k = 0; k < m; ++k) {
    BlockSums total;
    for (uint32_t j = 0; j < m; ++j)
      if (j != k) total.merge(blocks[j]);
    const double obs_absolute = absolute(total, [&](auto&& add) {
      for (uint32_t j = 0; j < m; ++j)
        if (j != k) add(j);
    });
    const std::array<double, kResampledCount> values = resampled_values(total, obs_absolute);
    for (int32_t r = 0; r < kResampledCount; ++r)
      jackknife[static_cast<size_t>(r)][k] = values[static_cast<size_t>(r)];
  }
  for (int32_t b = 0; b < draws.samples; ++b) {
    BlockSums total;
    const uint32_t* drawn = draws.drawn.data() + static_cast<size_t>(b) * m;
    // A block drawn twice is merged twice, which gives its pairs double weight.
    for (uint32_t k = 0; k < m; ++k) total.merge(blocks[drawn[k]]);
    const double obs_absolute = absolute(total, [&](auto&& add) {
      for (uint32_t k = 0; k < m; ++k) add(drawn[k]);
    });
    const std::array<double, kResampledCount> values = resampled_values(total, obs_absolute);
    for (int32_t r = 0; r < kResampledCount; ++r)
      boot[static_cast<size_t>(r)].value[static_cast<size_t>(b)] = values[static_cast<size_t>(r)];
  }
  for (int32_t r = 0; r < kResampledCount; ++r)
    result.of[static_cast<size_t>(r)] =
        summarise_samples(boot[static_cast<size_t>(r)], jackknife[static_cast<size_t>(r)], draws);
  return result;
}

}  // namespace vetra
