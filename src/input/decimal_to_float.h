#pragma once
// The conversion of a scanned decimal (decimal_scan.h) to the nearest
// single: an exact fast path for the common case, and a path through double
// precision for longer forms. Both decline (false) what they cannot convert
// exactly; number_forms.h's general conversion (std::from_chars) takes that.

#include <cstdint>
#include <cstring>

#include "input/decimal_scan.h"

namespace vetra {

inline constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

// A significand below 2^24 and at most 8 decimals (an exponent from -8 to
// 0, as the short scanners give; to_float checks it for the others): both
// the significand and the power of ten are exact in single precision, so
// one correctly rounded division gives the correctly rounded value.
// kMixedSigns: the sign goes on as a factor, without a branch, for files
// whose signs come in any order (exact, and -0.0 for a negative zero as the
// negation gives).
template <bool kMixedSigns = false>
[[gnu::always_inline]] inline bool to_float_exact(const ScannedDecimal& scanned, float& value) {
  if (scanned.significand >= (uint64_t{1} << 24)) return false;
  const float magnitude = static_cast<float>(static_cast<uint32_t>(scanned.significand)) /
                          kFloatPowersOfTen[-scanned.exponent];
  if constexpr (kMixedSigns) {
    static constexpr float kSigns[] = {1.0f, -1.0f};
    value = magnitude * kSigns[scanned.negative];
  } else {
    value = scanned.negative ? -magnitude : magnitude;
  }
  return true;
}

// At most 19 significant digits and a power of ten within 1e22 either way,
// the value a normal single (or zero): converted in double precision and
// then rounded to single, which gives the nearest single except right next
// to a point halfway between two singles. Those are declined.
inline bool to_float_through_double(const ScannedDecimal& scanned, float& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scanned.significand == 0) {
    value = scanned.negative ? -0.0f : 0.0f;
    return true;
  }
  const int32_t exponent = scanned.exponent;
  if (exponent < -22 || exponent > 22) return false;
  // The significand and the power are exact or rounded once each: the
  // double lies within about one unit in its last place of the value.
  double d = static_cast<double>(scanned.significand);
  d = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
  if (!(d >= 0x1p-126 && d < 0x1p127)) return false;  // normal singles only
  // Halfway between two singles, a double has the low 29 bits 1 followed by
  // 28 zeros: near that, only the exact value tells which way to round.
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const uint64_t low = bits & ((uint64_t{1} << 29) - 1);
  if (low - ((uint64_t{1} << 28) - 2) <= 4) return false;
  const float result = static_cast<float>(d);
  value = scanned.negative ? -result : result;
  return true;
}

// The exact fast path, then the path through double precision.
inline bool to_float(const ScannedDecimal& scanned, float& value) {
  const bool short_form = scanned.exponent >= -8 && scanned.exponent <= 0;
  return (short_form && to_float_exact(scanned, value)) || to_float_through_double(scanned, value);
}

// A value of the short forms that fills `value` alone, converted exactly.
// False for anything else, which a longer path then takes.
// `scanned` gets the scan, for the double of the same value.
[[gnu::always_inline]] inline bool take_short_form(PaddedRecord value, float& target,
                                                   ScannedDecimal& scanned) {
  return (scan_between(value, scanned) ||
          (scan_short(value, scanned) && scanned.end == value.end())) &&
         to_float_exact(scanned, target);
}
[[gnu::always_inline]] inline bool take_short_form(PaddedRecord value, float& target) {
  ScannedDecimal scanned;
  return take_short_form(value, target, scanned);
}

}  // namespace vetra
