#include "signatures/series_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key that orders as the single nearest the value does (no NaN; -0 is
// taken as +0): a rounding to single never reverses an order, so ordering
// by the key leaves only values of one key to order further.
inline uint32_t single_key(double x) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(x) + 0.0f);
  return bits >> 31 ? ~bits : bits | (uint32_t{1} << 31);
}

// scratch.order: the indices 0..n-1 of `values` in ascending order of
// their values, and `sorted` the values so: a radix sort of the keys (three
// digits of 11 bits, skipping a digit every value shares), each with its
// index, then the values of one key in order among themselves.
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
  for (size_t k = 0; k < n; ++k)
    for (int32_t d = 0; d < kDigits; ++d) ++counts[d][digit(items[k], d)];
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
  for (size_t k = 0; k < n; ++k) {
    order[k] = static_cast<uint32_t>(items[k]);
    sorted[k] = static_cast<double>(values[order[k]]);
  }
  // The values of one key: few, in index order; put in order of value.
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && items[b] >> 32 == items[a] >> 32) ++b;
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

// The baseflow indices of two series of n flows each (lanes 0 and 1 of
// q), both filtered in one pass of two lanes; a series not to be filtered
// (`skip`) takes its own lane all the same, and is NaN.
void bfi_two(const double* first, const double* second, size_t n, bool skip_first, bool skip_second,
             SeriesScratch& scratch, double* result) {
  const size_t r = std::min<size_t>(kBaseflowReflected, n - 1);
  std::vector<double>& x = scratch.filtered;
  const size_t m = n + 2 * r;
  x.resize(2 * m);
  const auto put = [&](size_t at, size_t from) {
    x[2 * at] = skip_first ? 0.0 : first[from];
    x[2 * at + 1] = skip_second ? 0.0 : second[from];
  };
  for (size_t k = 0; k < r; ++k) put(k, r - k);
  for (size_t k = 0; k < n; ++k) put(r + k, k);
  for (size_t k = 0; k < r; ++k) put(r + n + k, n - 2 - k);
  const Doubles alpha = {kBaseflowAlpha, kBaseflowAlpha};
  const Doubles half = alpha * 0.5 + 0.5;  // (1 + alpha) / 2
  const Doubles zero = {0.0, 0.0};
  // One pass in place: x becomes its baseflow.
  const auto pass = [&](bool forward) {
    Doubles quick = zero, before;
    std::memcpy(&before, x.data() + 2 * (forward ? 0 : m - 1), sizeof before);
    for (size_t step = 0; step < m; ++step) {
      const size_t t = forward ? step : m - 1 - step;
      Doubles value;
      std::memcpy(&value, x.data() + 2 * t, sizeof value);
      quick = alpha * quick + half * (value - before);
      quick = quick < zero ? zero : quick;
      quick = quick > value ? value : quick;
      before = value;
      const Doubles base = value - quick;
      std::memcpy(x.data() + 2 * t, &base, sizeof base);
    }
  };
  pass(true);
  pass(false);
  pass(true);
  double base[2] = {0.0, 0.0}, total[2] = {0.0, 0.0};
  for (size_t k = 0; k < n; ++k) {
    base[0] += x[2 * (r + k)];
    base[1] += x[2 * (r + k) + 1];
    total[0] += skip_first ? 0.0 : first[k];
    total[1] += skip_second ? 0.0 : second[k];
  }
  result[0] = skip_first ? kNaN : base[0] / total[0];
  result[1] = skip_second ? kNaN : base[1] / total[1];
}

// Whether flows can be filtered: every one finite and not below 0, and
// their sum above 0.
bool filterable(const double* q, size_t n) {
  double total = 0.0;
  for (size_t k = 0; k < n; ++k) {
    if (!(q[k] >= 0.0) || !std::isfinite(q[k])) return false;
    total += q[k];
  }
  return total > 0.0;
}

template <typename Value>
SeriesStatistics statistics_of(std::span<const Value> observed, std::span<const Value> simulated,
                               SeriesScratch& scratch) {
  SeriesStatistics result{kNaN, kNaN, kNaN, kNaN};
  const size_t n = observed.size();
  if (n == 0) return result;
  std::vector<double>& input = scratch.input;
  input.resize(2 * n);
  for (size_t k = 0; k < n; ++k) {
    input[k] = static_cast<double>(observed[k]);
    input[n + k] = static_cast<double>(simulated[k]);
  }
  double bfi[2];
  bfi_two(input.data(), input.data() + n, n, !filterable(input.data(), n),
          !filterable(input.data() + n, n), scratch, bfi);
  result.bfi_obs = bfi[0];
  result.bfi_sim = bfi[1];

  double sum_obs = 0.0, sum_sim = 0.0;
  bool any_nan = false;
  for (size_t k = 0; k < n; ++k) {
    sum_obs += static_cast<double>(observed[k]);
    sum_sim += static_cast<double>(simulated[k]);
    any_nan = any_nan || std::isnan(observed[k]) || std::isnan(simulated[k]);
  }
  if (any_nan) return result;
  sort_values(observed, scratch, scratch.sorted_obs);
  rank_of_sorted(scratch.sorted_obs, scratch.order, scratch.ranks_obs);
  sort_values(simulated, scratch, scratch.sorted_sim);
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
  const double scale_obs = sum_obs, scale_sim = sum_sim;  // n * mean
  double distance = 0.0;
  for (size_t k = 0; k < n; ++k)
    distance += std::fabs(scratch.sorted_sim[k] / scale_sim - scratch.sorted_obs[k] / scale_obs);
  const double alpha = 1.0 - 0.5 * distance;
  const double beta = sum_sim / sum_obs;
  result.kge_np = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                                  (beta - 1.0) * (beta - 1.0));
  return result;
}

}  // namespace

double lyne_hollick_bfi(std::span<const double> q, SeriesScratch& scratch) {
  if (q.empty()) return kNaN;
  double result[2];
  const bool skip = !filterable(q.data(), q.size());
  bfi_two(q.data(), q.data(), q.size(), skip, true, scratch, result);
  return result[0];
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
