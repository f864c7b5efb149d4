// The command line of whole runs of the built tool: -C, --yes, --quiet,
// --csv, SOURCE_DATE_EPOCH, VETRA_THREADS, and every way a bad command line or environment
// fails without touching the run's files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "expected.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using small_run::kConfig;
using small_run::kHyq;
using small_run::kResin;

// Standard error of a usage error: the problem, then where to read the usage.
std::string usage_error(const std::string& problem) {
  // Tests compare standard error with this text byte for byte, so both lines, the quotes around
  // the command and the final newline are part of what the tool must print.
  return "vetra: " + problem + "\nTry 'vetra --help' for more information.\n";
}

// A run directory with its inputs and the outputs of an earlier run.
void fill_run_dir(const ScratchDir& dir) {
  small_run::fill_run_dir(dir);
  // The small run's inputs get a marker table on top. A run that should leave vetra_stats.csv
  // alone must keep exactly these bytes, and a run that writes its table there must replace them.
  dir.write("vetra_stats.csv", "location,an earlier table\n");
}

// Takes a snapshot of a run directory as a map from name to bytes. Two snapshots are equal only
// when the same names exist with the same contents, so one comparison finds a changed file, a
// missing one and a leftover temporary alike.
std::map<std::string, std::string> contents(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) {
    struct stat info;
    // The mode is looked at only after stat succeeds, because info is uninitialised until then. A
    // directory, or a name that cannot be examined, gets a fixed placeholder: its presence is
    // compared, its contents are not.
    if (::stat(dir.file(name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files[name] = dir.read(name);
    else
      files[name] = "(not a file)";
  }
  return files;
}

// Sets SOURCE_DATE_EPOCH (or unsets it for a null value) for one scope.
class EpochSetting {
 public:
  // A null value and an empty one are different requests: null removes the variable, while ""
  // leaves it set with no text. The empty-epoch case of the bad input test depends on that
  // difference.
  explicit EpochSetting(const char* value) {
    // The old value is copied into a string before the environment is changed, since the pointer
    // from getenv may not outlive a later setenv or unsetenv.
    if (const char* old = std::getenv("SOURCE_DATE_EPOCH")) saved_ = old, had_ = true;
    if (value)
      ::setenv("SOURCE_DATE_EPOCH", value, 1);
    else
      ::unsetenv("SOURCE_DATE_EPOCH");
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
  // one case's epoch does not reach the next test in the same process.
  ~EpochSetting() {
    if (had_)
      ::setenv("SOURCE_DATE_EPOCH", saved_.c_str(), 1);
    else
      ::unsetenv("SOURCE_DATE_EPOCH");
  }

 private:
  std::string saved_;
  // Tells a variable that was set to an empty string from one that was not set at all; saved_ is
  // empty in both cases.
  bool had_ = false;
};

// Why a file cannot be created in `directory`, as the system says it.
std::string creation_refusal(const std::string& directory) {
  const std::string probe = directory + "/.probe";
  // O_EXCL makes the call fail if the name already exists, so the unlink below can only remove a
  // file that this very call created.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    // An empty string means that creation worked and the place is of no use as a read-only one.
    // The caller then tries another.
    return "";
  }
  // errno is read straight after the failed open, before another call can change it. The text is
  // the same strerror wording the tool is expected to print after the file name.
  return std::strerror(errno);
}

// Each case gets a fresh directory, is given its fault, and is run between two snapshots that must
// be equal. Status 2 goes with a command line that is wrong in itself, status 1 with a well-formed
// one that the files, the system or the environment refuse.
TEST(CommandLine, BadInputFailsAndLeavesEveryFileAsItWas) {
  ScratchDir probe;
  // Mode 0555 allows listing and entering but no new names. The directory belongs to a ScratchDir
  // declared outside the loop because the cases hold a path inside it until the test ends.
  ASSERT_EQ(::mkdir(probe.file("locked").c_str(), 0555), 0);
  // A place no file can be created in: a read-only directory, or for a user
  // whom permissions do not bind, sysfs.
  std::string locked = probe.file("locked");
  // The reason is asked of the system rather than written down, because it depends on the place: a
  // directory without write permission and sysfs need not give the same error. The expected
  // messages of the read-only cases are built from it.
  std::string refusal = creation_refusal(locked);
  if (refusal.empty()) {
    locked = "/sys";
    refusal = creation_refusal(locked);
  }
  // Without a refusing place the expected messages would end in an empty reason and the read-only
  // cases would prove nothing, so the test stops here.
  ASSERT_FALSE(refusal.empty()) << "no read-only place to try";

  // What is done to the filled run directory before the run: nothing, the settings file removed,
  // the settings cut after two records, a regular file named plain added, or a directory named
  // tables added.
  enum class Setup { kComplete, kNoConfig, kShortConfig, kRegularFile, kCsvDirectory };
  struct Case {
    const char* what;
    Setup setup;
    std::vector<std::string> args;
    const char* epoch;  // SOURCE_DATE_EPOCH, unset when null
    int status;
    std::string err;   // the whole of standard error
    bool report_kept;  // vetra.txt as it was (every run given options that fails keeps it)
  } cases[] = {
      {"-C to a missing directory",
       Setup::kComplete,
       {"-C", "nowhere", "-y"},
       nullptr,
       1,
       "vetra: cannot open directory nowhere: No such file or directory\n",
       true},
      {"-C to a regular file",
       Setup::kRegularFile,
       {"--directory=plain", "-y"},
       nullptr,
       1,
       "vetra: cannot open directory plain: Not a directory\n",
       true},
      {"--yes without settings",
       Setup::kNoConfig,
       {"--yes"},
       nullptr,
       1,
       "vetra: --yes needs the settings in vetra_config.txt, which does not exist\n",
       true},
      {"--yes with settings that end early",
       Setup::kShortConfig,
       {"-y", "--csv", "vetra_stats.csv"},
       nullptr,
       1,
       "vetra: vetra_config.txt ends before record 3 (the interval)\n Normal ending\n",
       true},
      {"--csv naming a directory",
       Setup::kCsvDirectory,
       {"-y", "--csv", "tables"},
       nullptr,
       1,
       "vetra: cannot open tables: Is a directory\n",
       true},
      {"--csv in a missing directory",
       Setup::kComplete,
       {"-yq", "--csv=no/such/t.csv"},
       nullptr,
       1,
       "vetra: cannot open no/such/t.csv: No such file or directory\n",
       true},
      {"--csv in a read-only place",
       Setup::kComplete,
       {"-y", "--csv", locked + "/t.csv"},
       nullptr,
       1,
       "vetra: cannot open " + locked + "/t.csv: " + refusal + "\n",
       true},
      // /proc says ENOENT to a new name in it, beside files that are there.
      {"--csv of a file of /proc",
       Setup::kComplete,
       {"-y", "--csv", "/proc/version"},
       nullptr,
       1,
       "vetra: cannot open /proc/version: its directory takes no new files (the output is "
       "written to a new file beside it, then renamed over it)\n",
       true},
      {"--csv of a new file in /proc",
       Setup::kComplete,
       {"-yq", "--csv", "/proc/t.csv"},
       nullptr,
       1,
       "vetra: cannot open /proc/t.csv: its directory takes no new files (the output is written "
       "to a new file beside it, then renamed over it)\n",
       true},
      {"--csv without a value",
       Setup::kComplete,
       {"-y", "--csv"},
       nullptr,
       2,
       usage_error("option '--csv' needs a value"),
       true},
      {"--csv with an empty value",
       Setup::kComplete,
       {"-y", "--csv="},
       nullptr,
       2,
       usage_error("option '--csv' needs a file name"),
       true},
      {"-C without a value",
       Setup::kComplete,
       {"-yC"},
       nullptr,
       2,
       usage_error("option '-C' needs a value"),
       true},
      {"an unknown long option",
       Setup::kComplete,
       {"-y", "--bogus"},
       nullptr,
       2,
       usage_error("unknown option '--bogus'"),
       true},
      {"an unknown short option",
       Setup::kComplete,
       {"-yx"},
       nullptr,
       2,
       usage_error("unknown option '-x'"),
       true},
      {"an operand after --",
       Setup::kComplete,
       {"--", "-y"},
       nullptr,
       2,
       usage_error("unexpected argument '-y'"),
       true},
      {"--html naming a directory",
       Setup::kCsvDirectory,
       {"-y", "--html", "tables"},
       nullptr,
       1,
       "vetra: cannot open tables: Is a directory\n",
       true},
      {"--html in a missing directory",
       Setup::kComplete,
       {"-yq", "--html=no/such/r.html"},
       nullptr,
       1,
       "vetra: cannot open no/such/r.html: No such file or directory\n",
       true},
      {"--html in a read-only place",
       Setup::kComplete,
       {"-y", "--csv", "t.csv", "--html", locked + "/r.html"},
       nullptr,
       1,
       "vetra: cannot open " + locked + "/r.html: " + refusal + "\n",
       true},
      {"--html of a file of /proc",
       Setup::kComplete,
       {"-y", "--html", "/proc/version"},
       nullptr,
       1,
       "vetra: cannot open /proc/version: its directory takes no new files (the output is "
       "written to a new file beside it, then renamed over it)\n",
       true},
      {"--html without a value",
       Setup::kComplete,
       {"-y", "--html"},
       nullptr,
       2,
       usage_error("option '--html' needs a value"),
       true},
      {"--html with an empty value",
       Setup::kComplete,
       {"-y", "--html="},
       nullptr,
       2,
       usage_error("option '--html' needs a file name"),
       true},
      {"SOURCE_DATE_EPOCH empty",
       Setup::kComplete,
       {"-y"},
       "",
       1,
       "vetra: SOURCE_DATE_EPOCH is not a number of seconds: \n",
       true},
      {"SOURCE_DATE_EPOCH negative",
       Setup::kComplete,
       {"-y"},
       "-1",
       1,
       "vetra: SOURCE_DATE_EPOCH is not a number of seconds: -1\n",
       true},
      {"SOURCE_DATE_EPOCH with a sign",
       Setup::kComplete,
       {"-y"},
       "+5",
       1,
       "vetra: SOURCE_DATE_EPOCH is not a number of seconds: +5\n",
       true},
      {"SOURCE_DATE_EPOCH with letters",
       Setup::kComplete,
       {"-y"},
       "12ab",
       1,
       "vetra: SOURCE_DATE_EPOCH is not a number of seconds: 12ab\n",
       true},
      {"SOURCE_DATE_EPOCH beyond 64 bits",
       Setup::kComplete,
       {"-y"},
       "18446744073709551616",
       1,
       "vetra: SOURCE_DATE_EPOCH is out of range (after the year 9999): 18446744073709551616\n",
       true},
      {"SOURCE_DATE_EPOCH beyond a year's range",
       Setup::kComplete,
       {"-y"},
       "9223372036854775807",
       1,
       "vetra: SOURCE_DATE_EPOCH is out of range (after the year 9999): 9223372036854775807\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fill_run_dir(dir);
    if (c.setup == Setup::kNoConfig) ::unlink(dir.file("vetra_config.txt").c_str());
    // Only the station and reservoir counts are left. The third record is therefore the first one
    // missing, which is why the expected message names record 3, the interval.
    if (c.setup == Setup::kShortConfig) dir.write("vetra_config.txt", "2\n1\n");
    if (c.setup == Setup::kRegularFile) dir.write("plain", "not a directory\n");
    if (c.setup == Setup::kCsvDirectory) {
      ASSERT_EQ(::mkdir(dir.file("tables").c_str(), 0755), 0);
    }
    // Taken after the fault is set up, so that plain, tables or the shortened settings count as
    // the state to be kept.
    const std::map<std::string, std::string> before = contents(dir);

    // Must be in place before the run starts, and lasts until the end of this iteration, when the
    // destructor puts the outer value back.
    EpochSetting epoch(c.epoch);
    // Standard input offers a "y" in every case. A run that wrongly stopped to ask would thus go
    // on and show itself in its output or files instead of waiting.
    RunResult result = run_binary(dir, "y\n", c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    // A usage error has to be found before the run prints its first console line, so nothing at
    // all may appear on standard output.
    if (c.status == 2) {
      EXPECT_EQ(result.out, "");
    }
    // This failure comes while the settings are being read, after console output has begun. The
    // legacy end-of-data line is still expected, but with --yes the question about keeping the
    // values must not appear.
    if (c.setup == Setup::kShortConfig) {
      EXPECT_NE(result.out.find(" End of data found in vetra_config\n"), std::string::npos);
      EXPECT_EQ(result.out.find("Would you like"), std::string::npos);
    }

    std::map<std::string, std::string> after = contents(dir);
    if (!c.report_kept) {
      EXPECT_EQ(lines_of(after["vetra.txt"]).size(), 13u);
      after["vetra.txt"] = before.at("vetra.txt");
    }
    // Same names (no temporary left beside the table), same bytes.
    EXPECT_EQ(after, before);
  }
}

// A run given options writes vetra.txt and vetra_means.csv aside and puts
// them in place, with vetra_info.txt, only when it succeeds: a run refused
// or failed after it started leaves the older set whole and consistent, and
// makes no vetra_info.txt.
TEST(CommandLine, ARunGivenOptionsThatFailsLeavesTheOlderOutputsWhole) {
  // A null config or hyq keeps the small run's file. hyq has a default initialiser, so cases that
  // need no flow file of their own can leave it out. 401 locations is the smallest count above the
  // limit of 400 that the HTML report allows.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* config;  // null: the small run's
    int status;
    const char* hyq = nullptr;  // null: the small run's
  } cases[] = {
      {"--by month without times",
       {"-y", "--by", "month", "--periods-csv", "p.csv"},
       "2\n0\n2\n1 30000\n",
       2,
       "Date,Q1obs,Q1sim,Q2obs,Q2sim\n1,1.5,1.25,10.0,9.5\n2,2.5,2.0,11.0,8.0\n"},
      {"--html of more than 400 locations", {"-y", "--html", "r.html"}, "401\n0\n2\n1 30000\n", 1},
      {"a --strict refusal", {"-y", "--strict"}, "3\n1\n2\n1 30000\n", 1},
      {"settings that end early", {"-y"}, "2\n1\n", 1},
      {"a run that succeeds", {"-y", "--csv", "t.csv"}, nullptr, 0},
  };
  // Every case runs twice because a failing run has two ways to go wrong with vetra_info.txt:
  // changing one that exists, and creating one that does not.
  for (const bool info_exists : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (info_exists ? "" : ", no vetra_info.txt"));
      ScratchDir dir;
      fill_run_dir(dir);
      if (c.config) dir.write("vetra_config.txt", c.config);
      if (c.hyq) dir.write("hyq.csv", c.hyq);
      if (!info_exists) ::unlink(dir.file("vetra_info.txt").c_str());
      // The snapshot follows the replaced inputs and the removed info file, so a failed run is
      // measured against exactly what it started from.
      const std::map<std::string, std::string> before = contents(dir);
      const RunResult result = run_binary(dir, "", c.args);
      EXPECT_EQ(result.status, c.status) << result.err;
      std::map<std::string, std::string> after = contents(dir);
      if (c.status == 0) {
        // rfind with position 0 can match only at the start, so this is a "starts with" test that
        // does not search the rest of the report.
        EXPECT_EQ(after["vetra.txt"].rfind(" *****", 0), 0u);
        EXPECT_NE(after["vetra.txt"].find(" Mean Nash"), std::string::npos);
        EXPECT_EQ(after["vetra_means.csv"], " 0.50, 0.83,   3.06\n");
        // A vetra_info.txt that was there keeps its notes through a successful run. For a name
        // that is not in the map, operator[] gives an empty string, so the second expectation
        // holds for an absent file as well as for an empty one.
        EXPECT_EQ(after["vetra_info.txt"], info_exists ? "notes\n" : "");
        EXPECT_TRUE(dir.exists("t.csv"));
        // A successful run is meant to change the outputs, so it must not reach the comparison
        // with the older set below.
        continue;
      }
      EXPECT_EQ(after, before);
    }
  }
}

// One number for an optimiser: a statistic of the table, of one location
// or over those with pairs, with 17 significant digits; and every
// statistic's summary. Both from the same values as the table's.
TEST(CommandLine, TheObjectiveAndTheSummaryAreTheTablesValues) {
  // Two stations with usable flows and one without. By the usual Nash-Sutcliffe formula Tay gives
  // 1 - 0.75/5 = 0.85 and Dee 1 - 2.5/5 = 0.5, so minimum, maximum and mean are three different
  // numbers and a mix-up between them would show.
  ScratchDir dir;
  dir.write("hyq.csv",
            "Date,Tay_obs,Tay_sim,Dee_obs,Dee_sim,Don_obs,Don_sim\n"
            "1,2,2.5,5,4,0,1\n2,3,3.5,6,6.5,0,2\n3,4,4,7,6,0,3\n4,5,4.5,8,8.5,0,4\n");
  const std::vector<std::string> settings = {"-yq",   "--stations", "3", "--interval",
                                             "daily", "--skip",     "1"};
  // Works on a copy of the common settings, so the options of one run do not pile up in the next.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = settings;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const RunResult table = run_binary(dir, "", with({"--csv", "-"}));
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> rows = lines_of(table.out);
  ASSERT_EQ(rows.size(), 4u);
  // Row 0 is the header, so the row index equals the location number. Four commas are skipped and
  // strtod stops at the fifth. This holds as long as none of the first four fields contains a
  // quoted comma; the free-text name comes later in the row.
  const auto nse_of = [&](size_t row) {  // the table's nse, the fifth field
    size_t at = 0;
    for (int i = 0; i < 4; ++i) at = rows[row].find(',', at) + 1;
    return std::strtod(rows[row].c_str() + at, nullptr);
  };
  const double tay = nse_of(1), dee = nse_of(2);  // Don has no pairs
  char text[64];
  // Seventeen significant digits are enough to tell any two doubles apart, so equal text means an
  // equal value. It also asks that the table's own field reads back to the exact double from which
  // the tool prints the objective.
  const auto digits = [&](double v) {
    std::snprintf(text, sizeof text, "%.17g\n", v);
    return std::string(text);
  };
  // A statistic alone means its mean over the locations with pairs. With two such locations the
  // median is the same number as the mean. A location can be given by number or by name, and one
  // without pairs answers 0 for n and NaN for nse, still with status 0.
  struct Case {
    std::string objective, out;
  } cases[] = {
      {"nse", digits((tay + dee) / 2)},
      {"nse:mean", digits((tay + dee) / 2)},
      {"nse:median", digits((tay + dee) / 2)},
      {"nse:min", digits(std::min(tay, dee))},
      {"nse:max", digits(std::max(tay, dee))},
      {"nse:2", digits(dee)},
      {"nse:Tay", digits(tay)},
      {"n:3", "0\n"},
      {"nse:3", "NaN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective);
    const RunResult run = run_binary(dir, "", with({"--objective", c.objective}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // The same request with a file: the number moves there whole and standard output stays empty,
    // so a caller reads it from one place only.
    const RunResult file =
        run_binary(dir, "", with({"--objective", c.objective, "--objective-file", "o.txt"}));
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(dir.read("o.txt"), c.out);
  }
  const RunResult summary = run_binary(dir, "", with({"--summary", "-"}));
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(lines_of(summary.out)[0], "statistic,locations,mean,median,min,max");
  // The leading newline ties the match to a whole row, so another statistic ending in n cannot
  // satisfy it. Tay and Dee have four pairs each, which makes every figure 4; counting Don would
  // give three locations and a minimum of 0.
  EXPECT_NE(summary.out.find("\nn,2,4,4,4,4\n"), std::string::npos) << summary.out;

  // What is refused: a name that is no statistic (the columns listed), a
  // location the run has not, a --strict run with a warning (no number).
  const RunResult unknown = run_binary(dir, "", with({"--objective", "nash"}));
  // A name that is no column is wrong for any data, hence a usage status of 2. Location 9 below is
  // refused with status 1, because only the run itself tells how many locations there are.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("vetra: --objective: 'nash' is not a statistic of the table: n, "
                              "mean_obs, nse,",
                              0),
            0u)
      << unknown.err;
  const RunResult absent = run_binary(dir, "", with({"--objective", "nse:9"}));
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "vetra: --objective: location 9 is not in the run, which has 3\n");
  // The last record holds an observed flow but no simulated one. That gives the run the warning
  // which --strict turns into a refusal.
  dir.write("hyq.csv", "Date,a_obs,a_sim\n1,2,2.5\n2,3,3.5\n3,4,4\n4,5\n");
  // The arguments are written out in full because the shared settings ask for three stations,
  // while the file just written has one.
  const RunResult refused =
      run_binary(dir, "",
                 {"-yq", "--strict", "--stations", "1", "--interval", "daily", "--skip", "1",
                  "--objective", "nse", "--objective-file", "o.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(dir.read("o.txt"), "NaN\n");  // the older number, of the last case, stays
}

// VETRA_THREADS, as SOURCE_DATE_EPOCH: a value that is not a positive
// integer fails the run, with or without arguments, before anything is
// written or opened; a positive one is the most the run takes, and the run
// is the same as without it.
TEST(CommandLine, ThreadLimitIsAPositiveInteger) {
  // The time of creation goes into vetra.txt, so it has to be fixed for the files of separate runs
  // to be comparable byte for byte.
  EpochSetting epoch("1331111103");
  ScratchDir plain;
  fill_run_dir(plain);
  // The single-thread run is the yardstick: every accepted limit below must reproduce its console
  // output, standard error and files exactly.
  const RunResult reference = run_binary(plain, "y\n", {"--csv", "t.csv"}, {"VETRA_THREADS=1"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::map<std::string, std::string> reference_files = contents(plain);

  // Leading zeros are accepted as long as the number is not zero, so 007 is valid and 00 is not.
  // Signs, blanks and trailing letters are refused. 9223372036854775807 still fits a signed 64-bit
  // integer; 12345678901234567890 does not.
  struct Case {
    const char* value;
    std::vector<std::string> args;
    bool valid;
  } cases[] = {
      {"0", {"-y"}, false},
      {"-1", {"-y"}, false},
      {"abc", {"-y"}, false},
      {" 2", {"-y"}, false},
      {"2x", {"-y"}, false},
      {"+2", {"-y"}, false},
      {"2 ", {"-y"}, false},
      {"", {"-y"}, false},
      {"00", {"-y"}, false},
      {"12345678901234567890", {"-y"}, false},
      {"abc", {}, false},
      {"0", {"--csv", "t.csv"}, false},
      {"1", {}, true},
      {"2", {}, true},
      {"007", {}, true},
      {"99999", {}, true},
      {"9223372036854775807", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("VETRA_THREADS='") + c.value + "'");
    ScratchDir dir;
    fill_run_dir(dir);
    const std::map<std::string, std::string> before = contents(dir);
    std::vector<std::string> args = c.args;
    // Accepted values run with the reference's own arguments in place of the case's, since outputs
    // can only be equal when the command lines ask for the same thing.
    if (c.valid) args = {"--csv", "t.csv"};
    const RunResult result =
        run_binary(dir, "y\n", args, {std::string("VETRA_THREADS=") + c.value});
    if (!c.valid) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err,
                std::string("vetra: VETRA_THREADS is not a positive integer: ") + c.value + "\n");
      // Nothing on standard output shows that the check comes before the first console line, even
      // in the case that gives no arguments at all.
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(contents(dir), before);
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, reference.err);
      EXPECT_EQ(result.out, reference.out);
      EXPECT_EQ(contents(dir), reference_files);
    }
  }
}

// Long options may be shortened to a prefix that fits one option, and the message then gives the
// full name: --cs is reported as --csv. --h fits three options and is refused as ambiguous.
TEST(CommandLine, UsageErrorsNameTheProblemInOneLine) {
  // Several cases fix an order or an edge. In -qyx the valid letters before x do not hide it, and
  // --help does not excuse an extra operand. Newlines and escape bytes are shown as \\n and \\x1b,
  // which keeps the problem on one line. Resample counts are tried just outside both ends of 1 to
  // 1000000.
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--hel=x"}, "option '--help' doesn't allow an argument"},
      {{"--yes=x"}, "option '--yes' doesn't allow an argument"},
      {{"-q", "--quiet=1"}, "option '--quiet' doesn't allow an argument"},
      {{"--version="}, "option '--version' doesn't allow an argument"},
      {{"--h"}, "option '--h' is ambiguous: '--html', '--hyq' or '--help'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=3", "-y"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-qyx"}, "unknown option '-x'"},
      {{"--directory"}, "option '--directory' needs a value"},
      {{"-y", "--dir"}, "option '--directory' needs a value"},
      {{"-C"}, "option '-C' needs a value"},
      {{"--cs"}, "option '--csv' needs a value"},
      {{"--cs="}, "option '--csv' needs a file name"},
      {{"--htm", ""}, "option '--html' needs a file name"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"-y", "--", "--help"}, "unexpected argument '--help'"},
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"-"}, "unexpected argument '-'"},
      {{"two\nlines"}, "unexpected argument 'two\\nlines'"},
      {{"--bad\x1b[2J"}, "unknown option '--bad\\x1b[2J'"},
      {{"--uncertainty=0"},
       "option '--uncertainty' takes a number of resamples from 1 to 1000000, not '0'"},
      {{"--uncertainty=-5"},
       "option '--uncertainty' takes a number of resamples from 1 to 1000000, not '-5'"},
      {{"--uncertainty=abc"},
       "option '--uncertainty' takes a number of resamples from 1 to 1000000, not 'abc'"},
      {{"--uncertainty=1000001"},
       "option '--uncertainty' takes a number of resamples from 1 to 1000000, not '1000001'"},
      {{"--uncertainty="},
       "option '--uncertainty' takes a number of resamples from 1 to 1000000, not ''"},
      {{"--seed", "18446744073709551616"},
       "option '--seed' takes a whole number below 2^64, not '18446744073709551616'"},
      {{"--seed=-1"}, "option '--seed' takes a whole number below 2^64, not '-1'"},
      {{"--seed"}, "option '--seed' needs a value"},
      {{"--block", "decade"},
       "--block: water-year, water-year:MONTH (1 to 12) or year, not 'decade'"},
      {{"--block=water-year:13"},
       "--block: water-year, water-year:MONTH (1 to 12) or year, not 'water-year:13'"},
      {{"-y", "--csv", "t.csv", "--seed", "7"},
       "--seed sets the resamples of --uncertainty, which is not asked for"},
      {{"-y", "--block", "year", "--csv", "t.csv"},
       "--block sets the resamples of --uncertainty, which is not asked for"},
  };
  for (const Case& c : cases) {
    // The trace shows the first argument, so every case needs at least one.
    SCOPED_TRACE(c.args[0]);
    ScratchDir dir;
    fill_run_dir(dir);
    const std::map<std::string, std::string> before = contents(dir);
    RunResult result = run_binary(dir, "y\n", c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, usage_error(c.problem));
    EXPECT_EQ(result.out, "");
    // The directory is complete and "y" is waiting on standard input, so a run that went ahead
    // despite the bad option would leave new outputs here.
    EXPECT_EQ(contents(dir), before);
  }
}

