// Whole runs around the run settings: vetra_config.txt, the keep question and
// the console dialogue whose answers are saved for the next run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using Lines = std::vector<std::string>;

// Lines of the settings phase, as the console shows them.
using namespace lines;
// The blank at the front belongs to the line. It is expected when the file runs out before its
// third value; a missing fourth record does not stop the run.
const std::string kEndOfConfig = " End of data found in vetra_config";
// On the console a number in a field of 12 characters follows this text, so the tests compare the
// text and the number apart.
const std::string kProblemText = " problem reading vetra_config.txt file";

// Console lines after the ten banner lines and the blank line after them.
constexpr size_t kBannerLines = 11;
// vetra.txt: ten banner lines, a blank line, the date stamp, an empty line.
constexpr size_t kReportHeadLines = 13;

// Output shorter than the banner gives an empty list, so that a run that died early fails the
// comparison in the test instead of moving an iterator past the end.
Lines console_after_banner(const RunResult& result) {
  Lines lines = lines_of(result.out);
  if (lines.size() < kBannerLines) return {};
  return Lines(lines.begin() + kBannerLines, lines.end());
}

// The first `count` lines of `lines` (all of them when there are fewer).
Lines head(const Lines& lines, size_t count) {
  // A console shorter than expected comes back whole and so compares unequal, with both lists
  // printed by the failed check.
  return Lines(lines.begin(), lines.begin() + std::min(count, lines.size()));
}

// An empty list can mean a report that stops after its head or one cut short within it; tests that
// need the difference also compare the number of lines with kReportHeadLines.
Lines report_after_head(const ScratchDir& dir) {
  Lines lines = lines_of(dir.read("vetra.txt"));
  if (lines.size() < kReportHeadLines) return {};
  return Lines(lines.begin() + kReportHeadLines, lines.end());
}

// `a` is taken by value, so the lists handed in by name, such as the prompts, stay as they were.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Counts whole lines that are equal to `line`; a line that merely contains the text is not
// counted.
size_t count_of(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// --- The settings file kept or replaced -----------------------------------

TEST(SettingsRun, NoSettingsFileGoesStraightToTheDialogueAndSavesTheAnswers) {
  ScratchDir dir;
  // The answers are read in the order NFLOW, NRES, INTERVAL, NSKIP, NPOINTS: 2 stations, 1
  // reservoir, interval 1, skip 10, 0 points.
  RunResult result = run_in(dir, "2\n1\n1\n10\n0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Normal ending\n");

  // The run goes on printing after the dialogue, so only the first expected.size() lines of the
  // console are compared.
  Lines expected = concat({exists_line(false)}, dialogue_lines(2, 1, 1));
  Lines console = console_after_banner(result);
  EXPECT_EQ(head(console, expected.size()), expected);
  // With no file there is nothing to keep, so the question must not appear anywhere on the
  // console, not just be missing from the compared lines.
  EXPECT_EQ(count_of(console, kKeepQuestion), 0u);
  // NSKIP 10 from the dialogue bounds the series phase that follows.
  ASSERT_GT(console.size(), expected.size());
  EXPECT_EQ(console[expected.size()], " skipped over " + I(10) + "  data points");

  // 0 points means the whole record: 30000 is saved in its place.
  EXPECT_EQ(dir.read("vetra_config.txt"), saved_settings(2, 1, 1, 10, 30000));
  // The dialogue writes nothing to vetra.txt: the point count follows the head.
  Lines report = report_after_head(dir);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0], " No of streamflow data points " + I(0));
}

TEST(SettingsRun, KeptFileIsEchoedAndGivesTheStartLine) {
  // NFLOW 3, NRES 0 and INTERVAL 2 (hourly) on a record each, then NSKIP 0 and NPOINTS 30000
  // together on the fourth.
  const std::string config = "3\n0\n2\n0 30000\n";
  // Only the first character that is not blank decides: "yes" counts as y, leading blanks are
  // passed over, and blank lines are read past until an answer comes.
  for (const char* answer : {"y\n", "yes\n", "   y\n", "\n  \ny\n"}) {
    SCOPED_TRACE(::testing::Message() << "answer " << ::testing::PrintToString(answer));
    ScratchDir dir;
    dir.write("vetra_config.txt", config);
    RunResult result = run_in(dir, answer);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Normal ending\n");

    Lines expected = concat(file_echo(3, 0, kHourly, 0, 30000), {" ", start_line(0, 30000)});
    EXPECT_EQ(head(console_after_banner(result), expected.size()), expected);

    // A kept file puts the start line first after the head of vetra.txt; after a dialogue the
    // point count stands there instead.
    Lines report = report_after_head(dir);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], start_line(0, 30000));
    EXPECT_EQ(dir.read("vetra_config.txt"), config);  // not written again
  }
}

