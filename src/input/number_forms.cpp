/*
 * Turns one token of text into a 32-bit integer or a real, checking the form over the token's
 * whole length. A real is tried on the scanners first, through a padded copy on the stack, and
 * whatever they decline falls to parse_general, which alone decides that a real is malformed.
 * Nothing is shared between calls, so the steps depend only on their order within parse_real:
 * short form, long scan, general path.
 */
#include "input/number_forms.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "input/decimal_scan.h"
#include "input/decimal_to_double.h"
#include "input/decimal_to_float.h"
#include "input/padded_record.h"

namespace vetra {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `word` must be given in lower case.
bool equals_lower(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

}  // namespace

// `value` is written only on kOk. A lone sign or an empty token is kBadForm.
FormResult parse_integer(std::string_view token, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i == token.size()) return FormResult::kBadForm;
  int64_t magnitude = 0;
  bool too_large = false;
  for (; i < token.size(); ++i) {
    if (!is_digit(token[i])) return FormResult::kBadForm;
    // Once too large, the magnitude is no longer built up, so it cannot overflow 64 bits, but the
    // loop still checks the remaining characters: "99999999999x" is kBadForm, not kOutOfRange.
    if (!too_large) {
      magnitude = magnitude * 10 + (token[i] - '0');
      if (magnitude > 2147483648LL) too_large = true;
    }
  }
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is out of
  // range.
  if (too_large || (!negative && magnitude > 2147483647LL)) return FormResult::kOutOfRange;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return FormResult::kOk;
}

bool parse_real_fast(std::string_view token, float& value) {
  PaddedCopy copy;
  return copy.assign(token) && take_short_form(copy.record(), value);
}

bool parse_real_decimal(std::string_view token, float& value) {
  PaddedCopy copy;
  if (!copy.assign(token)) return false;
  ScannedDecimal scanned;
  // The scan must end at the token's end, or a number followed by other characters would pass as
  // the number.
  return scan_long(copy.record(), scanned) && scanned.end == copy.record().end() &&
         to_float_through_double(scanned, value);
}

namespace {

// Returns kOk or kBadForm, never kOutOfRange, and leaves `value` alone on kBadForm.
template <typename Real>
FormResult parse_general(std::string_view token, Real& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  std::string_view body = token.substr(i);
  if (equals_lower(body, "nan")) {
    value =
        negative ? -std::numeric_limits<Real>::quiet_NaN() : std::numeric_limits<Real>::quiet_NaN();
    return FormResult::kOk;
  }
  if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
    value =
        negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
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
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
  // not.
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
  // The extra byte is the sign's slot: a body of up to 63 characters fits the small buffer, a
  // longer one goes to the heap.
  if (body.size() + 1 > sizeof small) {
    large.resize(body.size() + 1);
    text = large.data();
  }
  text[0] = negative ? '-' : '+';
  for (size_t k = 0; k < body.size(); ++k) text[k + 1] = body[k];
  // Positions in `text` are one beyond those in `body`, because of the sign: in "1.5D3" the letter
  // is at 3 in the body and at 4 here.
  if (exponent_at != std::string_view::npos) text[exponent_at + 1] = 'e';
  const char* first = negative ? text : text + 1;
  const char* last = text + body.size() + 1;
  Real result = 0;
  auto [ptr, error] = std::from_chars(first, last, result, std::chars_format::general);
  // from_chars leaves `result` unchanged in this case, so the value has to come from strtof or
  // strtod, which need the null-terminated copy.
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of the precision: strtof and strtod round it,
    // overflow to an infinity of its sign, underflow to the nearest
    // subnormal or zero.
    std::string copy(first, last);
    errno = 0;
    if constexpr (std::is_same_v<Real, float>)
      result = std::strtof(copy.c_str(), nullptr);
    else
      result = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc() || ptr != last) {
    return FormResult::kBadForm;
  }
  value = result;
  return FormResult::kOk;
}

}  // namespace

FormResult parse_real_general(std::string_view token, float& value) {
  return parse_general(token, value);
}

FormResult parse_real_general(std::string_view token, double& value) {
  return parse_general(token, value);
}

// `text` must be the same text that `scanned` was made from, as either may supply the result.
double written_value(const ScannedDecimal& scanned, std::string_view text) {
  double value;
  if (to_double_exact(scanned, value)) return value;
  if (parse_general(text, value) != FormResult::kOk) value = 0.0;  // not reached: text scanned
  return value;
}

FormResult parse_real(std::string_view token, float& value) {
  PaddedCopy copy;
  // A token longer than PaddedCopy::kCapacity skips the scanners and goes straight to the general
  // path.
  if (copy.assign(token)) {
    if (take_short_form(copy.record(), value)) return FormResult::kOk;
    ScannedDecimal scanned;
    if (scan_long(copy.record(), scanned) && scanned.end == copy.record().end() &&
        to_float_through_double(scanned, value))
      return FormResult::kOk;
  }
  return parse_real_general(token, value);
}

FormResult parse_real(std::string_view token, float& value, double& written) {
  PaddedCopy copy;
  if (copy.assign(token)) {
    ScannedDecimal scanned;
    if (take_short_form(copy.record(), value, scanned)) {
      // The double comes from the decimal digits, not from widening `value`: for "0.1" the widened
      // single would be about 0.100000001.
      written = written_value(scanned, token);
      return FormResult::kOk;
    }
    if (scan_long(copy.record(), scanned) && scanned.end == copy.record().end()) {
      // When the single cannot be settled through double precision, the general path supplies it,
      // and the scan still serves for the double.
      if (to_float_through_double(scanned, value) ||
          parse_real_general(token, value) == FormResult::kOk) {
        written = written_value(scanned, token);
        return FormResult::kOk;
      }
    }
  }
  // Every other form: NaN, infinities, a + sign with a long value, ...
  float single;
  const FormResult result = parse_real_general(token, single);
  if (result != FormResult::kOk) return result;
  // The token is converted again rather than widened, so "1e50" with a long form gives an infinite
  // single beside a finite double.
  if (parse_real_general(token, written) != FormResult::kOk) return FormResult::kBadForm;
  value = single;
  return FormResult::kOk;
}

}  // namespace vetra