// /dev/full takes the open but fails each write with "No space left on device"; >&- starts the
// tool with descriptor 1 closed, so writing gives "Bad file descriptor". Both must end in status 1
// instead of passing as a help text that was shown.
TEST(CommandLine, HelpAndVersionSayWhyStandardOutputCannotBeWritten) {
  struct Case {
    const char* args;
    const char* redirection;
    const char* err;
  } cases[] = {
      {"--help", ">/dev/full", "vetra: cannot write standard output: No space left on device\n"},
      {"--version", ">/dev/full", "vetra: cannot write standard output: No space left on device\n"},
      {"-h", ">&-", "vetra: cannot write standard output: Bad file descriptor\n"},
      {"--version", ">&-", "vetra: cannot write standard output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + c.redirection);
    ScratchDir dir;
    // A shell is used because closing or redirecting standard output is its job. The directory
    // path goes in unquoted, so it must not contain blanks or shell characters. Standard error is
    // kept in the file err inside that directory.
    const std::string command = std::string("cd ") + dir.path() + " && " + VETRA_BINARY + " " +
                                c.args + " " + c.redirection + " 2>err";
    const int status = std::system(command.c_str());
    // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after
    // WIFEXITED holds, hence the ASSERT.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(dir.read("err"), c.err);
    // Only the redirected error file may exist: asking for help or the version creates nothing in
    // the current directory.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"err"});
  }
}

TEST(CommandLine, YesKeepsTheSettingsWithoutTheQuestion) {
  ScratchDir asked, told;
  fill_run_dir(asked);
  fill_run_dir(told);
  // Both runs put this fixed time in their reports. With the clock's time the two directories
  // could differ for a reason that has nothing to do with --yes.
  EpochSetting epoch("1331111103");
  RunResult answered = run_binary(asked, "y\n");
  // An answer that would start the dialogue shows that standard input is not read.
  RunResult kept = run_binary(told, "n\n", {"--yes"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, "Normal ending\n");
  std::string expected = answered.out;
  const std::string question = " Would you like to keep these values?  y/n\n";
  // The question has to be in the answered run's output before it is cut out. With npos as the
  // position, erase would throw instead of giving a readable failure.
  ASSERT_NE(expected.find(question), std::string::npos);
  expected.erase(expected.find(question), question.size());
  // Apart from the missing question the console output must be identical, so --yes may not drop or
  // reorder other lines.
  EXPECT_EQ(kept.out, expected);
  EXPECT_EQ(contents(told), contents(asked));
}

// One plain run answered with "y" sets the reference. Runs with --csv, --quiet or --directory must
// then produce the same default files, with only the requested table and the silenced console as
// differences.
TEST(CommandLine, OptionsLeaveTheDefaultOutputsAsTheyAre) {
  EpochSetting epoch("1331111103");
  ScratchDir plain;
  fill_run_dir(plain);
  RunResult reference = run_binary(plain, "y\n");
  ASSERT_EQ(reference.status, 0);
  EXPECT_NE(plain.read("vetra.txt").find(" Created     :      09:05:03  07-03-2012\n"),
            std::string::npos);
  std::map<std::string, std::string> reference_files = contents(plain);

  // The case with two --csv options shows that the last one wins. other.csv must not appear, which
  // the final comparison of names checks.
  struct Case {
    std::vector<std::string> args;
    bool quiet;
    bool table_in_file;
  } cases[] = {
      {{"--csv", "vetra_stats.csv"}, false, true},
      {{"-y", "--csv=vetra_stats.csv"}, false, true},
      {{"-q", "--csv", "other.csv", "--csv", "vetra_stats.csv"}, true, true},
      {{"--quiet"}, true, false},
      {{"-yq", "--directory", "."}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ScratchDir dir;
    fill_run_dir(dir);
    // Whether the question is asked is read from the letter y in the first argument alone: present
    // in "-y" and "-yq", absent in "--csv", "-q" and "--quiet". A new case has to keep to this, as
    // a first argument such as "--directory" also contains a y.
    const bool asks = c.args[0].find('y') == std::string::npos;
    RunResult result = run_binary(dir, "y\n", c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.quiet ? "" : "Normal ending\n");
    // A quiet run prints nothing whether or not it asks. A loud run told --yes is not compared,
    // because its output lacks the question that the reference contains.
    if (c.quiet) {
      EXPECT_EQ(result.out, "");
    } else if (asks) {
      EXPECT_EQ(result.out, reference.out);
    }
    std::map<std::string, std::string> files = contents(dir);
    if (c.table_in_file) {
      // One header and three locations: the small run's two stations and one reservoir.
      EXPECT_EQ(lines_of(files["vetra_stats.csv"]).size(), 4u);
      EXPECT_EQ(files["vetra_stats.csv"].rfind("location,kind,n,mean_obs,", 0), 0u);
      // The table was checked on its own and is meant to differ from the marker, so the
      // reference's bytes take its place. The comparison below then speaks for all the other
      // files.
      files["vetra_stats.csv"] = reference_files["vetra_stats.csv"];
    }
    EXPECT_EQ(files, reference_files);  // also: no other.csv, no temporary
  }
}

TEST(CommandLine, TableOnStandardOutput) {
  EpochSetting epoch("0");
  ScratchDir dir, filed;
  fill_run_dir(dir);
  fill_run_dir(filed);
  // With --quiet and "-" the table is all there is on standard output, so it can be piped on
  // without trimming.
  RunResult table = run_binary(dir, "", {"-yq", "--csv", "-"});
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.err, "");
  ASSERT_EQ(run_binary(filed, "", {"-y", "--csv", "vetra_stats.csv"}).status, 0);
  EXPECT_EQ(table.out, filed.read("vetra_stats.csv"));
  // Sending the table to standard output must leave an existing file of the customary name
  // untouched.
  EXPECT_EQ(dir.read("vetra_stats.csv"), "location,an earlier table\n");
  EXPECT_NE(dir.read("vetra.txt").find(" Created     :      00:00:00  01-01-1970\n"),
            std::string::npos);

  // Without --quiet the table follows the console lines.
  RunResult loud = run_binary(dir, "", {"-y", "--csv=-"});
  EXPECT_EQ(loud.status, 0);
  // The lengths are unsigned. Without this guard a shorter output would make the subtraction below
  // wrap round to a huge position.
  ASSERT_GT(loud.out.size(), table.out.size());
  EXPECT_EQ(loud.out.substr(loud.out.size() - table.out.size()), table.out);
  EXPECT_NE(loud.out.find(" Mean abs(Dv)="), std::string::npos);
}

// A daily run of 2 stations over 12 years: enough year blocks for the
// block resampling.
void fill_long_daily_run(const ScratchDir& dir) {
  // Two stations, no reservoirs, interval 1 (daily), no record skipped, at most 30000 points.
  dir.write("vetra_config.txt", "2\n0\n1\n0 30000\n");
  std::string hyq;
  // A fixed start value and 32-bit arithmetic that wraps in a defined way give the same file on
  // every machine. The low eight bits are shifted out before use because the low bits of such a
  // generator repeat after short periods.
  uint32_t state = 7;
  // Twelve times 365 gives 4380 records, numbered without dates. The test below expects them to
  // form exactly twelve year blocks.
  for (int j = 1; j <= 12 * 365; ++j) {
    hyq += std::to_string(j);
    for (int i = 0; i < 2; ++i) {
      state = state * 1664525u + 1013904223u;
      // Observed flows lie between 1.0 and 100.9, so none is zero. For the first draw state
      // becomes 7 * 1664525 + 1013904223 = 1025555898; shifted by 8 that is 4006077, the remainder
      // 77 gives 7.7, and the flow is 8.7. The simulated flow is 0.8 to 1.199 times the observed
      // one.
      const double o = 1.0 + (state >> 8) % 1000 / 10.0;
      state = state * 1664525u + 1013904223u;
      hyq +=
          "," + std::to_string(o) + "," + std::to_string(o * (0.8 + (state >> 8) % 400 / 1000.0));
    }
    hyq += "\n";
  }
  dir.write("hyq.csv", hyq);
}

// Resampling uses random numbers, so its result could depend on how the work is split. The
// single-thread table is the reference, and runs with three and eight threads must match it byte
// for byte.
TEST(CommandLine, UncertaintyIsTheSameOnAnyNumberOfThreadsAndFollowsTheSeed) {
  ScratchDir dir;
  fill_long_daily_run(dir);
  const std::vector<std::string> args = {"-yq", "--csv", "-", "--uncertainty=300"};
  const RunResult one = spawn_tool(dir, {.args = args, .environment = {"VETRA_THREADS=1"}});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> lines = lines_of(one.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(",fhv,fms,flv,"), std::string::npos);
  EXPECT_NE(lines[0].find(",blocks,nse_se_jack,"), std::string::npos);
  EXPECT_NE(lines[0].find(",kge_se_jab,nse_mod_se_jack,"), std::string::npos);
  EXPECT_NE(lines[0].find(",nse_mod_se_jab,kge2021_se_jack,"), std::string::npos);
  EXPECT_NE(lines[1].find(",12,"), std::string::npos);  // twelve year blocks
  for (const char* threads : {"VETRA_THREADS=3", "VETRA_THREADS=8"}) {
    const RunResult many = spawn_tool(dir, {.args = args, .environment = {threads}});
    EXPECT_EQ(many.out, one.out) << threads;
  }
  std::vector<std::string> seeded = args;
  // Giving seed 1 must change nothing, which fixes 1 as the default. Seed 2 must change the table,
  // which proves that the seed reaches the resampling at all.
  seeded.insert(seeded.end(), {"--seed", "1"});
  EXPECT_EQ(spawn_tool(dir, {.args = seeded}).out, one.out);
  // The seed's value was added last, so overwriting the last element changes the seed and nothing
  // else.
  seeded.back() = "2";
  EXPECT_NE(spawn_tool(dir, {.args = seeded}).out, one.out);
  // Without the option the table has no uncertainty columns.
  const RunResult plain = spawn_tool(dir, {.args = {"-yq", "--csv", "-"}});
  EXPECT_EQ(lines_of(plain.out)[0].find("blocks"), std::string::npos);
}

// A daily run of 12 stations and 2 reservoirs over 30000 points, big
// enough to be read in chunks: flows of three decimals; station 2's with
// two where six digits leave no more, station 5's with a fourth in one
// record, station 7's from a file of one decimal.
void fill_full_daily_run(const ScratchDir& dir) {
  // Twelve stations and two reservoirs, daily, nothing skipped. The limit of 30000 points equals
  // the number of records written for each file.
  dir.write("vetra_config.txt", "12\n2\n1\n0 30000\n");
  const auto flows = [](int32_t locations, uint32_t seed, int32_t odd_location) {
    std::string text;
    std::vector<double> level(static_cast<size_t>(locations));
    uint32_t state = seed;
    // The upper 24 bits of the state are scaled to the range from -0.5 up to, but not including,
    // 0.5. The state is captured by reference, so each call moves the sequence on and the order of
    // calls decides the file's contents.
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state >> 8) / (1u << 24) - 0.5;
    };
    char value[32];
    for (int32_t j = 1; j <= 30000; ++j) {
      text += std::to_string(j);
      for (int32_t i = 1; i <= locations; ++i) {
        double& l = level[static_cast<size_t>(i - 1)];
        // Each location's level keeps 97 percent of its last value and gets a new push, so flows
        // rise and recede smoothly. A push is at most 0.3 in size, which bounds the level by 0.3 /
        // 0.03 = 10 and keeps the exponentials finite.
        l = 0.97 * l + 0.6 * next();
        // The first value is the observed flow, the second the simulated one. The second differs
        // by a factor between exp(-0.15) and exp(0.15), about 0.86 to 1.16, so the pairs agree
        // roughly but not exactly.
        for (const double q : {(3 + i) * std::exp(l), (3 + i) * std::exp(l + 0.3 * next())}) {
          // Scaling by 300 lifts station 2 to around 1500 when its level is near zero. Values from
          // 1000 up are printed with two decimals, so its column mixes two and three.
          const double v = i == 2 ? 300 * q : q;
          // The record test comes first, so both values of the odd location in record 777 get four
          // decimals whatever their size. One deviating record far from the start checks that the
          // reader does not settle on a column's form too early.
          const char* form = i == odd_location && j == 777 ? ",%.4f"
                             : v >= 1000                   ? ",%.2f"
                                                           : ",%.3f";
          std::snprintf(value, sizeof value, form, v);
          text += value;
        }
      }
      text += "\n";
    }
    return text;
  };
  dir.write("hyq.csv", flows(12, 11, 5));
  // Locations count from 1, so an odd location of 0 matches none and the reservoir file has no
  // four-decimal record.
  dir.write("resin.csv", flows(2, 12, 0));
}

