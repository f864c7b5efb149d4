#include "signatures/series_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "signatures/peak_statistics.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key that orders as the single nearest the value does (no NaN; -0 is
// taken as +0): a rounding to single never reverses an order, so ordering
// by the key leaves only values of one single to order further, and where
// the singles stand for the values (a fixed form) none.
inline uint32_t single_key(double x) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(x) + 0.0f);
  return bits >> 31 ? ~bits : bits | (uint32_t{1} << 31);
}

// Values of one key beyond which they are sorted rather than inserted.
constexpr size_t kFewOfOneKey = 24;

// scratch.order: the indices 0..n-1 of `values` in ascending order of
// their values, and `sorted` the values so: a radix sort of the keys
// (digits of 11, 11 and 10 bits, skipping a digit every value shares), each
// with its index, then the values of one key put in order among themselves
// where any two of them are out of order.
template <typename Value>
void sort_values(std::span<const Value> values, SeriesScratch& scratch,
                 std::vector<double>& sorted) {
  const size_t n = values.size();
  std::vector<uint64_t>& items = scratch.keys;
  std::vector<uint64_t>& spare = scratch.spare_keys;
  std::vector<uint32_t>& order = scratch.order;
  items.resize(n);
  spare.resize(n);
  for (size_t k = 0; k < n; ++k)
    items[k] = uint64_t{single_key(static_cast<double>(values[k]))} << 32 | k;
  constexpr int32_t kDigits = 3;
  constexpr int32_t kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  uint32_t counts[kDigits][kBuckets] = {};
  const auto digit = [](uint64_t item, int32_t d) {
    return static_cast<size_t>((item >> (32 + kBits * d)) & (kBuckets - 1));
  };
  for (size_t k = 0; k < n; ++k) {
    const uint64_t item = items[k];
    ++counts[0][digit(item, 0)];
    ++counts[1][digit(item, 1)];
    ++counts[2][digit(item, 2)];
  }
  for (int32_t d = 0; d < kDigits; ++d) {
    uint32_t* count = counts[d];
    if (n == 0 || count[digit(items[0], d)] == n) continue;  // one digit for all
    uint32_t at = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t c = count[b];
      count[b] = at;
      at += c;
    }
    for (size_t k = 0; k < n; ++k) spare[count[digit(items[k], d)]++] = items[k];
    items.swap(spare);
  }
  order.resize(n);
  sorted.resize(n);
  // Out of order: a value below the one before it, of the same key.
  bool disordered = false;
  for (size_t k = 0; k < n; ++k) {
    order[k] = static_cast<uint32_t>(items[k]);
    sorted[k] = static_cast<double>(values[order[k]]);
    disordered = disordered || (k > 0 && sorted[k] < sorted[k - 1]);
  }
  if (!disordered) return;
  // The values of one key, in index order, put in order of value: by
  // insertion where they are few, else by a sort of their own.
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && items[b] >> 32 == items[a] >> 32) ++b;
    if (b - a > kFewOfOneKey) {
      std::vector<std::pair<double, uint32_t>>& run = scratch.run;
      run.clear();
      for (size_t k = a; k < b; ++k) run.emplace_back(sorted[k], order[k]);
      std::sort(run.begin(), run.end());
      for (size_t k = a; k < b; ++k) std::tie(sorted[k], order[k]) = run[k - a];
      a = b;
      continue;
    }
    for (size_t k = a + 1; k < b; ++k) {
      const double v = sorted[k];
      const uint32_t i = order[k];
      size_t at = k;
      for (; at > a && sorted[at - 1] > v; --at) {
        sorted[at] = sorted[at - 1];
        order[at] = order[at - 1];
      }
      sorted[at] = v;
      order[at] = i;
    }
    a = b;
  }
}

// The ranks (1..n, ties their mean rank) by index, of values sorted by
// `order` into `sorted`.
void rank_of_sorted(const std::vector<double>& sorted, const std::vector<uint32_t>& order,
                    std::vector<double>& ranks) {
  const size_t n = sorted.size();
  ranks.resize(n);
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && sorted[b] == sorted[a]) ++b;
    // Ranks a + 1 .. b share their mean.
    const double rank = 0.5 * static_cast<double>(a + 1 + b);
    for (size_t k = a; k < b; ++k) ranks[order[k]] = rank;
    a = b;
  }
}

typedef double Doubles __attribute__((vector_size(16)));

