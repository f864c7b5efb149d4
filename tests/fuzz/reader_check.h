#pragma once
// One fuzz input for the free-form reader, and what every read must keep to.
// Used by the reader's fuzz target and by the tests that replay its
// regression cases.
//
// Input layout: byte 0 gives the number of reads (1 to 8); then one byte per
// read gives its target list: bits 2-7 the number of targets less one (1 to
// 64), bits 0-1 the kinds: 0 a series record (one integer, then reals), 1
// integers, 2 reals, 3 text, integer, real in turn. Every byte after those is
// the source, read from a memory file.
//
// Besides surviving every input, a read must keep its contract: statuses are
// 0, -1 or a known positive number; once a target call yields a non-zero
// status every later call yields the same and neither the failing target nor
// any later one changes; a source that has met its end keeps failing and
// stores nothing. The value forms are held against the C library: every
// integer token converts as strtoll says (or is out of range), every real
// form converts to what strtof gives, bit for bit, on both conversion paths.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../memory_file.h"
#include "input/free_form_reader.h"
#include "input/number_forms.h"
#include "input/record_source.h"

namespace vetra::fuzz {
namespace reader_detail {

struct Violation {
  std::string what;
};

inline void expect(bool condition, const std::string& what) {
  if (!condition) throw Violation{what};
}

enum class Kind : uint8_t { kInteger, kReal, kText };

struct Target {
  Kind kind = Kind::kReal;
  int32_t integer = 0;
  float real = 0.0f;
  char text = '#';
};

inline bool same_bits(const Target& a, const Target& b) {
  return a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
         a.text == b.text;
}

inline std::vector<Target> target_list(uint8_t list_byte, uint32_t read_index) {
  const int count = 1 + (list_byte >> 2);
  std::vector<Target> targets(count);
  for (int m = 0; m < count; ++m) {
    Kind kind = Kind::kReal;
    switch (list_byte & 3) {
      case 0:
        kind = m == 0 ? Kind::kInteger : Kind::kReal;
        break;
      case 1:
        kind = Kind::kInteger;
        break;
      case 2:
        kind = Kind::kReal;
        break;
      case 3:
        kind = m % 3 == 0 ? Kind::kText : (m % 3 == 1 ? Kind::kInteger : Kind::kReal);
        break;
    }
    targets[m].kind = kind;
    // Distinct starting values, so an unwanted store shows.
    targets[m].integer = static_cast<int32_t>(read_index * 2654435761u + m);
    targets[m].real = -12345.0f - static_cast<float>(m);
  }
  return targets;
}

inline int32_t read_target(FreeFormReader& reader, Target& target) {
  switch (target.kind) {
    case Kind::kInteger:
      return reader.integer(target.integer);
    case Kind::kReal:
      return reader.real(target.real);
    case Kind::kText:
      return reader.text(target.text);
  }
  return 0;
}

inline bool known_status(int32_t status) {
  using namespace read_status;
  return status == kOk || status == kEnd || status == kNotInteger || status == kIntegerRange ||
         status == kNotReal || status == kBadRepeat || status == kValueTooLong;
}

// One whole read; returns its status.
inline int32_t checked_read(FreeFormReader& reader, std::vector<Target>& targets,
                            bool source_ended) {
  const std::vector<Target> before = targets;
  reader.begin();
  int32_t failed_at = -1;
  int32_t failure = 0;
  for (size_t m = 0; m < targets.size(); ++m) {
    const int32_t status = read_target(reader, targets[m]);
    expect(known_status(status), "unknown read status " + std::to_string(status));
    if (failed_at >= 0) {
      expect(status == failure, "status changed after a failure");
    } else if (status != 0) {
      failed_at = static_cast<int32_t>(m);
      failure = status;
    }
  }
  const int32_t status = reader.end();
  expect(status == failure, "end() disagrees with the target calls");
  if (failed_at >= 0) {
    for (size_t m = static_cast<size_t>(failed_at); m < targets.size(); ++m)
      expect(same_bits(targets[m], before[m]),
             "target " + std::to_string(m) + " at or after the failure changed");
  }
  if (source_ended) {
    expect(status != 0, "a read after the end of the source succeeded");
    for (size_t m = 0; m < targets.size(); ++m)
      expect(same_bits(targets[m], before[m]), "a read after the end of the source stored");
  }
  return status;
}

// --- value forms against the C library -------------------------------------

inline bool digit(char c) { return c >= '0' && c <= '9'; }

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool integer_form(std::string_view t) {
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!digit(t[i])) return false;
  return true;
}

inline bool word_is(std::string_view t, std::string_view word) {
  if (t.size() != word.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (lower(t[i]) != word[i]) return false;
  return true;
}

// The real forms: sign, digits with an optional point and fraction (one digit
// at least), an optional exponent with E or D. Gives the text strtof takes.
inline bool real_form(std::string_view t, std::string& c_text) {
  c_text.clear();
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c_text += t[i++];
  size_t digits = 0;
  while (i < t.size() && digit(t[i])) c_text += t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    c_text += t[i++];
    while (i < t.size() && digit(t[i])) c_text += t[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  if (lower(t[i]) != 'e' && lower(t[i]) != 'd') return false;
  c_text += 'e';
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c_text += t[i++];
  size_t exponent_digits = 0;
  while (i < t.size() && digit(t[i])) c_text += t[i++], ++exponent_digits;
  return exponent_digits > 0 && i == t.size();
}

inline void check_integer_token(std::string_view token) {
  const std::string shown = "integer token \"" + std::string(token) + "\": ";
  int32_t value = 77;
  const FormResult result = parse_integer(token, value);
  if (!integer_form(token)) {
    expect(result == FormResult::kBadForm && value == 77, shown + "malformed, yet taken");
    return;
  }
  std::string text(token);
  errno = 0;
  const long long expected = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX) {
    expect(result == FormResult::kOk && value == expected, shown + "wrong value");
  } else {
    expect(result == FormResult::kOutOfRange && value == 77, shown + "beyond 32 bits, yet taken");
  }
}

inline void check_real_token(std::string_view token) {
  const std::string shown = "real token \"" + std::string(token) + "\": ";
  const float untouched = -7.0f;
  float value = untouched;
  const FormResult result = parse_real(token, value);
  std::string_view body = token;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (word_is(body, "nan")) {
    expect(result == FormResult::kOk && std::isnan(value), shown + "not read as NaN");
    return;
  }
  if (word_is(body, "inf") || word_is(body, "infinity")) {
    expect(result == FormResult::kOk && std::isinf(value) && std::signbit(value) == negative,
           shown + "not read as an infinity of its sign");
    return;
  }
  std::string c_text;
  if (!real_form(token, c_text)) {
    expect(result == FormResult::kBadForm, shown + "malformed, yet taken");
    expect(std::memcmp(&value, &untouched, sizeof value) == 0, shown + "malformed, yet stored");
    return;
  }
  const float expected = std::strtof(c_text.c_str(), nullptr);
  expect(result == FormResult::kOk, shown + "refused");
  expect(std::memcmp(&value, &expected, sizeof value) == 0,
         shown + "not the nearest single-precision value");
  float fast = 0.0f;
  if (parse_real_fast(token, fast))
    expect(std::memcmp(&fast, &expected, sizeof fast) == 0, shown + "fast path differs");
}

// Splits the bytes at separators and holds the first tokens against the C
// library.
inline void check_value_forms(std::string_view text) {
  constexpr std::string_view kBreaks(" \t,/\n\r*'\"\0", 10);
  int tokens = 0;
  size_t i = 0;
  while (i < text.size() && tokens < 64) {
    if (kBreaks.find(text[i]) != std::string_view::npos) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && kBreaks.find(text[i]) == std::string_view::npos) ++i;
    const std::string_view token = text.substr(start, i - start);
    check_integer_token(token);
    check_real_token(token);
    ++tokens;
  }
}

// The source: one memory file, refilled for every input.
inline int source_file(const uint8_t* data, size_t size) {
  static const int fd = memory_files::memory_file();
  memory_files::refill_memory_file(fd, std::string_view(reinterpret_cast<const char*>(data), size));
  return fd;
}

}  // namespace reader_detail

// Runs the reads one input describes; returns what went wrong, or nothing.
inline std::string check_reader(const uint8_t* data, size_t size) {
  using namespace reader_detail;
  if (size == 0) return {};
  try {
    const int reads = 1 + (data[0] & 7);
    const size_t header = std::min<size_t>(size, 1 + static_cast<size_t>(reads));
    const uint8_t* body = data + header;
    const size_t body_size = size - header;

    check_value_forms(std::string_view(reinterpret_cast<const char*>(body), body_size));

    RecordSource source(source_file(body, body_size), "fuzz input", false);
    FreeFormReader reader(source);
    bool ended = false;
    for (int r = 0; r < reads; ++r) {
      const uint8_t list_byte = 1 + static_cast<size_t>(r) < header ? data[1 + r] : 0;
      std::vector<Target> targets = target_list(list_byte, static_cast<uint32_t>(r));
      const int32_t status = checked_read(reader, targets, ended);
      if (status == read_status::kEnd) ended = true;
    }
  } catch (const Violation& violation) {
    return violation.what;
  }
  return {};
}

}  // namespace vetra::fuzz
