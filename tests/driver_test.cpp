// The run driver: banners, the head of vetra.txt, the files of a run, the
// stop operation and failures that end the run, and the command line.

#include "run/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

// The last number of each time is a part of a second that the text drops: 999 after 23:59:59
// neither shows nor rounds the stamp up into the next day. Hours, days and months keep their
// leading zeros, and the second line feed leaves an empty line after the stamp.
TEST(Driver, DateStampLines) {
  struct Case {
    LocalTime time;
    const char* lines;
  } cases[] = {
      {{2012, 3, 7, 9, 5, 3, 250}, " Created     :      09:05:03  07-03-2012\n\n"},
      {{1999, 12, 31, 23, 59, 59, 999}, " Created     :      23:59:59  31-12-1999\n\n"},
      {{2026, 1, 1, 0, 0, 0, 0}, " Created     :      00:00:00  01-01-2026\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_stamp_lines(c.time), c.lines);
}

// The zone follows the seconds after one blank. The first case gives none, and its text ends at
// the seconds with no trailing blank.
TEST(Driver, IsoDateStampText) {
  struct Case {
    LocalTime time;
    const char* text;
  } cases[] = {
      {{2012, 3, 7, 9, 5, 3, 250}, "2012-03-07 09:05:03"},
      {{2027, 1, 3, 23, 49, 19, 0, "UTC"}, "2027-01-03 23:49:19 UTC"},
      {{1999, 12, 31, 23, 59, 59, 999, "+01:00"}, "1999-12-31 23:59:59 +01:00"},
      {{9999, 12, 31, 0, 0, 0, 0, "-03:30"}, "9999-12-31 00:00:00 -03:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(iso_date_stamp_text(c.time), c.text);
  // The zone leaves the stamp of vetra.txt as it is.
  EXPECT_EQ(date_stamp_lines({2027, 1, 3, 23, 49, 19, 0, "UTC"}),
            " Created     :      23:49:19  03-01-2027\n\n");
}

TEST(Driver, AbortedRunLeavesTheThirteenLinesOfTheHead) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "stations\n0\n2\n");
  dir.write("vetra.txt", std::string(5000, 'x') + "\nan older, longer report\n");
  RunResult result = run_in(dir, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Program vetra aborted \n");
  std::vector<std::string> report = lines_of(dir.read("vetra.txt"));
  // Ten banner lines, a line of one blank, the stamp and an empty line make 13. The assertion is
  // fatal because the checks below index the lines directly.
  ASSERT_EQ(report.size(), 13u);
  EXPECT_EQ(report[0], " " + std::string(53, '*'));
  EXPECT_EQ(report[4], " *         Program VETRA   Oct. 25, 2011             *");
  EXPECT_EQ(report[9], " " + std::string(53, '*'));
  EXPECT_EQ(report[10], " ");
  EXPECT_EQ(report[11], " Created     :      09:05:03  07-03-2012");
  EXPECT_EQ(report[12], "");
  for (int k : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(report[k], " *" + std::string(51, ' ') + "*");

  std::vector<std::string> out = lines_of(result.out);
  // Only a lower bound, since the console may go on after its banner. This banner is three
  // characters wider than that of vetra.txt: 56 asterisks against 53.
  ASSERT_GE(out.size(), 11u);
  EXPECT_EQ(out[0], " " + std::string(56, '*'));
  EXPECT_EQ(out[4], " *           Program VETRA   Oct. 25, 2011              *");
  EXPECT_EQ(out[9], " " + std::string(56, '*'));
  EXPECT_EQ(out[10], " ");
  for (int k : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(out[k], " *" + std::string(54, ' ') + "*");
}

// Two directories are used: `empty` has no file at all and its run stops at the first prompt,
// while `dir` starts with only a vetra_info.txt and its run goes to the end.
TEST(Driver, EmptyDirectoryGetsTheFourFilesBeforeTheFirstPrompt) {
  ScratchDir dir;
  dir.write("vetra_info.txt", "notes that must survive\n");
  ScratchDir empty;
  // Standard input ends at the first prompt: the files exist by then.
  RunResult result = run_in(empty, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.err).size(), 1u);
  EXPECT_EQ(result.err.rfind("vetra: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("standard input"), std::string::npos) << result.err;
  EXPECT_EQ(empty.names(),
            (std::vector<std::string>{"hyq.csv", "resin.csv", "vetra.txt", "vetra_info.txt"}));
  EXPECT_EQ(empty.read("hyq.csv"), "");
  EXPECT_EQ(empty.read("resin.csv"), "");
  EXPECT_EQ(empty.read("vetra_info.txt"), "");
  EXPECT_NE(result.out.find(" Enter the number of streamflow stations"), std::string::npos);

  // A whole run keeps an existing vetra_info.txt as it is.
  RunResult whole = run_in(dir, "0\n0\n1\n0\n0\n");
  // Without a vetra_config.txt the run asks its questions. The five answers are no stations, no
  // reservoirs, daily, skip nothing and use the whole record; a run with no locations still ends
  // normally.
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "Normal ending\n");
  EXPECT_EQ(dir.read("vetra_info.txt"), "notes that must survive\n");
  // The finished run leaves two files more than the interrupted one: the saved settings and the
  // means.
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"hyq.csv", "resin.csv", "vetra.txt", "vetra_config.txt",
                                      "vetra_info.txt", "vetra_means.csv"}));
}

// /dev/full can be opened, but a write to it fails with "No space left on device". Linking an
// output name to it therefore tests the failing write, not a failing open.
TEST(Driver, FailedWritesEndTheRunWithADiagnostic) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  dir.write("hyq.csv", "1,2.0,3.0\n");
  ASSERT_EQ(::symlink("/dev/full", dir.file("vetra.txt").c_str()), 0);
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vetra: cannot write vetra.txt: No space left on device\n");
  EXPECT_EQ(result.err.find("Normal ending"), std::string::npos);

  // A fresh directory, where vetra.txt is an ordinary file, so that the run gets as far as the
  // means and the diagnostic names vetra_means.csv.
  ScratchDir means;
  means.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  means.write("hyq.csv", "1,2.0,3.0\n");
  ASSERT_EQ(::symlink("/dev/full", means.file("vetra_means.csv").c_str()), 0);
  result = run_in(means, "y\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vetra: cannot write vetra_means.csv: No space left on device\n");
}

// Each name gets its own scratch directory, so that one file alone is blocked and the message must
// name it. Standard input is empty, yet the error is about the file: the open comes before the
// first prompt.
TEST(Driver, OpenOfADirectoryFails) {
  for (const char* name : {"hyq.csv", "resin.csv", "vetra.txt", "vetra_info.txt"}) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    RunResult result = run_in(dir, "");
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.err, std::string("vetra: cannot open ") + name + ": Is a directory\n");
  }
}