// Two comparisons on one large input: the whole table against different thread limits, then the
// three columns fhv, fms and flv against a run that also resamples. Neither the split of the work
// nor the extra columns may change them.
TEST(CommandLine, SignaturesAreTheSameOnAnyNumberOfThreadsAndBesideTheUncertainty) {
  ScratchDir dir;
  fill_full_daily_run(dir);
  const std::vector<std::string> args = {"-yq", "--csv", "-"};
  const RunResult one = spawn_tool(dir, {.args = args, .environment = {"VETRA_THREADS=1"}});
  ASSERT_EQ(one.status, 0) << one.err;
  // A header, twelve stations and two reservoirs.
  ASSERT_EQ(lines_of(one.out).size(), 15u);
  for (const char* threads : {"VETRA_THREADS=3", "VETRA_THREADS=8"}) {
    const RunResult many = spawn_tool(dir, {.args = args, .environment = {threads}});
    EXPECT_EQ(many.out, one.out) << threads;
  }
  std::vector<std::string> uncertain = args;
  uncertain.push_back("--uncertainty=50");
  const std::vector<CsvRow> plain = csv_rows(one.out);
  const std::vector<CsvRow> beside = csv_rows(spawn_tool(dir, {.args = uncertain}).out);
  // The loop indexes both tables with the same k, so unequal lengths have to stop the test here.
  ASSERT_EQ(beside.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k)
    for (const char* column : {"fhv", "fms", "flv"}) {
      // Two empty fields would be equal too, so the value must first be shown to exist.
      EXPECT_FALSE(plain[k].at(column).empty());
      EXPECT_EQ(beside[k].at(column), plain[k].at(column)) << k << " " << column;
    }
}

