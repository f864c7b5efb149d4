// --hyq FILE and --resin FILE: the series read from other files, or from
// standard input, must give the table a run on hyq.csv and resin.csv with
// the same bytes gives, and every line of the run must name the files as
// the command line does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report/read_messages.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// 2 stations under a header line, and 1 reservoir, over 6 days; the
// stations' file has a broken last line, which the reading warns of.
const std::string kFlows =
    "Date,A_obs,A_sim,B_obs,B_sim\n"
    "20110701,1.5,1.25,10,9.5\n"
    "20110702,2.5,2.0,11,12\n"
    "20110703,3.0,2.75,12.5,12\n"
    "20110704,2.0,2.5,9,8.25\n"
    "20110705,1.75,1.5,8,8.5\n"
    "20110706,1.25,1.0,7.5,7\n"
    "x\n";
// There is no header line here, unlike in kFlows, although kSettings skips 1: the skip is for the
// stations' file, and the first line below already holds a data point.
const std::string kInflows =
    "20110701,4,3.5\n"
    "20110702,5,5.5\n"
    "20110703,6,5.25\n"
    "20110704,5.5,5\n"
    "20110705,4.5,4.75\n"
    "20110706,4,4.25\n";

// Each case appends its own arguments to these. The runs write their table to stats.csv, which is
// what the cases compare.
const std::vector<std::string> kSettings = {"-yq", "--stations", "2",        "--reservoirs",
                                            "1",   "--interval", "daily",    "--skip",
                                            "1",   "--csv",      "stats.csv"};

// The warning of the broken line, naming the stations' file so.
std::string broken_line_warning(const std::string& file) {
  // The numbers follow from kFlows: 1 header line and 6 data lines put the broken line at 8. Any
  // change to kFlows must be carried over here.
  return "vetra: warning: " + file +
         ", line 8: field 1 is 'x', not a number: the reading stopped there, after 6 data "
         "points; the statistics leave out the rest of the file\n";
}

