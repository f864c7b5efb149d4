#pragma once
// Marks the missing pairs of a run that is given a missing-value rule other
// than the legacy one: a pair with a missing observed or simulated value
// gets a NaN observed value, and a simulated value that is the rule's
// missing value becomes NaN, so that figures show a gap there.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/pair_rule.h"
#include "store/series_store.h"

namespace vetra {

// The rule of --missing: legacy, nan (either in any case) or a finite
// decimal number as a file would write it (its double and its nearest
// single, each rounded once from the text); nothing for any other text.
std::optional<MissingRule> missing_rule(std::string_view text);

// Over locations 1..locations and points 1..points; nothing by the legacy
// rule. The points of stations 1..stations after the `station_points`
// records hyq.csv held (resin.csv held more) are no pairs at all: they are
// missing, not flows of 0.0.
void mark_missing_pairs(SeriesStore& store, const MissingRule& rule, int32_t locations,
                        int32_t points, int32_t stations, int32_t station_points);

}  // namespace vetra
