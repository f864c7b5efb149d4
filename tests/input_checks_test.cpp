// Checking the input of a run given options: the files as R, pandas, numpy
// and hand-written runs leave them, each with the warnings it must give, the
// exit status with and without --strict, an older table that a --strict
// failure leaves whole, and the run without options exactly as the legacy
// tool wrote it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../bench/run_data.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// Runs the tool on small input directories and checks what it writes, its exit status and which
// files it leaves behind. A table of cases pairs settings and input files with the expected
// warnings, and the first test runs each case three times in fresh directories: with options, with
// --strict added, and without options, where one digest stands for the whole result. Warnings are
// matched by file, line and a fragment of the message, in the order given. The other tests cover
// generated and shipped inputs that must give no warning, and named pipes that must not make the
// run wait. The constant below is planted as s.csv, so a test can tell a table left alone from one
// replaced.
constexpr const char* kOlderTable = "location,an older table\n";

// Settings: stations, reservoirs, hourly, NSKIP and NPOINTS.
std::string settings(int stations, int reservoirs, int skip, int points = 30000) {
  // Four records: stations, reservoirs, the interval (here 2) and a last one holding NSKIP and
  // NPOINTS. settings(2, 0, 1) gives "2", "0", "2" and "1 30000", each on its own line.
  return std::to_string(stations) + "\n" + std::to_string(reservoirs) + "\n2\n" +
         std::to_string(skip) + " " + std::to_string(points) + "\n";
}

// Records first..first+n-1 of two stations (or of one reservoir) as `sep`
// separates them, each line ended by `end`.
std::string flows(int n, const char* sep = ",", const char* end = "\n", int first = 1) {
  std::string text;
  for (int j = first; j < first + n; ++j) {
    // With j = 1 and the default separators the line is "2011070101,1.250,1.300,2.875,2.800". The
    // stamp is plain integer addition, so j counts hours of one day and does not carry into the
    // next; the cases stay at 5 or below.
    char line[160];
    std::snprintf(line, sizeof line, "%d%s%.3f%s%.3f%s%.3f%s%.3f%s", 2011070100 + j, sep,
                  1.0 + j * 0.25, sep, 1.1 + j * 0.2, sep, 3.0 - j * 0.125, sep, 2.9 - j * 0.1,
                  end);
    text += line;
  }
  return text;
}
// Gives one reservoir's records, always with commas: a stamp and two values, so j = 1 gives
// "2011070101,6.5,7.25". The stamps follow the same rule as in flows, so equal record numbers mean
// equal hours in both files.
std::string inflows(int n, int first = 1) {
  std::string text;
  for (int j = first; j < first + n; ++j)
    text += std::to_string(2011070100 + j) + "," + std::to_string(5 + j) + ".5," +
            std::to_string(6 + j) + ".25\n";
  return text;
}
const std::string kHeader = "Date,Q1obs,Q1sim,Q2obs,Q2sim\n";
// Kept as a string of its own and joined with +. Written straight before "Date" in one literal,
// the D would be read as one more hex digit of the last escape.
const std::string kByteOrderMark = "\xEF\xBB\xBF";
// A value of 5 MiB, longer than the reader takes.
const std::string kHugeValue(size_t{5} << 20, '3');

