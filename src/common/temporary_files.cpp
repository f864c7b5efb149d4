#include "common/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vetra {
namespace {

// A run writes at most a settings file, a table and a report aside at once;
// a few slots spare.
constexpr int kSlots = 8;
constexpr size_t kNameBytes = 4096 + 64;

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 listed
  int dir_fd = -1;
  char name[kNameBytes] = {};
};

Slot slots[kSlots];

// Every signal a process can catch whose default action ends it and that
// comes from outside the run's own instructions (SIGPIPE and SIGXFSZ the
// run ignores; a fault of the program, SIGSEGV and the like, is left to the
// default, and to the sanitizers' reports), and the abort of a failed check.
const int kCleanedSignals[] = {SIGTERM,   SIGINT,  SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGABRT};

extern "C" void remove_and_end(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlinkat(slot.dir_fd, slot.name, 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered as soon as this handler returns
}

}  // namespace

int list_temporary_file(int dir_fd, const char* name) {
  const size_t length = std::strlen(name);
  if (length >= kNameBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    slots[i].dir_fd = dir_fd;
    std::memcpy(slots[i].name, name, length + 1);
    slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_temporary_file(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

void remove_temporary_files_on_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_and_end;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kCleanedSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kCleanedSignals) {
    struct sigaction previous;
    // A signal the parent had ignored (nohup) stays ignored, and one that
    // something loaded into the process handles already (a profiler's
    // SIGPROF) stays its.
    if (::sigaction(signal_number, nullptr, &previous) != 0 ||
        (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
      continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace vetra
