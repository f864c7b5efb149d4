#include "signatures/flow_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What a flow the logarithm cannot take becomes.
constexpr double kSmallFlow = 1e-6;
// Keys hold 33 bits: a float's bits mapped to their order, and below them a
// bit that marks a flow replaced by kSmallFlow. Buckets are the high 11
// (sign, exponent and the first fraction bit): the four counts of each fit
// the first-level cache.
constexpr int kBucketShift = 22;
constexpr size_t kBuckets = size_t{1} << 11;

// A float's bits mapped so that unsigned order is numeric order.
uint32_t ordered_bits(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float from_ordered_bits(uint32_t ordered) {
  return std::bit_cast<float>((ordered & 0x80000000u) ? ordered & 0x7FFFFFFFu : ~ordered);
}

// The greatest float below kSmallFlow: a replaced flow ranks just above it
// (and below the next float, which is above kSmallFlow).
float below_small_flow() {
  float f = static_cast<float>(kSmallFlow);
  if (static_cast<double>(f) >= kSmallFlow) f = std::nextafter(f, 0.0f);
  return f;
}

const uint64_t kReplacedKey = (uint64_t{ordered_bits(below_small_flow())} << 1) | 1;

// The key of a flow: NaN below everything (0, which no number maps to).
uint64_t key_of(float q, bool replaced) {
  if (replaced) return kReplacedKey;
  if (std::isnan(q)) return 0;
  return uint64_t{ordered_bits(q)} << 1;
}

double value_of(uint64_t key) {
  if (key & 1) return kSmallFlow;
  if (key == 0) return kNaN;
  return static_cast<double>(from_ordered_bits(static_cast<uint32_t>(key >> 1)));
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

// What one series gives the signatures: the sum of its top segment (as the
// flows are, before any replacement), its flows at ranks l and u and the
// spread of the logarithms over its low segment (after the replacement).
struct SeriesRanks {
  double top_sum = kNaN;
  double at_l = kNaN, at_u = kNaN;
  double low_spread = kNaN;
};

struct Ranks {
  size_t n, top, l, u, low;
};

// The top segment's sum of the flows as they are, by a selection of its
// own: the way when replacements reach into it.
double top_sum_as_they_are(std::span<const float> flows, size_t top, std::vector<double>& values) {
  values.assign(flows.begin(), flows.end());
  // NaN ranks below every number, as the keys have it.
  const auto before = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a > b; };
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(top - 1),
                   values.end(), before);
  Sum sum;
  for (size_t i = 0; i < top; ++i) sum.add(values[i]);
  return sum.value();
}

