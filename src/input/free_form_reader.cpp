#include "input/free_form_reader.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "input/indexed_values.h"
#include "input/leading_stamps.h"
#include "input/number_forms.h"
#include "input/read_failure.h"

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

// Repeat counts are held to this, far more than any read needs.
constexpr uint64_t kRepeatCap = uint64_t{1} << 40;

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

void FreeFormReader::reset_read() {
  have_record_ = false;
  first_value_line_ = 0;
  after_comma_ = true;
  comma_before_ = false;
  over_ = false;
  status_ = read_status::kOk;
  repeats_left_ = 0;
}

void FreeFormReader::start_record(bool continues) {
  p_ = record_.begin();
  have_record_ = true;
  part_continues_ = continues;
  ++record_serial_;
}

void FreeFormReader::begin() {
  reset_read();
  if (source_.at_end()) {
    over_ = true;
    status_ = source_.error_number() != 0 ? read_status::kInputError : read_status::kEnd;
  }
}

// Whether the rest of a record from `p` holds a value: anything but blanks,
// tabs, commas and a CR before its end or a slash.
static bool values_follow(const char* p) {
  for (; *p != '\n'; ++p) {
    switch (*p) {
      case ' ':
      case '\t':
      case ',':
      case '\r':
        continue;
      case '/':
        return false;
      default:
        return true;
    }
  }
  return false;
}

int32_t FreeFormReader::end() {
  left_values_ = status_ == read_status::kOk && !over_ && have_record_ && values_follow(p_);
  have_record_ = false;
  repeats_left_ = 0;
  over_ = true;
  return status_;
}

