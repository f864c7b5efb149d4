#include "signatures/location_signatures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "common/block_threads.h"
#include "store/pair_rule.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Locations gathered in one pass over the points: half a cache line of each
// row, so that a thread holds the pairs of 8 locations at a time.
constexpr int32_t kGroup = 8;

// One location's pairs in point order, as the store holds them, and how
// many of them each block holds.
struct LocationPairs {
  std::vector<float> observed, simulated;
  std::vector<int32_t> block_pairs;
  void clear() {
    observed.clear();
    simulated.clear();
    block_pairs.clear();
  }
};

LocationUncertainty no_uncertainty(int32_t blocks) {
  const StatisticUncertainty none{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  return {blocks, none, none};
}

// The sums of the location's usable blocks, in time order, about its means.
LocationUncertainty uncertainty_of(const LocationPairs& pairs, int32_t fewest_pairs,
                                   const ResamplingSettings& settings,
                                   std::map<uint32_t, BlockDraws>& draws) {
  const size_t n = pairs.observed.size();
  if (n == 0) return no_uncertainty(0);
  double shift_o = 0, shift_s = 0;
  for (size_t k = 0; k < n; ++k) {
    shift_o += static_cast<double>(pairs.observed[k]);
    shift_s += static_cast<double>(pairs.simulated[k]);
  }
  shift_o /= static_cast<double>(n);
  shift_s /= static_cast<double>(n);
  std::vector<BlockSums> usable;
  size_t k = 0;
  for (const int32_t in_block : pairs.block_pairs) {
    BlockSums sums;
    for (const size_t end = k + static_cast<size_t>(in_block); k < end; ++k) {
      const double observed = pairs.observed[k], simulated = pairs.simulated[k];
      const double o = observed - shift_o, s = simulated - shift_s;
      const double e = simulated - observed;
      sums.n += 1;
      sums.o += o;
      sums.s += s;
      sums.oo += o * o;
      sums.ss += s * s;
      sums.os += o * s;
      sums.ee += e * e;
    }
    if (sums.n > fewest_pairs) usable.push_back(sums);
  }
  const uint32_t m = static_cast<uint32_t>(usable.size());
  if (static_cast<int32_t>(m) < kFewestBlocks) return no_uncertainty(static_cast<int32_t>(m));
  auto found = draws.find(m);
  if (found == draws.end()) found = draws.emplace(m, make_block_draws(m, settings)).first;
  return resample_blocks(usable, shift_o, shift_s, found->second);
}

}  // namespace

int32_t block_points(int32_t interval) { return is_hourly(interval) ? 8760 : 365; }

int32_t fewest_block_pairs(int32_t interval) { return is_hourly(interval) ? 2400 : 100; }

std::vector<LocationSignatures> compute_location_signatures(
    const SeriesStore& store, const StatisticsScope& scope,
    const std::optional<ResamplingSettings>& resampling, int32_t threads) {
  const int32_t locations = std::max(scope.NLOC, 0);
  std::vector<LocationSignatures> results(static_cast<size_t>(locations));
  const int32_t groups = (locations + kGroup - 1) / kGroup;
  const int32_t points = std::min(scope.NDATAPTS, store.points());
  const int32_t length = block_points(scope.INTERVAL);
  const int32_t fewest = fewest_block_pairs(scope.INTERVAL);
  const int32_t wanted = std::min(std::max(threads, 1), std::max(groups, 1));
  run_blocks(wanted, groups, [&](BlockQueue& queue) {
    std::vector<LocationPairs> pairs(kGroup);
    std::vector<double> observed, simulated;  // one location's, to be reordered
    std::map<uint32_t, BlockDraws> draws;
    for (int32_t g; (g = queue.next()) >= 0;) {
      const int32_t first = g * kGroup;  // 0-based
      const int32_t count = std::min(kGroup, locations - first);
      for (LocationPairs& p : pairs) p.clear();
      for (int32_t start = 1; start <= points; start += length) {
        const int32_t end = std::min(points, start + length - 1);
        for (int32_t k = 0; k < count; ++k) pairs[k].block_pairs.push_back(0);
        for (int32_t j = start; j <= end; ++j) {
          const float* act = store.act_row(j) + first;
          const float* sim = store.sim_row(j) + first;
          for (int32_t k = 0; k < count; ++k) {
            const bool reservoir = first + k >= scope.NFLOW;
            if (!pair_counts(act[k], reservoir)) continue;
            pairs[k].observed.push_back(act[k]);
            pairs[k].simulated.push_back(sim[k]);
            ++pairs[k].block_pairs.back();
          }
        }
      }
      for (int32_t k = 0; k < count; ++k) {
        LocationSignatures& result = results[static_cast<size_t>(first + k)];
        if (resampling)
          result.uncertainty = uncertainty_of(pairs[k], fewest, *resampling, draws);
        else
          result.uncertainty = no_uncertainty(0);
        observed.assign(pairs[k].observed.begin(), pairs[k].observed.end());
        simulated.assign(pairs[k].simulated.begin(), pairs[k].simulated.end());
        result.flow = flow_signatures(observed, simulated);
      }
    }
  });
  return results;
}

void add_signatures(std::vector<LocationFit>& fits,
                    const std::vector<LocationSignatures>& signatures) {
  const size_t count = std::min(fits.size(), signatures.size());
  for (size_t k = 0; k < count; ++k) {
    LocationFit& fit = fits[k];
    const LocationSignatures& s = signatures[k];
    fit.fhv = s.flow.fhv;
    fit.fms = s.flow.fms;
    fit.flv = s.flow.flv;
    const LocationUncertainty& u = s.uncertainty;
    fit.blocks = u.blocks;
    fit.nse_se_jack = u.nse.se_jack;
    fit.nse_se_boot = u.nse.se_boot;
    fit.nse_p05 = u.nse.p05;
    fit.nse_p50 = u.nse.p50;
    fit.nse_p95 = u.nse.p95;
    fit.nse_se_jab = u.nse.se_jab;
    fit.kge_se_jack = u.kge.se_jack;
    fit.kge_se_boot = u.kge.se_boot;
    fit.kge_p05 = u.kge.p05;
    fit.kge_p50 = u.kge.p50;
    fit.kge_p95 = u.kge.p95;
    fit.kge_se_jab = u.kge.se_jab;
  }
}

}  // namespace vetra
