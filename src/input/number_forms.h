#pragma once
// The value forms of free-form input and their conversion: integers that fit
// 32 bits, and reals converted to the nearest single-precision value. A fast
// path takes the common decimal form (sign, digits, point, digits) when the
// digits fit 24 bits; a second one the decimal forms of up to 19 digits, with
// or without an exponent, through double precision; every other form goes
// through std::from_chars. All give the same value for every input.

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

// The decimal forms beyond the fast path: at most 19 significant digits and
// a power of ten within 1e22 either way, the value a normal single. They are
// converted in double precision and then rounded to single, which gives the
// nearest single except right next to a point halfway between two singles:
// those are left to the general path (false), as is every other form.
bool parse_real_decimal(std::string_view token, float& value);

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

// The leading decimal digits of the 8 characters in `word` (first character
// in the low byte): how many there are, and their values with zeros above.
struct Digits {
  int count;
  uint64_t values;
};
inline Digits leading_digits(uint64_t word) {
  const uint64_t t = word - 0x3030303030303030ull;
  const uint64_t not_digit = (t | (t + 0x7676767676767676ull)) & 0x8080808080808080ull;
  // Bits below the first byte that is not a digit (all bits when none is).
  const uint64_t below = ((not_digit & (0 - not_digit)) >> 7) - 1;
  const int count = not_digit == 0 ? 8 : __builtin_ctzll(not_digit) / 8;
  return {count, t & below};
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
// optional point among them, the digits fitting 24 bits. Both the digits and
// the power of ten are then exact in single precision, so one correctly
// rounded division gives the correctly rounded value. Returns where the
// value's characters end (the caller checks that a separator stands there),
// or nullptr when the value is not of this form. `p` must have 32 readable
// bytes.
[[gnu::always_inline]] inline const char* scan_digits(const char* p, float& value) {
  const bool negative = *p == '-';
  p += (negative || *p == '+') ? 1 : 0;
  const Digits integer = leading_digits(load_word(p));
  const char* after_integer = p + integer.count;
  const bool point = *after_integer == '.';
  const Digits fraction = point ? leading_digits(load_word(after_integer + 1)) : Digits{0, 0};
  const int digits = integer.count + fraction.count;
  if (static_cast<unsigned>(digits - 1) >= 8u) return nullptr;  // none, or more than 8
  // With 8 integer digits there is no fraction digit to place.
  const uint64_t combined =
      integer.values | (integer.count < 8 ? fraction.values << (8 * integer.count) : 0);
  const uint32_t significand = eight_digits(combined << (8 * (8 - digits)));
  if (significand >= (1u << 24)) return nullptr;
  const float magnitude = static_cast<float>(significand) / kPowersOfTen[fraction.count];
  value = negative ? -magnitude : magnitude;
  return after_integer + (point ? 1 : 0) + fraction.count;
}

// The value that fills [begin, end) exactly, when it is an optional sign and
// at most 8 characters of digits with at most one point among them. The 8
// bytes before `end` are read as one word, the value's last character in its
// top byte, so `end` - 8 must be readable. False for anything else.
[[gnu::always_inline]] inline bool scan_between(const char* begin, const char* end, float& value) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const bool negative = *begin == '-';
  begin += (negative || *begin == '+') ? 1 : 0;
  const long length = end - begin;
  if (static_cast<unsigned long>(length - 1) >= 8ul) return false;  // 1 to 8 characters
  const uint64_t word = load_word(end - 8);
  const uint64_t in_value = ~uint64_t{0} << (8 * (8 - length));
  // The first point of the value (the lowest flagged byte is exact).
  const uint64_t x = word ^ (kOnes * '.');
  const uint64_t points = (x - kOnes) & ~x & kHighs & in_value;
  uint64_t digits;
  int fraction_digits = 0;
  int digit_count = static_cast<int>(length);
  if (points == 0) {
    digits = word & in_value;
  } else {
    // Digits above the point stay; those below it move up into its place.
    const int point = __builtin_ctzll(points) / 8;
    fraction_digits = 7 - point;
    digit_count -= 1;
    if (digit_count == 0) return false;
    const uint64_t below = ((uint64_t{1} << (8 * point)) - 1) & in_value;
    const uint64_t above = point == 7 ? 0 : ~uint64_t{0} << (8 * (point + 1));
    digits = (word & above) | ((word & below) << 8);
  }
  const uint64_t valid = ~uint64_t{0} << (8 * (8 - digit_count));
  const uint64_t t = digits - ((kOnes * '0') & valid);
  if (((t | (t + kOnes * 0x76)) & kHighs & valid) != 0) return false;  // a byte that is no digit
  const uint32_t significand = eight_digits(t);
  if (significand >= (1u << 24)) return false;
  const float magnitude = static_cast<float>(significand) / kPowersOfTen[fraction_digits];
  value = negative ? -magnitude : magnitude;
  return true;
}

// scan_between for the usual case of a file written with a fixed number F of
// decimals: [begin, end) is an optional minus sign, at most 7 - F digits, the
// point and F digits. The point's place is known, so the digits come out of
// the word with constant masks. False for anything else.
template <int F>
[[gnu::always_inline]] inline bool scan_fixed(const char* begin, const char* end, float& value) {
  static_assert(F >= 1 && F <= 7);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  constexpr uint64_t kFraction = ~uint64_t{0} << (8 * (8 - F));      // the top F bytes
  constexpr uint64_t kInteger = (uint64_t{1} << (8 * (7 - F))) - 1;  // the bytes below the point
  const bool negative = *begin == '-';
  begin += negative ? 1 : 0;
  const unsigned long integer_digits = static_cast<unsigned long>(end - begin - 1 - F);
  if (integer_digits > 7 - F) return false;
  const uint64_t word = load_word(end - 8);
  if (((word >> (8 * (7 - F))) & 0xff) != '.') return false;
  const uint64_t valid = ~uint64_t{0} << (8 * (8 - F - integer_digits));
  const uint64_t digits = (((word & kInteger) << 8) | (word & kFraction)) & valid;
  const uint64_t t = digits - ((kOnes * '0') & valid);
  if (((t | (t + kOnes * 0x76)) & kHighs & valid) != 0) return false;
  const uint32_t significand = eight_digits(t);
  if (significand >= (1u << 24)) return false;
  const float magnitude = static_cast<float>(significand) / kPowersOfTen[F];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The decimal forms of parse_real_decimal, scanned in place: where the
// value's characters end (the caller checks that a separator stands there),
// or nullptr when they are not of those forms. The 8 bytes after every
// character of the value must be readable.
const char* scan_decimal(const char* p, float& value);

// scan_digits with the end checked: on success `p` moves past the value.
[[gnu::always_inline]] inline bool scan(const char*& p, float& value) {
  float result;
  const char* end = scan_digits(p, result);
  if (end == nullptr || !ends_value(*end)) return false;
  value = result;
  p = end;
  return true;
}

}  // namespace plain_real

}  // namespace vetra
