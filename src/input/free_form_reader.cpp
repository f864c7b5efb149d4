#include "input/free_form_reader.h"

#include <algorithm>
#include <new>

#include "common/run_end.h"
#include "input/number_forms.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

// Character classes of the scanner.
enum : unsigned char { kOther = 0, kBlank = 1, kComma = 2, kSlash = 3, kRecordEnd = 4 };

struct ClassTable {
  unsigned char of[256] = {};
  constexpr ClassTable() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>(',')] = kComma;
    of[static_cast<unsigned char>('/')] = kSlash;
    of[static_cast<unsigned char>('\n')] = kRecordEnd;
  }
};
constexpr ClassTable kClass;

inline unsigned char class_of(char c) { return kClass.of[static_cast<unsigned char>(c)]; }

}  // namespace

std::string_view describe_status(int32_t status) {
  switch (status) {
    case read_status::kOk:
      return "no error";
    case read_status::kEnd:
      return "end of input";
    case read_status::kNotInteger:
      return "a value is not an integer";
    case read_status::kIntegerRange:
      return "an integer does not fit 32 bits";
    case read_status::kNotReal:
      return "a value is not a real number";
    case read_status::kBadRepeat:
      return "a repeat count is not a positive integer";
    case read_status::kCannotOpen:
      return "cannot open";
    case read_status::kValueTooLong:
      static_assert(kRecordWindow == size_t{4} << 20);
      return "a value is longer than 4 MiB";
    default:
      return "read error";
  }
}

void FreeFormReader::begin() {
  have_record_ = false;
  after_comma_ = true;
  over_ = false;
  status_ = read_status::kOk;
  repeats_left_ = 0;
  if (source_.at_end()) {
    over_ = true;
    status_ = source_.error_number() != 0 ? read_status::kInputError : read_status::kEnd;
  }
}

int32_t FreeFormReader::end() {
  have_record_ = false;
  repeats_left_ = 0;
  over_ = true;
  return status_;
}

bool FreeFormReader::fetch_record() {
  std::string_view record;
  switch (source_.next_record(record)) {
    case RecordSource::Next::kRecord:
      p_ = record.data();
      e_ = record.data() + record.size();
      have_record_ = true;
      part_continues_ = source_.record_continues();
      ++record_serial_;
      return true;
    case RecordSource::Next::kEnd:
      status_ = read_status::kEnd;
      break;
    case RecordSource::Next::kError:
      status_ = read_status::kInputError;
      break;
  }
  over_ = true;
  return false;
}

bool FreeFormReader::next_part() {
  std::string_view part;
  if (source_.continue_record(part) != RecordSource::Next::kRecord) {
    status_ = read_status::kInputError;
    over_ = true;
    return false;
  }
  p_ = part.data();
  e_ = part.data() + part.size();
  part_continues_ = source_.record_continues();
  ++record_serial_;
  return true;
}

void FreeFormReader::out_of_memory() const { fail_run("out of memory reading " + source_.name()); }

FreeFormReader::Got FreeFormReader::next_value(bool text_target) {
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeat_kind_;
  }
  for (;;) {
    if (!have_record_ && !fetch_record()) return Got::kDone;
    const char* p = p_;
    while (class_of(*p) == kBlank) ++p;
    switch (class_of(*p)) {
      case kRecordEnd:  // like a blank: go on with the next part or record
        if (part_continues_) {
          if (!next_part()) return Got::kDone;
        } else {
          have_record_ = false;
        }
        continue;
      case kComma:
        p_ = p + 1;
        if (after_comma_) return Got::kNull;
        after_comma_ = true;
        continue;
      case kSlash:
        over_ = true;
        return Got::kDone;
      default:
        break;
    }
    after_comma_ = false;
    // A repeat count: digits and a star before the value.
    uint64_t count = 0;
    const char* digits = p;
    while (*digits >= '0' && *digits <= '9') {
      count = count * 10 + static_cast<uint64_t>(*digits - '0');
      if (count > (uint64_t{1} << 40)) count = uint64_t{1} << 40;  // far more than any read needs
      ++digits;
    }
    // A zero count is no repeat count: for a text target, 0*c is an
    // undelimited value like any other.
    const bool repeated = digits > p && *digits == '*' && (count > 0 || !text_target);
    if (repeated) {
      if (count == 0) {
        status_ = read_status::kBadRepeat;
        over_ = true;
        return Got::kDone;
      }
      p = digits + 1;
      repeats_left_ = count - 1;
    }
    Got got;
    if (*p == '\'' || *p == '"') {
      p_ = p;
      p = scan_quoted(p);
      if (over_) return Got::kDone;
      got = Got::kQuoted;
    } else {
      const char* start = p;
      while (class_of(*p) == kOther) ++p;
      if (p == e_ && part_continues_) {
        // The value goes on into the next part: it is longer than a window.
        status_ = read_status::kValueTooLong;
        over_ = true;
        return Got::kDone;
      }
      token_ = std::string_view(start, p - start);
      got = repeated && token_.empty() ? Got::kNull : Got::kValue;
    }
    p_ = p;
    repeat_kind_ = got;
    return got;
  }
}

