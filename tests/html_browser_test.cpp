// The HTML report of the example run, written by the tool, in a real browser: headless Chromium
// renders it without an error, its screenshot is not blank and shows both
// series colours, and its DOM holds the three figures of every location
// with pairs and none of a location without. Skipped when Chromium is not
// installed, unless under CI.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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

// The report of a run directory, as the tool writes it.
void write_report(const ScratchDir& dir) {
  const RunResult run = run_binary(dir, "", {"-C", dir.path(), "-yq", "--html", "report.html"});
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

}  // namespace
}  // namespace vetra::testing
