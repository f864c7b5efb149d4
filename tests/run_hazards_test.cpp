// Whole runs of the built tool against what a hostile machine or a careless
// command line does: pipes with late writers, devices and pipes as targets,
// targets that are the run's own files, signals, a full disk, limits of the
// process, odd environment values and names. Every case checks the exit
// status, the whole of standard error, that nothing that existed before was
// changed or replaced (but the files a good run rewrites) and that no
// temporary file is left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "expected.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using small_run::kConfig;
using small_run::kHyq;
using small_run::kResin;
const char* const kOldTable = "location,an earlier table\n";
const char* const kOldReport = "<p>an earlier report</p>\n";

// A run directory with its inputs and the outputs of an earlier run.
void fill_run_dir(const ScratchDir& dir) {
  small_run::fill_run_dir(dir);
  dir.write("s.csv", kOldTable);
  ::mkdir(dir.file("out").c_str(), 0777);
  dir.write("out/r.html", kOldReport);
}

// Every entry under `dir`, by its path there: a file's content, or what
// kind of node it is (a link with its target).
// Links are never followed, so links that go round in a loop are listed
// as links too.
void snapshot_into(const ScratchDir& dir, const std::filesystem::path& folder,
                   std::map<std::string, std::string>& entries) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(dir.path()).string();
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) snapshot_into(dir, entry.path(), entries);
    if (S_ISLNK(info.st_mode))
      entries[name] = "(link to " + std::filesystem::read_symlink(entry.path()).string() + ")";
    else if (S_ISREG(info.st_mode))
      entries[name] = dir.read(name);
    else if (S_ISFIFO(info.st_mode))
      entries[name] = "(named pipe)";
    else if (S_ISCHR(info.st_mode))
      entries[name] = "(character device)";
    else if (S_ISDIR(info.st_mode))
      entries[name] = "(directory)";
    else
      entries[name] = "(other)";
  }
}

std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> entries;
  snapshot_into(dir, dir.path(), entries);
  return entries;
}

// Names of temporary files left anywhere under `dir`.
std::vector<std::string> temporaries(const ScratchDir& dir) {
  std::vector<std::string> left;
  for (const auto& [name, content] : snapshot(dir))
    if (std::filesystem::path(name).filename().string().rfind(".vetra.", 0) == 0)
      left.push_back(name);
  return left;
}

// The files a complete run rewrites.
const std::vector<std::string> kRewrittenByARun = {"vetra.txt", "vetra_means.csv"};

// Reads a named pipe to its end on a thread of its own: what a program
// downstream of the run would see.
class PipeReader {
 public:
  explicit PipeReader(std::string path)
      : thread_([this, path] {
          int fd = ::open(path.c_str(), O_RDONLY);
          if (fd < 0) return;
          char buffer[4096];
          for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen_.append(buffer, static_cast<size_t>(n));
          }
          ::close(fd);
        }) {}
  std::string join() {
    thread_.join();
    return seen_;
  }

 private:
  std::string seen_;
  std::thread thread_;
};

// Whether user nobody may start the built tool: not when it lies below a
// folder only root may enter (a build in a private temporary folder).
bool nobody_can_run_the_tool() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(::access(VETRA_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  const bool can = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!can) std::printf("user nobody cannot start %s: the -C case is left out\n", VETRA_BINARY);
  return can;
}