// An extra argument turns even --help into a usage error with status 2. The earlier vetra.txt must
// keep its text in each case, although a normal run would replace it.
TEST(CommandLine, HelpVersionAndUnknownArgumentsTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout, usage_error;
  } cases[] = {
      {{"--help"}, 0, true, false},          {{"-h"}, 0, true, false},
      {{"--version"}, 0, false, false},      {{"--bogus"}, 2, false, true},
      {{"--help", "extra"}, 2, false, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("vetra.txt", "an earlier report\n");
    RunResult result = run_binary(dir, "y\n", c.args);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    // The comparison with 0 asks that the output begin with the usage, not merely contain it.
    EXPECT_EQ(result.out.find("usage: vetra") == 0, c.usage_on_stdout) << c.args[0];
    // A usage error is one line and a pointer to --help, never the usage.
    EXPECT_EQ(result.err.find("usage: vetra"), std::string::npos) << c.args[0];
    // The line feed at the start of the searched text means that the pointer must come after
    // another line, the one that tells the error.
    EXPECT_EQ(result.err.find("\nTry 'vetra --help' for more information.\n") != std::string::npos,
              c.usage_error)
        << c.args[0];
    if (c.args[0] == "--version") {
      EXPECT_EQ(lines_of(result.out).size(), 1u);
    }
    // The list has to match exactly, so a run that created hyq.csv or any other file before
    // looking at its arguments would fail here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"vetra.txt"});
    EXPECT_EQ(dir.read("vetra.txt"), "an earlier report\n");
  }
}

TEST(CommandLine, NormalEndingIsTheLastLineOnStandardError) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  dir.write("hyq.csv", "1,2.0,3.0\n2,4.0,3.0\n");
  RunResult result = run_binary(dir, "y\n");
  EXPECT_EQ(result.status, 0);
  // Equality shows that a successful run writes nothing else to standard error; the next check
  // keeps the line out of standard output.
  EXPECT_EQ(result.err, "Normal ending\n");
  EXPECT_EQ(result.out.find("Normal ending"), std::string::npos);
}

}  // namespace
}  // namespace vetra::testing
