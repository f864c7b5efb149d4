// The HTML report of the example run in a real browser: headless Chromium
// renders it without an error, its screenshot is not blank and shows both
// series colours, and its DOM holds the three figures of every location
// with pairs and none of a location without. Skipped when Chromium is not
// installed, unless under CI.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/location_fit.h"
#include "html/html_report.h"
#include "html_check.h"
#include "input/series_store.h"
#include "report/output_channel.h"
#include "run_harness.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"

namespace vetra::testing {
namespace {

const std::string kChromium = "/usr/bin/chromium";
constexpr int kStations = 5, kReservoirs = 2, kLocations = kStations + kReservoirs;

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

// The series of a run directory in a store, as the tool reads them.
SeriesStore read_store(const ScratchDir& dir, int32_t& points) {
  SeriesStore store(kLocations, 30000);
  points = 0;
  for (const char* name : {"hyq.csv", "resin.csv"}) {
    const bool stations = std::string(name) == "hyq.csv";
    std::istringstream lines(dir.read(name));
    std::string line;
    int32_t j = 0;
    if (stations) std::getline(lines, line);
    while (std::getline(lines, line)) {
      ++j;
      std::stringstream in(line);
      std::string field;
      std::getline(in, field, ',');
      for (int k = 0; std::getline(in, field, ','); ++k) {
        const int32_t location = (stations ? 1 : 1 + kStations) + k / 2;
        (k % 2 == 0 ? store.ACT(location, j) : store.SIM(location, j)) =
            std::strtof(field.c_str(), nullptr);
      }
    }
    points = j;
  }
  return store;
}

// The report of a run directory, written by the report writer from the
// statistics of the run.
void write_report(const ScratchDir& dir) {
  int32_t points = 0;
  const SeriesStore store = read_store(dir, points);
  const StatisticsScope scope{kStations, kLocations, points, 2};
  auto tables = std::make_unique<LocationTables>();
  compute_statistics(store, scope, *tables);
  std::vector<LocationFit> fits(kLocations);
  std::vector<std::vector<std::string>> rows;
  for (int32_t i = 1; i <= kLocations; ++i) {
    LocationFit& fit = fits[i - 1];
    fit.location = i;
    fit.reservoir = i > kStations;
    fit.n = tables->NUMVALUES[i - 1];
    fit.nse = fit.n > 0 ? tables->RNR[i - 1] : NAN;
    // Kling-Gupta efficiency over the pairs taken, for the titles.
    double so = 0, ss = 0, soo = 0, sss = 0, sos = 0;
    for (int32_t j = 1; j <= points; ++j) {
      const double o = store.ACT(i, j), s = store.SIM(i, j);
      if (!fit.reservoir && !(o > 0)) continue;
      so += o, ss += s, soo += o * o, sss += s * s, sos += o * s;
    }
    const double n = fit.n, mo = so / n, ms = ss / n;
    const double vo = soo / n - mo * mo, vs = sss / n - ms * ms;
    const double r = (sos / n - mo * ms) / std::sqrt(vo * vs);
    const double alpha = std::sqrt(vs / vo), beta = ms / mo;
    fit.kge =
        1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1));
    rows.push_back(
        {std::to_string(i), fit.reservoir ? "reservoir" : "station", std::to_string(fit.n)});
  }
  const HtmlReportInput input{.run_directory = "hourly",
                              .date_stamp = "09:05:03  07-03-2012",
                              .NFLOW = kStations,
                              .NRES = kReservoirs,
                              .INTERVAL = 2,
                              .NSKIP = 1,
                              .NPOINTS = 30000,
                              .NFLOWPTS = points,
                              .NRESPTS = points,
                              .NDATAPTS = points,
                              .MEANNASH = 0.9f,
                              .MEANR2 = 0.9f,
                              .MEANABSDV = 4.0f,
                              .store = store,
                              .scope = scope,
                              .fits = fits,
                              .columns = {"location", "kind", "n"},
                              .rows = rows};
  const int fd = ::open(dir.file("report.html").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  OutputChannel channel = OutputChannel::rewritten_file(fd, "report.html");
  write_html_report(channel, input);
  channel.close();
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
