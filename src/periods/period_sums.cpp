/*
 * Adds up observed and simulated pairs for each period and location, serving several plans in one
 * walk over the points. The points are first cut into stretches within which no plan changes
 * period. Workers take blocks of eight locations from a queue, sum each stretch in vectors of two
 * doubles, and add the result to that stretch's period in each plan. A location's values are taken
 * less one shift, the same in all its periods, so sums of different stretches can be added. Blocks
 * write to separate entries of the result, which therefore needs no lock.
 */
#include "periods/period_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "common/block_threads.h"
#include "store/pair_rule.h"

namespace vetra {
namespace {

// Two doubles, and two 64-bit integers of the same width, so that comparing Doubles gives a mask
// lane for lane: -1 for true, 0 for false. Floats2 is half as wide because its two floats widen
// into one Doubles.
typedef double Doubles __attribute__((vector_size(16)));
typedef int64_t Masks __attribute__((vector_size(16)));
typedef float Floats2 __attribute__((vector_size(8)));
constexpr int32_t kLanes = 2;
// Locations a block of work takes: one row of each table of a point is
// then 32 bytes.
constexpr int32_t kBlockLocations = 8;
constexpr int32_t kVectors = kBlockLocations / kLanes;
// Points a pass over the lanes of a block walks before the next lanes.
constexpr int32_t kRunPoints = 16;

// memcpy puts no alignment demand on p, which may point anywhere into a row.
inline Doubles load_pair(const float* p) {
  Floats2 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, Doubles);
}
inline Doubles load_pair(const double* p) {
  Doubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Where the sums read a point's values: those the main table's statistics
// read, the doubles of the values as written where the store keeps them,
// else the singles. Which pairs count, the singles tell, as for the main
// table.
struct PeriodValues {
  explicit PeriodValues(const SeriesStore& store)
      : store(store), written(store.keeps_written_values()) {}
  const SeriesStore& store;
  const bool written;
  const float* single(int32_t j) const { return store.act_row(j); }
  // These single reads must give the same double as the pair forms below. sum() compares its lanes
  // with a first value read here, and a difference in the last bit would make a constant series
  // count as varying.
  double observed(int32_t j, int32_t i) const {
    // The written values are asked for by location from 1, the rows are indexed from 0.
    return written ? store.act_written(i + 1, j) : store.act_row(j)[i];
  }
  double simulated(int32_t j, int32_t i) const {
    return written ? store.sim_written(i + 1, j) : store.sim_row(j)[i];
  }
  // The two locations from i on.
  Doubles observed_pair(int32_t j, int32_t i) const {
    const Doubles single = load_pair(store.act_row(j) + i);
    if (!written) return single;
    // The written row is read only where the point has slots. Elsewhere zeros are passed, beside
    // the single and the location's scale.
    return written_pair(store.has_slots(j) ? load_pair(store.act_written_row(j) + i) : Doubles{},
                        single, load_pair(store.written_scales() + i));
  }
  Doubles simulated_pair(int32_t j, int32_t i) const {
    const Doubles single = load_pair(store.sim_row(j) + i);
    if (!written) return single;
    return written_pair(store.has_slots(j) ? load_pair(store.sim_written_row(j) + i) : Doubles{},
                        single, load_pair(store.written_scales() + i));
  }
};

// Keeps the value where the mask is -1 and gives 0.0 where it is 0, even for a NaN or an infinity,
// which a multiplication by 0 would turn into NaN.
inline Doubles select(Masks mask, Doubles value) {
  return reinterpret_cast<Doubles>(reinterpret_cast<Masks>(value) & mask);
}
// INT64_MAX has each bit set but the sign bit, so only the sign is cleared.
inline Doubles absolute(Doubles value) {
  return reinterpret_cast<Doubles>(reinterpret_cast<Masks>(value) & INT64_MAX);
}

// A stretch of points first..last that lies in one period of every plan.
struct Stretch {
  int32_t first, last;
  size_t periods;  // its period in plan p at periods + p of the index list
};

// Starts a new stretch wherever a plan's period changes. With a plan by year and one by month, two
// calendar years make 24 stretches, each with two entries in the index list.
std::vector<Stretch> stretches_of(const std::vector<PeriodPlan>& plans, int32_t points,
                                  std::vector<int32_t>& periods) {
  std::vector<Stretch> stretches;
  for (int32_t j = 1; j <= points; ++j) {
    // The first point always opens a stretch, so the look back at j - 2 starts with the second
    // point.
    bool same = !stretches.empty();
    for (size_t p = 0; p < plans.size() && same; ++p)
      same = plans[p].period_of_point[j - 1] == plans[p].period_of_point[j - 2];
    if (same) {
      stretches.back().last = j;
      continue;
    }
    // The offset is taken before this stretch's periods are appended. It is an offset and not a
    // pointer because the list may move as it grows.
    stretches.push_back({j, j, periods.size()});
    for (const PeriodPlan& plan : plans) periods.push_back(plan.period_of_point[j - 1]);
  }
  return stretches;
}

// The sums of one block's locations over one stretch, lane by lane.
struct StretchLanes {
  // a, aa come from the observed values less their shift, c, cc from the simulated ones, and ac
  // from their products. e, ee and abs_e come from simulated less observed, rel_ee from that
  // difference over the observed value.
  alignas(16) double a[kBlockLocations], c[kBlockLocations], aa[kBlockLocations],
      cc[kBlockLocations], ac[kBlockLocations], e[kBlockLocations], ee[kBlockLocations],
      abs_e[kBlockLocations], rel_ee[kBlockLocations];
  // As wide as the doubles, so that the masks fit them lane for lane. The flags hold -1 for true.
  alignas(16) int64_t n[kBlockLocations], obs_varies[kBlockLocations],
      sim_varies[kBlockLocations], obs_zero[kBlockLocations];
};

template <typename T>
inline auto load(const T* p) {
  if constexpr (sizeof(T) == 8 && std::is_integral_v<T>) {
    Masks v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    Doubles v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}
template <typename V, typename T>
inline void put(T* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// The sums of one block of locations. The constructor finds the shifts; after that add_to() must
// follow the sum() of the same stretch, because it reads the first values which that call left in
// the object.
class BlockSums {
 public:
  BlockSums(const SeriesStore& store, const StatisticsScope& scope, int32_t block)
      : values_(store), begin_(block * kBlockLocations) {
    // The last block may be short: with 10 locations, block 1 begins at 8 and has 2. The vector
    // loops still walk all eight lanes, so the store's rows must be readable to the block's end.
    locations_ = std::clamp(scope.NLOC - begin_, 0, kBlockLocations);
    marked_ = scope.missing_marked ? -1 : 0;
    for (int32_t i = 0; i < kBlockLocations; ++i) {
      // Stored as -1 or 0 to serve directly as a mask.
      reservoir_[i] = every_pair_counts(begin_ + i >= scope.NFLOW, scope.missing_marked) ? -1 : 0;
      shift_obs_[i] = shift_sim_[i] = 0.0;
    }
    points_ = std::clamp(scope.NDATAPTS, 0, store.points());
    // The shifts: each location's first pair.
    for (int32_t i = 0; i < locations_; ++i) {
      // Subtracting a typical value keeps the squares small, and so keeps digits that a variance
      // would lose. For 1000.1 and 1000.3 with a shift of 1000.1 the squares are 0 and about 0.04,
      // not about a million each.
      const int32_t j = first_pair(i, 1, points_);
      if (j == 0) continue;
      const double o = values_.observed(j, begin_ + i);
      const double s = values_.simulated(j, begin_ + i);
      // A NaN or infinite shift would spoil the location's every difference, so 0 takes its place.
      shift_obs_[i] = std::isfinite(o) ? o : 0.0;
      shift_sim_[i] = std::isfinite(s) ? s : 0.0;
    }
  }

  // Sums the stretch into `lanes`, and its pairs' first and last points.
  void sum(const Stretch& stretch, StretchLanes& lanes, int32_t* first, int32_t* last) {
    std::memset(&lanes, 0, sizeof lanes);
    double* first_obs = first_obs_;
    double* first_sim = first_sim_;
    std::fill_n(first_obs, kBlockLocations, 0.0);
    std::fill_n(first_sim, kBlockLocations, 0.0);
    bool any = false;
    for (int32_t i = 0; i < locations_; ++i) {
      // A 0 here means no pair counts in the stretch; add_to() then leaves the period's sums
      // alone.
      first[i] = first_pair(i, stretch.first, stretch.last);
      last[i] = 0;
      if (first[i] == 0) continue;
      any = true;
      first_obs[i] = values_.observed(first[i], begin_ + i);
      first_sim[i] = values_.simulated(first[i], begin_ + i);
    }
    if (!any) return;
    // Each run of points is walked once per vector of lanes, so the same few rows are reused while
    // they are likely still in cache. Points 1 to 40 go as 1-16, 17-32 and 33-40. The sums are
    // picked up again from the lanes, so each location still adds in point order.
    for (int32_t from = stretch.first; from <= stretch.last; from += kRunPoints) {
      const int32_t to = std::min(from + kRunPoints - 1, stretch.last);
      for (int32_t v = 0; v < kVectors; ++v) {
        const int32_t b = v * kLanes;
        const Masks reservoir = load(reservoir_ + b);
        // Adding the scalar to a zero vector copies it into both lanes.
        const Masks marked = Masks{} + marked_;
        const Doubles ko = load(shift_obs_ + b), ks = load(shift_sim_ + b);
        const Doubles fo = load(first_obs + b), fs = load(first_sim + b);
        Doubles a = load(lanes.a + b), c = load(lanes.c + b), aa = load(lanes.aa + b),
                cc = load(lanes.cc + b), ac = load(lanes.ac + b), e = load(lanes.e + b),
                ee = load(lanes.ee + b), abs_e = load(lanes.abs_e + b),
                rel_ee = load(lanes.rel_ee + b);
        Masks n = load(lanes.n + b), obs_varies = load(lanes.obs_varies + b),
              sim_varies = load(lanes.sim_varies + b), obs_zero = load(lanes.obs_zero + b);
        for (int32_t j = from; j <= to; ++j) {
          const Doubles o = values_.observed_pair(j, begin_ + b);
          const Doubles s = values_.simulated_pair(j, begin_ + b);
          // The single decides whether a pair counts, even where o and s are written values.
          const Masks in =
              pair_counts(load_pair(values_.single(j) + begin_ + b), reservoir, marked);
          const Doubles x = select(in, o - ko);
          const Doubles y = select(in, s - ks);
          const Doubles d = select(in, s - o);
          a += x;
          c += y;
          aa += x * x;
          cc += y * y;
          ac += x * y;
          e += d;
          ee += d * d;
          abs_e += absolute(d);
          // An observed 0 makes this infinite or NaN and so spoils rel_ee; obs_zero records that
          // it happened. In a pair that does not count, select drops the quotient.
          const Doubles relative = select(in, d / o);
          rel_ee += relative * relative;
          obs_zero |= in & (o == 0.0);
          // A counted lane is -1, so subtracting the mask adds 1.
          n -= in;
          obs_varies |= in & (o != fo);
          sim_varies |= in & (s != fs);
        }
        put(lanes.a + b, a), put(lanes.c + b, c), put(lanes.aa + b, aa);
        put(lanes.cc + b, cc), put(lanes.ac + b, ac), put(lanes.e + b, e);
        put(lanes.ee + b, ee), put(lanes.abs_e + b, abs_e), put(lanes.n + b, n);
        put(lanes.obs_varies + b, obs_varies), put(lanes.sim_varies + b, sim_varies);
        put(lanes.rel_ee + b, rel_ee), put(lanes.obs_zero + b, obs_zero);
      }
    }
    for (int32_t i = 0; i < locations_; ++i) {
      if (first[i] == 0) continue;
      // Searched from the end, and sure to stop at first[i] at the latest, since that pair counts.
      for (int32_t j = stretch.last; j >= first[i]; --j)
        if (counts(i, j)) {
          last[i] = j;
          break;
        }
    }
  }

  // Adds location i's sums of the stretch to a period's.
  void add_to(PeriodSums& to, int32_t i, const StretchLanes& lanes, int32_t first,
              int32_t last) const {
    // Set before the return below, so a period without pairs has its shifts too.
    to.obs_shift = shift_obs_[i];
    to.sim_shift = shift_sim_[i];
    if (first == 0) return;
    // No pairs so far: this stretch supplies the first values that later ones are compared with.
    if (to.n == 0) {
      to.first_point = first;
      to.first_obs = first_obs_[i];
      to.first_sim = first_sim_[i];
    } else {
      // The flags of a stretch only tell of changes inside it. Two constant stretches, one of 1.0
      // and one of 2.0, show as varying only through this comparison.
      to.obs_varies |= first_obs_[i] != to.first_obs;
      to.sim_varies |= first_sim_[i] != to.first_sim;
    }
    // Holds the latest point only because the stretches are added in ascending order.
    to.last_point = last;
    to.n += lanes.n[i];
    to.a += lanes.a[i];
    to.c += lanes.c[i];
    to.aa += lanes.aa[i];
    to.cc += lanes.cc[i];
    to.ac += lanes.ac[i];
    to.e += lanes.e[i];
    to.ee += lanes.ee[i];
    to.abs_e += lanes.abs_e[i];
    to.rel_ee += lanes.rel_ee[i];
    to.obs_zero |= lanes.obs_zero[i] != 0;
    to.obs_varies |= lanes.obs_varies[i] != 0;
    to.sim_varies |= lanes.sim_varies[i] != 0;
  }

  int32_t locations() const { return locations_; }
  int32_t begin() const { return begin_; }
  // An untaken location's entries still carry its shifts.
  void mark(PeriodSums& to, int32_t i) const {
    to.obs_shift = shift_obs_[i];
    to.sim_shift = shift_sim_[i];
  }

 private:
  // The test that sum() makes on its lanes, for one pair. The two must agree, or the first and
  // last points would not match the count.
  bool counts(int32_t i, int32_t j) const {
    return pair_counts(values_.single(j)[begin_ + i], reservoir_[i] != 0, marked_ != 0);
  }
  // The first point of first..last whose pair counts; 0 for none.
  int32_t first_pair(int32_t i, int32_t first, int32_t last) const {
    for (int32_t j = first; j <= last; ++j)
      if (counts(i, j)) return j;
    return 0;
  }

  const PeriodValues values_;
  const int32_t begin_;
  int64_t marked_ = 0;  // -1 when the store's missing pairs are marked
  int32_t locations_ = 0, points_ = 0;
  alignas(16) int64_t reservoir_[kBlockLocations];
  alignas(16) double shift_obs_[kBlockLocations], shift_sim_[kBlockLocations];
  // The first pair of each location in the stretch last summed.
  alignas(16) double first_obs_[kBlockLocations], first_sim_[kBlockLocations];
};

}  // namespace

// Returns one list per plan, with the locations of a period side by side: period k, location i,
// both from 0, is at k * locations + i. With 3 locations, location 1 of period 2 is entry 7.
std::vector<std::vector<PeriodSums>> sum_periods(const SeriesStore& store,
                                                 const StatisticsScope& scope,
                                                 const std::vector<PeriodPlan>& plans,
                                                 int32_t threads, WorkerPool* pool) {
  const int32_t locations = std::max(scope.NLOC, 0);
  // Never more points than the store has; each plan must cover at least this many.
  const int32_t points = std::clamp(scope.NDATAPTS, 0, store.points());
  std::vector<std::vector<PeriodSums>> sums(plans.size());
  for (size_t p = 0; p < plans.size(); ++p)
    sums[p].resize(plans[p].labels.size() * static_cast<size_t>(locations));
  std::vector<int32_t> periods;
  const std::vector<Stretch> stretches = stretches_of(plans, points, periods);
  // Rounds up: 17 locations take 3 blocks.
  const int32_t blocks = (locations + kBlockLocations - 1) / kBlockLocations;
  // No more threads than blocks, but at least one even when there are no locations.
  run_blocks(std::clamp(threads, 1, std::max(blocks, 1)), blocks, pool, [&](BlockQueue& queue) {
    StretchLanes lanes;
    int32_t first[kBlockLocations], last[kBlockLocations];
    for (int32_t block; (block = queue.next()) >= 0;) {
      BlockSums block_sums(store, scope, block);
      // Marks each period first, because one that no stretch falls in, such as a year without
      // points, is not reached by add_to().
      for (size_t p = 0; p < plans.size(); ++p)
        for (size_t k = 0; k < plans[p].labels.size(); ++k)
          for (int32_t i = 0; i < block_sums.locations(); ++i)
            block_sums.mark(sums[p][k * locations + block_sums.begin() + i], i);
      for (const Stretch& stretch : stretches) {
        block_sums.sum(stretch, lanes, first, last);
        for (size_t p = 0; p < plans.size(); ++p) {
          const size_t k = static_cast<size_t>(periods[stretch.periods + p]);
          for (int32_t i = 0; i < block_sums.locations(); ++i)
            block_sums.add_to(sums[p][k * locations + block_sums.begin() + i], i, lanes, first[i],
                              last[i]);
        }
      }
    }
  });
  return sums;
}

}  // namespace vetra
