/*
 * Finds the locations whose values all keep to one fixed number of decimals. line_decimals takes
 * that number from a line, count_into sets up a read's targets before a record, and take_record
 * afterwards clears the flags of values that fail. Flags only go from 1 to 0, so add can merge
 * reads in any order.
 */
#include "input/fixed_forms.h"

#include <algorithm>

#include "store/fixed_decimals.h"
#include "store/written_values.h"

namespace vetra {

int32_t line_decimals(std::string_view line) {
  const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == ';'; };
  size_t p = 0;
  while (p < line.size() && separator(line[p])) ++p;
  while (p < line.size() && !separator(line[p])) ++p;  // the leading field
  int32_t most = 0;
  while (p < line.size()) {
    if (line[p] != '.') {
      ++p;
      continue;
    }
    const size_t point = p++;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
    // For 2.50 at the start, the point is at 1 and p stops at 4, giving 2.
    most = std::max(most, static_cast<int32_t>(p - point - 1));
  }
  return most <= kMostFixedDecimals ? most : 0;
}

void FixedForms::count_into(PairTargets& to, RecordCounts& count) const {
  // Reset even when nothing will be counted, so no earlier record's count remains. The targets
  // keep pointers into `count`, which must outlive the read.
  count = RecordCounts{};
  if (decimals <= 0 || to.act_written == nullptr) return;
  to.fixed_count = &count.fixed;
  to.slot_count = &count.slots;
  to.fixed_decimals = decimals;
}

void FixedForms::take_record(const PairTargets& to, const RecordCounts& count) {
  const size_t pairs = fixed.size() / 2;
  // Nothing fixed, or every value counted.
  if (decimals <= 0 || count.fixed == 2 * pairs) return;
  for (size_t l = 0; l < pairs; ++l) {
    const double act = written_double(to.act_written[l], to.act[l], decimals);
    const double sim = written_double(to.sim_written[l], to.sim[l], decimals);
    fixed[2 * l] &= stands_for(to.act[l], act, decimals);
    fixed[2 * l + 1] &= stands_for(to.sim[l], sim, decimals);
  }
}

void FixedForms::add(const FixedForms& other) {
  // Flags found for other decimals or another number of locations cannot be combined, so no
  // location stays fixed.
  if (other.decimals != decimals || other.fixed.size() != fixed.size()) {
    std::fill(fixed.begin(), fixed.end(), 0);
    return;
  }
  for (size_t c = 0; c < fixed.size(); ++c) fixed[c] &= other.fixed[c];
}

std::vector<int8_t> FixedForms::location_decimals() const {
  std::vector<int8_t> result(fixed.size() / 2, 0);
  if (decimals <= 0) return result;
  // One failing column, observed or simulated, leaves the location at 0.
  for (size_t l = 0; l < result.size(); ++l)
    if (fixed[2 * l] && fixed[2 * l + 1]) result[l] = static_cast<int8_t>(decimals);
  return result;
}

}  // namespace vetra
