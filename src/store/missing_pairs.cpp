#include "store/missing_pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vetra {

void mark_missing_pairs(SeriesStore& store, const MissingRule& rule, int32_t locations,
                        int32_t points, int32_t stations, int32_t station_points) {
  if (rule.legacy()) return;
  constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
  const bool by_value = rule.kind == MissingRule::Kind::kValue;
  const float value = rule.value_float;
  // The singles decide, for the values as written too, where the store
  // keeps them: both always stand for the same pairs.
  const bool written = store.keeps_written_values();
  for (int32_t j = 1; j <= points; ++j) {
    float* act = store.act_row(j);
    float* sim = store.sim_row(j);
    double* act_written = written ? store.act_written_row(j) : nullptr;
    double* sim_written = written ? store.sim_written_row(j) : nullptr;
    for (int32_t i = 0; i < locations; ++i) {
      const bool sim_missing = std::isnan(sim[i]) || (by_value && sim[i] == value);
      if (sim_missing || (by_value && act[i] == value)) {
        act[i] = kMissing;
        if (written) act_written[i] = std::numeric_limits<double>::quiet_NaN();
      }
      if (sim_missing) {
        sim[i] = kMissing;
        if (written) sim_written[i] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    if (j <= station_points) continue;
    for (int32_t i = 0; i < std::min(stations, locations); ++i) {
      act[i] = sim[i] = kMissing;
      if (written) act_written[i] = sim_written[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

}  // namespace vetra
