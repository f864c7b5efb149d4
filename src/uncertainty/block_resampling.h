#pragma once
// How sure an NSE or a KGE is: its sampling uncertainty under resampling of
// whole blocks of the record (years, or 365 days / 8760 hours from point 1),
// by the jackknife, the bootstrap and the jackknife after the bootstrap.
// Everything comes from sums per block, added up over the blocks of each
// sample; the pairs are never read again.

#include <cstdint>
#include <span>
#include <vector>

namespace vetra {

// The sums of one block's pairs, taken about a shift (the location's
// means), so that the spreads and the covariance do not cancel when they
// are put together.
struct BlockSums {
  double n = 0;   // pairs
  double o = 0;   // sum of (o - shift_o)
  double s = 0;   // sum of (s - shift_s)
  double oo = 0;  // sum of (o - shift_o)^2
  double ss = 0;  // sum of (s - shift_s)^2
  double os = 0;  // sum of (o - shift_o)(s - shift_s)
  double ee = 0;  // sum of (s - o)^2
  // The first pair's values (as written, not shifted), and whether any
  // other pair differs from them: pairs of one value have no spread at
  // all, not a rounding's worth about a shift that is not that value.
  double first_o = 0, first_s = 0;
  bool o_varies = false, s_varies = false;
  // Takes one pair.
  void add_pair(double observed, double simulated, double shift_o, double shift_s);
  void add(const BlockSums& other);
};

// NSE and KGE (Gupta et al. 2009) of the pairs a total of block sums holds.
struct Efficiencies {
  double nse;
  double kge;
};
Efficiencies efficiencies_of(const BlockSums& total, double shift_o, double shift_s);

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

// The uncertainty of one statistic.
struct StatisticUncertainty {
  double se_jack;        // jackknife standard error over the blocks
  double se_boot;        // standard deviation of the bootstrap values (divisor B - 1)
  double p05, p50, p95;  // their quantiles (linear between order statistics)
  double se_jab;         // jackknife-after-bootstrap standard error of p95 - p05
};

struct LocationUncertainty {
  int32_t blocks = 0;  // usable blocks
  StatisticUncertainty nse, kge;
};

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

// The uncertainty of the NSE and KGE of a location from the sums of its
// usable blocks, in time order, taken about (shift_o, shift_s), with the
// draws for as many blocks.
LocationUncertainty resample_blocks(std::span<const BlockSums> blocks, double shift_o,
                                    double shift_s, const BlockDraws& draws);

// The quantile p of sorted values, by linear interpolation at (size - 1) p
// (numpy's default, R's type 7); NaN when there are none.
double quantile_of_sorted(std::span<const double> sorted, double p);

}  // namespace vetra
