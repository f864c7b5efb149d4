/*
 * Gives each test a temporary directory of its own and two ways to run the tool there. One calls
 * run_vetra inside the test process with a fixed clock, the other forks and executes the built
 * binary so that limits, signals and the environment act on a real process. Both pass input and
 * collect output through memory files, read back once the run has ended. The remaining helpers
 * format and split text for comparing reports.
 */
#include "run_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vetra::testing {
namespace {}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vetra-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Close-on-exec keeps this descriptor out of a tool started by spawn_tool.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ScratchDir::~ScratchDir() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(std::string_view name, std::string_view content) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ScratchDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScratchDir::exists(std::string_view name) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    out.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

LocalTime fixed_clock() { return {2012, 3, 7, 9, 5, 3, 250}; }

int run_on_descriptors(const ScratchDir& dir, int input_fd, int output_fd, int error_fd,
                       LocalTime clock) {
  RunEnvironment environment;
  environment.dir_fd = dir.fd();
  environment.input_fd = input_fd;
  environment.output_fd = output_fd;
  environment.error_fd = error_fd;
  environment.clock = [clock] { return clock; };
  return run_vetra(environment);
}

RunResult run_in(const ScratchDir& dir, std::string_view input, LocalTime clock) {
  int in = memory_file(input);
  int out = memory_file("");
  int err = memory_file("");
  RunResult result;
  result.status = run_on_descriptors(dir, in, out, err, clock);
  result.out = read_memory_file(out);
  result.err = read_memory_file(err);
  ::close(in);
  ::close(out);
  ::close(err);
  return result;
}

RunResult spawn_tool(const ScratchDir& dir, const Spawn& spawn) {
  // Everything the child needs is made before the fork: after it, the child
  // only sets up its descriptors and starts the tool.
  std::vector<std::string> argv_text = {VETRA_BINARY};
  argv_text.insert(argv_text.end(), spawn.args.begin(), spawn.args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_text, which must not change or grow from here until the exec.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The case's entries go first, so a lookup from the front meets them before an inherited entry
  // of the same name.
  std::vector<std::string> env_text = spawn.environment;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int in = memory_file(spawn.input);
  const int out = memory_file();
  const int err = memory_file();
  RunResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (spawn.input_closed)
      ::close(0);
    else
      ::dup2(in, 0);
    ::dup2(out, 1);
    if (spawn.output_path != nullptr) {
      // Opened before the chdir, so a relative path starts from the test's own directory. Without
      // O_CREAT or O_TRUNC the file must already exist and keeps its content.
      int fd = ::open(spawn.output_path, O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(125);
    }
    ::dup2(err, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(125);
    if (spawn.file_size_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(spawn.file_size_limit),
                             static_cast<rlim_t>(spawn.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (spawn.address_space_limit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(spawn.address_space_limit),
                             static_cast<rlim_t>(spawn.address_space_limit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    // Groups and gid go before the uid, since after setuid the process may no longer change them.
    // The chdir above is already done, as mkdtemp's directory admits only its owner.
    if (spawn.as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(125);
    }
    if (spawn.alarm_seconds > 0) ::alarm(spawn.alarm_seconds);  // kept across exec
    ::execve(VETRA_BINARY, argv.data(), envp.data());
    ::_exit(126);
  }
  if (pid > 0) {
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    // A signal death becomes 128 plus its number, so SIGALRM (14) gives 142. If fork failed,
    // status stays -1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }
  result.out = read_memory_file(out);
  result.err = read_memory_file(err);
  ::close(in);
  ::close(out);
  ::close(err);
  return result;
}

RunResult run_binary(const ScratchDir& dir, std::string_view input,
                     const std::vector<std::string>& args,
                     const std::vector<std::string>& environment) {
  return spawn_tool(dir, {.input = input, .args = args, .environment = environment});
}

std::string free_form_integer(int64_t value) {
  std::string digits = std::to_string(value);
  // min keeps the unsigned subtraction from wrapping: 4 gets 11 spaces, while 13 digits get none
  // and stay whole.
  return std::string(12 - std::min<size_t>(12, digits.size()), ' ') + digits;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line feed adds no empty line, but inner ones count: "a\n\nb\n" gives "a", "" and "b",
  // and empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vetra::testing
