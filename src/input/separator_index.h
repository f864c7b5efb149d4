#pragma once
// The first stage of reading the values of a series record: where its
// commas (or, in a record of values separated by blanks, its blanks and
// tabs) and its end stand, found from bit masks 64 bytes at a time, so
// that every value between two of them can then be taken without waiting
// for the one before. Also notes how the record's first values are written
// (their decimals, blanks about the commas), which picks the scanner the
// values are tried with first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/padded_record.h"

namespace vetra {

// What separates the values of an index: commas (blanks about them are
// taken off each value), or single blanks and tabs.
enum class Separators { kCommas, kBlanks };

class SeparatorIndex {
 public:
  // Indexes from the separator at `from.begin()` on, until `wanted`
  // separators are found or the record's end is. May throw std::bad_alloc.
  void build(PaddedRecord from, size_t wanted, Separators separators);
  // Moves on to the separator at `p`; false when `p` lies beyond what the
  // index holds or is not a separator of it.
  bool reaches(const char* p);

  // The separators from the next one on: count() offsets from the start of
  // base(), the record from the comma the index began at.
  PaddedRecord base() const { return base_; }
  const uint32_t* next() const { return offsets_.data() + next_; }
  size_t count() const { return found_ - next_; }
  // Moves on past `taken` values; returns the separator before the next.
  const char* advance(size_t taken) {
    next_ += taken;
    return base_.begin() + offsets_[next_];
  }

  int decimals() const { return decimals_; }         // of the first values; 0 without a point
  bool long_values() const { return long_values_; }  // the first value has more than 8 characters
  bool spaced() const { return spaced_; }            // blanks next to the first commas
  // Minus signs among the first values: a file of values of either sign.
  bool mixed_signs() const { return mixed_signs_; }

 private:
  std::vector<uint32_t> offsets_;
  PaddedRecord base_;
  size_t found_ = 0;
  size_t next_ = 0;
  int decimals_ = 0;
  bool long_values_ = false;
  bool spaced_ = false;
  bool mixed_signs_ = false;
};

}  // namespace vetra
