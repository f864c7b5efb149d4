#pragma once
// The scanners of decimal values: each finds the sign, the digits and the
// power of ten of a value written in a padded record and fills a
// ScannedDecimal; decimal_to_float.h turns that into a float. A scanner
// declines (false) a value that is not of its form; then another scanner or
// the general conversion (number_forms.h) takes it.
//
// The scanners read the record 8 bytes at a time, across the value's edges,
// which the record's padding allows.

#include <bit>
#include <cstdint>
#include <cstring>

#include "input/padded_record.h"

namespace vetra {

// A decimal value as written: significand × 10^exponent, with its sign.
struct ScannedDecimal {
  uint64_t significand = 0;
  int32_t exponent = 0;
  bool negative = false;
  const char* end = nullptr;  // one past the value's last character
};

namespace decimal_words {

// The 8 bytes at `p` as a word, the first in the low byte on every machine.
inline uint64_t load_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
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

// Adds the decimal digits at `p` to `significand`, 8 at a time; `count`
// counts them. Stops past 19 digits, which the caller refuses.
[[gnu::always_inline]] inline const char* take_digits(const char* p, uint64_t& significand,
                                                      int& count) {
  static constexpr uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  for (;;) {
    const Digits digits = leading_digits(load_word(p));
    if (digits.count == 0) return p;
    significand = significand * kScale[digits.count] +
                  eight_digits(digits.values << (8 * (8 - digits.count)));
    count += digits.count;
    p += digits.count;
    if (digits.count < 8 || count > 19) return p;
  }
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Whether every byte of `digits` under `valid` is a decimal digit; `digit_values`
// gets them as values.
inline bool all_digits(uint64_t digits, uint64_t valid, uint64_t& digit_values) {
  const uint64_t t = digits - ((kOnes * '0') & valid);
  digit_values = t;
  return ((t | (t + kOnes * 0x76)) & kHighs & valid) == 0;
}

}  // namespace decimal_words

// Whether `c` ends a value: a blank, a comma, a slash or the end of a record.
inline bool ends_value(char c) {
  return c == ',' || c == ' ' || c == '\n' || c == '/' || c == '\t';
}

// The common form at the start of `from`: optional sign, at most 8 digits
// in all with an optional point among them. `end` is where the value's
// characters stop; the caller checks that a separator stands there.
[[gnu::always_inline]] inline bool scan_short(PaddedRecord from, ScannedDecimal& scanned) {
  using namespace decimal_words;
  const char* p = from.begin();
  const bool negative = *p == '-';
  p += (negative || *p == '+') ? 1 : 0;
  const Digits integer = leading_digits(load_word(p));
  const char* after_integer = p + integer.count;
  const bool point = *after_integer == '.';
  const Digits fraction = point ? leading_digits(load_word(after_integer + 1)) : Digits{0, 0};
  const int digits = integer.count + fraction.count;
  if (static_cast<unsigned>(digits - 1) >= 8u) return false;  // none, or more than 8
  // With 8 integer digits there is no fraction digit to place.
  const uint64_t combined =
      integer.values | (integer.count < 8 ? fraction.values << (8 * integer.count) : 0);
  scanned.significand = eight_digits(combined << (8 * (8 - digits)));
  scanned.exponent = -fraction.count;
  scanned.negative = negative;
  scanned.end = after_integer + (point ? 1 : 0) + fraction.count;
  return true;
}

// The value that fills `value` exactly, when it is an optional sign and at
// most 8 characters of digits with at most one point among them. The 8
// bytes before its end are read as one word, the value's last character in
// its top byte.
[[gnu::always_inline]] inline bool scan_between(PaddedRecord value, ScannedDecimal& scanned) {
  using namespace decimal_words;
  const char* begin = value.begin();
  const char* end = value.end();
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
  uint64_t t;
  if (!all_digits(digits, ~uint64_t{0} << (8 * (8 - digit_count)), t)) return false;
  scanned.significand = eight_digits(t);
  scanned.exponent = -fraction_digits;
  scanned.negative = negative;
  scanned.end = end;
  return true;
}

// scan_between for the usual case of a file written with a fixed number F of
// decimals: `value` is an optional minus sign, at most 7 - F digits, the
// point and F digits. The point's place is known, so the digits come out of
// the word with constant masks. kMixedSigns: for files whose signs come in
// any order, the sign is found by arithmetic rather than a test, as a branch
// on it would often be mispredicted (it costs a little where all values are
// positive).
template <int F, bool kMixedSigns = false>
[[gnu::always_inline]] inline bool scan_fixed(PaddedRecord value, ScannedDecimal& scanned) {
  static_assert(F >= 1 && F <= 7);
  using namespace decimal_words;
  constexpr uint64_t kFraction = ~uint64_t{0} << (8 * (8 - F));      // the top F bytes
  constexpr uint64_t kInteger = (uint64_t{1} << (8 * (7 - F))) - 1;  // the bytes below the point
  const char* begin = value.begin();
  const char* end = value.end();
  bool negative;
  if constexpr (kMixedSigns) {
    const uint32_t minus =
        ((static_cast<uint32_t>(static_cast<unsigned char>(*begin)) ^ '-') - 1) >> 31;
    begin += minus;
    negative = minus != 0;
  } else {
    negative = *begin == '-';
    begin += negative ? 1 : 0;
  }
  const unsigned long integer_digits = static_cast<unsigned long>(end - begin - 1 - F);
  if (integer_digits > 7 - F) return false;
  const uint64_t word = load_word(end - 8);
  if (((word >> (8 * (7 - F))) & 0xff) != '.') return false;
  const uint64_t valid = ~uint64_t{0} << (8 * (8 - F - integer_digits));
  uint64_t t;
  if (!all_digits((((word & kInteger) << 8) | (word & kFraction)) & valid, valid, t)) return false;
  scanned.significand = eight_digits(t);
  scanned.exponent = -F;
  scanned.negative = negative;
  scanned.end = end;
  return true;
}

// The longer decimal forms at the start of `from`: optional sign, at most 19
// digits (leading zeros included) with an optional point among them, an
// optional exponent (E or D in either case, optional sign, 1 to 3 digits).
// `end` is where the value's characters stop.
[[gnu::always_inline]] inline bool scan_long(PaddedRecord from, ScannedDecimal& scanned) {
  using namespace decimal_words;
  const char* p = from.begin();
  const bool negative = *p == '-';
  p += (negative || *p == '+') ? 1 : 0;
  uint64_t significand = 0;
  int count = 0;  // digits, leading zeros included
  p = take_digits(p, significand, count);
  int exponent = 0;
  if (*p == '.') {
    const char* fraction = p + 1;
    p = take_digits(fraction, significand, count);
    exponent = -static_cast<int>(p - fraction);
  }
  if (count == 0 || count > 19) return false;
  const char letter = static_cast<char>(*p | 0x20);  // E and D in either case
  if (letter == 'e' || letter == 'd') {
    ++p;
    const bool exponent_negative = *p == '-';
    p += (exponent_negative || *p == '+') ? 1 : 0;
    const Digits digits = leading_digits(load_word(p));
    if (digits.count == 0 || digits.count > 3) return false;
    const int written = static_cast<int>(eight_digits(digits.values << (8 * (8 - digits.count))));
    p += digits.count;
    exponent += exponent_negative ? -written : written;
  }
  scanned.significand = significand;
  scanned.exponent = exponent;
  scanned.negative = negative;
  scanned.end = p;
  return true;
}

}  // namespace vetra
