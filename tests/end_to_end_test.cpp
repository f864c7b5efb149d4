// Whole runs of the shipped example run directory, checked line by line
// against expectations built here: the console and report texts written out
// literally, and every statistic recomputed by a plain location-by-location
// float loop over the example's numbers, read with strtof.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "literal_statistics.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

std::string example_file(const std::string& name) {
  std::string path = std::string(VETRA_SOURCE_DIR) + "/examples/hourly/" + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  std::string text;
  if (file == nullptr) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Observed and simulated columns of a comma-separated file.
struct Columns {
  std::vector<std::vector<float>> act, sim;  // [location][point]
};

Columns parse_columns(const std::string& text, int pairs, int skip) {
  Columns columns;
  columns.act.resize(pairs);
  columns.sim.resize(pairs);
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k < skip; ++k) std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream fields_in(line);
    std::string field;
    while (std::getline(fields_in, field, ',')) fields.push_back(field);
    EXPECT_EQ(static_cast<int>(fields.size()), 1 + 2 * pairs) << line;
    for (int k = 0; k < pairs; ++k) {
      columns.act[k].push_back(std::strtof(fields[1 + 2 * k].c_str(), nullptr));
      columns.sim[k].push_back(std::strtof(fields[2 + 2 * k].c_str(), nullptr));
    }
  }
  return columns;
}

struct Statistics {
  int count = 0;
  float actavg = 0, rnr = 0, garrick = 0, r2 = 0, rms = 0, rms2 = 0, dv = 0, apb = 0, bias = 0,
        amae = 0;
};

// The statistics of every location of the example, by the plain
// computation over its columns: stations 1..5, reservoirs 6 and 7, hourly.
std::vector<Statistics> example_statistics(const Columns& stations, const Columns& reservoirs) {
  const int32_t points = static_cast<int32_t>(stations.act[0].size());
  SeriesStore store(7, points);
  for (int32_t i = 1; i <= 7; ++i) {
    const Columns& columns = i <= 5 ? stations : reservoirs;
    const size_t k = static_cast<size_t>(i <= 5 ? i - 1 : i - 6);
    for (int32_t j = 1; j <= points; ++j) {
      store.ACT(i, j) = columns.act[k][j - 1];
      store.SIM(i, j) = columns.sim[k][j - 1];
    }
  }
  auto t = std::make_unique<LocationTables>();
  literal_statistics(store, {.NFLOW = 5, .NLOC = 7, .NDATAPTS = points, .INTERVAL = 2}, *t);
  std::vector<Statistics> st;
  for (int32_t k = 0; k < 7; ++k)
    st.push_back({t->NUMVALUES[k], t->ACTAVG[k], t->RNR[k], t->GARRICK[k], t->R2[k], t->RMS[k],
                  t->RMS2[k], t->DV[k], t->APB[k], t->BIAS[k], t->AMAE[k]});
  return st;
}

std::string fixed(float value, int width, int decimals) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  return length > width ? std::string(width, '*') : std::string(text);
}

std::string row(int location, const Statistics& st, bool full) {
  char head[8];
  std::snprintf(head, sizeof head, "%4d", location);
  std::string line = head;
  for (float v : {st.rnr, st.garrick, st.r2, st.rms, st.rms2, st.dv, st.apb, st.bias, st.amae})
    line += fixed(v, 8, 2);
  if (full) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%10d", st.count);
    line += fixed(st.actavg, 12, 6) + tail;
  }
  return line;
}

// A free-form real between 0.1 and 10^7: seven significant digits, in the
// first 11 of 15 characters.
std::string free_real(float value) {
  for (int decimals = 7; decimals >= 0; --decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    int digits = 0;
    bool leading = true;
    for (char c : s) {
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      ++digits;
    }
    if (std::fabs(value) < 1.0f ? decimals == 7 : digits == 7) {
      if (decimals == 0) s += '.';
      return std::string(11 - s.size(), ' ') + s + "    ";
    }
  }
  return "?";
}

std::string counted(const char* text, int value) {
  char field[16];
  std::snprintf(field, sizeof field, "%12d", value);
  return std::string(" ") + text + field;
}

const std::vector<std::string> kConsoleBanner = {
    " ********************************************************",
    " *                                                      *",
    " *                                                      *",
    " *                                                      *",
    " *           Program VETRA   Oct. 25, 2011              *",
    " *                                                      *",
    " *                                                      *",
    " *                                                      *",
    " *                                                      *",
    " ********************************************************",
    " "};

const std::vector<std::string> kReportHead = {
    " *****************************************************",
    " *                                                   *",
    " *                                                   *",
    " *                                                   *",
    " *         Program VETRA   Oct. 25, 2011             *",
    " *                                                   *",
    " *                                                   *",
    " *                                                   *",
    " *                                                   *",
    " *****************************************************",
    " ",
    " Created     :      09:05:03  07-03-2012",
    ""};

