// The most threads of the tool alive at once, preloaded into it:
//   VETRA_THREAD_PEAK  the file that gets the peak, main thread included,
//                      as a decimal number and a line feed when the process
//                      exits
// A thread counts from just before it is created until its start routine
// returns or it calls pthread_exit, so no peak can slip between two looks.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> live{1};
std::atomic<int> peak{1};

void count_in() {
  const int now = live.fetch_add(1) + 1;
  int seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void count_out(void*) { live.fetch_sub(1); }

struct Start {
  void* (*routine)(void*);
  void* argument;
};

void* counted(void* start) {
  const Start s = *static_cast<Start*>(start);
  std::free(start);
  void* result = nullptr;
  pthread_cleanup_push(count_out, nullptr);
  result = s.routine(s.argument);
  pthread_cleanup_pop(1);
  return result;
}

__attribute__((destructor)) void write_peak() {
  const char* path = std::getenv("VETRA_THREAD_PEAK");
  if (path == nullptr || *path == '\0') return;
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%d\n", peak.load());
    std::fclose(file);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real_create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  Start* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return EAGAIN;
  *start = {routine, argument};
  count_in();
  const int failed = real_create(thread, attributes, counted, start);
  if (failed != 0) {
    count_out(nullptr);
    std::free(start);
  }
  return failed;
}
