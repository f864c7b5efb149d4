#pragma once
// The line writer: the only code that turns numbers into text. Two kinds of
// line: a free-form line lays out a list of typed items by type alone; a
// templated line lays items into the fields of a layout template such as
// "I4,9F8.2,F12.6,I10", parsed when the program is built. Every line ends
// with a line feed.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output/output_channel.h"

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

inline Item item_of(int32_t value) { return integer_item(value); }
inline Item item_of(float value) { return real_item(value); }
inline Item item_of(std::string_view text) { return text_item(text); }

// One element of a layout template.
struct Element {
  enum class Kind { kInteger, kFixed, kText, kBlanks, kLiteral, kLineBreak };
  Kind kind = Kind::kLiteral;
  int width = 0;     // Iw, Fw.d, Aw; n of nX
  int decimals = 0;  // d of Fw.d
  std::string_view literal;
};

// A parsed layout template: at most kMaxLayoutElements elements, a repeated
// field counting once per repetition.
inline constexpr int kMaxLayoutElements = 32;
struct LayoutTemplate {
  std::array<Element, kMaxLayoutElements> elements{};
  int count = 0;

  constexpr const Element* begin() const { return elements.data(); }
  constexpr const Element* end() const { return elements.data() + count; }
  constexpr size_t size() const { return static_cast<size_t>(count); }
};

namespace layout_notation {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int number(std::string_view notation, size_t& pos) {
  int value = 0;
  bool any = false;
  while (pos < notation.size() && is_digit(notation[pos])) {
    value = value * 10 + (notation[pos++] - '0');
    any = true;
  }
  return any ? value : -1;
}

constexpr void add(LayoutTemplate& layout, const Element& element) {
  if (layout.count == kMaxLayoutElements) throw std::invalid_argument("template too long");
  layout.elements[static_cast<size_t>(layout.count++)] = element;
}

}  // namespace layout_notation

// Parses the template notation: comma-separated elements Iw, Fw.d, Aw, nX,
// 'literal' or "literal", /, with a repeat count before a field (9F8.2).
// Literals point into `notation`. Used on a constant notation it runs at
// compile time, and a malformed template does not compile.
constexpr LayoutTemplate parse_template(std::string_view notation) {
  using namespace layout_notation;
  LayoutTemplate layout;
  size_t pos = 0;
  while (pos < notation.size()) {
    const char c = notation[pos];
    if (c == ',' || c == ' ') {
      ++pos;
      continue;
    }
    if (c == '/') {
      add(layout, {Element::Kind::kLineBreak, 0, 0, {}});
      ++pos;
      continue;
    }
    if (c == '\'' || c == '"') {
      const size_t close = notation.find(c, pos + 1);
      if (close == std::string_view::npos) throw std::invalid_argument("unclosed literal");
      add(layout, {Element::Kind::kLiteral, 0, 0, notation.substr(pos + 1, close - pos - 1)});
      pos = close + 1;
      continue;
    }
    int repeat = number(notation, pos);
    if (pos >= notation.size()) throw std::invalid_argument("template ends after a count");
    const char kind = notation[pos++];
    if (kind == 'X') {
      add(layout, {Element::Kind::kBlanks, repeat < 0 ? 1 : repeat, 0, {}});
      continue;
    }
    Element field;
    const int width = number(notation, pos);
    if (width <= 0) throw std::invalid_argument("field without width");
    if (kind == 'I' || kind == 'A') {
      field = {kind == 'I' ? Element::Kind::kInteger : Element::Kind::kText, width, 0, {}};
    } else if (kind == 'F') {
      if (pos >= notation.size() || notation[pos] != '.')
        throw std::invalid_argument("F field needs w.d");
      ++pos;
      const int decimals = number(notation, pos);
      if (decimals < 0) throw std::invalid_argument("F field needs w.d");
      field = {Element::Kind::kFixed, width, decimals, {}};
    } else {
      throw std::invalid_argument("unknown template element");
    }
    for (int r = 0; r < (repeat < 0 ? 1 : repeat); ++r) add(layout, field);
  }
  return layout;
}

// The field kind each item type fills: int32_t an Iw, float an Fw.d, text an
// Aw field.
template <typename Value>
constexpr Element::Kind field_kind_of() {
  if constexpr (std::is_same_v<Value, int32_t>)
    return Element::Kind::kInteger;
  else if constexpr (std::is_same_v<Value, float>)
    return Element::Kind::kFixed;
  else {
    static_assert(std::is_convertible_v<Value, std::string_view>,
                  "a template item is an int32_t, a float or a text");
    return Element::Kind::kText;
  }
}

// Whether `layout` takes items of these types in this order: the k-th item
// must fill the k-th field. Fewer items than fields end the line early.
template <typename... Values>
constexpr bool takes_items(const LayoutTemplate& layout) {
  constexpr Element::Kind kinds[] = {field_kind_of<Values>()..., Element::Kind::kLiteral};
  size_t next = 0;
  for (const Element& element : layout) {
    if (next == sizeof...(Values)) return true;
    if (element.kind == Element::Kind::kInteger || element.kind == Element::Kind::kFixed ||
        element.kind == Element::Kind::kText) {
      if (element.kind != kinds[next]) return false;
      ++next;
    }
  }
  return next == sizeof...(Values);
}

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

// The lines of a templated write whose items are checked against the
// template when the program is built: `kLayout` is a constexpr template, and
// an item whose type does not fit its field does not compile.
template <const LayoutTemplate& kLayout, typename... Values>
std::string layout_lines(const Values&... values) {
  static_assert(takes_items<Values...>(kLayout), "an item does not fit its field");
  if constexpr (sizeof...(Values) == 0) {
    return templated_lines(kLayout, {});
  } else {
    const Item items[] = {item_of(values)...};
    return templated_lines(kLayout, items);
  }
}

}  // namespace vetra
