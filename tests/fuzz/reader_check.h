#pragma once
// One fuzz input for the free-form reader, and what every read must keep to.
// Used by the reader's fuzz target and by the tests that replay its
// regression cases.
//
// Input layout: byte 0 gives the number of reads (1 to 8); then one byte per
// read gives its target list: bits 2-7 the number of targets less one (1 to
// 64), bits 0-1 the kinds: 0 a series record (one integer, then reals), 1
// integers, 2 reals, 3 text, integer, real in turn. Every byte after those is
// the source, read from a memory file. Bit 3 of byte 0 has null values and
// NA read as NaN (FreeFormReader::read_missing_as_nan).
//
// Bit 4 of byte 0 adds a mode byte after the list bytes, and makes every
// read of kind 0 a series record: a leading field and `pairs` pairs (the
// number of targets less one of its list byte), read by two readers in step
// over two copies of the source: the plain one, one target at a time
// (integer(), real()), and the series one, by leading_field() and
// real_pairs(); a third reader takes the line the read begins with by
// read_whole_record(). Reads of the other kinds go in step on both. Mode
// byte: bit 0 the leading field may be an ISO stamp, bit 1 the doubles of
// the values as written are kept, bits 2-4 the decimals of the fixed forms
// counted with them (0: none).
//
// Besides surviving every input, a read must keep its contract: statuses are
// 0, -1 or a known positive number; once a target call yields a non-zero
// status every later call yields the same and neither the failing target nor
// any later one changes; a source that has met its end keeps failing and
// stores nothing. The value forms are held against the C library: every
// integer token converts as strtoll says (or is out of range), every real
// form converts to what strtof gives, bit for bit, on both conversion paths,
// and with its double to what strtod gives.
//
// The series reads must agree with the plain ones: the same status, the
// same values bit for bit, the same lines read and values left over; a
// stamp taken only where the leading field is one, with the code of its
// digits; the doubles kept as the singles round them, within a unit in the
// last place of the single; no value counted as of a fixed form whose
// single does not stand for its double. Where read_whole_record says the
// line is a whole record, the series read of it must succeed from that line
// alone and fill the same values.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../memory_file.h"
#include "input/free_form_reader.h"
#include "input/leading_stamps.h"
#include "input/number_forms.h"
#include "input/padded_record.h"
#include "input/record_source.h"
#include "store/fixed_decimals.h"
#include "store/written_values.h"