// One pass of the filter in place over the kVectors * 2 lanes of rows
// 0..longest - 1 of x (row t at x + t * lanes): each lane's arithmetic that
// of its series alone.
template <size_t kVectors>
void filter_pass(double* x, size_t lanes, size_t longest, bool forward) {
  const Doubles alpha = {kBaseflowAlpha, kBaseflowAlpha};
  const Doubles half = alpha * 0.5 + 0.5;  // (1 + alpha) / 2
  const Doubles zero = {0.0, 0.0};
  Doubles quick[kVectors], before[kVectors];
  for (size_t v = 0; v < kVectors; ++v) {
    quick[v] = zero;
    std::memcpy(&before[v], x + (forward ? 0 : longest - 1) * lanes + 2 * v, sizeof before[v]);
  }
  for (size_t step = 0; step < longest; ++step) {
    const size_t t = forward ? step : longest - 1 - step;
    double* const row = x + t * lanes;
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) {
      Doubles value;
      std::memcpy(&value, row + 2 * v, sizeof value);
      if (step > 0) quick[v] = alpha * quick[v] + half * (value - before[v]);
      quick[v] = quick[v] < zero ? zero : quick[v];
      quick[v] = quick[v] > value ? value : quick[v];
      before[v] = value;
      const Doubles base = value - quick[v];
      std::memcpy(row + 2 * v, &base, sizeof base);
    }
  }
}

}  // namespace

void order_values(std::span<const double> values, SeriesScratch& scratch,
                  std::vector<double>& sorted) {
  sort_values(values, scratch, sorted);
}

// The series side by side, lane by lane: x[t * lanes + l] is the t-th value
// of lane l's extended series, and after its end (m values) the last of
// them is held, which leaves a backward pass from the common end exactly
// as if it had begun at the lane's own (a quickflow of 0 over a difference
// of 0 stays 0). Each lane's arithmetic is that of a series alone.
void baseflow_indices(std::span<const std::span<const double>> flows, std::span<double> bfi,
                      SeriesScratch& scratch) {
  constexpr size_t kMostVectors = 8;
  if (flows.size() > 2 * kMostVectors) {
    for (size_t at = 0; at < flows.size(); at += 2 * kMostVectors) {
      const size_t some = std::min(2 * kMostVectors, flows.size() - at);
      baseflow_indices(flows.subspan(at, some), bfi.subspan(at, some), scratch);
    }
    return;
  }
  const size_t count = flows.size();
  const size_t lanes = (count + 1) / 2 * 2, vectors = lanes / 2;
  std::vector<size_t>& reflected = scratch.reflected;
  std::vector<size_t>& extended = scratch.extended;
  reflected.assign(lanes, 0);
  extended.assign(lanes, 0);
  std::vector<uint8_t>& filtered = scratch.filtered_lane;
  filtered.assign(lanes, 0);
  // The rows of every lane with flows (a lane filtered holds its last value
  // to the end of them); the flows put in place as they are checked, and
  // the lanes not filtered 0.
  size_t longest = 0;
  for (size_t l = 0; l < count; ++l) {
    const size_t n = flows[l].size();
    if (n == 0) continue;
    reflected[l] = std::min<size_t>(kBaseflowReflected, n - 1);
    extended[l] = n + 2 * reflected[l];
    longest = std::max(longest, extended[l]);
  }
  std::vector<double>& x = scratch.filtered;
  x.resize(longest * lanes);
  for (size_t l = 0; l < count; ++l) {
    const std::span<const double> q = flows[l];
    const size_t n = q.size(), r = reflected[l], m = extended[l];
    if (n == 0) continue;
    // Every flow finite and not below 0, and their sum above 0, which flows
    // not below 0 have just where one of them is above 0.
    bool finite = true, positive = false;
    for (size_t k = 0; k < n; ++k) {
      const double v = q[k];
      finite &= v >= 0.0 && v <= std::numeric_limits<double>::max();
      positive |= v > 0.0;
      x[(r + k) * lanes + l] = v;
    }
    filtered[l] = finite && positive;
    if (!filtered[l]) continue;
    for (size_t k = 0; k < r; ++k) x[k * lanes + l] = q[r - k];
    for (size_t k = 0; k < r; ++k) x[(r + n + k) * lanes + l] = q[n - 2 - k];
    for (size_t t = m; t < longest; ++t) x[t * lanes + l] = x[(m - 1) * lanes + l];
  }
  for (size_t l = 0; l < lanes; ++l)
    if (!filtered[l])
      for (size_t t = 0; t < longest; ++t) x[t * lanes + l] = 0.0;
  // One pass in place: x becomes its baseflow; of a known number of
  // vectors, so that the quickflows stay in registers from step to step.
  const auto pass = [&](bool forward) {
    if (longest == 0) return;
    switch (vectors) {
      case 1:
        return filter_pass<1>(x.data(), lanes, longest, forward);
      case 2:
        return filter_pass<2>(x.data(), lanes, longest, forward);
      case 3:
        return filter_pass<3>(x.data(), lanes, longest, forward);
      case 4:
        return filter_pass<4>(x.data(), lanes, longest, forward);
      case 5:
        return filter_pass<5>(x.data(), lanes, longest, forward);
      case 6:
        return filter_pass<6>(x.data(), lanes, longest, forward);
      case 7:
        return filter_pass<7>(x.data(), lanes, longest, forward);
      default:
        return filter_pass<8>(x.data(), lanes, longest, forward);
    }
  };
  pass(true);
  // Before the backward pass, each lane holds its own last baseflow.
  for (size_t l = 0; l < count; ++l)
    if (filtered[l])
      for (size_t t = extended[l]; t < longest; ++t)
        x[t * lanes + l] = x[(extended[l] - 1) * lanes + l];
  pass(false);
  pass(true);
  for (size_t l = 0; l < count; ++l) {
    if (!filtered[l]) {
      bfi[l] = kNaN;
      continue;
    }
    double base = 0.0, total = 0.0;
    for (size_t k = 0; k < flows[l].size(); ++k) {
      base += x[(reflected[l] + k) * lanes + l];
      total += flows[l][k];
    }
    bfi[l] = base / total;
  }
}

