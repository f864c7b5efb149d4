// The HTML report on series that cannot all be drawn: each figure says what
// it leaves out, every number in the markup is a number, and the whole
// document and every figure are well-formed XML.

#include "html/html_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fits/location_fit.h"
#include "html/report_figures.h"
#include "html_check.h"
#include "output/output_channel.h"
#include "run/thread_count.h"
#include "run_harness.h"
#include "store/series_store.h"

namespace vetra::testing {
namespace {

// Non-finite floats serve two ends here: as values in the series, and as statistics and means in
// the report input. No NaN or inf may come through into a coordinate.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kPoints = 50;

struct SeriesCase {
  // Shown in the trace of a failing check. One name, "all observed missing", is also compared as
  // text in EachFigureSaysWhatItCannotDraw to pick out the location without figures, so renaming
  // that case means changing that test.
  const char* name;
  // Decides how pairs are counted: a reservoir's points count whatever their value, a station's
  // only where the observed value is above 0.
  bool reservoir;
  std::vector<float> observed, simulated;  // kPoints values, or one repeated
  // Each string is looked for on its own as a substring; neither their order nor other text in the
  // part matters.
  std::vector<std::string> says;           // in the location's part of the report
};

std::vector<float> values(std::vector<float> v) {
  // Only a vector of exactly one value is spread over the kPoints points. A full series passes
  // unchanged, so applying this a second time, as write_case_report does, changes nothing.
  if (v.size() == 1) v.assign(kPoints, v[0]);
  return v;
}

std::vector<float> ramp(float from, float step) {
  std::vector<float> v(kPoints);
  // Each value is computed from its index instead of by adding up, so whole-number ramps are
  // exact: ramp(-10, 1) runs from -10 to 39, and its values -10 to 0 are the 11 simulated flows
  // that the reservoir case expects to be left out.
  for (int32_t k = 0; k < kPoints; ++k) v[k] = from + step * static_cast<float>(k);
  return v;
}

std::vector<float> with(std::vector<float> v, std::initializer_list<std::pair<int, float>> at) {
  // Indices count from 0 and are not range-checked, so the series must already have its full
  // length. That is why the single-pair case wraps values({-1}) before setting index 20; a
  // one-element vector would be written out of bounds.
  for (const auto& [k, value] : at) v[k] = value;
  return v;
}

// Stations first, then reservoirs, as the table of cases lists them.
const std::vector<SeriesCase>& cases() {
  // A case's position is its location number less one, and the stations must stay ahead of the
  // reservoirs because the tests take NFLOW + 1 as the first reservoir. The counts in the texts
  // follow from the pair rule: two NaN among a station's observations leave 48 pairs and "2 points
  // without a pair", while -1 everywhere except a 3 leaves one pair and 49 points without.
  static const std::vector<SeriesCase> table = {
      {"a good station", false, ramp(1, 0.5f), ramp(1.2f, 0.5f), {"<svg"}},
      {"NaN values",
       false,
       with(ramp(1, 1), {{3, kNaN}, {4, kNaN}}),
       with(ramp(1, 1), {{10, kNaN}}),
       {"2 points without a pair", "1 simulated values not finite",
        "1 pair with a value not finite", "1 simulated flows not finite"}},
      {"infinite observations",
       false,
       with(ramp(1, 1), {{7, kInf}}),
       ramp(2, 1),
       {"1 observed values not finite", "1 pair with a value not finite",
        "1 observed flows not finite"}},
      {"all equal",
       false,
       values({5}),
       values({5}),
       {"all observed values equal 5", "every value equals 5: a single point",
        "all observed flows equal 5: a flat curve"}},
      {"a single pair",
       false,
       with(values({-1}), {{20, 3}}),
       values({4}),
       {"a single pair: no line, a dot", "49 points without a pair",
        "a single pair: a single point"}},
      {"all observed missing", false, values({0}), ramp(1, 1), {"no pairs, no figures"}},
      {"nothing finite",
       false,
       values({kInf}),
       values({kNaN}),
       {"nothing to draw: no finite observed or simulated value",
        "nothing to draw: no pair with both values finite",
        "nothing to draw: no finite flow above 0 for a log axis"}},
      {"values of 1e30",
       false,
       with(ramp(1, 1), {{25, 1e30f}}),
       with(ramp(1, 1), {{30, 1e30f}}),
       {"1e30"}},
      {"negative reservoir inflows",
       true,
       values({-2}),
       ramp(-10, 1),
       {"50 observed and 11 simulated flows not above 0: left out",
        "no observed flow above 0: no observed curve"}},
      {"reservoir of zeros",
       true,
       values({0}),
       values({0}),
       {"all observed values equal 0", "nothing to draw: no finite flow above 0 for a log axis"}},
      {"huge values", true, with(ramp(1, 1), {{0, 3.4e38f}, {1, -3.4e38f}}), ramp(1, 1), {"<svg"}},
  };
  return table;
}

struct Report {
  std::string html;
  // The number of stations in the table, 8 as it stands, which makes location 9 the one titled
  // "Reservoir 1".
  int32_t NFLOW = 0;
};

// Builds one report holding every case as a location, so a test reads all of them from a single
// document. The directory name and the units are the only inputs that vary between tests;
// everything else is fixed.
Report write_case_report(const std::string& directory_name, const std::string& units = "") {
  const std::vector<SeriesCase>& table = cases();
  const int32_t NLOC = static_cast<int32_t>(table.size());
  int32_t NFLOW = 0;
  for (const SeriesCase& c : table) NFLOW += c.reservoir ? 0 : 1;
  SeriesStore store(NLOC, kPoints);
  std::vector<LocationFit> fits(NLOC);
  auto tables = std::make_unique<LocationTables>();
  std::vector<std::vector<std::string>> rows;
  // Locations and points count from 1 in the store, while the vectors and the tables' arrays count
  // from 0, hence the i - 1 and j - 1 below.
  for (int32_t i = 1; i <= NLOC; ++i) {
    const SeriesCase& c = table[i - 1];
    const std::vector<float> observed = values(c.observed), simulated = values(c.simulated);
    LocationFit& fit = fits[i - 1];
    fit.location = i;
    fit.reservoir = c.reservoir;
    for (int32_t j = 1; j <= kPoints; ++j) {
      store.ACT(i, j) = observed[j - 1];
      store.SIM(i, j) = simulated[j - 1];
      // NaN > 0 is false, so a missing station observation gives no pair, but infinity > 0 is true
      // and the pair counts. The case "nothing finite" therefore has 50 pairs and gets its
      // figures, while zeros at a station give none.
      fit.n += (c.reservoir || observed[j - 1] > 0.0f) ? 1 : 0;
    }
    tables->NUMVALUES[i - 1] = fit.n;
    // The statistics are made up, not computed from the series: every third location has a NaN NSE
    // and every fourth an infinite KGE, so the headings meet values that are not finite. Location
    // 1 has neither, which gives the fixed title "NSE 0.500, KGE -3.500".
    tables->RNR[i - 1] = i % 3 == 0 ? kNaN : 0.5f;
    fit.values["nse"] = i % 3 == 0 ? kNaN : 0.5;
    fit.values["kge"] = i % 4 == 0 ? -std::numeric_limits<double>::infinity() : -3.5;
    // The table's cells arrive as text, independent of the fit's values above. Location 1 supplies
    // the long kge and 6.422695, even locations supply 1234567.5, and the kge of the others is
    // -Inf; the table test looks for each of these.
    rows.push_back({std::to_string(i), c.reservoir ? "reservoir" : "station", std::to_string(fit.n),
                    i % 2 == 0 ? "1234567.5" : "6.422695", i == 1 ? "0.9138140041307349" : "-Inf"});
  }
  const StatisticsScope scope{NFLOW, NLOC, kPoints, 2};
  // Designated initialisers must keep the order in which the struct declares its fields. Two of
  // the three means are not finite, so the figures for the whole run are exercised with such
  // values too.
  const HtmlReportInput input{.run_directory = directory_name,
                              .date_stamp = "2012-03-07 09:05:03 UTC",
                              .NFLOW = NFLOW,
                              .NRES = NLOC - NFLOW,
                              .INTERVAL = 2,
                              .NSKIP = 1,
                              .NPOINTS = 30000,
                              .NFLOWPTS = kPoints,
                              .NRESPTS = kPoints,
                              .NDATAPTS = kPoints,
                              .MEANNASH = kNaN,
                              .MEANR2 = 0.5f,
                              .MEANABSDV = kInf,
                              .store = store,
                              .scope = scope,
                              .fits = fits,
                              .tables = *tables,
                              .columns = {"location", "kind", "n", "mean_obs", "kge"},
                              .rows = rows,
                              .units = units,
                              .threads = affinity_cores()};
  ScratchDir dir;
  const int fd = ::open(dir.file("report.html").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  OutputChannel channel = OutputChannel::rewritten_file(fd, "report.html");
  write_html_report(channel, input);
  // The channel is closed before the file is read back, so that the string returned is the
  // finished report.
  channel.close();
  return {dir.read("report.html"), NFLOW};
}

size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count separately:
  // "aa" occurs twice in "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(HtmlReport, EachFigureSaysWhatItCannotDraw) {
  const Report report = write_case_report("run");
  const std::vector<SeriesCase>& table = cases();
  for (size_t k = 0; k < table.size(); ++k) {
    SCOPED_TRACE(table[k].name);
    const std::string part = location_part(report.html, static_cast<int>(k) + 1);
    // An empty part would make the checks for absent figures pass for the wrong reason, so the
    // test stops here.
    ASSERT_FALSE(part.empty());
    for (const std::string& text : table[k].says)
      EXPECT_NE(part.find(text), std::string::npos) << text;
    // A location either has six figures or none. Even "nothing finite" keeps its six, each saying
    // that it has nothing to draw; only a location with no pairs at all goes without.
    const bool has_pairs = std::string(table[k].name) != "all observed missing";
    EXPECT_EQ(part.find("class=\"hydrograph\"") != std::string::npos, has_pairs);
    EXPECT_EQ(part.find("class=\"scatter\"") != std::string::npos, has_pairs);
    EXPECT_EQ(part.find("class=\"duration\"") != std::string::npos, has_pairs);
    EXPECT_EQ(part.find("class=\"loghydrograph\"") != std::string::npos, has_pairs);
    EXPECT_EQ(part.find("class=\"logscatter\"") != std::string::npos, has_pairs);
    EXPECT_EQ(part.find("class=\"cumulative\"") != std::string::npos, has_pairs);
    // The section's heading is the one title that names the location.
    if (has_pairs) {
      EXPECT_EQ(count_of(part, ": NSE "), 1u);
    }
  }
  // Reservoirs are titled by their own number and their location.
  EXPECT_NE(report.html.find("Reservoir 1 (location " + std::to_string(report.NFLOW + 1) + ")"),
            std::string::npos);
  EXPECT_NE(report.html.find("Station 1: NSE 0.500, KGE -3.500"), std::string::npos);
}

TEST(HtmlReport, GeometryIsNumbersOnly) {
  const Report report = write_case_report("run");
  // Every coordinate and path attribute: digits, signs, points, blanks and
  // path commands; never NaN, inf or an exponent.
  size_t checked = 0;
  for (const std::string name : {"x", "y", "width", "height", "d", "viewBox"}) {
    // The leading blank makes the attribute name match whole: without it "d" would also match the
    // end of id, and "width" the end of stroke-width.
    const std::string opening = " " + name + "=\"";
    for (size_t at = report.html.find(opening); at != std::string::npos;
         at = report.html.find(opening, at + 1)) {
      const size_t begin = at + opening.size();
      const size_t end = report.html.find('"', begin);
      ASSERT_NE(end, std::string::npos);
      const std::string value = report.html.substr(begin, end - begin);
      // The letters allowed are just the path commands M, m, l, H, V and h. Since n, a, i, f and e
      // are not among them, "nan", "inf" and "1e30" each fail, and so would a path command not
      // listed here.
      EXPECT_EQ(value.find_first_not_of("-0123456789. MmlHVh"), std::string::npos)
          << name << "=\"" << value << "\"";
      ++checked;
    }
  }
  // Guards against passing on nothing: if the markup changed so that no attribute matched, the
  // loop above would find no fault.
  EXPECT_GT(checked, 100u);
}

TEST(HtmlReport, NothingOutsideTheFileIsUsed) {
  const Report report = write_case_report("run");
  std::string html = report.html;
  // The SVG namespace is a name, not a place fetched.
  for (size_t at; (at = html.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;)
    html.erase(at, 34);
  for (const char* fetch : {"http:", "https:", "<script", "<link", "src=", "url(", "@import"})
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
}

TEST(HtmlReport, OutsideTextIsEscapedAndTheDocumentIsWellFormed) {
  // The name already holds an "&amp;", which must come out as "&amp;amp;" to show that text is not
  // taken for markup. The byte E9 followed by "t" is not valid UTF-8; the report must hold the
  // replacement character U+FFFD in its place and keep the "t".
  const std::string name = "run <b>&amp; \"1\" 'a' \xE9t\xE9</b>";
  const Report report = write_case_report(name);
  EXPECT_EQ(report.html.find("<b>"), std::string::npos);
  EXPECT_NE(report.html.find("run &lt;b&gt;&amp;amp; &quot;1&quot; &#39;a&#39; \xEF\xBF\xBDt"),
            std::string::npos);
  // The escaping is checked before this point, so it is tested even where xmllint is missing.
  // Under CI a missing program fails the test, so that the XML check cannot drop out unnoticed.
  if (!program_exists("/usr/bin/xmllint")) {
    if (under_ci()) FAIL() << "xmllint (libxml2-utils) is needed under CI";
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  std::vector<std::string> documents = svg_elements(report.html);
  // The overview and six figures per location with pairs.
  EXPECT_EQ(documents.size(), 1 + 6 * (cases().size() - 1));
  documents.push_back(report.html);
  EXPECT_EQ(xml_problems(documents), "");
}

TEST(HtmlReport, TheTitleNamesTheRunDirectoryAsGiven) {
  struct Case {
    std::string directory, heading, title;  // as given, as the markup holds them
  };
  const Case table[] = {
      {"run", "<h1>Goodness of fit: run</h1>", "<title>vetra: run</title>"},
      {".", "<h1>Goodness of fit: .</h1>", "<title>vetra: .</title>"},
      {"../runs/2027 a", "<h1>Goodness of fit: ../runs/2027 a</h1>",
       "<title>vetra: ../runs/2027 a</title>"},
      {"a<b>&c", "<h1>Goodness of fit: a&lt;b&gt;&amp;c</h1>",
       "<title>vetra: a&lt;b&gt;&amp;c</title>"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.directory);
    const Report report = write_case_report(c.directory);
    EXPECT_NE(report.html.find(c.heading), std::string::npos);
    EXPECT_NE(report.html.find(c.title), std::string::npos);
    EXPECT_EQ(report.html.find("of the run"), std::string::npos);
  }
}

// The number in attribute `name` of the element opening at `at`; NaN where
// there is none.
double attribute_number(const std::string& html, size_t at, const std::string& name) {
  const size_t close = html.find('>', at);
  const size_t found = html.find(" " + name + "=\"", at);
  // The search may run on into a later element, so a match beyond this element's closing bracket
  // counts as absent. The NaN then fails both comparisons in expect_tick_labels_inside, so a label
  // without an x is reported.
  if (found == std::string::npos || found > close) return std::nan("");
  // The 3 covers the blank, the equals sign and the opening quote around the name; strtod stops by
  // itself at the closing quote.
  return std::strtod(html.c_str() + found + name.size() + 3, nullptr);
}

// Every tick label of every figure lies inside the figure's viewBox: its
// box from its anchor (the group's, or its own), its x and its characters
// at 0.6 em of 10 px each.
// `labels`: how many labels it checked.
void expect_tick_labels_inside(const std::string& html, size_t& labels) {
  // Starting from zero lets a caller reuse its variable: the count is for this document alone.
  labels = 0;
  for (const std::string& svg : svg_elements(html)) {
    const size_t box = svg.find("viewBox=\"");
    ASSERT_NE(box, std::string::npos);
    double x0, y0, width, height;
    // The 9 skips the attribute's name, equals sign and opening quote. Only the horizontal extent
    // is compared below, but four numbers must be read for the viewBox to be accepted.
    ASSERT_EQ(std::sscanf(svg.c_str() + box + 9, "%lf %lf %lf %lf", &x0, &y0, &width, &height), 4);
    for (const char* group : {"<g class=\"xlabels\">", "<g class=\"ylabels\">"}) {
      const bool x_labels = std::string(group).find("xlabels") != std::string::npos;
      for (size_t g = svg.find(group); g != std::string::npos; g = svg.find(group, g + 1)) {
        const size_t g_end = svg.find("</g>", g);
        // When no label is left, find gives npos, which is never below g_end, so the loop ends
        // without a check of its own.
        for (size_t t = svg.find("<text", g); t < g_end; t = svg.find("<text", t + 1)) {
          const size_t begin = svg.find('>', t) + 1;
          const std::string label = svg.substr(begin, svg.find("</text>", begin) - begin);
          const size_t opening_end = begin;
          const std::string opening = svg.substr(t, opening_end - t);
          // The default is the group's anchor, middle under the x axis and end beside the y axis;
          // a label's own text-anchor overrides it.
          std::string anchor = x_labels ? "middle" : "end";
          if (opening.find("text-anchor=\"end\"") != std::string::npos) anchor = "end";
          if (opening.find("text-anchor=\"start\"") != std::string::npos) anchor = "start";
          const double x = attribute_number(svg, t, "x");
          // A label "100" at x = 40 is 18 px wide: it spans 22 to 40 when anchored at its end and
          // 31 to 49 when centred. size() counts bytes, so a character of several bytes is taken
          // as wider than 6 px.
          const double text_width = 6.0 * static_cast<double>(label.size());
          const double left = anchor == "start" ? x
                              : anchor == "end" ? x - text_width
                                                : x - text_width / 2;
          SCOPED_TRACE(label);
          EXPECT_GE(left, x0);
          EXPECT_LE(left + text_width, x0 + width);
          ++labels;
        }
      }
    }
  }
}

TEST(HtmlReport, EveryTickLabelLiesInsideItsFigure) {
  size_t labels = 0;
  expect_tick_labels_inside(write_case_report("run").html, labels);
  EXPECT_GT(labels, 100u);
  // With the points' times: calendar ticks, and the regime's months and
  // the years' hydrographs, of a daily run of four years.
  ScratchDir dir;
  std::string hyq;
  // 1461 days are three years of 365 and one of 366, so a run from 2001-01-01 ends with 2004. The
  // sines keep the two series within 5 to 35 and 600 to 2400, above 0 throughout, so the y labels
  // differ in length.
  for (int32_t j = 1; j <= 1461; ++j)
    hyq += std::to_string(j) + "," + std::to_string(20 + 15 * std::sin(j / 58.0)) + "," +
           std::to_string(1500 + 900 * std::sin(j / 61.0)) + "\n";
  dir.write("hyq.csv", hyq);
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  const RunResult run =
      run_binary(dir, "", {"-yq", "--start", "2001-01-01", "--by", "month", "--html", "r.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = dir.read("r.html");
  // Without this the label check could pass on a report that never drew the years' hydrographs it
  // is meant to cover.
  ASSERT_NE(html.find("class=\"yearhydrograph\""), std::string::npos);
  expect_tick_labels_inside(html, labels);
  EXPECT_GT(labels, 60u);
}

// The comma-separated fields of a line of the CSV (no field of this test is
// quoted).
std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // An empty field between two commas is kept, so positions still match the header, but an empty
  // field at the very end of the line yields nothing.
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// With the points' times the contents also list the locations worst first
// by KGE's skill over the mean annual cycle, in the order of the CSV's
// kge_skill; without them there is no such list.
TEST(HtmlReport, TheContentsRankByKgeSkillWhereTheTimesGiveIt) {
  ScratchDir dir;
  std::string hyq;
  for (int32_t j = 1; j <= 1461; ++j) {
    const double q = 20 + 15 * std::sin(j / 58.0);
    // Three locations with two columns each, q first: the second column is q raised by a tenth, q
    // with a wobble of up to 5 either way, and a constant 25. They depart from q in different
    // ways, so that there is an order to test.
    hyq += std::to_string(j) + "," + std::to_string(q) + "," + std::to_string(q * 1.1) + "," +
           std::to_string(q) + "," + std::to_string(q + 5 * std::sin(j / 3.0)) + "," +
           std::to_string(q) + "," + std::to_string(25.0) + "\n";
  }
  dir.write("hyq.csv", hyq);
  dir.write("vetra_config.txt", "3\n0\n1\n0 30000\n");
  for (const bool times : {true, false}) {
    std::vector<std::string> args = {"-yq", "--html", "r.html", "--csv", "c.csv"};
    if (times) args.insert(args.end(), {"--start", "2001-01-01"});
    const RunResult run = run_binary(dir, "", args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = dir.read("r.html");
    const size_t list = html.find("<ol id=\"by-kge-skill\">");
    EXPECT_EQ(list != std::string::npos, times);
    EXPECT_EQ(html.find("href=\"#by-kge-skill\"") != std::string::npos, times);
    // Without times the list was not found and its position is npos, so nothing below may use it.
    if (!times) continue;
    // The skills of the CSV, and the order of the list's links.
    const std::vector<std::string> lines = lines_of(dir.read("c.csv"));
    const std::vector<std::string> header = csv_fields(lines[0]);
    // A missing column gives header.size(), which the next line rejects before it is used as an
    // index.
    const size_t column = std::find(header.begin(), header.end(), "kge_skill") - header.begin();
    ASSERT_LT(column, header.size());
    std::vector<std::pair<double, int>> skills;
    for (int k = 1; k <= 3; ++k) skills.push_back({std::stod(csv_fields(lines[k])[column]), k});
    std::sort(skills.begin(), skills.end());
    const size_t end = html.find("</ol>", list);
    size_t at = list;
    for (const auto& [skill, location] : skills) {
      const size_t link = html.find("href=\"#location-", at);
      // A link past the end of the list, or none at all, fails here, so links elsewhere in the
      // document cannot stand in for missing entries.
      ASSERT_LT(link, end);
      // 16 characters lead up to the location number: 7 up to and including the hash sign and 9
      // for "location-". atoi stops at the first character that is not a digit.
      EXPECT_EQ(std::atoi(html.c_str() + link + 16), location) << skill;
      at = link + 1;
    }
  }
}

// The names of the axes of a document: the text of every <text class="axis">.
std::vector<std::string> axis_names(const std::string& html) {
  std::vector<std::string> names;
  const std::string opening = "<text class=\"axis\"";
  for (size_t at = html.find(opening); at != std::string::npos; at = html.find(opening, at + 1)) {
    const size_t begin = html.find('>', at) + 1;
    names.push_back(html.substr(begin, html.find("</text>", begin) - begin));
  }
  return names;
}

TEST(HtmlReport, EveryFlowAxisAndFlowColumnCarriesTheUnit) {
  struct UnitCase {
    // The volume's name depends on the unit: for m³/s the seconds cancel and m³ is left, while
    // another unit is kept and multiplied by hours.
    std::string units, shown, volume;  // as given, as the markup holds them
  };
  const UnitCase table[] = {
      {"", "", "flow \xC3\x97 time (flow \xC3\x97 h)"},
      {"m\xC2\xB3/s", " (m\xC2\xB3/s)", "volume (m\xC2\xB3)"},
      {"<script>alert(1)</script> & ML/d", " (&lt;script&gt;alert(1)&lt;/script&gt; &amp; ML/d)",
       "flow \xC3\x97 time (&lt;script&gt;alert(1)&lt;/script&gt; &amp; ML/d \xC3\x97 h)"},
  };
  for (const UnitCase& c : table) {
    SCOPED_TRACE(c.units);
    const Report report = write_case_report("run", c.units);
    EXPECT_EQ(report.html.find("<script"), std::string::npos);
    size_t flow_axes = 0, volume_axes = 0;
    for (const std::string& name : axis_names(report.html)) {
      // Volume axes are taken out first because their name can itself contain "flow", as in "flow
      // × time", and would then be judged as a flow axis.
      if (name == c.volume) {
        ++volume_axes;
        continue;
      }
      if (name.find("flow") == std::string::npos) continue;
      ++flow_axes;
      // Whatever follows the first "flow" must be the unit and nothing more: "flow (m³/s)" leaves
      // " (m³/s)". Words before it are free.
      EXPECT_EQ(name.substr(name.find("flow") + 4), c.shown) << name;
    }
    // Per location with pairs: the hydrograph and its log view, both axes
    // of both scatter plots and the duration curves; and the volumes.
    EXPECT_EQ(flow_axes, 7 * (cases().size() - 1));
    EXPECT_EQ(volume_axes, cases().size() - 1);
  }
}

TEST(HtmlReport, TheTableShowsFourDigitsAndKeepsTheFullValueInTheTitle) {
  const Report with_units = write_case_report("run", "m\xC2\xB3/s");
  const Report without = write_case_report("run");
  // The digits are significant ones, so 1234567.5 becomes 1.235e6, while the title attribute keeps
  // the text exactly as the row gave it. -Inf has nothing to round and reads the same in both.
  for (const char* cell : {
           // Rounded to 4 digits, each cell the first of its band.
           "<td class=\"first\" title=\"0.9138140041307349\">0.9138</td>",
           "<td class=\"first\" title=\"6.422695\">6.423</td>",
           "<td class=\"first\" title=\"1234567.5\">1.235e6</td>",
           "<td class=\"first\" title=\"-Inf\">-Inf</td>",
           "<td>reservoir</td>",  // text as it is
           "<th class=\"band\" colspan=\"3\">location</th>",
           "<th class=\"band\" colspan=\"1\">legacy statistics (as vetra.txt)</th>",
       })
    EXPECT_NE(with_units.html.find(cell), std::string::npos) << cell;
  // The bytes after the underscore are a zero-width space, which lets a browser break the long
  // column name there. A search for plain "mean_obs" would not match this heading.
  EXPECT_NE(with_units.html.find("mean_\xE2\x80\x8Bobs<span class=\"unit\">m\xC2\xB3/s</span>"),
            std::string::npos);
  EXPECT_NE(without.html.find("mean_\xE2\x80\x8Bobs<span class=\"unit\">flow</span>"),
            std::string::npos);
  // KGE has no dimension, so its heading must carry no unit even when the flows have one.
  EXPECT_EQ(with_units.html.find("kge<span"), std::string::npos);
}

}  // namespace
}  // namespace vetra::testing
