#pragma once
// One sequential text output of a run: standard output or a file. Every byte
// the tool writes goes through one of these. Output is buffered. A write the
// system refuses ends the run with a diagnostic naming the channel, unless
// the channel was made to record its failure instead: then it stops writing
// and error() tells the caller what went wrong.

#include <string>
#include <string_view>

namespace vetra {

class OutputChannel {
 public:
  OutputChannel() = default;
  // A descriptor the channel writes to and leaves open: a console stream.
  static OutputChannel stream(int fd, std::string name);
  // A file of the run, written from its start: the channel closes it and
  // cuts it after the last byte written, so an older, longer content leaves
  // no tail. A file nothing was written to is left as it was.
  static OutputChannel rewritten_file(int fd, std::string name);
  // A file just created: the channel closes it.
  static OutputChannel new_file(int fd, std::string name);
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;
  OutputChannel(OutputChannel&& other) noexcept;
  OutputChannel& operator=(OutputChannel&& other) noexcept;
  ~OutputChannel();  // closes without reporting: use close() to see failures

  // A channel that discards everything (standard output of a quiet run).
  static OutputChannel discarding(std::string name);

  // From now on a failed write, flush or close is kept in error() instead
  // of ending the run; later writes are dropped.
  void record_errors() { records_errors_ = true; }
  int error() const { return error_; }

  void put(std::string_view bytes);
  void flush();
  void close();
  // Close after a failure elsewhere: keep what was written, report nothing.
  void close_quietly() noexcept;

  // A file written aside and renamed over another: from now on, every few
  // megabytes written out, the system is asked to start putting them on
  // disk while the channel goes on, so that the rename, which on some file
  // systems waits for the data to be placed first, finds little left to do.
  void write_back_as_written() { writes_back_ = true; }
  // Asks the same for everything written out so far.
  void start_write_back();

  // The descriptor, for a final fsync or fchmod; -1 when closed.
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  OutputChannel(int fd, std::string name, bool owns_fd, bool ends_file);
  void write_all(const char* data, size_t size);
  void fail(int error);

  int fd_ = -1;
  std::string name_;
  bool owns_fd_ = false;
  bool ends_file_ = false;
  bool records_errors_ = false;
  bool discards_ = false;
  int error_ = 0;
  bool writes_back_ = false;
  long long written_ = 0;
  long long written_back_ = 0;  // the bytes the system was asked to put on disk
  std::string buffer_;
};

}  // namespace vetra
