#pragma once
// Axes of the figures: the range an axis spans, its ticks and their labels,
// and the map from a value to a pixel position.

#include <cmath>
#include <string>
#include <vector>

namespace vetra {

struct AxisTicks {
  double low = 0.0, high = 1.0;  // the range the axis spans, low < high
  bool log = false;              // a log axis: low and high are decades
  std::vector<double> values;    // tick positions from low to high
  std::vector<std::string> labels;
};

// A linear axis for data from `min` to `max` (finite, min <= max): ticks at
// a step of 1, 2 or 5 times a power of ten, at most about `target` of them
// (at least 2), the range widened to whole steps (an end within a
// billionth of a step of a tick is taken to be on it). Equal ends are widened by a
// tenth of the value (by 1 about 0) first.
AxisTicks linear_ticks(double min, double max, int target = 5);

// A log axis for positive finite data from `min` to `max`: the range from
// the decade at or below min to the decade at or above max (at least one
// decade), ticks at decades, every k-th decade when there are more than
// `most` of them.
AxisTicks log_ticks(double min, double max, int most = 8);

// The pixel position of `value` on an axis drawn from `from` (at low) to
// `to` (at high); values outside the range land outside.
inline double axis_position(const AxisTicks& axis, double value, double from, double to) {
  double fraction;
  if (axis.log) {
    const double low = std::log10(axis.low);
    fraction = (std::log10(value) - low) / (std::log10(axis.high) - low);
  } else {
    fraction = (value - axis.low) / (axis.high - axis.low);
  }
  return from + fraction * (to - from);
}

// axis_position of many values on one axis, with the logarithms of the
// axis's ends taken once: the same positions, to the bit.
class AxisMap {
 public:
  AxisMap(const AxisTicks& axis, double from, double to)
      : log_(axis.log),
        low_(axis.log ? std::log10(axis.low) : axis.low),
        span_(axis.log ? std::log10(axis.high) - low_ : axis.high - axis.low),
        from_(from),
        length_(to - from) {}
  double operator()(double value) const {
    const double fraction = ((log_ ? std::log10(value) : value) - low_) / span_;
    return from_ + fraction * length_;
  }

 private:
  bool log_;
  double low_, span_, from_, length_;
};

}  // namespace vetra
