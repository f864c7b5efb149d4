// The fuzz targets' own checks, held to cases whose answer is known: a check
// that let everything pass would hide every fault the fuzzers reach.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/options_run_check.h"
#include "fuzz/xml_check.h"

namespace vetra::testing {
namespace {

// Each text goes through the whole checker, and `well_formed` is matched against an empty answer,
// so a refused text passes whichever rule refused it.
struct XmlCase {
  std::string text;
  bool well_formed;
};

TEST(FuzzChecks, XmlWellFormedness) {
  // Many refused texts sit one step from an accepted one: "]]" before a blank passes in text,
  // "]]>" does not. The byte cases fail at different stages. C0 AF decodes to 0x2F, below the
  // least 0x80 of a two-byte form, so it is no UTF-8; EF BF BE decodes properly to U+FFFE and is
  // refused only as a character. In "<!-- a --->" the first "--" is followed by '-', not '>', so
  // the comment counts as having "--" inside.
  const XmlCase cases[] = {
      {"<a/>", true},
      {"<?xml version=\"1.0\"?><a/>", true},
      {"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/></head><body>"
       "<p>a &amp; b &lt; &gt; &quot; &apos; &#233; &#xE9;</p><!-- a note -->"
       "<svg viewBox=\"0 0 1 1\"><g/></svg></body></html>\n",
       true},
      {"<a b='1' c=\"2\">x > y ]] <![CDATA[<&>]]></a>", true},
      {"<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\t\r\n</a>", true},
      {"<a><?pi data?></a><!-- after -->", true},
      {"", false},
      {"<a>", false},
      {"<a></b>", false},
      {"<a><b></a></b>", false},
      {"<a/><b/>", false},
      {"text<a/>", false},
      {"<a b=1/>", false},
      {"<a b/>", false},
      {"<a b='1' b='2'/>", false},
      {"<a b='1'c='2'/>", false},
      {"<a b='<'/>", false},
      {"<1a/>", false},
      {"<a>&nbsp;</a>", false},
      {"<a>a & b</a>", false},
      {"<a>&#0;</a>", false},
      {"<a>&#xD800;</a>", false},
      {"<a>&#x110000;</a>", false},
      {"<a>&#12a;</a>", false},
      {"<a>\x01</a>", false},
      {"<a>\x7f\x0b</a>", false},
      {"<a>\xff</a>", false},
      {"<a>\xc3</a>", false},
      {"<a>\xc0\xaf</a>", false},
      {"<a>\xed\xa0\x80</a>", false},
      {"<a>\xef\xbf\xbe</a>", false},
      {"<a><!-- a -- b --></a>", false},
      {"<a><!-- a ---></a>", false},
      {"<a>]]></a>", false},
      {"<a/><!DOCTYPE a>", false},
      {"<!DOCTYPE a [<!ENTITY x 'y'>]><a/>", false},
      {"<a><?xml version='1.0'?></a>", false},
      {"<a><!ELEMENT a ANY></a>", false},
  };
  // The streamed message is evaluated only when the expectation fails, so the second call costs
  // nothing on a pass.
  for (const XmlCase& c : cases)
    EXPECT_EQ(fuzz::xml_problem(c.text).empty(), c.well_formed)
        << "'" << c.text << "': " << fuzz::xml_problem(c.text);
}

struct CsvCase {
  std::string text;
  std::vector<std::vector<std::string>> records;  // none: malformed
};

TEST(FuzzChecks, CsvRecords) {
  // A doubled quote inside a quoted field stands for one quote, and a comma before the line end
  // leaves an empty last field. A last line without its newline is malformed, so "a,b" expects no
  // records.
  const CsvCase cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a\n\"x,y\"\n", {{"a"}, {"x,y"}}},
      {"a,b\n\"say \"\"hi\"\"\",\n", {{"a", "b"}, {"say \"hi\"", ""}}},
      {"a\n\"two\nlines\"\n", {{"a"}, {"two\nlines"}}},
      {"a,b\n,\n", {{"a", "b"}, {"", ""}}},
      {"a,b", {}},
      {"", {}},
      {"a\n\"x\n", {}},
      {"a\n\"x\"y\n", {}},
      {"a\nx\"y\n", {}},
      {"a\nx\ry\n", {}},
  };
  for (const CsvCase& c : cases) {
    try {
      EXPECT_EQ(fuzz::options_detail::csv_records(c.text, "table"), c.records) << c.text;
    } catch (const fuzz::run_detail::Violation& violation) {
      // A violation is right only for a text listed without records; thrown for a well-formed one,
      // it fails here and shows its reason.
      EXPECT_TRUE(c.records.empty()) << c.text << ": " << violation.what;
    }
  }
}

