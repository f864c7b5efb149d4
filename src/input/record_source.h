#pragma once
// A sequential source of records (lines) over a file descriptor: a file of
// the run or standard input. Reads in large blocks and hands out each record
// in place, without its line end: an LF, a CR LF, or a CR alone (a CR ends
// its record at once, so the console never waits to see what follows it; an
// LF right after it is then taken as part of that line end when the next
// record is asked for). A last line without a line end is a record. The byte just past every record
// handed out is a '\n', so scanners can stop on it without a bounds test, and at least
// kRecordPadding bytes from the record's end on may be read, as may the
// kRecordFrontPadding bytes before its start, so scanners can load whole
// words.

#include <string>
#include <string_view>
#include <vector>

namespace vetra {

constexpr size_t kRecordPadding = 128;
constexpr size_t kRecordFrontPadding = 8;

class RecordSource {
 public:
  RecordSource() = default;
  // `name` is how diagnostics call the source ("hyq.csv", "standard input").
  RecordSource(int fd, std::string name, bool owns_fd);
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  ~RecordSource();

  enum class Next { kRecord, kEnd, kError };
  // The next record, valid until the next call. After kEnd or kError every
  // further call gives the same again.
  Next next_record(std::string_view& record);

  bool at_end() const { return state_ != State::kOpen; }
  int error_number() const { return error_number_; }
  const std::string& name() const { return name_; }
  bool is_open() const { return fd_ >= 0; }
  // Starts reading `fd` from its beginning, closing what was open.
  void open(int fd, std::string name, bool owns_fd);
  void close();

 private:
  bool fill();  // reads more; false at end of input or on error

  enum class State { kOpen, kEnd, kError };
  int fd_ = -1;
  std::string name_;
  bool owns_fd_ = false;
  bool input_done_ = false;
  bool lf_may_follow_ = false;  // the last record ended with a CR at the end of the bytes read
  State state_ = State::kOpen;
  int error_number_ = 0;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last byte read
};

}  // namespace vetra
