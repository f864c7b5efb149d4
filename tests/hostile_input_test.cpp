// Whole runs on hostile run directories: huge records, binary bytes, numbers
// beyond every range, files that are not files, standard input that ends or
// fails, settings at and beyond the limits of the store. Each run must end
// with its own result or with one clear diagnostic, and none may lose or
// change what the directory held: hyq.csv, resin.csv and vetra_info.txt are
// never changed, and vetra_config.txt only by a dialogue that saved.
//
// The last tests replay the fuzzers' seed corpora and regression cases with
// the fuzzers' own checks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "fuzz/options_run_check.h"
#include "fuzz/reader_check.h"
#include "fuzz/run_check.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

using Lines = std::vector<std::string>;

// --- lines of the console and of vetra.txt ---------------------------------

std::string trim(const std::string& text) {
  // Only blanks are stripped, so a tab or a carriage return stays and makes a later comparison
  // fail. A field of nothing but blanks gives the empty string, as the substr below needs a valid
  // start.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One expected line, and how it reads in a failure message.
struct Line {
  // `shown` is what expect_in_order prints when no line satisfies `matches`, so the two have to
  // describe the same expectation.
  std::string shown;
  std::function<bool(const std::string&)> matches;
};

// The lambda holds its own copy of the text, so a Line stays usable after the argument is gone.
// Leading and trailing blanks count: " Normal ending" and "Normal ending" are different lines
// here.
Line exactly(std::string text) {
  return {"\"" + text + "\"", [text](const std::string& line) { return line == text; }};
}

// A free-form line of `text` and a positive integer (a read status whose
// number is the reader's own).
Line with_positive_status(std::string text) {
  return {"\"" + text + "\" and a positive status", [text](const std::string& line) {
            // The status takes exactly 12 columns after the text, so for " ios=" the line must be
            // 17 characters long. Checking the length first also keeps the substr below within the
            // line.
            if (line.size() != text.size() + 12 || line.compare(0, text.size(), text) != 0)
              return false;
            // Digits alone are accepted, so the -1 of an end of file never passes for a positive
            // status. The tests before std::stol keep it from throwing on an empty or non-numeric
            // field, and 12 digits fit a 64-bit long.
            const std::string number = trim(line.substr(text.size()));
            return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
                   std::stol(number) > 0;
          }};
}

// `record` is the number of the record at which reading stopped, counted from 1: after two good
// records it is 3. The same line also comes before a read error, so the ios line that follows
// tells the two apart.
Line end_of_data(int64_t record) { return exactly(lines::end_of_data(record)); }
// Status -1 is the plain end of the file; the cases with a malformed record expect ios_positive()
// instead.
Line ios(int32_t status) { return exactly(lines::ios(status)); }
Line ios_positive() { return with_positive_status(" ios="); }
Line problem_reading_settings() {
  return with_positive_status(" problem reading vetra_config.txt file");
}
Line skipped(int32_t n) { return exactly(lines::skipped(n)); }
Line start_line(int32_t skip, int32_t points) { return exactly(lines::start_line(skip, points)); }
Line flow_count(int32_t n) { return exactly(lines::flow_count(n)); }
Line reservoir_count(int32_t n) { return exactly(lines::reservoir_count(n)); }

// A row of vetra.txt's table: location, mean observed value as printed
// (F12.6), number of pairs.
Line row(int location, int count, std::string mean) {
  return {
      "row " + std::to_string(location) + " with " + std::to_string(count) + " pairs, mean " + mean,
      [=](const std::string& line) {
        // The row is compared by fixed columns: location in 0-3, mean in 76-87, number of pairs in
        // 88-97. The length test comes first because substr throws when its start lies beyond the
        // end. The mean is compared as text, so "Infinity" and a field of asterisks can be
        // expected too.
        return line.size() == 98 && trim(line.substr(0, 4)) == std::to_string(location) &&
               trim(line.substr(76, 12)) == mean &&
               trim(line.substr(88, 10)) == std::to_string(count);
      }};
}

// `expected` appear in `lines` in this order, others between them allowed.
void expect_in_order(const Lines& lines, const std::vector<Line>& expected, const char* where) {
  // `at` only moves forward. Taking the earliest match for each expected line is enough: if the
  // lines can be found in this order at all, this scan finds them.
  size_t at = 0;
  for (const Line& line : expected) {
    while (at < lines.size() && !line.matches(lines[at])) ++at;
    // The first missing line ends the search, since `at` has used up the text and each later line
    // would be reported as missing as well.
    if (at == lines.size()) {
      ADD_FAILURE() << where << " lacks " << line.shown << " (in this order)";
      return;
    }
    // A matched line is used up, so the same expectation listed twice needs two separate lines.
    ++at;
  }
}

// --- run directories ------------------------------------------------------

std::string settings(int64_t nflow, int64_t nres, int64_t interval, int64_t nskip,
                     int64_t npoints) {
  // The first three numbers have a record each, while NSKIP and NPOINTS share the fourth:
  // settings(1, 0, 1, 0, 30000) gives "1\n0\n1\n0 30000\n". The parameters are 64-bit so that a
  // case can write values that a 32-bit setting cannot hold.
  return std::to_string(nflow) + "\n" + std::to_string(nres) + "\n" + std::to_string(interval) +
         "\n" + std::to_string(nskip) + " " + std::to_string(npoints) + "\n";
}

// Records first..last of a paired-series file: the record number, then
// `pairs` pairs of `observed` and `simulated`.
std::string records(int first, int last, int pairs, const char* observed = "2.0",
                    const char* simulated = "3.0") {
  // The lambda ignores its two arguments, so every pair is the same and the mean observed value of
  // any location is simply `observed`. With 400 pairs a record has 801 values, the record number
  // included.
  const std::string pair = std::string(observed) + "," + simulated;
  return series_records(first, last, pairs, [&pair](int, int) { return pair; });
}

// check() writes this text into every run directory and compares it afterwards.
const std::string kInfo = "notes of the hydrologist, never to be touched\n";

enum class Ending {
  kNormal,      // status 0, "Normal ending"
  kDiagnostic,  // status 1, one "vetra: " line naming `words`
  kStop,        // status 1, the stop message `words[0]`
};

// The console streams of a run.
enum class Streams {
  kAnswers,           // standard input holds `answers`
  kInputClosed,       // standard input a descriptor that names no open file
  kInputDirectory,    // standard input a directory, which cannot be read
  kToolWithoutInput,  // the built tool, started with descriptor 0 closed
  kConsoleFull,       // `answers`, and standard output /dev/full
  kInputZero,         // standard input /dev/zero: one record that never ends
};

// The defaults describe a run that answers "y" and ends normally, so a case sets only what
// differs. Without `config` there is no settings file to keep, and the run goes to the dialogue.
struct Case {
  std::string name;
  // A missing file and an empty one are different cases: an empty string still creates the file.
  // Cases whose `setup` writes the file itself leave or reset the value to none.
  std::optional<std::string> config, hyq, resin;  // no value: the file is missing
  std::string answers = "y\n";                    // standard input
  Ending ending = Ending::kNormal;
  // For kDiagnostic each word must occur somewhere in the line, in any order; for kStop words[0]
  // is the complete line, trailing blank included; for kNormal the list is not used.
  std::vector<std::string> words;
  // An empty `console` or `report` asks for nothing. With an empty `report`, vetra.txt is not even
  // read, which matters for runs that may not have produced it.
  std::vector<Line> console;
  std::vector<Line> report;
  // When false, check() demands that an existing vetra_config.txt keeps its bytes and that a
  // missing one is not created.
  bool saves_settings = false;  // the dialogue rewrites vetra_config.txt
  Streams streams = Streams::kAnswers;
  // Runs after the files above are written and before the snapshot. It can therefore replace one
  // of them with a link or a directory, and a regular file that it creates is also checked for
  // changes.
  std::function<void(const ScratchDir&)> setup;  // anything else the directory holds
};

// Runs the tool in-process on console streams that fail.
RunResult run_on_failing_streams(const ScratchDir& dir, const std::string& answers,
                                 Streams streams) {
  // check() sends kAnswers and kToolWithoutInput elsewhere, so the last branch below serves
  // kConsoleFull alone. In the other branches standard output stays a memory file.
  int in = -1;
  int out = memory_file();
  if (streams == Streams::kInputClosed) {
    // High enough that no file the run opens takes the number.
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    in = ::fcntl(probe, F_DUPFD_CLOEXEC, 900);
    ::close(probe);
    ::close(in);
  } else if (streams == Streams::kInputDirectory) {
    in = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (streams == Streams::kInputZero) {
    in = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  } else {
    in = memory_file(answers);
    ::close(out);
    // /dev/full accepts the open and fails each write with "No space left on device", so the error
    // shows up only when the console text is really written.
    out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  }
  // Standard error works in every one of these runs, so the diagnostic about the failing stream
  // can still be read.
  int err = memory_file();
  RunResult result;
  result.status = run_on_descriptors(dir, in, out, err);
  for (auto [fd, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
    *text = read_memory_file(fd);
    ::close(fd);
  }
  // For kInputClosed the number was closed before the run. Closing it again would fail, or would
  // hit a descriptor that has taken the same number since.
  if (streams != Streams::kInputClosed) ::close(in);
  return result;
}

// Every regular file of the directory, by name.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) {
    struct stat info;
    // lstat looks at the link itself, so links to /dev/zero or /dev/full are left out along with
    // directories. Following a link to /dev/zero would make the read below endless.
    if (::lstat(dir.file(name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files[name] = dir.read(name);
  }
  return files;
}

// Builds a fresh directory, runs the tool once, then checks the ending, the expected lines and the
// files, in that order. The order of the preparation matters: files, then `setup`, then the
// snapshot, so that the comparison starts from exactly what the run finds.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  if (c.config) dir.write("vetra_config.txt", *c.config);
  if (c.hyq) dir.write("hyq.csv", *c.hyq);
  if (c.resin) dir.write("resin.csv", *c.resin);
  dir.write("vetra_info.txt", kInfo);
  if (c.setup) c.setup(dir);
  const std::map<std::string, std::string> before = snapshot(dir);
  // Names of every kind of entry, links and directories included, whereas `before` holds regular
  // files only.
  const std::vector<std::string> names_before = dir.names();

  // Only spawn_tool can show how the built program copes with a start without descriptor 0. The
  // other runs are given streams or answers directly.
  const RunResult result = c.streams == Streams::kAnswers ? run_in(dir, c.answers)
                           : c.streams == Streams::kToolWithoutInput
                               ? spawn_tool(dir, {.input_closed = true})
                               : run_on_failing_streams(dir, c.answers, c.streams);

  const Lines errors = lines_of(result.err);
  // Each ending writes exactly one line to standard error. ASSERT leaves the function here because
  // the code below uses errors[0] and the last character, which an empty text does not have.
  ASSERT_EQ(errors.size(), 1u) << "standard error: " << result.err;
  ASSERT_EQ(result.err.back(), '\n');
  switch (c.ending) {
    case Ending::kNormal:
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(errors[0], "Normal ending");
      EXPECT_TRUE(dir.exists("vetra_means.csv"));
      break;
    case Ending::kDiagnostic:
      EXPECT_EQ(result.status, 1);
      // rfind with position 0 can match only at the start of the line, so this is a test for the
      // prefix.
      EXPECT_EQ(errors[0].rfind("vetra: ", 0), 0u) << errors[0];
      for (const std::string& word : c.words)
        EXPECT_NE(errors[0].find(word), std::string::npos) << "no " << word << " in " << errors[0];
      break;
    case Ending::kStop:
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(errors[0], c.words.at(0));
      break;
  }
  // The means file is looked up among all names, not in the snapshot, because one case puts a link
  // there beforehand. That link may remain after a failed run; otherwise a run that fails must
  // leave no vetra_means.csv behind.
  const bool had_means = std::count(names_before.begin(), names_before.end(), "vetra_means.csv");
  if (c.ending != Ending::kNormal && !had_means) {
    EXPECT_FALSE(dir.exists("vetra_means.csv"));
  }
  // The ending belongs on standard error alone, whatever the outcome of the run.
  EXPECT_EQ(result.out.find("Normal ending"), std::string::npos);
  expect_in_order(lines_of(result.out), c.console, "the console");
  if (!c.report.empty()) expect_in_order(lines_of(dir.read("vetra.txt")), c.report, "vetra.txt");

  // Nothing lost: every file the run only reads is as it was.
  for (const auto& [name, content] : before) {
    // vetra.txt is the run's own report and is expected to be rewritten; vetra_config.txt is
    // exempt only when the dialogue was meant to save it.
    if (name == "vetra.txt" || (name == "vetra_config.txt" && c.saves_settings)) continue;
    EXPECT_TRUE(dir.exists(name)) << name;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing both contents,
    // which for the huge records are about 100 MB each.
    EXPECT_TRUE(dir.read(name) == content) << name << " changed";
  }
  if (!c.saves_settings && !c.config) {
    EXPECT_FALSE(dir.exists("vetra_config.txt"));
  }
}

// A kept settings file for NFLOW stations and no reservoirs.
Case stations(std::string name, int nflow, std::string hyq, std::vector<Line> console,
              std::vector<Line> report) {
  // resin.csv stays missing, which a run with NRES 0 has to accept. The interval is 1, nothing is
  // skipped, and NPOINTS 30000 is far above the number of records, so reading stops at the end of
  // the file or at a bad record.
  Case c;
  c.name = std::move(name);
  c.config = settings(nflow, 0, 1, 0, 30000);
  c.hyq = std::move(hyq);
  c.console = std::move(console);
  c.report = std::move(report);
  return c;
}

// A kept settings file that the store refuses before any series record.
Case refused(std::string name, std::string config, std::vector<std::string> words,
             std::string hyq = records(1, 3, 1)) {
  // Both series files are present and well formed by default, so the diagnostic can only come from
  // the settings or from a `hyq` the case passes in. The ending is not normal, so check() also
  // demands that no vetra_means.csv appears.
  Case c;
  c.name = std::move(name);
  c.config = std::move(config);
  c.hyq = std::move(hyq);
  c.resin = records(1, 3, 1);
  c.ending = Ending::kDiagnostic;
  c.words = std::move(words);
  return c;
}

// Unlike refused(), the stop message has no "vetra: " prefix and is compared as a whole; the
// reason for the stop is expected on the console.
Case stopped(std::string name, std::string config, std::string message, std::vector<Line> console) {
  Case c;
  c.name = std::move(name);
  c.config = std::move(config);
  c.hyq = records(1, 3, 1);
  c.ending = Ending::kStop;
  c.words = {std::move(message)};
  c.console = std::move(console);
  return c;
}

// --- huge records -----------------------------------------------------------

constexpr size_t kHugeRecordBytes = size_t{100} << 20;

TEST(HostileInput, HugeRecords) {
  // hyq.csv is one record of 100 MB without a line end: the leading integer,
  // then blanks all the way, then the pair.
  Case blank_record = stations("100 MB record without a line end", 1, "", {end_of_data(2), ios(-1)},
                               {flow_count(1), row(1, 1, "2.000000")});
  // stations() always sets `hyq`, so the value is removed again and `setup` alone creates the
  // file, written in blocks and not held in the case.
  blank_record.hyq.reset();
  blank_record.setup = [](const ScratchDir& dir) {
    std::ofstream out(dir.file("hyq.csv"), std::ios::binary);
    out << "1,";
    const std::string blanks(1 << 20, ' ');
    // Blocks of 1 MiB fit exactly 100 times. The pair after them still belongs to record 1, so one
    // record is counted and the end of data is met at record 2.
    for (size_t done = 0; done + blanks.size() <= kHugeRecordBytes; done += blanks.size())
      out << blanks;
    out << "2.0,3.0";
  };

  // The same record, its values first and then 100 MB of values the read
  // discards; the next record is point 2.
  Case discarded_tail = stations("100 MB of values after the pair", 1, "",
                                 {end_of_data(3), ios(-1)}, {flow_count(2), row(1, 2, "3.000000")});
  discarded_tail.hyq.reset();
  discarded_tail.setup = [](const ScratchDir& dir) {
    std::ofstream out(dir.file("hyq.csv"), std::ios::binary);
    out << "1,2.0,3.0";
    // The block is made of whole values, 7 bytes each, and ends just past 1 MiB, so no value is
    // cut where two blocks meet. The mean of the two observed values is (2.0 + 4.0) / 2 =
    // 3.000000, which shows that none of the tail was taken.
    std::string values;
    while (values.size() < (1 << 20)) values += ",-1.5e3";
    for (size_t done = 0; done + values.size() <= kHugeRecordBytes; done += values.size())
      out << values;
    out << "\n2,4.0,5.0\n";
  };

  // A record of a million values for 400 stations, then a record of 801.
  std::string million = "1";
  // 400 stations need 800 values, so 999200 of the million are discarded. Each station then has
  // the observed values 2.5 and 4.5, mean 3.500000; stations 1, 200 and 400 check both ends and
  // the middle of the record.
  for (int k = 0; k < 1000000; ++k) million += ",2.5";
  million += "\n" + records(2, 2, 400, "4.5", "4.5");
  const Case million_values = stations(
      "a record of a million values", 400, million, {end_of_data(3), ios(-1)},
      {flow_count(2), row(1, 2, "3.500000"), row(200, 2, "3.500000"), row(400, 2, "3.500000")});

  for (const Case& c : {blank_record, discarded_tail, million_values}) check(c);
}

// Files that are one endless record of NUL bytes (links to /dev/zero): the
// read that needs a value there fails on a value longer than a window, and
// nothing reads on to a record end that never comes.
TEST(HostileInput, EndlessRecords) {
  auto zero = [](const char* name) {
    return [name](const ScratchDir& dir) {
      ::unlink(dir.file(name).c_str());
      ASSERT_EQ(::symlink("/dev/zero", dir.file(name).c_str()), 0);
    };
  };
  Case hyq =
      stations("hyq.csv /dev/zero", 1, "", {end_of_data(1), ios_positive()}, {flow_count(0)});
  hyq.setup = zero("hyq.csv");
  Case resin;
  resin.name = "resin.csv /dev/zero";
  resin.config = settings(1, 1, 1, 0, 30000);
  resin.hyq = records(1, 2, 1);
  // hyq.csv is read to its normal end first, records 1 and 2 and then the end at 3. Only then does
  // resin.csv fail, at its first record, and the two flow records still count.
  resin.console = {end_of_data(3), ios(-1), end_of_data(1)};
  resin.report = {flow_count(2)};
  resin.setup = zero("resin.csv");
  Case config = stopped("vetra_config.txt /dev/zero", "", "Program vetra aborted ",
                        {problem_reading_settings()});
  config.setup = zero("vetra_config.txt");
  Case input;
  input.name = "standard input /dev/zero at the keep question";
  input.config = settings(1, 0, 1, 0, 30000);
  input.hyq = records(1, 2, 1);
  input.streams = Streams::kInputZero;
  input.ending = Ending::kDiagnostic;
  input.words = {"standard input", "longer than"};
  // Without a settings file the run asks its first dialogue question at once, so the same endless
  // input now fails there. check() also makes sure that no vetra_config.txt was saved.
  Case dialogue = input;
  dialogue.name = "standard input /dev/zero in the dialogue";
  dialogue.config.reset();
  for (const Case& c : {hyq, resin, config, input, dialogue}) check(c);
}

// --- binary bytes, long numbers, the edges of every range -------------------

TEST(HostileInput, BinaryBytes) {
  using namespace std::string_literals;
  // One station, no reservoirs, interval 1, then two zeros. With these answers the run still reads
  // both records of hyq.csv, as flow_count(2) below expects.
  const std::string dialogue = "1\n0\n1\n0\n0\n";
  Case nul_answer;
  nul_answer.name = "a NUL byte answers the keep question";
  nul_answer.config = settings(1, 0, 1, 0, 30000);
  nul_answer.hyq = records(1, 2, 1);
  // The s suffix is needed: built from a plain literal, the string would end at the NUL and lose
  // the line end too. The NUL is an answer other than yes, so the kept file is declined and the
  // dialogue replaces it.
  nul_answer.answers = "\0\n"s + dialogue;
  nul_answer.saves_settings = true;
  nul_answer.console = {exactly("  Enter the number of streamflow stations")};
  nul_answer.report = {flow_count(2)};

  Case nul_in_dialogue;
  nul_in_dialogue.name = "a NUL byte for NFLOW in the dialogue";
  nul_in_dialogue.hyq = records(1, 2, 1);
  // The same byte is fatal here because NFLOW needs an integer. The valid answers after it must
  // not be used in its place.
  nul_in_dialogue.answers = "\0\n"s + dialogue;
  nul_in_dialogue.ending = Ending::kDiagnostic;
  nul_in_dialogue.words = {"standard input"};

  // A record that cannot be read ends the series, so flow_count stays 0 even where a good second
  // record follows. "\000" takes three octal digits, which keeps the 2 after it a digit of the
  // value; the byte order mark is a literal of its own because a hex escape would swallow the 1
  // that follows.
  const Case cases[] = {
      stations("a NUL byte inside a value", 1, "1,2.0\0,3.0\n2,4.0,5.0\n"s,
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("a NUL byte as a separator", 1, "1\0002.0,3.0\n"s, {end_of_data(1), ios_positive()},
               {flow_count(0)}),
      stations("4096 NUL bytes without a line end", 1, std::string(4096, '\0'),
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("control and high bytes", 1, "\x1b[1m1\x7f,\xff\xfe,\x01\n2,2.0,3.0\n",
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("a UTF-8 byte order mark", 1,
               "\xef\xbb\xbf"
               "1,2.0,3.0\n",
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("binary after the values a record needs", 1, "1,2.0,3.0,\0\xff\x80\n2,2.0,3.0\n"s,
               {end_of_data(3), ios(-1)}, {flow_count(2), row(1, 2, "2.000000")}),
      stopped("a NUL byte as NFLOW in the settings file", "\0\n0\n1\n0 0\n"s,
              "Program vetra aborted ", {problem_reading_settings()}),
      nul_answer,
      nul_in_dialogue,
  };
  for (const Case& c : cases) check(c);
}

TEST(HostileInput, NumbersOfAThousandDigits) {
  // "1" + 998 zeros + "0" is 1e999, beyond every range, and "0." + 998 zeros + "1" is 1e-999,
  // which becomes 0 and counts as missing. That leaves only record 2 of its file, hence one pair
  // with mean 2. Length alone is no error: the leading integer made of zeros and 007 is simply 7.
  const std::string zeros(998, '0');
  const std::string nines(1000, '9');
  const Case cases[] = {
      stations("a real of a thousand digits is an infinity", 1, "1,1" + zeros + "0,1.0\n",
               {end_of_data(2), ios(-1)}, {row(1, 1, "Infinity")}),
      stations("a thousand-digit fraction below the range is 0", 1,
               "1,0." + zeros + "1,1.0\n2,2.0,2.0\n", {end_of_data(3), ios(-1)},
               {row(1, 1, "2.000000")}),
      stations("a thousand-digit real near 1", 1, "1,1." + zeros + "1,1.0\n",
               {end_of_data(2), ios(-1)}, {row(1, 1, "1.000000")}),
      stations("a thousand-digit leading integer", 1, nines + ",1.0,1.0\n2,2.0,2.0\n",
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("a leading integer with a thousand leading zeros", 1, zeros + "007,2.0,2.0\n",
               {end_of_data(2), ios(-1)}, {flow_count(1), row(1, 1, "2.000000")}),
      stopped("a thousand-digit NFLOW in the settings file", nines + "\n0\n1\n0 0\n",
              "Program vetra aborted ", {problem_reading_settings()}),
  };
  for (const Case& c : cases) check(c);
}

TEST(HostileInput, IntegersAtTheEdgesOf32Bits) {
  Case dialogue;
  dialogue.name = "2147483648 stations in the dialogue";
  dialogue.answers = "2147483648\n0\n1\n0\n0\n";
  dialogue.ending = Ending::kDiagnostic;
  dialogue.words = {"standard input"};

  Case fourth_record;
  // 4294967296 is 2 to the power 32. An unreadable fourth record does not stop the run as an
  // unreadable NFLOW does: it goes on with both values 0, not even taking the 5, and so reads no
  // record and still ends normally.
  fourth_record.name = "NSKIP beyond 32 bits: NSKIP and NPOINTS stay 0";
  fourth_record.config = "1\n0\n1\n4294967296 5\n";
  fourth_record.hyq = records(1, 3, 1);
  fourth_record.console = {exactly(" skipping over " + I(0) + "  data points"),
                           exactly(" analize " + I(0) + "  data points"), start_line(0, 0)};
  fourth_record.report = {flow_count(0)};

  // Both ends of the 32-bit range are accepted and one step beyond either is a read error. The
  // leading integers need not rise or match the record's position: 2147483647, -2147483648 and +0
  // count as three records.
  const Case cases[] = {
      stations("2147483648 as the leading integer", 1, "2147483648,2.0,3.0\n",
               {end_of_data(1), ios_positive()}, {flow_count(0)}),
      stations("-2147483649 as the leading integer", 1, "1,2.0,3.0\n-2147483649,2.0,3.0\n",
               {end_of_data(2), ios_positive()}, {flow_count(1)}),
      stations("the largest and smallest 32-bit integers", 1,
               "2147483647,2.0,3.0\n-2147483648,2.0,3.0\n+0,2.0,3.0\n", {end_of_data(4), ios(-1)},
               {flow_count(3), row(1, 3, "2.000000")}),
      stopped("NFLOW 2147483648 in the settings file", "2147483648\n0\n1\n0 0\n",
              "Program vetra aborted ", {problem_reading_settings()}),
      dialogue,
      fourth_record,
  };
  for (const Case& c : cases) check(c);
}

TEST(HostileInput, RealsBeyondSinglePrecision) {
  // A reservoir keeps a value that a station would treat as missing, so minus infinity counts as
  // one pair here. With NFLOW 0 the reservoir is location 1, since reservoirs are numbered on from
  // the stations.
  Case negative_reservoir;
  negative_reservoir.name = "-1e39 at a reservoir is minus infinity";
  negative_reservoir.config = settings(0, 1, 1, 0, 30000);
  negative_reservoir.resin = "1,-1e39,1.0\n";
  negative_reservoir.report = {exactly(" Lakes/Reservoir inflows"), row(1, 1, "-Infinity")};

  // The largest single has 39 digits before the point and does not fit F12.6, so the field is
  // filled with 12 asterisks. 1e-50 becomes 0 and leaves one pair, but 1e-45 stays above 0 and
  // counts: (almost 0 + 2.0) / 2 prints as 1.000000 with 2 pairs.
  const Case cases[] = {
      stations("1e39 is infinity", 1, "1,1e39,1.0\n", {}, {row(1, 1, "Infinity")}),
      stations("1D39 is infinity", 1, "1,1D39,1.0\n", {}, {row(1, 1, "Infinity")}),
      stations("the largest single is finite", 1, "1,3.4028235e38,1.0\n", {},
               {row(1, 1, "************")}),
      stations("1e-50 rounds to 0, a missing observation", 1, "1,1e-50,1.0\n2,2.0,2.0\n", {},
               {row(1, 1, "2.000000")}),
      stations("1e-45 rounds to the smallest subnormal, an observation", 1,
               "1,1e-45,1.0\n2,2.0,2.0\n", {}, {row(1, 2, "1.000000")}),
      stations("an exponent of a thousand digits", 1, "1,1e" + std::string(1000, '9') + ",1.0\n",
               {}, {row(1, 1, "Infinity")}),
      negative_reservoir,
  };
  for (const Case& c : cases) check(c);
}

TEST(HostileInput, NotANumberAndInfinitySpellings) {
  std::vector<Case> cases;
  // At a station NaN and minus infinity are not above 0: missing.
  for (const char* missing : {"nan", "NaN", "NAN", "-nan", "+NaN", "-inf", "-Infinity", "-INF"})
    cases.push_back(stations(std::string("observed ") + missing, 1,
                             std::string("1,") + missing + ",1.0\n2,2.0,2.0\n", {},
                             {row(1, 1, "2.000000")}));
  // Plus infinity is above 0 and so is an observation: both records count, and the mean of
  // infinity and 2.0 is infinity.
  for (const char* infinite :
       {"inf", "Inf", "INF", "+inf", "infinity", "Infinity", "INFINITY", "+Infinity", "iNfInItY"})
    cases.push_back(stations(std::string("observed ") + infinite, 1,
                             std::string("1,") + infinite + ",1.0\n2,2.0,2.0\n", {},
                             {row(1, 2, "Infinity")}));
  // The misspelt value sits in record 2, so record 1 has to survive the failed read with its mean
  // of 2.0. The last spelling carries its own comma: 1 is a good observed value and 5e2.5 a
  // malformed simulated one, and the whole record is dropped.
  for (const char* misspelt : {"infinit", "infinityy", "nana", "in", "na", "\xe2\x88\x9e", "1.0nan",
                               "inf1", "nan(1)", "0x1p3", "1,5e2.5"})
    cases.push_back(stations(std::string("observed ") + misspelt, 1,
                             std::string("1,2.0,2.0\n2,") + misspelt + ",1.0\n", {},
                             {flow_count(1), row(1, 1, "2.000000")}));
  for (const Case& c : cases) check(c);
}

// --- the keep question and the dialogue -------------------------------------

TEST(HostileInput, KeepQuestionAnswers) {
  // The start line shows the NPOINTS 30000 of the kept file, which proves that the file was used
  // and not the dialogue. As saves_settings stays false, the file must also keep its bytes.
  auto kept = [](std::string name, std::string answers) {
    Case c;
    c.name = std::move(name);
    c.config = settings(1, 0, 1, 0, 30000);
    c.hyq = records(1, 2, 1);
    c.answers = std::move(answers);
    c.console = {start_line(0, 30000)};
    c.report = {start_line(0, 30000), flow_count(2)};
    return c;
  };
  // The settings file is present in each of these cases and must come through unchanged, even when
  // it was declined and the dialogue then broke off after two answers.
  auto failing = [](std::string name, std::string answers, Streams streams,
                    std::vector<std::string> words) {
    Case c;
    c.name = std::move(name);
    c.config = settings(1, 0, 1, 0, 30000);
    c.hyq = records(1, 2, 1);
    c.answers = std::move(answers);
    c.streams = streams;
    c.ending = Ending::kDiagnostic;
    c.words = std::move(words);
    return c;
  };
  // The quote opens an answer and the record ends before any character follows, so the answer is
  // blank and not a yes.
  Case unclosed_empty;
  unclosed_empty.name = "a lone apostrophe is a blank answer: the dialogue runs";
  unclosed_empty.config = settings(1, 0, 1, 0, 30000);
  unclosed_empty.hyq = records(1, 2, 1);
  unclosed_empty.answers = "'\n1\n0\n1\n0\n0\n";
  unclosed_empty.saves_settings = true;
  unclosed_empty.console = {exactly("  Enter the number of streamflow stations")};

  Case zero_repeat;
  zero_repeat.name = "0*y is the answer 0, not a repeat count: the dialogue runs";
  zero_repeat.config = settings(1, 0, 1, 0, 30000);
  zero_repeat.hyq = records(1, 2, 1);
  zero_repeat.answers = "0*y\n1\n0\n1\n0\n0\n";
  zero_repeat.saves_settings = true;
  zero_repeat.console = {exactly("  Enter the number of streamflow stations")};
  zero_repeat.report = {flow_count(2)};

  // An unclosed quote ends with its record or with the input, and the text so far is the answer.
  // Records of blanks and tabs are passed over until a value comes; when the input ends first,
  // that is a diagnostic and not a silent yes or no.
  const Case cases[] = {
      kept("a quoted answer that never closes", "'y\n"),
      kept("a quoted answer that never closes, without a line end", "'yes"),
      kept("a double-quoted answer that never closes", "\"yes, please\n"),
      kept("an answer with a CRLF line end", "y\r\n"),
      kept("an answer after blank and tab lines", "\n \t \n\ty\n"),
      unclosed_empty,
      zero_repeat,
      failing("standard input ends at the keep question", "", Streams::kAnswers,
              {"standard input"}),
      failing("standard input holds only blanks at the keep question", "\n  \n\t\n",
              Streams::kAnswers, {"standard input"}),
      failing("standard input closed at the keep question", "", Streams::kInputClosed,
              {"standard input", "Bad file descriptor"}),
      failing("standard input a directory at the keep question", "", Streams::kInputDirectory,
              {"standard input", "Is a directory"}),
      failing("the tool started with standard input closed", "", Streams::kToolWithoutInput,
              {"standard input"}),
      failing("standard input ends in the dialogue after a kept file was declined", "n\n1\n0\n",
              Streams::kAnswers, {"standard input"}),
  };
  for (const Case& c : cases) check(c);

  // Without a settings file, standard input that fails in the dialogue.
  for (Streams streams : {Streams::kInputClosed, Streams::kInputDirectory}) {
    // hyq.csv is missing as well, yet the diagnostic must name standard input: the dialogue has to
    // fail before the series file is missed.
    Case c;
    c.name =
        streams == Streams::kInputClosed ? "closed in the dialogue" : "a directory in the dialogue";
    c.streams = streams;
    c.ending = Ending::kDiagnostic;
    c.words = {"standard input"};
    check(c);
  }
}

// --- files that are not what they should be ---------------------------------

TEST(HostileInput, FilesThatCannotBeOpenedOrWritten) {
  auto directory = [](const char* name) {
    Case c;
    c.name = std::string("a directory as ") + name;
    c.config = settings(1, 0, 1, 0, 30000);
    // hyq.csv is left out only when the directory takes its place; in the other cases it is
    // readable, so the diagnostic must be about the entry under test.
    if (std::string(name) != "hyq.csv") c.hyq = records(1, 2, 1);
    c.ending = Ending::kDiagnostic;
    c.words = {std::string("cannot open ") + name};
    c.setup = [name](const ScratchDir& dir) {
      ::unlink(dir.file(name).c_str());
      ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    };
    return c;
  };
  auto full = [](const char* name) {
    Case c;
    c.name = std::string(name) + " a link to /dev/full";
    c.config = settings(1, 0, 1, 0, 30000);
    c.hyq = records(1, 2, 1);
    c.ending = Ending::kDiagnostic;
    c.words = {name};
    c.setup = [name](const ScratchDir& dir) {
      // check() writes neither of the two names used with this helper, so there is nothing to
      // unlink first. The link opens normally and the run fails only on writing, hence the
      // diagnostic is asked for the file name alone.
      ASSERT_EQ(::symlink("/dev/full", dir.file(name).c_str()), 0);
    };
    return c;
  };
  Case config_directory;
  config_directory.name = "a directory as vetra_config.txt";
  config_directory.hyq = records(1, 2, 1);
  config_directory.ending = Ending::kStop;
  config_directory.words = {"Program vetra aborted "};
  config_directory.console = {problem_reading_settings()};
  // The flag turns off the check that no vetra_config.txt exists after the run, which would trip
  // over the directory. The snapshot holds regular files only, so it does not cover this entry
  // either.
  config_directory.saves_settings = true;  // no file there to keep
  config_directory.setup = [](const ScratchDir& dir) {
    ASSERT_EQ(::mkdir(dir.file("vetra_config.txt").c_str(), 0755), 0);
  };

  Case console_full;
  console_full.name = "standard output /dev/full";
  console_full.config = settings(1, 0, 1, 0, 30000);
  console_full.hyq = records(1, 2, 1);
  console_full.streams = Streams::kConsoleFull;
  console_full.ending = Ending::kDiagnostic;
  console_full.words = {"standard output", "No space left on device"};

  const Case cases[] = {console_full,
                        directory("hyq.csv"),
                        directory("resin.csv"),
                        directory("vetra.txt"),
                        directory("vetra_info.txt"),
                        full("vetra.txt"),
                        full("vetra_means.csv"),
                        config_directory};
  for (const Case& c : cases) check(c);
}

// --- settings at and beyond the limits of the store -------------------------

TEST(HostileInput, SettingsAtAndBeyondTheLimits) {
  // Unlike stations(), this sets both series files, so "" for `resin` is an empty file, not a
  // missing one.
  auto at_limit = [](std::string name, std::string config, std::string hyq, std::string resin,
                     std::vector<Line> console, std::vector<Line> report) {
    Case c;
    c.name = std::move(name);
    c.config = std::move(config);
    c.hyq = std::move(hyq);
    c.resin = std::move(resin);
    c.console = std::move(console);
    c.report = std::move(report);
    return c;
  };
  std::string full_store;
  // Exactly 30000 short records, the most the store takes. The refused case below appends record
  // 30001 to the same text.
  for (int j = 1; j <= 30000; ++j) full_store += std::to_string(j) + ",1,2\n";

  // The 400 locations are shared: 200 + 201 is refused with the sum 401 under the name NRES, while
  // 401 stations are refused as NFLOW. NPOINTS above 30000 is accepted as long as the file has no
  // more records than that. With NSKIP 30000 and three records nothing is left to count, and the
  // end shows as 1 + 30000.
  const Case cases[] = {
      at_limit("400 stations", settings(400, 0, 2, 0, 30000), records(1, 2, 400), "",
               {end_of_data(3), ios(-1)}, {row(1, 2, "2.000000"), row(400, 2, "2.000000")}),
      at_limit("200 stations and 200 reservoirs", settings(200, 200, 1, 0, 30000),
               records(1, 2, 200), records(1, 3, 200, "4.0", "4.0"), {},
               {row(200, 2, "2.000000"), exactly(" Lakes/Reservoir inflows"),
                row(201, 3, "4.000000"), row(400, 3, "4.000000")}),
      refused("401 stations", settings(401, 0, 1, 0, 30000), {"NFLOW", "401", "400"}),
      refused("200 stations and 201 reservoirs", settings(200, 201, 1, 0, 30000),
              {"NRES", "401", "400"}),
      refused("401 reservoirs", settings(0, 401, 1, 0, 30000), {"NRES", "401", "400"}),
      at_limit("NSKIP 30000", settings(1, 0, 1, 30000, 30000), records(1, 3, 1), "",
               {skipped(30000), end_of_data(30001), ios(-1)}, {flow_count(0)}),
      refused("NSKIP 30001", settings(1, 0, 1, 30001, 30000), {"NSKIP", "30001", "30000"}),
      at_limit("NPOINTS 30001 on a file of 30000 records", settings(1, 0, 1, 0, 30001), full_store,
               "", {end_of_data(30001), ios(-1)}, {flow_count(30000), row(1, 30000, "1.000000")}),
      refused("NPOINTS 30001 on a file of 30001 records", settings(1, 0, 1, 0, 30001),
              {"hyq.csv", "30000"}, full_store + "30001,1,2\n"),
      at_limit("NPOINTS 2147483647", settings(1, 0, 1, 0, 2147483647), records(1, 3, 1), "",
               {end_of_data(4), ios(-1)}, {flow_count(3)}),
      at_limit("negative NFLOW and no reservoirs", settings(-1, 0, 1, 0, 30000), records(1, 3, 1),
               "", {end_of_data(4), ios(-1)}, {flow_count(3)}),
      at_limit("negative NRES", settings(2, -3, 1, 0, 30000), records(1, 3, 2), "",
               {end_of_data(4), ios(-1)}, {flow_count(3)}),
      refused("negative NFLOW with reservoirs", settings(-1, 2, 1, 0, 30000), {"NFLOW", "-1"}),
      // The message shows the point index plus NSKIP, here 4 - 5.
      at_limit("negative NSKIP reads from the first record", settings(1, 0, 1, -5, 30000),
               records(1, 3, 1), "", {end_of_data(4 - 5), ios(-1)}, {flow_count(3)}),
      at_limit("negative NPOINTS reads nothing", settings(1, 1, 1, 0, -1), records(1, 3, 1),
               records(1, 3, 1), {}, {flow_count(0), reservoir_count(0)}),
      at_limit("every setting at the smallest integer",
               settings(-2147483648LL, -2147483648LL, -2147483648LL, -2147483648LL, -2147483648LL),
               records(1, 3, 1), "", {}, {flow_count(0)}),
  };
  for (const Case& c : cases) check(c);
}

// --- files of different lengths and line ends ---------------------------------

TEST(HostileInput, LengthsAndLineEnds) {
  // Each file keeps its own count: 100 records for the station and 150 for the reservoir, which is
  // location 2 because it follows the one station. The shorter file must not cut the longer one.
  Case longer_resin;
  longer_resin.name = "resin.csv longer than hyq.csv";
  longer_resin.config = settings(1, 1, 1, 0, 30000);
  longer_resin.hyq = records(1, 100, 1, "2.0", "2.0");
  longer_resin.resin = records(1, 150, 1, "3.0", "3.0");
  longer_resin.console = {end_of_data(101), ios(-1), end_of_data(151)};
  longer_resin.report = {flow_count(100), row(1, 100, "2.000000"),
                         exactly(" Lakes/Reservoir inflows"), row(2, 150, "3.000000")};

  Case crlf_settings;
  crlf_settings.name = "a settings file with CRLF line ends";
  crlf_settings.config = "2\r\n0\r\n2\r\n0 30000\r\n";
  crlf_settings.hyq = records(1, 2, 2);
  // The printed settings show that the CR did not become part of a number or shift the records.
  crlf_settings.console = {exactly(" no flow stations =" + I(2)),
                           exactly(" no reservoir inflows =" + I(0)),
                           exactly(" time interval = hourly"), start_line(0, 30000)};
  crlf_settings.report = {flow_count(2), row(2, 2, "2.000000")};

  Case crlf_dialogue;
  crlf_dialogue.name = "dialogue answers with CRLF line ends";
  crlf_dialogue.hyq = records(1, 2, 1);
  crlf_dialogue.answers = "1\r\n0\r\n1\r\n0\r\n0\r\n";
  crlf_dialogue.saves_settings = true;
  crlf_dialogue.report = {flow_count(2)};

  Case crlf_series = stations("hyq.csv with CRLF line ends", 1, "1,2.0,3.0\r\n2,4.0,5.0\r\n",
                              {end_of_data(3), ios(-1)}, {flow_count(2), row(1, 2, "3.000000")});

  // Line ends of CR alone, as old spreadsheets on the Mac write them.
  Case cr_settings = crlf_settings;
  // The copy keeps the expectations of the CRLF case, so a CR alone must give the same console and
  // report. The answer on standard input ends with a CR too.
  cr_settings.name = "a settings file with CR line ends only";
  cr_settings.config = "2\r0\r2\r0 30000\r";
  cr_settings.answers = "y\r";
  Case cr_dialogue = crlf_dialogue;
  cr_dialogue.name = "dialogue answers with CR line ends only";
  cr_dialogue.answers = "1\r0\r1\r0\r0\r";
  Case cr_series = stations("hyq.csv with CR line ends only", 1, "1,2.0,3.0\r2,4.0,5.0\r",
                            {end_of_data(3), ios(-1)}, {flow_count(2), row(1, 2, "3.000000")});

  // The settings file of two records stops with status 1 although its message reads " Normal
  // ending", so it is a kStop case whose text, leading blank included, is compared exactly.
  const Case cases[] = {
      longer_resin,
      crlf_settings,
      crlf_dialogue,
      crlf_series,
      cr_settings,
      cr_dialogue,
      cr_series,
      stopped("a settings file of two records", "2\r\n0\r\n", " Normal ending",
              {exactly(" End of data found in vetra_config")}),
  };
  for (const Case& c : cases) check(c);
}

// --- the fuzzers' cases -------------------------------------------------------

std::vector<std::filesystem::path> case_files(const char* directory) {
  // The folders are found next to this source file through __FILE__, so that path must still be
  // valid where the test runs. Either folder may be absent; the callers check that at least one
  // case was found.
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / "fuzz";
  for (const char* kind : {"corpus", "regressions"}) {
    const std::filesystem::path folder = root / kind / directory;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() != ".md")
        files.push_back(entry.path());
  }
  // directory_iterator gives no fixed order; sorting makes each run replay the cases in the same
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // For an empty file this insertion sets the stream's failure flag, but str() still returns the
  // empty string, which is the right content.
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(HostileInput, FuzzCasesOfTheReader) {
  const auto files = case_files("free_form_reader");
  // Without this a wrong path or an empty folder would let the loop do nothing and the test pass.
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string bytes = file_bytes(path);
    // The check returns an empty string when all is well and otherwise the description of what
    // went wrong, which EXPECT_EQ then prints with the path.
    EXPECT_EQ(fuzz::check_reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << path;
  }
}

TEST(HostileInput, FuzzCasesOfWholeRuns) {
  const auto files = case_files("run");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    // A new directory for each case keeps the files left by one run from becoming the input of the
    // next.
    ScratchDir dir;
    EXPECT_EQ(fuzz::check_run(dir.fd(), file_bytes(path)), "") << path;
  }
}

TEST(HostileInput, FuzzCasesOfRunsWithOptions) {
  const auto files = case_files("options_run");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    // As with whole runs, each case starts in its own empty directory, handed to the check as an
    // open descriptor.
    ScratchDir dir;
    EXPECT_EQ(fuzz::check_options_run(dir.fd(), file_bytes(path)), "") << path;
  }
}

}  // namespace
}  // namespace vetra::testing
