#pragma once
// The conversion of a scanned decimal (decimal_scan.h) to the nearest
// single: an exact fast path for the common case, and a path through double
// precision for longer forms. Both decline (false) what they cannot convert
// exactly; number_forms.h's general conversion (std::from_chars) takes that.

#include <cstdint>

#include "input/decimal_scan.h"

namespace vetra {

inline constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

// A significand below 2^24 and at most 8 decimals (an exponent from -8 to
// 0, as the short scanners give; to_float checks it for the others): both
// the significand and the power of ten are exact in single precision, so
// one correctly rounded division gives the correctly rounded value.
[[gnu::always_inline]] inline bool to_float_exact(const ScannedDecimal& scanned, float& value) {
  if (scanned.significand >= (uint64_t{1} << 24)) return false;
  const float magnitude = static_cast<float>(static_cast<uint32_t>(scanned.significand)) /
                          kFloatPowersOfTen[-scanned.exponent];
  value = scanned.negative ? -magnitude : magnitude;
  return true;
}

// At most 19 significant digits and a power of ten within 1e22 either way,
// the value a normal single (or zero): converted in double precision and
// then rounded to single, which gives the nearest single except right next
// to a point halfway between two singles. Those are declined.
bool to_float_through_double(const ScannedDecimal& scanned, float& value);

// The exact fast path, then the path through double precision.
inline bool to_float(const ScannedDecimal& scanned, float& value) {
  const bool short_form = scanned.exponent >= -8 && scanned.exponent <= 0;
  return (short_form && to_float_exact(scanned, value)) || to_float_through_double(scanned, value);
}

}  // namespace vetra
