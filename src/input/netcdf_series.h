#pragma once
// The flows of a NetCDF file (netCDF-3 or netCDF-4, through netCDF-C): an
// observed and a simulated variable over a time dimension and a station
// dimension, in either order (or over the time alone: one station), the
// times from the CF attributes of the time dimension's coordinate variable
// (`units` "days since 1980-10-01", `calendar`), the values unpacked with
// `scale_factor` and `add_offset`, those equal to `_FillValue` or to a
// `missing_value` missing, and the stations named by a variable of their
// own. They are handed on as the records of hyq.csv: a record per time in
// the file's order, the time as a date in a daily run (the day it falls in)
// and as a date and time in an hourly one, then each station's observed and
// simulated value, NaN where missing, under a header that names the
// stations when a variable names them, so that the series reader reads
// them as it reads hyq.csv.
//
// A build without netCDF-C has the reader refuse every file.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vetra {

// Whether this build reads NetCDF at all.
bool netcdf_support();

struct NetcdfVariables {
  std::string observed, simulated;
  std::string station;  // empty: the station dimension's coordinate variable, if any
};

struct NetcdfSeries {
  int32_t stations = 0;
  int64_t times = 0;
  bool named = false;  // the records begin with a header line
  // Why the file could not be read, a library's message included; empty
  // when it was.
  std::string failure;
};

// Where the records go: a part at a time (whole lines), in their order.
using RecordSink = std::function<void(std::string_view part)>;

// Reads `path` (a path the library opens, or the whole file in memory
// when `contents` is not null) with the times of a daily or an hourly run,
// handing its records to `put` as it goes, a block of points at a time, so
// that no more than a block of the flows is held; the records of a block are
// written on `threads` threads.
NetcdfSeries netcdf_records(const std::string& path, const std::string* contents,
                            const NetcdfVariables& variables, bool hourly, int32_t threads,
                            const RecordSink& put);

}  // namespace vetra
