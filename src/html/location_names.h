#pragma once
// What the report calls a location: its kind and number, and its name
// where the series files name it. The one place that shows the names
// (titles, contents, overview tooltips).

#include <cstdint>
#include <string>
#include <string_view>

namespace vetra {

// "Station 12", or "Reservoir 3 (location 42)" for location 42 of a run
// with 39 stations; with the name the files give it after a dash,
// "Station 12 — Tay" (but for a name that is only its number).
std::string location_display_name(int32_t location, int32_t NFLOW, std::string_view name = {});

}  // namespace vetra
