#pragma once
// The doubles of the values as written are kept sparsely: a value whose
// single stands for its double (store/fixed_decimals.h), as of the
// decimals its file was read with, leaves its slot of the double tables
// untouched (zero: no memory is taken for a page no value was written to),
// and any other value has its double there, whose bits are never all zero
// (+0.0 reads as 0 from its single all the same; -0.0 and NaN have bits).
// A value's double is the slot where its bits are not zero, else what its
// single gives back.

#include <bit>
#include <cmath>
#include <cstdint>

#include "store/fixed_decimals.h"

namespace vetra {

// Whether a value whose single stands for its double as of its decimals
// still needs its slot: -0.0, whose single gives +0.0 back.
inline bool written_needs_slot(float single) { return single == 0.0f && std::signbit(single); }

// The double of a value: its slot, single and the decimals of its location
// (SeriesStore::written_decimals).
inline double written_double(double slot, float single, int32_t decimals) {
  return std::bit_cast<uint64_t>(slot) != 0 ? slot : fixed_double(single, decimals);
}

// The same, with 10^decimals given (SeriesStore::written_scales).
inline double written_double_scaled(double slot, float single, double scale) {
  return std::bit_cast<uint64_t>(slot) != 0
             ? slot
             : ((static_cast<double>(single) * scale + kRoundToInteger) - kRoundToInteger) / scale;
}

// The same of two neighbouring locations at once: `scales` holds 10^decimals
// of each (SeriesStore::written_scales).
typedef double WrittenPair __attribute__((vector_size(16)));
typedef int64_t WrittenBits __attribute__((vector_size(16)));
inline WrittenPair written_pair(WrittenPair slots, WrittenPair singles, WrittenPair scales) {
  const WrittenPair decoded = ((singles * scales + kRoundToInteger) - kRoundToInteger) / scales;
  const WrittenBits kept = reinterpret_cast<WrittenBits>(slots) != 0;
  return reinterpret_cast<WrittenPair>((reinterpret_cast<WrittenBits>(slots) & kept) |
                                       (reinterpret_cast<WrittenBits>(decoded) & ~kept));
}

}  // namespace vetra
