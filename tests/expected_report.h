#pragma once
// What tests expect of a whole run around its settings and its reading,
// written here independently of the tool: the banners and the head of
// vetra.txt, the statistics tables of the console and of vetra.txt, and the
// means, laid out from tables of statistics the test computed itself
// (literal_statistics.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_harness.h"
#include "statistics/location_tables.h"

namespace vetra::testing::report {

using Lines = std::vector<std::string>;

// The console banner and the blank line after it.
inline const Lines kConsoleBanner = {" ********************************************************",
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

// The head of vetra.txt, its date stamp that of fixed_clock().
inline const Lines kReportHead = {" *****************************************************",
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
// SOURCE_DATE_EPOCH of fixed_clock()'s second, for runs of the executable.
inline constexpr const char* kFixedEpoch = "SOURCE_DATE_EPOCH=1331111103";

inline constexpr const char* kHeader =
    " locn  Nash   Garrick   r^2       rms   rms/qbar  %Dv   APB     Bias     MAE Av_Observed";

// Fw.d: the value rounded to d decimals, right-justified; NaN as the word;
// asterisks when the text is wider than the field.
inline std::string fixed(float value, int width, int decimals) {
  char text[64];
  if (std::isnan(value))
    std::snprintf(text, sizeof text, "NaN");
  else
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  const std::string s = text;
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

// A free-form real between 0.1 and 10^7 (seven significant digits, in the
// first 11 of 15 characters), or NaN.
inline std::string free_real(float value) {
  if (std::isnan(value)) return std::string(12, ' ') + "NaN";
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

// A row of the tables of location i: nine statistics, and with `full` the
// mean observed value and the count.
inline std::string table_row(const LocationTables& t, int32_t i, bool full) {
  const size_t k = static_cast<size_t>(i - 1);
  char head[16];
  std::snprintf(head, sizeof head, "%4d", i);
  std::string line = head;
  for (float v : {t.RNR[k], t.GARRICK[k], t.R2[k], t.RMS[k], t.RMS2[k], t.DV[k], t.APB[k],
                  t.BIAS[k], t.AMAE[k]})
    line += fixed(v, 8, 2);
  if (full) {
    char count[16];
    std::snprintf(count, sizeof count, "%10d", t.NUMVALUES[k]);
    line += fixed(t.ACTAVG[k], 12, 6) + count;
  }
  return line;
}

// The console's legend, count line, header and rows (a row for a location
// with pairs and a mean observed value above 0.001).
inline Lines console_tables(const LocationTables& t, int32_t NFLOW, int32_t NLOC,
                            int32_t NFLOWPTS) {
  Lines lines = {" ",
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
                 " No of streamflow data points " + free_form_integer(NFLOWPTS),
                 " ",
                 kHeader};
  for (int32_t i = 1; i <= NLOC; ++i) {
    if (t.NUMVALUES[i - 1] <= 0 || !(t.ACTAVG[i - 1] > 0.001f)) continue;
    if (i == NFLOW + 1) lines.push_back(" Lake/Reservoir inflows");
    lines.push_back(table_row(t, i, false));
  }
  return lines;
}

// vetra.txt's legend, header and rows (a row for a location with pairs).
inline Lines report_tables(const LocationTables& t, int32_t NFLOW, int32_t NLOC) {
  Lines lines = {" Deviation of Runoff volumes(Dv%)",
                 " Root mean squared Error (RMS)",
                 " Nash-Sutcliffe Coefficient (rNr)",
                 " Correlation Coefficient squared (R2)",
                 " RMS/qbar(avg observed flows) (RMS2)",
                 " Absolute percent bias (APB)",
                 " Mean Absolute Error (aMAE)",
                 " Bias (bias)",
                 " ",
                 kHeader};
  for (int32_t i = 1; i <= NLOC; ++i) {
    if (t.NUMVALUES[i - 1] <= 0) continue;
    if (i == NFLOW + 1) lines.push_back(" Lakes/Reservoir inflows");
    lines.push_back(table_row(t, i, true));
  }
  return lines;
}

// The three means over the locations with pairs, in single precision.
struct Means {
  float nash = 0.0f, r2 = 0.0f, absdv = 0.0f;
};
inline Means summary_means(const LocationTables& t, int32_t NLOC) {
  Means m;
  float count = 0.0f;
  for (int32_t i = 1; i <= NLOC; ++i) {
    if (t.NUMVALUES[i - 1] <= 0) continue;
    count = count + 1.0f;
    m.nash = m.nash + t.RNR[i - 1];
    m.r2 = m.r2 + t.R2[i - 1];
    m.absdv = m.absdv + std::fabs(t.DV[i - 1]);
  }
  m.nash = m.nash / count;
  m.r2 = m.r2 / count;
  m.absdv = m.absdv / count;
  return m;
}

// The means lines of the console and of vetra.txt.
inline Lines means_lines(const Means& m) {
  return {" ", " Mean Nash   = " + free_real(m.nash), " Mean R^2    = " + free_real(m.r2),
          " Mean abs(Dv)= " + free_real(m.absdv)};
}

// The line of vetra_means.csv.
inline std::string means_csv_line(const Means& m) {
  return fixed(m.nash, 5, 2) + "," + fixed(m.r2, 5, 2) + "," + fixed(m.absdv, 7, 2);
}

inline void append(Lines& to, const Lines& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// `actual` is `expected`, each line followed by a line feed; each line that
// differs is told.
inline void expect_same_lines(const std::string& actual, const Lines& expected,
                              const std::string& what) {
  const Lines lines = lines_of(actual);
  EXPECT_TRUE(actual.empty() || actual.back() == '\n') << what;
  for (size_t k = 0; k < std::max(lines.size(), expected.size()); ++k) {
    const std::string got = k < lines.size() ? lines[k] : "<missing>";
    const std::string want = k < expected.size() ? expected[k] : "<none>";
    EXPECT_EQ(got, want) << what << " line " << k + 1;
  }
}

}  // namespace vetra::testing::report