TEST(SettingsRun, AnyAnswerButLowerCaseYRunsTheDialogueAndRewritesTheFile) {
  // Lines past the four records are ignored when read and gone once the
  // dialogue has saved its answers, though they are longer than what it writes.
  const std::string config =
      "3\n0\n2\n0 30000\n" + std::string(200, '#') + "\nthe earlier settings end here\n";
  struct Case {
    const char* answer;
  };
  // A lone comma counts as an answer too: it is neither skipped like a blank line nor taken as a
  // yes.
  for (const Case& c : {Case{"Y"}, Case{"n"}, Case{","}, Case{"N"}, Case{"no"}}) {
    SCOPED_TRACE(c.answer);
    ScratchDir dir;
    dir.write("vetra_config.txt", config);
    // The dialogue reads on from the line after the keep answer: NFLOW 1, NRES 0, INTERVAL 1,
    // NSKIP 0, NPOINTS 7. Unlike 0, the 7 is saved as given.
    RunResult result = run_in(dir, std::string(c.answer) + "\n1\n0\n1\n0\n7\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Normal ending\n");

    Lines expected = concat(file_echo(3, 0, kHourly, 0, 30000), dialogue_lines(1, 0, 1));
    Lines console = console_after_banner(result);
    EXPECT_EQ(head(console, expected.size()), expected);
    // An answer other than y is a decision and not an error, so the question is not put a second
    // time.
    EXPECT_EQ(count_of(console, kKeepQuestion), 1u);

    // The whole file is compared, so one byte left over from the longer earlier file would fail
    // here.
    EXPECT_EQ(dir.read("vetra_config.txt"), saved_settings(1, 0, 1, 0, 7));
    Lines report = report_after_head(dir);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], " No of streamflow data points " + I(0));
  }
}

TEST(SettingsRun, FourthRecordValues) {
  // NSKIP and NPOINTS start at 0: a target the fourth read does not reach
  // keeps it.
  struct Case {
    const char* name;
    const char* config;
    int32_t skip;
    int32_t points;
  };
  // The two values are read as one list that runs on over records until both are filled, and it
  // stops at the first item that is not an integer. So "5 abc" gives 5 and 0, while "2.5 60" gives
  // 0 and 0: the 60 is never reached.
  const Case cases[] = {
      {"split over two records", "1\n0\n1\n5\n60\n", 5, 60},
      {"split, blank record between", "1\n0\n1\n5\n\n   \n60\n", 5, 60},
      {"commas and trailing words", "1,ignored\n0 , x\n1\n5,60,99 words\n", 5, 60},
      {"fourth record missing", "1\n0\n1\n", 0, 0},
      {"only NSKIP", "1\n0\n1\n7\n", 7, 0},
      {"NPOINTS not an integer", "1\n0\n1\n5 abc\n", 5, 0},
      {"NSKIP not an integer", "1\n0\n1\n2.5 60\n", 0, 0},
      {"negative values", "1\n0\n1\n-3 -4\n", -3, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("vetra_config.txt", c.config);
    RunResult result = run_in(dir, "y\n");
    // A bad or missing fourth record still ends normally, whereas the same trouble in the first
    // three records stops the run.
    ASSERT_EQ(result.status, 0) << result.err;
    Lines expected =
        concat(file_echo(1, 0, kDaily, c.skip, c.points), {" ", start_line(c.skip, c.points)});
    EXPECT_EQ(head(console_after_banner(result), expected.size()), expected);
    Lines report = report_after_head(dir);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], start_line(c.skip, c.points));
  }
}

