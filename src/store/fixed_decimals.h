#pragma once
// The singles of values written with a few fixed decimals tell the values'
// doubles. A value N / 10^d whose significand N, written with d decimals,
// is below 2^23 has a single within a quarter of N / 10^d: the nearest
// integer to single * 10^d is N, and one division rounds N / 10^d to the
// double the value as written rounds to. Where every value of a location
// gives its double so, the singles also order as the doubles (the
// decoding only ever keeps or raises the order), and its signatures can be
// found from the singles.

#include <cstdint>

namespace vetra {

inline constexpr double kFixedPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
// The most decimals a fixed form may have.
inline constexpr int32_t kMostFixedDecimals = 7;

// Added and taken away, rounds a double below 2^51 to the nearest integer
// (a NaN stays one).
inline constexpr double kRoundToInteger = 0x1.8p52;

// The nearest integer to single * 10^decimals.
inline double fixed_significand(float single, int32_t decimals) {
  return (static_cast<double>(single) * kFixedPowersOfTen[decimals] + kRoundToInteger) -
         kRoundToInteger;
}

// The double a single of `decimals` decimals stands for.
inline double fixed_double(float single, int32_t decimals) {
  return fixed_significand(single, decimals) / kFixedPowersOfTen[decimals];
}

// Whether `single` stands so for `written` (its value as written, in
// double), and is 0 just where the value is.
inline bool stands_for(float single, double written, int32_t decimals) {
  const double decoded = fixed_double(single, decimals);
  const bool same = decoded == written || (decoded != decoded && written != written);
  return same && (single == 0.0f) == (written == 0.0);
}

}  // namespace vetra
