#pragma once
// Which pairs of a location count. By the legacy rule: at a station the
// pairs whose observed value is above 0.0 (0.0 and below stand for a missing
// observation, and a NaN is not above 0.0); at a reservoir every pair. A run
// may be given another rule for what is missing (MissingRule): the store's
// missing pairs are then marked once read (mark_missing_pairs), and a pair
// counts wherever its observed value is not NaN, at stations and reservoirs
// alike. Every statistic, fit and figure takes its pairs by this rule.

#include <cstdint>

namespace vetra {

// What stands for a missing value.
struct MissingRule {
  enum class Kind {
    kLegacy,  // an observed value of 0.0 or below at a station
    kNaN,     // a NaN (NA, an empty field or a null in the files) only
    kValue,   // `value`, and NaN
  };
  Kind kind = Kind::kLegacy;
  double value = 0.0;       // for kValue, as written
  float value_float = 0.f;  // its nearest single
  bool legacy() const { return kind == Kind::kLegacy; }
};

// `marked`: the run's missing pairs are marked (a rule other than the legacy
// one).
inline bool pair_counts(float observed, bool reservoir, bool marked = false) {
  return marked ? observed == observed : reservoir || observed > 0.0f;
}

// The same lane by lane: `Values` a vector of observed values, `Mask` the
// matching vector of integers; `every` all ones at the lanes whose pairs all
// count (a reservoir's, by the legacy rule), `marked` all ones in every lane
// when the missing pairs are marked. All ones where the pair counts.
template <typename Values, typename Mask>
inline Mask pair_counts(Values observed, Mask every, Mask marked = Mask{}) {
  return (observed > Values{}) | every | ((observed == observed) & marked);
}

// Whether every pair of a location counts whatever its values (a reservoir,
// by the legacy rule).
inline bool every_pair_counts(bool reservoir, bool marked) { return reservoir && !marked; }

}  // namespace vetra
