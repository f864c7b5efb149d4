// Faults of the machine for whole-run tests, preloaded into the tool:
//   VETRA_FAULT_FILE   part of the name of the file the faults hit
//   VETRA_FAULT_ERRNO  every write to that file fails with this error number
//   VETRA_FAULT_KILL   "rename": the process is killed when it renames a file
//                      onto a name holding VETRA_FAULT_FILE
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool names_fault_file(int fd) {
  const char* part = std::getenv("VETRA_FAULT_FILE");
  if (part == nullptr || *part == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return std::strstr(target, part) != nullptr;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real_write = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  const char* error = std::getenv("VETRA_FAULT_ERRNO");
  if (error != nullptr && names_fault_file(fd)) {
    errno = std::atoi(error);
    return -1;
  }
  return real_write(fd, data, size);
}

extern "C" int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
  using Rename = int (*)(int, const char*, int, const char*);
  static const Rename real_rename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat"));
  const char* kill = std::getenv("VETRA_FAULT_KILL");
  const char* part = std::getenv("VETRA_FAULT_FILE");
  if (kill != nullptr && std::strcmp(kill, "rename") == 0 && part != nullptr &&
      std::strstr(new_path, part) != nullptr)
    ::kill(::getpid(), SIGKILL);
  return real_rename(old_dir, old_path, new_dir, new_path);
}