namespace {

// Spearman's r and the non-parametric KGE into `result` (NaN as they are).
template <typename Value>
void rank_statistics(std::span<const Value> observed, std::span<const Value> simulated,
                     SeriesScratch& scratch, SeriesStatistics& result) {
  const size_t n = observed.size();
  scratch.high_obs = scratch.high_sim = kNaN;
  if (n == 0) return;
  double sum_obs = 0.0, sum_sim = 0.0;
  bool any_nan = false;
  for (size_t k = 0; k < n; ++k) {
    sum_obs += static_cast<double>(observed[k]);
    sum_sim += static_cast<double>(simulated[k]);
    any_nan = any_nan || std::isnan(observed[k]) || std::isnan(simulated[k]);
  }
  if (any_nan) return;
  sort_values(observed, scratch, scratch.sorted_obs);
  rank_of_sorted(scratch.sorted_obs, scratch.order, scratch.ranks_obs);
  sort_values(simulated, scratch, scratch.sorted_sim);
  scratch.high_obs = sorted_percentile(scratch.sorted_obs, kPeakPercentile);
  scratch.high_sim = sorted_percentile(scratch.sorted_sim, kPeakPercentile);
  // The simulated ranks, walked in their order: the cross sum of the
  // deviations of the ranks from their mean (n + 1) / 2. The ranks are
  // halves, their products quarters, and so every sum is exact.
  const double middle = 0.5 * static_cast<double>(n + 1);
  double cross = 0.0, obs_square = 0.0, sim_square = 0.0;
  const std::vector<double>& sorted = scratch.sorted_sim;
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && sorted[b] == sorted[a]) ++b;
    const double rank = 0.5 * static_cast<double>(a + 1 + b) - middle;
    for (size_t k = a; k < b; ++k) {
      const double other = scratch.ranks_obs[scratch.order[k]] - middle;
      cross += rank * other;
      sim_square += rank * rank;
    }
    a = b;
  }
  for (size_t k = 0; k < n; ++k) {
    const double d = scratch.ranks_obs[k] - middle;
    obs_square += d * d;
  }
  const double r = cross / std::sqrt(obs_square * sim_square);
  result.spearman_r = r;
  // The flow-duration curves, each over n times its mean, matched rank
  // by rank.
  const double over_obs = 1.0 / sum_obs, over_sim = 1.0 / sum_sim;  // 1 / (n mean)
  double distance = 0.0;
  for (size_t k = 0; k < n; ++k)
    distance += std::fabs(scratch.sorted_sim[k] * over_sim - scratch.sorted_obs[k] * over_obs);
  const double alpha = 1.0 - 0.5 * distance;
  const double beta = sum_sim / sum_obs;
  result.kge_np = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                                  (beta - 1.0) * (beta - 1.0));
}

