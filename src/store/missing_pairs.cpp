/*
 * Turns the text of a missing-value rule into a MissingRule, and by that rule rewrites a filled
 * store in place so that its missing pairs carry NaN. The marking comes after the reads and before
 * pair_counts() is asked with `marked` true. Where the store keeps doubles as written, their slots
 * get the same NaNs as the singles.
 */
#include "store/missing_pairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vetra {

std::optional<MissingRule> missing_rule(std::string_view text) {
  auto is = [text](std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                    [](char a, char b) { return (a | 0x20) == b; });
  };
  using Kind = MissingRule::Kind;
  if (is("legacy")) return MissingRule{};
  if (is("nan")) return MissingRule{Kind::kNaN};
  // A finite decimal number, as a file would write it.
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no leading plus sign, so one is stepped over.
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  float value_float = 0.0f;
  const auto as_double = std::from_chars(first, last, value, std::chars_format::general);
  const auto as_float = std::from_chars(first, last, value_float, std::chars_format::general);
  // The number must use up the whole text and fit both types: 12x stops short of the end, and 1e39
  // is finite as a double but beyond the range of a single.
  if (first == last || as_double.ec != std::errc() || as_double.ptr != last ||
      as_float.ec != std::errc() || !std::isfinite(value))
    return std::nullopt;
  return MissingRule{Kind::kValue, value, value_float};
}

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
    // The row is marked as holding slots once a NaN is written to them.
    double* act_written = written ? store.act_slot_row(j) : nullptr;
    double* sim_written = written ? store.sim_slot_row(j) : nullptr;
    bool slots = false;
    for (int32_t i = 0; i < locations; ++i) {
      const bool sim_missing = std::isnan(sim[i]) || (by_value && sim[i] == value);
      // A missing simulated value takes the observed one with it, but not the other way round: by
      // the rule -999, observed 3.0 with simulated -999 becomes NaN in both, while observed -999
      // with simulated 12.5 keeps the 12.5.
      if (sim_missing || (by_value && act[i] == value)) {
        act[i] = kMissing;
        if (written) act_written[i] = std::numeric_limits<double>::quiet_NaN();
        slots = true;
      }
      if (sim_missing) {
        sim[i] = kMissing;
        if (written) sim_written[i] = std::numeric_limits<double>::quiet_NaN();
        slots = true;
      }
    }
    if (j > station_points) {
      for (int32_t i = 0; i < std::min(stations, locations); ++i) {
        act[i] = sim[i] = kMissing;
        if (written) act_written[i] = sim_written[i] = std::numeric_limits<double>::quiet_NaN();
        slots = true;
      }
    }
    // act_written() and sim_written() take the slot as 0.0 in an unmarked row, so the NaNs would
    // go unseen.
    if (written && slots) store.mark_slots(j);
  }
}

}  // namespace vetra
