#include "html/location_names.h"

namespace vetra {

std::string location_display_name(int32_t location, int32_t NFLOW) {
  if (location <= NFLOW) return "Station " + std::to_string(location);
  return "Reservoir " + std::to_string(location - NFLOW) + " (location " +
         std::to_string(location) + ")";
}

}  // namespace vetra
