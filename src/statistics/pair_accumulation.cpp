#include "statistics/pair_accumulation.h"

#include "statistics/lanes.h"

namespace vetra {

void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t) {
  using namespace lanes;
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.SUMAASS[i] = t.SUMAASQR[i] = t.SUMSSSQR[i] = t.SUMGAR[i] = 0.0f;
  }
  const Blocks blocks(scope.NLOC);
  // Every pair of a reservoir counts; a station's only with a positive
  // observed value.
  alignas(32) int32_t every_pair[kMaxLocations] = {};
  for (int32_t i = scope.NFLOW < 0 ? 0 : scope.NFLOW; i < blocks.end; ++i) every_pair[i] = -1;

  // The sums live on the stack while the pass runs (the compiler then
  // addresses them all from one index) and go to the tables at the end.
  alignas(32) int32_t count_sum[kMaxLocations] = {};
  alignas(32) float act_sum[kMaxLocations] = {};
  alignas(32) float sim_sum[kMaxLocations] = {};
  alignas(32) float diff_sum[kMaxLocations] = {};
  alignas(32) float square_sum[kMaxLocations] = {};
  alignas(32) float absolute_sum[kMaxLocations] = {};
  for_each_block(store, blocks, 1, scope.NDATAPTS, [&](int32_t b, Floats a, Floats s, auto inside) {
    const Ints taken = ((a > 0.0f) | load_lanes(every_pair + b)) & inside;
    const Floats d = s - a;
    count(count_sum, b, taken);
    add(act_sum, b, taken, a);
    add(sim_sum, b, taken, s);
    add(diff_sum, b, taken, d);
    add(square_sum, b, taken, d * d);
    add(absolute_sum, b, taken, absolute(d));
  });
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.NUMVALUES[i] = count_sum[i];
    t.SUMACT[i] = act_sum[i];
    t.SUMSIM[i] = sim_sum[i];
    t.SUMSA[i] = diff_sum[i];
    t.SUMSASQR[i] = square_sum[i];
    t.SUMABSSA[i] = absolute_sum[i];
  }
}

}  // namespace vetra