namespace vetra::fuzz {
namespace reader_detail {

struct Violation {
  std::string what;
};

inline void expect(bool condition, std::string_view what) {
  if (!condition) throw Violation{std::string(what)};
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
  float single = 0.0f;
  double written = 0.0;
  const double expected_double = std::strtod(c_text.c_str(), nullptr);
  expect(parse_real(token, single, written) == FormResult::kOk, shown + "refused with its double");
  expect(std::memcmp(&single, &expected, sizeof single) == 0,
         shown + "another single when its double is kept");
  expect(std::memcmp(&written, &expected_double, sizeof written) == 0,
         shown + "not the nearest double");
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

// The sources: memory files, refilled for every input.
inline int source_file(const uint8_t* data, size_t size, int copy = 0) {
  static const int fds[2] = {memory_files::memory_file(), memory_files::memory_file()};
  memory_files::refill_memory_file(fds[copy],
                                   std::string_view(reinterpret_cast<const char*>(data), size));
  return fds[copy];
}

// --- series reads -------------------------------------------------------------

struct SeriesMode {
  bool stamps = false;
  bool written = false;
  int32_t decimals = 0;
};

// What the doubles of the series reads stand for before a read: their
// slots are zero, as in the store, and a slot still zero beside a single
// as it was before is told as this.
constexpr double kWrittenBefore = -7.0;

// The targets of one series read: the leading integer, a stamp, the pairs
// and, when kept, their doubles; with distinct values to start from.
struct SeriesTargets {
  int32_t junk = 0;
  int64_t stamp = -1;
  std::vector<float> act, sim;
  std::vector<double> act_written, sim_written;
  uint32_t fixed = 0;

  SeriesTargets(int32_t pairs, uint32_t read_index) : act(pairs), sim(pairs) {
    junk = static_cast<int32_t>(read_index * 2654435761u);
    for (int32_t l = 0; l < pairs; ++l) {
      act[l] = -12345.0f - static_cast<float>(2 * l);
      sim[l] = -12345.0f - static_cast<float>(2 * l + 1);
    }
  }
  PairTargets targets(const SeriesMode& mode) {
    PairTargets to{act.data(), sim.data()};
    if (mode.written) {
      act_written.assign(act.size(), 0.0);
      sim_written.assign(sim.size(), 0.0);
      to.act_written = act_written.data();
      to.sim_written = sim_written.data();
      if (mode.decimals > 0) {
        to.fixed_count = &fixed;
        to.fixed_decimals = mode.decimals;
      }
    }
    return to;
  }
  // After the read: each slot as the double it stands for
  // (store/written_values.h), kWrittenBefore where the read left it and the
  // single alone.
  void decode_written(const SeriesMode& mode, uint32_t read_index) {
    if (!mode.written) return;
    const SeriesTargets before(static_cast<int32_t>(act.size()), read_index);
    const auto decode = [&](std::vector<double>& slots, const std::vector<float>& singles,
                            const std::vector<float>& singles_before) {
      for (size_t l = 0; l < slots.size(); ++l) {
        const bool untouched =
            std::memcmp(&singles[l], &singles_before[l], sizeof(float)) == 0 && slots[l] == 0.0;
        slots[l] = untouched ? kWrittenBefore : written_double(slots[l], singles[l], mode.decimals);
      }
    };
    decode(act_written, act, before.act);
    decode(sim_written, sim, before.sim);
  }
};

inline bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

inline bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A single as an integer that orders as the singles of its sign do.
inline int64_t float_order(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : bits;
}

// The double kept of a value beside its single: a NaN for a NaN, else a
// double that rounds to the single or to one next to it; or both as they
// were before the read (`single_before`, kWrittenBefore), for a null.

inline void check_written(float single, double written, float single_before,
                          const std::string& which) {
  if (std::memcmp(&single, &single_before, sizeof single) == 0 && written == kWrittenBefore) return;
  if (std::isnan(single) || std::isnan(written)) {
    expect(std::isnan(single) && std::isnan(written), which + ": a NaN on one side only");
    return;
  }
  const int64_t apart = float_order(single) - float_order(static_cast<float>(written));
  expect(apart >= -1 && apart <= 1, which + ": the double kept is not the single's value");
}

// The code of a stamp's text, read here apart from the tool: the text of
// leading_field's last value, in quotes or not; 0 when it is none.
inline int64_t stamp_of_text(std::string_view text) {
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
    text = text.substr(1, text.size() - 2);
  const auto number = [&](size_t at, size_t count, int64_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t k = at; k < at + count; ++k) {
      if (!digit(text[k])) return false;
      value = value * 10 + (text[k] - '0');
    }
    return true;
  };
  StampFields f;
  if (!number(0, 4, f.year) || text.size() < 10 || text[4] != '-' || !number(5, 2, f.month) ||
      text[7] != '-' || !number(8, 2, f.day))
    return 0;
  size_t at = 10;
  if (at < text.size()) {
    if (text[at] == 'T') {
      ++at;
    } else if (text[at] == ' ' || text[at] == '\t') {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      f.blank = true;
    } else {
      return 0;
    }
    if (!number(at, 2, f.hour) || at + 2 >= text.size() || text[at + 2] != ':' ||
        !number(at + 3, 2, f.minute))
      return 0;
    f.layout = StampLayout::kMinutes;
    at += 5;
    if (at < text.size()) {
      if (text[at] != ':' || !number(at + 1, 2, f.second) || at + 3 != text.size()) return 0;
      f.layout = StampLayout::kSeconds;
    }
  }
  return stamp_code(f);
}

// Whether a value read as the leading field has the form of a stamp.
inline bool stamp_form(std::string_view text) { return stamp_of_text(text) != 0; }

// The line of the body that begins at `offset`, as the record source hands
// it out (without its line end), padded as a record for read_whole_record.
inline PaddedRecord line_at(std::string_view body, int64_t offset, PaddedBuffer& buffer) {
  const std::string_view rest = body.substr(static_cast<size_t>(offset));
  const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
  buffer.resize(end + 1);
  std::memcpy(buffer.data(), rest.data(), end);
  buffer.data()[end] = '\n';
  return buffer.record(buffer.data(), buffer.data() + end);
}

// The three readers of the series reads.
struct SeriesReaders {
  FreeFormReader& plain;
  FreeFormReader& series;
  FreeFormReader& whole;
  std::string_view body;
  SeriesMode mode;
  PaddedBuffer line;
};

// One series read of `pairs` pairs on all three readers; its status.
inline int32_t series_read(SeriesReaders& readers, int32_t pairs, uint32_t read_index,
                           bool source_ended) {
  const SeriesMode& mode = readers.mode;
  const std::string shown = "series read " + std::to_string(read_index) + ": ";

  // The line the read begins with, read as a whole record.
  std::optional<SeriesTargets> whole;
  bool is_whole = false;
  const int64_t offset = readers.series.source().next_record_offset();
  if (offset >= 0 && static_cast<size_t>(offset) < readers.body.size()) {
    whole.emplace(pairs, read_index);
    const PaddedRecord line = line_at(readers.body, offset, readers.line);
    is_whole = readers.whole.read_whole_record(line, whole->junk, whole->targets(mode), pairs,
                                               mode.stamps ? &whole->stamp : nullptr);
    whole->decode_written(mode, read_index);
  }

  SeriesTargets by_pairs(pairs, read_index);
  const uint64_t lines_before = readers.series.lines_read();
  FreeFormReader& series = readers.series;
  series.begin();
  const int32_t leading =
      series.leading_field(by_pairs.junk, mode.stamps ? &by_pairs.stamp : nullptr);
  const int64_t stamp = mode.stamps ? by_pairs.stamp : 0;
  const std::string stamp_token(leading == 0 && stamp != 0 ? series.last_value() : "");
  if (leading == 0) series.real_pairs(by_pairs.targets(mode), pairs);
  by_pairs.decode_written(mode, read_index);
  const int32_t status = series.end();

  // The plain read: the leading field as an integer, or as the stamp the
  // series read found; then one real at a time.
  SeriesTargets by_one(pairs, read_index);
  FreeFormReader& plain = readers.plain;
  const SeriesTargets before = by_one;
  plain.begin();
  int32_t failed_at = -1;
  int32_t plain_status =
      stamp != 0 ? plain.leading_field(by_one.junk, &by_one.stamp) : plain.integer(by_one.junk);
  expect(known_status(plain_status), shown + "unknown read status");
  if (plain_status != 0) failed_at = 0;
  if (mode.stamps && stamp == 0 && plain_status == read_status::kNotInteger) {
    const std::string_view token = plain.last_value();
    const bool in_record = token.data() >= plain.record().begin() &&
                           token.data() + token.size() <= plain.record().end();
    expect(!(in_record && stamp_form(token)),
           shown + "a leading stamp not taken: " + std::string(token));
  }
  for (int32_t k = 0; k < 2 * pairs; ++k) {
    float& target = (k & 1) ? by_one.sim[k >> 1] : by_one.act[k >> 1];
    const int32_t got = plain.real(target);
    expect(known_status(got), shown + "unknown read status");
    if (failed_at >= 0) {
      expect(got == plain_status, shown + "status changed after a failure");
    } else if (got != 0) {
      failed_at = 1 + k;
      plain_status = got;
    }
  }
  expect(plain.end() == plain_status, shown + "end() disagrees with the target calls");
  // Target 0 is the leading field, target 1 + k real k.
  if (failed_at == 0) expect(by_one.junk == before.junk, shown + "a failed leading field stored");
  if (failed_at >= 0)
    for (int32_t k = std::max(failed_at - 1, 0); k < 2 * pairs; ++k) {
      const float now = (k & 1) ? by_one.sim[k >> 1] : by_one.act[k >> 1];
      const float then = (k & 1) ? before.sim[k >> 1] : before.act[k >> 1];
      expect(std::memcmp(&now, &then, sizeof now) == 0,
             shown + "a target at or after the failure changed");
    }
  if (source_ended) {
    expect(plain_status != 0, shown + "a read after the end of the source succeeded");
    expect(same_floats(by_one.act, before.act) && same_floats(by_one.sim, before.sim) &&
               by_one.junk == before.junk,
           shown + "a read after the end of the source stored");
  }

  // The two readings agree.
  expect(status == plain_status, shown + "status " + std::to_string(status) + " of real_pairs, " +
                                     std::to_string(plain_status) + " one at a time");
  expect(by_pairs.junk == by_one.junk, shown + "another leading integer");
  if (stamp != 0) {
    expect(by_one.stamp == stamp, shown + "another stamp read one at a time");
    expect(stamp_of_text(stamp_token) == stamp,
           shown + "the stamp's code is not that of its text: " + stamp_token);
  }
  expect(same_floats(by_pairs.act, by_one.act) && same_floats(by_pairs.sim, by_one.sim),
         shown + "other values by real_pairs than one at a time");
  expect(series.lines_read() == plain.lines_read(), shown + "other lines read");
  expect(series.left_values() == plain.left_values(), shown + "other values left over");
  if (mode.written && status == 0) {
    uint32_t standing = 0;
    for (int32_t l = 0; l < pairs; ++l) {
      check_written(by_pairs.act[l], by_pairs.act_written[l], before.act[l], shown + "observed");
      check_written(by_pairs.sim[l], by_pairs.sim_written[l], before.sim[l], shown + "simulated");
      if (mode.decimals > 0) {
        standing += stands_for(by_pairs.act[l], by_pairs.act_written[l], mode.decimals);
        standing += stands_for(by_pairs.sim[l], by_pairs.sim_written[l], mode.decimals);
      }
    }
    expect(by_pairs.fixed <= standing,
           shown + "values counted as of a fixed form whose singles do not stand for them");
  }

  // What read_whole_record took, the series read took from that line alone.
  if (is_whole) {
    expect(status == 0, shown + "a whole record whose read fails");
    expect(series.lines_read() == lines_before + 1, shown + "a whole record read from more lines");
    expect(whole->junk == by_pairs.junk && (!mode.stamps || whole->stamp == by_pairs.stamp),
           shown + "another leading field read as a whole record");
    expect(same_floats(whole->act, by_pairs.act) && same_floats(whole->sim, by_pairs.sim),
           shown + "other values read as a whole record");
    expect(same_doubles(whole->act_written, by_pairs.act_written) &&
               same_doubles(whole->sim_written, by_pairs.sim_written),
           shown + "other doubles read as a whole record");
    expect(whole->fixed == by_pairs.fixed,
           shown + "another count of fixed forms as a whole record");
    expect(readers.whole.left_values() == series.left_values(),
           shown + "other values left over as a whole record");
  }
  return status;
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

    const bool nan_mode = (data[0] & 8) != 0;
    const bool series_mode = (data[0] & 16) != 0 && size > header;
    SeriesMode mode;
    const uint8_t* source_bytes = body;
    size_t source_size = body_size;
    if (series_mode) {
      const uint8_t mode_byte = body[0];
      mode.stamps = (mode_byte & 1) != 0;
      mode.written = (mode_byte & 2) != 0;
      mode.decimals = (mode_byte >> 2) & 7;
      ++source_bytes;
      --source_size;
    }
    RecordSource source(source_file(source_bytes, source_size), "fuzz input", false);
    FreeFormReader reader(source);
    reader.read_missing_as_nan(nan_mode);
    std::optional<RecordSource> copy;
    std::optional<FreeFormReader> series_reader, whole_reader;
    RecordSource no_source;
    if (series_mode) {
      copy.emplace(source_file(source_bytes, source_size, 1), "fuzz input", false);
      series_reader.emplace(*copy);
      series_reader->read_missing_as_nan(nan_mode);
      whole_reader.emplace(no_source);
      whole_reader->read_missing_as_nan(nan_mode);
    }
    std::optional<SeriesReaders> series;
    if (series_mode)
      series.emplace(
          SeriesReaders{reader,
                        *series_reader,
                        *whole_reader,
                        std::string_view(reinterpret_cast<const char*>(source_bytes), source_size),
                        mode,
                        {}});
    bool ended = false;
    for (int r = 0; r < reads; ++r) {
      const uint8_t list_byte = 1 + static_cast<size_t>(r) < header ? data[1 + r] : 0;
      int32_t status = 0;
      if (series_mode && (list_byte & 3) == 0) {
        status = series_read(*series, list_byte >> 2, static_cast<uint32_t>(r), ended);
      } else {
        std::vector<Target> targets = target_list(list_byte, static_cast<uint32_t>(r));
        status = checked_read(reader, targets, ended);
        if (series_mode) {
          std::vector<Target> again = target_list(list_byte, static_cast<uint32_t>(r));
          expect(checked_read(*series_reader, again, ended) == status,
                 "the readers in step read another status");
          for (size_t m = 0; m < targets.size(); ++m)
            expect(same_bits(targets[m], again[m]), "the readers in step read other values");
        }
      }
      if (status == read_status::kEnd) ended = true;
    }
  } catch (const Violation& violation) {
    return violation.what;
  }
  return {};
}

}  // namespace vetra::fuzz