TEST(RunHazards, EachCaseFailsOrSucceedsAsItShouldAndKeepsWhatWasThere) {
  const bool root = ::geteuid() == 0;
  const std::string long_name = std::string(246, 'a') + ".csv";  // 250 bytes, a legal name
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
    std::string err;                   // the whole of standard error
    std::vector<std::string> changed;  // files that may differ afterwards
    std::function<void(const ScratchDir&)> check = nullptr;
    Spawn limits = {};  // output_path, the limits, the user
  };
  const auto none = [](const ScratchDir&) {};
  const std::vector<std::string> run_and_table = {"vetra.txt", "vetra_means.csv", "s.csv"};
  std::vector<Case> cases = {
      {"the table in a character device, written into, never replaced",
       [](const ScratchDir& dir) {
         ::mknod(dir.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3));
       },
       {"-yq", "--csv", "null"},
       {},
       0,
       "",  // a quiet run that ends well says nothing
       kRewrittenByARun},
      {"the table behind a symbolic link: the link stays, the file it names is replaced",
       [](const ScratchDir& dir) {
         ::mkdir(dir.file("real").c_str(), 0777);
         dir.write("real/t.csv", kOldTable);
         ::symlink("real/t.csv", dir.file("link.csv").c_str());
       },
       {"-yq", "--csv", "link.csv"},
       {},
       0,
       "",  // a quiet run that ends well says nothing
       {"vetra.txt", "vetra_means.csv", "real/t.csv"},
       [](const ScratchDir& dir) {
         EXPECT_EQ(dir.read("real/t.csv").rfind("location,kind,n,", 0), 0u);
       }},
      {"--csv hyq.csv",
       none,
       {"-yq", "--csv", "hyq.csv"},
       {},
       1,
       "vetra: --csv hyq.csv would overwrite an input of the run\n",
       {}},
      {"--csv ./resin.csv",
       none,
       {"-yq", "--csv", "./resin.csv"},
       {},
       1,
       "vetra: --csv ./resin.csv would overwrite an input of the run\n",
       {}},
      {"--html vetra_config.txt",
       none,
       {"-yq", "--html", "vetra_config.txt"},
       {},
       1,
       "vetra: --html vetra_config.txt would overwrite an input of the run\n",
       {}},
      {"--csv vetra.txt",
       none,
       {"-yq", "--csv", "vetra.txt"},
       {},
       1,
       "vetra: --csv vetra.txt would overwrite an output of the run\n",
       {}},
      {"--html vetra_means.csv",
       none,
       {"-yq", "--html", "vetra_means.csv"},
       {},
       1,
       "vetra: --html vetra_means.csv would overwrite an output of the run\n",
       {}},
      {"--csv vetra_info.txt",
       none,
       {"-yq", "--csv", "vetra_info.txt"},
       {},
       1,
       "vetra: --csv vetra_info.txt would overwrite a file of the run\n",
       {}},
      {"--csv through a link to hyq.csv",
       [](const ScratchDir& dir) { ::symlink("hyq.csv", dir.file("alias.csv").c_str()); },
       {"-yq", "--csv", "alias.csv"},
       {},
       1,
       "vetra: --csv alias.csv would overwrite an input of the run\n",
       {}},
      {"--csv by another path into the run directory",
       none,
       {"-yq", "--csv", "out/../hyq.csv"},
       {},
       1,
       "vetra: --csv out/../hyq.csv would overwrite an input of the run\n",
       {}},
      {"-C and a table named inside it",
       none,
       {"-C", "out/..", "-yq", "--csv", "vetra.txt"},
       {},
       1,
       "vetra: --csv vetra.txt would overwrite an output of the run\n",
       {}},
      {"the same file twice",
       none,
       {"-yq", "--csv", "s.csv", "--html", "./s.csv"},
       {},
       1,
       "vetra: --csv s.csv and --html ./s.csv name the same file\n",
       {}},
      {"the same new file twice",
       none,
       {"-yq", "--csv", "new.csv", "--html", "out/../new.csv"},
       {},
       1,
       "vetra: --csv new.csv and --html out/../new.csv name the same file\n",
       {}},
      {"both tables on standard output, where they would run together",
       none,
       {"-yq", "--csv", "-", "--html", "-"},
       {},
       1,
       "vetra: --csv - and --html - name the same file\n",
       {}},
      {"a table and a name of standard output",
       none,
       {"-yq", "--csv", "-", "--html", "/dev/stdout"},
       {},
       1,
       "vetra: --csv - and --html /dev/stdout name the same file\n",
       {}},
      {"links that go round in a loop: the links stay",
       [](const ScratchDir& dir) {
         ::symlink("l2", dir.file("l1").c_str());
         ::symlink("l1", dir.file("l2").c_str());
       },
       {"-yq", "--csv", "l1"},
       {},
       1,
       "vetra: cannot open l1: Too many levels of symbolic links\n",
       {}},
      {"a full disk while the report is written: the table stays as it was",
       none,
       {"-yq", "--csv", "s.csv", "--html", "out/r.html"},
       {"LD_PRELOAD=" + std::string(VETRA_WRITE_FAULTS), "VETRA_FAULT_FILE=out/.vetra.",
        "VETRA_FAULT_ERRNO=28", "ASAN_OPTIONS=verify_asan_link_order=0"},
       1,
       "vetra: cannot write out/r.html: No space left on device\n",
       kRewrittenByARun},
      {"a full standard output found last: the table stays as it was",
       none,
       {"-y", "--csv", "s.csv", "--html", "out/r.html"},
       {},
       1,
       "vetra: cannot write standard output: No space left on device\n",
       kRewrittenByARun,
       nullptr,
       {.output_path = "/dev/full"}},
      {"a settings file that ends early, quiet",
       [](const ScratchDir& d) { d.write("vetra_config.txt", "2\n1\n"); },
       {"-yq", "--csv", "s.csv"},
       {},
       1,
       "vetra: vetra_config.txt ends before record 3 (the interval)\n Normal ending\n",
       {"vetra.txt"}},
      {"a settings file with a word, quiet",
       [](const ScratchDir& d) { d.write("vetra_config.txt", "2\nsome\n2\n1 30000\n"); },
       {"-yq"},
       {},
       1,
       "vetra: vetra_config.txt: record 2 (the number of reservoirs) is not an integer\n"
       "Program vetra aborted \n",
       {"vetra.txt"}},
      {"SOURCE_DATE_EPOCH at the last second of 9999",
       none,
       {"-yq"},
       {"SOURCE_DATE_EPOCH=253402300799"},
       0,
       "",  // a quiet run that ends well says nothing
       kRewrittenByARun,
       [](const ScratchDir& dir) {
         EXPECT_NE(dir.read("vetra.txt").find(" Created     :      23:59:59  31-12-9999\n"),
                   std::string::npos);
       }},
      {"SOURCE_DATE_EPOCH a second later",
       none,
       {"-yq"},
       {"SOURCE_DATE_EPOCH=253402300800"},
       1,
       "vetra: SOURCE_DATE_EPOCH is out of range (after the year 9999): 253402300800\n",
       {}},
      {"SOURCE_DATE_EPOCH beyond the date arithmetic",
       none,
       {"-yq"},
       {"SOURCE_DATE_EPOCH=67768036191676799"},
       1,
       "vetra: SOURCE_DATE_EPOCH is out of range (after the year 9999): 67768036191676799\n",
       {}},
      {"SOURCE_DATE_EPOCH the largest signed 64-bit number",
       none,
       {"-yq"},
       {"SOURCE_DATE_EPOCH=9223372036854775807"},
       1,
       "vetra: SOURCE_DATE_EPOCH is out of range (after the year 9999): 9223372036854775807\n",
       {}},
      {"SOURCE_DATE_EPOCH with leading zeros",
       none,
       {"-yq"},
       {"SOURCE_DATE_EPOCH=0001331111103"},
       0,
       "",  // a quiet run that ends well says nothing
       kRewrittenByARun,
       [](const ScratchDir& dir) {
         EXPECT_NE(dir.read("vetra.txt").find(" Created     :      09:05:03  07-03-2012\n"),
                   std::string::npos);
       }},
      {"a file size limit: the failed write is told",
       none,
       {"-yq"},
       {},
       1,
       "vetra: cannot write vetra.txt: File too large\n",
       {"vetra.txt"},
       nullptr,
       {.file_size_limit = 1000}},
      {"a 250-byte table name",
       none,
       {"-yq", "--csv", long_name},
       {},
       0,
       "",  // a quiet run that ends well says nothing
       {"vetra.txt", "vetra_means.csv", long_name},
       [long_name](const ScratchDir& dir) {
         EXPECT_EQ(dir.read(long_name).rfind("location,kind,n,", 0), 0u);
       }},
      {"a newline in a path",
       none,
       {"-yq", "--csv", "no\ndir/b.csv"},
       {},
       1,
       "vetra: cannot open no\\ndir/b.csv: No such file or directory\n",
       {}},
      {"a control character in -C",
       none,
       {"-C", "run\x01", "-yq"},
       {},
       1,
       "vetra: cannot open directory run\\x01: No such file or directory\n",
       {}},
  };
  if (root && nobody_can_run_the_tool()) {
    cases.push_back({"-C to a directory that may not be searched",
                     [](const ScratchDir& dir) {
                       ::chmod(dir.path().c_str(), 0755);
                       ::mkdir(dir.file("locked").c_str(), 0000);
                     },
                     {"-C", "locked", "-yq"},
                     {},
                     1,
                     "vetra: cannot open directory locked: Permission denied\n",
                     {},
                     nullptr,
                     {.as_nobody = true}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fill_run_dir(dir);
    c.setup(dir);
    const std::map<std::string, std::string> before = snapshot(dir);
    Spawn spawn = c.limits;
    spawn.args = c.args;
    spawn.environment = c.environment;
    spawn.alarm_seconds = 20;
    const RunResult result = spawn_tool(dir, spawn);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    std::map<std::string, std::string> after = snapshot(dir);
    for (const std::string& name : c.changed) {
      if (before.count(name) != 0) {
        after[name] = before.at(name);
      } else {
        after.erase(name);
      }
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    if (c.check) c.check(dir);
  }
}

// A table named by a path of the file standard output is redirected to is
// written into it, after the console lines, as "-" is: replacing the file
// by rename would lose the console.
TEST(RunHazards, ATableNamedAsTheRedirectedStandardOutputIsWrittenIntoIt) {
  for (const char* name : {"/dev/stdout", "console.txt"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    fill_run_dir(dir);
    dir.write("console.txt", "");
    const std::string console = dir.file("console.txt");
    const RunResult run = spawn_tool(
        dir, {.args = {"-y", "--csv", name}, .alarm_seconds = 20, .output_path = console.c_str()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string written = dir.read("console.txt");
    const size_t table = written.find("location,kind,n,");
    EXPECT_NE(written.find("Program VETRA"), std::string::npos);
    ASSERT_NE(table, std::string::npos) << written;
    EXPECT_GT(table, written.find("Program VETRA"));
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
  }
}

TEST(RunHazards, ANamedPipeTargetIsWrittenIntoAndStaysAPipe) {
  ScratchDir dir;
  fill_run_dir(dir);
  ASSERT_EQ(::mkfifo(dir.file("table.pipe").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(dir.file("report.pipe").c_str(), 0666), 0);
  PipeReader table(dir.file("table.pipe"));
  PipeReader report(dir.file("report.pipe"));
  const RunResult result = spawn_tool(
      dir, {.args = {"-yq", "--csv", "table.pipe", "--html", "report.pipe"}, .alarm_seconds = 20});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(table.join().rfind("location,kind,n,", 0), 0u);
  EXPECT_NE(report.join().find("</html>"), std::string::npos);
  struct stat info;
  ASSERT_EQ(::lstat(dir.file("table.pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

TEST(RunHazards, ANamedPipeTheRunReadsIsWaitedForUntilItsWriterComes) {
  for (const bool reservoirs : {false, true}) {
    SCOPED_TRACE(reservoirs ? "hyq.csv and resin.csv" : "hyq.csv");
    ScratchDir dir;
    fill_run_dir(dir);
    if (!reservoirs) {
      // A run without reservoirs, and without a resin.csv to warn of.
      dir.write("vetra_config.txt", "2\n0\n2\n1 30000\n");
      ::unlink(dir.file("resin.csv").c_str());
    }
    ::unlink(dir.file("hyq.csv").c_str());
    ASSERT_EQ(::mkfifo(dir.file("hyq.csv").c_str(), 0666), 0);
    if (reservoirs) {
      ::unlink(dir.file("resin.csv").c_str());
      ASSERT_EQ(::mkfifo(dir.file("resin.csv").c_str(), 0666), 0);
    }
    // The writers come well after the run has opened its files.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      dir.write("hyq.csv", kHyq);
      if (reservoirs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dir.write("resin.csv", kResin);
      }
    });
    const Spawn spawn = {
        .args = {"-yq"}, .environment = {"SOURCE_DATE_EPOCH=1331111103"}, .alarm_seconds = 20};
    const RunResult result = spawn_tool(dir, spawn);
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The same report as from the same series in plain files.
    ScratchDir plain;
    fill_run_dir(plain);
    plain.write("vetra_config.txt", dir.read("vetra_config.txt"));
    ASSERT_EQ(spawn_tool(plain, spawn).status, 0);
    EXPECT_EQ(dir.read("vetra.txt"), plain.read("vetra.txt"));
    EXPECT_NE(dir.read("vetra.txt").find(" No of streamflow data points " + free_form_integer(4)),
              std::string::npos);
  }
}

// Starts the tool in `dir` with standard input a pipe that stays open, so
// that it can be caught at any moment; the pid and the pipe's write end.
struct Started {
  pid_t pid;
  int input;
};

Started start_tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {VETRA_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe(ends) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // No core file of a signal that dumps one among the run's files.
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::dup2(ends[0], 0);
    ::close(ends[1]);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(125);
    ::alarm(20);
    ::execv(VETRA_BINARY, argv.data());
    ::_exit(126);
  }
  ::close(ends[0]);
  return {pid, ends[1]};
}

// Waits (at most 10 s) until `ready` holds.
bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RunHazards, ASignalThatEndsTheRunLeavesNoTemporaryFileAndTheOlderTablesWhole) {
  enum class Moment { kAtTheKeepQuestion, kWaitingForTheSeries, kHalfWayThroughTheSeries };
  const struct {
    const char* what;
    Moment moment;
  } moments[] = {{"at the keep question", Moment::kAtTheKeepQuestion},
                 {"waiting for a writer of hyq.csv", Moment::kWaitingForTheSeries},
                 {"half way through hyq.csv", Moment::kHalfWayThroughTheSeries}};
  for (const int signal_number :
       {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGABRT}) {
    for (const auto& moment : moments) {
      SCOPED_TRACE(std::string(::strsignal(signal_number)) + ", " + moment.what);
      ScratchDir dir;
      fill_run_dir(dir);
      std::vector<std::string> args = {"-q", "--csv", "s.csv", "--html", "out/r.html"};
      if (moment.moment != Moment::kAtTheKeepQuestion) {
        args.push_back("-y");
        ::unlink(dir.file("hyq.csv").c_str());
        ASSERT_EQ(::mkfifo(dir.file("hyq.csv").c_str(), 0666), 0);
      }
      const std::map<std::string, std::string> before = snapshot(dir);
      const Started run = start_tool(dir, args);
      ASSERT_GT(run.pid, 0);
      int writer = -1;
      if (moment.moment == Moment::kHalfWayThroughTheSeries) {
        writer = ::open(dir.file("hyq.csv").c_str(), O_WRONLY);
        const std::string half = std::string(kHyq).substr(0, 60);
        EXPECT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
      }
      // The table, the report, vetra.txt and vetra_means.csv are written
      // aside once the run has opened its files.
      EXPECT_TRUE(wait_until([&] { return temporaries(dir).size() == 4; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(run.pid, signal_number);
      int status = 0;
      ::waitpid(run.pid, &status, 0);
      if (writer >= 0) ::close(writer);
      ::close(run.input);
      EXPECT_TRUE(WIFSIGNALED(status));
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal_number);
      }
      EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
      // Every older output whole, vetra.txt too.
      EXPECT_EQ(snapshot(dir), before);
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(RunHazards, OutOfMemoryNamesWhatTheRunWasDoing) {
  ScratchDir dir;
  fill_run_dir(dir);
  // The store of 400 locations and 30000 points alone is 96 MB in the run
  // without options, which sizes it from the settings.
  dir.write("vetra_config.txt", "400\n0\n1\n0 30000\n");
  const RunResult result = spawn_tool(dir, {.input = "y\n",
                                            .environment = {"VETRA_THREADS=1"},
                                            .alarm_seconds = 20,
                                            .address_space_limit = 64l << 20});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vetra: out of memory while reading hyq.csv\n");
}
#endif

}  // namespace
}  // namespace vetra::testing
