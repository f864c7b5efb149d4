// The HTML report of the example run, written by the tool, in a real browser: headless Chromium
// renders it without an error, its screenshot is not blank and shows both
// series colours, and its DOM holds the figures of every location with
// pairs and none of a location without, and the unit on every flow axis.
// Printed to PDF (the example and a generated 40-gauge run), no page is
// blank, each location's heading is on the page of its first figure, and
// the whole table is there. Skipped when Chromium (or, for the printing,
// poppler-utils) is not installed, unless under CI.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html_check.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

const std::string kChromium = "/usr/bin/chromium";
constexpr int kLocations = 7;  // the example's 5 stations and 2 reservoirs

std::string example_file(const std::string& name) {
  std::ifstream in(std::string(VETRA_SOURCE_DIR) + "/examples/hourly/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of the example run directory; `no_pairs` > 0 makes that station's
// observations all missing (-1.0).
void copy_example(const ScratchDir& dir, int no_pairs) {
  for (const char* name : {"hyq.csv", "resin.csv", "vetra_config.txt"}) {
    std::string text = example_file(name);
    if (no_pairs > 0 && std::string(name) == "hyq.csv") {
      std::istringstream lines(text);
      std::string line, edited;
      bool header = true;
      while (std::getline(lines, line)) {
        if (!header) {
          std::vector<std::string> fields;
          std::stringstream in(line);
          std::string field;
          while (std::getline(in, field, ',')) fields.push_back(field);
          fields.at(1 + 2 * (no_pairs - 1)) = "-1.0";
          line.clear();
          for (size_t k = 0; k < fields.size(); ++k) line += (k ? "," : "") + fields[k];
        }
        header = false;
        edited += line + "\n";
      }
      text = edited;
    }
    dir.write(name, text);
  }
}

// A generated run of 36 stations and 4 reservoirs over 2000 hours: storm
// peaks on a slow recession, each simulation off in its own way.
void write_forty_gauges(const ScratchDir& dir) {
  constexpr int kStations = 36, kReservoirs = 4, kPoints = 2000;
  const auto flow = [](int location, int point, bool simulated) {
    const double base = 1.0 + 0.2 * location;
    double q = base * (1.0 + 0.3 * std::sin(point / 300.0 + location));
    for (int storm = 150 + 7 * location; storm < kPoints; storm += 420 + 11 * location)
      if (point >= storm) q += 20.0 * base * std::exp(-(point - storm) / (30.0 + location));
    if (simulated) q *= 0.8 + 0.01 * location + 0.1 * std::sin(point / (40.0 + location));
    return q;
  };
  // hyq.csv has a header line (NSKIP is 1); resin.csv has none.
  const auto series = [&](int first, int count, bool header) {
    std::string text;
    if (header) {
      text = "Date";
      for (int k = 1; k <= count; ++k)
        text += ",Qobs" + std::to_string(k) + ",Qsim" + std::to_string(k);
      text += "\n";
    }
    char value[32];
    for (int j = 1; j <= kPoints; ++j) {
      // Hourly stamps from 2011-07-01 01h, one hour apart.
      int month = 7, day = 1 + j / 24;
      for (const int days : {31, 31, 30, 31, 30}) {
        if (day <= days) break;
        day -= days;
        ++month;
      }
      text += std::to_string(((2011 * 100 + month) * 100 + day) * 100 + j % 24);
      for (int k = first; k < first + count; ++k)
        for (bool simulated : {false, true}) {
          std::snprintf(value, sizeof value, ",%.3f", flow(k, j, simulated));
          text += value;
        }
      text += "\n";
    }
    return text;
  };
  dir.write("vetra_config.txt", "36\n4\n2\n1 30000\n");
  dir.write("hyq.csv", series(1, kStations, true));
  dir.write("resin.csv", series(kStations + 1, kReservoirs, false));
}

// A generated daily run of `stations` stations over `points` days, its
// times given by --start: a seasonal swing and storms, each simulation off
// in its own way, and a dry spell of missing observations now and then.
void write_daily_gauges(const ScratchDir& dir, int stations, int points) {
  std::string text = "Day";
  for (int k = 1; k <= stations; ++k)
    text += ",Qobs" + std::to_string(k) + ",Qsim" + std::to_string(k);
  text += "\n";
  text.reserve(static_cast<size_t>(points) * stations * 16);
  // Each station's storm flow, receding from one day to the next.
  std::vector<double> storm(stations + 1, 0.0);
  char value[32];
  for (int j = 1; j <= points; ++j) {
    text += std::to_string(j);
    for (int k = 1; k <= stations; ++k) {
      const double base = 2.0 + 0.3 * k;
      storm[k] *= std::exp(-1.0 / (4.0 + k % 5));
      if (j >= 20 + 3 * k && (j - 20 - 3 * k) % (37 + k % 11) == 0) storm[k] += 8.0 * base;
      const double q = base * (1.2 + std::sin(2 * M_PI * j / 365.25 + 0.1 * k)) + storm[k];
      const double sim = q * (0.85 + 0.005 * k + 0.15 * std::sin(j / (25.0 + k)));
      const bool missing = (j / 97 + k) % 23 == 0;
      std::snprintf(value, sizeof value, ",%.3f,%.3f", missing ? -1.0 : q, sim);
      text += value;
    }
    text += "\n";
  }
  dir.write("vetra_config.txt", std::to_string(stations) + "\n0\n1\n1 30000\n");
  dir.write("hyq.csv", text);
}

// The report of a run directory, as the tool writes it.
void write_report(const ScratchDir& dir, std::vector<std::string> options = {}) {
  std::vector<std::string> arguments = {"-C", dir.path(), "-yq", "--html", "report.html"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const RunResult run = run_binary(dir, "", arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.err, "");  // a quiet run that ends well says nothing
}

// Headless Chromium on a file with one action (--screenshot=..., --dump-dom).
CommandResult chromium(const ScratchDir& scratch, const std::string& file,
                       const std::string& action) {
  const std::string profile = scratch.file("profile-" + std::to_string(std::rand()));
  std::string command = kChromium +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update"
                        " --disable-sync --enable-logging=stderr --v=0 --user-data-dir='" +
                        profile + "'";
  if (::geteuid() == 0) command += " --no-sandbox";  // Chromium's sandbox refuses root
  command += " " + action + " 'file://" + file + "'";
  return run_command(command);
}

// What the browser said about the page: console messages and errors that
// name it (the lines about the machine, such as a missing D-Bus, do not).
std::vector<std::string> page_errors(const std::string& log, const std::string& file) {
  std::vector<std::string> errors;
  for (const std::string& line : lines_of(log)) {
    const bool console = line.find(":CONSOLE") != std::string::npos;
    const bool about_page =
        line.find(file) != std::string::npos &&
        (line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos);
    if (console || about_page || line.find(":FATAL:") != std::string::npos) errors.push_back(line);
  }
  return errors;
}

// The pixel statistics of a PNG: width, height, the share not white, the
// distinct colours, then the share of each colour asked for.
std::vector<double> png_stats(const std::string& png, const std::string& colours = "") {
  const CommandResult stats = run_command("/usr/bin/python3 '" + std::string(VETRA_SOURCE_DIR) +
                                          "/tests/png_stats.py' '" + png + "' " + colours);
  EXPECT_EQ(stats.status, 0) << stats.output;
  std::istringstream in(stats.output);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

const std::string kPdfToPpm = "/usr/bin/pdftoppm";
const std::string kPdfToText = "/usr/bin/pdftotext";

// A report printed to PDF by Chromium, as from its print dialogue: the
// text of each page and whether each page shows anything.
struct WordBox {
  double x_min, y_min, x_max, y_max;
  std::string text;
};
struct PrintedReport {
  std::vector<std::string> pages;           // the text of each page
  std::vector<double> not_white;            // the share of each page's pixels not white
  std::vector<std::vector<WordBox>> words;  // the box of each word of each page
};

// The words of each page with their boxes, as pdftotext -bbox-layout has
// them.
std::vector<std::vector<WordBox>> word_boxes(const std::string& layout) {
  std::vector<std::vector<WordBox>> pages;
  for (size_t at = layout.find("<page "); at != std::string::npos;
       at = layout.find("<page ", at + 1)) {
    const size_t end = std::min(layout.find("</page>", at), layout.size());
    std::vector<WordBox>& words = pages.emplace_back();
    for (size_t w = layout.find("<word ", at); w < end; w = layout.find("<word ", w + 1)) {
      WordBox box;
      const auto number = [&](const char* name) {
        const size_t v = layout.find(std::string(name) + "=\"", w);
        return std::strtod(layout.c_str() + v + std::strlen(name) + 2, nullptr);
      };
      box.x_min = number("xMin"), box.y_min = number("yMin");
      box.x_max = number("xMax"), box.y_max = number("yMax");
      const size_t text = layout.find('>', w) + 1;
      box.text = layout.substr(text, layout.find("</word>", text) - text);
      words.push_back(box);
    }
  }
  return pages;
}

// Every two words of a page whose boxes overlap (by more than half a
// point each way), from page `first` (0-based) on: "page 12: 'a' and 'b'".
std::vector<std::string> overlapping_words(const PrintedReport& printed, size_t first) {
  std::vector<std::string> found;
  for (size_t p = first; p < printed.words.size(); ++p) {
    const std::vector<WordBox>& words = printed.words[p];
    for (size_t i = 0; i < words.size(); ++i)
      for (size_t j = i + 1; j < words.size(); ++j) {
        const WordBox &a = words[i], &b = words[j];
        const double across = std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min);
        const double down = std::min(a.y_max, b.y_max) - std::max(a.y_min, b.y_min);
        // A label on a halo is drawn twice, its outline and its fill: the
        // same word across the same width.
        const bool halo = a.text == b.text && std::fabs(a.x_min - b.x_min) < 0.01 &&
                          std::fabs(a.x_max - b.x_max) < 0.01;
        if (across > 0.5 && down > 0.5 && !halo)
          found.push_back("page " + std::to_string(p + 1) + ": '" + a.text + "' and '" + b.text +
                          "'");
      }
  }
  return found;
}

PrintedReport print_report(const ScratchDir& scratch, const std::string& report) {
  PrintedReport printed;
  const std::string pdf = scratch.file("report.pdf");
  const CommandResult print =
      chromium(scratch, report, "--no-pdf-header-footer --print-to-pdf='" + pdf + "'");
  EXPECT_EQ(print.status, 0) << print.output;
  EXPECT_EQ(page_errors(print.output, report), std::vector<std::string>{});
  if (!std::filesystem::exists(pdf)) {
    ADD_FAILURE() << "no PDF: " << print.output;
    return printed;
  }
  const std::string text = scratch.file("report.txt");
  const CommandResult to_text = run_command(kPdfToText + " '" + pdf + "' '" + text + "'");
  EXPECT_EQ(to_text.status, 0) << to_text.output;
  std::ifstream in(text, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string boxes = scratch.file("report-boxes.html");
  const CommandResult to_boxes =
      run_command(kPdfToText + " -bbox-layout '" + pdf + "' '" + boxes + "'");
  EXPECT_EQ(to_boxes.status, 0) << to_boxes.output;
  std::ifstream layout(boxes, std::ios::binary);
  std::ostringstream layout_text;
  layout_text << layout.rdbuf();
  printed.words = word_boxes(layout_text.str());
  std::string page;
  for (char c : all.str()) {
    if (c == '\f') {
      printed.pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  const CommandResult pages =
      run_command(kPdfToPpm + " -r 12 -png '" + pdf + "' '" + scratch.file("page") + "'");
  EXPECT_EQ(pages.status, 0) << pages.output;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
    if (entry.path().filename().string().rfind("page-", 0) == 0) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::vector<double> stats = png_stats(file);
    printed.not_white.push_back(stats.size() > 2 ? stats[2] : 0.0);
  }
  return printed;
}

// The text of the last cell of the last row of the report's first table
// of statistics, as the page shows it.
std::string last_cell_of_table(const std::string& html) {
  const size_t table = html.find("class=\"stats\"");
  const size_t body_end = html.find("</tbody>", table);
  const size_t cell_end = html.rfind("</td>", body_end);
  const size_t cell = html.rfind('>', cell_end - 1) + 1;
  return html.substr(cell, cell_end - cell);
}

// Checks a printed report: no blank page, each location's heading on the
// page of its first figure, and the whole table: its last row and column.
void expect_printed_whole(const ScratchDir& run, int locations, const std::string& last_column) {
  ScratchDir scratch;
  const std::string report = run.file("report.html");
  const PrintedReport printed = print_report(scratch, report);
  ASSERT_FALSE(printed.pages.empty());
  EXPECT_EQ(printed.pages.size(), printed.not_white.size());
  for (size_t p = 0; p < printed.not_white.size(); ++p)
    EXPECT_GT(printed.not_white[p], 0.003) << "page " << p + 1 << " is blank";
  EXPECT_EQ(overlapping_words(printed, 0), std::vector<std::string>{});
  // Headings read "Station 12: NSE ...", "Reservoir 1 (location 37): NSE ...".
  std::vector<int> heading_page(locations + 1, -1);
  for (size_t p = 0; p < printed.pages.size(); ++p) {
    const std::string& page = printed.pages[p];
    for (size_t at = page.find(": NSE "); at != std::string::npos;
         at = page.find(": NSE ", at + 1)) {
      const size_t line = page.rfind('\n', at) == std::string::npos ? 0 : page.rfind('\n', at) + 1;
      const std::string name = page.substr(line, at - line);
      int location = 0;
      if (name.rfind("Station ", 0) == 0)
        location = std::atoi(name.c_str() + 8);
      else if (name.find("(location ") != std::string::npos)
        location = std::atoi(name.c_str() + name.find("(location ") + 10);
      if (location < 1 || location > locations) continue;
      heading_page[location] = static_cast<int>(p);
      // The first figure, the hydrograph, follows on the same page, before
      // the next location's heading.
      const size_t next = page.find(": NSE ", at + 1);
      const std::string after = page.substr(at, next == std::string::npos ? next : next - at);
      EXPECT_NE(after.find("Hydrograph"), std::string::npos)
          << name << " on page " << p + 1 << " without its first figure";
    }
  }
  for (int location = 1; location <= locations; ++location)
    EXPECT_GE(heading_page[location], 0) << "no heading of location " << location;
  // The pages' text, with the column names whole again: a name may break
  // after an underscore (at a zero-width space).
  std::string text;
  for (const std::string& page : printed.pages) text += page;
  for (size_t at; (at = text.find("\xE2\x80\x8B")) != std::string::npos;) text.erase(at, 3);
  for (size_t at; (at = text.find("_\n")) != std::string::npos;) text.erase(at + 1, 1);
  const std::string html = run.read("report.html");
  const std::string last = last_cell_of_table(html);
  EXPECT_FALSE(last.empty());
  EXPECT_NE(text.find(last), std::string::npos) << "the table's last cell " << last;
  EXPECT_NE(text.find(last_column), std::string::npos) << "the table's last column";
  // The table's last row: its location's number beside its kind.
  EXPECT_NE(text.find(std::to_string(locations) + " reservoir"), std::string::npos);
}

class HtmlInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_exists(kChromium)) {
      if (under_ci()) FAIL() << kChromium << " (Debian package chromium) is needed under CI";
      GTEST_SKIP() << kChromium << " is not installed (Debian package chromium)";
    }
  }
};

TEST_F(HtmlInBrowser, TheExampleReportRendersWithItsFigures) {
  ScratchDir run;
  copy_example(run, 0);
  write_report(run);
  const std::string report = run.file("report.html");
  EXPECT_LT(std::filesystem::file_size(report), 1000000u);

  ScratchDir scratch;
  const std::string png = scratch.file("screenshot.png");
  const CommandResult shot =
      chromium(scratch, report, "--window-size=1000,2000 --screenshot='" + png + "'");
  EXPECT_EQ(shot.status, 0) << shot.output;
  EXPECT_EQ(page_errors(shot.output, report), std::vector<std::string>{});
  ASSERT_TRUE(std::filesystem::exists(png)) << shot.output;
  // Width, height, share not white, distinct colours, then the shares of
  // the observed blue, the simulated vermillion and the text's black.
  const CommandResult stats =
      run_command("/usr/bin/python3 '" + std::string(VETRA_SOURCE_DIR) + "/tests/png_stats.py' '" +
                  png + "' 0,114,178 213,94,0 0,0,0");
  ASSERT_EQ(stats.status, 0) << stats.output;
  std::istringstream in(stats.output);
  int width = 0, height = 0, colours = 0;
  double not_white = 0, blue = 0, vermillion = 0, black = 0;
  in >> width >> height >> not_white >> colours >> blue >> vermillion >> black;
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 2000);
  EXPECT_GT(not_white, 0.03) << stats.output;
  EXPECT_GT(colours, 50) << stats.output;
  EXPECT_GT(blue, 0.0002) << stats.output;
  EXPECT_GT(vermillion, 0.0002) << stats.output;
  EXPECT_GT(black, 0.001) << stats.output;

  const CommandResult dom = chromium(scratch, report, "--dump-dom");
  EXPECT_EQ(dom.status, 0);
  EXPECT_EQ(page_errors(dom.output, report), std::vector<std::string>{});
  for (int location = 1; location <= kLocations; ++location) {
    SCOPED_TRACE(location);
    const std::string part = location_part(dom.output, location);
    EXPECT_NE(part.find("class=\"hydrograph\""), std::string::npos);
    EXPECT_NE(part.find("class=\"scatter\""), std::string::npos);
    EXPECT_NE(part.find("class=\"duration\""), std::string::npos);
  }
  EXPECT_NE(dom.output.find("class=\"overview\""), std::string::npos);
}

TEST_F(HtmlInBrowser, ALocationWithoutPairsHasNoFigures) {
  ScratchDir run;
  copy_example(run, 3);
  write_report(run);
  ScratchDir scratch;
  const CommandResult dom = chromium(scratch, run.file("report.html"), "--dump-dom");
  EXPECT_EQ(dom.status, 0);
  for (int location = 1; location <= kLocations; ++location) {
    SCOPED_TRACE(location);
    const std::string part = location_part(dom.output, location);
    ASSERT_FALSE(part.empty());
    for (const char* figure : {"hydrograph", "scatter", "duration"})
      EXPECT_EQ(part.find("class=\"" + std::string(figure) + "\"") != std::string::npos,
                location != 3);
  }
  EXPECT_NE(location_part(dom.output, 3).find("Station 3: no pairs, no figures."),
            std::string::npos);
}

class HtmlPrinted : public HtmlInBrowser {
 protected:
  void SetUp() override {
    HtmlInBrowser::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!program_exists(kPdfToPpm) || !program_exists(kPdfToText)) {
      if (under_ci()) FAIL() << "pdftoppm and pdftotext (Debian package poppler-utils) are needed";
      GTEST_SKIP() << "pdftoppm and pdftotext (Debian package poppler-utils) are not installed";
    }
  }
};