TEST(FuzzChecks, FieldsOfTheTables) {
  using fuzz::options_detail::number_text;
  using fuzz::options_detail::time_text;
  // The spelling counts, not only the value: 0.1 passes, while 0.10000000000000001 below, which
  // parses to the same double, must not.
  for (const char* number : {"1.5", "0.1", "-0", "1e+21", "123456789", "NaN", "Inf", "-Inf"})
    EXPECT_TRUE(number_text(number)) << number;
  for (const char* number :
       {"1.50", "0.10000000000000001", "nan", "+1", "1,5", "", " 1", "inf", "1e400"})
    EXPECT_FALSE(number_text(number)) << number;
  // A year may have more than four digits but not fewer, and a time of day, if given, is hours and
  // minutes after a 'T'.
  for (const char* time : {"2011-07-01", "2011-07-01T00:00", "10081-12-31", "0000-01-01T23:59"})
    EXPECT_TRUE(time_text(time)) << time;
  for (const char* time : {"2011-7-01", "2011-07-01T0:00", "2011-07-01 00:00", "201-07-01",
                           "2011-07-01T00:00:00", "2011/07/01", ""})
    EXPECT_FALSE(time_text(time)) << time;
}

struct ErrorsCase {
  std::string errors;
  int status;
  bool quiet;
  bool kept;
};

TEST(FuzzChecks, StandardErrorOfARun) {
  // The same text can be right or wrong by its flags: "Normal ending" alone is kept at status 0
  // unless quiet, and a lone warning only when quiet. Status 2 needs the "Try" line as well. The
  // literal with \x01 is split because a hex escape takes in every hex digit after it, and "\x01b"
  // would be one character.
  const ErrorsCase cases[] = {
      {"Normal ending\n", 0, false, true},
      {"vetra: warning: a\nvetra: warning: b\nNormal ending\n", 0, false, true},
      {"", 0, true, true},
      {"vetra: warning: a\n", 0, true, true},
      {"vetra: cannot open hyq.csv: No such file or directory\n", 1, false, true},
      {"vetra: vetra_config.txt ends before record 2\n Normal ending\n", 1, false, true},
      {"vetra: --by month needs times\nTry 'vetra --help' for more information.\n", 2, false, true},
      {"Normal ending\n", 0, true, false},
      {"vetra: warning: a\n", 0, false, false},
      {"a line of its own\nNormal ending\n", 0, false, false},
      {"Normal ending\nvetra: warning: late\n", 0, false, false},
      {"vetra: a\x01"
       "b\n",
       1, false, false},
      {"vetra: a\tb\n", 1, false, false},
      {"vetra: warning: a\n", 1, false, false},
      {" Normal ending\n", 1, false, false},
      {"vetra: no help\n", 2, false, false},
      {"Normal ending", 0, false, false},
  };
  for (const ErrorsCase& c : cases) {
    // Only a Violation clears this; an exception of another type leaves the loop and fails the
    // test.
    bool kept = true;
    try {
      fuzz::options_detail::check_errors(c.errors, c.status, c.quiet);
    } catch (const fuzz::run_detail::Violation&) {
      kept = false;
    }
    EXPECT_EQ(kept, c.kept) << "'" << c.errors << "' status " << c.status;
  }
}

TEST(FuzzChecks, OptionsOfTheFlagsLine) {
  const RunOptions odd = fuzz::options_detail::options_of(
      " --csv=../x --html=r.html --uncertainty=9 --seed=3 -yq --stations=405 --reservoirs=2"
      " --by=month --by=month --missing=-99.5 --units=m3/s --points=all");
  EXPECT_TRUE(odd.given && odd.keep_settings && odd.quiet);
  // The path given was ../x, yet the run gets a plain name in its own directory; r.html, already
  // plain, is kept.
  EXPECT_EQ(odd.csv_path, "t.csv");
  EXPECT_EQ(odd.html_path, "r.html");
  // The 9 asked for is held to the fuzzers' own limit, which bounds the work of one run.
  EXPECT_EQ(odd.uncertainty_samples, fuzz::kMostFuzzResamples);
  EXPECT_EQ(odd.seed, 3u);
  // 405 stations are dropped rather than cut down to a limit, so the setting stays unset, while
  // the 2 reservoirs beside it are kept.
  EXPECT_FALSE(odd.settings.NFLOW.has_value());
  EXPECT_EQ(odd.settings.NRES, 2);
  EXPECT_EQ(odd.settings.NPOINTS, kMaxPoints);
  // The repeated --by=month counts once.
  EXPECT_EQ(odd.by.size(), 1u);
  EXPECT_EQ(odd.missing.kind, MissingRule::Kind::kValue);
  EXPECT_EQ(odd.missing.value, -99.5);
  EXPECT_EQ(odd.units, "m3/s");

  // What the command line refuses is left out.
  const RunOptions refused = fuzz::options_detail::options_of(
      " --by=year --seed=4 --block=year --periods-csv= --missing=x");
  EXPECT_TRUE(refused.by.empty());
  EXPECT_TRUE(refused.periods_path.empty());
  // Here --seed=4 comes without --uncertainty and is dropped; the 3 above was kept beside
  // --uncertainty=9.
  EXPECT_EQ(refused.seed, 1u);
  EXPECT_EQ(refused.block_month, 10);
  EXPECT_TRUE(refused.missing.legacy());
  EXPECT_EQ(fuzz::options_detail::options_of(" --uncertainty").uncertainty_samples, 3);
}

}  // namespace
}  // namespace vetra::testing
