#pragma once
// The run directory of a whole-run fuzz target: made once for the whole
// fuzzing process and removed at its exit. It lies in /dev/shm where there
// is one: a run creates and removes several files, and on a disk's file
// system that costs more than the run itself once many inodes have been
// freed of late.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run_check.h"

namespace vetra::fuzz {

class ScratchDir {
 public:
  ScratchDir() {
    struct stat info;
    const char* parent =
        ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0
            ? "/dev/shm"
            : "/tmp";
    std::snprintf(path_, sizeof path_, "%s/vetra-run-fuzz-XXXXXX", parent);
    if (::mkdtemp(path_) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    fd_ = ::open(path_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ScratchDir() {
    for (const std::string& name : run_detail::names_in(fd_)) ::unlinkat(fd_, name.c_str(), 0);
    ::close(fd_);
    ::rmdir(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  int fd() const { return fd_; }
  const char* path() const { return path_; }

 private:
  char path_[64] = {};
  int fd_ = -1;
};

}  // namespace vetra::fuzz
