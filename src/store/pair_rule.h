#pragma once
// Which pairs of a location count: at a station the pairs whose observed
// value is above 0.0 (0.0 and below stand for a missing observation, and a
// NaN is not above 0.0); at a reservoir every pair. Every statistic, fit and
// figure takes its pairs by this rule.

namespace vetra {

inline bool pair_counts(float observed, bool reservoir) { return reservoir || observed > 0.0f; }

// The same lane by lane: `Values` a vector of observed values, `Mask` the
// matching vector of integers, all ones at a reservoir's lanes. All ones
// where the pair counts.
template <typename Values, typename Mask>
inline Mask pair_counts(Values observed, Mask reservoir) {
  return (observed > Values{}) | reservoir;
}

}  // namespace vetra
