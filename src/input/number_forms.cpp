#include "input/number_forms.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vetra {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lower(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

}  // namespace

FormResult parse_integer(std::string_view token, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i == token.size()) return FormResult::kBadForm;
  int64_t magnitude = 0;
  bool too_large = false;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return FormResult::kBadForm;
    if (!too_large) {
      magnitude = magnitude * 10 + (token[i] - '0');
      if (magnitude > 2147483648LL) too_large = true;
    }
  }
  if (too_large || (!negative && magnitude > 2147483647LL)) return FormResult::kOutOfRange;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return FormResult::kOk;
}

bool parse_real_fast(std::string_view token, float& value) {
  // The scanners read whole words about the value: give them a padded copy
  // that ends like a record.
  char padded[80] = {};
  constexpr size_t kFront = 8;
  if (token.size() + kFront + 32 > sizeof padded) return false;
  std::memcpy(padded + kFront, token.data(), token.size());
  const char* begin = padded + kFront;
  const char* end = begin + token.size();
  padded[kFront + token.size()] = '\n';
  float result = 0.0f;
  if (!plain_real::scan_between(begin, end, result) &&
      plain_real::scan_digits(begin, result) != end)
    return false;
  value = result;
  return true;
}

namespace plain_real {
namespace {

// Adds the decimal digits at `p` to `significand`, 8 at a time; `count`
// counts them. Stops past 19 digits, which the caller refuses.
inline const char* take_digits(const char* p, uint64_t& significand, int& count) {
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

}  // namespace

const char* scan_decimal(const char* p, float& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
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
  if (count == 0 || count > 19) return nullptr;
  const char letter = static_cast<char>(*p | 0x20);  // E and D in either case
  if (letter == 'e' || letter == 'd') {
    ++p;
    const bool exponent_negative = *p == '-';
    p += (exponent_negative || *p == '+') ? 1 : 0;
    const Digits digits = leading_digits(load_word(p));
    if (digits.count == 0 || digits.count > 3) return nullptr;
    const int written = static_cast<int>(eight_digits(digits.values << (8 * (8 - digits.count))));
    p += digits.count;
    exponent += exponent_negative ? -written : written;
  }
  if (significand == 0) {
    value = negative ? -0.0f : 0.0f;
    return p;
  }
  if (exponent < -22 || exponent > 22) return nullptr;
  // The significand and the power are exact or rounded once each: the
  // double lies within about one unit in its last place of the value.
  double d = static_cast<double>(significand);
  d = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
  if (!(d >= 0x1p-126 && d < 0x1p127)) return nullptr;  // normal singles only
  // Halfway between two singles, a double has the low 29 bits 1 followed by
  // 28 zeros: near that, only the exact value tells which way to round.
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const uint64_t low = bits & ((uint64_t{1} << 29) - 1);
  if (low - ((uint64_t{1} << 28) - 2) <= 4) return nullptr;
  const float result = static_cast<float>(d);
  value = negative ? -result : result;
  return p;
}

}  // namespace plain_real

bool parse_real_decimal(std::string_view token, float& value) {
  // The scanner reads whole words past the value: give it a padded copy.
  char padded[64] = {};
  if (token.size() + 16 > sizeof padded) return false;
  std::memcpy(padded, token.data(), token.size());
  padded[token.size()] = '\n';
  float result = 0.0f;
  if (plain_real::scan_decimal(padded, result) != padded + token.size()) return false;
  value = result;
  return true;
}

FormResult parse_real_general(std::string_view token, float& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  std::string_view body = token.substr(i);
  if (equals_lower(body, "nan")) {
    value = negative ? -std::nanf("") : std::nanf("");
    return FormResult::kOk;
  }
  if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
    value = negative ? -INFINITY : INFINITY;
    return FormResult::kOk;
  }
  // Check the form and note where the exponent letter stands.
  size_t digits = 0;
  size_t j = 0;
  while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  }
  if (digits == 0) return FormResult::kBadForm;
  size_t exponent_at = std::string_view::npos;
  if (j < body.size()) {
    char letter = lower(body[j]);
    if (letter != 'e' && letter != 'd') return FormResult::kBadForm;
    exponent_at = j++;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t exponent_digits = 0;
    while (j < body.size() && is_digit(body[j])) ++j, ++exponent_digits;
    if (exponent_digits == 0 || j != body.size()) return FormResult::kBadForm;
  }
  // from_chars takes no '+' and no D exponent: rewrite on a small buffer.
  char small[64];
  std::string large;
  char* text = small;
  if (body.size() + 1 > sizeof small) {
    large.resize(body.size() + 1);
    text = large.data();
  }
  text[0] = negative ? '-' : '+';
  for (size_t k = 0; k < body.size(); ++k) text[k + 1] = body[k];
  if (exponent_at != std::string_view::npos) text[exponent_at + 1] = 'e';
  const char* first = negative ? text : text + 1;
  const char* last = text + body.size() + 1;
  float result = 0.0f;
  auto [ptr, error] = std::from_chars(first, last, result, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of single precision: strtof rounds it, overflow to an
    // infinity of its sign, underflow to the nearest subnormal or zero.
    std::string copy(first, last);
    errno = 0;
    result = std::strtof(copy.c_str(), nullptr);
  } else if (error != std::errc() || ptr != last) {
    return FormResult::kBadForm;
  }
  value = result;
  return FormResult::kOk;
}

FormResult parse_real(std::string_view token, float& value) {
  if (parse_real_fast(token, value)) return FormResult::kOk;
  if (parse_real_decimal(token, value)) return FormResult::kOk;
  return parse_real_general(token, value);
}

}  // namespace vetra
