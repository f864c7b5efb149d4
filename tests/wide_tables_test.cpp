// --observed FILE --simulated FILE: two wide tables, matched by name or by
// position, must give the table of a run on hyq.csv holding the same pairs;
// what they do not match in is a warning naming it.

#include "input/wide_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

// Checks the joining of two wide tables at two levels. The first test calls interleave_tables
// directly and compares the records text, the names found on one side only and the count of
// differing times. The second runs the program on files holding the same numbers and compares its
// CSV, exit status and error text with those expected from a reference run on hyq.csv. That
// reference must succeed first, since the later comparisons rest on its table.
TEST(WideTables, TheTablesBecomeTheRecordsOfHyq) {
  struct Case {
    std::string observed, simulated, records;
    std::vector<std::string> only_observed, only_simulated;
    // Points whose times differ between the tables. In the third case the second rows carry times
    // 2 and 3, which gives 1, and the record keeps the observed time 2.
    int64_t mismatches;
  } cases[] = {
      {"t,A,B\n1,1.5,3\n2,2.5,5\n",
       "t,B,A\n1,4,1.25\n2,4.5,2\n",
       "time,A_obs,A_sim,B_obs,B_sim\n1,1.5,1.25,3,4\n2,2.5,2,5,4.5\n",
       {},
       {},
       0},
      {"t,A,B\r\n1,1.5,3\r\n",
       "t,A,C\n1,1.25,7\n",
       "time,A_obs,A_sim\n1,1.5,1.25\n",
       {"B"},
       {"C"},
       0},
      {"1,1.5,3\n2,2.5,5\n", "1,1.25,4\n3,2,4.5\n", "1,1.5,1.25,3,4\n2,2.5,2,5,4.5\n", {}, {}, 1},
      {"t,\"a,b\"\n1,1\n", "t,\"a,b\"\n1,2\n", "time,\"a,b_obs\",\"a,b_sim\"\n1,1,2\n", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observed);
    const InterleavedTables found = interleave_tables(c.observed, c.simulated);
    EXPECT_EQ(found.records, c.records);
    EXPECT_EQ(found.only_observed, c.only_observed);
    EXPECT_EQ(found.only_simulated, c.only_simulated);
    EXPECT_EQ(found.time_mismatches, c.mismatches);
  }
}

// Holds the same pairs as kObserved and kSimulated below, so a number changed here must change
// there too, or the table comparisons fail.
const std::string kHyq =
    "Date,A_obs,A_sim,B_obs,B_sim\n"
    "20110701,1.5,1.25,10,9.5\n20110702,2.5,2.0,11,12\n20110703,3.0,2.75,12.5,12\n"
    "20110704,2.0,2.5,9,8.25\n";
const std::string kObserved =
    "Date,A,B\n20110701,1.5,10\n20110702,2.5,11\n20110703,3.0,12.5\n20110704,2.0,9\n";
const std::string kSimulated =
    "Date,B,A\n20110701,9.5,1.25\n20110702,12,2.0\n20110703,12,2.75\n20110704,8.25,2.5\n";

// Lines without their first (the header).
std::string without_header(const std::string& text) { return text.substr(text.find('\n') + 1); }

TEST(WideTables, TheTablesGiveTheTableOfHyq) {
  ScratchDir reference;
  reference.write("hyq.csv", kHyq);
  const std::vector<std::string> settings = {"-yq", "--interval", "daily", "--csv", "t.csv"};
  std::vector<std::string> given = settings;
  // Only the reference run gets these: hyq.csv has two pairs of columns and one header line to
  // pass over. The runs on two tables give neither option.
  given.insert(given.end(), {"--stations", "2", "--skip", "1"});
  ASSERT_EQ(run_binary(reference, "", given).status, 0);
  const std::string table = reference.read("t.csv");

  // The warnings quote the file names as given, so this text must agree with the names written and
  // passed in the loop below.
  const std::string both = "vetra: warning: --observed o.csv and --simulated s.csv: ";
  struct Case {
    const char* what;
    std::string observed, simulated;
    int status;
    std::string err;
  } cases[] = {
      {"matched by name", kObserved, kSimulated, 0, ""},
      {"a name in one table only", kObserved,
       "Date,B,A,C\n20110701,9.5,1.25,1\n20110702,12,2.0,1\n20110703,12,2.75,1\n"
       "20110704,8.25,2.5,1\n",
       0, both + "'C' is only in the simulated table, and left out\n"},
      {"times that differ", kObserved,
       "Date,B,A\n20110701,9.5,1.25\n20110702,12,2.0\n20110705,12,2.75\n20110706,8.25,2.5\n", 0,
       both + "the times of 2 points differ, the first at point 3: '20110703' observed, "
              "'20110705' simulated\n"},
      {"no station in both", "Date,X\n20110701,1\n", "Date,Y\n20110701,1\n", 2,
       "vetra: --observed o.csv and --simulated s.csv: no station is in both tables\n"
       "Try 'vetra --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so a t.csv left by an earlier case cannot stand in for one this run
    // failed to write.
    ScratchDir dir;
    dir.write("o.csv", c.observed);
    dir.write("s.csv", c.simulated);
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--observed", "o.csv", "--simulated", "s.csv"});
    const RunResult run = run_binary(dir, "", args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // Cases that only warn must still give the reference table: an extra station C is dropped, and
    // points with differing times stay paired by their order. The case with status 2 has no table
    // to compare.
    if (c.status == 0) {
      // The names are those of the tables, the statistics those of hyq.csv.
      EXPECT_EQ(dir.read("t.csv"), table);
    }
  }

  // Either table from standard input.
  for (const bool observed_in : {true, false}) {
    SCOPED_TRACE(observed_in ? "--observed -" : "--simulated -");
    ScratchDir dir;
    // Only one table goes to disk; the other is handed to the run as its standard input.
    dir.write(observed_in ? "s.csv" : "o.csv", observed_in ? kSimulated : kObserved);
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--observed", observed_in ? "-" : "o.csv", "--simulated",
                             observed_in ? "s.csv" : "-"});
    const RunResult run = run_binary(dir, observed_in ? kObserved : kSimulated, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("t.csv"), table);
  }
  {
    ScratchDir dir;
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--observed", "-", "--simulated", "-"});
    const RunResult run = run_binary(dir, kObserved, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "vetra: --observed - and --simulated -: standard input holds one of the files, not "
              "both\nTry 'vetra --help' for more information.\n");
  }

  // Without header lines, by position: the table of hyq.csv without its
  // header, whose locations have no names.
  ScratchDir bare_reference;
  bare_reference.write("hyq.csv", without_header(kHyq));
  std::vector<std::string> bare = settings;
  // No --skip here, unlike the first reference: without a header, skipping a line would lose the
  // first point.
  bare.insert(bare.end(), {"--stations", "2"});
  ASSERT_EQ(run_binary(bare_reference, "", bare).status, 0);
  ScratchDir dir;
  dir.write("o.csv", without_header(kObserved));
  // Written out in the order A,B instead of being cut from kSimulated, whose B,A order would pair
  // the wrong columns once there are no names to match by.
  dir.write("s.csv", "20110701,1.25,9.5\n20110702,2.0,12\n20110703,2.75,12\n20110704,2.5,8.25\n");
  std::vector<std::string> args = settings;
  args.insert(args.end(), {"--observed", "o.csv", "--simulated", "s.csv"});
  const RunResult run = run_binary(dir, "", args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("t.csv"), bare_reference.read("t.csv"));
}

}  // namespace
}  // namespace vetra::testing
