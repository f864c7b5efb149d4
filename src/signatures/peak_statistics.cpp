#include "signatures/peak_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNone = -std::numeric_limits<double>::infinity();

// The distances, windows and percentile of the three statistics.
constexpr int32_t kTimingDistance = 100;
constexpr int32_t kMissedDistance = 30;

// The population standard deviation, two passes.
double standard_deviation(std::span<const double> x) {
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mean = sum / static_cast<double>(x.size());
  double squares = 0.0;
  for (double v : x) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(x.size()));
}

// Whether the window of w around k counts: inside the series, and over
// consecutive points.
bool window_counts(std::span<const int32_t> points, int32_t k, int32_t w) {
  const int32_t n = static_cast<int32_t>(points.size());
  return k - w >= 0 && k + w < n && points[k + w] - points[k - w] == 2 * w;
}

}  // namespace

namespace {

// 1. The local maxima of x, a plateau by its middle: without a branch,
// every k above its left neighbour and above its right (a peak) or equal
// to it (the start of a plateau, walked to its end after).
void local_maxima(std::span<const double> x, std::vector<int32_t>& maxima,
                  std::vector<int32_t>& plateaus) {
  const int32_t n = static_cast<int32_t>(x.size());
  maxima.resize(static_cast<size_t>(std::max(n, 0)));
  plateaus.resize(static_cast<size_t>(std::max(n, 0)));
  size_t peaks = 0, starts = 0;
  for (int32_t k = 1; k < n - 1; ++k) {
    const bool rises = x[k - 1] < x[k];
    maxima[peaks] = k;
    peaks += rises & (x[k + 1] < x[k]);
    plateaus[starts] = k;
    starts += rises & (x[k + 1] == x[k]);
  }
  maxima.resize(peaks);
  size_t kept = 0;
  for (size_t p = 0; p < starts; ++p) {
    const int32_t k = plateaus[p];
    int32_t ahead = k + 1;
    while (ahead < n - 1 && x[ahead] == x[k]) ++ahead;
    if (x[ahead] < x[k]) plateaus[kept++] = (k + ahead - 1) / 2;
  }
  if (kept == 0) return;
  const size_t strict = maxima.size();
  maxima.insert(maxima.end(), plateaus.begin(), plateaus.begin() + static_cast<ptrdiff_t>(kept));
  std::inplace_merge(maxima.begin(), maxima.begin() + static_cast<ptrdiff_t>(strict), maxima.end());
}

// 2. to 4. of the local maxima `maxima` into `peaks`.
void select_peaks(std::span<const double> x, const std::vector<int32_t>& maxima, int32_t distance,
                  double height, double prominence, SeriesScratch& scratch,
                  std::vector<int32_t>& peaks) {
  const int32_t n = static_cast<int32_t>(x.size());
  peaks.clear();
  for (const int32_t k : maxima)
    if (x[k] >= height) peaks.push_back(k);
  // 3. Distance, the highest first, of equal heights the later: the
  // heights in ascending order, equal ones in order of index, from the top.
  if (distance > 1 && peaks.size() > 1) {
    const int32_t m = static_cast<int32_t>(peaks.size());
    scratch.heights.resize(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) scratch.heights[i] = x[peaks[i]];
    order_values(scratch.heights, scratch, scratch.sorted_heights);
    std::vector<uint8_t>& keep = scratch.keep;
    keep.assign(static_cast<size_t>(m), 1);
    for (int32_t i = m - 1; i >= 0; --i) {
      const int32_t j = static_cast<int32_t>(scratch.order[i]);
      if (!keep[j]) continue;
      for (int32_t k = j - 1; k >= 0 && peaks[j] - peaks[k] < distance; --k) keep[k] = 0;
      for (int32_t k = j + 1; k < m && peaks[k] - peaks[j] < distance; ++k) keep[k] = 0;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < m; ++i)
      if (keep[i]) peaks[kept++] = peaks[i];
    peaks.resize(static_cast<size_t>(kept));
  }
  // 4. Prominence: the peak less the higher of the lowest values on either
  // side before a higher value, x[k] - max(left, right), at least
  // `prominence`. As a subtraction rounds in order, that is
  // min(x[k] - left, x[k] - right), and x[k] - left the most of x[k] - x[i]
  // over the values of the left side: the prominence is reached where some
  // value of either side is low enough, and each side is walked only until
  // one is.
  if (prominence > kNone) {
    std::erase_if(peaks, [&](int32_t k) {
      const double top = x[k];
      bool left = false;
      for (int32_t i = k; i >= 0 && x[i] <= top && !left; --i) left = top - x[i] >= prominence;
      if (!left) return true;
      for (int32_t i = k; i < n && x[i] <= top; ++i)
        if (top - x[i] >= prominence) return false;
      return true;
    });
  }
}

}  // namespace

