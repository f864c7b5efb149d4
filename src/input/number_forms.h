#pragma once
// The value forms of free-form input and their conversion: integers that fit
// 32 bits, and reals converted to the nearest single-precision value. A fast
// path takes the common decimal form (sign, digits, point, digits) when the
// digits fit 24 bits; every other form goes through std::from_chars. Both give
// the same value for every input.

#include <cstdint>
#include <cstring>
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

namespace plain_real {

// Whether `c` ends a value: a blank, a comma, a slash or the end of a record.
inline bool ends_value(char c) {
  return c == ',' || c == ' ' || c == '\n' || c == '/' || c == '\t';
}

inline uint64_t load_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many of the 8 characters in `word` (first character in the low byte)
// are decimal digits before the first one that is not.
inline int leading_digits(uint64_t word) {
  const uint64_t t = word - 0x3030303030303030ull;
  const uint64_t not_digit = (t | (t + 0x7676767676767676ull)) & 0x8080808080808080ull;
  return not_digit == 0 ? 8 : __builtin_ctzll(not_digit) / 8;
}

// The values of the first `count` digits of `word`, zeros above them.
inline uint64_t digit_values(uint64_t word, int count) {
  const uint64_t mask = count == 0 ? 0 : ~0ull >> (64 - 8 * count);
  return (word & mask) - (0x3030303030303030ull & mask);
}

// Eight digit values, the most significant in the low byte, as a number.
inline uint32_t eight_digits(uint64_t v) {
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
  return static_cast<uint32_t>(v);
}

inline constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

// The common form of a value: optional sign, at most 8 digits in all with an
// optional point among them, ending at a separator, the digits fitting 24
// bits. Both the digits and the power of ten are then exact in single
// precision, so one correctly rounded division gives the correctly rounded
// value. `p` must have 32 readable bytes; on success it moves past the value.
[[gnu::always_inline]] inline bool scan(const char*& p, float& value) {
  const char* q = p;
  const bool negative = *q == '-';
  q += (negative || *q == '+') ? 1 : 0;
  const uint64_t integer_word = load_word(q);
  const int integer_digits = leading_digits(integer_word);
  if (integer_digits == 8) return false;
  const char* after_integer = q + integer_digits;
  const bool point = *after_integer == '.';
  uint64_t fraction_word = 0;
  int fraction_digits = 0;
  if (point) {
    fraction_word = load_word(after_integer + 1);
    fraction_digits = leading_digits(fraction_word);
  }
  const int digits = integer_digits + fraction_digits;
  const char* end = after_integer + (point ? 1 : 0) + fraction_digits;
  if (digits == 0 || digits > 8 || !ends_value(*end)) return false;
  const uint64_t combined = digit_values(integer_word, integer_digits) |
                            (digit_values(fraction_word, fraction_digits) << (8 * integer_digits));
  const uint32_t significand = eight_digits(combined << (8 * (8 - digits)));
  if (significand >= (1u << 24)) return false;
  const float magnitude = static_cast<float>(significand) / kPowersOfTen[fraction_digits];
  value = negative ? -magnitude : magnitude;
  p = end;
  return true;
}

}  // namespace plain_real

}  // namespace vetra
