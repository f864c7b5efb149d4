#include "html/location_series.h"

#include <cmath>
#include <limits>

namespace vetra {

void take_location_series(const SeriesStore& store, const StatisticsScope& scope, int32_t first,
                          std::span<LocationSeries> series) {
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  const int32_t points = scope.NDATAPTS;
  int32_t count = 0;
  for (size_t k = 0; k < series.size(); ++k) {
    LocationSeries& s = series[k];
    const int32_t location = first + static_cast<int32_t>(k);
    s.location = location;
    s.reservoir = location > scope.NFLOW;
    s.observed_not_finite = s.simulated_not_finite = 0;
    if (location > scope.NLOC) {
      s.observed_line.clear();
      s.simulated_line.clear();
      s.observed.clear();
      s.simulated.clear();
      continue;
    }
    count = static_cast<int32_t>(k) + 1;
    s.observed_line.resize(points);
    s.simulated_line.resize(points);
    s.observed.resize(points);
    s.simulated.resize(points);
  }
  std::vector<int32_t> used(count, 0);
  for (int32_t j = 1; j <= points; ++j) {
    const float* act = store.act_row(j) + (first - 1);
    const float* sim = store.sim_row(j) + (first - 1);
    for (int32_t k = 0; k < count; ++k) {
      LocationSeries& s = series[k];
      const float o = act[k], m = sim[k];
      if (s.reservoir || o > 0.0f) {
        s.observed[used[k]] = o;
        s.simulated[used[k]] = m;
        ++used[k];
        const bool o_finite = std::isfinite(o), m_finite = std::isfinite(m);
        s.observed_not_finite += !o_finite;
        s.simulated_not_finite += !m_finite;
        s.observed_line[j - 1] = o_finite ? o : kGap;
        s.simulated_line[j - 1] = m_finite ? m : kGap;
      } else {
        s.observed_line[j - 1] = kGap;
        s.simulated_line[j - 1] = kGap;
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    series[k].observed.resize(used[k]);
    series[k].simulated.resize(used[k]);
  }
}

}  // namespace vetra
