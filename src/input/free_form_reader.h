#pragma once
// The free-form reader: one read fills an ordered list of typed targets from
// as many records of a source as it needs. Values are separated by commas
// and/or blanks; a record end separates like a blank; a comma with nothing
// before it makes a null value that leaves its target unchanged; a slash ends
// the read; r*c repeats a value and r* makes r nulls. When the last target is
// filled, the rest of the record is discarded: it is skipped, unread so far,
// when the next read starts.
//
// A record longer than the source's window comes in parts (see
// RecordSource); the reader goes on from one to the next, and a single value
// longer than a window (kRecordWindow bytes without a blank, tab or comma)
// fails with kValueTooLong.
//
// The reader keeps the grammar: separators, nulls, repeats, the slash, the
// parts of a long record. The values of a series record are found by the
// separator index and taken by indexed_values.h; a value is scanned by
// decimal_scan.h and converted by decimal_to_float.h, or else by
// number_forms.h.
//
// Usage: begin(), then one call per target in list order, then end(). Each
// target call returns the read status so far; once it is not 0 (or a slash
// has ended the read) later calls fill nothing and return the same status.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "input/decimal_scan.h"
#include "input/decimal_to_double.h"
#include "input/decimal_to_float.h"
#include "input/indexed_values.h"
#include "input/padded_record.h"
#include "input/record_source.h"
#include "input/separator_index.h"

namespace vetra {

// Read statuses. 0 and -1 are fixed; the positive numbers identify the kind
// of failure and are shown to users after "ios=" and in settings messages.
namespace read_status {
constexpr int32_t kOk = 0;
constexpr int32_t kEnd = -1;
constexpr int32_t kNotInteger = 1;    // a value that is not an integer form
constexpr int32_t kIntegerRange = 2;  // an integer that does not fit 32 bits
constexpr int32_t kNotReal = 3;       // a value that is not a real form
constexpr int32_t kBadRepeat = 4;     // a repeat count of zero or a malformed r*c
constexpr int32_t kCannotOpen = 5;    // the file could not be opened
constexpr int32_t kInputError = 6;    // the system failed to read the source
constexpr int32_t kValueTooLong = 7;  // a value longer than the source hands out at once
}  // namespace read_status

// What a status means, for diagnostics ("end of input", ...).
std::string_view describe_status(int32_t status);

class FreeFormReader {
 public:
  explicit FreeFormReader(RecordSource& source) : source_(source) {}

  void begin();
  // Whether a null value (an empty field, the last one of a line too) and
  // the value NA (any case) read as NaN into a real target; by default a
  // null leaves its target as it was, a record goes on after a comma at the
  // end of its line, and NA is no real value.
  void read_missing_as_nan(bool on) { missing_as_nan_ = on; }
  int32_t integer(int32_t& target);
  // The leading field of a series record: an integer into `junk`, as
  // integer() reads it; or, with `stamp`, an ISO 8601 stamp (see
  // leading_stamps.h), quoted or not, whose code goes into *stamp and leaves
  // `junk` as it was. *stamp is 0 when the field is no such stamp.
  int32_t leading_field(int32_t& junk, int64_t* stamp);
  // Fills act[k] and sim[k] in turn for k < pairs, the layout of a series
  // record after its leading integer; with the doubles of the values as
  // written where `to` has them. A null value leaves both targets unchanged.
  int32_t real_pairs(const PairTargets& to, int32_t pairs);
  int32_t real_pairs(float* act, float* sim, int32_t pairs) {
    return real_pairs(PairTargets{act, sim}, pairs);
  }
  int32_t real(float& target) {
    if (!over_ && repeats_left_ == 0 && have_record_ && take_plain_real(target, nullptr))
      return status_;
    return real_general(target, nullptr);
  }
  int32_t text(char& target);  // a one-character text target
  // Ends the read: the rest of the current record is discarded.
  int32_t end();

  int32_t status() const { return status_; }
  // The text of the value the read took last, as the record held it (valid
  // until the next read): after a failure, the value it stopped at (a
  // quoted one with its quotes, a repeat count with the value after it, of
  // a value longer than a part the part that holds its start).
  std::string_view last_value() const { return token_; }
  RecordSource& source() { return source_; }
  // The records (lines) the reader has begun to read from its source.
  uint64_t lines_read() const { return lines_read_; }
  // The record the last read found its first value (or null) in, counted
  // as lines_read() counts them; 0 when it found none. The records it began
  // before that one held nothing but blanks and tabs.
  uint64_t first_value_line() const { return first_value_line_; }
  // The record the last read ended in (valid until the next read).
  const PaddedRecord& record() const { return record_; }
  // Whether that is the first part of its record (see RecordSource): the
  // fields before it in its record are then those of record() itself.
  bool record_is_first_part() const { return first_part_; }
  // The part of that record the read went through.
  std::string_view record_read() const {
    return std::string_view(record_.begin(), static_cast<size_t>(p_ - record_.begin()));
  }
  // Whether the last read, ended without failure and not by a slash, left
  // values unread in the record it ended in: the rest of that record holds
  // more than blanks, tabs and commas before any slash.
  bool left_values() const { return left_values_; }