// Options can replace the settings file entirely or override single values from it. The runs that
// amount to the small run's settings must give the same report and table as a run from the file.
TEST(CommandLine, SettingsAsOptionsNeedNoSettingsFile) {
  EpochSetting epoch("0");
  // The run of kConfig (2 stations, 1 reservoir, hourly, skip 1, all).
  ScratchDir filed;
  fill_run_dir(filed);
  ASSERT_EQ(run_binary(filed, "", {"-yq", "--csv", "vetra_stats.csv"}).status, 0);
  struct Case {
    const char* what;
    bool config;  // vetra_config.txt there (kConfig), else none
    std::vector<std::string> args;
    // Null means that the outputs must equal the reference exactly. Otherwise it is the range line
    // expected in vetra.txt, and the table must differ from the reference.
    const char* kept_line;  // the range line of vetra.txt
  } cases[] = {
      {"every setting an option, no file",
       false,
       {"--stations", "2", "--reservoirs=1", "--interval", "hourly", "--skip", "1"},
       nullptr},
      {"the interval as a number, the points as all",
       false,
       {"--stations=2", "--reservoirs", "1", "--interval=2", "--skip=1", "--points", "all"},
       nullptr},
      {"options beside the file: the file's, the option's one setting",
       true,
       {"-y", "--points", "30000"},
       nullptr},
      {"an option in place of the file's skip",
       true,
       {"-y", "--skip", "2"},
       " start            2  end        30000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fill_run_dir(dir);
    if (!c.config) ::unlink(dir.file("vetra_config.txt").c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "--csv", "vetra_stats.csv"});
    const RunResult result = run_binary(dir, "", args);
    EXPECT_EQ(result.status, 0) << result.err;
    // Settings given as options are neither saved to a new file nor, as the next check shows,
    // written into an existing one.
    EXPECT_EQ(dir.exists("vetra_config.txt"), c.config);
    if (c.config) {
      EXPECT_EQ(dir.read("vetra_config.txt"), kConfig);
    }
    if (c.kept_line == nullptr) {
      EXPECT_EQ(dir.read("vetra.txt"), filed.read("vetra.txt"));
      EXPECT_EQ(dir.read("vetra_stats.csv"), filed.read("vetra_stats.csv"));
    } else {
      EXPECT_NE(dir.read("vetra.txt").find(std::string(c.kept_line) + "\n"), std::string::npos);
      // Skipping a second record removes a data record from the statistics. An unchanged table
      // would mean that the option altered the report line but not the calculation.
      EXPECT_NE(dir.read("vetra_stats.csv"), filed.read("vetra_stats.csv"));
    }
  }
  // Bad values are usage errors that touch no file, with or without a
  // settings file.
  const struct {
    // The numbers sit just past their limits, such as 2147483648 for --warmup. 600000 stations and
    // 400001 reservoirs are each allowed, but together make 1000001. 30 February is refused as no
    // calendar date, and a period whose start is after its end is reported in the normalised form,
    // with a T and without seconds.
    std::vector<std::string> args;
    const char* problem;
  } bad[] = {
      {{"--stations", "-1", "--interval", "1"},
       "--stations: not a whole number from 0 to 1000000: '-1'"},
      {{"--stations", "abc"}, "--stations: not a whole number from 0 to 1000000: 'abc'"},
      {{"--reservoirs=1000001"}, "--reservoirs: not a whole number from 0 to 1000000: '1000001'"},
      {{"--interval", "weekly"}, "--interval: daily, hourly, 1 or 2, not 'weekly'"},
      {{"--points", "0"}, "--points: not a whole number from 1 to 2147483647 or all: '0'"},
      {{"--skip", "30001"}, "--skip: not a whole number from 0 to 30000: '30001'"},
      {{"--stations", "600000", "--reservoirs", "400001", "--interval", "1"},
       "--reservoirs: 600000 stations and 400001 reservoirs are more than the 1000000 locations "
       "a run can hold"},
      {{"--warmup", "-1"}, "--warmup: not a whole number from 0 to 2147483647: '-1'"},
      {{"--warmup=ten"}, "--warmup: not a whole number from 0 to 2147483647: 'ten'"},
      {{"--warmup=2147483648"}, "--warmup: not a whole number from 0 to 2147483647: '2147483648'"},
      {{"--period", "2005-10-01"},
       "--period: not START/END, each a date (2005-10-01) or a date and time (2005-10-01T06:00), "
       "either one left out for an open end: '2005-10-01'"},
      {{"--period=/"},
       "--period: not START/END, each a date (2005-10-01) or a date and time (2005-10-01T06:00), "
       "either one left out for an open end: '/'"},
      {{"--period", "2005-10-01/2006-02-30"},
       "--period: not START/END, each a date (2005-10-01) or a date and time (2005-10-01T06:00), "
       "either one left out for an open end: '2005-10-01/2006-02-30'"},
      {{"--period=2010-10-01/2010-09-30"}, "--period 2010-10-01/2010-09-30: START is after END"},
      {{"--period", "2010-09-30 12:00:00/2010-09-30T06:00"},
       "--period 2010-09-30T12:00/2010-09-30T06:00: START is after END"},
      {{"--missing", "none"}, "--missing: legacy, nan or a number (-9999), not 'none'"},
      {{"--missing=-9999x"}, "--missing: legacy, nan or a number (-9999), not '-9999x'"},
      {{"--missing", "inf"}, "--missing: legacy, nan or a number (-9999), not 'inf'"},
      {{"--missing="}, "--missing: legacy, nan or a number (-9999), not ''"},
  };
  // Without a settings file the run would have a second reason to fail. The bad value must be the
  // one reported either way, so option values are checked before the settings are looked for.
  for (const bool config : {true, false}) {
    for (const auto& b : bad) {
      SCOPED_TRACE(b.problem);
      ScratchDir dir;
      fill_run_dir(dir);
      if (!config) ::unlink(dir.file("vetra_config.txt").c_str());
      const std::map<std::string, std::string> before = contents(dir);
      const RunResult result = run_binary(dir, "", b.args);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err, usage_error(b.problem));
      EXPECT_EQ(contents(dir), before);
    }
  }
}

