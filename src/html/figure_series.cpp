#include "html/figure_series.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vetra {

std::vector<ColumnExtent> min_max_columns(std::span<const float> values, int32_t columns) {
  const size_t size = values.size();
  const size_t count = std::min(size, static_cast<size_t>(columns > 0 ? columns : 1));
  std::vector<ColumnExtent> extents(count);
  if (size == 0) return extents;
  for (size_t c = 0; c < count; ++c) {
    const size_t begin = c * size / count;
    const size_t end = (c + 1) * size / count;
    float low = 0.0f, high = 0.0f;
    size_t low_at = 0, high_at = 0;
    bool present = false;
    for (size_t k = begin; k < end; ++k) {
      const float v = values[k];
      if (!std::isfinite(v)) continue;
      if (!present) {
        low = high = v;
        low_at = high_at = k;
        present = true;
        continue;
      }
      if (v < low) {
        low = v;
        low_at = k;
      }
      if (v > high) {
        high = v;
        high_at = k;
      }
    }
    ColumnExtent& extent = extents[c];
    extent.present = present;
    if (!present) continue;
    extent.first = low_at <= high_at ? low : high;
    extent.second = low_at <= high_at ? high : low;
  }
  return extents;
}

ThinnedScatter thin_scatter(std::span<const float> observed, std::span<const float> simulated,
                            double low, double high, int32_t cells) {
  ThinnedScatter result;
  const size_t size = std::min(observed.size(), simulated.size());
  if (cells < 1) {
    for (size_t k = 0; k < size; ++k)
      if (std::isfinite(observed[k]) && std::isfinite(simulated[k])) {
        ++result.finite_pairs;
        result.points.push_back({observed[k], simulated[k]});
      }
    return result;
  }
  // The extremes first: their indices.
  size_t extreme[4] = {size, size, size,
                       size};  // least, greatest observed; least, greatest simulated
  for (size_t k = 0; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    if (!std::isfinite(o) || !std::isfinite(s)) continue;
    ++result.finite_pairs;
    if (extreme[0] == size || o < observed[extreme[0]]) extreme[0] = k;
    if (extreme[1] == size || o > observed[extreme[1]]) extreme[1] = k;
    if (extreme[2] == size || s < simulated[extreme[2]]) extreme[2] = k;
    if (extreme[3] == size || s > simulated[extreme[3]]) extreme[3] = k;
  }
  if (result.finite_pairs == 0) return result;
  const double span = high - low;
  const double scale = span > 0 && std::isfinite(span) ? cells / span : 0.0;
  const auto cell_of = [&](float v) {
    double c = (static_cast<double>(v) - low) * scale;
    if (!(c >= 0)) c = 0;
    if (c > cells - 1) c = cells - 1;
    return static_cast<size_t>(c);
  };
  std::vector<uint64_t> taken((static_cast<size_t>(cells) * cells + 63) / 64, 0);
  for (size_t k = 0; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    if (!std::isfinite(o) || !std::isfinite(s)) continue;
    const bool is_extreme =
        k == extreme[0] || k == extreme[1] || k == extreme[2] || k == extreme[3];
    const size_t cell = cell_of(s) * static_cast<size_t>(cells) + cell_of(o);
    const uint64_t bit = uint64_t{1} << (cell % 64);
    if ((taken[cell / 64] & bit) != 0 && !is_extreme) continue;
    taken[cell / 64] |= bit;
    result.points.push_back({o, s});
  }
  return result;
}

namespace {

// Positive finite floats order as their bits do; their high 16 bits run up
// to 0x7F7F.
constexpr uint32_t kBuckets = 0x7F80;

bool positive_finite(uint32_t bits) { return bits - 1u < 0x7F7FFFFFu; }

}  // namespace

DurationSampler::DurationSampler() : bucket_ends_(kBuckets, 0) {}

DurationCurve DurationSampler::sample(std::span<const float> flows, int32_t levels) {
  DurationCurve curve;
  if (levels < 2) levels = 2;
  uint32_t first_bucket = kBuckets, last_bucket = 0;
  for (float flow : flows) {
    const uint32_t bits = std::bit_cast<uint32_t>(flow);
    if (positive_finite(bits)) {
      const uint32_t bucket = bits >> 16;
      ++bucket_ends_[bucket];
      first_bucket = std::min(first_bucket, bucket);
      last_bucket = std::max(last_bucket, bucket);
      ++curve.positive;
    } else if (std::isfinite(flow)) {
      ++curve.not_positive;
    } else {
      ++curve.not_finite;
    }
  }
  const uint32_t m = static_cast<uint32_t>(curve.positive);
  if (m == 0) return curve;

  // Counts to bucket starts, then a counting sort; afterwards bucket_ends_
  // holds where each bucket ends.
  uint32_t start = 0;
  for (uint32_t b = first_bucket; b <= last_bucket; ++b) {
    const uint32_t count = bucket_ends_[b];
    bucket_ends_[b] = start;
    start += count;
  }
  ordered_.resize(m);
  for (float flow : flows) {
    const uint32_t bits = std::bit_cast<uint32_t>(flow);
    if (positive_finite(bits)) ordered_[bucket_ends_[bits >> 16]++] = flow;
  }

  // Ascending positions of the sampled ranks: rank i (1 = greatest) is
  // position m - i.
  const uint32_t samples = std::min<uint32_t>(m, static_cast<uint32_t>(levels));
  std::vector<uint32_t> ranks(samples);
  for (uint32_t k = 0; k < samples; ++k)
    ranks[k] = samples == m ? k + 1
                            : 1 + static_cast<uint32_t>(std::llround(static_cast<double>(k) *
                                                                     (m - 1) / (samples - 1)));
  curve.exceedance.resize(samples);
  curve.flow.resize(samples);
  // Walk the buckets upwards and the ranks from the last (the least flow).
  int64_t next = static_cast<int64_t>(samples) - 1;
  uint32_t bucket_start = 0;
  for (uint32_t b = first_bucket; b <= last_bucket && next >= 0; ++b) {
    const uint32_t bucket_end = bucket_ends_[b];
    bool sorted = false;
    while (next >= 0 && m - ranks[next] < bucket_end) {
      if (!sorted) {
        std::sort(ordered_.begin() + bucket_start, ordered_.begin() + bucket_end);
        sorted = true;
      }
      curve.flow[next] = ordered_[m - ranks[next]];
      curve.exceedance[next] = 100.0 * ranks[next] / (m + 1.0);
      --next;
    }
    bucket_start = bucket_end;
  }
  std::fill(bucket_ends_.begin() + first_bucket, bucket_ends_.begin() + last_bucket + 1, 0u);
  return curve;
}

}  // namespace vetra
