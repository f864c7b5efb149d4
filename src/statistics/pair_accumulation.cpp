/*
 * Sums observed and simulated values per location over points in increasing order, a block of
 * lanes at a time, with masks deciding which pairs count. add_points resumes after the last point
 * taken, store_to writes the sums to the tables, and accumulate_pairs runs both, from a copy of
 * earlier sums where those still fit.
 */
#include "statistics/pair_accumulation.h"

#include <algorithm>
#include <limits>

#include "statistics/lanes.h"
#include "store/pair_rule.h"

namespace vetra {

PairSums::PairSums(int32_t NFLOW, int32_t NLOC, bool missing_marked)
    : NLOC_(NLOC), marked_(missing_marked ? -1 : 0) {
  const lanes::Blocks blocks(NLOC);
  std::fill_n(sums_.least, kMaxLocations, std::numeric_limits<float>::infinity());
  if (missing_marked) return;
  // Locations past NFLOW take every pair: with NFLOW 3, indexes 0 to 2 stay 0 and those from 3 to
  // the end of the blocks become -1.
  for (int32_t i = NFLOW < 0 ? 0 : NFLOW; i < blocks.end; ++i) every_pair_[i] = -1;
}

void PairSums::add_points(const SeriesStore& store, int32_t last) {
  using namespace lanes;
  if (last <= points_) return;
  const Blocks blocks(NLOC_);
  // The sums live on the stack while the pass runs: the compiler then
  // addresses them all from one index, apart from the store's rows.
  Sums sums = sums_;
  alignas(32) int32_t every_pair[kMaxLocations];
  std::copy_n(every_pair_, blocks.end, every_pair);
  const Ints marked = Ints{} + marked_;
  for_each_block(store, blocks, points_ + 1, last, [&](int32_t b, Floats a, Floats s, auto inside) {
    const Ints taken = pair_counts(a, load_lanes(every_pair + b), marked) & inside;
    const Floats d = s - a;
    // A NaN compares false and leaves the least as it is.
    const Floats least = load_lanes(sums.least + b);
    store_lanes(sums.least + b, (s < least) & taken ? s : least);
    count(sums.count, b, taken);
    add(sums.act, b, taken, a);
    add(sums.sim, b, taken, s);
    add(sums.diff, b, taken, d);
    add(sums.square, b, taken, d * d);
    add(sums.absolute, b, taken, absolute(d));
  });
  // Sums and point count move on together, so the next call starts at the first point not yet
  // added.
  sums_ = sums;
  points_ = last;
}

void PairSums::store_to(LocationTables& t) const {
  for (int32_t i = 0; i < NLOC_; ++i) {
    t.SUMAASS[i] = t.SUMAASQR[i] = t.SUMSSSQR[i] = t.SUMGAR[i] = 0.0f;
    t.NUMVALUES[i] = sums_.count[i];
    t.SUMACT[i] = sums_.act[i];
    t.SUMSIM[i] = sums_.sim[i];
    t.SUMSA[i] = sums_.diff[i];
    t.SUMSASQR[i] = sums_.square[i];
    t.SUMABSSA[i] = sums_.absolute[i];
    t.SIMLEAST[i] = sums_.least[i];
  }
}

void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t,
                      const PairSums* taken) {
  // Points cannot be taken back out of the sums, so they serve only up to NDATAPTS: 100 taken of
  // 120 leaves 101 to 120 to add.
  if (taken != nullptr && taken->points() <= scope.NDATAPTS) {
    PairSums sums = *taken;
    sums.add_points(store, scope.NDATAPTS);
    sums.store_to(t);
  } else {
    PairSums sums(scope.NFLOW, scope.NLOC, scope.missing_marked);
    sums.add_points(store, scope.NDATAPTS);
    sums.store_to(t);
  }
}

}  // namespace vetra
