#include "statistics/garrick.h"

#include <algorithm>

#include "statistics/lanes.h"

namespace vetra {
namespace {
// The benchmark's day: this many consecutive hourly points.
constexpr int32_t kDayPoints = 24;
constexpr float kDayLength = 24.0f;
}  // namespace

// Location i's benchmark covers its first n = NUMVALUES(i) stored points, all
// of them: days 1..D of 24 points, the last one of L points. The work runs
// day by day over all locations at once, each lane masked to its own n.
void compute_garrick(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t) {
  if (scope.INTERVAL != 2) {
    for (int32_t i = 0; i < scope.NLOC; ++i) t.GARRICK[i] = 0.0f;
    return;
  }
  using namespace lanes;
  const Blocks blocks(scope.NLOC);
  const int32_t width = blocks.end;
  alignas(32) int32_t points[kMaxLocations] = {};     // n of each location, 0 beyond NLOC
  alignas(32) int32_t days[kMaxLocations] = {};       // D
  alignas(32) float last_length[kMaxLocations] = {};  // L as a float
  alignas(32) float day_sum[kMaxLocations];
  alignas(32) float day_mean[kMaxLocations];
  int32_t longest = 0;
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    const int32_t n = std::max(t.NUMVALUES[i], 0);
    points[i] = n;
    days[i] = n % kDayPoints == 0 ? n / kDayPoints : n / kDayPoints + 1;
    last_length[i] = static_cast<float>(n % kDayPoints == 0 ? kDayPoints : n % kDayPoints);
    longest = std::max(longest, n);
  }
  const int32_t total_days =
      longest % kDayPoints == 0 ? longest / kDayPoints : longest / kDayPoints + 1;

  for (int32_t k = 1; k <= total_days; ++k) {
    const int32_t first = (k - 1) * kDayPoints + 1;
    const int32_t last = std::min(k * kDayPoints, longest);
    std::fill(day_sum, day_sum + width, 0.0f);
    for (int32_t w = first; w <= last; ++w) {
      const float* act_row = store.act_row(w);
      for (int32_t b = 0; b < width; b += kWidth) {
        add(day_sum, b, w <= load_lanes(points + b), load_lanes(act_row + b));
      }
    }
    for (int32_t b = 0; b < width; b += kWidth) {
      const Ints full_day = k < load_lanes(days + b);
      const Floats divisor = full_day ? Floats{} + kDayLength : load_lanes(last_length + b);
      store_lanes(day_mean + b, load_lanes(day_sum + b) / divisor);
    }
    for (int32_t w = first; w <= last; ++w) {
      const float* act_row = store.act_row(w);
      for (int32_t b = 0; b < width; b += kWidth) {
        const Floats e = load_lanes(act_row + b) - load_lanes(day_mean + b);
        add(t.SUMGAR, b, w <= load_lanes(points + b), e * e);
      }
    }
  }

  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.GARRICK[i] = 1.0f - (t.SUMSASQR[i] / t.SUMGAR[i]);
  }
}

}  // namespace vetra
