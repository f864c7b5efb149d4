// What a model that crashed or a disk that filled leaves behind, as an
// unattended calibration loop meets it: a file cut short, flows that are
// not finite, a model's codes for no value. A run given options says each on
// standard error, and --strict refuses it, leaving the older outputs whole;
// the run without options reads as the legacy tool.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "report/read_messages.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// Two stations, three days: point j's flows.
std::string record(int j, const std::string& sim1 = "", const std::string& sim2 = "") {
  // An empty sim1 or sim2 keeps the regular simulated flow, so a case spells out just the value it
  // breaks: record(2) gives "2,2.5,2.75,12.25,12.5", and record(2, "inf") puts inf in place of
  // 2.75. A missing observation cannot be asked for here; such cases write their line by hand.
  const std::string o1 = std::to_string(j) + ".5", o2 = std::to_string(10 + j) + ".25";
  return std::to_string(j) + "," + o1 + "," + (sim1.empty() ? std::to_string(j) + ".75" : sim1) +
         "," + o2 + "," + (sim2.empty() ? std::to_string(10 + j) + ".5" : sim2) + "\n";
}
const std::string kClean = record(1) + record(2) + record(3);

// Each case runs twice, without and with --strict, and one expected text serves both: it is the
// whole of standard error in the first run and the beginning of it in the second.
TEST(BrokenMembers, EachIsSaidAndStrictRefusesIt) {
  struct Case {
    const char* what;
    std::string hyq;
    std::vector<std::string> args;  // beyond the settings
    // Compared as one string, so order and line ends count. Each problem takes one line, which the
    // strict branch below relies on to count them.
    std::string warnings;           // the whole of standard error without --strict
  } cases[] = {
      {"a clean file", kClean, {}, ""},
      {"cut in the middle of a line",
       record(1) + record(2) + "3,3.5,3",
       {},
       "vetra: warning: hyq.csv, line 3: the file ends inside a record: its last line holds 3 "
       "values, a record needs 5 (1 + 2 x 2 stations): the file may have been cut short, and "
       "that record is not used\n"},
      {"cut in the middle of a line, with a line end",
       record(1) + record(2) + "3,3.5,3\n",
       {},
       "vetra: warning: hyq.csv, line 3: the file ends inside a record: its last line holds 3 "
       "values, a record needs 5 (1 + 2 x 2 stations): the file may have been cut short, and "
       "that record is not used\n"},
      {"cut at a line end", record(1) + record(2), {}, ""},
      {"an infinite simulated flow",
       record(1) + record(2, "inf") + record(3, "", "Infinity"),
       {},
       "vetra: warning: hyq.csv: 2 simulated flows are not finite (Inf or NaN) where the "
       "observed flow counts, the first at point 2 of station 1: the statistics of a location "
       "with one are Inf or NaN\n"},
      {"an infinite simulated flow after a window's start and a warm-up, told by the file's "
       "point",
       record(1) + record(2) + record(3, "inf") + record(4),
       {"--start", "2011-01-01", "--period", "2011-01-02/", "--warmup", "1"},
       "vetra: warning: hyq.csv: 1 simulated flow is not finite (Inf or NaN) where the observed "
       "flow counts, the first at point 3 of station 1: the statistics of a location with one "
       "are Inf or NaN\n"},
      {"a simulated column of NaN only",
       record(1, "", "nan") + record(2, "", "NaN") + record(3, "", "nan"),
       {},
       "vetra: warning: hyq.csv: 3 simulated flows are not finite (Inf or NaN) where the "
       "observed flow counts, the first at point 1 of station 2: the statistics of a location "
       "with one are Inf or NaN\n"
       "vetra: warning: hyq.csv: station 2: no simulated flow of its 3 counted pairs is finite: "
       "every statistic of it is undefined\n"},
      {"a NaN simulated flow where the observation is missing",
       record(1) + "2,0,nan,12.25,12.5\n" + record(3),
       {},
       ""},
      {"codes for no value among the simulated flows",
       record(1, "-9999") + record(2, "-999.0") + record(3, "-998.5"),
       {},
       "vetra: warning: hyq.csv: 2 simulated flows are -999 or below where the observed flow "
       "counts, the first at point 1 of station 1: the legacy rule counts a model's code for no "
       "value as a flow; --missing VALUE leaves such pairs out\n"},
      {"codes for no value left out by --missing",
       record(1, "-9999") + record(2) + record(3),
       {"--missing", "-9999"},
       ""},
      {"a code where the observation is missing",
       "1,-1,-9999,11.25,11.5\n" + record(2) + record(3),
       {},
       ""},
  };
  const std::vector<std::string> settings = {"--stations", "2",     "--interval",
                                             "daily",      "--csv", "t.csv"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool strict : {false, true}) {
      // A fresh directory for each run, since the run without --strict replaces the older table
      // that the strict run must leave whole.
      ScratchDir dir;
      dir.write("hyq.csv", c.hyq);
      // Older outputs are planted before the run; their text afterwards tells whether the run
      // wrote over them.
      dir.write("t.csv", "an older table\n");
      dir.write("vetra.txt", "an older report\n");
      std::vector<std::string> args = {"-yq"};
      if (strict) args.push_back("--strict");
      args.insert(args.end(), settings.begin(), settings.end());
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult run = run_binary(dir, "", args);
      // With nothing to warn of, --strict changes nothing, so those runs are held to the same
      // results. A warning alone leaves the status at 0, and the table is still replaced.
      if (!strict || c.warnings.empty()) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.warnings);
        EXPECT_NE(dir.read("t.csv"), "an older table\n");
        continue;
      }
      EXPECT_EQ(run.status, 1);
      // The column of NaN gives two lines, one for the values and one for the station without a
      // finite flow, so its message ends in "2 problems"; the other cases with a warning give one
      // line and the singular.
      const size_t problems = lines_of(c.warnings).size();
      EXPECT_EQ(run.err, c.warnings + "vetra: --strict: " + std::to_string(problems) +
                             (problems == 1 ? " problem" : " problems") +
                             " found in the input; no statistics written\n");
      // An emptied file would fail here as well, so the refusal has to leave both outputs
      // untouched, not just unfilled.
      EXPECT_EQ(dir.read("t.csv"), "an older table\n");
      EXPECT_EQ(dir.read("vetra.txt"), "an older report\n");
    }
  }
}