// What a warning line must say, by its kind.
const char* phrase_of(std::string_view kind) {
  // The kinds are compared whole, so the order of these tests does not matter. Each phrase is a
  // fragment searched for anywhere in the line, which lets one kind serve several cases whose
  // field, value or count differ. A kind that is misspelt in the table falls through to the last
  // return, whose text then fails the match.
  if (kind == "header") return "this looks like a header, which NSKIP 1 skips";
  if (kind == "number") return ", not a number: the reading stopped there, after";
  if (kind == "spans") return "the record took values from the next line";
  // One blank line has its own wording; two or more are gathered into a single warning placed at
  // the first of them, with the total in brackets.
  if (kind == "blank")
    return "the line is blank: the reading went on with the next line, and the points are as "
           "without it";
  if (kind == "blanks") return "the points are as without it (2 lines in all)";
  if (kind == "left") return ": the values left over were ignored";
  if (kind == "borrowed 2 of 5")
    return "the line holds 5 values, the record that began on line 2 took 2 of them: the 3 left "
           "over were ignored (2 lines in all)";
  if (kind == "borrowed 1 of 3")
    return "the line holds 3 values, the record that began on line 1 took 1 of them: the 2 left "
           "over were ignored";
  if (kind == "too large")
    return "field 1 is '201107010000', a number too large for the leading integer field (at most "
           "2147483647): the reading stopped there, after 0 data points";
  // One more than the largest 32-bit signed integer, so this checks the exact limit, where the
  // kind above is far beyond it. The two records before it still count.
  if (kind == "2147483648")
    return "field 1 is '2147483648', a number too large for the leading integer field (at most "
           "2147483647): the reading stopped there, after 2 data points";
  if (kind == "mark")
    return "the file begins with a UTF-8 byte-order mark, which is not a number: the reading "
           "stopped there, after 0 data points";
  // With NSKIP 0 the mark and the header are reported in one warning, not two. When NSKIP 1 skips
  // the same line, the mark goes with it and no warning is expected.
  if (kind == "mark, header")
    return "the file begins with a UTF-8 byte-order mark, and then 'Date', not a number: this "
           "looks like a header, which NSKIP 1 skips; the reading stopped there";
  if (kind == "huge")
    return "a value is '333333333333333333333333...', more than 4 MiB long: the reading stopped "
           "there, after 1 data point";
  if (kind == "quoted") return "field 3 is '\"x\"', not a number: the reading stopped there";
  if (kind == "repeat") return "field 2 is '0*1.5', a repeat count of 0: the reading stopped";
  // 2.5 is a number, yet the first field has to be a stamp, so the refusal is worded differently
  // from that for a word.
  if (kind == "real") return "field 1 is '2.5', not an integer: the reading stopped there";
  if (kind == "NA first") return "field 3 is 'NA', not a number: the reading stopped there";
  // Comes from records 1 and 2 written a second time after a blank line: 2011070102 is followed by
  // 2011070101. The NA case also repeats its stamps, but there the reading has already stopped, so
  // no such warning is listed.
  if (kind == "repeated time")
    return "the time stamp 2011070101 is not one interval after 2011070102";
  // The mark stops resin.csv before its first record while hyq.csv has 3, so no hour has both.
  // This is why that case expects three warnings: the mark, the missing records and the lack of
  // data points.
  if (kind == "no records")
    return "the reading ended after 0 data records, hyq.csv holds 3: the statistics cover no "
           "point";
  if (kind == "records after blank") return "the reading ended after 3 data records";
  if (kind == "beyond") return " of NPOINTS are left out of the statistics";
  if (kind == "one beyond") return "1 data line after the 3 points of NPOINTS is left out of";
  if (kind == "records") return "the reading ended after";
  if (kind == "zeros") return "taken as 0.0";
  if (kind == "none") return "no data point was read";
  if (kind == "skipped") return "a line skipped by NSKIP reads as a whole data record";
  if (kind == "unused") return "but NRES is 0: no reservoir is analysed";
  if (kind == "time")
    return "the time stamp 2011-07-01 02:00 is not one interval after 2011-07-01 00:00";
  return "(unknown kind)";
}

// One warning expected: "hyq.csv, line 2: " and the kind.
struct Warning {
  const char* place;
  const char* kind;
};

// An input left as {} is not written to the directory at all, which differs from an empty file.
// The warnings apply to a run of status 0 and the failure text to the others; a case fills in one
// or the other, or neither when its input gives no warning.
struct Case {
  const char* what;
  std::string config;
  std::optional<std::string> hyq;
  std::optional<std::string> resin;
  int status;                     // with options, without --strict
  std::vector<Warning> warnings;  // in order
  std::string failure;            // standard error of a run that fails without --strict
  uint64_t legacy;                // the run without options, as the legacy tool wrote it
};

// Takes each byte by exclusive or and then multiplies, wrapping at 64 bits. The bytes go through
// unsigned char, since a negative char would be widened with its sign and change the upper bits.
// The 0xff folded in at the end marks where a string stops, so "ab" then "c" does not give the
// same sequence as "a" then "bc".
uint64_t fnv(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211u;
  return (hash ^ 0xff) * 1099511628211u;
}

