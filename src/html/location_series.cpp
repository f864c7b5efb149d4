#include "html/location_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "store/pair_rule.h"

namespace vetra {
namespace {

// Points taken at a time: their rows of the block stay in the first-level
// cache while each location's values are copied out in order.
constexpr int32_t kTilePoints = 128;

struct Tally {
  float observed_min, observed_max, simulated_min, simulated_max;
  int32_t pairs, observed_not_finite, simulated_not_finite;
};

FiniteRange range_of(float min, float max) {
  if (!(min <= max)) return {};
  return {min, max, false};
}

}  // namespace

void take_location_series(const SeriesStore& store, const StatisticsScope& scope, int32_t first,
                          std::span<LocationSeries> series) {
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const int32_t points = scope.NDATAPTS;
  int32_t count = 0;
  for (size_t k = 0; k < series.size(); ++k) {
    LocationSeries& s = series[k];
    s.location = first + static_cast<int32_t>(k);
    s.reservoir = s.location > scope.NFLOW;
    s.pairs = s.observed_not_finite = s.simulated_not_finite = 0;
    s.observed_range = s.simulated_range = FiniteRange{};
    const bool taken = s.location <= scope.NLOC;
    s.observed_line.resize(taken ? points : 0);
    s.simulated_line.resize(taken ? points : 0);
    if (taken) count = static_cast<int32_t>(k) + 1;
  }
  std::vector<Tally> tallies(count, Tally{kInf, -kInf, kInf, -kInf, 0, 0, 0});
  const size_t stride = static_cast<size_t>(store.stride());
  for (int32_t tile = 0; tile < points; tile += kTilePoints) {
    const int32_t end = std::min(points, tile + kTilePoints);
    // The block's part of the next tile's rows, asked for ahead: the rows
    // are far apart, so the processor would not fetch them by itself.
    for (int32_t p = end; p < std::min(points, end + kTilePoints); ++p) {
      __builtin_prefetch(store.act_row(p + 1) + (first - 1));
      __builtin_prefetch(store.sim_row(p + 1) + (first - 1));
    }
    for (int32_t k = 0; k < count; ++k) {
      LocationSeries& s = series[k];
      Tally t = tallies[k];
      const bool reservoir = s.reservoir;
      const bool marked = scope.missing_marked;
      float* observed = s.observed_line.data();
      float* simulated = s.simulated_line.data();
      const float* act = store.act_row(tile + 1) + (first - 1 + k);
      const float* sim = store.sim_row(tile + 1) + (first - 1 + k);
      for (int32_t p = tile; p < end; ++p, act += stride, sim += stride) {
        const float o = *act, m = *sim;
        const bool used = pair_counts(o, reservoir, marked);
        const bool o_finite = std::fabs(o) <= std::numeric_limits<float>::max();
        const bool m_finite = std::fabs(m) <= std::numeric_limits<float>::max();
        const bool o_drawn = used && o_finite, m_drawn = used && m_finite;
        observed[p] = o_drawn ? o : kGap;
        simulated[p] = m_drawn ? m : kGap;
        t.pairs += used;
        t.observed_not_finite += used && !o_finite;
        t.simulated_not_finite += used && !m_finite;
        t.observed_min = o_drawn && o < t.observed_min ? o : t.observed_min;
        t.observed_max = o_drawn && o > t.observed_max ? o : t.observed_max;
        t.simulated_min = m_drawn && m < t.simulated_min ? m : t.simulated_min;
        t.simulated_max = m_drawn && m > t.simulated_max ? m : t.simulated_max;
      }
      tallies[k] = t;
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    LocationSeries& s = series[k];
    const Tally& t = tallies[k];
    s.pairs = t.pairs;
    s.observed_not_finite = t.observed_not_finite;
    s.simulated_not_finite = t.simulated_not_finite;
    s.observed_range = range_of(t.observed_min, t.observed_max);
    s.simulated_range = range_of(t.simulated_min, t.simulated_max);
  }
}

}  // namespace vetra