// A quoted value ends at its closing delimiter (a doubled one stands for
// itself) or at the end of the record, going on through the parts of a long
// record. Keeps its first character.
const char* FreeFormReader::scan_quoted(const char* p) {
  const char delimiter = *p++;
  quoted_first_ = ' ';
  bool first = true;
  auto keep = [&](char c) {
    if (first) quoted_first_ = c;
    first = false;
  };
  for (;;) {
    if (p == e_) {
      if (!part_continues_ || !next_part()) return p;
      p = p_;
      continue;
    }
    if (*p == delimiter) {
      if (p + 1 == e_ && part_continues_) {
        // Whether the delimiter is doubled shows in the next part.
        if (!next_part()) return p_;
        if (*p_ != delimiter) return p_;
        keep(delimiter);
        p = p_ + 1;
        continue;
      }
      if (p[1] != delimiter || p + 1 == e_) return p + 1;
      keep(delimiter);
      p += 2;
      continue;
    }
    keep(*p);
    ++p;
  }
}

int32_t FreeFormReader::integer(int32_t& target) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
      return status_;
    case Got::kNull:
      return status_;
    case Got::kQuoted:
      status_ = read_status::kNotInteger;
      break;
    case Got::kValue: {
      FormResult result = parse_integer(token_, target);
      if (result == FormResult::kOk) return status_;
      status_ =
          result == FormResult::kOutOfRange ? read_status::kIntegerRange : read_status::kNotInteger;
      break;
    }
  }
  over_ = true;
  return status_;
}

int32_t FreeFormReader::real_general(float& target) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
    case Got::kNull:
      return status_;
    case Got::kQuoted:
      status_ = read_status::kNotReal;
      break;
    case Got::kValue:
      try {
        if (parse_real(token_, target) == FormResult::kOk) return status_;
      } catch (const std::bad_alloc&) {  // a long value is copied to be converted
        out_of_memory();
      }
      status_ = read_status::kNotReal;
      break;
  }
  over_ = true;
  return status_;
}

namespace {

// Bit k is set when p[k] is a comma or a record end, for k < 64.
inline uint64_t separator_mask(const char* p) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i record_end = _mm_set1_epi8('\n');
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, record_end));
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k)
    if (p[k] == ',' || p[k] == '\n') mask |= uint64_t{1} << k;
  return mask;
#endif
}

// The plain value between the separators at `before` and `after`.
[[gnu::always_inline]] inline bool take_between(const char* before, const char* after,
                                                float& target) {
  float value = 0.0f;
  if (!plain_real::scan_between(before + 1, after, value) &&
      plain_real::scan_digits(before + 1, value) != after)
    return false;
  target = value;
  return true;
}

// A value of another real form that fills [begin, end) alone: no blank,
// quote or repeat star in it. False, with the target unchanged, for anything
// else, which the general path then takes.
[[gnu::noinline]] bool take_token(const char* begin, const char* end, float& target) {
  if (begin == end) return false;
  float value = 0.0f;
  if (plain_real::scan_decimal(begin, value) != end) {
    for (const char* c = begin; c < end; ++c)
      if (class_of(*c) != kOther || *c == '*' || *c == '\'' || *c == '"') return false;
    if (parse_real_general(std::string_view(begin, static_cast<size_t>(end - begin)), value) !=
        FormResult::kOk)
      return false;
  }
  target = value;
  return true;
}

// The number of digits after the point of [begin, end); 0 when there is none.
inline int fraction_digits(const char* begin, const char* end) {
  for (const char* c = end; c > begin; --c)
    if (c[-1] == '.') return static_cast<int>(end - c);
  return 0;
}

// Takes the values between successive separators, positions[k] and
// positions[k + 1] enclosing value k, into act/sim target `done` on, until
// one is not a real value alone (a null, a repeat, a quoted or malformed
// value), the targets are filled or the separators run out.
// Returns the index of the separator before the next value. kSpaced: the
// file writes blanks about its commas.
template <int F, bool kSpaced>
size_t take_values(const char* p, const uint32_t* positions, size_t found, int32_t& done,
                   int32_t total, float* act, float* sim) {
  auto take = [ p, positions ](size_t k, float& target) __attribute__((always_inline)) {
    const char* before = p + positions[k];
    const char* after = p + positions[k + 1];
    if constexpr (kSpaced) {
      // Blanks about a comma belong to the separator.
      while (before[1] == ' ') ++before;
      while (after > before + 1 && after[-1] == ' ') --after;
    }
    if constexpr (F > 0) {
      float value;
      if (plain_real::scan_fixed<F>(before + 1, after, value)) {
        target = value;
        return true;
      }
    }
    return take_between(before, after, target) || take_token(before + 1, after, target);
  };
  size_t k = 0;
  if ((done & 1) != 0 && k + 1 < found && take(k, sim[done >> 1])) ++k, ++done;
  if ((done & 1) == 0) {
    // Observed and simulated value of one location at a time.
    for (; k + 2 < found && done + 1 < total; k += 2, done += 2) {
      if (!take(k, act[done >> 1])) break;
      if (!take(k + 1, sim[done >> 1])) {
        ++k, ++done;
        break;
      }
    }
  }
  for (; k + 1 < found && done < total; ++k, ++done)
    if (!take(k, (done & 1) ? sim[done >> 1] : act[done >> 1])) break;
  return k;
}