  // One series record read from `line` alone, as the read of a record that
  // starts with `line` would read it: the leading integer into `junk`, then
  // `pairs` pairs into act and sim. True when that read would fill every
  // target from this line without a null, a repeat, a quoted value or a
  // slash, and end without failure; then the next read would begin with the
  // next line, and left_values() tells whether values were left on this
  // one. False for anything else (the targets may then hold some of
  // the values): only a read from the source can tell what it does.
  // The reader's source is not used.
  // With `stamp`, the leading field may be an ISO stamp, as leading_field()
  // reads it.
  bool read_whole_record(const PaddedRecord& line, int32_t& junk, const PairTargets& to,
                         int32_t pairs, int64_t* stamp = nullptr);
  bool read_whole_record(const PaddedRecord& line, int32_t& junk, float* act, float* sim,
                         int32_t pairs, int64_t* stamp = nullptr) {
    return read_whole_record(line, junk, PairTargets{act, sim}, pairs, stamp);
  }

 private:
  enum class Got { kValue, kNull, kQuoted, kDone };
  // Finds the next value of the read for a target that is text or not;
  // kDone when the read is over (slash, end of source, failure: see
  // status_).
  Got next_value(bool text_target = false);
  // Its stages: to the value's start, past a repeat count, the value.
  std::optional<Got> skip_separators(const char*& p);
  std::optional<Got> take_repeat(const char*& p, bool text_target, bool& repeated);
  Got take_value(const char* p, bool repeated);
  bool fetch_record();
  bool next_part();  // the next part of a record that goes on past its end
  [[noreturn]] void out_of_memory() const;
  void reset_read();                  // the state of a read that has taken nothing yet
  void start_record(bool continues);  // record_ is the record the read goes on in
  bool stop_irregular();              // ends a single-line read that needs more; false
  const char* scan_quoted(const char* p);
  // A real into `target` and, when not null, its double into `written`.
  int32_t real_general(float& target, double* written);
  // A missing value (read_missing_as_nan) into both.
  static void set_missing(float& target, double* written) {
    target = std::numeric_limits<float>::quiet_NaN();
    if (written != nullptr) *written = std::numeric_limits<double>::quiet_NaN();
  }
  template <bool kWritten>
  void pairs_of_record(const PairTargets& to, int32_t total, int32_t& done,
                       uint64_t& commas_indexed, uint64_t& blanks_indexed);
  int32_t take_integer(Got got, int32_t& target);  // the value found, into an integer target
  // The common case, scanned in place: blanks or tabs, at most one
  // separating comma, blanks or tabs, then a value of the plain form. False,
  // with nothing consumed, for anything else, which the general path then
  // takes. `written`, when not null, gets the value's double.
  bool take_plain_real(float& target, double* written) {
    const char* p = p_;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ',') {
      if (after_comma_) return false;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
    }
    ScannedDecimal scanned;
    if (!scan_short(record_.from(p), scanned) || !ends_value(*scanned.end) ||
        !to_float_exact(scanned, target))
      return false;
    // The short forms are always exact in double precision.
    if (written != nullptr) to_double_exact(scanned, *written);
    p_ = scanned.end;
    after_comma_ = false;
    comma_before_ = false;
    return true;
  }

  RecordSource& source_;
  PaddedRecord record_;      // the current record (or part of one); a '\n' at its end
  const char* p_ = nullptr;  // its next unread character
  bool have_record_ = false;
  bool part_continues_ = false;  // the record goes on past record_
  bool first_part_ = true;       // record_ is the first part of its record
  bool after_comma_ = true;      // a comma now would make a null value
  bool comma_before_ = false;    // a comma came after the last value (or the read's start)
  bool over_ = false;            // a slash or failure ended the read
  bool single_line_ = false;     // read_whole_record: nothing beyond record_ may be read
  bool left_values_ = false;     // the last read left values in its record
  bool irregular_ = false;       // ... and the read met what needs more than plain values
  bool missing_as_nan_ = false;  // see read_missing_as_nan
  int32_t status_ = 0;
  uint64_t repeats_left_ = 0;        // copies of a repeated value (or nulls) still to give
  Got repeat_kind_ = Got::kNull;     // what a repeat gives again
  std::string_view token_;           // the value just found
  char quoted_first_ = ' ';          // first character of a quoted value
  uint64_t record_serial_ = 0;       // counts the records fetched
  uint64_t lines_read_ = 0;          // counts the records begun (not their parts)
  uint64_t first_value_line_ = 0;    // see first_value_line
  SeparatorIndex separators_;        // the commas of a record, for real_pairs
  SeparatorIndex blank_separators_;  // the blanks and tabs of a record, for real_pairs
};

}  // namespace vetra
