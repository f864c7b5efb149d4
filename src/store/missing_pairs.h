#pragma once
// Marks the missing pairs of a run that is given a missing-value rule other
// than the legacy one: a pair with a missing observed or simulated value
// gets a NaN observed value, and a simulated value that is the rule's
// missing value becomes NaN, so that figures show a gap there.

#include <cstdint>

#include "store/pair_rule.h"
#include "store/series_store.h"

namespace vetra {

// Over locations 1..locations and points 1..points; nothing by the legacy
// rule.
void mark_missing_pairs(SeriesStore& store, const MissingRule& rule, int32_t locations,
                        int32_t points);

}  // namespace vetra
