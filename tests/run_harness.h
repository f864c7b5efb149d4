#pragma once
// Whole runs of the tool for tests: a scratch run directory, the answers on
// standard input, and what the run wrote to standard output, standard error
// and its files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file.h"
#include "run/driver.h"

namespace vetra::testing {

using memory_files::memory_file;
using memory_files::read_memory_file;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view content) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted

 private:
  std::string path_;
  int fd_ = -1;
};

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// 09:05:03.250 on 7 March 2012.
LocalTime fixed_clock();

// Runs the tool in-process in `dir` on the given descriptors; the exit status.
int run_on_descriptors(const ScratchDir& dir, int input_fd, int output_fd, int error_fd,
                       LocalTime clock = fixed_clock());

// Runs the tool in-process in `dir` with `input` as standard input.
RunResult run_in(const ScratchDir& dir, std::string_view input, LocalTime clock = fixed_clock());

// How the built executable is started.
struct Spawn {
  std::string_view input = {};                // standard input
  std::vector<std::string> args = {};         // after the program name
  std::vector<std::string> environment = {};  // "NAME=value", added to the test's own
  bool input_closed = false;                  // descriptor 0 closed instead of `input`
  unsigned alarm_seconds = 0;                 // killed by SIGALRM after this long; 0: never
  const char* output_path = nullptr;          // standard output to this file instead
  long file_size_limit = -1;                  // bytes a file may grow to (ulimit -f); -1: none
  long address_space_limit = -1;              // bytes of address space (ulimit -v); -1: none
  bool as_nobody = false;                     // run as user nobody when the test is root
};

// Runs the built executable in `dir` as `spawn` says.
RunResult spawn_tool(const ScratchDir& dir, const Spawn& spawn);

// Runs the built executable in `dir` with `args`; `environment` entries
// ("NAME=value") are added to the test's own environment.
RunResult run_binary(const ScratchDir& dir, std::string_view input,
                     const std::vector<std::string>& args = {},
                     const std::vector<std::string>& environment = {});

// An integer item of a free-form line, written here independently of the
// tool: the digits right-justified in 12 characters.
std::string free_form_integer(int64_t value);

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(std::string_view text);

// `args` and then `more`: a command line and the options of one case.
inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// vetra.txt from its legend on: the tables, without the head that tells
// the settings and the reading.
inline std::string tables_of(const std::string& report) {
  const size_t at = report.find(" Deviation of Runoff volumes");
  return at == std::string::npos ? report : report.substr(at);
}

}  // namespace vetra::testing
