#pragma once
// Counting what the lines of a series file hold beyond the records read from
// them: a tally of the lines of one kind, and the values of a line.

#include <cstdint>
#include <string_view>

namespace vetra {

// The lines of a file that show one kind of irregularity: how many, and the
// first of them.
struct LineTally {
  int64_t lines = 0;
  int64_t first = 0;    // its line number in the file, counted from 1; 0 for none
  int32_t values = -1;  // the values that first line held, when known
  void add(int64_t line) {
    if (lines++ == 0) first = line;
  }
  // The lines of `later`, all after those of this tally, added.
  void add(const LineTally& later) {
    if (later.lines == 0) return;
    if (lines == 0) {
      first = later.first;
      values = later.values;
    }
    lines += later.lines;
  }
};

// The fields of `text` as the free-form reader separates its values: runs of
// blanks or tabs, or one comma with blanks about it; a comma after a comma
// (or at the start) makes an empty field.
inline int32_t field_count(std::string_view text) {
  int32_t fields = 0;
  bool in_value = false;
  bool after_comma = true;
  for (char c : text) {
    if (c == ',') {
      if (!in_value && after_comma) ++fields;
      in_value = false;
      after_comma = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (in_value) after_comma = false;
      in_value = false;
    } else if (!in_value) {
      ++fields;
      in_value = true;
      after_comma = false;
    }
  }
  return fields;
}

// Whether `text` begins as a number or a date does: a digit, or a sign or a
// point before one.
inline bool begins_as_number(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Whether a field of `text`, as field_count separates them, begins as a
// number does.
inline bool number_among(std::string_view text) {
  const auto separates = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; };
  for (size_t i = 0; i < text.size(); ++i) {
    if (separates(text[i])) continue;
    if (begins_as_number(text.substr(i))) return true;
    while (i + 1 < text.size() && !separates(text[i + 1])) ++i;
  }
  return false;
}

}  // namespace vetra