TEST_F(HtmlPrinted, TheExampleReportPrintsWhole) {
  ScratchDir run;
  copy_example(run, 0);
  write_report(run);
  expect_printed_whole(run, kLocations, "flv");
}

TEST_F(HtmlPrinted, AFortyGaugeReportPrintsWholeWithItsUncertainty) {
  ScratchDir run;
  write_forty_gauges(run);
  write_report(run, {"--uncertainty=50", "--units", "m\xC2\xB3/s"});
  expect_printed_whole(run, 40, "kge_se_jab");
}

// A station's figures by period print with a heading that names the
// station: no page of the figures holds a period chart alone. 30 gauges
// over 10 water years.
TEST_F(HtmlPrinted, EveryPageOfFiguresNamesItsStation) {
  ScratchDir run;
  constexpr int kStations = 30;
  write_daily_gauges(run, kStations, 3653);
  write_report(run, {"--start", "1990-10-01", "--by", "water-year", "--by", "month", "--by",
                     "season", "--units", "m\xC2\xB3/s"});
  ScratchDir scratch;
  const PrintedReport printed = print_report(scratch, run.file("report.html"));
  ASSERT_FALSE(printed.pages.empty());
  size_t figures = printed.pages.size();
  for (size_t p = 0; p < printed.pages.size() && figures == printed.pages.size(); ++p)
    if (printed.pages[p].find("Figures of every location") != std::string::npos) figures = p;
  ASSERT_LT(figures, printed.pages.size());
  // The stations each heading names, page by page.
  std::vector<std::vector<int>> named(printed.pages.size());
  for (size_t p = figures; p < printed.pages.size(); ++p)
    for (const std::string& line : lines_of(printed.pages[p]))
      if (line.rfind("Station ", 0) == 0 && line.find(": ") != std::string::npos)
        named[p].push_back(std::atoi(line.c_str() + 8));
  std::vector<int> period_pages(kStations + 1, 0);
  for (size_t p = figures; p < printed.pages.size(); ++p) {
    EXPECT_FALSE(named[p].empty()) << "page " << p + 1 << " names no station:\n"
                                   << printed.pages[p].substr(0, 300);
    // A period chart's page names its station in the heading of the
    // figures by period.
    const std::string& page = printed.pages[p];
    const std::vector<std::string> lines = lines_of(page);
    const bool chart =
        std::find(lines.begin(), lines.end(), "NSE and KGE per water-year") != lines.end();
    for (const std::string& line : lines) {
      if (line.rfind("Station ", 0) != 0 || line.find(": the regime") == std::string::npos)
        continue;
      const int station = std::atoi(line.c_str() + 8);
      ASSERT_TRUE(station >= 1 && station <= kStations) << line;
      if (chart) ++period_pages[station];
    }
  }
  for (int station = 1; station <= kStations; ++station)
    EXPECT_EQ(period_pages[station], 1) << "station " << station;
  // The whole-record figures and those by period: two pages a station at most.
  EXPECT_LE(printed.pages.size() - figures, 2u * kStations + 1);
  // No two words of the figures' pages overlap.
  EXPECT_EQ(printed.words.size(), printed.pages.size());
  EXPECT_EQ(overlapping_words(printed, figures), std::vector<std::string>{});
}

