#include "output/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

namespace vetra {
namespace {

// The name of a temporary file beside `path`: same directory, a leading dot
// and a suffix that no two attempts share.
std::string temporary_name(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(::getpid()) << 12) ^
                            (counter.fetch_add(1) * 7919u) ^ attempt;
  return directory + "." + base + "." + std::to_string(tag % 1000000000ul) + ".tmp";
}

// Where the content of `path` really lives: a symbolic link is followed, so
// that the link stays and the file it names is replaced.
std::string resolve_links(int dir_fd, std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    char target[4096];
    ssize_t n = ::readlinkat(dir_fd, path.c_str(), target, sizeof target - 1);
    if (n < 0) return path;
    std::string link(target, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (link.empty() || link[0] == '/' || slash == std::string::npos)
      path = link;
    else
      path = path.substr(0, slash + 1) + link;
  }
  return path;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept { *this = std::move(other); }

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    abandon();
    dir_fd_ = other.dir_fd_;
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, std::string());
    channel_ = std::move(other.channel_);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { abandon(); }

int ReplacementFile::create(int dir_fd, std::string path) {
  abandon();
  std::string name = path;
  path = resolve_links(dir_fd, std::move(path));
  struct stat target;
  const bool exists = ::fstatat(dir_fd, path.c_str(), &target, 0) == 0;
  if (exists && S_ISDIR(target.st_mode)) return EISDIR;
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(path, attempt);
    int fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return errno;
    }
    // A file the user made keeps its permissions.
    if (exists && S_ISREG(target.st_mode)) ::fchmod(fd, target.st_mode & 07777);
    dir_fd_ = dir_fd;
    path_ = std::move(path);
    temporary_ = std::move(temporary);
    channel_ = OutputChannel::new_file(fd, name);
    return 0;
  }
}

int ReplacementFile::commit(bool sync) {
  if (temporary_.empty()) return EBADF;
  channel_.record_errors();
  channel_.flush();
  int error = channel_.error();
  if (error == 0 && sync && channel_.fd() >= 0 && ::fsync(channel_.fd()) != 0) error = errno;
  channel_.close();
  if (error == 0) error = channel_.error();
  if (error == 0 && ::renameat(dir_fd_, temporary_.c_str(), dir_fd_, path_.c_str()) != 0)
    error = errno;
  if (error != 0) {
    abandon();
    return error;
  }
  temporary_.clear();
  return 0;
}

void ReplacementFile::abandon() noexcept {
  channel_.close_quietly();
  if (!temporary_.empty()) ::unlinkat(dir_fd_, temporary_.c_str(), 0);
  temporary_.clear();
}

}  // namespace vetra