std::vector<int32_t> find_series_peaks(std::span<const double> x, int32_t distance, double height,
                                       double prominence) {
  SeriesScratch scratch;
  std::vector<int32_t> maxima, peaks;
  local_maxima(x, maxima, scratch.plateaus);
  select_peaks(x, maxima, distance, height, prominence, scratch, peaks);
  return peaks;
}

double sorted_percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return kNaN;
  const double position = static_cast<double>(sorted.size() - 1) * p;
  const size_t rank = static_cast<size_t>(std::floor(position));
  const double t = position - static_cast<double>(rank);
  if (rank + 1 >= sorted.size()) return sorted.back();
  const double a = sorted[rank], b = sorted[rank + 1], difference = b - a;
  return t >= 0.5 ? b - difference * (1 - t) : a + difference * t;
}

PeakStatistics peak_statistics(std::span<const double> observed, std::span<const double> simulated,
                               std::span<const int32_t> points, bool hourly) {
  std::vector<double> o(observed.begin(), observed.end()), s(simulated.begin(), simulated.end());
  std::sort(o.begin(), o.end());
  std::sort(s.begin(), s.end());
  SeriesScratch scratch;
  return peak_statistics(observed, simulated, points, hourly, sorted_percentile(o, kPeakPercentile),
                         sorted_percentile(s, kPeakPercentile), scratch);
}

PeakStatistics peak_statistics(std::span<const double> observed, std::span<const double> simulated,
                               std::span<const int32_t> points, bool hourly, double observed_height,
                               double simulated_height, SeriesScratch& scratch) {
  PeakStatistics result{kNaN, kNaN, kNaN};
  const size_t n = observed.size();
  if (n == 0) return result;
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(observed[k]) || !std::isfinite(simulated[k])) return result;
  std::vector<int32_t>& maxima = scratch.maxima;
  local_maxima(observed, maxima, scratch.plateaus);
  std::vector<int32_t> peaks;
  select_peaks(observed, maxima, kTimingDistance, kNone, standard_deviation(observed), scratch,
               peaks);
  // Timing.
  const int32_t timing_window = hourly ? 12 : 3;
  double timing = 0.0;
  int32_t timed = 0;
  for (const int32_t k : peaks) {
    if (!window_counts(points, k, timing_window)) continue;
    int32_t at = k;
    if (!(simulated[k] > simulated[k - 1] && simulated[k] > simulated[k + 1])) {
      for (int32_t i = k - timing_window; i <= k + timing_window; ++i)
        if (i == k - timing_window || simulated[i] > simulated[at]) at = i;
    }
    timing += std::abs(k - at);
    ++timed;
  }
  if (timed > 0) result.timing = timing / timed;
  // The error of the peak flows.
  if (!peaks.empty()) {
    double error = 0.0;
    for (const int32_t k : peaks) error += std::fabs((simulated[k] - observed[k]) / observed[k]);
    result.error = 100.0 / static_cast<double>(peaks.size()) * error;
  }
  // Missed peaks.
  const int32_t missed_window = hourly ? 12 : 1;
  std::vector<int32_t>& observed_peaks = scratch.peaks;
  select_peaks(observed, maxima, kMissedDistance, observed_height, kNone, scratch, observed_peaks);
  std::vector<int32_t>& simulated_peaks = scratch.kept;
  local_maxima(simulated, maxima, scratch.plateaus);
  select_peaks(simulated, maxima, kMissedDistance, simulated_height, kNone, scratch,
               simulated_peaks);
  int32_t counted = 0, missed = 0;
  for (const int32_t k : observed_peaks) {
    if (!window_counts(points, k, missed_window)) continue;
    ++counted;
    // The simulated peaks within the window: the first at or after k - w.
    const auto near =
        std::lower_bound(simulated_peaks.begin(), simulated_peaks.end(), k - missed_window);
    if (near == simulated_peaks.end() || *near > k + missed_window) ++missed;
  }
  if (counted > 0) result.missed = static_cast<double>(missed) / counted;
  return result;
}

}  // namespace vetra
