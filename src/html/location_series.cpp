/*
 * Copies a block of neighbouring locations out of the store, where a row holds one point of many
 * locations, into one line per location, counting and ranging the values on the way.
 * take_location_series sizes the lines, then walks the points a tile at a time. A block whose
 * count is a multiple of four goes through take_four, four locations to a vector; another block
 * goes through the one-by-one loop, and both must apply the same tests. The tallies run on across
 * the tiles and become the counts and ranges after the last one.
 */
#include "html/location_series.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "store/pair_rule.h"

namespace vetra {
namespace {

// Points taken at a time: their rows of the block stay in the first-level
// cache while each location's values are copied out in order.
constexpr int32_t kTilePoints = 128;

struct Tally {
  float observed_min, observed_max, simulated_min, simulated_max;
  int32_t pairs, observed_not_finite, simulated_not_finite;
};

// With no value drawn the bounds are still +infinity and -infinity, so the test fails and the
// range stays empty. Written as !(min <= max), it would also turn a NaN bound into an empty range.
FiniteRange range_of(float min, float max) {
  if (!(min <= max)) return {};
  return {min, max, false};
}

// Four lanes of 32 bits. Comparing two Floats4 gives an Ints4 with -1 (all bits set) where true
// and 0 where false, which the masks below rely on.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// Picks bit by bit, so a mask lane must be all ones or all zeros; a lane holding 1 would mix the
// bits of both values.
Floats4 select(Ints4 mask, Floats4 yes, Floats4 no) {
  return reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(yes) & mask) |
                                   (reinterpret_cast<Ints4>(no) & ~mask));
}

// Clears the sign bit. A NaN stays a NaN, so a later "<= kMax" is false for it as it is for an
// infinity.
Floats4 absolute(Floats4 v) {
  return reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(v) & 0x7FFFFFFF);
}

