#pragma once
// What the series store can hold.

#include <cstdint>

namespace vetra {

constexpr int32_t kMaxLocations = 400;
constexpr int32_t kMaxPoints = 30000;

}  // namespace vetra
