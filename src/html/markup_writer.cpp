/*
 * Turns text, numbers and coordinates into markup appended to a string. PathData gathers path
 * commands in a buffer of its own, in whole tenths and relative to a tracked current point, and
 * MarkupWriter copies the result into an attribute. MarkupWriter leaves a start tag open after
 * start() so that attributes can follow; content, a child element or end() closes it. Attributes
 * therefore have to come straight after start(), and a stack of open elements supplies the end
 * tags.
 */
#include "html/markup_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vetra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at text[at] that XML allows, or 0.
size_t xml_character_length(std::string_view text, size_t at) {
  // The caller must pass at < text.size(); the later bytes are read after the length check below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower bounds after E0 and F0 refuse overlong forms, and the one after F4 refuses code
    // points above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  // U+FFFE and U+FFFF are not XML characters.
  if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
  return length;
}

// The longest int64_t takes 20 characters with its sign, so to_chars has room enough and its error
// code needs no check.
void append_integer(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// The clamp comes before the cast, as casting a double outside the range of int64_t is undefined;
// infinities end at the limits. 12.34 becomes 123 tenths, and -0.25 becomes -2.5, then -3.
int64_t tenths_of(double value) {
  if (!(value == value)) return 0;
  if (value > 100000.0) value = 100000.0;
  if (value < -100000.0) value = -100000.0;
  const double tenths = value * 10.0;  // rounded half away from zero
  return static_cast<int64_t>(tenths < 0 ? tenths - 0.5 : tenths + 0.5);
}

// "00" "01" ... "99": two digits at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// The decimal digits of `value`, written backwards to end at `end`; returns
// where they start.
char* put_digits(char* end, uint64_t value) {
  // For 1234 the loop writes "34" and leaves 12, which goes out as the last pair. Zero skips the
  // loop and still gives "0".
  while (value >= 100) {
    const size_t pair = 2 * static_cast<size_t>(value % 100);
    value /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (value >= 10) {
    *--end = kDigitPairs[2 * value + 1];
    *--end = kDigitPairs[2 * value];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// A number of tenths as "-12.5", "3", "-0.5", written backwards to end at
// `end`; returns where it starts. At most 22 characters.
char* put_tenths(char* end, int64_t tenths) {
  const bool negative = tenths < 0;
  // Negated as unsigned, since the negative of the least int64_t does not fit in an int64_t. For
  // -125 the magnitude 125 splits into 12 and 5.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
  const uint64_t tenth = magnitude % 10;
  magnitude /= 10;
  if (tenth != 0) {
    *--end = static_cast<char>('0' + tenth);
    *--end = '.';
  }
  end = put_digits(end, magnitude);
  if (negative) *--end = '-';
  return end;
}

void append_tenths(std::string& out, int64_t tenths) {
  char text[24];
  const char* const begin = put_tenths(text + sizeof text, tenths);
  out.append(begin, static_cast<size_t>(text + sizeof text - begin));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  // Text before plain_from is already in `out`; plain_from to at is a run that needs no change and
  // is copied in one piece at the next replacement or at the end.
  size_t plain_from = 0;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    std::string_view reference;
    switch (c) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        reference = "&quot;";
        break;
      case '\'':
        reference = "&#39;";
        break;
      default:
        break;
    }
    if (reference.empty()) {
      const unsigned char byte = static_cast<unsigned char>(c);
      // Printable ASCII passes here without the full check; control characters and bytes from 0x80
      // up go through xml_character_length.
      if (byte >= 0x20 && byte < 0x80) {
        ++at;
        continue;
      }
      const size_t length = xml_character_length(text, at);
      if (length > 0) {
        at += length;
        continue;
      }
      reference = kReplacement;
    }
    out.append(text, plain_from, at - plain_from);
    out += reference;
    // Moves on by one byte even in a broken sequence, so the next byte is tested by itself: C3
    // followed by "<" gives U+FFFD and then "&lt;", and the "<" is not swallowed.
    ++at;
    plain_from = at;
  }
  out.append(text, plain_from, text.size() - plain_from);
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

void append_coordinate(std::string& out, double value) { append_tenths(out, tenths_of(value)); }

// Does not shrink. Growing moves the data, so a pointer got from room() before is no longer valid.
void PathData::reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(bytes);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = bytes;
}

char* PathData::grow() {
  // At least doubling keeps the copying in proportion to the path's length; the second term gives
  // an empty path its first 128 bytes and leaves kRoom free after any growth.
  reserve(std::max(2 * capacity_, size_ + 4 * kRoom));
  return data_.get() + size_;
}

void PathData::letter(char command) {
  *room() = command;
  ++size_;
  last_ = command;
  after_letter_ = true;
}

namespace {

// The path text of 0 .. 999 tenths, as PathData::number writes them
// without a sign: "0", ".5", "12", "99.9"; in 8 bytes each, with
// the length in the last.
constexpr int64_t kTabledTenths = 1000;
constexpr auto kTenthsText = [] {
  std::array<std::array<char, 8>, kTabledTenths> table{};
  for (int64_t m = 0; m < kTabledTenths; ++m) {
    char text[8] = {};
    int length = 0;
    const int64_t whole = m / 10, tenth = m % 10;
    // Zero needs its "0", or its text would be empty; 1 to 9 tenths go without, as ".5".
    if (m == 0 || whole > 0) {
      char digits[8];
      int count = 0;
      for (int64_t w = whole; count == 0 || w > 0; w /= 10) digits[count++] = '0' + w % 10;
      while (count > 0) text[length++] = digits[--count];
    }
    if (tenth != 0) {
      text[length++] = '.';
      text[length++] = static_cast<char>('0' + tenth);
    }
    // The longest text is "99.9", four characters, so the eighth byte is free for the length.
    for (int k = 0; k < 7; ++k) table[m][k] = text[k];
    table[m][7] = static_cast<char>(length);
  }
  return table;
}();

}  // namespace

void PathData::number(int64_t tenths) {
  // Below 1 without the leading zero (".5", "-.3"): after a number that has
  // its point already, ".5" starts a new one without a blank.
  const bool fraction = tenths != 0 && tenths > -10 && tenths < 10;
  // Uses last_had_point_ of the number before, so it must come ahead of the update below. After
  // "12.5" a step of 5 tenths is written ".5", after "12" it is " .5".
  const bool separated = after_letter_ || tenths < 0 || (fraction && last_had_point_);
  after_letter_ = false;
  const uint64_t magnitude =
      tenths < 0 ? 0 - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
  last_had_point_ = magnitude % 10 != 0;
  char* to = room();
  const size_t start = size_;
  if (!separated) *to++ = ' ';
  if (tenths < 0) *to++ = '-';
  if (magnitude < static_cast<uint64_t>(kTabledTenths)) [[likely]] {
    // Most steps of a path are short: their text from the table, copied
    // whole whatever its length.
    const std::array<char, 8>& text = kTenthsText[magnitude];
    std::memcpy(to, text.data(), 8);
    // The bytes copied beyond the text's length lie past size_, and the next piece overwrites
    // them. The difference of pointers counts the blank or sign written first.
    size_ = start + static_cast<size_t>(to - (data_.get() + start)) + static_cast<size_t>(text[7]);
    return;
  }
  // Written in place, backwards from its end: first its length.
  size_t length = magnitude % 10 != 0 ? 2 : 0;
  uint64_t whole = magnitude / 10;
  ++length;
  while (whole >= 10) whole /= 10, ++length;
  // The length makes the backward writing start exactly at `to`: 1234 tenths count 2 for ".4" and
  // 3 for "123", so 5. The sign is already out, hence the magnitude.
  put_tenths(to + length, static_cast<int64_t>(magnitude));
  size_ = start + static_cast<size_t>(to - (data_.get() + start)) + length;
}

namespace {

// The characters PathData::number writes for `tenths`, its sign included.
size_t tenths_length(int64_t tenths) {
  // Must agree with PathData::number but for the blank between numbers: 5 tenths count 2 (".5"), 0
  // counts 1, -125 counts 5.
  const uint64_t magnitude =
      tenths < 0 ? 0 - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
  size_t length = tenths < 0 ? 1 : 0;
  if (magnitude % 10 != 0) length += 2;
  uint64_t whole = magnitude / 10;
  if (whole > 0 || magnitude == 0) {
    for (++length; whole >= 10; whole /= 10) ++length;
  }
  return length;
}

}  // namespace

void PathData::move_to(double x, double y) {
  const int64_t to_x = tenths_of(x), to_y = tenths_of(y);
  // From the current point where that is shorter (the next of a figure's
  // grid lines): the same path in fewer bytes.
  if (size_ > 0 && tenths_length(to_x - x_) + tenths_length(to_y - y_) <
                       tenths_length(to_x) + tenths_length(to_y)) {
    letter('m');
    number(to_x - x_);
    number(to_y - y_);
  } else {
    letter('M');
    number(to_x);
    number(to_y);
  }
  x_ = to_x;
  y_ = to_y;
}

void PathData::line_to(double x, double y) {
  const int64_t to_x = tenths_of(x), to_y = tenths_of(y);
  // A step straight up or down (a column's least to its greatest flow) as
  // a vertical line, "v-1.9" not "l0-1.9": the same path in fewer bytes.
  if (to_x == x_ && to_y != y_) {
    // SVG repeats the last command for further numbers, so a second step the same way needs no
    // letter.
    if (last_ != 'v') letter('v');
    number(to_y - y_);
  } else if (to_y == y_ && to_x != x_) {
    // And a level step as a horizontal one.
    if (last_ != 'h') letter('h');
    number(to_x - x_);
  } else {
    // A step that rounds to nothing also comes here and is written "l0 0".
    if (last_ != 'l') letter('l');
    number(to_x - x_);
    number(to_y - y_);
  }
  x_ = to_x;
  y_ = to_y;
}

// Leaves the current point where it is, so x_ and y_ stay. Call it after a move, as path data has
// to begin with one.
void PathData::dot() {
  letter('h');
  number(0);
}

void PathData::dot_at(double x, double y) {
  const int64_t to_x = tenths_of(x), to_y = tenths_of(y);
  // Dots at (10, 20) and (12, 20) give "M10 20h0m2 0h0".
  if (size_ == 0) {
    letter('M');
    number(to_x);
    number(to_y);
  } else {
    letter('m');
    number(to_x - x_);
    number(to_y - y_);
  }
  x_ = to_x;
  y_ = to_y;
  dot();
}

void PathData::horizontal_to(double x) {
  // y_ is kept, so a relative step after this starts from the right point; vertical_to keeps x_
  // likewise.
  x_ = tenths_of(x);
  letter('H');
  number(x_);
}

void PathData::vertical_to(double y) {
  y_ = tenths_of(y);
  letter('V');
  number(y_);
}

void MarkupWriter::close_start_tag() {
  if (start_tag_open_) {
    out_ += '>';
    start_tag_open_ = false;
  }
}

MarkupWriter& MarkupWriter::start(Name tag) {
  // The parent's start tag must be finished before its child begins.
  close_start_tag();
  out_ += '<';
  out_ += tag.view();
  // Inherited from the parent, so elements at any depth inside an <svg> count as SVG.
  const bool svg = tag.view() == "svg" || (!open_.empty() && open_.back().svg);
  open_.push_back({tag.view(), svg});
  start_tag_open_ = true;
  return *this;
}

void MarkupWriter::begin_attr(Name name) {
  out_ += ' ';
  out_ += name.view();
  out_ += "=\"";
}

MarkupWriter& MarkupWriter::attr(Name name, Fixed value) {
  begin_attr(name);
  out_ += value.view();
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::attr_text(Name name, std::string_view text) {
  begin_attr(name);
  append_escaped(out_, text);
  out_ += '"';
  return *this;
}

// Goes through the coordinate form, so a number keeps one decimal at most: 0.25 is written "0.3".
MarkupWriter& MarkupWriter::attr(Name name, double number) {
  begin_attr(name);
  append_coordinate(out_, number);
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::attr(Name name, int64_t number) {
  begin_attr(name);
  append_integer(out_, number);
  out_ += '"';
  return *this;
}

// Copied without escaping: the path holds command letters, digits, signs, points and blanks.
MarkupWriter& MarkupWriter::attr(Name name, const PathData& path) {
  begin_attr(name);
  out_.append(path.data_.get(), path.size_);
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::attr(Name name, Fixed prefix, int64_t number) {
  begin_attr(name);
  out_ += prefix.view();
  append_integer(out_, number);
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::text(std::string_view text) {
  close_start_tag();
  append_escaped(out_, text);
  return *this;
}

MarkupWriter& MarkupWriter::fixed(Fixed content) {
  close_start_tag();
  out_ += content.view();
  return *this;
}

MarkupWriter& MarkupWriter::newline() {
  close_start_tag();
  out_ += '\n';
  return *this;
}

MarkupWriter& MarkupWriter::end() {
  if (open_.empty()) return *this;
  // Copied, because pop_back would leave a reference dangling. With nothing open the call does
  // nothing.
  const Open element = open_.back();
  open_.pop_back();
  static constexpr std::string_view kVoid[] = {"meta", "br", "hr", "img", "link", "input", "col"};
  bool is_void = false;
  for (std::string_view tag : kVoid) is_void = is_void || tag == element.tag;
  // Other empty HTML elements need a real end tag, since an HTML parser ignores the slash in
  // "<div/>". Any content, even empty text, has closed the start tag already and leads to an end
  // tag too.
  if (start_tag_open_ && (element.svg || is_void)) {
    out_ += "/>";
    start_tag_open_ = false;
    return *this;
  }
  close_start_tag();
  out_ += "</";
  out_ += element.tag;
  out_ += '>';
  return *this;
}

MarkupWriter& MarkupWriter::element(Name tag, std::string_view content) {
  start(tag);
  text(content);
  return end();
}

}  // namespace vetra
