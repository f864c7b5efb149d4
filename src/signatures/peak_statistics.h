#pragma once
// How a simulation meets the observed peaks, over a location's pairs in
// point order (the pairs left out are skipped, so a series index k is the
// k-th pair; `points` gives each pair's point):
//
// The peaks of a series x[0..n) with a least distance d, a least height h
// and a least prominence p:
//  1. Every local maximum: x[k] above x[k-1], then a run of values equal to
//     x[k] (possibly none) followed by a value below them; the peak is the
//     middle of the run (its left one of an even run). The first and the
//     last value are never peaks.
//  2. Those of height x[k] >= h.
//  3. By distance: taken from the highest down (of equal heights, the later
//     first), each peak not yet removed removes every other within fewer
//     than d indices of it.
//  4. Those of prominence >= p: from the peak, to either side, the lowest
//     value before the first value above the peak (or the end); the
//     prominence is the peak less the higher of the two.
// A window of w around a peak at k counts only when k - w >= 0,
// k + w < n and its pairs are 2 w + 1 consecutive points (no pair left out
// within it); the peaks of other windows are skipped.
//
// peak_timing: the peaks of the observed flows (d = 100, h none,
//   p = their population standard deviation); for each counted peak (w =
//   3 daily, 12 hourly) the simulated peak is at k itself where s[k] is
//   above both neighbours, else at the first largest s within the window;
//   the mean of |k - that index| (in intervals).
// missed_peaks: the peaks of the observed flows and of the simulated ones
//   (d = 30, h = the series' 80th percentile by linear interpolation, p
//   none); the fraction of the counted observed peaks (w = 1 daily, 12
//   hourly) without a simulated peak within w of them.
// peak_error: the peaks of the observed flows as for peak_timing, all of
//   them; 100 / m * sum |(s[k] - o[k]) / o[k]| over the m peaks (percent).
// Each is NaN without a peak to take, and all three where a flow is NaN or
// infinite.

#include <cstdint>
#include <span>
#include <vector>

#include "signatures/series_statistics.h"

namespace vetra {

struct PeakStatistics {
  double timing = 0.0, missed = 0.0, error = 0.0;
};

// The peaks of x by the rules above (h and p: -infinity for none), in
// ascending order of index.
std::vector<int32_t> find_series_peaks(std::span<const double> x, int32_t distance, double height,
                                       double prominence);

// The p-quantile of values sorted in ascending order, by linear
// interpolation at (n - 1) p; NaN without values.
double sorted_percentile(std::span<const double> sorted, double p);

// The percentile of the missed peaks' least heights.
constexpr double kPeakPercentile = 0.8;

PeakStatistics peak_statistics(std::span<const double> observed, std::span<const double> simulated,
                               std::span<const int32_t> points, bool hourly);
// The same, with the least heights of the missed peaks given: the
// kPeakPercentile of the observed and of the simulated flows.
PeakStatistics peak_statistics(std::span<const double> observed, std::span<const double> simulated,
                               std::span<const int32_t> points, bool hourly, double observed_height,
                               double simulated_height, SeriesScratch& scratch);

}  // namespace vetra
