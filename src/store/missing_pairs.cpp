#include "store/missing_pairs.h"

#include <cmath>
#include <limits>

namespace vetra {

void mark_missing_pairs(SeriesStore& store, const MissingRule& rule, int32_t locations,
                        int32_t points) {
  if (rule.legacy()) return;
  constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
  const bool by_value = rule.kind == MissingRule::Kind::kValue;
  const float value = rule.value_float;
  for (int32_t j = 1; j <= points; ++j) {
    float* act = store.act_row(j);
    float* sim = store.sim_row(j);
    for (int32_t i = 0; i < locations; ++i) {
      const bool sim_missing = std::isnan(sim[i]) || (by_value && sim[i] == value);
      if (sim_missing || (by_value && act[i] == value)) act[i] = kMissing;
      if (sim_missing) sim[i] = kMissing;
    }
  }
}

}  // namespace vetra
