#pragma once
// The line writer: the only code that turns numbers into text. Two kinds of
// line: a free-form line lays out a list of typed items by type alone; a
// templated line lays items into the fields of a layout template such as
// "I4,9F8.2,F12.6,I10". Every line ends with a line feed.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/output_channel.h"

namespace vetra {

struct Item {
  enum class Kind { kText, kInteger, kReal, kLogical };
  Kind kind;
  std::string_view text;
  int32_t integer = 0;
  float real = 0.0f;
  bool logical = false;
};

inline Item text_item(std::string_view text) { return {Item::Kind::kText, text}; }
inline Item integer_item(int32_t value) { return {Item::Kind::kInteger, {}, value}; }
inline Item real_item(float value) { return {Item::Kind::kReal, {}, 0, value}; }
inline Item logical_item(bool value) { return {Item::Kind::kLogical, {}, 0, 0.0f, value}; }

// One element of a layout template.
struct Element {
  enum class Kind { kInteger, kFixed, kText, kBlanks, kLiteral, kLineBreak };
  Kind kind;
  int width = 0;     // Iw, Fw.d, Aw; n of nX
  int decimals = 0;  // d of Fw.d
  std::string literal;
};
using LayoutTemplate = std::vector<Element>;

// Parses the template notation: comma-separated elements Iw, Fw.d, Aw, nX,
// 'literal' or "literal", /, with a repeat count before a field or a
// parenthesised group (9F8.2, 2(I4,1X)).
LayoutTemplate parse_template(std::string_view notation);

// Field layouts.
std::string integer_field(int32_t value, int width);            // Iw
std::string fixed_field(float value, int width, int decimals);  // Fw.d
std::string free_form_real(float value);                        // 15 characters

// A free-form line, without its line end.
std::string free_form_line(std::span<const Item> items);
// The lines of a templated write, each followed by a line feed.
std::string templated_lines(const LayoutTemplate& layout, std::span<const Item> items);

void write_line(OutputChannel& channel, std::initializer_list<Item> items);
void write_line(OutputChannel& channel, std::span<const Item> items);
void write_templated(OutputChannel& channel, const LayoutTemplate& layout,
                     std::initializer_list<Item> items);

}  // namespace vetra
