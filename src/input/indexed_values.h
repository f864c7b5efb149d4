#pragma once
// The second stage of reading the values of a series record: each value
// between two separators of the index (separator_index.h) that is a real
// alone (no blank inside, no null, repeat or quote) is scanned and
// converted on its own, into the observed and simulated targets in turn.

#include <cstddef>
#include <cstdint>

#include "input/separator_index.h"

namespace vetra {

// Where the values of a series record go: the singles in act and sim and,
// when the values as written are kept (not null), their doubles in
// act_written and sim_written at the same places.
struct PairTargets {
  float* act = nullptr;
  float* sim = nullptr;
  double* act_written = nullptr;
  double* sim_written = nullptr;
  // Where the doubles are kept and this is given: *fixed_count counts the
  // values of the short decimal forms (no exponent) with at most
  // `fixed_decimals` decimals whose significand, written with
  // `fixed_decimals` decimals, is below 2^23 (store/fixed_decimals.h).
  uint32_t* fixed_count = nullptr;
  int32_t fixed_decimals = 0;
  // With fixed_count: *slot_count counts the values counted so that still
  // took a slot of the doubles (store/written_values.h).
  uint32_t* slot_count = nullptr;
};

// Fills target `done` on (target k is act[k / 2] when k is even, sim[k / 2]
// when odd, and the same of the doubles), from the index's next separator
// on, until a value is not a real alone, `total` targets are filled or the
// separators run out; the general path of the reader takes what is left.
// Returns the number of values taken; `done` moves on by as many. May throw
// std::bad_alloc (a long value is copied to be converted).
size_t take_indexed_values(const SeparatorIndex& index, int32_t& done, int32_t total,
                           const PairTargets& to);

}  // namespace vetra
