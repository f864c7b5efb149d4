/*
 * Each location's pair count becomes a number of days and a last-day length, which add_day uses to
 * take a day's points twice: once for the mean, then for the squared errors it adds to SUMGAR.
 * Counts must be final before construction, and finish needs every day added.
 */
#include "statistics/garrick.h"

#include <algorithm>

#include "statistics/lanes.h"

namespace vetra {
GarrickDays::GarrickDays(const StatisticsScope& scope, const LocationTables& t) {
  hourly_ = is_hourly(scope.INTERVAL);
  if (!hourly_) return;
  width_ = lanes::Blocks(scope.NLOC).end;
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    const int32_t n = std::max(t.NUMVALUES[i], 0);
    points_[i] = n;
    // Rounds up: n = 50 gives 3 days with 2 points in the last. n = 0 gives no days but a length
    // of 24, so add_day never divides by zero.
    days_[i] = n % kDayPoints == 0 ? n / kDayPoints : n / kDayPoints + 1;
    last_length_[i] = static_cast<float>(n % kDayPoints == 0 ? kDayPoints : n % kDayPoints);
    longest_ = std::max(longest_, n);
  }
  total_days_ = longest_ % kDayPoints == 0 ? longest_ / kDayPoints : longest_ / kDayPoints + 1;
}

void GarrickDays::add_day(const SeriesStore& store, int32_t k, LocationTables& t) {
  using namespace lanes;
  const int32_t width = width_;
  const int32_t first = (k - 1) * kDayPoints + 1;
  const int32_t last = std::min(k * kDayPoints, longest_);
  alignas(32) float day_sum[kMaxLocations];
  alignas(32) float day_mean[kMaxLocations];
  std::fill(day_sum, day_sum + width, 0.0f);
  for (int32_t w = first; w <= last; ++w) {
    const float* act_row = store.act_row(w);
    for (int32_t b = 0; b < width; b += kWidth) {
      // Padding lanes past NLOC hold 0 points and w starts at 1, so the mask drops them.
      add(day_sum, b, w <= load_lanes(points_ + b), load_lanes(act_row + b));
    }
  }
  for (int32_t b = 0; b < width; b += kWidth) {
    // Beyond a location's last day the mean is 0 / L and goes unused, as the mask below leaves
    // those points out.
    const Ints full_day = k < load_lanes(days_ + b);
    const Floats divisor =
        full_day ? Floats{} + static_cast<float>(kDayPoints) : load_lanes(last_length_ + b);
    store_lanes(day_mean + b, load_lanes(day_sum + b) / divisor);
  }
  for (int32_t w = first; w <= last; ++w) {
    const float* act_row = store.act_row(w);
    for (int32_t b = 0; b < width; b += kWidth) {
      const Floats e = load_lanes(act_row + b) - load_lanes(day_mean + b);
      add(t.SUMGAR, b, w <= load_lanes(points_ + b), e * e);
    }
  }
}

void GarrickDays::finish(const StatisticsScope& scope, LocationTables& t) const {
  for (int32_t i = 0; i < scope.NLOC; ++i)
    t.GARRICK[i] = hourly_ ? 1.0f - (t.SUMSASQR[i] / t.SUMGAR[i]) : 0.0f;
}

void compute_garrick(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t) {
  GarrickDays garrick(scope, t);
  for (int32_t k = 1; k <= garrick.days(); ++k) garrick.add_day(store, k, t);
  garrick.finish(scope, t);
}

}  // namespace vetra
