// --interval without --stations: the stations counted from the header line
// of hyq.csv, each pair of columns an observed and a simulated flow. The
// run must give the table of the same run given --stations and --skip 1; a
// header that does not pair up is refused, naming what it cannot pair.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "input/column_names.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

TEST(HeaderStations, TheColumnsOfAHeaderPairUpTwoByTwo) {
  struct Case {
    std::string line;
    int32_t pairs;
    std::vector<std::string> unpaired;
    bool odd, numbers;
  } cases[] = {
      {"Date,A_obs,A_sim,B_obs,B_sim", 2, {}, false, false},
      {"t,obs_up,sim_up", 1, {}, false, false},
      {"t,Up.Obs,Up.SIM,Down.obs,Down.sim", 2, {}, false, false},
      {"Date,Q1obs,Q1sim,Q2OBS,Q2SIM,Q3obs,Q3sim", 3, {}, false, false},
      {"time Qobs Qsim", 1, {}, false, false},
      {"Date,A_sim,A_obs", 0, {"A_sim", "A_obs"}, false, false},
      {"Date,A_obs,A_sim,A_obs,B_sim", 0, {"A_obs", "B_sim"}, false, false},
      {"Date,A_obs,A_sim,C_obs", 0, {"C_obs"}, true, false},
      {"Date,flow,sim", 0, {"flow", "sim"}, false, false},
      {"20110701,1.5,1.25", 0, {}, false, true},
      {"Date", 0, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const HeaderPairs found = header_pairs(c.line);
    EXPECT_EQ(found.pairs, c.pairs);
    EXPECT_EQ(found.unpaired, c.unpaired);
    EXPECT_EQ(found.odd, c.odd);
    EXPECT_EQ(found.numbers, c.numbers);
  }
}

// Two stations over five days, under `header`.
std::string flows_under(const std::string& header) {
  return header +
         "\n20110701,1.5,1.25,10,9.5\n20110702,2.5,2.0,11,12\n20110703,3.0,2.75,12.5,12\n"
         "20110704,2.0,2.5,9,8.25\n20110705,1.75,1.5,8,8.5\n";
}

const std::string kRefusal =
    "vetra: --interval without --stations counts the stations from the "
    "header of ";
const std::string kTryHelp = "; give --stations N\nTry 'vetra --help' for more information.\n";

TEST(HeaderStations, TheHeaderGivesTheStationsOfARunGivenTheInterval) {
  struct Case {
    std::string header;
    std::vector<std::string> args;  // besides -yq --interval daily --csv t.csv
    std::string err;                // empty: the run succeeds
  } cases[] = {
      {"Date,A_obs,A_sim,B_obs,B_sim", {}, ""},
      {"Date,obs_A,sim_A,obs_B,sim_B", {}, ""},
      {"Date,a.OBS,a.SIM,b.Obs,b.Sim", {}, ""},
      {"Date,Q1obs,Q1sim,Q2obs,Q2sim", {}, ""},
      {"Date,A_obs,A_sim,B_obs,B_sim", {"-C", "run"}, ""},
      {"Date,A_obs,A_sim,B_obs,B_sim", {"--hyq", "f.csv"}, ""},
      {"Date,A_obs,B_sim,B_obs,A_sim",
       {},
       kRefusal +
           "hyq.csv, but its columns do not pair up as observed and simulated flows: cannot "
           "pair 'A_obs', 'B_sim', 'B_obs', 'A_sim'" +
           kTryHelp},
      {"Date,A_obs,A_sim,B_obs,B_sim,C_obs",
       {"-C", "run"},
       kRefusal +
           "run/hyq.csv, but its columns do not pair up as observed and simulated flows: "
           "cannot pair 'C_obs' (the last column has none after it)" +
           kTryHelp},
      {"20110630,1,1,1,1",
       {"--hyq", "f.csv"},
       kRefusal +
           "f.csv, but its line 1 is no header (a time column, then an observed and a "
           "simulated column per station, such as Q1_obs,Q1_sim)" +
           kTryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string flows = flows_under(c.header);
    ScratchDir given;
    given.write("hyq.csv", flows);
    const RunResult reference = run_binary(
        given, "",
        {"-yq", "--stations", "2", "--interval", "daily", "--skip", "1", "--csv", "t.csv"},
        {"SOURCE_DATE_EPOCH=0"});
    ASSERT_EQ(reference.status, 0) << reference.err;

    ScratchDir dir;
    ::mkdir(dir.file("run").c_str(), 0777);
    std::vector<std::string> args = {"-yq", "--interval", "daily", "--csv", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const bool in_run = c.args.size() == 2 && c.args[0] == "-C";
    const bool renamed = c.args.size() == 2 && c.args[0] == "--hyq";
    const std::string prefix = in_run ? "run/" : "";
    dir.write(prefix + (renamed ? "f.csv" : "hyq.csv"), flows);
    dir.write(prefix + "vetra.txt", "an older report\n");
    const RunResult run = run_binary(dir, "", args, {"SOURCE_DATE_EPOCH=0"});
    EXPECT_EQ(run.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(dir.read(prefix + "t.csv"), given.read("t.csv"));
      EXPECT_EQ(dir.read(prefix + "vetra.txt"), given.read("vetra.txt"));
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_FALSE(dir.exists(prefix + "t.csv"));
      EXPECT_EQ(dir.read(prefix + "vetra.txt"), "an older report\n");
    }
  }
}

// --skip given beside the counted stations is kept: the header is line 1,
// the records from line 3 on.
TEST(HeaderStations, AGivenSkipIsKept) {
  const std::string flows = flows_under("Date,A_obs,A_sim,B_obs,B_sim");
  ScratchDir given, counted;
  given.write("hyq.csv", flows);
  counted.write("hyq.csv", flows);
  ASSERT_EQ(
      run_binary(given, "",
                 {"-yq", "--stations", "2", "--interval", "daily", "--skip", "2", "--csv", "t.csv"})
          .status,
      0);
  ASSERT_EQ(run_binary(counted, "", {"-yq", "--interval", "daily", "--skip", "2", "--csv", "t.csv"})
                .status,
            0);
  EXPECT_EQ(counted.read("t.csv"), given.read("t.csv"));
  EXPECT_NE(counted.read("t.csv").find("\n2,station,4,"), std::string::npos);
}

// Beside a vetra_config.txt, --interval replaces its interval alone, as it
// always did: the stations are the file's, not the header's.
TEST(HeaderStations, ASettingsFileKeepsItsStations) {
  ScratchDir dir;
  dir.write("hyq.csv", flows_under("Date,A_obs,A_sim,B_obs,B_sim"));
  dir.write("vetra_config.txt", "1\n0\n2\n1 30000\n");
  const RunResult run = run_binary(dir, "", {"-yq", "--interval", "daily", "--csv", "t.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(dir.read("t.csv")).size(), 2u);  // the header and station 1
}

}  // namespace
}  // namespace vetra::testing
