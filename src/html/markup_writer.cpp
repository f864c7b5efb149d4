#include "html/markup_writer.h"

#include <charconv>
#include <cmath>

namespace vetra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at text[at] that XML allows, or 0.
size_t xml_character_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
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

void append_integer(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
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

void append_coordinate(std::string& out, double value) {
  if (!(value == value)) value = 0.0;
  if (value > 100000.0) value = 100000.0;
  if (value < -100000.0) value = -100000.0;
  int64_t tenths = std::llround(value * 10.0);
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  append_integer(out, tenths / 10);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
}

void PathData::command(char letter, double x, double y) {
  data_ += letter;
  append_coordinate(data_, x);
  data_ += ' ';
  append_coordinate(data_, y);
  implied_line_ = true;
}

void PathData::line_to(double x, double y) {
  if (implied_line_) {
    data_ += ' ';
    append_coordinate(data_, x);
    data_ += ' ';
    append_coordinate(data_, y);
  } else {
    command('L', x, y);
  }
}

void PathData::horizontal_to(double x) {
  data_ += 'H';
  append_coordinate(data_, x);
  implied_line_ = false;
}

void PathData::vertical_to(double y) {
  data_ += 'V';
  append_coordinate(data_, y);
  implied_line_ = false;
}

void MarkupWriter::close_start_tag() {
  if (start_tag_open_) {
    out_ += '>';
    start_tag_open_ = false;
  }
}

MarkupWriter& MarkupWriter::start(Name tag) {
  close_start_tag();
  out_ += '<';
  out_ += tag.view();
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
  // A fixed value holds no '<' or '&'; a quote would end the value early.
  for (char c : value.view()) out_ += c == '"' ? '\'' : c;
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::attr_text(Name name, std::string_view text) {
  begin_attr(name);
  append_escaped(out_, text);
  out_ += '"';
  return *this;
}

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

MarkupWriter& MarkupWriter::attr(Name name, const PathData& path) {
  begin_attr(name);
  out_ += path.data_;
  out_ += '"';
  return *this;
}

MarkupWriter& MarkupWriter::attr(Name name, Fixed prefix, int64_t number) {
  begin_attr(name);
  for (char c : prefix.view()) out_ += c == '"' ? '\'' : c;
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
  const Open element = open_.back();
  open_.pop_back();
  static constexpr std::string_view kVoid[] = {"meta", "br", "hr", "img", "link", "input", "col"};
  bool is_void = false;
  for (std::string_view tag : kVoid) is_void = is_void || tag == element.tag;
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
