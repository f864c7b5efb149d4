/*
 * Turns floats, doubles and decimal exponents into the short texts of labels, notes and tables.
 * The functions that format a value hand NaN and infinities to one shared helper first, so the
 * code after that test works on finite numbers. Rounded texts come from snprintf, and those that
 * can carry an exponent are then shortened by a second helper. Texts meant to be read back come
 * from std::to_chars instead.
 */
#include "output/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace vetra {
namespace {

// For non-finite values only: a finite one would come out as "Inf" or "-Inf" too. NaN is tested
// first because it fails value > 0 and would read "-Inf".
std::string special_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Inf" : "-Inf";
}

// "1.50e+07" -> "1.5e7"; "2.00e-05" -> "2e-5".
std::string compact_exponent(std::string text) {
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  // Without a point, a trailing zero is a digit of the number and must stay.
  if (mantissa.find('.') != std::string::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  }
  std::string_view exponent(text.c_str() + e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
  return mantissa + "e" + (negative ? "-" : "") + std::string(exponent);
}

// Up to `digits` significant digits, as short as they go.
std::string significant_text(double value, int digits) {
  if (!std::isfinite(value)) return special_text(value);
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return compact_exponent(text);
}

}  // namespace

bool ticks_in_powers(double largest) {
  const double magnitude = std::fabs(largest);
  // An axis of zeros only is not in powers: the test for magnitude > 0 keeps 0 out of the small
  // values.
  return magnitude >= 1e6 || (magnitude > 0 && magnitude < 1e-4);
}

std::string tick_label(double value, double step) {
  return tick_label(value, step, ticks_in_powers(value));
}

std::string tick_label(double value, double step, bool powers) {
  if (!std::isfinite(value)) return special_text(value);
  // The negated test also catches a NaN step. The replacement is positive and finite, as log10
  // below needs.
  if (!(step > 0) || !std::isfinite(step)) step = std::fabs(value) > 0 ? std::fabs(value) : 1.0;
  // A tick is a whole number of steps: a value within a thousandth of a step
  // of 0 is 0 (not "-1.2e-17").
  if (std::fabs(value) < step * 1e-3) return "0";
  // The 1e-9 keeps a logarithm that lands just under a whole number from being floored one too
  // low. A step of 0.2 gives floor(-0.699) = -1.
  const int step_exponent = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  const double magnitude = std::fabs(value);
  char text[64];
  if (powers) {
    // For 1500000 with a step of 500000 the exponents are 6 and 5, so one digit follows the point:
    // "1.5e+06", then "1.5e6".
    const int value_exponent = static_cast<int>(std::floor(std::log10(magnitude) + 1e-9));
    int digits = value_exponent - step_exponent;  // after the point
    if (digits < 0) digits = 0;
    if (digits > 16) digits = 16;
    std::snprintf(text, sizeof text, "%.*e", digits, value);
    return compact_exponent(text);
  }
  // A step of 0.2 gives one decimal; a step of 50 gives -1, raised to 0.
  int decimals = -step_exponent;
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string decade_label(int exponent, bool powers) {
  return powers ? "1e" + std::to_string(exponent) : decade_label(exponent);
}

std::string decade_label(int exponent) {
  if (exponent >= 0 && exponent <= 5) return "1" + std::string(static_cast<size_t>(exponent), '0');
  // Exponent -3 puts two zeros after the point: "0.001".
  if (exponent < 0 && exponent >= -4)
    return "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + "1";
  return "1e" + std::to_string(exponent);
}

std::string efficiency_text(double value) {
  if (!std::isfinite(value)) return special_text(value);
  char text[64];
  if (std::fabs(value) < 1000.0) {
    std::snprintf(text, sizeof text, "%.3f", value);
    // A small negative value such as -0.0002 rounds to "-0.000"; the sign is dropped.
    if (std::string_view(text) == "-0.000") return "0.000";
    return text;
  }
  std::snprintf(text, sizeof text, "%.3g", value);
  return compact_exponent(text);
}

std::string float_text(float value) {
  if (!std::isfinite(value)) return special_text(value);
  char text[32];
  // The float overload gives "0.1" for 0.1f, where the same value as a double would need
  // "0.10000000149011612". No terminator is written, so result.ptr marks the end.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string double_text(double value) {
  if (!std::isfinite(value)) return special_text(value);
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string value_text(double value) { return significant_text(value, 7); }

std::string objective_text(double value) {
  if (!std::isfinite(value)) return special_text(value);
  char text[40];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  return std::string(text, result.ptr);
}

}  // namespace vetra

namespace vetra {

std::string table_text(double value) { return significant_text(value, 4); }

}  // namespace vetra