const char* const kHeader =
    " locn  Nash   Garrick   r^2       rms   rms/qbar  %Dv   APB     Bias     MAE Av_Observed";

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

void expect_same_lines(const std::string& actual, const std::vector<std::string>& expected,
                       const char* what) {
  std::vector<std::string> lines = lines_of(actual);
  ASSERT_FALSE(actual.empty()) << what;
  EXPECT_EQ(actual.back(), '\n') << what;
  for (size_t k = 0; k < std::max(lines.size(), expected.size()); ++k) {
    std::string got = k < lines.size() ? lines[k] : "<missing>";
    std::string want = k < expected.size() ? expected[k] : "<none>";
    EXPECT_EQ(got, want) << what << " line " << k + 1;
  }
}

TEST(EndToEnd, TypicalHourlyRunKeptSettings) {
  ScratchDir dir;
  for (const char* name : {"hyq.csv", "resin.csv", "vetra_config.txt"})
    dir.write(name, example_file(name));
  ASSERT_EQ(dir.read("vetra_config.txt"), "5\n2\n2\n1 30000\n");
  RunResult result = run_in(dir, "y\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Normal ending\n");

  Columns stations = parse_columns(example_file("hyq.csv"), 5, 1);
  Columns reservoirs = parse_columns(example_file("resin.csv"), 2, 0);
  ASSERT_EQ(stations.act[0].size(), 240u);
  ASSERT_EQ(reservoirs.act[0].size(), 240u);
  const std::vector<Statistics> st = example_statistics(stations, reservoirs);
  float nash = 0, r2 = 0, dv = 0, count = 0;
  for (const Statistics& s : st) {
    ASSERT_GT(s.count, 0);
    count += 1.0f;
    nash += s.rnr;
    r2 += s.r2;
    dv += std::fabs(s.dv);
  }
  nash /= count;
  r2 /= count;
  dv /= count;
  const std::vector<std::string> means = {" ", " Mean Nash   = " + free_real(nash),
                                          " Mean R^2    = " + free_real(r2),
                                          " Mean abs(Dv)= " + free_real(dv)};

  std::vector<std::string> out = kConsoleBanner;
  append(out, {" vetra_config.txt exists = T",
               counted("no flow stations =", 5),
               counted("no reservoir inflows =", 2),
               " time interval = hourly",
               " ",
               counted("skipping over ", 1) + "  data points",
               counted("analize ", 30000) + "  data points",
               " Would you like to keep these values?  y/n",
               " ",
               counted("start ", 1) + "  end " + counted("", 30000).substr(1),
               counted("skipped over ", 1) + "  data points",
               counted("end of data in line", 242),
               counted("ios=", -1),
               counted("end of data in line", 241),
               " ",
               " Nash-Sutcliffe Coefficient (rNr)",
               " Correlation Coefficient squared (R2)",
               " Root mean squared Error (RMS)",
               " RMS/qbar(avg observed flows) (RMS2)",
               " Deviation of Runoff volumes(Dv%)",
               " Absolute percent bias (APB)",
               " Bias (bias)",
               " Mean Absolute Error (MAE)",
               " ",
               " ",
               counted("No of streamflow data points ", 240),
               " ",
               kHeader});
  for (int i = 1; i <= 7; ++i) {
    if (i == 6) out.push_back(" Lake/Reservoir inflows");
    out.push_back(row(i, st[i - 1], false));
  }
  append(out, means);
  out.push_back("");
  expect_same_lines(result.out, out, "standard output");

  std::vector<std::string> report = kReportHead;
  append(report, {counted("start ", 1) + "  end " + counted("", 30000).substr(1),
                  counted("No of streamflow data points ", 240),
                  " Deviation of Runoff volumes(Dv%)", " Root mean squared Error (RMS)",
                  " Nash-Sutcliffe Coefficient (rNr)", " Correlation Coefficient squared (R2)",
                  " RMS/qbar(avg observed flows) (RMS2)", " Absolute percent bias (APB)",
                  " Mean Absolute Error (aMAE)", " Bias (bias)", " ", kHeader});
  for (int i = 1; i <= 7; ++i) {
    if (i == 6) report.push_back(" Lakes/Reservoir inflows");
    report.push_back(row(i, st[i - 1], true));
    EXPECT_EQ(report.back().size(), 98u);
  }
  append(report, means);
  expect_same_lines(dir.read("vetra.txt"), report, "vetra.txt");

  expect_same_lines(dir.read("vetra_means.csv"),
                    {fixed(nash, 5, 2) + "," + fixed(r2, 5, 2) + "," + fixed(dv, 7, 2)},
                    "vetra_means.csv");
  EXPECT_EQ(dir.read("vetra_info.txt"), "");
  EXPECT_EQ(dir.read("vetra_config.txt"), "5\n2\n2\n1 30000\n");
}

}  // namespace
}  // namespace vetra::testing
