#pragma once
// What the figures draw, computed before any markup: a series cut down to
// the pixel columns of its figure, a scatter of many pairs thinned, and a
// flow-duration curve sampled at a few hundred exceedance levels.

#include <cstdint>
#include <span>
#include <vector>

namespace vetra {

// One pixel column of a series: its least and greatest value in the order
// they come (first, second; equal for a single value), or a gap.
struct ColumnExtent {
  float first = 0.0f, second = 0.0f;
  bool present = false;  // false: no finite value in the column
};

// The series `values` (non-finite values are gaps) in min(size, columns)
// columns: column c holds values [c * size / C, (c + 1) * size / C). Every
// peak and every trough survives.
std::vector<ColumnExtent> min_max_columns(std::span<const float> values, int32_t columns);

struct PairPoint {
  float observed, simulated;
};

struct ThinnedScatter {
  std::vector<PairPoint> points;  // in point order
  int32_t finite_pairs = 0;       // pairs with both values finite
};

// The pairs whose values are both finite, thinned to one per cell of a
// `cells` x `cells` grid over [low, high] on both axes (the first pair in
// the cell), always keeping the pairs with the least and the greatest
// observed and simulated value. With `cells` below 1 every such pair is kept.
ThinnedScatter thin_scatter(std::span<const float> observed, std::span<const float> simulated,
                            double low, double high, int32_t cells);

struct DurationCurve {
  std::vector<double> exceedance;  // percent of time exceeded, ascending
  std::vector<float> flow;         // the flow exceeded that often, descending
  int32_t positive = 0;            // flows on the curve
  int32_t not_positive = 0;        // left out: 0 or below (a log axis has no place for them)
  int32_t not_finite = 0;          // left out: NaN or infinite
};

// Samples flow-duration curves. The m positive finite flows, in descending
// order, have exceedance i / (m + 1) * 100 (rank i = 1..m, the Weibull
// plotting position); the curve holds every rank when m <= levels, else
// `levels` ranks evenly spread from the first to the last. Flows are exact
// order statistics. Keeps its scratch space between calls, so a report
// samples hundreds of series without allocating: a counting sort on the
// high 16 bits of the flows, then each bucket that holds a sampled rank is
// sorted.
class DurationSampler {
 public:
  DurationSampler();
  DurationCurve sample(std::span<const float> flows, int32_t levels);

 private:
  std::vector<uint32_t> bucket_ends_;  // by the high 16 bits of a positive float
  std::vector<float> ordered_;
};

}  // namespace vetra
