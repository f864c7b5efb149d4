#pragma once
// The HTML/SVG writer. Text goes in through one door, text(), which escapes
// it; attribute values are escaped text, numbers or path data made of
// numbers. Element and attribute names, fixed attribute values and the style
// sheet are `Fixed` pieces: string literals checked when the program is
// compiled, so no outside text can become markup by mistake. Elements are
// closed in order from a stack, so the output is always well formed: HTML
// that an XML parser also reads (empty SVG elements and void HTML elements
// close with "/>").

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vetra {

// A piece of markup known when the program is compiled: a string literal
// without '<', '&' or '"' (so it can never open a tag or an entity, nor end
// an attribute value). Anything else does not compile.
class Fixed {
 public:
  template <size_t N>
  consteval Fixed(const char (&literal)[N]) : text_(literal, N - 1) {
    for (char c : text_)
      if (c == '<' || c == '&' || c == '"' || c == '\0')
        throw "markup pieces hold no '<', '&', '\"' or NUL";
  }
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// An element or attribute name: a string literal of letters, digits, '-'
// and ':'.
class Name {
 public:
  template <size_t N>
  consteval Name(const char (&literal)[N]) : text_(literal, N - 1) {
    if (text_.empty()) throw "a name is not empty";
    for (char c : text_)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == ':'))
        throw "a name holds letters, digits, '-' and ':' only";
  }
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// Appends `text` escaped for element content and quoted attribute values:
// & < > " ' as character references; bytes that are not UTF-8, and control
// characters other than tab, line feed and carriage return (which XML does
// not allow), as U+FFFD.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// A pixel coordinate in at most one decimal ("12", "12.5", "-3.2"),
// clamped to +-100000 (NaN as 0): the compact form of SVG geometry.
void append_coordinate(std::string& out, double value);

// SVG path data, built from numbers and commands only, in its compact form:
// coordinates in tenths of a pixel, lines relative to the current point
// (computed from rounded positions, so no error adds up), the command letter
// left out where it is implied, numbers below 1 without their leading zero,
// and no blank where a minus sign or a second decimal point separates.
class PathData {
 public:
  void move_to(double x, double y);
  // A line to (x, y).
  void line_to(double x, double y);
  // A zero-length segment at the current point: drawn as a dot by a round
  // or square line cap.
  void dot();
  // A dot at (x, y), moved to from the last point (fewer digits when dots
  // lie close together), or from the origin when it is the first.
  void dot_at(double x, double y);
  void horizontal_to(double x);
  void vertical_to(double y);
  // Room for `bytes` of path data, so a long path is not moved as it grows.
  void reserve(size_t bytes);
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

 private:
  friend class MarkupWriter;
  // Room for a command or a number at the end: every one of them takes
  // fewer than kRoom bytes, so each is written in place, where it belongs.
  static constexpr size_t kRoom = 32;
  char* room() { return capacity_ - size_ >= kRoom ? data_.get() + size_ : grow(); }
  char* grow();
  void letter(char command);
  void number(int64_t tenths);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
  char last_ = 0;                // the last command letter written
  bool after_letter_ = false;    // a number right after its letter needs no blank
  bool last_had_point_ = false;  // the last number written has a decimal point
  int64_t x_ = 0, y_ = 0;        // the current point, in tenths
};

class MarkupWriter {
 public:
  explicit MarkupWriter(std::string& out) : out_(out) {}

  // The document type line; call first.
  void doctype() { out_ += "<!DOCTYPE html>\n"; }

  // Starts an element; attributes may follow until content or end().
  MarkupWriter& start(Name tag);
  MarkupWriter& attr(Name name, Fixed value);
  MarkupWriter& attr_text(Name name, std::string_view text);  // escaped
  MarkupWriter& attr(Name name, double number);               // as a coordinate
  MarkupWriter& attr(Name name, int64_t number);
  MarkupWriter& attr(Name name, int32_t number) { return attr(name, int64_t{number}); }
  MarkupWriter& attr(Name name, const PathData& path);
  // An attribute whose value is a fixed prefix and a number, as an
  // identifier "location-12" or a link "#location-12".
  MarkupWriter& attr(Name name, Fixed prefix, int64_t number);

  // Element content: escaped text.
  MarkupWriter& text(std::string_view text);
  // A style sheet or other fixed content, written as it is.
  MarkupWriter& fixed(Fixed content);
  // A line break between elements, for a readable source.
  MarkupWriter& newline();

  // Ends the innermost open element.
  MarkupWriter& end();
  // start(tag), text, end() in one.
  MarkupWriter& element(Name tag, std::string_view content);

  // Elements still open.
  size_t depth() const { return open_.size(); }

 private:
  struct Open {
    std::string_view tag;
    bool svg;  // inside an <svg>: empty elements close with "/>"
  };
  void close_start_tag();
  void begin_attr(Name name);

  std::string& out_;
  std::vector<Open> open_;
  bool start_tag_open_ = false;
};

}  // namespace vetra
