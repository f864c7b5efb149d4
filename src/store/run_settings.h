#pragma once
// The five settings that govern a run, as the settings phase obtains them.
// Final once obtained; the readers, the store and the statistics take what
// they need from them.

#include <cstdint>
#include <optional>

namespace vetra {

struct RunSettings {
  int32_t NFLOW = 0;     // streamflow stations: the pairs of each hyq.csv record
  int32_t NRES = 0;      // reservoirs: the pairs of each resin.csv record
  int32_t INTERVAL = 0;  // 1 daily, 2 hourly
  int32_t NSKIP = 0;     // leading records of hyq.csv to pass over
  int32_t NPOINTS = 0;   // data records to read at most from each file
};

// Settings given on the command line, each in place of the one the settings
// file or the dialogue gives. With the stations and the interval given, the
// run needs no settings file at all: the others are then 0 reservoirs, no
// record skipped and every point (NPOINTS the store's capacity).
//
// The interval given without the stations: the stations are the column
// pairs of the header line of hyq.csv, which the run counts once the file
// is open (NFLOW is then set, and NSKIP 1 unless given).
struct SettingOverrides {
  std::optional<int32_t> NFLOW, NRES, INTERVAL, NSKIP, NPOINTS;
  bool stations_from_header = false;
  bool complete() const {
    return (NFLOW.has_value() || stations_from_header) && INTERVAL.has_value();
  }
  bool any() const { return NFLOW || NRES || INTERVAL || NSKIP || NPOINTS; }
};

// INTERVAL of an hourly run, the only one with Garrick's efficiency.
constexpr int32_t kHourly = 2;
constexpr bool is_hourly(int32_t INTERVAL) { return INTERVAL == kHourly; }

}  // namespace vetra
