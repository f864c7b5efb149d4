#include "statistics/pair_accumulation.h"

#include <algorithm>

#include "statistics/lanes.h"

namespace vetra {

PairSums::PairSums(int32_t NFLOW, int32_t NLOC) : NLOC_(NLOC) {
  const lanes::Blocks blocks(NLOC);
  for (int32_t i = NFLOW < 0 ? 0 : NFLOW; i < blocks.end; ++i) every_pair_[i] = -1;
}

void PairSums::add_points(const SeriesStore& store, int32_t last) {
  using namespace lanes;
  if (last <= points_) return;
  const Blocks blocks(NLOC_);
  const int32_t width = blocks.end;
  // The sums live on the stack while the pass runs (the compiler then
  // addresses them all from one index, apart from the store's rows).
  alignas(32) int32_t every_pair[kMaxLocations];
  alignas(32) int32_t count_sum[kMaxLocations];
  alignas(32) float act_sum[kMaxLocations];
  alignas(32) float sim_sum[kMaxLocations];
  alignas(32) float diff_sum[kMaxLocations];
  alignas(32) float square_sum[kMaxLocations];
  alignas(32) float absolute_sum[kMaxLocations];
  std::copy_n(every_pair_, width, every_pair);
  std::copy_n(count_sum_, width, count_sum);
  std::copy_n(act_sum_, width, act_sum);
  std::copy_n(sim_sum_, width, sim_sum);
  std::copy_n(diff_sum_, width, diff_sum);
  std::copy_n(square_sum_, width, square_sum);
  std::copy_n(absolute_sum_, width, absolute_sum);
  for_each_block(store, blocks, points_ + 1, last, [&](int32_t b, Floats a, Floats s, auto inside) {
    const Ints taken = ((a > 0.0f) | load_lanes(every_pair + b)) & inside;
    const Floats d = s - a;
    count(count_sum, b, taken);
    add(act_sum, b, taken, a);
    add(sim_sum, b, taken, s);
    add(diff_sum, b, taken, d);
    add(square_sum, b, taken, d * d);
    add(absolute_sum, b, taken, absolute(d));
  });
  std::copy_n(count_sum, width, count_sum_);
  std::copy_n(act_sum, width, act_sum_);
  std::copy_n(sim_sum, width, sim_sum_);
  std::copy_n(diff_sum, width, diff_sum_);
  std::copy_n(square_sum, width, square_sum_);
  std::copy_n(absolute_sum, width, absolute_sum_);
  points_ = last;
}

void PairSums::store_to(LocationTables& t) const {
  for (int32_t i = 0; i < NLOC_; ++i) {
    t.SUMAASS[i] = t.SUMAASQR[i] = t.SUMSSSQR[i] = t.SUMGAR[i] = 0.0f;
    t.NUMVALUES[i] = count_sum_[i];
    t.SUMACT[i] = act_sum_[i];
    t.SUMSIM[i] = sim_sum_[i];
    t.SUMSA[i] = diff_sum_[i];
    t.SUMSASQR[i] = square_sum_[i];
    t.SUMABSSA[i] = absolute_sum_[i];
  }
}

void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t,
                      const PairSums* taken) {
  if (taken != nullptr && taken->points() <= scope.NDATAPTS) {
    PairSums sums = *taken;
    sums.add_points(store, scope.NDATAPTS);
    sums.store_to(t);
  } else {
    PairSums sums(scope.NFLOW, scope.NLOC);
    sums.add_points(store, scope.NDATAPTS);
    sums.store_to(t);
  }
}

}  // namespace vetra