// The HTML report is an addition: the run that writes it must leave every other file as a plain
// answered run does, and the report sent to standard output must have the same bytes as the one in
// a file.
TEST(CommandLine, HtmlReportBesideTheOtherOutputs) {
  EpochSetting epoch("1331111103");
  ScratchDir plain;
  fill_run_dir(plain);
  ASSERT_EQ(run_binary(plain, "y\n").status, 0);
  const std::map<std::string, std::string> reference = contents(plain);

  ScratchDir dir;
  fill_run_dir(dir);
  // An older report lies in the way, so the run has to replace it in full rather than append to it
  // or refuse.
  dir.write("report.html", "an earlier report\n");
  RunResult run = run_binary(dir, "", {"-yq", "--html", "report.html", "-C", "."});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> files = contents(dir);
  const std::string report = files["report.html"];
  EXPECT_EQ(report.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  // "</html>" and its newline are eight bytes. Finding them at the very end shows that the report
  // was written to completion.
  EXPECT_EQ(report.substr(report.size() - 8), "</html>\n");
  // Samples from different parts of the report: the fixed time of creation, a title made from the
  // directory given to -C, the third location as reservoir 1, a chart, and a column heading with a
  // zero-width space (the bytes E2 80 8B) after its underscore.
  for (const char* text : {"<td>2012-03-07 09:05:03 UTC</td>", "<h1>Goodness of fit: .</h1>",
                           "id=\"location-3\"", "Reservoir 1 (location 3)", "class=\"hydrograph\"",
                           // A column name may break after an underscore.
                           "<th>kge2012_\xE2\x80\x8Bgamma</th>"})
    EXPECT_NE(report.find(text), std::string::npos) << text;
  // The report text was copied out before, so removing the entry here leaves only the files that a
  // run without --html also has.
  files.erase("report.html");
  std::map<std::string, std::string> expected = reference;
  expected.erase("report.html");
  EXPECT_EQ(files, expected);  // every other file as a run without --html writes it

  // On standard output: the report alone with --quiet, the same bytes.
  RunResult piped = run_binary(dir, "", {"-yq", "--html=-", "-C", "."});
  // This second run starts from the first one's outputs in the same directory, so equal bytes also
  // show that the report does not depend on what was there before.
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, report);
}

