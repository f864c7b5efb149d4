#pragma once
// The files a run writes aside before renaming them into place, listed so
// that a signal that ends the run (SIGTERM, SIGINT, SIGHUP, SIGQUIT,
// SIGALRM, SIGUSR1 and every other whose default ends a process) removes
// them instead of leaving them beside their targets.

namespace vetra {

// Lists the temporary file `name` (relative to `dir_fd`); the slot to
// forget it by, or -1 when every slot is taken (it is then not removed on
// a signal).
int list_temporary_file(int dir_fd, const char* name);
// Takes the file off the list: it was renamed into place or removed.
void forget_temporary_file(int slot);

// From now on each of those signals (where nothing else handles or ignores
// it) removes every listed file, then ends the process by the signal as its
// default action would.
void remove_temporary_files_on_signals();

}  // namespace vetra