SeriesRanks rank_series(std::span<const float> flows, bool simulated, const Ranks& r,
                        SignatureScratch& scratch) {
  const size_t n = r.n;
  std::vector<uint64_t>& keys = scratch.keys;
  std::vector<uint32_t>& counts = scratch.counts;
  std::vector<uint32_t>& start = scratch.bucket_start;
  keys.resize(n);
  scratch.slot.resize(kBuckets, 0);
  // Four counts a bucket, so that flows of one bucket one after the other
  // do not wait for each other's increment.
  counts.assign(4 * kBuckets, 0);
  uint64_t least = ~uint64_t{0};
  for (size_t i = 0; i < n; ++i) {
    const float q = flows[i];
    // A simulated flow not above 0, an observed flow of 0, becomes 1e-6.
    const bool replaced = simulated ? q <= 0.0f : q == 0.0f;
    const uint64_t key = key_of(q, replaced);
    keys[i] = key;
    least = std::min(least, key);
    ++counts[(i & 3) * kBuckets + (key >> kBucketShift)];
  }
  start.assign(kBuckets + 1, 0);
  for (size_t b = 0; b < kBuckets; ++b)
    start[b + 1] = start[b] + counts[b] + counts[kBuckets + b] + counts[2 * kBuckets + b] +
                   counts[3 * kBuckets + b];
  const auto bucket_of = [&](size_t position) {
    return static_cast<size_t>(std::upper_bound(start.begin(), start.end(), position) -
                               start.begin()) -
           1;
  };
  // The ascending positions that must hold their order statistic.
  size_t wanted[4];
  size_t count = 0;
  if (r.low > 0) wanted[count++] = r.low - 1;
  if (r.u < n) wanted[count++] = n - 1 - r.u, wanted[count++] = n - 1 - r.l;
  if (r.top > 0) wanted[count++] = n - r.top;
  std::sort(wanted, wanted + count);
  size_t buckets[4];  // the distinct buckets of the wanted positions, ascending
  size_t distinct = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t b = bucket_of(wanted[k]);
    if (distinct == 0 || buckets[distinct - 1] != b) buckets[distinct++] = b;
  }
  const size_t low_bucket = r.low > 0 ? bucket_of(r.low - 1) : 0;
  const size_t top_bucket = r.top > 0 ? bucket_of(n - r.top) : kBuckets;
  const double least_log = std::log(value_of(least));
  // Which of the gathered buckets a bucket is, plus 1; 0 for none.
  uint8_t* const slot = scratch.slot.data();
  for (size_t k = 0; k < distinct; ++k) {
    scratch.bucket_keys[k].clear();
    slot[buckets[k]] = static_cast<uint8_t>(k + 1);
  }
  Sum top_sum, low_spread;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t key = keys[i];
    const size_t b = key >> kBucketShift;
    if (slot[b] != 0) scratch.bucket_keys[slot[b] - 1].push_back(key);
    if (b > top_bucket) top_sum.add(value_of(key));
    if (b < low_bucket) low_spread.add(std::log(value_of(key)) - least_log);
  }
  for (size_t k = 0; k < distinct; ++k) slot[buckets[k]] = 0;
  // Within each bucket, the wanted positions in order, each selection
  // leaving the ones before it in place.
  const auto at = [&](size_t position) -> uint64_t& {
    const size_t b = bucket_of(position);
    const size_t k = static_cast<size_t>(std::find(buckets, buckets + distinct, b) - buckets);
    return scratch.bucket_keys[k][position - start[b]];
  };
  size_t settled = 0;  // positions below are in place
  for (size_t k = 0; k < count; ++k) {
    const size_t position = wanted[k];
    if (position < settled) continue;
    const size_t b = bucket_of(position);
    std::vector<uint64_t>& bucket =
        scratch.bucket_keys[std::find(buckets, buckets + distinct, b) - buckets];
    const size_t from = std::max<size_t>(start[b], settled) - start[b];
    std::nth_element(bucket.begin() + static_cast<std::ptrdiff_t>(from),
                     bucket.begin() + static_cast<std::ptrdiff_t>(position - start[b]),
                     bucket.end());
    settled = position + 1;
  }

  SeriesRanks result;
  if (r.top > 0) {
    // The replaced flows and those below 1e-6 are the only ones whose order
    // the replacement changes: a top segment above them is the same set.
    const uint64_t least_top = at(n - r.top);
    if ((least_top & 1) == 0 && value_of(least_top) > kSmallFlow) {
      const std::vector<uint64_t>& bucket =
          scratch.bucket_keys[std::find(buckets, buckets + distinct, top_bucket) - buckets];
      for (size_t i = n - r.top - start[top_bucket]; i < bucket.size(); ++i)
        top_sum.add(value_of(bucket[i]));
      result.top_sum = top_sum.value();
    } else {
      result.top_sum = top_sum_as_they_are(flows, r.top, scratch.values);
    }
  }
  if (r.u < n) {
    result.at_l = value_of(at(n - 1 - r.l));
    result.at_u = value_of(at(n - 1 - r.u));
  }
  if (r.low > 0) {
    // The least flow is in the low segment: where its logarithm is not a
    // number, neither is the segment's spread.
    if (std::isnan(least_log)) {
      result.low_spread = kNaN;
    } else {
      const std::vector<uint64_t>& bucket =
          scratch.bucket_keys[std::find(buckets, buckets + distinct, low_bucket) - buckets];
      for (size_t i = 0; i < r.low - start[low_bucket]; ++i)
        low_spread.add(std::log(value_of(bucket[i])) - least_log);
      result.low_spread = low_spread.value();
    }
  }
  return result;
}

}  // namespace

FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated,
                               SignatureScratch& scratch) {
  FlowSignatures result{kNaN, kNaN, kNaN};
  const size_t n = std::min(observed.size(), simulated.size());
  if (n == 0) return result;
  const Ranks ranks{n, rank_count(0.02, n), rank_count(0.2, n), rank_count(0.7, n),
                    rank_count(0.3, n)};
  const SeriesRanks o = rank_series(observed.first(n), false, ranks, scratch);
  const SeriesRanks s = rank_series(simulated.first(n), true, ranks, scratch);
  // sum(s[i] - o[i]) over the segment is sum(s[i]) - sum(o[i]); each series
  // has its own order.
  if (ranks.top > 0) result.fhv = 100.0 * (s.top_sum - o.top_sum) / o.top_sum;
  if (ranks.u < n) {
    const double observed_slope = std::log(o.at_l) - std::log(o.at_u);
    const double simulated_slope = std::log(s.at_l) - std::log(s.at_u);
    result.fms = 100.0 * (simulated_slope - observed_slope) / (observed_slope + 1e-6);
  }
  if (ranks.low > 0) result.flv = -100.0 * (s.low_spread - o.low_spread) / (o.low_spread + 1e-6);
  return result;
}

FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated) {
  SignatureScratch scratch;
  return flow_signatures(observed, simulated, scratch);
}

}  // namespace vetra
