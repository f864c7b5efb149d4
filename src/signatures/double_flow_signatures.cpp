#include "signatures/double_flow_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What a flow the logarithm cannot take becomes.
constexpr double kSmallFlow = 1e-6;

// A double's bits mapped so that unsigned order is numeric order; a NaN
// below everything (0, which no number maps to).
uint64_t key_of(double x) {
  if (std::isnan(x)) return 0;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

double value_of(uint64_t key) {
  if (key == 0) return kNaN;
  return std::bit_cast<double>((key & 0x8000000000000000ull) ? key & 0x7FFFFFFFFFFFFFFFull : ~key);
}

// round(fraction * n), half to even, as a rank count.
size_t rank_count(double fraction, size_t n) {
  return static_cast<size_t>(std::nearbyint(fraction * static_cast<double>(n)));
}

// Sums with the rounding error of each addition carried along (Neumaier),
// so that the order a selection leaves the values in changes the result by
// a bit at most.
struct Sum {
  double total = 0, carried = 0;
  void add(double v) {
    const double t = total + v;
    carried += std::fabs(total) >= std::fabs(v) ? (total - t) + v : (v - t) + total;
    total = t;
  }
  double value() const { return total + carried; }
};

struct Ranks {
  size_t n, top, l, u, low;
};

struct SeriesRanks {
  double top_sum = kNaN;
  double at_l = kNaN, at_u = kNaN;
  double low_spread = kNaN;
};

// Selects, in ascending order, each of the ascending `positions` of `keys`,
// each selection leaving those before it in place.
void select_positions(std::vector<uint64_t>& keys, const size_t* positions, size_t count) {
  size_t settled = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t position = positions[k];
    if (position < settled) continue;
    std::nth_element(keys.begin() + static_cast<std::ptrdiff_t>(settled),
                     keys.begin() + static_cast<std::ptrdiff_t>(position), keys.end());
    settled = position + 1;
  }
}

SeriesRanks rank_series(std::span<const double> flows, bool simulated, const Ranks& r,
                        DoubleSignatureScratch& scratch) {
  const size_t n = r.n;
  std::vector<uint64_t>& keys = scratch.keys;
  keys.resize(n);
  const uint64_t small_key = key_of(kSmallFlow);
  for (size_t i = 0; i < n; ++i) {
    const double q = flows[i];
    // A simulated flow not above 0, an observed flow of 0, becomes 1e-6.
    const bool replaced = simulated ? q <= 0.0 : q == 0.0;
    keys[i] = replaced ? small_key : key_of(q);
  }
  size_t wanted[4];
  size_t count = 0;
  if (r.low > 0) wanted[count++] = r.low - 1;
  if (r.u < n) wanted[count++] = n - 1 - r.u, wanted[count++] = n - 1 - r.l;
  if (r.top > 0) wanted[count++] = n - r.top;
  std::sort(wanted, wanted + count);
  select_positions(keys, wanted, count);

  SeriesRanks result;
  if (r.top > 0) {
    // Flows above 1e-6 are the same before and after the replacement: a top
    // segment above it is the same set. Otherwise the flows as they are.
    Sum sum;
    if (value_of(keys[n - r.top]) > kSmallFlow) {
      for (size_t i = n - r.top; i < n; ++i) sum.add(value_of(keys[i]));
    } else {
      std::vector<uint64_t> as_they_are(n);
      for (size_t i = 0; i < n; ++i) as_they_are[i] = key_of(flows[i]);
      std::nth_element(as_they_are.begin(),
                       as_they_are.begin() + static_cast<std::ptrdiff_t>(n - r.top),
                       as_they_are.end());
      for (size_t i = n - r.top; i < n; ++i) sum.add(value_of(as_they_are[i]));
    }
    result.top_sum = sum.value();
  }
  if (r.u < n) {
    result.at_l = value_of(keys[n - 1 - r.l]);
    result.at_u = value_of(keys[n - 1 - r.u]);
  }
  if (r.low > 0) {
    // The least flow is in the low segment: where its logarithm is not a
    // number, neither is the segment's spread.
    const uint64_t least =
        *std::min_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(r.low));
    const double least_log = std::log(value_of(least));
    if (std::isnan(least_log)) {
      result.low_spread = kNaN;
    } else {
      Sum spread;
      for (size_t i = 0; i < r.low; ++i) spread.add(std::log(value_of(keys[i])) - least_log);
      result.low_spread = spread.value();
    }
  }
  return result;
}

}  // namespace

FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated,
                               DoubleSignatureScratch& scratch) {
  FlowSignatures result{kNaN, kNaN, kNaN};
  const size_t n = std::min(observed.size(), simulated.size());
  if (n == 0) return result;
  const Ranks ranks{n, rank_count(0.02, n), rank_count(0.2, n), rank_count(0.7, n),
                    rank_count(0.3, n)};
  const SeriesRanks o = rank_series(observed.first(n), false, ranks, scratch);
  const SeriesRanks s = rank_series(simulated.first(n), true, ranks, scratch);
  if (ranks.top > 0) result.fhv = 100.0 * (s.top_sum - o.top_sum) / o.top_sum;
  if (ranks.u < n) {
    const double observed_slope = std::log(o.at_l) - std::log(o.at_u);
    const double simulated_slope = std::log(s.at_l) - std::log(s.at_u);
    result.fms = 100.0 * (simulated_slope - observed_slope) / (observed_slope + 1e-6);
  }
  if (ranks.low > 0) result.flv = -100.0 * (s.low_spread - o.low_spread) / (o.low_spread + 1e-6);
  return result;
}

FlowSignatures flow_signatures(std::span<const double> observed,
                               std::span<const double> simulated) {
  DoubleSignatureScratch scratch;
  return flow_signatures(observed, simulated, scratch);
}

}  // namespace vetra
