// Fuzz target: whole runs of the tool, in-process, in one scratch directory
// that is emptied before every run (see run_check.h).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run_check.h"

namespace {

// Made once for the whole fuzzing process and removed at its exit.
class ScratchDir {
 public:
  ScratchDir() {
    if (::mkdtemp(path_) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    fd_ = ::open(path_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ScratchDir() {
    for (const std::string& name : vetra::fuzz::run_detail::names_in(fd_))
      ::unlinkat(fd_, name.c_str(), 0);
    ::close(fd_);
    ::rmdir(path_);
  }
  int fd() const { return fd_; }

 private:
  char path_[32] = "/tmp/vetra-run-fuzz-XXXXXX";
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;
  const std::string fault =
      vetra::fuzz::check_run(dir.fd(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "run fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
