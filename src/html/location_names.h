#pragma once
// What the report calls a location. Today its kind and number; where the
// series files name their stations, this is the one place that shows the
// names (titles, table, contents, overview tooltips).

#include <cstdint>
#include <string>

namespace vetra {

// "Station 12", or "Reservoir 3 (location 42)" for location 42 of a run
// with 39 stations.
std::string location_display_name(int32_t location, int32_t NFLOW);

}  // namespace vetra