// In the log of many runs, every line of a run started with -C DIR names
// its files by DIR as given; the values of options stay as typed.
TEST(BrokenMembers, MessagesNameTheRunsFilesByItsDirectory) {
  struct Case {
    std::string line, directory, named;
  } cases[] = {
      {"hyq.csv, line 3: the file ends", "runs/27", "runs/27/hyq.csv, line 3: the file ends"},
      {"resin.csv: 2 simulated flows", "runs/27/", "runs/27/resin.csv: 2 simulated flows"},
      {"cannot open hyq.csv: No such file or directory", "/data/r1",
       "cannot open /data/r1/hyq.csv: No such file or directory"},
      {"vetra_config.txt ends before record 3", "r", "r/vetra_config.txt ends before record 3"},
      {"--csv vetra.txt would overwrite an output of the run", "r",
       "--csv vetra.txt would overwrite an output of the run"},
      {"cannot open out/hyq.csv: denied", "r", "cannot open out/hyq.csv: denied"},
      {"hyq.csvx, line 1", "r", "hyq.csvx, line 1"},
      {"hyq.csv, line 3", "", "hyq.csv, line 3"},
  };
  // The rows pin the edges: a directory ending in a slash gets no second one, an empty directory
  // changes nothing, the value of --csv stays as typed, and neither out/hyq.csv nor hyq.csvx
  // counts as the run's hyq.csv.
  for (const Case& c : cases) EXPECT_EQ(with_run_directory(c.line, c.directory), c.named);

  ScratchDir dir;
  ::mkdir(dir.file("member").c_str(), 0777);
  // Two whole records and a cut one: the run can still end with status 0, and its warning has to
  // name the file.
  dir.write("member/hyq.csv", record(1) + record(2) + "3,3.5,3");
  const std::vector<std::string> args = {"-C", "member",     "-yq",  "--stations",
                                         "2",  "--interval", "daily"};
  const RunResult run = run_binary(dir, "", args);
  EXPECT_EQ(run.status, 0);
  // rfind from position 0 can match at the start alone, so this tests that standard error begins
  // with the text.
  EXPECT_EQ(run.err.rfind("vetra: warning: member/hyq.csv, line 3: the file ends inside", 0), 0u)
      << run.err;
  ::unlink(dir.file("member/hyq.csv").c_str());
  // The same arguments with the file gone: the failure to open names the file by its directory
  // too, and ends the run with status 1.
  const RunResult missing = run_binary(dir, "", args);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vetra: cannot open member/hyq.csv: No such file or directory\n");
}

}  // namespace
}  // namespace vetra::testing
