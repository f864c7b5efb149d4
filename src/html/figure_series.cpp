#include "html/figure_series.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vetra {

namespace {

bool is_finite(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

std::vector<ColumnExtent> min_max_columns(std::span<const float> values, int32_t columns) {
  const size_t size = values.size();
  const size_t count = std::min(size, static_cast<size_t>(std::max(columns, 1)));
  std::vector<ColumnExtent> extents(count);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // "v < low ? v : low" is one minimum instruction, and NaN fails it: four
  // independent minima and maxima, combined at the end.
  const auto lower = [](float v, float low) { return v < low ? v : low; };
  const auto higher = [](float v, float high) { return v > high ? v : high; };
  for (size_t c = 0; c < count; ++c) {
    const size_t begin = c * size / count;
    const size_t end = (c + 1) * size / count;
    float l0 = kInf, l1 = kInf, l2 = kInf, l3 = kInf;
    float h0 = -kInf, h1 = -kInf, h2 = -kInf, h3 = -kInf;
    size_t k = begin;
    for (; k + 4 <= end; k += 4) {
      l0 = lower(values[k], l0), h0 = higher(values[k], h0);
      l1 = lower(values[k + 1], l1), h1 = higher(values[k + 1], h1);
      l2 = lower(values[k + 2], l2), h2 = higher(values[k + 2], h2);
      l3 = lower(values[k + 3], l3), h3 = higher(values[k + 3], h3);
    }
    for (; k < end; ++k) l0 = lower(values[k], l0), h0 = higher(values[k], h0);
    const float low = std::min(std::min(l0, l1), std::min(l2, l3));
    const float high = std::max(std::max(h0, h1), std::max(h2, h3));
    ColumnExtent& extent = extents[c];
    extent.present = low <= high;
    if (!extent.present) continue;
    // Which came first: the first value that is either.
    bool low_first = true;
    for (size_t j = begin; j < end; ++j) {
      if (values[j] == low) break;
      if (values[j] == high) {
        low_first = false;
        break;
      }
    }
    extent.first = low_first ? low : high;
    extent.second = low_first ? high : low;
  }
  return extents;
}

const ThinnedScatter& ScatterThinner::thin(std::span<const float> observed,
                                           std::span<const float> simulated, double low,
                                           double high, int32_t cells) {
  ThinnedScatter& result = result_;
  result.points.clear();
  result.finite_pairs = 0;
  const size_t size = std::min(observed.size(), simulated.size());
  if (cells < 1) {
    for (size_t k = 0; k < size; ++k)
      if (is_finite(observed[k]) && is_finite(simulated[k]))
        result.points.push_back({observed[k], simulated[k]});
    result.finite_pairs = static_cast<int32_t>(result.points.size());
    return result;
  }
  const double span = high - low;
  const float scale = span > 0 && std::isfinite(span) ? static_cast<float>(cells / span) : 0.0f;
  const float origin = static_cast<float>(low);
  const float last_cell = static_cast<float>(cells - 1);
  // The extremes, then the cell of every pair (-1 for a pair not drawn),
  // in loops without branches on the data; then one pass that keeps the
  // first pair of each cell.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float least_o = kInf, greatest_o = -kInf, least_s = kInf, greatest_s = -kInf;
  for (size_t k = 0; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    const bool drawn = is_finite(o) && is_finite(s);
    const float low_o = drawn ? o : kInf, high_o = drawn ? o : -kInf;
    const float low_s = drawn ? s : kInf, high_s = drawn ? s : -kInf;
    least_o = low_o < least_o ? low_o : least_o;
    greatest_o = high_o > greatest_o ? high_o : greatest_o;
    least_s = low_s < least_s ? low_s : least_s;
    greatest_s = high_s > greatest_s ? high_s : greatest_s;
  }
  if (!(least_o <= greatest_o)) return result;
  // Grown, never shrunk: no pass that only clears.
  std::vector<int32_t>& cell_of = cell_of_;
  if (cell_of.size() < size) cell_of.resize(size);
  int32_t finite_pairs = 0;
  for (size_t k = 0; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    const bool drawn = is_finite(o) && is_finite(s);
    const float x = std::min(std::max((o - origin) * scale, 0.0f), last_cell);
    const float y = std::min(std::max((s - origin) * scale, 0.0f), last_cell);
    const int32_t cell = static_cast<int32_t>(y) * cells + static_cast<int32_t>(x);
    cell_of[k] = drawn ? cell : -1;
    finite_pairs += drawn;
  }
  result.finite_pairs = finite_pairs;
  // The first pair of each cell is kept.
  std::vector<int32_t>& first_in_cell = first_in_cell_;
  first_in_cell.assign(static_cast<size_t>(cells) * cells, -1);
  std::vector<PairPoint>& points = points_;
  if (points.size() < size) points.resize(size);
  size_t kept = 0;
  for (size_t k = 0; k < size; ++k) {
    const int32_t cell = cell_of[k];
    if (cell < 0) continue;
    int32_t& first = first_in_cell[cell];
    const bool free = first < 0;
    first = free ? static_cast<int32_t>(k) : first;
    points[kept] = {observed[k], simulated[k]};
    kept += free;
  }
  result.points.assign(points.begin(), points.begin() + static_cast<ptrdiff_t>(kept));
  // The first pair holding each extreme, added when another pair came
  // first in its cell.
  const float extremes[4] = {least_o, greatest_o, least_s, greatest_s};
  size_t added[4] = {size, size, size, size};
  for (int e = 0; e < 4; ++e) {
    const std::span<const float> values = e < 2 ? observed : simulated;
    size_t k = 0;
    while (k < size && !(cell_of[k] >= 0 && values[k] == extremes[e])) ++k;
    if (k == size || first_in_cell[cell_of[k]] == static_cast<int32_t>(k)) continue;
    if (std::find(added, added + e, k) != added + e) continue;
    added[e] = k;
    result.points.push_back({observed[k], simulated[k]});
  }
  return result;
}

namespace {

// Positive finite floats order as their bits do; their high 19 bits (the
// exponent and 10 bits of the fraction) run up to 0x3FBFF.
constexpr int kBucketShift = 13;
constexpr uint32_t kBuckets = 0x7F800000u >> kBucketShift;

bool positive_finite(uint32_t bits) { return bits - 1u < 0x7F7FFFFFu; }

}  // namespace

DurationSampler::DurationSampler() : counts_(kBuckets, 0) {}

DurationCurve DurationSampler::sample(std::span<const float> flows, int32_t levels) {
  DurationCurve curve;
  if (levels < 2) levels = 2;
  uint32_t least = 0x7F800000u, greatest = 0;  // bits of the least and greatest flow
  int32_t positive = 0, finite = 0;
  // A smooth series stays in one bucket for a while: count the run in a
  // register, not by incrementing the same memory over and over.
  uint32_t run_bucket = 0, run = 0;
  for (float flow : flows) {
    const uint32_t bits = std::bit_cast<uint32_t>(flow);
    finite += std::fabs(flow) <= std::numeric_limits<float>::max();
    if (!positive_finite(bits)) continue;
    least = std::min(least, bits);
    greatest = std::max(greatest, bits);
    ++positive;
    const uint32_t bucket = bits >> kBucketShift;
    if (bucket == run_bucket) {
      ++run;
      continue;
    }
    counts_[run_bucket] += run;
    run_bucket = bucket;
    run = 1;
  }
  counts_[run_bucket] += run;
  curve.positive = positive;
  curve.not_positive = finite - positive;
  curve.not_finite = static_cast<int32_t>(flows.size()) - finite;
  const uint32_t m = static_cast<uint32_t>(positive);
  if (m == 0) return curve;
  const uint32_t first_bucket = least >> kBucketShift, last_bucket = greatest >> kBucketShift;
  const float least_flow = std::bit_cast<float>(least);

  // The sampled ranks, 1 the greatest flow; rank i is ascending position
  // m - i.
  const uint32_t samples = std::min<uint32_t>(m, static_cast<uint32_t>(levels));
  curve.exceedance.resize(samples);
  curve.flow.resize(samples);
  std::vector<uint32_t> ranks(samples);
  for (uint32_t k = 0; k < samples; ++k)
    ranks[k] = samples == m ? k + 1
                            : 1 + static_cast<uint32_t>(std::llround(static_cast<double>(k) *
                                                                     (m - 1) / (samples - 1)));
  // Walk the buckets upwards and the ranks from the last (the least flow).
  int64_t next = static_cast<int64_t>(samples) - 1;
  uint32_t below = 0;  // flows in the buckets passed
  for (uint32_t b = first_bucket; b <= last_bucket && next >= 0; ++b) {
    below += counts_[b];
    if (m - ranks[next] >= below) continue;
    while (next >= 0) {
      const uint32_t rank = ranks[next];
      if (m - rank >= below) break;
      const float bound = std::bit_cast<float>(b << kBucketShift);
      curve.flow[next] = rank == 1 ? std::bit_cast<float>(greatest) : std::max(bound, least_flow);
      curve.exceedance[next] = 100.0 * rank / (m + 1.0);
      --next;
    }
  }
  std::fill(counts_.begin() + first_bucket, counts_.begin() + last_bucket + 1, 0u);
  return curve;
}

}  // namespace vetra
