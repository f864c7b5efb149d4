#include "input/record_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

constexpr size_t kBlockSize = 1 << 18;

// The first CR or LF in [begin, end), or end.
const char* find_line_end(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  auto hits = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
  };
  for (; end - p >= 64; p += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(hits(p), hits(p + 16)), _mm_or_si128(hits(p + 32), hits(p + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; end - p >= 16; p += 16) {
    const int mask = _mm_movemask_epi8(hits(p));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace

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
  lf_may_follow_ = false;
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
  if (lf_may_follow_) {
    // The last record ended with a CR at the end of the bytes then read:
    // an LF that comes next belongs to the same line end.
    if (begin_ == end_) fill();
    if (state_ == State::kError) return Next::kError;
    if (begin_ < end_ && buffer_[begin_] == '\n') ++begin_;
    lf_may_follow_ = false;
  }
  size_t searched = begin_;
  for (;;) {
    char* base = buffer_.data();
    char* found = const_cast<char*>(find_line_end(base + searched, base + end_));
    if (found != base + end_) {
      // A record ends at an LF, a CR LF, or a CR alone.
      char* start = base + begin_;
      size_t next = static_cast<size_t>(found - base) + 1;
      if (*found == '\r') {
        if (next == end_)
          lf_may_follow_ = true;
        else if (base[next] == '\n')
          ++next;
      }
      *found = '\n';
      record = std::string_view(start, found - start);
      begin_ = next;
      return Next::kRecord;
    }
    size_t unread_before = end_ - begin_;
    if (!fill()) {
      if (state_ == State::kError) return Next::kError;
      if (end_ > begin_) {
        // A last record without a line end.
        char* start = buffer_.data() + begin_;
        size_t length = end_ - begin_;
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