// Calls with_run_directory() directly, without running the binary: each message is written with
// the names hyq.csv and resin.csv and must come back with the names the user gave.
TEST(SeriesFileOptions, MessagesNameTheFilesAsTheCommandLineDoes) {
  // One relative and one absolute path, since the directory goes only before the relative one:
  // with "runs/7" they become runs/7/in/flows.csv and /abs/inflows.csv.
  const SeriesFileNames renamed{"in/flows.csv", "/abs/inflows.csv"};
  // A file given as - is called standard input and takes no directory: with "r", one message turns
  // into r/resin.csv and standard input side by side.
  const SeriesFileNames piped{"-", ""};
  // The last two rows hold what must stay: hyq.csv as the value of --csv is the user's own word,
  // and hyq.csvx merely starts like a series file, while vetra.txt beside it does get the
  // directory.
  struct Case {
    std::string line, directory;
    SeriesFileNames inputs;
    std::string named;
  } cases[] = {
      {"hyq.csv, line 3: x", "", renamed, "in/flows.csv, line 3: x"},
      {"hyq.csv, line 3: x", "runs/7", renamed, "runs/7/in/flows.csv, line 3: x"},
      {"resin.csv: 2 simulated flows", "runs/7", renamed, "/abs/inflows.csv: 2 simulated flows"},
      {"cannot open hyq.csv: No such file or directory", "", piped,
       "cannot open standard input: No such file or directory"},
      {"resin.csv, line 2, hyq.csv holds 3", "r", piped,
       "r/resin.csv, line 2, standard input holds 3"},
      {"--csv hyq.csv would overwrite an input of the run", "", renamed,
       "--csv hyq.csv would overwrite an input of the run"},
      {"vetra.txt and hyq.csvx", "r", renamed, "r/vetra.txt and hyq.csvx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_run_directory(c.line, c.directory, c.inputs), c.named) << c.line;
}

// One reference run under the default names supplies the expected table; every case then runs in
// its own directory and must either reproduce that table byte for byte or fail without leaving
// one.
TEST(SeriesFileOptions, RenamedFilesGiveTheTableOfHyqAndResin) {
  ScratchDir reference;
  reference.write("hyq.csv", kFlows);
  reference.write("resin.csv", kInflows);
  const RunResult legacy = run_binary(reference, "", kSettings);
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  // The exact warning shows that the reference run read all 6 points and stopped at the broken
  // line, so its table is fit to compare with.
  ASSERT_EQ(legacy.err, broken_line_warning("hyq.csv"));
  const std::string table = reference.read("stats.csv");

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written in the scratch directory
    std::vector<std::string> args;                           // after kSettings
    std::string input;                                       // standard input
    // 0 for a finished run, 1 when a file is missing or would be overwritten, 2 when the options
    // contradict each other.
    int status;
    std::string err;  // "@" for the absolute path of the scratch directory
  } cases[] = {
      {"both renamed",
       {{"f.csv", kFlows}, {"r.csv", kInflows}},
       {"--hyq", "f.csv", "--resin", "r.csv"},
       "",
       0,
       broken_line_warning("f.csv")},
      {"the stations' file renamed, resin.csv kept",
       {{"sub/f.csv", kFlows}, {"resin.csv", kInflows}},
       {"--hyq=sub/f.csv"},
       "",
       0,
       broken_line_warning("sub/f.csv")},
      {"stations on standard input",
       {{"resin.csv", kInflows}},
       {"--hyq", "-"},
       kFlows,
       0,
       broken_line_warning("standard input")},
      {"reservoirs on standard input",
       {{"f.csv", kFlows}},
       {"--hyq", "f.csv", "--resin", "-"},
       kInflows,
       0,
       broken_line_warning("f.csv")},
      {"in a directory given with -C",
       {{"run/f.csv", kFlows}, {"run/r.csv", kInflows}},
       {"-C", "run", "--hyq", "f.csv", "--resin", "r.csv"},
       "",
       0,
       broken_line_warning("run/f.csv")},
      {"an absolute path with -C",
       {{"f.csv", kFlows}, {"run/r.csv", kInflows}},
       {"-C", "run", "--hyq", "@/f.csv", "--resin", "r.csv"},
       "",
       0,
       broken_line_warning("@/f.csv")},
      {"both on standard input",
       {{"hyq.csv", kFlows}, {"resin.csv", kInflows}},
       {"--hyq", "-", "--resin", "-"},
       kFlows,
       2,
       "vetra: --hyq - and --resin -: standard input holds one of the files, not both\n"
       "Try 'vetra --help' for more information.\n"},
      {"a renamed file that is missing",
       {{"hyq.csv", kFlows}, {"resin.csv", kInflows}},
       {"--hyq", "f.csv"},
       "",
       1,
       "vetra: cannot open f.csv: No such file or directory\n"},
      {"a renamed file missing under -C",
       {{"run/hyq.csv", kFlows}, {"run/r.csv", kInflows}},
       {"-C", "run", "--resin", "nope.csv"},
       "",
       1,
       "vetra: cannot open run/nope.csv: No such file or directory\n"},
      {"a table over the renamed input",
       {{"f.csv", kFlows}, {"resin.csv", kInflows}},
       {"--hyq", "f.csv", "--html", "f.csv"},
       "",
       1,
       "vetra: --html f.csv would overwrite an input of the run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that a stats.csv found after the run can only come from
    // that run. The subdirectories are made before the files, as names like sub/f.csv lie within
    // them.
    ScratchDir dir;
    ::mkdir(dir.file("sub").c_str(), 0777);
    ::mkdir(dir.file("run").c_str(), 0777);
    for (const auto& [name, content] : c.files) dir.write(name, content);
    std::vector<std::string> args = with(kSettings, c.args);
    // The scratch path is known only now. In an argument @ counts only as the first character, so
    // @/f.csv becomes the directory's path followed by /f.csv.
    for (std::string& arg : args)
      if (arg.starts_with("@")) arg = dir.path() + arg.substr(1);
    std::string err = c.err;
    // In the expected message @ stands in mid-text, so the whole string is searched, one
    // replacement a pass.
    for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, dir.path());
    const RunResult run = run_binary(dir, c.input, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, err);
    // Matches only a whole argument equal to run, which here is the value of -C; the table's
    // relative name is then taken from that directory.
    const bool in_run = std::find(args.begin(), args.end(), "run") != args.end();
    const std::string written = in_run ? "run/stats.csv" : "stats.csv";
    if (c.status == 0) {
      EXPECT_EQ(dir.read(written), table);
    } else {
      // A refused run must not leave a table behind, not even a partial one.
      EXPECT_FALSE(dir.exists(written));
    }
  }
}

// A table may not take the place of a series file, whatever its name; the
// file named hyq.csv is no input when --hyq names another.
TEST(SeriesFileOptions, TablesMayNotOverwriteTheInputsWhateverTheirNames) {
  // The second row spells the same file in two ways, f.csv and ./f.csv, and must still be refused.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--resin", "r.csv", "--csv", "r.csv"},
       "vetra: --csv r.csv would overwrite an input of the run\n"},
      {{"--hyq", "f.csv", "--csv", "./f.csv"},
       "vetra: --csv ./f.csv would overwrite an input of the run\n"},
      {{"--hyq", "f.csv", "--csv", "hyq.csv"}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Cuts the final "x\n", the broken line, so that the accepted run has no warning and its
    // expected err can be empty.
    dir.write("f.csv", kFlows.substr(0, kFlows.size() - 2));
    dir.write("hyq.csv", "an older file\n");
    dir.write("r.csv", kInflows);
    // Read by the cases that give no --resin.
    dir.write("resin.csv", kInflows);
    // Built without kSettings because each case brings its own --csv.
    std::vector<std::string> args = {"-yq",   "--stations", "2", "--reservoirs", "1", "--interval",
                                     "daily", "--skip",     "1"};
    args = with(args, c.args);
    const RunResult run = run_binary(dir, "", args);
    EXPECT_EQ(run.err, c.err);
    // An empty expected message doubles as the mark of a run that succeeds.
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    if (!c.err.empty()) {
      // In the first case r.csv is both input and target, so its unchanged bytes show that the
      // refusal came before any writing.
      EXPECT_EQ(dir.read("r.csv"), kInflows);
    }
  }
}

}  // namespace
}  // namespace vetra::testing
