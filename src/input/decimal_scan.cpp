/*
 * Scans the longer decimal forms in one pass over a padded record: sign, digits, point, further
 * digits, then an exponent if a letter announces one. Both digit runs feed one significand and one
 * count, so the point only lowers the power of ten. The result is stored once every check has
 * passed, so a declined value leaves `scanned` as it was.
 */
#include "input/decimal_scan.h"

namespace vetra {
namespace {

using decimal_words::Digits;
using decimal_words::eight_digits;
using decimal_words::leading_digits;
using decimal_words::load_word;

// Adds the decimal digits at `p` to `significand`, 8 at a time; `count`
// counts them. Stops past 19 digits, which the caller refuses.
inline const char* take_digits(const char* p, uint64_t& significand, int& count) {
  static constexpr uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  for (;;) {
    const Digits digits = leading_digits(load_word(p));
    if (digits.count == 0) return p;
    // The shift puts the last digit in the top byte with zeros before the first: 123 is read as
    // 00000123 and added after scaling by 1000.
    significand = significand * kScale[digits.count] +
                  eight_digits(digits.values << (8 * (8 - digits.count)));
    count += digits.count;
    p += digits.count;
    if (digits.count < 8 || count > 19) return p;
  }
}

}  // namespace

bool scan_long(PaddedRecord from, ScannedDecimal& scanned) {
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
  // Nineteen digits stay below 10^19 and fit 64 bits; a longer run may have wrapped. A lone point
  // is declined, while .5 and 5. pass.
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
    // 1.25E3 gives 125 with exponent -2 + 3 = 1.
    exponent += exponent_negative ? -written : written;
  }
  scanned.significand = significand;
  scanned.exponent = exponent;
  scanned.negative = negative;
  scanned.end = p;
  return true;
}

}  // namespace vetra
