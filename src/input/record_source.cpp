#include "input/record_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vetra {
namespace {
constexpr size_t kBlockSize = 1 << 18;
}

RecordSource::RecordSource(int fd, std::string name, bool owns_fd)
    : fd_(fd), name_(std::move(name)), owns_fd_(owns_fd) {}

RecordSource::~RecordSource() { close(); }

void RecordSource::open(int fd, std::string name, bool owns_fd) {
  close();
  fd_ = fd;
  name_ = std::move(name);
  owns_fd_ = owns_fd;
  input_done_ = false;
  state_ = State::kOpen;
  error_number_ = 0;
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
  if (buffer_.empty()) begin_ = end_ = kRecordFrontPadding;
  if (begin_ > kRecordFrontPadding) {
    std::memmove(buffer_.data() + kRecordFrontPadding, buffer_.data() + begin_, end_ - begin_);
    end_ = kRecordFrontPadding + (end_ - begin_);
    begin_ = kRecordFrontPadding;
  }
  if (buffer_.size() < end_ + kBlockSize + kRecordPadding) {
    size_t size = buffer_.empty() ? kBlockSize + kRecordPadding : buffer_.size();
    while (size < end_ + kBlockSize + kRecordPadding) size *= 2;
    buffer_.resize(size);
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - kRecordPadding - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      input_done_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    error_number_ = errno;
    input_done_ = true;
    state_ = State::kError;
    return false;
  }
}

RecordSource::Next RecordSource::next_record(std::string_view& record) {
  if (state_ == State::kEnd) return Next::kEnd;
  if (state_ == State::kError) return Next::kError;
  size_t searched = begin_;
  for (;;) {
    char* base = buffer_.data();
    void* found = searched < end_ ? std::memchr(base + searched, '\n', end_ - searched) : nullptr;
    if (found != nullptr) {
      char* line_end = static_cast<char*>(found);
      char* start = base + begin_;
      char* stop = line_end;
      if (stop > start && stop[-1] == '\r') {
        --stop;
        *stop = '\n';
      }
      record = std::string_view(start, stop - start);
      begin_ = static_cast<size_t>(line_end - base) + 1;
      return Next::kRecord;
    }
    size_t unread_before = end_ - begin_;
    if (!fill()) {
      if (state_ == State::kError) return Next::kError;
      if (end_ > begin_) {
        // A last record without a line end.
        char* start = buffer_.data() + begin_;
        size_t length = end_ - begin_;
        if (length > 0 && start[length - 1] == '\r') --length;
        start[length] = '\n';
        record = std::string_view(start, length);
        begin_ = end_;
        return Next::kRecord;
      }
      state_ = State::kEnd;
      return Next::kEnd;
    }
    searched = begin_ + unread_before;  // fill() moved the unread bytes to the front
  }
}

}  // namespace vetra
