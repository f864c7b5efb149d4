#include "output/output_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/run_end.h"

namespace vetra {
namespace {
constexpr size_t kFlushSize = 1 << 16;
// What is written out between two requests to put it on disk.
constexpr long long kWriteBackSize = 1 << 22;

// A descriptor left non-blocking by whoever started the tool: wait until it
// takes more.
bool wait_writable(int fd) {
  struct pollfd entry = {fd, POLLOUT, 0};
  for (;;) {
    int n = ::poll(&entry, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}
}  // namespace

OutputChannel::OutputChannel(int fd, std::string name, bool owns_fd, bool ends_file)
    : fd_(fd), name_(std::move(name)), owns_fd_(owns_fd), ends_file_(ends_file) {}

OutputChannel OutputChannel::stream(int fd, std::string name) {
  return OutputChannel(fd, std::move(name), false, false);
}

OutputChannel OutputChannel::rewritten_file(int fd, std::string name) {
  return OutputChannel(fd, std::move(name), true, true);
}

OutputChannel OutputChannel::new_file(int fd, std::string name) {
  return OutputChannel(fd, std::move(name), true, false);
}

OutputChannel OutputChannel::discarding(std::string name) {
  OutputChannel channel;
  channel.name_ = std::move(name);
  channel.discards_ = true;
  return channel;
}

OutputChannel::OutputChannel(OutputChannel&& other) noexcept { *this = std::move(other); }

OutputChannel& OutputChannel::operator=(OutputChannel&& other) noexcept {
  if (this != &other) {
    close_quietly();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    owns_fd_ = other.owns_fd_;
    ends_file_ = other.ends_file_;
    records_errors_ = other.records_errors_;
    discards_ = other.discards_;
    error_ = other.error_;
    writes_back_ = other.writes_back_;
    written_ = other.written_;
    written_back_ = other.written_back_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputChannel::~OutputChannel() { close_quietly(); }

void OutputChannel::fail(int error) {
  if (!records_errors_) fail_run("cannot write " + name_ + ": " + system_reason(error));
  if (error_ == 0) error_ = error;
  buffer_.clear();
}

void OutputChannel::put(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return;
  if (buffer_.size() + bytes.size() < kFlushSize) {
    buffer_.append(bytes);
    return;
  }
  // A large piece goes out as it is, after what is buffered: it is not
  // copied, and the buffer keeps its room for the next small ones.
  flush();
  if (bytes.size() >= kFlushSize)
    write_all(bytes.data(), bytes.size());
  else
    buffer_.append(bytes);
}

void OutputChannel::write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd_)) continue;
      fail(errno);
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
    written_ += n;
  }
  if (writes_back_ && written_ - written_back_ >= kWriteBackSize) start_write_back();
}

void OutputChannel::start_write_back() {
  if (fd_ < 0 || written_ <= written_back_) return;
#if defined(__linux__)
  // Only a request: a system that cannot take it writes the data later.
  (void)::sync_file_range(fd_, written_back_, written_ - written_back_, SYNC_FILE_RANGE_WRITE);
#endif
  written_back_ = written_;
}

void OutputChannel::flush() {
  if (fd_ < 0 || buffer_.empty() || error_ != 0) return;
  // Emptied however the write ends, a failure included, keeping its room.
  struct Emptied {
    std::string& buffer;
    ~Emptied() { buffer.clear(); }
  } emptied{buffer_};
  write_all(buffer_.data(), buffer_.size());
}

void OutputChannel::close() {
  if (fd_ < 0) return;
  flush();
  if (ends_file_ && written_ > 0 && error_ == 0) {
    struct stat info;
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > written_) {
      if (::ftruncate(fd_, written_) != 0) fail(errno);
    }
  }
  int fd = std::exchange(fd_, -1);
  if (owns_fd_ && ::close(fd) != 0 && errno != EINTR) fail(errno);
}

void OutputChannel::close_quietly() noexcept {
  if (fd_ < 0) return;
  try {
    close();
  } catch (...) {
  }
  if (fd_ >= 0) {
    if (owns_fd_) ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
}

}  // namespace vetra