// A long record of many gauges prints whole: 100 and 400 gauges over 40
// water years with every figure by period, two pages a gauge, none blank,
// each naming its station, the report under 25 MB.
class LongRecordPrinted : public HtmlPrinted, public ::testing::WithParamInterface<int> {};

TEST_P(LongRecordPrinted, ManyGaugesOverFortyYearsPrintWhole) {
  ScratchDir run;
  const int kStations = GetParam();
  write_daily_gauges(run, kStations, 14610);
  write_report(run, {"--start", "1970-10-01", "--by", "water-year", "--by", "month", "--by",
                     "season", "--uncertainty=20", "--units", "m\xC2\xB3/s"});
  EXPECT_LT(std::filesystem::file_size(run.file("report.html")), 25u * 1000 * 1000);
  ScratchDir scratch;
  const PrintedReport printed = print_report(scratch, run.file("report.html"));
  ASSERT_FALSE(printed.pages.empty());
  EXPECT_EQ(printed.pages.size(), printed.not_white.size());
  for (size_t p = 0; p < printed.not_white.size(); ++p)
    EXPECT_GT(printed.not_white[p], 0.003) << "page " << p + 1 << " is blank";
  size_t figures = printed.pages.size();
  for (size_t p = 0; p < printed.pages.size() && figures == printed.pages.size(); ++p)
    if (printed.pages[p].find("Figures of every location") != std::string::npos) figures = p;
  ASSERT_LT(figures, printed.pages.size());
  std::vector<int> record_pages(kStations + 1, 0), period_pages(kStations + 1, 0);
  for (size_t p = figures; p < printed.pages.size(); ++p) {
    bool named = false;
    for (const std::string& line : lines_of(printed.pages[p])) {
      if (line.rfind("Station ", 0) != 0) continue;
      const int station = std::atoi(line.c_str() + 8);
      if (station < 1 || station > kStations) continue;
      if (line.find(": NSE ") != std::string::npos) ++record_pages[station], named = true;
      if (line.find(": the regime") != std::string::npos) ++period_pages[station], named = true;
    }
    EXPECT_TRUE(named) << "page " << p + 1 << " names no station";
  }
  for (int station = 1; station <= kStations; ++station) {
    EXPECT_EQ(record_pages[station], 1) << "station " << station;
    EXPECT_EQ(period_pages[station], 1) << "station " << station;
  }
  EXPECT_EQ(printed.pages.size() - figures, 2u * kStations);
  EXPECT_EQ(overlapping_words(printed, figures), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Gauges, LongRecordPrinted, ::testing::Values(100, 400));

// Each flow axis of the DOM names the unit, and a unit holding markup is
// text: the page has no script, and the text reads as given.
TEST_F(HtmlInBrowser, TheUnitIsOnEveryFlowAxisAndMarkupInItIsText) {
  ScratchDir run;
  copy_example(run, 0);
  const std::string units = "<script>document.title='x'</script> & m\xC2\xB3/s";
  write_report(run, {"--units", units});
  ScratchDir scratch;
  const CommandResult dom = chromium(scratch, run.file("report.html"), "--dump-dom");
  ASSERT_EQ(dom.status, 0);
  EXPECT_EQ(dom.output.find("<script"), std::string::npos);
  // As the flow axes end it, and as the volumes' axis, of a unit not known
  // to be a flow per time, names it: "(... × d)".
  const std::string shown = "(&lt;script&gt;document.title='x'&lt;/script&gt; &amp; m\xC2\xB3/s";
  size_t flow_axes = 0, with_unit = 0;
  const std::string opening = "<text class=\"axis\"";
  for (size_t at = dom.output.find(opening); at != std::string::npos;
       at = dom.output.find(opening, at + 1)) {
    const size_t begin = dom.output.find('>', at) + 1;
    const std::string name = dom.output.substr(begin, dom.output.find("</text>", begin) - begin);
    if (name.find("flow") == std::string::npos) continue;
    ++flow_axes;
    with_unit += name.find(shown) != std::string::npos;
  }
  // Eight flow axes per location: each in its figures, the volumes' too
  // (the example's ten days hold no complete year: no regime).
  EXPECT_EQ(flow_axes, 8u * kLocations);
  EXPECT_EQ(with_unit, flow_axes);
}

}  // namespace
}  // namespace vetra::testing