TEST(CommandLine, SourceDateEpochMakesRunsByteIdentical) {
  // The ends of the accepted range are 0 and 253402300799, the last second of the year 9999. The
  // others are an ordinary date and a leap day, the latter with leading zeros that must be read as
  // decimal and not as octal.
  struct Case {
    const char* epoch;
    const char* stamp;
  } cases[] = {
      {"0", " Created     :      00:00:00  01-01-1970"},
      {"1331111103", " Created     :      09:05:03  07-03-2012"},
      {"253402300799", " Created     :      23:59:59  31-12-9999"},
      {"0000951782400", " Created     :      00:00:00  29-02-2000"},
  };
  for (const Case& c : cases) {
    EpochSetting epoch(c.epoch);
    // Two separate directories receive the same inputs, so equal results also mean that the
    // directory's own path leaves no trace in the outputs.
    ScratchDir first, second;
    fill_run_dir(first);
    fill_run_dir(second);
    RunResult a = run_binary(first, "y\n");
    ::usleep(20000);  // a clock would now show another millisecond
    RunResult b = run_binary(second, "y\n");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(contents(first), contents(second));
    // The stamp is expected on the twelfth line of the report, which is index 11.
    EXPECT_EQ(lines_of(first.read("vetra.txt"))[11], c.stamp) << c.epoch;
  }
}

