#pragma once
// A sequential source of records (lines) over a file descriptor: a file of
// the run or standard input. Reads in large blocks and hands out each record
// in place, without its line end: an LF, a CR LF, or a CR alone (a CR ends
// its record at once, so the console never waits to see what follows it; an
// LF right after it is then taken as part of that line end when the next
// record is asked for). A last line without a line end is a record.
//
// Memory stays bounded whatever the length of a record: a record longer than
// kRecordWindow is handed out in parts of at most that size, each cut just
// after a blank, tab or comma, so that no value is split between two parts
// (a part is cut in the middle of a value only when kRecordWindow bytes hold
// no such separator). What a reader does not ask for is never kept: asking
// for the next record skips the rest of the current one as it is read.
//
// Every part is handed out as a PaddedRecord: the byte just past it is a
// '\n', so scanners can stop on it without a bounds test, and the padding
// about it may be read, so scanners can load whole words.

#include <cstdint>
#include <string>
#include <vector>

#include "input/padded_record.h"

namespace vetra {

constexpr size_t kRecordWindow = size_t{4} << 20;

class RecordSource {
 public:
  RecordSource() = default;
  // `name` is how diagnostics call the source ("hyq.csv", "standard input").
  RecordSource(int fd, std::string name, bool owns_fd);
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  ~RecordSource();

  enum class Next { kRecord, kEnd, kError };
  // The next record (its first part), valid until the next call; whatever
  // is left of the current record is skipped first. After kEnd or kError
  // every further call gives the same again.
  Next next_record(PaddedRecord& record);
  // The text of the next record (at most `most` bytes of it) without taking
  // it: the next call of next_record hands it out as usual. Empty at the end
  // of the input. Only before the first record is handed out, or right
  // after one that ended.
  std::string peek_record(size_t most);
  // Whether the record goes on after the part just handed out.
  bool record_continues() const { return in_record_; }
  // The next part of the current record, when it continues: kRecord (the
  // last part of a record may be empty) or kError.
  Next continue_record(PaddedRecord& part);
  // The bytes the source holds for its buffer.
  size_t buffer_capacity() const { return buffer_.capacity(); }

  // Where the next record begins in the file, when the source reads a file
  // it can seek in and has neither ended nor failed; -1 otherwise. Whatever
  // is left of the current record is skipped first, as next_record would.
  // With the file's descriptor, another reader may then take the records
  // from there on, and resume_at hand back the rest.
  int64_t next_record_offset();
  // Goes on reading at `offset`, the first byte of a record, forgetting
  // what was read ahead. A source that cannot seek there fails its next
  // read.
  void resume_at(int64_t offset);
  int descriptor() const { return fd_; }

  bool at_end() const { return state_ != State::kOpen; }
  int error_number() const { return error_number_; }
  const std::string& name() const { return name_; }
  // Starts reading `fd` from its beginning, closing what was open.
  void open(int fd, std::string name, bool owns_fd);
  void close();

 private:
  bool fill();  // reads more; false at end of input or on error
  Next hand_out(PaddedRecord& part);
  void end_record_at(size_t line_end);
  void skip_rest();
  void take_pending_lf();  // passes the LF of a CR LF split across reads

  enum class State { kOpen, kEnd, kError };
  int fd_ = -1;
  std::string name_;
  bool owns_fd_ = false;
  bool input_done_ = false;
  bool lf_may_follow_ = false;  // the last record ended with a CR at the end of the bytes read
  bool in_record_ = false;      // the part handed out does not end its record
  bool awaits_writer_ = false;  // a pipe not read yet: the first read waits for a writer
  size_t cut_ = 0;              // where that part ends: its '\n' stands there instead of
  char cut_byte_ = 0;           // this byte of the record
  State state_ = State::kOpen;
  int error_number_ = 0;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
};

}  // namespace vetra
