/*
 * Writes content aside and renames it over its target. create() follows links and opens a
 * temporary file beside the target, or the target itself if that exists and is not a regular file;
 * the caller then writes through the channel. finish() flushes and closes, and put_in_place()
 * refuses to run until that has succeeded. Failures in either step go through abandon(), which
 * also runs on destruction, on move assignment and before a new create(). A temporary file stays
 * listed from its creation until it is renamed or removed.
 */
#include "output/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

#include "common/file_identity.h"
#include "common/temporary_files.h"

namespace vetra {
namespace {

// The name of a temporary file beside `path`: same directory, a leading dot
// and a tag that no two attempts share. Its length does not depend on the
// target's, so a target of any legal name has one.
std::string temporary_name(const std::string& path, unsigned attempt) {
  // Shared by all threads of the process, hence atomic.
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(::getpid()) << 12) ^
                            (counter.fetch_add(1) * 7919u) ^ attempt;
  // The remainder has at most nine digits, so the padding count cannot wrap below zero: 1234
  // becomes "000001234".
  std::string digits = std::to_string(tag % 1000000000ul);
  digits.insert(0, 9 - digits.size(), '0');
  return directory + ".vetra." + digits + ".tmp";
}

// The directory of `path`: what comes before its last slash, "." for none.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/name" the slash itself is the directory; cutting before it would leave an empty path.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_directory(int dir_fd, const std::string& path) {
  struct stat info;
  return ::fstatat(dir_fd, path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept { *this = std::move(other); }

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    abandon();
    dir_fd_ = other.dir_fd_;
    path_ = std::move(other.path_);
    // The other object must end up with an empty name, or its destructor would unlink the file
    // this one now owns.
    temporary_ = std::exchange(other.temporary_, std::string());
    listed_ = std::exchange(other.listed_, -1);
    direct_ = std::exchange(other.direct_, false);
    refused_ = std::exchange(other.refused_, false);
    finished_ = std::exchange(other.finished_, false);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { abandon(); }

int ReplacementFile::create(int dir_fd, std::string path) {
  abandon();
  refused_ = false;
  // Kept as given, before links are followed, because it names the channel in diagnostics.
  std::string name = path;
  std::optional<std::string> followed = followed_links(dir_fd, std::move(path));
  if (!followed) return ELOOP;
  path = std::move(*followed);
  struct stat target;
  const bool exists = ::fstatat(dir_fd, path.c_str(), &target, 0) == 0;
  if (exists && S_ISDIR(target.st_mode)) return EISDIR;
  if (exists && !S_ISREG(target.st_mode)) {
    // A device or a named pipe is written as it is: renaming a file over
    // it would replace the node itself.
    int fd = ::openat(dir_fd, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    dir_fd_ = dir_fd;
    path_ = std::move(path);
    direct_ = true;
    channel_ = OutputChannel::new_file(fd, name);
    return 0;
  }
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(path, attempt);
    // O_EXCL makes the open fail on a name already taken instead of writing into that file; the
    // loop then tries another name.
    int fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Saved at once, since the directory check below can change errno.
      const int error = errno;
      if (error == EEXIST && attempt < 100) continue;
      if (error == ENOENT) refused_ = is_directory(dir_fd, directory_of(path));
      return error;
    }
    listed_ = list_temporary_file(dir_fd, temporary.c_str());
    // A file the user made keeps its permissions.
    if (exists) ::fchmod(fd, target.st_mode & 07777);
    dir_fd_ = dir_fd;
    path_ = std::move(path);
    temporary_ = std::move(temporary);
    channel_ = OutputChannel::new_file(fd, name);
    channel_.write_back_as_written();
    return 0;
  }
}

int ReplacementFile::finish(bool sync) {
  if (!is_open()) return EBADF;
  if (finished_) return 0;
  // Until here a failed write ends the run; from here on it is kept, so that it can be returned
  // and the temporary file removed.
  channel_.record_errors();
  channel_.flush();
  if (!direct_) channel_.start_write_back();
  int error = channel_.error();
  // The fsync needs the descriptor, so it comes before close(). It is skipped after an earlier
  // error, which is the one to return.
  if (error == 0 && sync && !direct_ && channel_.fd() >= 0 && ::fsync(channel_.fd()) != 0)
    error = errno;
  channel_.close();
  if (error == 0) error = channel_.error();
  if (error != 0) {
    abandon();
    return error;
  }
  finished_ = true;
  return 0;
}

int ReplacementFile::put_in_place() {
  if (!finished_) return EBADF;
  // Both names are in the same directory, so the rename stays within it and replaces the target in
  // one step.
  if (!direct_ && ::renameat(dir_fd_, temporary_.c_str(), dir_fd_, path_.c_str()) != 0) {
    const int error = errno;
    abandon();
    return error;
  }
  // The temporary name is gone after the rename. Clearing it keeps a later abandon() from
  // unlinking anything.
  forget_temporary_file(std::exchange(listed_, -1));
  temporary_.clear();
  direct_ = false;
  finished_ = false;
  return 0;
}

int ReplacementFile::commit(bool sync) {
  const int error = finish(sync);
  return error != 0 ? error : put_in_place();
}

// Can be called repeatedly: with temporary_ empty nothing is unlinked. A target written directly
// is closed and keeps what it received.
void ReplacementFile::abandon() noexcept {
  channel_.close_quietly();
  if (!temporary_.empty()) ::unlinkat(dir_fd_, temporary_.c_str(), 0);
  forget_temporary_file(std::exchange(listed_, -1));
  temporary_.clear();
  direct_ = false;
  finished_ = false;
}

}  // namespace vetra
