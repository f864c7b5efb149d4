#pragma once
// A file that other programs read, written aside and put in place whole: the
// content goes to a temporary file beside the target, which is renamed over
// the target only when complete. A reader never sees half a file, and a run
// that stops or fails before the rename leaves an existing target as it was.
// A target that is a symbolic link is followed: the file it names is
// replaced and the link stays. A target that exists and is not a regular
// file (a device, a named pipe) is written into directly instead, as
// standard output is.

#include <string>

#include "output/output_channel.h"

namespace vetra {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ~ReplacementFile();  // abandons what was not committed

  // Creates the temporary file for `path` (relative to `dir_fd`), or opens
  // a target that is not a regular file. Returns 0, or the system's error
  // number: the target's directory is missing or not writable, or the
  // target is a directory.
  int create(int dir_fd, std::string path);
  // After a create() that failed with ENOENT: whether the target's
  // directory is there all the same, and so it is the directory that took
  // no new file (a directory of /proc says ENOENT to a new name).
  bool new_file_refused() const { return refused_; }

  bool is_open() const { return !temporary_.empty() || direct_; }
  // Whether the content goes straight into the target (not a regular file).
  bool writes_directly() const { return direct_; }
  // The file that is replaced (a symbolic link followed).
  const std::string& path() const { return path_; }
  // Where the content goes; named in diagnostics as `path` was given.
  OutputChannel& channel() { return channel_; }

  // Writes out the content and closes it (with an fsync when `sync`).
  // Returns 0 or the error number of the first step that failed; on
  // failure the temporary file is removed and the target stays as it was.
  int finish(bool sync);
  // Renames the finished content over the target. Returns 0 or the error
  // number; on failure the temporary file is removed.
  int put_in_place();
  // finish(), then put_in_place().
  int commit(bool sync);
  // Removes the temporary file; the target stays as it was.
  void abandon() noexcept;

 private:
  int dir_fd_ = -1;
  std::string path_;
  std::string temporary_;
  int listed_ = -1;  // the slot of the temporary file in the list the signals clean
  bool direct_ = false;
  bool finished_ = false;
  bool refused_ = false;  // see new_file_refused
  OutputChannel channel_;
};

}  // namespace vetra
