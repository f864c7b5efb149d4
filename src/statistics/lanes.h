#pragma once
// Four locations at a time. Each lane is one location's own IEEE
// single-precision arithmetic, so working on four at once leaves every
// location's sums exactly as a one-by-one loop would make them. A lane that
// is left out adds +0.0, which changes no running sum (a sum that starts at
// +0.0 is never -0.0).

#include <cstdint>
#include <cstring>

namespace vetra::lanes {

typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
constexpr int kWidth = 4;

inline Floats load_lanes(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Ints load_lanes(const int32_t* p) {
  Ints v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_lanes(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }
inline void store_lanes(int32_t* p, Ints v) { std::memcpy(p, &v, sizeof v); }

// `value` where `mask` is set (all ones), +0.0 elsewhere.
inline Floats select(Ints mask, Floats value) {
  return reinterpret_cast<Floats>(reinterpret_cast<Ints>(value) & mask);
}
inline Floats absolute(Floats value) {
  return reinterpret_cast<Floats>(reinterpret_cast<Ints>(value) & 0x7fffffff);
}

}  // namespace vetra::lanes
