// The values as written: the doubles the store keeps beside the singles,
// through every path of the reader, against strtod and strtof of each
// value's text; and the full-precision table of whole runs computed from
// them, against the definitions evaluated here in long double from the
// files' text, with vetra.txt and the console the same as without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/free_form_reader.h"
#include "input/number_forms.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "memory_file.h"
#include "run_harness.h"
#include "series_readings.h"
#include "store/series_store.h"

namespace vetra::testing {
namespace {

// Values whose double or single is easy to get wrong: ties and near-ties,
// more digits than either precision holds, the ends of both ranges, the
// forms other than digits and a point.
const std::vector<std::string> kAwkward = {
    "0.1",
    "2.675",
    "-12.5",
    "0.30000000000000004",
    "9007199254740993",
    "123456789012345678",
    "1e23",
    "8.589973e9",
    "7.038531e-26",
    "1.00000017881393432617187499",
    "1.000000178813934326171875",
    "3.4028235677973366e38",
    "4.9406564584124654e-324",
    "2.2250738585072011e-308",
    "1.7976931348623157e308",
    "1e400",
    "-0.0",
    "+1.5",
    "1.5D3",
    "-2.5d-3",
    ".5",
    "5.",
    "0.1E+2",
    "NaN",
    "-Inf",
    "12345678.9",
    "0.000001",
    "98765.4321",
    "1.2345678901234567",
    "0.33333333333333331",
};

// Values of 3 decimals, which the reader takes by their fixed form.
const std::vector<std::string> kFixed = {"0.125",    "-2.675", "1234.567", "0.001",
                                         "9999.999", "-0.500", "12.345",   "100.000"};

// Random doubles written with 17 significant digits, as a model writes
// what it must keep exactly.
std::vector<std::string> seventeen_digit_values(size_t count, uint64_t seed) {
  std::vector<std::string> values;
  uint64_t state = seed;
  for (size_t k = 0; k < count; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double x = std::ldexp(static_cast<double>(state >> 11), -53) * 200.0 + 0.25;
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    values.emplace_back(text);
  }
  return values;
}

// The text strtod and strtof take: a D exponent is an E.
std::string c_text(std::string text) {
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'e';
  return text;
}

// What one target of the store must hold: the value of a text, or nothing
// (a null, or a record never read): 0.0 in both tables.
struct Expected {
  std::optional<std::string> text;
};

struct Layout {
  const char* what;
  // A record: the leading integer and the targets, as the file writes them.
  std::string (*record)(int32_t j, const std::vector<std::string>& targets);
};

std::string joined(int32_t j, const std::vector<std::string>& targets, const char* separator) {
  std::string line = std::to_string(j);
  for (const std::string& t : targets) line += separator + t;
  return line + "\n";
}

const Layout kLayouts[] = {
    {"commas", [](int32_t j, const std::vector<std::string>& t) { return joined(j, t, ","); }},
    {"commas and blanks",
     [](int32_t j, const std::vector<std::string>& t) { return joined(j, t, ", "); }},
    {"blanks", [](int32_t j, const std::vector<std::string>& t) { return joined(j, t, " "); }},
    {"tabs", [](int32_t j, const std::vector<std::string>& t) { return joined(j, t, "\t"); }},
    {"CR LF",
     [](int32_t j, const std::vector<std::string>& t) {
       std::string line = joined(j, t, ",");
       return line.insert(line.size() - 1, "\r");
     }},
};

constexpr int32_t kStations = 2;  // 4 targets a record

// Records whose targets take the values in turn, with every kind of record
// the reader meets: plain ones, then every 7th with a repeat count (2*v), every
// 11th with a null (leaving a target unchanged), every 13th split over two
// lines.
struct SeriesFile {
  std::string text;
  std::vector<Expected> targets;  // record by record, act then sim of each location
};

SeriesFile series_file(const Layout& layout, const std::vector<std::string>& values,
                       int32_t records) {
  SeriesFile file;
  size_t next = 0;
  const auto value = [&] { return values[next++ % values.size()]; };
  for (int32_t j = 1; j <= records; ++j) {
    std::vector<std::string> written;
    std::vector<Expected> expected;
    if (j % 7 == 0) {
      const std::string v = value();
      written = {"2*" + v, value(), value()};
      expected = {{v}, {v}, {written[1]}, {written[2]}};
      file.text += joined(j, written, ",");
    } else if (j % 11 == 0) {
      written = {value(), "", value(), value()};
      expected = {{written[0]}, {}, {written[2]}, {written[3]}};
      file.text += joined(j, written, ",");
    } else if (j % 13 == 0) {
      written = {value(), value(), value(), value()};
      for (const std::string& w : written) expected.push_back({w});
      file.text += std::to_string(j) + "," + written[0] + "," + written[1] + "\n" + written[2] +
                   "," + written[3] + "\n";
    } else {
      written = {value(), value(), value(), value()};
      for (const std::string& w : written) expected.push_back({w});
      file.text += layout.record(j, written);
    }
    file.targets.insert(file.targets.end(), expected.begin(), expected.end());
  }
  return file;
}

struct Stored {
  std::vector<float> act, sim;
  std::vector<double> act_written, sim_written;
  int32_t points = 0;
};

Stored read_file(const std::string& text, const SeriesReading& reading, bool keep_written,
                 int32_t npoints = 30000) {
  RunSettings settings;
  settings.NFLOW = kStations;
  settings.NRES = 0;
  settings.INTERVAL = 2;
  settings.NSKIP = 0;
  settings.NPOINTS = npoints;
  RecordSource hyq(memory_files::memory_file(text), "hyq.csv", true);
  RecordSource resin(memory_files::memory_file(""), "resin.csv", true);
  SeriesStore store = SeriesStore::for_run(settings);
  if (keep_written) store.keep_written_values();
  const SeriesReadOutcome found = read_series_files(settings, hyq, resin, store, reading);
  Stored stored;
  stored.points = found.counts.NDATAPTS;
  for (int32_t j = 1; j <= store.points(); ++j)
    for (int32_t i = 1; i <= kStations; ++i) {
      stored.act.push_back(store.ACT(i, j));
      stored.sim.push_back(store.SIM(i, j));
      if (keep_written) {
        stored.act_written.push_back(store.act_written(i, j));
        stored.sim_written.push_back(store.sim_written(i, j));
      }
    }
  return stored;
}

bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
bool same_value(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Every target against strtod and strtof of its text (0.0 for none), every
// row beyond the records 0.0, and the singles those of a reading that keeps
// no doubles, bit for bit.
void expect_as_written(const SeriesFile& file, const SeriesReading& reading, const char* how) {
  SCOPED_TRACE(how);
  const Stored got = read_file(file.text, reading, true);
  const Stored singles = read_file(file.text, reading, false);
  ASSERT_EQ(got.points, static_cast<int32_t>(file.targets.size() / (2 * kStations)));
  ASSERT_EQ(got.act.size(), singles.act.size());
  size_t wrong = 0;
  for (size_t k = 0; k < got.act.size() && wrong < 5; ++k) {
    for (const bool simulated : {false, true}) {
      const size_t target = 2 * k + (simulated ? 1 : 0);
      const float single = simulated ? got.sim[k] : got.act[k];
      const double written = simulated ? got.sim_written[k] : got.act_written[k];
      const float alone = simulated ? singles.sim[k] : singles.act[k];
      float want_single = 0.0f;
      double want_written = 0.0;
      std::string text = "(none)";
      if (target < file.targets.size() && file.targets[target].text) {
        text = c_text(*file.targets[target].text);
        want_single = std::strtof(text.c_str(), nullptr);
        want_written = std::strtod(text.c_str(), nullptr);
      }
      if (!same_value(single, want_single) || !same_value(written, want_written) ||
          !same_value(single, alone)) {
        ++wrong;
        ADD_FAILURE() << "row " << k / kStations + 1 << (simulated ? " sim " : " act ") << text
                      << ": single " << single << " (alone " << alone << "), double " << written;
      }
    }
  }
}

TEST(WrittenValues, EveryReaderPathRoundsEachValueOnceToDoubleAndToSingle) {
  const struct {
    const char* what;
    std::vector<std::string> values;
  } kValueSets[] = {
      {"awkward values", kAwkward},
      {"three decimals", kFixed},
      {"17 digits", seventeen_digit_values(64, 7)},
  };
  for (const auto& set : kValueSets) {
    SCOPED_TRACE(set.what);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(layout.what);
      const SeriesFile file = series_file(layout, set.values, 90);
      expect_as_written(file, sequential_reading(), "sequential");
      for (size_t chunk : {size_t{61}, size_t{257}, size_t{4096}})
        expect_as_written(file, chunks_of(chunk, 3), "chunks");
    }
  }
}

// The slots of the doubles are written only for the values whose singles
// do not give them back as of the file's decimals (those of its first
// record): each case a file of such values beside ones of the fixed form,
// read every way, every value against its text.
TEST(WrittenValues, OnlyTheValuesTheSinglesCannotTellTakeASlotAndAllReadAsWritten) {
  const struct {
    const char* what;
    // The targets of the records after a first one of three decimals,
    // observed and simulated of location 1, then of location 2.
    std::vector<std::vector<std::string>> records;
  } kCases[] = {
      {"forms of every kind in one location",
       {{"1.250", "2.500", "0.125", "1.2345678"},
        {"3.000", "4.125", "2.5e2", "-7.25"},
        {"0.001", "0.002", "12345.678", "8388.607"},
        {"5.500", "6.500", "8388.608", "1"},
        {"7.000", "8.000", "0.30000000000000004", "9.999"}}},
      {"signed zeros and NaN",
       {{"-0.000", "0.000", "-0", "0"},
        {"0.000", "-0.000", "NaN", "-0.0"},
        {"1.000", "-0.000", "0.000", "-0.000"}}},
      {"a location of the fixed form beside one that is not",
       {{"1.125", "2.250", "1.23456789", "2.3456789"},
        {"3.375", "4.500", "3.45678901", "4.5678901"},
        {"5.625", "6.750", "5.67890123", "6.7890123"}}},
      {"huge and tiny values",
       {{"1e39", "3.4e38", "-1e-50", "1e-46"},
        {"9999999.999", "-9999999.999", "1.7976931348623157e308", "4.9e-324"},
        {"8388608", "16777217", "-8388.607", "123456789.123"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SeriesFile file;
    // Many records, so that the chunks split them, each case's in turn.
    for (int32_t j = 1; j <= 120; ++j) {
      const std::vector<std::string> record =
          j == 1 ? std::vector<std::string>{"0.500", "1.500", "2.500", "3.500"}
                 : c.records[static_cast<size_t>(j) % c.records.size()];
      file.text += joined(j, record, ",");
      for (const std::string& value : record) file.targets.push_back({value});
    }
    expect_as_written(file, sequential_reading(), "sequential");
    for (size_t chunk : {size_t{61}, size_t{300}, size_t{4096}})
      expect_as_written(file, chunks_of(chunk, 3), "chunks");
  }
}

TEST(WrittenValues, ARecordThatStopsTheReadingLeavesTheSameInBothTables) {
  // Record 40 holds a value that is not a number: the reading stops there,
  // the values before it in that record stay, and nothing after it is kept,
  // in the singles and the doubles alike, however the file is read.
  SeriesFile file = series_file(kLayouts[0], seventeen_digit_values(32, 3), 60);
  const std::string bad_record = "40,1.25,2.5,oops,3.75\n";
  const size_t at = file.text.find("\n40,") + 1;
  file.text.replace(at, file.text.find('\n', at) - at + 1, bad_record);
  for (const SeriesReading& reading : {sequential_reading(), chunks_of(97, 4)}) {
    const Stored got = read_file(file.text, reading, true);
    EXPECT_EQ(got.points, 39);
    for (size_t k = 39 * kStations; k < got.act.size(); ++k) {
      const bool in_record = k < 40 * kStations;
      const float want_act = !in_record ? 0.0f : k % kStations == 0 ? 1.25f : 0.0f;
      const float want_sim = !in_record ? 0.0f : k % kStations == 0 ? 2.5f : 0.0f;
      ASSERT_EQ(got.act[k], want_act) << k;
      ASSERT_EQ(got.sim[k], want_sim) << k;
      ASSERT_EQ(got.act_written[k], static_cast<double>(want_act)) << k;
      ASSERT_EQ(got.sim_written[k], static_cast<double>(want_sim)) << k;
    }
  }
}

TEST(WrittenValues, TheGeneralConversionGivesTheNearestDouble) {
  for (const std::string& text : kAwkward) {
    float single = 0.0f;
    double written = 0.0;
    ASSERT_EQ(parse_real(text, single, written), FormResult::kOk) << text;
    EXPECT_TRUE(same_value(written, std::strtod(c_text(text).c_str(), nullptr))) << text;
    float alone = 0.0f;
    ASSERT_EQ(parse_real(text, alone), FormResult::kOk) << text;
    EXPECT_TRUE(same_value(single, alone)) << text;
  }
  float single = 0.0f;
  double written = 0.0;
  EXPECT_EQ(parse_real("1.5x", single, written), FormResult::kBadForm);
  EXPECT_EQ(parse_real("", single, written), FormResult::kBadForm);
}

// ---- Whole runs: the CSV against the definitions on the values as written.

struct Location {
  bool reservoir;
  std::vector<std::string> obs, sim;  // as written
};

// A run of 3 stations and 2 reservoirs over `points` hourly points, values
// of 17 digits; stations miss some observations (0 and -1), a reservoir
// has negative inflows.
std::vector<Location> whole_run_locations(int32_t points) {
  std::vector<Location> locations;
  for (int32_t i = 0; i < 5; ++i) {
    Location l{i >= 3, seventeen_digit_values(static_cast<size_t>(points), 11 + 2 * i),
               seventeen_digit_values(static_cast<size_t>(points), 12 + 2 * i)};
    for (int32_t j = 0; j < points; ++j) {
      if (i == 0 && j % 17 == 3) l.obs[j] = "0";
      if (i == 1 && j % 29 == 5) l.obs[j] = "-1";
      if (i == 4 && j % 23 == 1) l.obs[j] = "-" + l.obs[j];
    }
    locations.push_back(l);
  }
  return locations;
}

void write_run(const ScratchDir& dir, const std::vector<Location>& locations, int32_t points) {
  int32_t stations = 0;
  for (const Location& l : locations) stations += l.reservoir ? 0 : 1;
  dir.write("vetra_config.txt", std::to_string(stations) + "\n" +
                                    std::to_string(locations.size() - stations) + "\n2\n0 " +
                                    std::to_string(points) + "\n");
  std::string hyq, resin;
  for (int32_t j = 0; j < points; ++j) {
    std::string h = std::to_string(j + 1), r = h;
    for (const Location& l : locations) (l.reservoir ? r : h) += "," + l.obs[j] + "," + l.sim[j];
    hyq += h + "\n";
    resin += r + "\n";
  }
  dir.write("hyq.csv", hyq);
  dir.write("resin.csv", resin);
}

using Real = long double;

// The statistics by their definitions, from strtod of the written values.
std::map<std::string, double> definitions(const Location& l, bool hourly) {
  std::vector<Real> o, s, all_o;
  for (size_t j = 0; j < l.obs.size(); ++j) {
    const Real a = std::strtod(l.obs[j].c_str(), nullptr);
    all_o.push_back(a);
    if (!l.reservoir && !(static_cast<float>(a) > 0.0f)) continue;
    o.push_back(a);
    s.push_back(std::strtod(l.sim[j].c_str(), nullptr));
  }
  const Real n = static_cast<Real>(o.size());
  Real so = 0, ss = 0, se = 0, see = 0, sae = 0;
  for (size_t j = 0; j < o.size(); ++j)
    so += o[j], ss += s[j], se += s[j] - o[j], see += (s[j] - o[j]) * (s[j] - o[j]),
        sae += std::fabs(s[j] - o[j]);
  const Real mo = so / n, ms = ss / n;
  // Garrick's benchmark: the first n points, days of 24.
  Real benchmark = 0;
  for (size_t first = 0; first < o.size(); first += 24) {
    const size_t last = std::min(o.size(), first + 24);
    Real sum = 0;
    for (size_t w = first; w < last; ++w) sum += all_o[w];
    const Real mean = sum / static_cast<Real>(last - first);
    for (size_t w = first; w < last; ++w) benchmark += (all_o[w] - mean) * (all_o[w] - mean);
  }
  // Nash-Sutcliffe, r^2 and Kling-Gupta about the means of the pairs that
  // count.
  Real oo = 0, sq = 0, os = 0;
  for (size_t j = 0; j < o.size(); ++j)
    oo += (o[j] - mo) * (o[j] - mo), sq += (s[j] - ms) * (s[j] - ms),
        os += (o[j] - mo) * (s[j] - ms);
  const Real r = os / std::sqrt(oo * sq), alpha = std::sqrt(sq / oo), beta = ms / mo;
  const Real gamma = (std::sqrt(sq / n) / ms) / (std::sqrt(oo / n) / mo);
  const Real eps = mo / 100;
  Real ml = 0;
  for (size_t j = 0; j < o.size(); ++j) ml += std::log(o[j] + eps);
  ml /= n;
  Real num = 0, den = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    const Real lo = std::log(o[j] + eps), ls = std::log(s[j] + eps);
    num += (ls - lo) * (ls - lo), den += (lo - ml) * (lo - ml);
  }
  std::map<std::string, double> d = {
      {"mean_obs", static_cast<double>(mo)},
      {"nse", static_cast<double>(1 - see / oo)},
      {"r2", static_cast<double>(r * r)},
      {"rmse", static_cast<double>(std::sqrt(see / n))},
      {"rmse_mean", static_cast<double>(std::sqrt(see / n) / mo)},
      {"dv_pct", static_cast<double>(se / so * 100)},
      {"apb", static_cast<double>(sae / so * 100)},
      {"bias", static_cast<double>(se / n)},
      {"mae", static_cast<double>(sae / n)},
      {"kge_r", static_cast<double>(r)},
      {"kge_alpha", static_cast<double>(alpha)},
      {"kge_beta", static_cast<double>(beta)},
      {"kge", static_cast<double>(1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) +
                                                (beta - 1) * (beta - 1)))},
      {"kge2012_gamma", static_cast<double>(gamma)},
      {"kge2012", static_cast<double>(1 - std::sqrt((r - 1) * (r - 1) + (beta - 1) * (beta - 1) +
                                                    (gamma - 1) * (gamma - 1)))},
      {"log_nse", static_cast<double>(1 - num / den)},
  };
  if (hourly) d["garrick"] = static_cast<double>(1 - see / benchmark);
  // The high-flow segment's bias over the top 2 % of each series in
  // descending order.
  std::vector<Real> od = o, sd = s;
  std::sort(od.rbegin(), od.rend());
  std::sort(sd.rbegin(), sd.rend());
  const size_t top = static_cast<size_t>(std::nearbyint(0.02 * static_cast<double>(o.size())));
  Real top_o = 0, top_s = 0;
  for (size_t k = 0; k < top; ++k) top_o += od[k], top_s += sd[k];
  d["fhv"] = static_cast<double>(100 * (top_s - top_o) / top_o);
  return d;
}

// The table's rows by column name.
std::vector<std::map<std::string, std::string>> table_rows(const std::string& csv) {
  const std::vector<std::string> lines = lines_of(csv);
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const auto fields = [](const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
      if (c == ',')
        out.emplace_back();
      else
        out.back().push_back(c);
    }
    return out;
  };
  const std::vector<std::string> names = fields(lines[0]);
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> values = fields(lines[k]);
    std::map<std::string, std::string> row;
    for (size_t c = 0; c < names.size() && c < values.size(); ++c) row[names[c]] = values[c];
    rows.push_back(row);
  }
  return rows;
}

