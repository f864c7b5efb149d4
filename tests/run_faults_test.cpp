// Whole runs on a faulty machine: writes that fail, a kill at the worst
// moment, named pipes in place of the run's files, a standard output that the
// parent left non-blocking, a run that fails before its report is written.
// Nothing the user had may be lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

using Names = std::vector<std::string>;

// In the order of saved(): 3 stations, no reservoirs, interval 2, then skip 0 and 30000 points on
// one line. The first four values all differ from the answers below, so a kept file cannot pass
// for a newly saved one.
const char* const kOldSettings = "3\n0\n2\n0 30000\n";
// Refuse the old settings, then the dialogue: 2 stations, 1 reservoir, daily,
// skip 10, the whole record.
const char* const kNewAnswers = "n\n2\n1\n1\n10\n0\n";

// The settings file as the tool writes it. The last answer of kNewAnswers, 0 for the whole record,
// is saved as 30000, which is why callers pass that. The last line joins its two numbers directly,
// so the blanks between them have to come from free_form_integer.
std::string saved(int nflow, int nres, int interval, int nskip, int npoints) {
  return " " + free_form_integer(nflow) + "\n " + free_form_integer(nres) + "\n " +
         free_form_integer(interval) + "\n " + free_form_integer(nskip) +
         free_form_integer(npoints) + "\n";
}

