#pragma once
// The value forms of free-form input and their conversion: integers that fit
// 32 bits, and reals converted to the nearest single-precision value. The
// decimal forms are scanned (decimal_scan.h) and converted
// (decimal_to_float.h): the common form (sign, digits, point, digits) with
// its digits fitting 24 bits exactly in single precision, the forms of up
// to 19 digits, with or without an exponent, through double precision;
// every other form goes through std::from_chars. All give the same value
// for every input.

#include <cstdint>
#include <string_view>

namespace vetra {

struct ScannedDecimal;

enum class FormResult { kOk, kBadForm, kOutOfRange };

// Optional sign and decimal digits; the value must fit a 32-bit integer.
FormResult parse_integer(std::string_view token, int32_t& value);

// Optional sign, digits with an optional point and fraction (at least one
// digit), an optional exponent (E or D in either case, optional sign,
// digits); or NaN, Inf, Infinity in any case with an optional sign. A value
// too large for single precision is an infinity of its sign.
FormResult parse_real(std::string_view token, float& value);

// The same, keeping beside the single the nearest double (`written`): both
// from one scan of the token.
FormResult parse_real(std::string_view token, float& value, double& written);

// The general path alone, for tests that hold the fast path against it; and
// the same to the nearest double (a value too large for double precision is
// an infinity of its sign).
FormResult parse_real_general(std::string_view token, float& value);
FormResult parse_real_general(std::string_view token, double& value);

// The double of a value whose scan the single took: the exact fast path of
// decimal_to_double.h, else the general path on its text.
double written_value(const ScannedDecimal& scanned, std::string_view text);

// The fast path alone: false when the token is not of its form.
bool parse_real_fast(std::string_view token, float& value);

// The decimal forms beyond the fast path: at most 19 significant digits and
// a power of ten within 1e22 either way, the value a normal single. They are
// converted in double precision and then rounded to single, which gives the
// nearest single except right next to a point halfway between two singles:
// those are left to the general path (false), as is every other form.
bool parse_real_decimal(std::string_view token, float& value);

}  // namespace vetra
