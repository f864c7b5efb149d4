#include "signatures/peak_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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

std::vector<int32_t> find_series_peaks(std::span<const double> x, int32_t distance, double height,
                                       double prominence) {
  const int32_t n = static_cast<int32_t>(x.size());
  std::vector<int32_t> peaks;
  // 1. Local maxima, a plateau by its middle.
  for (int32_t k = 1; k < n - 1;) {
    if (!(x[k - 1] < x[k])) {
      ++k;
      continue;
    }
    int32_t ahead = k + 1;
    while (ahead < n - 1 && x[ahead] == x[k]) ++ahead;
    if (x[ahead] < x[k]) peaks.push_back((k + ahead - 1) / 2);
    k = ahead;
  }
  // 2. Height.
  std::erase_if(peaks, [&](int32_t k) { return !(x[k] >= height); });
  // 3. Distance, the highest first, of equal heights the later.
  if (distance > 1 && peaks.size() > 1) {
    const int32_t m = static_cast<int32_t>(peaks.size());
    std::vector<int32_t> by_height(static_cast<size_t>(m));
    std::iota(by_height.begin(), by_height.end(), 0);
    std::stable_sort(by_height.begin(), by_height.end(),
                     [&](int32_t a, int32_t b) { return x[peaks[a]] < x[peaks[b]]; });
    std::vector<uint8_t> keep(static_cast<size_t>(m), 1);
    for (int32_t i = m - 1; i >= 0; --i) {
      const int32_t j = by_height[i];
      if (!keep[j]) continue;
      for (int32_t k = j - 1; k >= 0 && peaks[j] - peaks[k] < distance; --k) keep[k] = 0;
      for (int32_t k = j + 1; k < m && peaks[k] - peaks[j] < distance; ++k) keep[k] = 0;
    }
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < m; ++i)
      if (keep[i]) kept.push_back(peaks[i]);
    peaks.swap(kept);
  }
  // 4. Prominence.
  if (prominence > kNone) {
    std::erase_if(peaks, [&](int32_t k) {
      double left = x[k], right = x[k];
      for (int32_t i = k; i >= 0 && x[i] <= x[k]; --i) left = std::min(left, x[i]);
      for (int32_t i = k; i < n && x[i] <= x[k]; ++i) right = std::min(right, x[i]);
      return !(x[k] - std::max(left, right) >= prominence);
    });
  }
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
  return peak_statistics(observed, simulated, points, hourly, sorted_percentile(o, kPeakPercentile),
                         sorted_percentile(s, kPeakPercentile));
}

PeakStatistics peak_statistics(std::span<const double> observed, std::span<const double> simulated,
                               std::span<const int32_t> points, bool hourly, double observed_height,
                               double simulated_height) {
  PeakStatistics result{kNaN, kNaN, kNaN};
  const size_t n = observed.size();
  if (n == 0) return result;
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(observed[k]) || !std::isfinite(simulated[k])) return result;
  const std::vector<int32_t> peaks =
      find_series_peaks(observed, kTimingDistance, kNone, standard_deviation(observed));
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
  const std::vector<int32_t> observed_peaks =
      find_series_peaks(observed, kMissedDistance, observed_height, kNone);
  const std::vector<int32_t> simulated_peaks =
      find_series_peaks(simulated, kMissedDistance, simulated_height, kNone);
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
