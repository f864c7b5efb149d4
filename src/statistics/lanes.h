#pragma once
// Four locations at a time. Each lane is one location's own IEEE
// single-precision arithmetic, so working on four at once leaves every
// location's sums exactly as a one-by-one loop would make them. A lane that
// is left out adds +0.0, which changes no running sum (a sum that starts at
// +0.0 is never -0.0).
//
// The passes walk the points in order and, within a point, the locations in
// blocks of four (`for_each_block`); each block adds its lanes straight into
// the per-location tables (`add`, `count`). Lanes beyond the last location
// are always left out, so table entries of locations not analysed are never
// touched.

#include <cstdint>
#include <cstring>

#include "store/series_store.h"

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

// sums[b..b+4) += value where `taken`, one rounding per lane.
inline void add(float* sums, int32_t b, Ints taken, Floats value) {
  store_lanes(sums + b, load_lanes(sums + b) + select(taken, value));
}
// counts[b..b+4) += 1 where `taken`.
inline void count(int32_t* counts, int32_t b, Ints taken) {
  store_lanes(counts + b, load_lanes(counts + b) - taken);
}

// The blocks of locations 1..NLOC (0-based starts 0, 4, 8, ...): the whole
// ones, then a last one whose lanes beyond NLOC are left out.
struct Blocks {
  explicit Blocks(int32_t NLOC)
      : whole(NLOC > 0 ? NLOC / kWidth * kWidth : 0),
        end(NLOC > 0 ? (NLOC + kWidth - 1) / kWidth * kWidth : 0) {
    for (int32_t k = 0; k < kWidth; ++k) last_inside[k] = whole + k < NLOC ? -1 : 0;
  }
  int32_t whole;  // lanes of the whole blocks
  int32_t end;    // one past the last block's last lane
  Ints last_inside;
};

// The lanes of a whole block, all inside: `mask & AllLanes{}` is `mask`,
// at no cost.
struct AllLanes {};
inline Ints operator&(Ints mask, AllLanes) { return mask; }

// Calls body(b, act, sim, inside) for points first..last in order and,
// within a point, for each block b with the observed and simulated values of
// its four locations; `inside` marks the lanes of locations 1..NLOC (an
// AllLanes for a whole block, an Ints mask for the last one).
template <typename Body>
inline void for_each_block(const SeriesStore& store, const Blocks& blocks, int32_t first,
                           int32_t last, Body&& body) {
  const AllLanes all;
  const Ints last_inside = blocks.last_inside;
  const int32_t whole = blocks.whole;
  const bool partial = blocks.end > whole;
  for (int32_t j = first; j <= last; ++j) {
    const float* act_row = store.act_row(j);
    const float* sim_row = store.sim_row(j);
    for (int32_t b = 0; b < whole; b += kWidth)
      body(b, load_lanes(act_row + b), load_lanes(sim_row + b), all);
    if (partial) body(whole, load_lanes(act_row + whole), load_lanes(sim_row + whole), last_inside);
  }
}

}  // namespace vetra::lanes
