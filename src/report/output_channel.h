#pragma once
// One sequential text output of a run: standard output or a file. Every byte
// the tool writes goes through one of these. Output is buffered; a write the
// system refuses ends the run with a diagnostic naming the channel.

#include <string>
#include <string_view>

namespace vetra {

class OutputChannel {
 public:
  OutputChannel() = default;
  // `ends_file`: on close the file is cut after the last byte written, so an
  // older, longer content leaves no tail.
  OutputChannel(int fd, std::string name, bool owns_fd, bool ends_file);
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;
  OutputChannel(OutputChannel&& other) noexcept;
  OutputChannel& operator=(OutputChannel&& other) noexcept;
  ~OutputChannel();  // closes without reporting: use close() to see failures

  void put(std::string_view bytes);
  void flush();
  void close();
  // Close after a failure elsewhere: keep what was written, report nothing.
  void close_quietly() noexcept;

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  void write_all(const char* data, size_t size);

  int fd_ = -1;
  std::string name_;
  bool owns_fd_ = false;
  bool ends_file_ = false;
  long long written_ = 0;
  std::string buffer_;
};

}  // namespace vetra