// The environment that loads the fault library into the tool. `file` tells it which path to act
// on; `what` is a complete NAME=value entry that chooses the fault, such as
// VETRA_FAULT_KILL=rename.
std::vector<std::string> faults(const std::string& file, const std::string& what) {
  return {"LD_PRELOAD=" + std::string(VETRA_WRITE_FAULTS), "VETRA_FAULT_FILE=" + file, what,
          // A sanitized tool accepts a library loaded before its runtime.
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

TEST(RunFaults, AFailedSaveOfTheSettingsKeepsTheOldFileAndTheRunGoesOn) {
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {{"input/output error", EIO},
                        {"no space left", ENOSPC},
                        {"quota exceeded", EDQUOT},
                        {"file too large", EFBIG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("vetra_config.txt", kOldSettings);
    // The fault is aimed at the temporary file, by a part of its path, and not at
    // vetra_config.txt, which the tool must not touch before the new text is complete.
    RunResult result =
        run_binary(dir, kNewAnswers, {},
                   faults("/.vetra.", "VETRA_FAULT_ERRNO=" + std::to_string(c.error)));
    EXPECT_EQ(result.status, 0) << result.err;
    // Compared whole: the warning names the settings file and not the temporary one, and nothing
    // else is said before the normal ending.
    EXPECT_EQ(result.err, "vetra: warning: cannot save settings to vetra_config.txt: " +
                              std::string(std::strerror(c.error)) + "\nNormal ending\n");
    EXPECT_EQ(dir.read("vetra_config.txt"), kOldSettings);
    // The answers given govern the run: 10 records skipped.
    EXPECT_NE(result.out.find(" skipped over " + free_form_integer(10)), std::string::npos);
    // No temporary file is left behind.
    EXPECT_EQ(dir.names(), (Names{"hyq.csv", "resin.csv", "vetra.txt", "vetra_config.txt",
                                  "vetra_info.txt", "vetra_means.csv"}));
  }
}

TEST(RunFaults, AKillBetweenTheWriteAndTheRenameOfTheSettingsKeepsTheOldFile) {
  ScratchDir dir;
  dir.write("vetra_config.txt", kOldSettings);
  // Here the fault names the settings file itself, the target of the rename.
  RunResult result =
      run_binary(dir, kNewAnswers, {}, faults("vetra_config.txt", "VETRA_FAULT_KILL=rename"));
  // A run ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(result.status, 128 + SIGKILL);
  // A rename swaps the name over in one step, so until then the old file stands whole. Other files
  // in the folder are not checked, since a process cannot clean up after SIGKILL.
  EXPECT_EQ(dir.read("vetra_config.txt"), kOldSettings);
}

TEST(RunFaults, ASavedSettingsFileReplacesTheOldOneWholeAndKeepsItsLinkAndPermissions) {
  {
    SCOPED_TRACE("a file of the user's, longer than the new one, read-write for the user only");
    ScratchDir dir;
    // The 500 extra characters make the old file the longer one: if the new text were written over
    // it without cutting it off, the tail would show in the comparison.
    dir.write("vetra_config.txt", std::string(kOldSettings) + std::string(500, '#') + "\n");
    ASSERT_EQ(::chmod(dir.file("vetra_config.txt").c_str(), 0600), 0);
    RunResult result = run_in(dir, kNewAnswers);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read("vetra_config.txt"), saved(2, 1, 1, 10, 30000));
    struct stat info;
    ASSERT_EQ(::stat(dir.file("vetra_config.txt").c_str(), &info), 0);
    // The mask drops the file type and leaves the permissions. A file newly created in the old
    // one's place has 0600 only if the tool carries it over.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.names(), (Names{"hyq.csv", "resin.csv", "vetra.txt", "vetra_config.txt",
                                  "vetra_info.txt", "vetra_means.csv"}));
  }
  {
    SCOPED_TRACE("a link to the settings of another folder");
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0777), 0);
    dir.write("shared/settings.txt", kOldSettings);
    // The target is relative, so it is resolved from the folder that holds the link.
    ASSERT_EQ(::symlink("shared/settings.txt", dir.file("vetra_config.txt").c_str()), 0);
    RunResult result = run_in(dir, kNewAnswers);
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat info;
    // lstat looks at the link itself, where stat would follow it. A rename onto the link's own
    // name would have put a plain file here, and left the shared settings old.
    ASSERT_EQ(::lstat(dir.file("vetra_config.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(dir.read("shared/settings.txt"), saved(2, 1, 1, 10, 30000));
  }
}

// The runs below are killed by an alarm after 20 seconds, so that a run
// that hangs fails the test instead of holding it.
const Spawn kAnswerYesWithAlarm = {.input = "y\n", .alarm_seconds = 20};

TEST(RunFaults, NamedPipesInPlaceOfTheRunFilesDoNotHoldTheRun) {
  {
    SCOPED_TRACE("resin.csv without reservoirs and vetra_info.txt: never read");
    ScratchDir dir;
    dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
    dir.write("hyq.csv", "1,2.0,3.0\n2,4.0,5.0\n");
    // Nobody opens the other end of these pipes, so a plain blocking open of either, for reading
    // or for writing, would wait until the alarm.
    ASSERT_EQ(::mkfifo(dir.file("resin.csv").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(dir.file("vetra_info.txt").c_str(), 0666), 0);
    RunResult result = spawn_tool(dir, kAnswerYesWithAlarm);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Normal ending\n");
  }
  {
    SCOPED_TRACE("hyq.csv written by another program as the run reads it");
    ScratchDir dir;
    dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
    ASSERT_EQ(::mkfifo(dir.file("hyq.csv").c_str(), 0666), 0);
    std::thread writer([&] {
      // Waits until the run has opened its end.
      int fd = ::open(dir.file("hyq.csv").c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string records = "1,2.0,3.0\n2,4.0,5.0\n3,6.0,6.0\n";
      // One byte at a time, so a read may return any part of a record and the run has to put the
      // pieces together.
      for (char c : records) {
        if (::write(fd, &c, 1) != 1) break;
      }
      ::close(fd);
    });
    RunResult result = spawn_tool(dir, kAnswerYesWithAlarm);
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Normal ending\n");
    // All three records count, so no short read was taken for the end of the file.
    EXPECT_NE(dir.read("vetra.txt").find(" No of streamflow data points " + free_form_integer(3)),
              std::string::npos);
  }
}

TEST(RunFaults, ANonBlockingStandardOutputThatFillsUpIsWaitedFor) {
  // Enough rows to fill the smallest pipe many times over.
  const int stations = 300;
  ScratchDir dir;
  dir.write("vetra_config.txt", std::to_string(stations) + "\n0\n1\n0 30000\n");
  std::string hyq;
  for (int j = 1; j <= 3; ++j) {
    hyq += std::to_string(j);
    for (int i = 0; i < stations; ++i) hyq += "," + std::to_string(j) + ".5," + std::to_string(j);
    hyq += "\n";
  }
  dir.write("hyq.csv", hyq);
  // The same run with an ordinary standard output gives the text to compare with.
  RunResult expected = run_in(dir, "y\n");
  ASSERT_EQ(expected.status, 0) << expected.err;

  int pipe_ends[2];
  // O_NONBLOCK belongs to the open file description, which the run shares through the descriptor
  // it is given. A write to the full pipe then fails with EAGAIN instead of waiting. The read end
  // has a description of its own and still blocks.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  ::fcntl(pipe_ends[1], F_SETFL, ::fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
  std::string shown;
  std::thread reader([&] {
    // A slow reader: the run meets a full pipe again and again.
    char buffer[512];
    for (;;) {
      ::usleep(200);
      ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
  });
  // The files for standard input and error lie in a folder of their own, apart from the run's
  // files.
  ScratchDir streams;
  streams.write("in", "y\n");
  streams.write("err", "");
  int in = ::open(streams.file("in").c_str(), O_RDONLY);
  int err = ::open(streams.file("err").c_str(), O_RDWR);
  const int status = run_on_descriptors(dir, in, pipe_ends[1], err);
  ::close(pipe_ends[1]);
  // The reader sees the end only when no write end is open any more, so the test's own copy has to
  // be closed before this join.
  reader.join();
  ::close(pipe_ends[0]);
  ::close(in);
  ::close(err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(streams.read("err"), "Normal ending\n");
  // Equal to the last byte: nothing was lost or written twice when a write was refused or taken
  // only in part.
  EXPECT_EQ(shown, expected.out);
}

TEST(RunFaults, ANonBlockingStandardInputIsWaitedFor) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  dir.write("hyq.csv", "1,2.0,3.0\n2,4.0,5.0\n");
  int pipe_ends[2];
  // With the flag set, reading the empty pipe fails with EAGAIN while the write end is open. The
  // run must wait then, and not take it for the end of its input.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::fcntl(pipe_ends[0], F_SETFL, ::fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
  std::thread typist([&] {
    // The answer comes late, so the run meets an empty pipe first.
    ::usleep(50000);
    if (::write(pipe_ends[1], "y\n", 2) != 2) return;
    ::close(pipe_ends[1]);
  });
  ScratchDir streams;
  streams.write("out", "");
  streams.write("err", "");
  int out = ::open(streams.file("out").c_str(), O_RDWR);
  int err = ::open(streams.file("err").c_str(), O_RDWR);
  const int status = run_on_descriptors(dir, pipe_ends[0], out, err);
  typist.join();
  ::close(pipe_ends[0]);
  ::close(out);
  ::close(err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(streams.read("err"), "Normal ending\n");
  EXPECT_NE(streams.read("out").find(" start "), std::string::npos);
}

TEST(RunFaults, ARunThatFailsBeforeItsFirstReportLineKeepsTheOldReport) {
  ScratchDir dir;
  const std::string old_report = "the report of the last run\n";
  dir.write("vetra.txt", old_report);
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  // A directory cannot be opened for writing, whatever the user's rights, so this stops the run
  // with EISDIR after the settings are accepted.
  ASSERT_EQ(::mkdir(dir.file("vetra_info.txt").c_str(), 0777), 0);
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vetra: cannot open vetra_info.txt: " + std::string(std::strerror(EISDIR)) + "\n");
  // Holds only while vetra.txt is not emptied before vetra_info.txt has been opened; opening the
  // report for writing earlier would lose the old one.
  EXPECT_EQ(dir.read("vetra.txt"), old_report);
}

}  // namespace
}  // namespace vetra::testing