TEST(SettingsRun, IntervalEchoAndGarrickColumn) {
  // 48 hourly points, simulated equal to observed: Garrick's efficiency is
  // 1.00 when it is computed, 0.00 when it is not.
  std::string hyq;
  // Record j reads "j,j.0,j.0", for instance "7,7.0,7.0": the observed and simulated values are
  // equal, and they vary from hour to hour.
  for (int j = 1; j <= 48; ++j)
    hyq += std::to_string(j) + "," + std::to_string(j) + ".0," + std::to_string(j) + ".0\n";
  struct Case {
    int32_t interval;
    const std::string& echo;
    const char* garrick;
  };
  // The echo and the efficiency test the interval differently. Only 1 is echoed as daily and
  // everything else here as hourly, but the efficiency is computed for 2 alone, so 3 and 0 show
  // the hourly text with 0.00.
  for (const Case& c : {Case{1, kDaily, "    0.00"}, Case{2, kHourly, "    1.00"},
                        Case{3, kHourly, "    0.00"}, Case{0, kHourly, "    0.00"}}) {
    SCOPED_TRACE(c.interval);
    ScratchDir dir;
    dir.write("vetra_config.txt", "1\n0\n" + std::to_string(c.interval) + "\n0 48\n");
    dir.write("hyq.csv", hyq);
    RunResult result = run_in(dir, "y\n");
    ASSERT_EQ(result.status, 0) << result.err;
    Lines expected = file_echo(1, 0, c.echo, 0, 48);
    EXPECT_EQ(head(console_after_banner(result), expected.size()), expected);

    Lines report = report_after_head(dir);
    // A table row is known by its width of 98 characters, and location 1 by its number
    // right-aligned in the first four.
    auto row = std::find_if(report.begin(), report.end(), [](const std::string& line) {
      return line.size() == 98 && line.compare(0, 4, "   1") == 0;
    });
    ASSERT_NE(row, report.end());
    EXPECT_EQ(row->substr(12, 8), c.garrick) << *row;
    // The last ten characters hold the count of points, which shows that all 48 records went into
    // the row, even where the efficiency stays 0.00.
    EXPECT_EQ(row->substr(88), "        48");
  }
}

// A 0 from a kept file means no points at all, while a 0 answered in the dialogue becomes 30000.
// hyq.csv holds two good records, so reading even one of them would show in the report.
TEST(SettingsRun, KeptZeroPointsReadsNoDataRecord) {
  ScratchDir dir;
  dir.write("vetra_config.txt", "1\n0\n1\n0 0\n");
  dir.write("hyq.csv", "1,2.0,3.0\n2,4.0,5.0\n");
  RunResult result = run_in(dir, "y\n");
  ASSERT_EQ(result.status, 0) << result.err;

  Lines expected = concat(file_echo(1, 0, kDaily, 0, 0), {" ", start_line(0, 0)});
  Lines console = console_after_banner(result);
  EXPECT_EQ(head(console, expected.size()), expected);
  for (const std::string& line : console) EXPECT_EQ(line.find("end of data"), std::string::npos);

  Lines report = report_after_head(dir);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0], start_line(0, 0));  // not replaced by 30000
  EXPECT_EQ(report[1], " No of streamflow data points " + I(0));
  // Rows of the results table are 98 characters wide, so no line of that width means that no
  // location was tabulated.
  for (const std::string& line : report) EXPECT_NE(line.size(), 98u) << "a table row: " << line;
  EXPECT_EQ(dir.read("vetra_config.txt"), "1\n0\n1\n0 0\n");
}

// --- Stops of the settings file ----------------------------------------------

