// vetra: goodness-of-fit statistics of a TARNWELD model run. Started without
// arguments in the run directory.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run/driver.h"

namespace {

constexpr const char* kUsage =
    "usage: vetra\n"
    "Run it without arguments in the directory of a model run. It reads the run\n"
    "settings from vetra_config.txt (or asks for them and saves them there), the\n"
    "paired observed/simulated series of hyq.csv and resin.csv, and writes the\n"
    "goodness-of-fit statistics to the console, vetra.txt and vetra_means.csv.\n"
    "\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n";

// A process started with a standard stream closed would otherwise get one of
// the run's files on that descriptor.
void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::fputs("vetra 1.0.0 (Program VETRA, Oct. 25, 2011)\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  keep_standard_streams_open();
  // A closed pipe on standard output is a write failure with a diagnostic,
  // not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  return vetra::run_vetra(vetra::RunEnvironment{});
}
