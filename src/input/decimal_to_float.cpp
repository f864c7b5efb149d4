#include "input/decimal_to_float.h"

#include <cstring>

namespace vetra {

bool to_float_through_double(const ScannedDecimal& scanned, float& value) {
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

}  // namespace vetra
