#include "input/record_source.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "input/line_ends.h"
#include "input/read_failure.h"

namespace vetra {
namespace {

// Bytes asked of the system at a time. The fuzz build (VETRA_SMALL_READS)
// reads in small blocks: its inputs of a few kilobytes then cross block ends
// as big files do, and no run of it pays for a buffer of 256 KiB.
#ifdef VETRA_SMALL_READS
constexpr size_t kBlockSize = 512;
#else
constexpr size_t kBlockSize = 1 << 18;
#endif
constexpr size_t kFront = PaddedRecord::kPaddingFront;
constexpr size_t kBehind = PaddedRecord::kPaddingBehind;
// The most the buffer holds: the front padding, the unread bytes of a record
// (less than a window whenever more is read), a block, the padding.
constexpr size_t kMaxBuffer = kFront + kRecordWindow + kBlockSize + kBehind;

// One past the last blank, tab or comma of [begin, end), or end when there
// is none.
const char* after_last_separator(const char* begin, const char* end) {
  for (const char* p = end; p > begin; --p)
    if (p[-1] == ' ' || p[-1] == '\t' || p[-1] == ',') return p;
  return end;
}

// A named pipe opened without waiting has no writer yet, and a read would
// meet the end of input at once: the first read waits for one instead.
bool is_pipe(int fd) {
  struct stat info;
  return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

RecordSource::RecordSource(int fd, std::string name, bool owns_fd)
    : fd_(fd), name_(std::move(name)), owns_fd_(owns_fd), awaits_writer_(is_pipe(fd)) {}

RecordSource::~RecordSource() { close(); }

void RecordSource::open(int fd, std::string name, bool owns_fd) {
  close();
  fd_ = fd;
  name_ = std::move(name);
  owns_fd_ = owns_fd;
  input_done_ = false;
  state_ = State::kOpen;
  error_number_ = 0;
  lf_may_follow_ = false;
  in_record_ = false;
  awaits_writer_ = is_pipe(fd);
}

void RecordSource::close() {
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  fd_ = -1;
  std::vector<char>().swap(buffer_);
  begin_ = end_ = 0;
}

bool RecordSource::fill() {
  if (input_done_ || fd_ < 0) return false;
  // Keep the unread bytes, move them to the front (after the front padding),
  // and make room for a block plus the padding behind it.
  if (buffer_.empty()) begin_ = end_ = kFront;
  if (begin_ > kFront) {
    std::memmove(buffer_.data() + kFront, buffer_.data() + begin_, end_ - begin_);
    end_ = kFront + (end_ - begin_);
    begin_ = kFront;
  }
  if (buffer_.size() < end_ + kBlockSize + kBehind) {
    size_t size = buffer_.empty() ? kBlockSize + kBehind : buffer_.size();
    while (size < end_ + kBlockSize + kBehind) size *= 2;
    size = std::min(size, kMaxBuffer);
    try {
      buffer_.reserve(size);
      buffer_.resize(size);
    } catch (const std::bad_alloc&) {
      throw ReadFailure{ReadFailure::Why::kOutOfMemory, name_};
    }
  }
  while (awaits_writer_) {
    // Returns once a writer has written, or has come and gone: a pipe
    // without writers before that is not at its end yet.
    struct pollfd entry = {fd_, POLLIN, 0};
    if (::poll(&entry, 1, -1) > 0 || (errno != EINTR && errno != EAGAIN)) awaits_writer_ = false;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - kBehind - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      input_done_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started the tool: wait
      // for input as a blocking read would.
      struct pollfd entry = {fd_, POLLIN, 0};
      if (::poll(&entry, 1, -1) >= 0 || errno == EINTR) continue;
    }
    error_number_ = errno;
    input_done_ = true;
    state_ = State::kError;
    return false;
  }
}

// Ends the record whose line end (a CR or an LF) stands at `line_end`.
void RecordSource::end_record_at(size_t line_end) {
  char* base = buffer_.data();
  size_t next = line_end + 1;
  if (base[line_end] == '\r') {
    if (next == end_)
      lf_may_follow_ = true;
    else if (base[next] == '\n')
      ++next;
  }
  base[line_end] = '\n';
  begin_ = next;
  in_record_ = false;
}

// Discards the rest of the current record as it is read.
void RecordSource::skip_rest() {
  buffer_[cut_] = cut_byte_;
  in_record_ = false;
  for (;;) {
    const char* base = buffer_.data();
    const char* found = find_line_end(base + begin_, base + end_);
    if (found != base + end_) {
      end_record_at(static_cast<size_t>(found - base));
      return;
    }
    begin_ = end_;
    if (!fill()) return;
  }
}

// The part of a record from begin_ on: up to its line end, or a window of it.
RecordSource::Next RecordSource::hand_out(PaddedRecord& part) {
  size_t searched = begin_;
  for (;;) {
    // Parts are cut where the record's bytes alone say, whatever was read.
    char* base = buffer_.data();
    const size_t limit = std::min(end_, begin_ + kRecordWindow + 1);
    const char* found = find_line_end(base + searched, base + limit);
    if (found != base + limit) {
      const size_t line_end = static_cast<size_t>(found - base);
      part = PaddedRecord(base + begin_, base + line_end);
      end_record_at(line_end);
      return Next::kRecord;
    }
    if (end_ - begin_ > kRecordWindow) {
      const char* start = base + begin_;
      cut_ = static_cast<size_t>(after_last_separator(start, start + kRecordWindow) - base);
      cut_byte_ = base[cut_];
      base[cut_] = '\n';
      part = PaddedRecord(start, base + cut_);
      begin_ = cut_;
      in_record_ = true;
      return Next::kRecord;
    }
    const size_t unread_before = limit - begin_;
    if (!fill()) {
      if (state_ == State::kError) return Next::kError;
      if (end_ > begin_ || in_record_) {
        // The last part of a last record without a line end.
        char* start = buffer_.data() + begin_;
        const size_t length = end_ - begin_;
        start[length] = '\n';
        part = PaddedRecord(start, start + length);
        begin_ = end_;
        in_record_ = false;
        return Next::kRecord;
      }
      state_ = State::kEnd;
      return Next::kEnd;
    }
    searched = begin_ + unread_before;  // fill() moved the unread bytes to the front
  }
}

void RecordSource::take_pending_lf() {
  if (!lf_may_follow_) return;
  // The last record ended with a CR at the end of the bytes then read: an
  // LF that comes next belongs to the same line end.
  if (begin_ == end_) fill();
  if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
  lf_may_follow_ = false;
}

RecordSource::Next RecordSource::next_record(PaddedRecord& record) {
  if (state_ == State::kEnd) return Next::kEnd;
  if (state_ == State::kError) return Next::kError;
  if (in_record_) skip_rest();
  take_pending_lf();
  if (state_ == State::kError) return Next::kError;
  return hand_out(record);
}

std::string RecordSource::peek_record(size_t most) {
  if (state_ != State::kOpen || in_record_) return {};
  take_pending_lf();
  most = std::min(most, kRecordWindow);
  size_t searched = begin_;
  for (;;) {
    const char* base = buffer_.data();
    const size_t limit = std::min(end_, begin_ + most);
    const char* found = find_line_end(base + searched, base + limit);
    if (found != base + limit || end_ - begin_ >= most) return std::string(base + begin_, found);
    const size_t unread_before = end_ - begin_;
    if (!fill()) {
      if (state_ == State::kError) return {};
      return std::string(buffer_.data() + begin_, end_ - begin_);
    }
    searched = begin_ + unread_before;
  }
}

int64_t RecordSource::next_record_offset() {
  if (state_ != State::kOpen || fd_ < 0) return -1;
  if (in_record_) skip_rest();
  take_pending_lf();
  if (state_ != State::kOpen) return -1;
  const off_t read_to = ::lseek(fd_, 0, SEEK_CUR);
  if (read_to < 0) return -1;
  return static_cast<int64_t>(read_to) - static_cast<int64_t>(end_ - begin_);
}

void RecordSource::resume_at(int64_t offset) {
  begin_ = end_ = buffer_.empty() ? 0 : kFront;
  in_record_ = false;
  lf_may_follow_ = false;
  input_done_ = false;
  if (state_ == State::kOpen && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_number_ = errno;
    input_done_ = true;
    state_ = State::kError;
  }
}

RecordSource::Next RecordSource::continue_record(PaddedRecord& part) {
  if (state_ == State::kError) return Next::kError;
  buffer_[cut_] = cut_byte_;
  return hand_out(part);
}

}  // namespace vetra