bool FreeFormReader::fetch_record() {
  if (single_line_) return stop_irregular();
  switch (source_.next_record(record_)) {
    case RecordSource::Next::kRecord:
      ++lines_read_;
      first_part_ = true;
      start_record(source_.record_continues());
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
  if (single_line_) return stop_irregular();
  if (source_.continue_record(record_) != RecordSource::Next::kRecord) {
    status_ = read_status::kInputError;
    over_ = true;
    return false;
  }
  first_part_ = false;
  start_record(source_.record_continues());
  return true;
}

void FreeFormReader::out_of_memory() const {
  throw ReadFailure{ReadFailure::Why::kOutOfMemory, source_.name()};
}

// From `p` over blanks, record ends and commas to the start of the next
// value. Nothing there; kNull for a comma after a comma, kDone when the read
// is over.
[[gnu::always_inline]] inline std::optional<FreeFormReader::Got> FreeFormReader::skip_separators(
    const char*& p) {
  for (;;) {
    if (!have_record_ && !fetch_record()) return Got::kDone;
    p = p_;
    while (class_of(*p) == kBlank) ++p;
    switch (class_of(*p)) {
      case kRecordEnd:  // like a blank: go on with the next part or record
        if (part_continues_) {
          if (!next_part()) return Got::kDone;
        } else if (missing_as_nan_ && comma_before_) {
          // An empty last field, as a spreadsheet writes one: a null.
          p_ = p;
          comma_before_ = false;
          return Got::kNull;
        } else {
          have_record_ = false;
        }
        continue;
      case kComma:
        p_ = p + 1;
        comma_before_ = true;
        if (after_comma_) {
          if (single_line_) {
            stop_irregular();
            return Got::kDone;
          }
          if (first_value_line_ == 0) first_value_line_ = lines_read_;
          return Got::kNull;
        }
        after_comma_ = true;
        continue;
      case kSlash:
        if (single_line_) irregular_ = true;
        over_ = true;
        return Got::kDone;
      default:
        after_comma_ = false;
        comma_before_ = false;
        if (first_value_line_ == 0) first_value_line_ = lines_read_;
        return std::nullopt;
    }
  }
}

// A repeat count at `p`: digits and a star before the value. Steps `p`
// past it and notes the copies still to give; nothing when there is none
// or it is taken, kDone when it ends the read.
[[gnu::always_inline]] inline std::optional<FreeFormReader::Got> FreeFormReader::take_repeat(
    const char*& p, bool text_target, bool& repeated) {
  uint64_t count = 0;
  const char* digits = p;
  while (*digits >= '0' && *digits <= '9') {
    count = count * 10 + static_cast<uint64_t>(*digits - '0');
    count = std::min(count, kRepeatCap);
    ++digits;
  }
  // A zero count is no repeat count: for a text target, 0*c is an
  // undelimited value like any other.
  repeated = digits > p && *digits == '*' && (count > 0 || !text_target);
  if (!repeated) return std::nullopt;
  if (single_line_) {
    stop_irregular();
    return Got::kDone;
  }
  if (count == 0) {
    // What the read stopped at: the count and the value after it.
    const char* end = digits + 1;
    while (class_of(*end) == kOther) ++end;
    token_ = std::string_view(p, static_cast<size_t>(end - p));
    status_ = read_status::kBadRepeat;
    over_ = true;
    return Got::kDone;
  }
  p = digits + 1;
  repeats_left_ = count - 1;
  return std::nullopt;
}

// The value at `p`, quoted or not (after a repeat count when `repeated`).
[[gnu::always_inline]] inline FreeFormReader::Got FreeFormReader::take_value(const char* p,
                                                                             bool repeated) {
  Got got;
  if (*p == '\'' || *p == '"') {
    if (single_line_) {
      stop_irregular();
      return Got::kDone;
    }
    p_ = p;
    const char* start = p;
    const uint64_t part = record_serial_;
    p = scan_quoted(p);
    if (over_) return Got::kDone;
    // The value as the record holds it, quotes and all, when it lies in
    // one part.
    token_ = record_serial_ == part ? std::string_view(start, p - start) : std::string_view();
    got = Got::kQuoted;
  } else {
    const char* start = p;
    while (class_of(*p) == kOther) ++p;
    if (p == record_.end() && part_continues_) {
      // The value goes on into the next part: it is longer than a window.
      // What the read stopped at is its first part.
      token_ = std::string_view(start, p - start);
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

FreeFormReader::Got FreeFormReader::next_value(bool text_target) {
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeat_kind_;
  }
  const char* p = nullptr;
  if (const std::optional<Got> ended = skip_separators(p)) return *ended;
  bool repeated = false;
  if (const std::optional<Got> ended = take_repeat(p, text_target, repeated)) return *ended;
  return take_value(p, repeated);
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
    if (p == record_.end()) {
      if (!part_continues_ || !next_part()) return p;
      p = p_;
      continue;
    }
    if (*p == delimiter) {
      if (p + 1 == record_.end() && part_continues_) {
        // Whether the delimiter is doubled shows in the next part.
        if (!next_part()) return p_;
        if (*p_ != delimiter) return p_;
        keep(delimiter);
        p = p_ + 1;
        continue;
      }
      if (p[1] != delimiter || p + 1 == record_.end()) return p + 1;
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
  return take_integer(next_value(), target);
}

int32_t FreeFormReader::take_integer(Got got, int32_t& target) {
  switch (got) {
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

int32_t FreeFormReader::leading_field(int32_t& junk, int64_t* stamp) {
  if (stamp == nullptr) return integer(junk);
  *stamp = 0;
  if (over_ || repeats_left_ > 0) return integer(junk);
  const char* p = nullptr;
  if (skip_separators(p)) return status_;  // a null, or the read is over
  // The stamp at `p`, taken as the value read; false where there is none.
  const auto take_stamp = [&](const char* at) {
    const char* end = nullptr;
    if (*at == '"' || *at == '\'') {
      // Quoted: the stamp must fill the quotes.
      const char delimiter = *at;
      end = scan_stamp(at + 1, *stamp, [delimiter](char c) { return c == delimiter; });
      if (end != nullptr) ++end;
    } else {
      end = scan_stamp(at, *stamp, [](char c) { return class_of(c) != kOther; });
    }
    // A stamp that the end of a part cuts is no stamp of this part.
    if (end == nullptr || (end >= record_.end() && part_continues_)) {
      *stamp = 0;
      return false;
    }
    token_ = std::string_view(at, static_cast<size_t>(end - at));
    p_ = end;
    repeat_kind_ = Got::kValue;
    return true;
  };
  if (take_stamp(p)) return status_;
  bool repeated = false;
  if (take_repeat(p, false, repeated)) return status_;
  // A stamp repeated, r*STAMP: its first copy is the leading field, and the
  // others are the values after it, as in a record read whole.
  if (repeated && take_stamp(p)) return status_;
  return take_integer(take_value(p, repeated), junk);
}

int32_t FreeFormReader::real_general(float& target, double* written) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
      return status_;
    case Got::kNull:
      if (missing_as_nan_) set_missing(target, written);
      return status_;
    case Got::kQuoted:
      status_ = read_status::kNotReal;
      break;
    case Got::kValue:
      try {
        const FormResult result =
            written != nullptr ? parse_real(token_, target, *written) : parse_real(token_, target);
        if (result == FormResult::kOk) return status_;
      } catch (const std::bad_alloc&) {  // a long value is copied to be converted
        out_of_memory();
      }
      if (missing_as_nan_ && token_.size() == 2 && (token_[0] | 0x20) == 'n' &&
          (token_[1] | 0x20) == 'a') {
        set_missing(target, written);
        return status_;
      }
      status_ = read_status::kNotReal;
      break;
  }
  over_ = true;
  return status_;
}

// The values of the record at hand that the fast paths take: values
// separated by single commas, or by single blanks or tabs, first the
// separator positions of the record from bit masks, then each value between
// two of them, so no value waits for the parse of the one before; then plain
// values with blanks about the separators.
template <bool kWritten>
void FreeFormReader::pairs_of_record(const PairTargets& to, int32_t total, int32_t& done,
                                     uint64_t& commas_indexed, uint64_t& blanks_indexed) {
  const char* p = p_;
  if (!after_comma_ && (*p == ',' || (class_of(*p) == kBlank && class_of(p[1]) == kOther))) {
    const bool commas = *p == ',';
    SeparatorIndex& index = commas ? separators_ : blank_separators_;
    uint64_t& indexed = commas ? commas_indexed : blanks_indexed;
    if (indexed != record_serial_ || !index.reaches(p)) {
      index.build(record_.from(p), static_cast<size_t>(total - done) + 1,
                  commas ? Separators::kCommas : Separators::kBlanks);
      indexed = record_serial_;
    }
    const size_t taken = take_indexed_values(index, done, total, to);
    p_ = index.advance(taken);  // the separator before the next value
  }
  for (; done < total; ++done) {
    const size_t l = static_cast<size_t>(done >> 1);
    const bool simulated = (done & 1) != 0;
    float& target = simulated ? to.sim[l] : to.act[l];
    double* written = nullptr;
    if constexpr (kWritten) written = (simulated ? to.sim_written : to.act_written) + l;
    if (!take_plain_real(target, written)) break;
  }
}

int32_t FreeFormReader::real_pairs(const PairTargets& to, int32_t pairs) {
  const int32_t total = 2 * pairs;
  int32_t done = 0;
  const bool keep_written = to.act_written != nullptr;
  // The record whose commas, and the record whose blanks, are indexed; 0 for
  // none yet. The index of a record is kept while values of other forms are
  // taken one at a time, so every value is found in time linear in the
  // record's length.
  uint64_t commas_indexed = 0;
  uint64_t blanks_indexed = 0;
  try {
    while (done < total && !over_) {
      if (repeats_left_ == 0 && have_record_) {
        if (keep_written)
          pairs_of_record<true>(to, total, done, commas_indexed, blanks_indexed);
        else
          pairs_of_record<false>(to, total, done, commas_indexed, blanks_indexed);
        if (done == total) break;
      }
      const size_t l = static_cast<size_t>(done >> 1);
      const bool simulated = (done & 1) != 0;
      real_general(simulated ? to.sim[l] : to.act[l],
                   keep_written ? (simulated ? to.sim_written : to.act_written) + l : nullptr);
      ++done;
    }
  } catch (const std::bad_alloc&) {  // the index, or a long value copied to be converted
    out_of_memory();
  }
  return status_;
}

bool FreeFormReader::stop_irregular() {
  irregular_ = true;
  over_ = true;
  return false;
}

bool FreeFormReader::read_whole_record(const PaddedRecord& line, int32_t& junk,
                                       const PairTargets& to, int32_t pairs, int64_t* stamp) {
  reset_read();
  single_line_ = true;
  irregular_ = false;
  record_ = line;
  first_part_ = true;
  start_record(false);
  if (leading_field(junk, stamp) == 0) real_pairs(to, pairs);
  const bool whole = !irregular_ && status_ == read_status::kOk;
  single_line_ = false;
  end();
  return whole;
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