// Everything the run without options wrote: its status, its standard
// streams and every file of the directory, folded into one digest.
uint64_t digest_of(const ScratchDir& dir, const RunResult& run) {
  // The directory holds the inputs as well as the outputs, so editing the text of a case changes
  // its digest even if the tool writes the same as before. The result also depends on the order in
  // which names() gives the files.
  uint64_t hash = 14695981039346656037u;
  hash = fnv(hash, std::to_string(run.status));
  hash = fnv(hash, run.out);
  hash = fnv(hash, run.err);
  for (const std::string& name : dir.names()) hash = fnv(fnv(hash, name), dir.read(name));
  return hash;
}

// Writes just the files the case has, so a missing input is really absent when the tool looks for
// it.
void fill(const ScratchDir& dir, const Case& c) {
  dir.write("vetra_config.txt", c.config);
  if (c.hyq) dir.write("hyq.csv", *c.hyq);
  if (c.resin) dir.write("resin.csv", *c.resin);
}

// The table is static: it is built on the first call, and the reference returned stays good for
// the rest of the program. Each entry gives its name, the settings, hyq.csv, resin.csv, the
// status, the warnings in order, the failure text and the digest. A new entry needs its digest
// from a run without options, which the test prints in hex when it does not match.
const std::vector<Case>& cases() {
  const std::string two = settings(2, 0, 1);
  const std::string with_reservoir = settings(2, 1, 1);
  static const std::vector<Case> table = {
      // Clean files in the common layouts: no warning.
      {"commas, a header skipped", two, kHeader + flows(5), {}, 0, {}, "", 0xc403d46612fa6fe3},
      {"commas with a reservoir",
       with_reservoir,
       kHeader + flows(5),
       inflows(5),
       0,
       {},
       "",
       0x54b7d5bf2b0d3831},
      {"blanks, no header", settings(2, 0, 0), flows(5, " "), {}, 0, {}, "", 0x812967195eee675c},
      {"tabs, no header", settings(2, 0, 0), flows(5, "\t"), {}, 0, {}, "", 0xed81200f575c10e4},
      {"fixed columns", settings(2, 0, 0), flows(5, ",   "), {}, 0, {}, "", 0xdbc677ac0858f87e},
      {"CR LF line ends", two, kHeader + flows(5, ",", "\r\n"), {}, 0, {}, "", 0x3d36bd340910f1b8},
      {"numpy savetxt with its header, skipped",
       two,
       "# Date Q1obs Q1sim Q2obs Q2sim\n" + flows(5, " "),
       {},
       0,
       {},
       "",
       0x925cf518c180f1ea},
      {"R write.csv without row names, skipped",
       two,
       "\"Date\",\"Q1obs\",\"Q1sim\",\"Q2obs\",\"Q2sim\"\n" + flows(5),
       {},
       0,
       {},
       "",
       0x955d21c56ecdf42f},
      {"a missing value, a station without pairs, a blank last line",
       two,
       kHeader + "2011070101,-1.0,1.2,-1.0,2.9\n2011070102,1.5,1.4,-1.0,2.8\n\n",
       {},
       0,
       {},
       "",
       0x52f8d9b2604d0a1c},
      {"a file that ends before NPOINTS",
       settings(2, 0, 1, 100),
       kHeader + flows(3),
       {},
       0,
       {},
       "",
       0x8272c1d1c16f0ef4},
      {"resin.csv of stamps alone without reservoirs",
       two,
       kHeader + flows(3),
       "2011070101\n2011070102\n",
       0,
       {},
       "",
       0x71d9c69129b3914d},

      // Missing inputs.
      {"hyq.csv missing",
       two,
       {},
       {},
       1,
       {},
       "vetra: cannot open hyq.csv: No such file or directory\n",
       0x2629c1e0b1563fdc},
      {"resin.csv missing with a reservoir",
       with_reservoir,
       kHeader + flows(5),
       {},
       1,
       {},
       "vetra: cannot open resin.csv: No such file or directory\n",
       0xeb8ad2809a83e434},

      // What R, pandas and numpy write when the run is not told.
      {"R write.csv with NA",
       two,
       kHeader + flows(2) + "2011070103,1.5,NA,2.5,2.4\n" + flows(2),
       {},
       0,
       {{"hyq.csv, line 4: ", "number"}},
       "",
       0xfccee54995fdb416},
      {"R write.csv with row names",
       two,
       "\"\",\"Date\",\"Q1obs\",\"Q1sim\",\"Q2obs\",\"Q2sim\"\n\"1\",2011070101,1.5,1.6,2.5,2.4\n",
       {},
       0,
       {{"hyq.csv, line 2: ", "number"}, {"hyq.csv, line 2: ", "none"}},
       "",
       0xa8461b1e2daba209},
      // Read with options, as stamps; the run without stops at them.
      {"ISO dates in the first field",
       two,
       kHeader + "2011-07-01 00:00,1.5,1.6,2.5,2.4\n2011-07-01 01:00,1.75,1.7,2.25,2.3\n",
       {},
       0,
       {},
       "",
       0xe5ee65db1e69fed},
      {"ISO dates that skip an hour",
       two,
       kHeader + "2011-07-01 00:00,1.5,1.6,2.5,2.4\n2011-07-01 02:00,1.75,1.7,2.25,2.3\n",
       {},
       0,
       {{"hyq.csv, line 3: ", "time"}},
       "",
       0x4c095e82f51ce8d2},
      {"resin.csv with NA",
       with_reservoir,
       kHeader + flows(5),
       "2011070101,1.5,1.6\n2011070102,NA,1.6\n",
       0,
       {{"resin.csv, line 2: ", "number"}, {"resin.csv, line 2: ", "records"}},
       "",
       0x82c3d725fc4bc000},
      {"resin.csv with a value more",
       with_reservoir,
       kHeader + flows(2),
       "2011070101,1.5,1.6,1.7\n2011070102,1.75,1.7\n",
       0,
       {{"resin.csv, line 1: ", "left"}},
       "",
       0xba99ae5c429fd1a8},
      {"pandas to_csv with its index",
       two,
       ",Date,Q1obs,Q1sim,Q2obs,Q2sim\n0,2011070101,1.5,1.6,2.5,2.4\n1,2011070102,1.75,1.7,2.25,"
       "2.3\n",
       {},
       0,
       {{"hyq.csv, line 2: ", "left"}},
       "",
       0x6b0b4480b8d64c5a},
      {"numpy savetxt with its header, not skipped",
       settings(2, 0, 0),
       "# Date Q1obs Q1sim Q2obs Q2sim\n" + flows(5, " "),
       {},
       0,
       {{"hyq.csv, line 1: ", "header"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0x31fa97a8e03cb718},
      {"a header, NSKIP 0",
       settings(2, 0, 0),
       kHeader + flows(5),
       {},
       0,
       {{"hyq.csv, line 1: ", "header"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xc7c2f8006d169ba5},
      {"pandas to_csv with its index, NSKIP 0",
       settings(2, 0, 0),
       ",Date,Q1obs,Q1sim,Q2obs,Q2sim\n0,2011070101,1.5,1.6,2.5,2.4\n",
       {},
       0,
       {{"hyq.csv, line 1: ", "header"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xdf48f488d6eff7cb},
      {"three stations said, two in the file",
       settings(3, 0, 1),
       kHeader + flows(4),
       {},
       0,
       {{"hyq.csv, line 2: ", "spans"}, {"hyq.csv, line 3: ", "borrowed 2 of 5"}},
       "",
       0xdd267086e0202a15},
      {"one station said, two in the file",
       settings(1, 0, 1),
       kHeader + flows(4),
       {},
       0,
       {{"hyq.csv, line 2: ", "left"}},
       "",
       0x1a9e7c13787bd555},
      // The stamps start again after the blank line, at line 5.
      {"a blank line between records",
       two,
       kHeader + flows(2) + "\n" + flows(2),
       {},
       0,
       {{"hyq.csv, line 4: ", "blank"}, {"hyq.csv, line 5: ", "repeated time"}},
       "",
       0xf04d4f4b83772fe4},
      {"blank lines between records whose stamps go on",
       two,
       kHeader + flows(2) + "\n \t\n" + flows(2, ",", "\n", 3),
       {},
       0,
       {{"hyq.csv, line 4: ", "blanks"}},
       "",
       0xad56088a20875be5},
      {"resin.csv shorter than hyq.csv, with a blank line",
       with_reservoir,
       kHeader + flows(5),
       inflows(1) + "\n" + inflows(2, 2),
       0,
       {{"resin.csv, line 2: ", "blank"}, {"resin.csv, line 5: ", "records after blank"}},
       "",
       0x378d2386dccf4197},
      {"a record whose last value is on the next line",
       two,
       kHeader + "2011070101,1.5,1.6,2.5\n2.4\n" + flows(2, ",", "\n", 2),
       {},
       0,
       {{"hyq.csv, line 2: ", "spans"}},
       "",
       0xb756f6300a4faeb},
      {"a reservoir's record short by a value",
       with_reservoir,
       kHeader + flows(2),
       "2011070101,1.5\n2011070102,1.75,1.5\n2011070103,2.5,2.25\n",
       0,
       {{"resin.csv, line 1: ", "spans"}, {"resin.csv, line 2: ", "borrowed 1 of 3"}},
       "",
       0x113edd18f1ce6f38},
      {"a stamp with minutes, too large for the leading integer, NSKIP 0",
       settings(2, 0, 0),
       "201107010000,1.5,1.6,2.5,2.4\n201107010100,1.75,1.7,2.25,2.3\n",
       {},
       0,
       {{"hyq.csv, line 1: ", "too large"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xd3a7aab10e40ef2d},
      {"a leading integer of 2147483648",
       two,
       kHeader + flows(2) + "2147483648,1.5,1.6,2.5,2.4\n",
       {},
       0,
       {{"hyq.csv, line 4: ", "2147483648"}},
       "",
       0x1123c5dd09485529},
      {"a byte-order mark before the first record",
       settings(2, 0, 0),
       kByteOrderMark + flows(3),
       {},
       0,
       {{"hyq.csv, line 1: ", "mark"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xcf4d441a84dd9bec},
      {"a byte-order mark before a header, NSKIP 0",
       settings(2, 0, 0),
       kByteOrderMark + kHeader + flows(3),
       {},
       0,
       {{"hyq.csv, line 1: ", "mark, header"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xba6c128630c32f34},
      {"a byte-order mark before a header skipped",
       two,
       kByteOrderMark + kHeader + flows(3),
       {},
       0,
       {},
       "",
       0x509f137ece0d90f},
      {"a byte-order mark before the first record of resin.csv",
       with_reservoir,
       kHeader + flows(3),
       kByteOrderMark + inflows(3),
       0,
       {{"resin.csv, line 1: ", "mark"},
        {"resin.csv, line 1: ", "no records"},
        {"resin.csv, line 1: ", "none"}},
       "",
       0x7a2fb9e463ceedfe},
      {"a value of 5 MiB",
       two,
       kHeader + flows(1) + "2011070102,2," + kHugeValue + ",2.5,2.4\n" + flows(1, ",", "\n", 3),
       {},
       0,
       {{"hyq.csv, line 3: ", "huge"}},
       "",
       0x40fb2a8ff4b3bd4b},
      {"a quoted word among the values",
       two,
       kHeader + flows(1) + "2011070102,1.5,\"x\",2.5,2.4\n",
       {},
       0,
       {{"hyq.csv, line 3: ", "quoted"}},
       "",
       0x696ffbf54b83c948},
      {"a repeat count of zero",
       two,
       kHeader + flows(1) + "2011070102,0*1.5,1.6,2.5,2.4\n",
       {},
       0,
       {{"hyq.csv, line 3: ", "repeat"}},
       "",
       0x3ac59acb88dbb148},
      {"a leading real, NSKIP 0",
       settings(2, 0, 0),
       "2.5,1.5,1.6,2.5,2.4\n" + flows(2),
       {},
       0,
       {{"hyq.csv, line 1: ", "real"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xc0de3a707fe50a65},
      {"NA on the first line, NSKIP 0",
       settings(2, 0, 0),
       "2011070101,1.5,NA,2.5,2.4\n" + flows(2, ",", "\n", 2),
       {},
       0,
       {{"hyq.csv, line 1: ", "NA first"}, {"hyq.csv, line 1: ", "none"}},
       "",
       0xff14a24e67d527ed},
      {"a record beyond NPOINTS",
       settings(2, 0, 1, 3),
       kHeader + flows(4),
       {},
       0,
       {{"hyq.csv, line 5: ", "one beyond"}},
       "",
       0x2beb76e57156d25e},
      {"records beyond NPOINTS",
       settings(2, 0, 1, 3),
       kHeader + flows(5),
       {},
       0,
       {{"hyq.csv, line 5: ", "beyond"}},
       "",
       0xf6a4519cc5e7d4bc},
      {"resin.csv shorter than hyq.csv",
       with_reservoir,
       kHeader + flows(5),
       inflows(3),
       0,
       {{"resin.csv, line 4: ", "records"}},
       "",
       0xab74a0130c66fc07},
      {"resin.csv longer than hyq.csv",
       with_reservoir,
       kHeader + flows(3),
       inflows(5),
       0,
       {{"hyq.csv, line 5: ", "zeros"}},
       "",
       0x60a5f25bb365c2c6},
      {"no data point at all",
       two,
       kHeader,
       {},
       0,
       {{"hyq.csv, line 2: ", "none"}},
       "",
       0xb15aaa05826cc852},
      {"a data line skipped by NSKIP",
       two,
       flows(5),
       {},
       0,
       {{"hyq.csv, line 1: ", "skipped"}},
       "",
       0x2e6dc01f13e2c70d},
      {"resin.csv with data, no reservoirs",
       two,
       kHeader + flows(5),
       inflows(5),
       0,
       {{"resin.csv, line 1: ", "unused"}},
       "",
       0x5847f100d50186ae},
      {"settings that end after their second record",
       "2\n0\n",
       kHeader + flows(2),
       {},
       1,
       {},
       "vetra: vetra_config.txt ends before record 3 (the interval)\n Normal ending\n",
       0x21a2630902e3f179},
      {"a word in the settings",
       "2\nsome\n2\n1 30000\n",
       kHeader + flows(2),
       {},
       1,
       {},
       "vetra: vetra_config.txt: record 2 (the number of reservoirs) is not an integer\n"
       "Program vetra aborted \n",
       0x81f84cd76518e78},
  };
  return table;
}

// Checks the leading lines of standard error against the expected warnings, one to one and in
// order. More lines than expected are let through, because --strict adds a closing line; the
// callers check the count themselves.
void expect_warnings(const std::string& err, const std::vector<Warning>& expected) {
  const std::vector<std::string> lines = lines_of(err);
  // Guards the indexing below. A failed ASSERT leaves this function but not the test that called
  // it, so the caller's later checks still run.
  ASSERT_GE(lines.size(), expected.size()) << err;
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string head = std::string("vetra: warning: ") + expected[i].place;
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // line begins with the head.
    EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(phrase_of(expected[i].kind)), std::string::npos) << lines[i];
  }
}

TEST(InputChecks, EachInputWarnsAsItShouldAndStrictFailsOnIt) {
  // Output compared by digest must be the same on whatever day the test runs; this variable is the
  // usual way to fix the date a program writes.
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=0"};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    {
      // Each of the three runs has its own directory, so none can find files that another left.
      ScratchDir dir;
      fill(dir, c);
      dir.write("s.csv", kOlderTable);
      // Taken after s.csv is planted, so the list holds the inputs and the older table and nothing
      // made by the run.
      const std::vector<std::string> before = dir.names();
      const RunResult run = run_binary(dir, "", {"-yq", "--csv", "s.csv"}, epoch);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.out, "");
      if (c.status != 0) {
        EXPECT_EQ(run.err, c.failure);
        // Just the cases with an input that cannot be opened must leave the directory as it was.
        // For the failures in reading the settings the names are not compared.
        if (c.failure.rfind("vetra: cannot open", 0) == 0) {
          EXPECT_EQ(dir.names(), before);  // nothing created
        }
      } else {
        // The exact count catches a warning too many, which expect_warnings would let pass.
        EXPECT_EQ(lines_of(run.err).size(), c.warnings.size()) << run.err;
        expect_warnings(run.err, c.warnings);
        // Warnings alone do not hold back the table: without --strict it replaces the older one
        // even when the reading stopped early.
        EXPECT_NE(dir.read("s.csv"), kOlderTable);
      }
      // A run may warn about resin.csv or fail for want of it, but must not create it.
      if (!c.resin) {
        EXPECT_FALSE(dir.exists("resin.csv"));
      }
    }
    {
      ScratchDir dir;
      fill(dir, c);
      dir.write("s.csv", kOlderTable);
      const RunResult run = run_binary(dir, "", {"-yq", "--strict", "--csv", "s.csv"}, epoch);
      // A run that fails without --strict must fail in the same way with it: same status, same
      // message and no closing line about problems.
      if (c.status != 0) {
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.failure);
        EXPECT_EQ(dir.read("s.csv"), kOlderTable);
      } else if (c.warnings.empty()) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
      } else {
        // The warnings come out as they do without --strict, followed by one closing line; the
        // status turns from 0 to 1.
        EXPECT_EQ(run.status, 1);
        expect_warnings(run.err, c.warnings);
        const std::vector<std::string> lines = lines_of(run.err);
        EXPECT_EQ(lines.size(), c.warnings.size() + 1) << run.err;
        // The closing line counts warnings, not lines of input: two blank lines gathered in one
        // warning give "1 problem", the three warnings of the marked resin.csv give "3 problems".
        const std::string problems = c.warnings.size() == 1 ? " problem" : " problems";
        // The test for empty keeps back() from being called on no lines, which would be undefined;
        // the comparison then fails in the ordinary way.
        EXPECT_EQ(lines.empty() ? "" : lines.back(),
                  "vetra: --strict: " + std::to_string(c.warnings.size()) + problems +
                      " found in the input; no statistics written");
        EXPECT_EQ(dir.read("s.csv"), kOlderTable);
        EXPECT_FALSE(dir.exists("vetra_means.csv"));
        // The report may exist, but must not hold the statistics, of which the word "Nash" is the
        // sign. The loop after it makes sure that no temporary file is left either.
        EXPECT_EQ(dir.read("vetra.txt").find("Nash"), std::string::npos);
        for (const std::string& name : dir.names())
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      }
    }
    {
      // No older s.csv is planted here, as it would enter the digest.
      ScratchDir dir;
      fill(dir, c);
      const RunResult run = run_binary(dir, "y\n", {}, epoch);
      const uint64_t digest = digest_of(dir, run);
      // gtest shows the two numbers in decimal, so the message repeats the new one in hex, the
      // form the table uses.
      EXPECT_EQ(digest, c.legacy) << "the run without options: 0x" << std::hex << digest;
    }
  }
}

// A run directory as the benchmarks generate it, of a seed whose stations
// all vary at one decimal (at seed 1 the third reads 0.3 at every counted
// hour, which is warned of).
void generate(const ScratchDir& dir, int32_t stations, int32_t reservoirs, int32_t points,
              bool header, run_data::NumberForm form, run_data::Layout layout) {
  std::string text;
  // The sink appends to text by reference, so the records may arrive in any number of pieces. Both
  // files go through the same string, which is why it is cleared between them.
  auto sink = [&text](const char* data, size_t size) { text.append(data, size); };
  // This name and inflows below hide the functions of the same names for the rest of the body. The
  // inflows start at stations + 1, past the numbers given to the stations.
  run_data::FileSeries flows(2, 1, stations, false);
  flows.set_form(form);
  flows.set_layout(layout);
  // The header goes to hyq.csv alone; resin.csv is written with an empty one. The same flag is
  // handed to config_text below, because the settings must skip a line exactly when there is one
  // to skip.
  run_data::write_records(flows, points, header ? run_data::header_line(stations) : "", sink);
  dir.write("hyq.csv", text);
  text.clear();
  run_data::FileSeries inflows(2, stations + 1, reservoirs, true);
  inflows.set_form(form);
  inflows.set_layout(layout);
  run_data::write_records(inflows, points, "", sink);
  dir.write("resin.csv", text);
  dir.write("vetra_config.txt", run_data::config_text(stations, reservoirs, header));
}

// Well-formed runs say nothing and pass --strict: the shipped example, and
// the benchmarks' run directories in every number form and layout, with a
// header and without, one of them big enough to be read in chunks.
TEST(InputChecks, WellFormedRunsSayNothing) {
  const std::vector<std::string> strict = {"-yq", "--strict", "--csv", "s.csv"};
  {
    SCOPED_TRACE("examples/hourly");
    ScratchDir dir;
    for (const char* name : {"hyq.csv", "resin.csv", "vetra_config.txt"}) {
      // Opened in binary mode so that the copy has the same bytes, line ends included.
      std::FILE* file =
          std::fopen((std::string(VETRA_SOURCE_DIR) + "/examples/hourly/" + name).c_str(), "rb");
      ASSERT_NE(file, nullptr) << name;
      std::string text;
      char buffer[4096];
      // The last block is usually shorter than the buffer, so n bytes are appended and not the
      // whole buffer; a read of 0 ends the loop.
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
      std::fclose(file);
      dir.write(name, text);
    }
    const RunResult run = run_binary(dir, "", strict);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
  using run_data::Layout;
  using run_data::NumberForm;
  // (The forms with NaN among the values, and with flows turned negative,
  // hold simulated flows that are not finite or below -999 where the
  // observed flow counts, which is warned of.)
  for (const NumberForm form :
       {NumberForm::kPlain, NumberForm::kWide, NumberForm::kExponent, NumberForm::kRepr,
        NumberForm::kDecimals0, NumberForm::kDecimals1, NumberForm::kDecimals2,
        NumberForm::kDecimals3, NumberForm::kDecimals4, NumberForm::kMissing})
    for (const Layout layout :
         {Layout::kCompact, Layout::kFixed, Layout::kFixedLeft, Layout::kBlanks, Layout::kTabs})
      for (const bool header : {true, false}) {
        // Ten forms, five layouts and two header settings make 100 runs, so a failure has to name
        // its combination. The numbers are the values of the enumerators.
        SCOPED_TRACE(::testing::Message() << "form " << static_cast<int>(form) << ", layout "
                                          << static_cast<int>(layout) << ", header " << header);
        ScratchDir dir;
        generate(dir, 5, 2, 300, header, form, layout);
        const RunResult run = run_binary(dir, "", strict);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
      }
  // Both thread counts run in this one directory, so the second run also meets the files the first
  // one left.
  ScratchDir big;
  generate(big, 36, 4, 8760, true, NumberForm::kPlain, Layout::kCompact);
  for (const char* threads : {"VETRA_THREADS=1", "VETRA_THREADS=4"}) {
    SCOPED_TRACE(threads);
    const RunResult run = run_binary(big, "", strict, {threads});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

// The checks never wait for a writer the run would not wait for: a settings
// file that is a named pipe is read once, and a resin.csv that is one while
// the run has no reservoirs is not read at all.
TEST(InputChecks, NamedPipesAreReadOnlyAsTheRunReadsThem) {
  ScratchDir dir;
  dir.write("hyq.csv", kHeader + flows(5));
  // Nobody ever writes to the resin.csv pipe made below, so a run that opened it for plain reading
  // would wait there. With a regular resin.csv and no reservoirs a warning is expected, so the
  // check has to tell the two apart.
  ASSERT_EQ(::mkfifo(dir.file("vetra_config.txt").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(dir.file("resin.csv").c_str(), 0666), 0);
  // Opening a pipe for writing waits until a reader opens it, so the settings are written from a
  // second thread while the tool starts. The text is sent once: a second opening by the tool would
  // find no writer and wait.
  std::thread writer([&] { dir.write("vetra_config.txt", settings(2, 0, 1)); });
  // The alarm turns an endless wait into a failure after 20 seconds.
  const RunResult run = spawn_tool(dir, {.args = {"-yq", "--strict"}, .alarm_seconds = 20});
  // The thread must be joined before dir and the thread object go out of scope: it uses dir by
  // reference, and destroying a thread that is still joinable ends the program.
  writer.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace vetra::testing
