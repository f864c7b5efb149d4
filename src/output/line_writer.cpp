#include "output/line_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vetra {
namespace {

// The free-form layout of the items of a line.
constexpr int kIntegerItemWidth = 12;  // an integer, right-justified
constexpr int kRealItemWidth = 15;     // a real, in either form below
// A real between 0.1 and 10^7 in magnitude: seven significant digits with
// the point among them, right-justified in the field less its last four
// characters, which stay blank (where the other form has its exponent).
constexpr int kExponentPartWidth = 4;
constexpr int kFixedPartWidth = kRealItemWidth - kExponentPartWidth;
constexpr int kSignificantDigits = 7;

std::string right_justify(std::string_view text, int width) {
  if (static_cast<int>(text.size()) >= width) return std::string(text);
  return std::string(width - text.size(), ' ').append(text);
}

}  // namespace

std::string integer_field(int32_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
  return right_justify(digits, width);
}

std::string fixed_field(float value, int width, int decimals) {
  if (std::isnan(value)) {
    return width >= 3 ? right_justify("NaN", width) : std::string(width, '*');
  }
  if (std::isinf(value)) {
    bool negative = std::signbit(value);
    std::string_view word = negative ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) <= width) return right_justify(word, width);
    std::string_view short_word = negative ? "-Inf" : "Inf";
    if (static_cast<int>(short_word.size()) <= width) return right_justify(short_word, width);
    return std::string(width, '*');
  }
  // The float is exact as a double; printf rounds that exact value correctly,
  // halfway cases to even, and keeps the minus sign of a value that rounds to
  // zero; '#' keeps the point of an F field without decimals.
  const double exact = static_cast<double>(value);
  char small[128];
  const int length = std::snprintf(small, sizeof small, "%#.*f", decimals, exact);
  if (length < 0 || length > width) return std::string(width, '*');
  if (length < static_cast<int>(sizeof small)) return right_justify(small, width);
  std::vector<char> large(static_cast<size_t>(length) + 1);
  std::snprintf(large.data(), large.size(), "%#.*f", decimals, exact);
  return right_justify(std::string_view(large.data(), static_cast<size_t>(length)), width);
}

std::string free_form_real(float value) {
  if (std::isnan(value)) return right_justify("NaN", kRealItemWidth);
  if (std::isinf(value))
    return right_justify(std::signbit(value) ? "-Infinity" : "Infinity", kRealItemWidth);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude != 0.0) {
    // Seven significant digits choose the form.
    char seven[32];
    std::snprintf(seven, sizeof seven, "%.*e", kSignificantDigits - 1,
                  magnitude);  // d.dddddde±xx
    int exponent = std::atoi(seven + kSignificantDigits + 2);
    if (exponent >= -1 && exponent < kSignificantDigits) {
      std::string digits;
      digits.push_back(seven[0]);
      digits.append(seven + 2, kSignificantDigits - 1);
      std::string fixed = negative ? "-" : "";
      if (exponent == -1) {
        fixed += "0.";
        fixed += digits;
      } else {
        fixed.append(digits, 0, exponent + 1);
        fixed += '.';
        fixed.append(digits, exponent + 1, std::string::npos);
      }
      return right_justify(fixed, kFixedPartWidth) + std::string(kExponentPartWidth, ' ');
    }
  }
  char eight[32];  // eight significant digits and the exponent
  std::snprintf(eight, sizeof eight, "%.*E", kSignificantDigits, magnitude);
  std::string text = negative ? "-" : "";
  text += eight;
  return right_justify(text, kRealItemWidth);
}

std::string free_form_line(std::span<const Item> items) {
  std::string line = " ";
  bool previous_text = true;  // the first item gets no extra blank
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::kText:
        if (!previous_text) line += ' ';
        line.append(item.text);
        break;
      case Item::Kind::kInteger:
        line += integer_field(item.integer, kIntegerItemWidth);
        break;
      case Item::Kind::kReal:
        line += free_form_real(item.real);
        break;
      case Item::Kind::kLogical:
        line += item.logical ? " T" : " F";
        break;
    }
    previous_text = item.kind == Item::Kind::kText;
  }
  return line;
}

std::string templated_lines(const LayoutTemplate& layout, std::span<const Item> items) {
  std::string out;
  size_t next = 0;
  for (const Element& element : layout) {
    bool stop = false;
    switch (element.kind) {
      case Element::Kind::kLiteral:
        out += element.literal;
        break;
      case Element::Kind::kBlanks:
        out.append(element.width, ' ');
        break;
      case Element::Kind::kLineBreak:
        out += '\n';
        break;
      case Element::Kind::kInteger:
      case Element::Kind::kFixed:
      case Element::Kind::kText: {
        if (next >= items.size()) {
          stop = true;
          break;
        }
        const Item& item = items[next++];
        if (element.kind == Element::Kind::kInteger) {
          out += integer_field(item.integer, element.width);
        } else if (element.kind == Element::Kind::kFixed) {
          out += fixed_field(item.real, element.width, element.decimals);
        } else {
          std::string text(item.text.substr(0, static_cast<size_t>(element.width)));
          text.resize(element.width, ' ');
          out += text;
        }
        break;
      }
    }
    if (stop) break;
  }
  out += '\n';
  return out;
}

void write_line(OutputChannel& channel, std::span<const Item> items) {
  std::string line = free_form_line(items);
  line += '\n';
  channel.put(line);
}

void write_line(OutputChannel& channel, std::initializer_list<Item> items) {
  write_line(channel, std::span<const Item>(items.begin(), items.size()));
}

void write_templated(OutputChannel& channel, const LayoutTemplate& layout,
                     std::initializer_list<Item> items) {
  channel.put(templated_lines(layout, std::span<const Item>(items.begin(), items.size())));
}

}  // namespace vetra