template <typename Value>
SeriesStatistics statistics_of(std::span<const Value> observed, std::span<const Value> simulated,
                               SeriesScratch& scratch) {
  SeriesStatistics result{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const size_t n = observed.size();
  if (n == 0) return result;
  rank_statistics(observed, simulated, scratch, result);
  std::vector<double>& input = scratch.input;
  input.resize(2 * n);
  for (size_t k = 0; k < n; ++k) {
    input[k] = static_cast<double>(observed[k]);
    input[n + k] = static_cast<double>(simulated[k]);
  }
  const std::span<const double> both[2] = {{input.data(), n}, {input.data() + n, n}};
  double bfi[2];
  baseflow_indices(both, bfi, scratch);
  result.bfi_obs = bfi[0];
  result.bfi_sim = bfi[1];
  return result;
}

}  // namespace

double lyne_hollick_bfi(std::span<const double> q, SeriesScratch& scratch) {
  double bfi[1];
  baseflow_indices(std::span<const std::span<const double>>(&q, 1), bfi, scratch);
  return bfi[0];
}

void benchmark_statistics(std::span<const double> observed, std::span<const int32_t> slots,
                          std::vector<double>& slot_sums, std::vector<int32_t>& slot_counts,
                          double& nse_bench, double& kge_bench) {
  nse_bench = kge_bench = kNaN;
  const size_t n = observed.size();
  if (n == 0) return;
  for (size_t k = 0; k < n; ++k) {
    const size_t slot = static_cast<size_t>(slots[k]);
    if (slot >= slot_sums.size()) {
      slot_sums.resize(slot + 1, 0.0);
      slot_counts.resize(slot + 1, 0);
    }
    slot_sums[slot] += observed[k];
    slot_counts[slot] += 1;
  }
  // Each slot's sum becomes its mean, once.
  for (size_t slot = 0; slot < slot_sums.size(); ++slot)
    if (slot_counts[slot] > 0) slot_sums[slot] /= slot_counts[slot];
  const std::vector<double>& bench = slot_sums;
  double sum_obs = 0.0, sum_bench = 0.0;
  // A series of one value has no spread at all: its mean is that value,
  // not a rounding's worth off it.
  const double first_obs = observed[0];
  const double first_bench = bench[static_cast<size_t>(slots[0])];
  bool obs_varies = false, bench_varies = false;
  for (size_t k = 0; k < n; ++k) {
    const double b = bench[static_cast<size_t>(slots[k])];
    sum_obs += observed[k];
    sum_bench += b;
    obs_varies = obs_varies || observed[k] != first_obs;
    bench_varies = bench_varies || b != first_bench;
  }
  const double mean_obs = obs_varies ? sum_obs / static_cast<double>(n) : first_obs;
  const double mean_bench = bench_varies ? sum_bench / static_cast<double>(n) : first_bench;
  double oo = 0.0, bb = 0.0, ob = 0.0, error = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const double b = bench[static_cast<size_t>(slots[k])];
    const double x = obs_varies ? observed[k] - mean_obs : 0.0;
    const double y = bench_varies ? b - mean_bench : 0.0;
    oo += x * x;
    bb += y * y;
    ob += x * y;
    error += (observed[k] - b) * (observed[k] - b);
  }
  // The slots back to empty for the next series.
  std::fill(slot_sums.begin(), slot_sums.end(), 0.0);
  std::fill(slot_counts.begin(), slot_counts.end(), 0);
  nse_bench = 1.0 - error / oo;
  const double r = ob / (std::sqrt(oo) * std::sqrt(bb));
  const double alpha = std::sqrt(bb) / std::sqrt(oo), beta = mean_bench / mean_obs;
  kge_bench = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                              (beta - 1.0) * (beta - 1.0));
}

SeriesStatistics rank_statistics(std::span<const double> observed,
                                 std::span<const double> simulated, SeriesScratch& scratch) {
  SeriesStatistics result{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  rank_statistics(observed, simulated, scratch, result);
  return result;
}
SeriesStatistics rank_statistics(std::span<const float> observed, std::span<const float> simulated,
                                 SeriesScratch& scratch) {
  SeriesStatistics result{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  rank_statistics(observed, simulated, scratch, result);
  return result;
}

SeriesStatistics series_statistics(std::span<const double> observed,
                                   std::span<const double> simulated, SeriesScratch& scratch) {
  return statistics_of(observed, simulated, scratch);
}
SeriesStatistics series_statistics(std::span<const float> observed,
                                   std::span<const float> simulated, SeriesScratch& scratch) {
  return statistics_of(observed, simulated, scratch);
}

}  // namespace vetra