TEST(WrittenValues, TheTableHoldsTheDefinitionsOnTheValuesAsWritten) {
  constexpr int32_t kPoints = 500;
  const std::vector<Location> locations = whole_run_locations(kPoints);
  ScratchDir dir;
  write_run(dir, locations, kPoints);
  const RunResult result = run_binary(dir, "", {"-yq", "--csv", "t.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto rows = table_rows(dir.read("t.csv"));
  ASSERT_EQ(rows.size(), locations.size());
  for (size_t i = 0; i < locations.size(); ++i) {
    SCOPED_TRACE("location " + std::to_string(i + 1));
    for (const auto& [name, want] : definitions(locations[i], true)) {
      ASSERT_TRUE(rows[i].count(name)) << name;
      const double got = std::strtod(rows[i].at(name).c_str(), nullptr);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << name << " " << rows[i].at(name);
      else
        EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << name << " " << rows[i].at(name);
    }
  }
}

TEST(WrittenValues, ARelativeChangeOfOneInABillionChangesKgeAndNse) {
  constexpr int32_t kPoints = 300;
  std::vector<Location> locations = whole_run_locations(kPoints);
  ScratchDir before, after;
  write_run(before, locations, kPoints);
  // One simulated value of station 2, 1 + 1e-9 times itself.
  std::string& value = locations[1].sim[100];
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", std::strtod(value.c_str(), nullptr) * (1 + 1e-9));
  value = text;
  write_run(after, locations, kPoints);
  const std::vector<std::string> args = {"-yq", "--csv", "t.csv"};
  ASSERT_EQ(run_binary(before, "", args).status, 0);
  ASSERT_EQ(run_binary(after, "", args).status, 0);
  const auto rows_before = table_rows(before.read("t.csv"));
  const auto rows_after = table_rows(after.read("t.csv"));
  ASSERT_EQ(rows_before.size(), locations.size());
  ASSERT_EQ(rows_after.size(), locations.size());
  for (const char* name : {"kge", "nse"}) {
    EXPECT_NE(rows_before[1].at(name), rows_after[1].at(name)) << name;
    // By about what the change gives.
    const double b = std::strtod(rows_before[1].at(name).c_str(), nullptr);
    const double a = std::strtod(rows_after[1].at(name).c_str(), nullptr);
    EXPECT_LT(std::fabs(a - b), 1e-6) << name;
    // The other locations are untouched.
    EXPECT_EQ(rows_before[0].at(name), rows_after[0].at(name)) << name;
  }
}

TEST(WrittenValues, TheLegacyOutputsAreTheSameWithTheTableAndTheReport) {
  constexpr int32_t kPoints = 400;
  const std::vector<Location> locations = whole_run_locations(kPoints);
  ScratchDir plain, full;
  write_run(plain, locations, kPoints);
  write_run(full, locations, kPoints);
  const RunResult without = run_binary(plain, "", {"-y"}, {"SOURCE_DATE_EPOCH=0"});
  const RunResult with =
      run_binary(full, "", {"-y", "--csv", "t.csv", "--html", "r.html"}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(full.read("vetra.txt"), plain.read("vetra.txt"));
  EXPECT_EQ(full.read("vetra_means.csv"), plain.read("vetra_means.csv"));
}

}  // namespace
}  // namespace vetra::testing
