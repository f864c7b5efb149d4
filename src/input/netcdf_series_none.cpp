// The NetCDF reader of a build without netCDF-C: every file refused.

#include "input/netcdf_series.h"

namespace vetra {

bool netcdf_support() { return false; }

NetcdfSeries netcdf_records(const std::string&, const std::string*, const NetcdfVariables&, bool,
                            int32_t, const RecordSink&) {
  NetcdfSeries refused;
  refused.failure = "this build of vetra has no NetCDF support";
  return refused;
}

}  // namespace vetra
