#pragma once
// How sure an NSE or a KGE is: its sampling uncertainty under resampling of
// whole blocks of the record (years, or 365 days / 8760 hours from point 1),
// by the jackknife, the bootstrap and the jackknife after the bootstrap.
// Everything comes from sums per block, added up over the blocks of each
// sample; the pairs are never read again.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "statistics/pair_moments.h"
#include "statistics/statistic_catalog.h"

namespace vetra {

// The sums of one block's pairs, taken about shifts (the location's means,
// the same for every block), so that the spreads and the covariance do not
// cancel when they are put together.
using BlockSums = PairMoments;

// The observed values of one block in ascending order with their running
// sums, which give the sum of |o - c| over the block for any c: that of
// the values below c and that of those above, each from one running sum.
struct SortedObserved {
  std::vector<double> sorted;
  std::vector<double> prefix;  // prefix[k]: sorted[0] + ... + sorted[k - 1]
  bool defined = true;         // no value is NaN

  static SortedObserved of(std::span<const double> observed);
  double absolute_deviation(double c) const;
};

// The resampled statistics (NSE, KGE, ...) of the pairs a total of block
// sums holds, in the order of the resampled statistics; NaN without pairs.
// Those about the mean observed value (nse_mod) take `obs_absolute`, the
// sum of |o - mean o| over the pairs, NaN when not known.
std::array<double, kResampledCount> resampled_values(
    const BlockSums& total, double obs_absolute = std::numeric_limits<double>::quiet_NaN());

// SplitMix64, whose k-th output after starting from `state` is the same in
// every language: state += 0x9E3779B97F4A7C15, then the mix.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t state) : state_(state) {}
  uint64_t next();

 private:
  uint64_t state_;
};

// The m blocks (indices 0..m-1 into the usable blocks) that bootstrap
// sample b (from 1) draws: the k-th output z of SplitMix64 started at
// (seed << 32) + b gives the index floor(z * m / 2^64).
void draw_blocks(uint64_t seed, uint64_t b, uint32_t m, std::vector<uint32_t>& drawn);

struct ResamplingSettings {
  int32_t samples = 1000;  // B
  uint64_t seed = 1;
};

// The usable blocks, and the uncertainty of each resampled statistic.
using LocationUncertainty = ResampledUncertainty;

// The fewest usable blocks that give an uncertainty; fewer leave NaN.
constexpr int32_t kFewestBlocks = 10;

// The draws of every bootstrap sample for m usable blocks: the same for
// every location with m of them, so a run makes them once per m.
struct BlockDraws {
  uint32_t m = 0;
  int32_t samples = 0;
  std::vector<uint32_t> drawn;    // sample b (from 0) at [b * m, (b + 1) * m)
  std::vector<uint64_t> members;  // bit k of sample b: block k drawn; words_per_sample a sample
  size_t words_per_sample = 0;
  bool draws(int32_t b, uint32_t k) const {
    return (members[static_cast<size_t>(b) * words_per_sample + k / 64] >> (k % 64)) & 1;
  }
};
BlockDraws make_block_draws(uint32_t m, const ResamplingSettings& settings);

// The uncertainty of the resampled statistics of a location from the sums
// of its usable blocks, in time order, all taken about the same shifts,
// with the draws for as many blocks; `observed`, each block's observed
// values sorted (or none: the statistics about the mean NaN).
LocationUncertainty resample_blocks(std::span<const BlockSums> blocks, const BlockDraws& draws,
                                    std::span<const SortedObserved> observed = {});

// The quantile p of sorted values, by linear interpolation at (size - 1) p
// (numpy's default, R's type 7); NaN when there are none.
double quantile_of_sorted(std::span<const double> sorted, double p);

}  // namespace vetra