TEST(CommandLine, HelpListsEveryOption) {
  ScratchDir dir;
  RunResult help = run_binary(dir, "", {"--help"});
  EXPECT_EQ(help.status, 0);
  // One line each, the option first.
  std::vector<std::string> starts;
  // Option lines are recognised by an indent of two blanks. The indent is stripped whatever its
  // depth, so options without a short form may be set further in.
  for (const std::string& line : lines_of(help.out))
    if (line.rfind("  ", 0) == 0) starts.push_back(line.substr(line.find_first_not_of(' ')));
  for (const char* option : {"-C, --directory=DIR", "-y, --yes", "-q, --quiet", "--csv=FILE",
                             "--html=FILE", "-h, --help", "--version"}) {
    int found = 0;
    // The comparison yields 0 or 1 and is added up. Exactly one match is asked for, so an option
    // that is missing and one listed twice both fail.
    for (const std::string& start : starts) found += start.rfind(option, 0) == 0;
    EXPECT_EQ(found, 1) << option;
  }
  // Help must not create the tool's output files, even when it is asked for in an empty directory.
  EXPECT_TRUE(dir.names().empty());
}

// The usage fits a terminal of 80 columns, one byte a column, and says what
// the run takes from the environment and what each exit status means.
TEST(CommandLine, HelpFitsSeventyNineColumnsAndNamesTheEnvironmentAndExitStatuses) {
  ScratchDir dir;
  const RunResult help = run_binary(dir, "", {"--help"});
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> lines = lines_of(help.out);
  // The checks in the loop below would pass on no lines at all, so a minimum length is asked for
  // first.
  EXPECT_GE(lines.size(), 40u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;
    // Only printable ASCII passes. This rules out tabs and multi-byte characters, for which the
    // number of bytes would not be the number of columns and the check of the line length would
    // mean nothing.
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
        << line;
  }
  // The two leading blanks and those after each digit pick out the entries of the lists, so a
  // digit elsewhere in the text is not taken for an exit status. Each entry must occur exactly
  // once.
  for (const char* start :
       {"  SOURCE_DATE_EPOCH=", "  VETRA_THREADS=", "  0  ", "  1  ", "  2  "}) {
    int found = 0;
    for (const std::string& line : lines) found += line.rfind(start, 0) == 0;
    EXPECT_EQ(found, 1) << start;
  }
}

}  // namespace
}  // namespace vetra::testing
