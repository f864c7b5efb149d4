// --long FILE: a long table, one row per station and time in any order,
// must give every output of a run on the hyq.csv that holds the same pairs
// in time order; a repeated station and time is a warning, a table that
// cannot be read fails the run naming the line.

#include "input/long_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

// Each case goes through interleave_long_table in memory, with no run of the tool, and is held to
// the exact text of the records, so order, quoting and the spelling of the values all count.
TEST(LongTable, TheRowsBecomeTheRecordsOfHyqInTimeOrder) {
  struct Case {
    const char* what;
    std::string table;
    // Empty braces leave the default column names, which the headers with location, time, obs and
    // sim meet in whatever order they stand.
    LongColumns columns;
    // The records in the layout of hyq.csv: a time column, then an observed and a simulated column
    // per station. It is empty, and not compared, where bad_line is not 0.
    std::string records;
    int64_t duplicates, bad_line;
  } cases[] = {
      {"stations in order of first appearance, times sorted",
       "location,time,obs,sim\nB,2,5,6\nA,1,1,2\nA,2,3,4\nB,1,7,8\n",
       {},
       "time,B_obs,B_sim,A_obs,A_sim\n1,7,8,1,2\n2,5,6,3,4\n",
       0,
       0},
      {"a time one station lacks is empty for it, other columns passed over",
       "x,sim,time,obs,location\n0,2,1,1,A\n0,4,3,3,A\n0,6,2,5,B\n",
       {},
       "time,A_obs,A_sim,B_obs,B_sim\n1,1,2,NaN,NaN\n2,NaN,NaN,5,6\n3,3,4,NaN,NaN\n",
       0,
       0},
      {"columns named otherwise, CR LF, quoted names, values as written",
       "gauge,date,q_obs,q_sim\r\n\"a,b\",2011-07-02,NA,1e3\r\n\"a,b\",2011-07-01,1.50,2\r\n",
       {"gauge", "date", "q_obs", "q_sim"},
       "time,\"a,b_obs\",\"a,b_sim\"\n2011-07-01,1.50,2\n2011-07-02,NA,1e3\n",
       0,
       0},
      {"dates and times with a blank, one time written two ways",
       "location,time,obs,sim\nA,2011-07-01 01:00:00,1,2\nB,2011-07-01T01:00,3,4\n"
       "A,2011-07-01 00:00:00,5,6\n",
       {},
       "time,A_obs,A_sim,B_obs,B_sim\n2011-07-01 00:00:00,5,6,NaN,NaN\n"
       "2011-07-01 01:00:00,1,2,3,4\n",
       0,
       0},
      {"a repeated station and time: the first row kept",
       "location,time,obs,sim\nA,1,1,2\nA,1,9,9\nA,2,3,4\nA,2,9,9\n",
       {},
       "time,A_obs,A_sim\n1,1,2\n2,3,4\n",
       2,
       0},
      {"a time that is none", "location,time,obs,sim\nA,1,1,2\nA,day 2,3,4\n", {}, "", 0, 3},
      {"dates after whole numbers",
       "location,time,obs,sim\nA,1,1,2\nA,2011-07-01,3,4\n",
       {},
       "",
       0,
       3},
      {"a short row", "location,time,obs,sim\nA,1,1\n", {}, "", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LongTable found = interleave_long_table(c.table, c.columns);
    // The failing cases have all their columns too, so what stops them is a row and not the
    // header.
    EXPECT_TRUE(found.absent_columns.empty());
    EXPECT_EQ(found.bad_line, c.bad_line);
    if (c.bad_line == 0) {
      EXPECT_EQ(found.records, c.records);
    }
    // This is checked for the failing tables as well, which are expected to count 0.
    EXPECT_EQ(found.duplicates, c.duplicates);
  }
  // A header alone is enough to find what is absent. The names station and value are not taken for
  // location and sim, and the two absent columns are expected in that order.
  const LongTable absent = interleave_long_table("station,time,obs,value\n", {});
  EXPECT_EQ(absent.absent_columns, (std::vector<std::string>{"location", "sim"}));
}

// Two stations, hourly, with a gap of each and a missing value of each
// kind: the hyq.csv written by hand and the same pairs as a long table in
// another order.
const std::string kHyq =
    "time,Tay_obs,Tay_sim,Dee_obs,Dee_sim\n"
    "2011-07-01 00:00:00,1.5,1.25,10,9.5\n"
    "2011-07-01 01:00:00,2.5,2.0,NaN,NaN\n"
    "2011-07-01 02:00:00,NA,2.75,12.5,12\n"
    "2011-07-01 03:00:00,2.0,2.5,-9999,8.25\n"
    "2011-07-01 04:00:00,NaN,NaN,11,10.5\n"
    "2011-07-01 05:00:00,3.25,3.0,9.75,10\n";
// Ten rows for the twelve pairs of kHyq: Dee at 01:00 and Tay at 04:00 have no row, where kHyq
// writes NaN,NaN. The first row must stay one of Tay, since stations take their columns in order
// of first appearance and a row of Dee in front would swap them.
const std::string kLong =
    "time,location,obs,sim\n"
    "2011-07-01 02:00:00,Tay,NA,2.75\n"
    "2011-07-01 05:00:00,Dee,9.75,10\n"
    "2011-07-01 00:00:00,Tay,1.5,1.25\n"
    "2011-07-01 03:00:00,Dee,-9999,8.25\n"
    "2011-07-01 01:00:00,Tay,2.5,2.0\n"
    "2011-07-01 00:00:00,Dee,10,9.5\n"
    "2011-07-01 04:00:00,Dee,11,10.5\n"
    "2011-07-01 02:00:00,Dee,12.5,12\n"
    "2011-07-01 03:00:00,Tay,2.0,2.5\n"
    "2011-07-01 05:00:00,Tay,3.25,3.0\n";

TEST(LongTable, EveryOutputIsThatOfTheSameHyq) {
  // SOURCE_DATE_EPOCH is the common convention for a fixed clock, so a date written to an output
  // cannot differ between the runs compared.
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=0"};
  // The data hold NA, NaN and -9999 side by side, so under either setting the tool meets values
  // that are not the marker it was given, and what it makes of them has to agree for both forms of
  // input.
  for (const char* missing : {"nan", "-9999"}) {
    SCOPED_TRACE(missing);
    const std::vector<std::string> settings = {"-y",    "--interval",    "hourly", "--missing",
                                               missing, "--csv",         "t.csv",  "--by",
                                               "month", "--periods-csv", "p.csv"};
    // The reference keeps a directory of its own and outlives the inner loop, because its files
    // are read again for both ways of giving the table.
    ScratchDir reference;
    reference.write("hyq.csv", kHyq);
    const RunResult expected = run_binary(reference, "", settings, epoch);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const bool from_input : {false, true}) {
      SCOPED_TRACE(from_input ? "--long -" : "--long FILE");
      ScratchDir dir;
      // With --long - the directory holds no table and no hyq.csv, so the pairs can come from
      // standard input alone.
      if (!from_input) dir.write("long.csv", kLong);
      const RunResult run =
          run_binary(dir, from_input ? kLong : "",
                     with(settings, {"--long", from_input ? "-" : "long.csv"}), epoch);
      EXPECT_EQ(run.status, 0);
      // Both streams are compared whole, so even a warning has to read the same as for hyq.csv.
      EXPECT_EQ(run.out, expected.out);
      EXPECT_EQ(run.err, expected.err);
      for (const char* file : {"t.csv", "p.csv", "vetra.txt", "vetra_means.csv"})
        EXPECT_EQ(dir.read(file), reference.read(file)) << file;
    }
  }
}

