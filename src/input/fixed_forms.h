#pragma once
// Which locations of a series file have values of one fixed form, whose
// singles stand for their doubles (store/fixed_decimals.h): every value of
// every record read either counted as of such a form while it was scanned
// (PairTargets::fixed_count) or, in a record some of whose values were not,
// checked against its double. The decimals are the most that a value of
// the file's first data record has, whichever reader reads it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input/indexed_values.h"

namespace vetra {

// The most decimals of a value of a record's line after its leading field
// (0 when more than store/fixed_decimals.h allows).
int32_t line_decimals(std::string_view line);
// The most of a file's first line that tells its decimals: as much as a
// chunk reads of a line.
constexpr size_t kFirstLineMost = size_t{1} << 20;

// What the read of one record counted (FixedForms::count_into): the values
// of a fixed form, and of those the ones that still took a slot of the
// doubles.
struct RecordCounts {
  uint32_t fixed = 0;
  uint32_t slots = 0;
  // Whether no value of the record's `pairs` took a slot: every one was
  // counted and none took one.
  bool slot_free(int32_t pairs) const {
    return pairs > 0 && fixed == 2 * static_cast<uint32_t>(pairs) && slots == 0;
  }
};

// What the reads of a file found so far: the decimals (0: none to count),
// and for each of its locations (observed, simulated) whether every value
// read stands for its double as of them.
struct FixedForms {
  int32_t decimals = 0;
  std::vector<uint8_t> fixed;

  FixedForms() = default;
  // Without decimals (0) no location is fixed.
  FixedForms(int32_t decimals, int32_t pairs)
      : decimals(decimals),
        fixed(2 * static_cast<size_t>(pairs > 0 ? pairs : 0), decimals > 0 ? 1 : 0) {}
  // The targets of a read count its values of the fixed forms into `count`.
  void count_into(PairTargets& to, RecordCounts& count) const;
  // After the read of one record into `to` (which holds the doubles): its
  // values checked unless `count` (from count_into) says each was of a
  // fixed form.
  void take_record(const PairTargets& to, const RecordCounts& count);
  // With those of reads of other records.
  void add(const FixedForms& other);
  // The decimals of each location, 0 where they do not hold.
  std::vector<int8_t> location_decimals() const;
};

}  // namespace vetra