template <int F>
size_t take_values(const char* p, const uint32_t* positions, size_t found, int32_t& done,
                   int32_t total, float* act, float* sim, bool spaced) {
  return spaced ? take_values<F, true>(p, positions, found, done, total, act, sim)
                : take_values<F, false>(p, positions, found, done, total, act, sim);
}

}  // namespace

// Indexes the separators (commas and the record end) from the comma at `p`
// on, until `wanted` are found or the record ends, and notes the number of
// decimals the values there are written with.
void FreeFormReader::build_index(const char* p, size_t wanted) {
  if (separators_.size() < wanted + 64) separators_.resize(wanted + 64);
  uint32_t* positions = separators_.data();
  const size_t record_end = static_cast<size_t>(e_ - p);
  size_t found = 0;
  for (size_t offset = 0; found < wanted; offset += 64) {
    uint64_t mask = separator_mask(p + offset);
    const size_t last = record_end - offset;  // the record end, if in this block
    if (last < 64) mask &= last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
    while (mask != 0) {
      positions[found++] = static_cast<uint32_t>(offset + __builtin_ctzll(mask));
      mask &= mask - 1;
    }
    if (last < 64) break;
  }
  index_base_ = p;
  index_found_ = found;
  index_next_ = 0;
  // Files are mostly written with one number of decimals: take it from the
  // first value and look for the point there first.
  index_decimals_ = fraction_digits(p + 1, p + positions[1]);
  if (found > 2)  // a missing value such as -1.0 may have fewer decimals
    index_decimals_ =
        std::max(index_decimals_, fraction_digits(p + positions[1] + 1, p + positions[2]));
  index_spaced_ = p[1] == ' ';
}

// Moves the index on to the separator at `p`; false when `p` lies beyond
// what the index holds.
bool FreeFormReader::index_reaches(const char* p) {
  const size_t offset = static_cast<size_t>(p - index_base_);
  while (index_next_ < index_found_ && separators_[index_next_] < offset) ++index_next_;
  return index_next_ < index_found_ && separators_[index_next_] == offset;
}

int32_t FreeFormReader::real_pairs(float* act, float* sim, int32_t pairs) {
  const int32_t total = 2 * pairs;
  int32_t done = 0;
  auto target = [&](int32_t k) -> float& { return (k & 1) ? sim[k >> 1] : act[k >> 1]; };
  // The record whose separators are indexed; 0 for none yet. The index of a
  // record is kept while values of other forms are taken one at a time, so
  // every value is found in time linear in the record's length.
  uint64_t indexed_record = 0;
  try {
    while (done < total && !over_) {
      if (repeats_left_ == 0 && have_record_) {
        // Values separated by single commas: first the separator positions of
        // the record from bit masks, then each value between two of them, so
        // no value waits for the parse of the one before.
        if (const char* p = p_; !after_comma_ && *p == ',') {
          if (indexed_record != record_serial_ || !index_reaches(p)) {
            build_index(p, static_cast<size_t>(total - done) + 1);
            indexed_record = record_serial_;
          }
          const char* base = index_base_;
          const uint32_t* positions = separators_.data() + index_next_;
          const size_t found = index_found_ - index_next_;
          const bool spaced = index_spaced_;
          size_t k = 0;
          switch (index_decimals_) {
            case 1:
              k = take_values<1>(base, positions, found, done, total, act, sim, spaced);
              break;
            case 2:
              k = take_values<2>(base, positions, found, done, total, act, sim, spaced);
              break;
            case 3:
              k = take_values<3>(base, positions, found, done, total, act, sim, spaced);
              break;
            case 4:
              k = take_values<4>(base, positions, found, done, total, act, sim, spaced);
              break;
            default:
              k = take_values<0>(base, positions, found, done, total, act, sim, spaced);
              break;
          }
          index_next_ += k;
          p_ = base + separators_[index_next_];  // the separator before the next value
        }
        // Plain values with blanks about the separators.
        while (done < total && take_plain_real(target(done))) ++done;
        if (done == total) break;
      }
      real_general(target(done));
      ++done;
    }
  } catch (const std::bad_alloc&) {  // the index, or a long value copied to be converted
    out_of_memory();
  }
  return status_;
}

int32_t FreeFormReader::text(char& target) {
  if (over_) return status_;
  switch (next_value(true)) {
    case Got::kDone:
    case Got::kNull:
      break;
    case Got::kQuoted:
      target = quoted_first_;
      break;
    case Got::kValue:
      target = token_.empty() ? ' ' : token_[0];
      break;
  }
  return status_;
}

}  // namespace vetra
