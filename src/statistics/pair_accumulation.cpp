#include "statistics/pair_accumulation.h"

#include "statistics/lanes.h"

namespace vetra {

void accumulate_pairs(const SeriesStore& store, const StatisticsScope& scope, LocationTables& t) {
  using namespace lanes;
  for (int32_t i = 0; i < scope.NLOC; ++i) {
    t.NUMVALUES[i] = 0;
    t.SUMACT[i] = t.SUMSIM[i] = t.SUMSA[i] = t.SUMSASQR[i] = t.SUMABSSA[i] = 0.0f;
    t.SUMAASS[i] = t.SUMAASQR[i] = t.SUMSSSQR[i] = t.SUMGAR[i] = 0.0f;
  }
  const Blocks blocks(scope.NLOC);
  // Every pair of a reservoir counts; a station's only with a positive
  // observed value.
  alignas(32) int32_t every_pair[kMaxLocations] = {};
  for (int32_t i = scope.NFLOW < 0 ? 0 : scope.NFLOW; i < blocks.end; ++i) every_pair[i] = -1;

  for_each_block(store, blocks, 1, scope.NDATAPTS, [&](int32_t b, Floats a, Floats s, Ints inside) {
    const Ints taken = ((a > 0.0f) | load_lanes(every_pair + b)) & inside;
    const Floats d = s - a;
    count(t.NUMVALUES, b, taken);
    add(t.SUMACT, b, taken, a);
    add(t.SUMSIM, b, taken, s);
    add(t.SUMSA, b, taken, d);
    add(t.SUMSASQR, b, taken, d * d);
    add(t.SUMABSSA, b, taken, absolute(d));
  });
}

}  // namespace vetra
