#pragma once
// Opening the run's files. The open itself never waits: a named pipe that
// nobody writes to (or reads from) would otherwise hold the run at its open
// even when the run never reads it. Reads and writes on the descriptor then
// wait as usual.

namespace vetra {

// openat(dir_fd, name, flags | O_CLOEXEC, 0666) without waiting at the open;
// the descriptor, or -1 with errno set.
int open_without_waiting(int dir_fd, const char* name, int flags);

}  // namespace vetra
