#pragma once
// The statistics of a location that need its pairs as a whole: ranked
// (Spearman's correlation and the non-parametric KGE of Pool et al. 2018)
// or filtered in point order (the baseflow index of either series). Over
// the pairs that count, in point order, in double from the flows.
//
// Spearman's r is Pearson's correlation of the ranks (1..n, ties taking
// the mean of the ranks they share); NaN when a flow is NaN or either
// series has no spread. The non-parametric KGE is
//   1 - sqrt((r - 1)^2 + (alpha - 1)^2 + (beta - 1)^2)
// with r Spearman's, beta = mean(s) / mean(o) and
//   alpha = 1 - 0.5 * sum_k |s(k) / (n mean(s)) - o(k) / (n mean(o))|,
// o(k) and s(k) the k-th largest observed and simulated flows.
//
// The baseflow index is that of the Lyne-Hollick filter as Ladson et al.
// (2013) apply it (lyne_hollick_bfi below).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vetra {

struct SeriesStatistics {
  double spearman_r = 0.0, kge_np = 0.0;
  double bfi_obs = 0.0, bfi_sim = 0.0;
  // Of the peaks (peak_statistics.h), where the location's pairs are
  // gathered; NaN from series_statistics.
  double peak_timing = 0.0, missed_peaks = 0.0, peak_error = 0.0;
  // The NSE and the KGE (2009) of the benchmark of the mean annual cycle
  // against the observed flows (benchmark_statistics), where the points'
  // times are known; NaN from series_statistics.
  double nse_bench = 0.0, kge_bench = 0.0;
};

// The benchmark of the mean annual cycle: for each pair, the mean observed
// flow of the pairs in its slot (calendar_slots of its point); its NSE
// 1 - sum (o - b)^2 / sum (o - mean o)^2 and its KGE (2009) of b against
// o, by their moments about their means, in two passes. `slot_sums` and
// `slot_counts` are room for every slot.
void benchmark_statistics(std::span<const double> observed, std::span<const int32_t> slots,
                          std::vector<double>& slot_sums, std::vector<int32_t>& slot_counts,
                          double& nse_bench, double& kge_bench);

// What the ranking works in, kept between locations.
struct SeriesScratch {
  std::vector<uint64_t> keys, spare_keys;
  std::vector<uint32_t> order, spare_order;
  std::vector<double> ranks_obs, sorted_obs, sorted_sim;
  std::vector<double> filtered, input;
  std::vector<size_t> reflected, extended;
  std::vector<uint8_t> filtered_lane;
  std::vector<std::pair<double, uint32_t>> run;
  std::vector<double> heights, sorted_heights;  // of the peaks
  std::vector<int32_t> maxima, plateaus, peaks, kept;
  std::vector<uint8_t> keep;
  // The 80th percentiles of the observed and the simulated flows that
  // rank_statistics ordered last (NaN where it ordered none).
  double high_obs = 0.0, high_sim = 0.0;
};

// scratch.order: the indices of `values` (no NaN) in ascending order of
// value, equal values in ascending order of index; `sorted` the values so.
void order_values(std::span<const double> values, SeriesScratch& scratch,
                  std::vector<double>& sorted);

// The reflected values at either end of the baseflow filter, and its
// parameter.
constexpr int32_t kBaseflowReflected = 30;
constexpr double kBaseflowAlpha = 0.925;

// The baseflow index of flows q (n of them, in point order): the flows are
// extended at each end by their reflection, r = min(30, n - 1) values
// (q[r], ..., q[1] before q[0]; q[n-2], ..., q[n-1-r] after q[n-1]); three
// passes of the filter run over the extended series, forward, backward and
// forward, each over the baseflow of the pass before (the first over the
// flows). A pass over x[0..m) in its direction takes the quickflow
//   f[0] = 0,  f[t] = alpha f[t-1] + (1 + alpha) / 2 (x[t] - x[t-1]),
// then f[t] = 0 where it is below 0 and x[t] where it is above x[t]; its
// baseflow is x[t] - f[t]. The index is the sum of the last pass's baseflow
// over the n flows' own places divided by the sum of the flows. NaN
// without flows, with a negative or non-finite flow, or flows summing to 0.
double lyne_hollick_bfi(std::span<const double> q, SeriesScratch& scratch);

// The baseflow index of each series of `flows` into bfi (as many), the
// same as lyne_hollick_bfi gives each, taken side by side.
void baseflow_indices(std::span<const std::span<const double>> flows, std::span<double> bfi,
                      SeriesScratch& scratch);

// Spearman's r and the non-parametric KGE alone (the indices NaN).
SeriesStatistics rank_statistics(std::span<const double> observed,
                                 std::span<const double> simulated, SeriesScratch& scratch);
SeriesStatistics rank_statistics(std::span<const float> observed, std::span<const float> simulated,
                                 SeriesScratch& scratch);

// Every statistic above for the pairs (observed[k], simulated[k]).
SeriesStatistics series_statistics(std::span<const double> observed,
                                   std::span<const double> simulated, SeriesScratch& scratch);
SeriesStatistics series_statistics(std::span<const float> observed,
                                   std::span<const float> simulated, SeriesScratch& scratch);

}  // namespace vetra
