#pragma once
// A whole number from outside the tool (an option's value, a variable of
// the environment), written in decimal digits only: no sign, no blank.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vetra {

// The value of `text` when it is one or more decimal digits and below
// 2^64; nothing otherwise.
inline std::optional<uint64_t> decimal_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether `text` is one or more decimal digits, however many.
inline bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace vetra
