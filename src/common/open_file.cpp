/*
 * Adds O_NONBLOCK for the open alone, then clears it through fcntl, keeping the descriptor's other
 * status flags.
 */
#include "common/open_file.h"

#include <fcntl.h>

namespace vetra {

int open_without_waiting(int dir_fd, const char* name, int flags) {
  int fd = ::openat(dir_fd, name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace vetra
