#pragma once
// In-memory files for tests and fuzz targets: a memfd holding a text, and
// the text a memfd holds. Header-only and without GoogleTest, so the fuzz
// build can use it too; a failure of the system throws std::runtime_error.

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vetra::memory_files {

// Replaces what the memory file `fd` holds by `content`, and rewinds it.
inline void refill_memory_file(int fd, std::string_view content) {
  if (::ftruncate(fd, 0) != 0) throw std::runtime_error("truncating a memory file failed");
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n =
        ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("writing a memory file failed");
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
}

// A new memory file holding `content`, at its start; the caller closes it.
inline int memory_file(std::string_view content = {}) {
  const int fd = ::memfd_create("vetra-test", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  refill_memory_file(fd, content);
  return fd;
}

// Everything the file `fd` holds, from its start.
inline std::string read_memory_file(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace vetra::memory_files
