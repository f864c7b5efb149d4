#include "html/axis_ticks.h"

#include <algorithm>
#include <cmath>

#include "output/number_text.h"

namespace vetra {
namespace {

// 1, 2 or 5 times a power of ten, at or above `raw` (> 0).
double round_step(double raw) {
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  if (fraction <= 1.0 + 1e-9) return magnitude;
  if (fraction <= 2.0 + 1e-9) return 2.0 * magnitude;
  if (fraction <= 5.0 + 1e-9) return 5.0 * magnitude;
  return 10.0 * magnitude;
}

}  // namespace

AxisTicks linear_ticks(double min, double max, int target) {
  if (target < 2) target = 2;
  if (!(min <= max) || !std::isfinite(min) || !std::isfinite(max)) min = max = 0.0;
  if (min == max) {
    const double widen = min == 0.0 ? 1.0 : std::fabs(min) * 0.1;
    min -= widen;
    max += widen;
  }
  AxisTicks axis;
  const double step = round_step((max - min) / target);
  // An end within a billionth of a step of a tick is on it (the quotient
  // may be off by the last bit).
  const double first = std::floor(min / step + 1e-9);
  const double last = std::ceil(max / step - 1e-9);
  axis.low = first * step;
  axis.high = last * step;
  if (!(axis.high > axis.low)) {
    axis.low = min;
    axis.high = max;
    axis.values = {min, max};
    const bool powers = ticks_in_powers(std::max(std::fabs(min), std::fabs(max)));
    axis.labels = {tick_label(min, max - min, powers), tick_label(max, max - min, powers)};
    return axis;
  }
  // One form for every label of the axis, that of its largest tick.
  const bool powers = ticks_in_powers(std::max(std::fabs(axis.low), std::fabs(axis.high)));
  for (double k = first; k <= last; k += 1.0) {
    const double value = k * step;
    axis.values.push_back(value);
    axis.labels.push_back(tick_label(value, step, powers));
  }
  return axis;
}

AxisTicks log_ticks(double min, double max, int most) {
  if (most < 1) most = 1;
  if (!(min > 0) || !std::isfinite(min)) min = 1.0;
  if (!(max >= min) || !std::isfinite(max)) max = min;
  int low = static_cast<int>(std::floor(std::log10(min)));
  int high = static_cast<int>(std::ceil(std::log10(max)));
  // log10 of a value just below a decade may round up to it.
  if (std::pow(10.0, low) > min) --low;
  if (std::pow(10.0, high) < max) ++high;
  if (high <= low) high = low + 1;
  const int decades = high - low;
  const int every = (decades + most - 1) / most;
  AxisTicks axis;
  axis.log = true;
  axis.low = std::pow(10.0, low);
  axis.high = std::pow(10.0, high);
  // In powers of ten all when any decade shown is beyond 100000 or 0.0001.
  bool powers = false;
  for (int exponent = low; exponent <= high; ++exponent)
    if (((exponent % every) + every) % every == 0) powers = powers || exponent > 5 || exponent < -4;
  for (int exponent = low; exponent <= high; ++exponent) {
    if (((exponent % every) + every) % every != 0) continue;
    axis.values.push_back(std::pow(10.0, exponent));
    axis.labels.push_back(decade_label(exponent, powers));
  }
  return axis;
}

}  // namespace vetra
