#pragma once
// What the series store can hold.

#include <cstdint>

namespace vetra {

// What the legacy run holds, and what the statistics passes take at once.
constexpr int32_t kMaxLocations = 400;
constexpr int32_t kMaxPoints = 30000;
// The locations a run given options may hold, its store sized from the
// files (in passes of kMaxLocations locations each).
constexpr int32_t kMostLocations = 1000000;

}  // namespace vetra
