#pragma once
// The conversion of a scanned decimal (decimal_scan.h) to the nearest
// double, for the values a run keeps as written beside their singles
// (decimal_to_float.h): the same scan gives both. The fast path is exact;
// what it declines, number_forms.h's general conversion (std::from_chars)
// takes from the value's text.

#include <cstdint>

#include "input/decimal_scan.h"

namespace vetra {

inline constexpr double kDoublePowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A significand below 2^53 and a power of ten within 1e22 either way: both
// are exact in double precision, so one correctly rounded division or
// multiplication gives the correctly rounded value (-0.0 for a negative
// zero, as the general conversion gives).
[[gnu::always_inline]] inline bool to_double_exact(const ScannedDecimal& scanned, double& value) {
  const int32_t exponent = scanned.exponent;
  if (scanned.significand >= (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const double significand = static_cast<double>(scanned.significand);
  const double magnitude = exponent < 0 ? significand / kDoublePowersOfTen[-exponent]
                                        : significand * kDoublePowersOfTen[exponent];
  value = scanned.negative ? -magnitude : magnitude;
  return true;
}

}  // namespace vetra