// Copied with memcpy because a block may begin at any column of a row, so p need not be aligned to
// 16 bytes.
Floats4 load4(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Four rows of four lanes turned into four lanes of four rows.
void transpose(Floats4& r0, Floats4& r1, Floats4& r2, Floats4& r3) {
  // Indices 0 to 3 take from the first operand, 4 to 7 from the second. So t0 is r0[0] r1[0] r0[1]
  // r1[1], and joined with the first half of t2 it gives r0[0] r1[0] r2[0] r3[0], the new r0.
  const Floats4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const Floats4 t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const Floats4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const Floats4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The tallies of four locations, a lane each, as Tally has them.
struct Tally4 {
  Floats4 observed_min, observed_max, simulated_min, simulated_max;
  Ints4 pairs, observed_not_finite, simulated_not_finite;
};

// Points from..to - 1 of four locations side by side in the rows (lane k
// location first + k), as the one-by-one loop takes them: each lane sees its
// location's points in order.
// `every`: all ones in the lanes whose pairs all count, `marked`: all ones
// when the missing pairs are marked (pair_rule.h).
void take_four(const SeriesStore& store, int32_t first, int32_t from, int32_t to, Ints4 every,
               Ints4 marked, Tally4& t, float* const observed[4], float* const simulated[4]) {
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  const auto take = [&](int32_t p, Floats4& o, Floats4& m) {
    o = load4(store.act_row(p + 1) + (first - 1));
    m = load4(store.sim_row(p + 1) + (first - 1));
    const Ints4 used = pair_counts(o, every, marked);
    const Ints4 o_finite = absolute(o) <= kMax;
    const Ints4 m_finite = absolute(m) <= kMax;
    const Ints4 o_drawn = used & o_finite, m_drawn = used & m_finite;
    // Subtracting a zero vector spreads the scalar NaN over the four lanes.
    o = select(o_drawn, o, kGap - Floats4{});
    m = select(m_drawn, m, kGap - Floats4{});
    // A true lane of the mask is -1, so subtracting it adds one to that location's count.
    t.pairs -= used;
    t.observed_not_finite -= used & ~o_finite;
    t.simulated_not_finite -= used & ~m_finite;
    t.observed_min = select(o_drawn & (o < t.observed_min), o, t.observed_min);
    t.observed_max = select(o_drawn & (o > t.observed_max), o, t.observed_max);
    t.simulated_min = select(m_drawn & (m < t.simulated_min), m, t.simulated_min);
    t.simulated_max = select(m_drawn & (m > t.simulated_max), m, t.simulated_max);
  };
  int32_t p = from;
  for (; p + 4 <= to; p += 4) {
    Floats4 o[4], m[4];
    for (int r = 0; r < 4; ++r) take(p + r, o[r], m[r]);
    // Before this o[r] holds point p + r of four locations; after it o[k] holds points p to p + 3
    // of location k, which can be stored in one piece.
    transpose(o[0], o[1], o[2], o[3]);
    transpose(m[0], m[1], m[2], m[3]);
    for (int k = 0; k < 4; ++k) {
      std::memcpy(observed[k] + p, &o[k], sizeof o[k]);
      std::memcpy(simulated[k] + p, &m[k], sizeof m[k]);
    }
  }
  // The points left when the tile's length is no multiple of four: with 365 points the last tile
  // runs from 256 to 365, which is 27 groups of four and one point more.
  for (; p < to; ++p) {
    Floats4 o, m;
    take(p, o, m);
    for (int k = 0; k < 4; ++k) observed[k][p] = o[k], simulated[k][p] = m[k];
  }
}

}  // namespace

void take_location_series(const SeriesStore& store, const StatisticsScope& scope, int32_t first,
                          std::span<LocationSeries> series) {
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const int32_t points = scope.NDATAPTS;
  int32_t count = 0;
  for (size_t k = 0; k < series.size(); ++k) {
    LocationSeries& s = series[k];
    s.location = first + static_cast<int32_t>(k);
    s.reservoir = s.location > scope.NFLOW;
    s.pairs = s.observed_not_finite = s.simulated_not_finite = 0;
    s.observed_range = s.simulated_range = FiniteRange{};
    const bool taken = s.location <= scope.NLOC;
    // resize keeps the capacity and any old values; the loops below write each of the points, so
    // nothing old shows.
    s.observed_line.resize(taken ? points : 0);
    s.simulated_line.resize(taken ? points : 0);
    // Locations ascend with k, so the ones taken are the first `count` of the block. With NLOC 42,
    // first 41 and four series, count is 2 and the block goes through the one-by-one loop.
    if (taken) count = static_cast<int32_t>(k) + 1;
  }
  // Minima start at +infinity and maxima at -infinity, so the first finite value drawn replaces
  // both.
  std::vector<Tally> tallies(count, Tally{kInf, -kInf, kInf, -kInf, 0, 0, 0});
  const size_t stride = static_cast<size_t>(store.stride());
  // A block of four locations or a multiple: each four a lane each, the
  // rows four at a time.
  const int32_t fours = count % 4 == 0 ? count / 4 : 0;
  std::vector<Tally4> four_tallies(static_cast<size_t>(fours),
                                   Tally4{kInf - Floats4{}, -kInf - Floats4{}, kInf - Floats4{},
                                          -kInf - Floats4{}, Ints4{}, Ints4{}, Ints4{}});
  std::vector<float*> observed_of(static_cast<size_t>(count)), simulated_of(observed_of);
  std::vector<Ints4> reservoirs(static_cast<size_t>(fours));  // the lanes whose pairs all count
  // The pointers are taken after the lines have their final size; a later resize could leave them
  // dangling.
  for (int32_t k = 0; k < 4 * fours; ++k) {
    observed_of[k] = series[k].observed_line.data();
    simulated_of[k] = series[k].simulated_line.data();
    // Set lane by lane, since a group of four may hold the last stations and the first reservoirs
    // together.
    reservoirs[k / 4][k % 4] =
        every_pair_counts(series[k].reservoir, scope.missing_marked) ? -1 : 0;
  }
  for (int32_t tile = 0; tile < points; tile += kTilePoints) {
    const int32_t end = std::min(points, tile + kTilePoints);
    // The block's part of the next tile's rows, asked for ahead: the rows
    // are far apart, so the processor would not fetch them by itself.
    for (int32_t p = end; p < std::min(points, end + kTilePoints); ++p) {
      // Asks for the block's first and last value in the row, which may lie in different cache
      // lines.
      __builtin_prefetch(store.act_row(p + 1) + (first - 1));
      __builtin_prefetch(store.sim_row(p + 1) + (first - 1));
      __builtin_prefetch(store.act_row(p + 1) + (first - 2 + count));
      __builtin_prefetch(store.sim_row(p + 1) + (first - 2 + count));
    }
    if (fours > 0) {
      for (int32_t f = 0; f < fours; ++f)
        take_four(store, first + 4 * f, tile, end, reservoirs[f],
                  scope.missing_marked ? ~Ints4{} : Ints4{}, four_tallies[f],
                  observed_of.data() + 4 * f, simulated_of.data() + 4 * f);
      continue;
    }
    for (int32_t k = 0; k < count; ++k) {
      LocationSeries& s = series[k];
      Tally t = tallies[k];
      const bool reservoir = s.reservoir;
      const bool marked = scope.missing_marked;
      float* observed = s.observed_line.data();
      float* simulated = s.simulated_line.data();
      const float* act = store.act_row(tile + 1) + (first - 1 + k);
      const float* sim = store.sim_row(tile + 1) + (first - 1 + k);
      // Steps from one point's row to the next by the stride, so it relies on the rows lying that
      // many floats apart.
      for (int32_t p = tile; p < end; ++p, act += stride, sim += stride) {
        const float o = *act, m = *sim;
        const bool used = pair_counts(o, reservoir, marked);
        const bool o_finite = std::fabs(o) <= std::numeric_limits<float>::max();
        const bool m_finite = std::fabs(m) <= std::numeric_limits<float>::max();
        // The two values are judged apart: for a pair that counts, with o = 3 and m infinite, the
        // observed line gets 3, the simulated line a gap, and simulated_not_finite goes up by one.
        const bool o_drawn = used && o_finite, m_drawn = used && m_finite;
        observed[p] = o_drawn ? o : kGap;
        simulated[p] = m_drawn ? m : kGap;
        t.pairs += used;
        t.observed_not_finite += used && !o_finite;
        t.simulated_not_finite += used && !m_finite;
        t.observed_min = o_drawn && o < t.observed_min ? o : t.observed_min;
        t.observed_max = o_drawn && o > t.observed_max ? o : t.observed_max;
        t.simulated_min = m_drawn && m < t.simulated_min ? m : t.simulated_min;
        t.simulated_max = m_drawn && m > t.simulated_max ? m : t.simulated_max;
      }
      tallies[k] = t;
    }
  }
  // Unpacks the lanes into the one-by-one form, so the last loop serves both ways; location k sits
  // in group k / 4, lane k % 4.
  for (int32_t k = 0; k < 4 * fours; ++k) {
    const Tally4& t = four_tallies[k / 4];
    const int lane = k % 4;
    tallies[k] = {t.observed_min[lane],        t.observed_max[lane], t.simulated_min[lane],
                  t.simulated_max[lane],       t.pairs[lane],        t.observed_not_finite[lane],
                  t.simulated_not_finite[lane]};
  }
  for (int32_t k = 0; k < count; ++k) {
    LocationSeries& s = series[k];
    const Tally& t = tallies[k];
    s.pairs = t.pairs;
    s.observed_not_finite = t.observed_not_finite;
    s.simulated_not_finite = t.simulated_not_finite;
    s.observed_range = range_of(t.observed_min, t.observed_max);
    s.simulated_range = range_of(t.simulated_min, t.simulated_max);
  }
}

}  // namespace vetra
