#pragma once
// What tests expect of a run, written here independently of the tool: the
// lines of the console and of vetra.txt that tell the settings and the
// reading, and the bits of floats and doubles, which every comparison of
// values holds to.

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {

// A small run of 2 stations and 1 reservoir, hourly, its header skipped:
// the settings, hyq.csv and resin.csv.
namespace small_run {
inline constexpr const char* kConfig = "2\n1\n2\n1 30000\n";
inline constexpr const char* kHyq =
    "Date,Q1obs,Q1sim,Q2obs,Q2sim\n"
    "2011070100,1.5,1.25,10.0,9.5\n"
    "2011070101,2.5,2.0,-1.0,8.0\n"
    "2011070102,3.25,3.5,12.0,12.5\n"
    "2011070103,2.0,2.25,11.0,10.0\n";
inline constexpr const char* kResin =
    "2011070100,4.0,3.5\n"
    "2011070101,-0.5,1.0\n"
    "2011070102,5.0,5.5\n"
    "2011070103,6.0,5.0\n";
// A run directory with the small run's inputs and the outputs of an
// earlier run: vetra_info.txt, vetra.txt and vetra_means.csv.
inline void fill_run_dir(const ScratchDir& dir) {
  dir.write("vetra_config.txt", kConfig);
  dir.write("hyq.csv", kHyq);
  dir.write("resin.csv", kResin);
  dir.write("vetra_info.txt", "notes\n");
  dir.write("vetra.txt", "an earlier report\n");
  dir.write("vetra_means.csv", "earlier means\n");
}
}  // namespace small_run

// An integer item of a free-form line: the digits right-justified in 12
// characters (all of them, for a wider number).
inline std::string I(int64_t value) { return free_form_integer(value); }

// The lines the run writes as it reads the settings and the series files.
namespace lines {
inline std::string exists_line(bool exists) {
  return std::string(" vetra_config.txt exists = ") + (exists ? "T" : "F");
}
inline std::string flows_echo(int64_t n) { return " no flow stations =" + I(n); }
inline std::string reservoirs_echo(int64_t n) { return " no reservoir inflows =" + I(n); }
inline std::string skipping_echo(int64_t n) { return " skipping over " + I(n) + "  data points"; }
inline std::string analize_echo(int64_t n) { return " analize " + I(n) + "  data points"; }
inline const std::string kDaily = " time interval = daily";
inline const std::string kHourly = " time interval = hourly";
inline const std::string kKeepQuestion = " Would you like to keep these values?  y/n";

// The echo of a settings file that was read to the end, with the question.
inline std::vector<std::string> file_echo(int32_t flows, int32_t reservoirs,
                                          const std::string& interval, int32_t skip,
                                          int32_t points) {
  return {exists_line(true),
          flows_echo(flows),
          reservoirs_echo(reservoirs),
          interval,
          " ",
          skipping_echo(skip),
          analize_echo(points),
          kKeepQuestion};
}

// The console lines of the dialogue up to the last read.
inline std::vector<std::string> dialogue_prompts() {
  return {"  Enter the number of streamflow stations",
          "  Maximum=400",
          " ",
          " ",
          "  Enter the number of reservoirs with known inflows:",
          " ",
          " ",
          " Enter 1 for daily, 2 for hourly",
          " ",
          " ",
          " Enter how many data points do you want to skip?",
          " Enter  0  to start at the beginning",
          " ",
          " Enter how many points to analize - 30000 is max or eof",
          " Enter 0 if you want to use the whole record",
          " "};
}

// The whole dialogue: prompts, then the echo of the saved values.
inline std::vector<std::string> dialogue_lines(int32_t flows, int32_t reservoirs,
                                               int32_t interval) {
  std::vector<std::string> lines = dialogue_prompts();
  lines.push_back(" " + I(flows));
  lines.push_back(" " + I(reservoirs));
  lines.push_back(" " + I(interval));
  lines.push_back(" ");
  return lines;
}

// The settings file the dialogue writes.
inline std::string saved_settings(int32_t flows, int32_t reservoirs, int32_t interval, int32_t skip,
                                  int32_t points) {
  return " " + I(flows) + "\n" + " " + I(reservoirs) + "\n" + " " + I(interval) + "\n" + " " +
         I(skip) + I(points) + "\n";
}

inline std::string start_line(int64_t skip, int64_t points) {
  return " start " + I(skip) + "  end " + I(points);
}
inline std::string skipped(int64_t n) { return " skipped over " + I(n) + "  data points"; }
inline std::string end_of_data(int64_t record) { return " end of data in line" + I(record); }
inline std::string ios(int64_t status) { return " ios=" + I(status); }
inline std::string flow_count(int64_t n) { return " No of streamflow data points " + I(n); }
inline std::string reservoir_count(int64_t n) {
  return " No of resrvoir inflow data points " + I(n);
}
}  // namespace lines

// Records first..last of a paired-series file: the record number, then for
// each location k = 1..pairs its observed and simulated value as pair(j, k)
// writes them ("2.0,3.0"), then `tail`.
inline std::string series_records(int first, int last, int pairs,
                                  const std::function<std::string(int j, int k)>& pair,
                                  std::string_view tail = "") {
  std::string text;
  for (int j = first; j <= last; ++j) {
    text += std::to_string(j);
    for (int k = 1; k <= pairs; ++k) text += "," + pair(j, k);
    text += tail;
    text += "\n";
  }
  return text;
}

inline uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
inline uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }
inline bool same_bits(float a, float b) { return bits(a) == bits(b); }
inline bool same_bits(double a, double b) { return bits(a) == bits(b); }

}  // namespace vetra::testing
