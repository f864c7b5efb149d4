#pragma once
// The value forms of free-form input and their conversion: integers that fit
// 32 bits, and reals converted to the nearest single-precision value. A fast
// path takes the common decimal form (sign, digits, point, digits) when the
// digits fit 24 bits; every other form goes through std::from_chars. Both give
// the same value for every input.

#include <cstdint>
#include <string_view>

namespace vetra {

enum class FormResult { kOk, kBadForm, kOutOfRange };

// Optional sign and decimal digits; the value must fit a 32-bit integer.
FormResult parse_integer(std::string_view token, int32_t& value);

// Optional sign, digits with an optional point and fraction (at least one
// digit), an optional exponent (E or D in either case, optional sign,
// digits); or NaN, Inf, Infinity in any case with an optional sign. A value
// too large for single precision is an infinity of its sign.
FormResult parse_real(std::string_view token, float& value);

// The general path alone, for tests that hold the fast path against it.
FormResult parse_real_general(std::string_view token, float& value);

// The fast path alone: false when the token is not of its form.
bool parse_real_fast(std::string_view token, float& value);

}  // namespace vetra
