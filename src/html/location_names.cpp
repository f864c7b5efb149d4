#include "html/location_names.h"

#include <string>

namespace vetra {

std::string location_display_name(int32_t location, int32_t NFLOW, std::string_view name) {
  const std::string number = location <= NFLOW ? "Station " + std::to_string(location)
                                               : "Reservoir " + std::to_string(location - NFLOW) +
                                                     " (location " + std::to_string(location) + ")";
  // A name that is only the location's number within its kind (Qobs3 and
  // Qsim3 name station 3 "3") adds nothing.
  const int32_t within = location <= NFLOW ? location : location - NFLOW;
  if (name.empty() || name == std::to_string(within)) return number;
  return number + " \xe2\x80\x94 " + std::string(name);
}

}  // namespace vetra