TEST(SettingsRun, SettingsFileThatStopsTheRun) {
  struct Case {
    const char* name;
    const char* config;
    Lines echoes;  // echo lines before the stop
    // True when the file runs out before the third value, false when a value is not an integer.
    // The two stops differ in their console lines and in the text on standard error, but both exit
    // with status 1.
    bool end_of_data;
  };
  const Case cases[] = {
      {"empty file", "", {}, true},
      {"one line", "3\n", {flows_echo(3)}, true},
      {"two lines", "3\n0\n", {flows_echo(3), reservoirs_echo(0)}, true},
      {"two lines and blank records", "3\n\n0\n  \n", {flows_echo(3), reservoirs_echo(0)}, true},
      {"word on the first line", "stations\n0\n2\n0 30000\n", {}, false},
      {"real on the first line", "3.0\n0\n2\n0 30000\n", {}, false},
      {"word on the second line", "3\nnone\n2\n0 30000\n", {flows_echo(3)}, false},
      {"word on the third line",
       "3\n0\nhourly\n0 30000\n",
       {flows_echo(3), reservoirs_echo(0)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("vetra_config.txt", c.config);
    // The input holds a y and a full set of dialogue answers, so a run that wrongly went on would
    // not be stopped by a lack of input and would show in the checks below.
    RunResult result = run_in(dir, "y\n1\n0\n1\n0\n0\n");
    EXPECT_EQ(result.status, 1);

    Lines console = console_after_banner(result);
    Lines expected = concat({exists_line(true)}, c.echoes);
    if (c.end_of_data) {
      expected.push_back(" ");
      expected.push_back(kEndOfConfig);
      EXPECT_EQ(console, expected);
      EXPECT_EQ(result.err, " Normal ending\n");
    } else {
      ASSERT_EQ(console.size(), expected.size() + 2) << result.out;
      EXPECT_EQ(head(console, expected.size()), expected);
      const std::string& problem = console[expected.size()];
      ASSERT_EQ(problem.size(), kProblemText.size() + 12) << problem;
      EXPECT_EQ(problem.substr(0, kProblemText.size()), kProblemText);
      // Only the sign of the number is checked, since its value is not part of what the test
      // fixes; std::stoi skips the blanks that pad it.
      EXPECT_GT(std::stoi(problem.substr(kProblemText.size())), 0) << problem;
      EXPECT_EQ(console.back(), " ");
      EXPECT_EQ(result.err, "Program vetra aborted \n");
    }
    // Nothing more is read, asked or written.
    EXPECT_TRUE(report_after_head(dir).empty());
    EXPECT_EQ(lines_of(dir.read("vetra.txt")).size(), kReportHeadLines);
    EXPECT_EQ(dir.read("vetra_config.txt"), c.config);
    EXPECT_FALSE(dir.exists("vetra_means.csv"));
  }
}

TEST(SettingsRun, SettingsFileThatCannotBeOpenedAbortsTheRun) {
  ScratchDir dir;
  // A directory under the file's name is found to exist but yields no settings, so the problem
  // line follows the exists line with no echo between them.
  ASSERT_EQ(::mkdir(dir.file("vetra_config.txt").c_str(), 0755), 0);
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 1);
  Lines console = console_after_banner(result);
  ASSERT_EQ(console.size(), 3u) << result.out;
  EXPECT_EQ(console[0], exists_line(true));
  ASSERT_EQ(console[1].size(), kProblemText.size() + 12);
  EXPECT_EQ(console[1].substr(0, kProblemText.size()), kProblemText);
  EXPECT_GT(std::stoi(console[1].substr(kProblemText.size())), 0);
  EXPECT_EQ(console[2], " ");
  EXPECT_EQ(result.err, "Program vetra aborted \n");
  EXPECT_EQ(lines_of(dir.read("vetra.txt")).size(), kReportHeadLines);
}

// --- The dialogue ------------------------------------------------------------

TEST(SettingsRun, DialogueAcceptsFiveHundredStationsThatTheStoreThenRefuses) {
  ScratchDir dir;
  RunResult result = run_in(dir, "500\n0\n1\n0\n0\n");
  EXPECT_EQ(result.status, 1);

  Lines expected = concat({exists_line(false)}, dialogue_lines(500, 0, 1));
  EXPECT_EQ(console_after_banner(result), expected);
  // The answers are saved before the store refuses them, so the file holds the 500 although the
  // run fails.
  EXPECT_EQ(dir.read("vetra_config.txt"), saved_settings(500, 0, 1, 0, 30000));

  Lines errors = lines_of(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  // rfind with position 0 can match only at the start of the line. The rest of the message is
  // checked by its parts: the setting's name, the value given and the limit of 400.
  EXPECT_EQ(errors[0].rfind("vetra: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("NFLOW"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("500"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("400"), std::string::npos) << errors[0];
  EXPECT_EQ(lines_of(dir.read("vetra.txt")).size(), kReportHeadLines);
}

TEST(SettingsRun, DialogueAnswersInFreeForm) {
  // Answers may share a line, carry commas or trailing words, and blank lines
  // do not answer; a negative NPOINTS is kept as it is.
  struct Case {
    const char* name;
    const char* input;
    std::string saved;
  };
  // Each question takes one integer and drops the rest of its line, so "2 stations" answers NFLOW
  // alone and the next question reads a new line. In the first two cases the saved NPOINTS differ
  // because 0 becomes 30000 and 5 stays 5.
  const Case cases[] = {
      {"blank lines before answers", "\n  \n2\n\n1\n1\n\n10\n0\n",
       saved_settings(2, 1, 1, 10, 30000)},
      {"trailing words are ignored", "2 stations\n1,\n1 daily\n10\n5 points\n",
       saved_settings(2, 1, 1, 10, 5)},
      {"negative values", "2\n-1\n2\n-5\n-6\n", saved_settings(2, -1, 2, -5, -6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    RunResult result = run_in(dir, c.input);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read("vetra_config.txt"), c.saved);
  }
}

TEST(SettingsRun, SettingsThatCannotBeSavedGiveOneWarningAndTheRunGoesOn) {
  ScratchDir dir;
  // A link into a directory that does not exist: the file does not exist and
  // cannot be created.
  ASSERT_EQ(::symlink("missing/vetra_config.txt", dir.file("vetra_config.txt").c_str()), 0);
  RunResult result = run_in(dir, "2\n1\n1\n10\n0\n");
  ASSERT_EQ(result.status, 0) << result.err;
  // The failed save is only a warning, so the normal ending must still follow it on standard
  // error.
  EXPECT_EQ(result.err, "vetra: warning: cannot save settings to vetra_config.txt: " +
                            std::string(std::strerror(ENOENT)) + "\nNormal ending\n");

  Lines expected = concat({exists_line(false)}, dialogue_lines(2, 1, 1));
  EXPECT_EQ(head(console_after_banner(result), expected.size()), expected);
  EXPECT_FALSE(dir.exists("missing"));
  // The values in hand still govern the run.
  Lines report = report_after_head(dir);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0], " No of streamflow data points " + I(0));
}

TEST(SettingsRun, StandardInputThatEndsOrFailsEndsTheRunWithOneDiagnostic) {
  struct Case {
    const char* name;
    bool with_file;
    const char* input;
    Lines console;  // everything after the banner
  };
  // The prompts take three lines a question, so head(prompts, 3 * n) is the console up to question
  // n: after two answers the third question is showing, which makes 9 lines.
  const Lines prompts = dialogue_prompts();
  const Case cases[] = {
      {"end at the keep question", true, "", file_echo(3, 0, kHourly, 0, 30000)},
      {"only blank lines at the keep question", true, "\n   \n\n",
       file_echo(3, 0, kHourly, 0, 30000)},
      {"end before the first answer", false, "", concat({exists_line(false)}, head(prompts, 3))},
      {"end after two answers", false, "2\n1\n", concat({exists_line(false)}, head(prompts, 9))},
      {"end at NPOINTS", false, "2\n1\n1\n10\n", concat({exists_line(false)}, head(prompts, 15))},
      {"end after the keep question's n", true, "n\n",
       concat(file_echo(3, 0, kHourly, 0, 30000), head(prompts, 3))},
      {"a word for NRES", false, "2\nsome\n1\n10\n0\n",
       concat({exists_line(false)}, head(prompts, 6))},
      {"a real for NFLOW", false, "2.5\n1\n1\n10\n0\n",
       concat({exists_line(false)}, head(prompts, 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.with_file) dir.write("vetra_config.txt", "3\n0\n2\n0 30000\n");
    RunResult result = run_in(dir, c.input);
    EXPECT_EQ(result.status, 1);
    Lines errors = lines_of(result.err);
    ASSERT_EQ(errors.size(), 1u) << result.err;
    EXPECT_EQ(errors[0].rfind("vetra: ", 0), 0u) << errors[0];
    // The whole console is compared here, not just its start: after the prompt left without a
    // usable answer nothing more may be printed.
    EXPECT_EQ(console_after_banner(result), c.console);
    EXPECT_EQ(lines_of(dir.read("vetra.txt")).size(), kReportHeadLines);
    // Settings are saved only once all five answers are in, so a dialogue broken off leaves an
    // earlier file as it was and creates no new one.
    if (c.with_file)
      EXPECT_EQ(dir.read("vetra_config.txt"), "3\n0\n2\n0 30000\n");
    else
      EXPECT_FALSE(dir.exists("vetra_config.txt"));
    EXPECT_FALSE(dir.exists("vetra_means.csv"));
  }
}

}  // namespace
}  // namespace vetra::testing
