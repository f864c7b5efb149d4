/*
 * Walks the store once, point by point, and tallies the simulated values of counted pairs that are
 * not finite or are codes for no value; the counts kept per location on the way then tell which
 * locations have no finite one at all.
 */
#include "store/simulated_checks.h"

#include <cmath>
#include <vector>

#include "store/pair_rule.h"

namespace vetra {

SimulatedFindings find_simulated_problems(const SeriesStore& store,
                                          const std::vector<int32_t>& locations, int32_t points,
                                          int32_t stations, bool marked, int32_t point_offset) {
  SimulatedFindings found;
  if (locations.empty() || points <= 0) return found;
  const size_t width = locations.size();
  // Per location: its counted pairs, and those with a finite simulated flow.
  std::vector<int64_t> counted(width, 0), finite(width, 0);
  for (int32_t j = 1; j <= points; ++j) {
    const float* act = store.act_row(j);
    const float* sim = store.sim_row(j);
    for (size_t k = 0; k < width; ++k) {
      const int32_t location = locations[k];
      const float a = act[location - 1], s = sim[location - 1];
      const bool reservoir = location > stations;
      if (!pair_counts(a, reservoir, marked)) continue;
      ++counted[k];
      if (std::isfinite(s)) {
        ++finite[k];
        // A code is itself finite, so a station holding nothing but -999 is tallied here and not
        // among the locations without a finite value. -Inf goes to not_finite instead.
        if (!reservoir && !marked && s <= kMissingCodeAtMost)
          found.codes.add(point_offset + j, location);
      } else {
        found.not_finite.add(point_offset + j, location);
      }
    }
  }
  for (size_t k = 0; k < width; ++k) {
    // A location with no counted pair is no finding: there was nothing to be finite.
    if (counted[k] == 0 || finite[k] > 0) continue;
    if (found.without_finite++ == 0) {
      found.first_without_finite = locations[k];
      found.first_without_finite_pairs = counted[k];
    }
  }
  return found;
}

}  // namespace vetra