// Each case checks the exit status and the whole of standard error. In these cases status 2 goes
// with the closing line about --help, status 1 comes without it, and status 0 is a run that ends
// with a warning.
TEST(LongTable, WhatCannotBeReadIsSaid) {
  const std::vector<std::string> settings = {"-yq", "--interval", "daily", "--csv", "t.csv"};
  struct Case {
    const char* what;
    // Left empty where the options alone are at fault. No l.csv is written then, so the message
    // about the options has to come before one about a file that cannot be opened.
    std::string table;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a repeated station and time",
       "location,time,obs,sim\nA,1,1,2\nA,2,3,4\nA,1,5,6\n",
       {"--long", "l.csv"},
       0,
       "vetra: warning: --long l.csv, line 4: location 'A' at '1' again (line 2 gave it "
       "first, and is taken)\n"},
      {"the same under --strict",
       "location,time,obs,sim\nA,1,1,2\nA,2,3,4\nA,1,5,6\n",
       {"--long", "l.csv", "--strict"},
       1,
       "vetra: warning: --long l.csv, line 4: location 'A' at '1' again (line 2 gave it "
       "first, and is taken)\nvetra: --strict: 1 problem found in the input; no statistics "
       "written\n"},
      {"columns the header has not",
       "gauge,time,obs,sim\nA,1,1,2\n",
       {"--long", "l.csv"},
       2,
       "vetra: --long l.csv: its header line has no column 'location' (--long-columns names "
       "the columns of the location, the time, the observed and the simulated value)\n"
       "Try 'vetra --help' for more information.\n"},
      {"a time that is none",
       "location,time,obs,sim\nA,1,1,2\nA,July,3,4\n",
       {"--long", "l.csv"},
       1,
       "vetra: --long l.csv, line 3: the time 'July' is none (a whole number such as "
       "20110701, or a date such as 2011-07-01 or 2011-07-01 06:00)\n"},
      {"no row",
       "location,time,obs,sim\n",
       {"--long", "l.csv"},
       2,
       "vetra: --long l.csv: the table has no row of any station\n"
       "Try 'vetra --help' for more information.\n"},
      {"a value that is none, said of the records in time order",
       "location,time,obs,sim\nA,2,x,2\nA,1,1,2\n",
       {"--long", "l.csv"},
       0,
       "vetra: warning: l.csv (its rows in time order), line 3: field 2 is 'x', not a number: "
       "the reading stopped there, after 1 data point; the statistics leave out the rest of "
       "the file\n"},
      {"a table over it",
       "location,time,obs,sim\nA,1,1,2\n",
       {"--long", "l.csv", "--csv", "l.csv"},
       1,
       "vetra: --csv l.csv would overwrite an input of the run\n"},
      {"--stations beside it",
       "",
       {"--long", "l.csv", "--stations", "2"},
       2,
       "vetra: --long gives the stations: those of its rows, not --stations\n"
       "Try 'vetra --help' for more information.\n"},
      {"in place of --hyq",
       "",
       {"--long", "l.csv", "--hyq", "h.csv"},
       2,
       "vetra: --long is read in place of --hyq FILE\nTry 'vetra --help' for more information.\n"},
      {"columns but no table",
       "",
       {"--long-columns", "a,b,c,d"},
       2,
       "vetra: --long-columns names the columns of --long FILE, which is not given\n"
       "Try 'vetra --help' for more information.\n"},
      {"three columns",
       "",
       {"--long", "l.csv", "--long-columns", "a,b,c"},
       2,
       "vetra: --long-columns: four column names LOC,TIME,OBS,SIM, such as "
       "location,time,obs,sim, not 'a,b,c'\nTry 'vetra --help' for more information.\n"},
      {"standard input twice",
       "",
       {"--long", "-", "--resin", "-"},
       2,
       "vetra: --resin - and --long -: standard input holds one of the files, not both\n"
       "Try 'vetra --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.table.empty()) dir.write("l.csv", c.table);
    const RunResult run = run_binary(dir, "", with(settings, c.args));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
  // A table that is not there, named in the run directory of -C.
  {
    // The message is expected to give the name joined to the directory of -C, not the bare name
    // from the command line.
    ScratchDir dir;
    const RunResult run =
        run_binary(dir, "", with(settings, {"-C", dir.path(), "--long", "no.csv"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vetra: cannot open " + dir.path() + "/no.csv: No such file or directory\n");
  }
  // Without --interval.
  ScratchDir dir;
  // The shared settings are left out because they hold --interval. There is no l.csv here either,
  // so the absent interval has to be reported first.
  const RunResult run = run_binary(dir, "", {"--long", "l.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "vetra: --long needs the interval: --interval I\n"
            "Try 'vetra --help' for more information.\n");
}

}  // namespace
}  // namespace vetra::testing

namespace vetra::testing {
namespace {

// vetra.txt and the HTML report name no series file: a run that reads its
// series from elsewhere says nothing of hyq.csv in them, nor on the console,
// and the report's table of the run says where they were read from.
TEST(LongTable, NoOutputOfARunReadingElsewhereNamesHyq) {
  // The period starts at 01:00, one hour after the earliest time of each table, and has no end.
  const std::vector<std::string> settings = {
      "-y",       "--interval",        "hourly",   "--missing", "nan",  "--html", "r.html",
      "--period", "2011-07-01T01:00/", "--warmup", "1",         "--by", "month"};
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string read;  // what the report says the series were read from
  } cases[] = {
      {"--hyq", {"--hyq", "flows.csv"}, "--hyq flows.csv"},
      {"--observed",
       {"--observed", "o.csv", "--simulated", "s.csv"},
       "--observed o.csv and --simulated s.csv"},
      {"--long", {"--long", "long.csv"}, "--long long.csv"},
      {"--long -", {"--long", "-"}, "--long standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets all four input files but no hyq.csv, so a run that fell back on that name
    // would not find it.
    ScratchDir dir;
    dir.write("flows.csv", kHyq);
    dir.write("long.csv", kLong);
    // The pair of files must share their times and the station name, as each holds only one half
    // of every pair.
    dir.write("o.csv", "time,Tay\n2011-07-01 00:00,1\n2011-07-01 01:00,2\n2011-07-01 02:00,3\n");
    dir.write("s.csv", "time,Tay\n2011-07-01 00:00,1\n2011-07-01 01:00,3\n2011-07-01 02:00,2\n");
    // Only the case whose last argument is a dash gets the table on standard input; the others get
    // an empty one.
    const RunResult run =
        run_binary(dir, c.args.back() == "-" ? kLong : "", with(settings, c.args));
    // A failed run must end the test here, since the searches below for an absent name would also
    // succeed on empty text.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("hyq.csv"), std::string::npos);
    EXPECT_EQ(dir.read("vetra.txt").find("hyq.csv"), std::string::npos);
    const std::string report = dir.read("r.html");
    EXPECT_EQ(report.find("hyq.csv"), std::string::npos);
    // The whole table row is searched for, so the cell may hold nothing beside the expected words;
    // for a dash these are "standard input".
    EXPECT_NE(report.find("<tr><th>series read from</th><td>" + c.read + "</td></tr>"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vetra::testing
