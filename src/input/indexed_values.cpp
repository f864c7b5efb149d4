#include "input/indexed_values.h"

#include <string_view>

#include "input/decimal_scan.h"
#include "input/decimal_to_double.h"
#include "input/decimal_to_float.h"
#include "input/number_forms.h"
#include "store/fixed_decimals.h"
#include "store/written_values.h"

namespace vetra {
namespace {

// The double of a value the single was taken from by `scanned`, where the
// values as written are kept (`written` not null).
[[gnu::always_inline]] inline void put_written(const ScannedDecimal& scanned, PaddedRecord value,
                                               double* written) {
  if (written != nullptr && !to_double_exact(scanned, *written))
    *written = written_value(scanned, value.text());
}

// A value of another real form that fills `value` alone: no blank, slash,
// quote or repeat star in it. False, with the targets unchanged, for
// anything else, which the general path then takes.
[[gnu::noinline]] bool take_other(PaddedRecord value, float& target, double* written) {
  if (value.empty()) return false;
  ScannedDecimal scanned;
  if (scan_long(value, scanned) && scanned.end == value.end() && to_float(scanned, target)) {
    put_written(scanned, value, written);
    return true;
  }
  for (char c : value.text())
    if (c == ' ' || c == '\t' || c == '/' || c == '*' || c == '\'' || c == '"') return false;
  if (written == nullptr) return parse_real_general(value.text(), target) == FormResult::kOk;
  float single;
  double exact;
  if (parse_real_general(value.text(), single) != FormResult::kOk ||
      parse_real_general(value.text(), exact) != FormResult::kOk)
    return false;
  target = single;
  *written = exact;
  return true;
}

// A value of the longer decimal forms (up to 19 digits, an exponent) that
// fills `value` alone.
[[gnu::always_inline]] inline bool take_long(PaddedRecord value, float& target, double* written) {
  ScannedDecimal scanned;
  if (!(scan_long(value, scanned) && scanned.end == value.end() && to_float(scanned, target)))
    return false;
  put_written(scanned, value, written);
  return true;
}

// The file's values are longer than the short scanners take.
constexpr int kLongValues = -1;

// The least significand of `decimals` decimals that, written with
// `counted` decimals, is 2^23 or more (0 when there are more decimals than
// counted).
inline uint64_t counted_limit(int32_t decimals, int32_t counted) {
  if (decimals < 0 || decimals > counted || counted > kMostFixedDecimals) return 0;
  return ((uint64_t{1} << 23) - 1) / static_cast<uint64_t>(kFixedPowersOfTen[counted - decimals]) +
         1;
}

// Takes the values between successive separators, offsets[k] and
// offsets[k + 1] enclosing value k. F: the number of decimals the file
// writes its values with, tried first (0: none known; kLongValues: values of
// more than 8 characters, tried first with the long scanner); kSpaced: the
// file writes blanks about its commas; kMixedSigns: its values have signs in
// any order (see scan_fixed); kWritten: the doubles of the values as written
// are kept too, in act_written and sim_written; kCounted: the values that,
// written with `decimals` decimals, have a significand below 2^23 are
// counted, in *count (null unless kCounted).
template <int F, bool kSpaced, bool kMixedSigns, bool kWritten, bool kCounted>
size_t take_values(const SeparatorIndex& index, int32_t& done, int32_t total, float* act,
                   float* sim, double* act_written, double* sim_written, uint32_t* count,
                   uint32_t* slots, int32_t decimals) {
  const PaddedRecord record = index.base();
  const char* base = record.begin();
  const uint32_t* offsets = index.next();
  const size_t found = index.count();
  const uint64_t fixed_limit = kCounted && F > 0 ? counted_limit(F, decimals) : 0;
  uint32_t counted = 0;
  uint32_t slotted = 0;  // of the counted values, those that took a slot
  // Value k: between the separators at[0] and at[1], at = offsets + k.
  // `written`: where the value's double goes; null unless kWritten.
  uint32_t* const counted_at = &counted;
  uint32_t* const slotted_at = &slotted;
  auto take = [=](const uint32_t* at, float& target, double* written)
      __attribute__((always_inline)) {
    uint32_t before = at[0];
    uint32_t after = at[1];
    if constexpr (kSpaced) {
      // Blanks about a comma belong to the separator.
      while (base[before + 1] == ' ') ++before;
      while (after > before + 1 && base[after - 1] == ' ') --after;
    }
    const PaddedRecord value = record.between(base + before + 1, base + after);
    ScannedDecimal scanned;
    if constexpr (F > 0) {
      if (scan_fixed<F, kMixedSigns>(value, scanned) &&
          to_float_exact<kMixedSigns>(scanned, target)) {
        if constexpr (kCounted) {
          // A value its single gives back leaves its slot alone.
          const bool fixed = scanned.significand < fixed_limit;
          *counted_at += fixed;
          if (!fixed || written_needs_slot(target)) {
            put_written(scanned, value, written);
            *slotted_at += fixed;
          }
        } else if constexpr (kWritten) {
          put_written(scanned, value, written);
        }
        return true;
      }
    }
    if constexpr (F == kLongValues) {
      if (take_long(value, target, written)) return true;
    }
    if (take_short_form(value, target, scanned)) {
      if constexpr (kCounted) {
        const bool fixed = scanned.significand < counted_limit(-scanned.exponent, decimals);
        *counted_at += fixed;
        if (!fixed || written_needs_slot(target)) {
          put_written(scanned, value, written);
          *slotted_at += fixed;
        }
      } else if constexpr (kWritten) {
        put_written(scanned, value, written);
      }
      return true;
    }
    return take_other(value, target, written);
  };
  // The double of target k of the read, when they are kept.
  const auto written_of = [act_written, sim_written](bool simulated, size_t location) {
    if constexpr (kWritten) {
      return (simulated ? sim_written : act_written) + location;
    } else {
      (void)act_written;  // captured for the kept doubles only
      (void)sim_written;
      return static_cast<double*>(nullptr);
    }
  };
  // The count and the targets stay in locals, so that nothing the loops
  // keep has to be reloaded after a store through a target (or `done`).
  int32_t taken_to = done;
  size_t k = 0;
  if ((taken_to & 1) != 0 && k + 1 < found &&
      take(offsets + k, sim[taken_to >> 1], written_of(true, static_cast<size_t>(taken_to >> 1))))
    ++k, ++taken_to;
  if ((taken_to & 1) == 0) {
    // Observed and simulated value of one location at a time: as many pairs
    // as both the separators (two after the pair's first) and the targets allow.
    const size_t by_separators = found > k + 1 ? (found - k - 1) / 2 : 0;
    const size_t location = static_cast<size_t>(taken_to >> 1);
    const size_t locations = total > 0 ? static_cast<size_t>(total >> 1) : 0;
    const size_t by_targets = locations > location ? locations - location : 0;
    const size_t pairs = by_separators < by_targets ? by_separators : by_targets;
    float* const act_end = act + location + pairs;
    float* a = act + location;
    float* s = sim + location;
    const uint32_t* at = offsets + k;
    int32_t half = 0;  // 1 when the loop stops after a location's observed value
    for (; a != act_end; ++a, ++s, at += 2) {
      const size_t l = static_cast<size_t>(a - act);
      if (!take(at, *a, written_of(false, l))) break;
      if (!take(at + 1, *s, written_of(true, l))) {
        half = 1;
        break;
      }
    }
    k = static_cast<size_t>(at - offsets) + static_cast<size_t>(half);
    taken_to = static_cast<int32_t>(2 * static_cast<size_t>(a - act)) + half;
  }
  for (; k + 1 < found && taken_to < total; ++k, ++taken_to) {
    const bool simulated = (taken_to & 1) != 0;
    const size_t l = static_cast<size_t>(taken_to >> 1);
    if (!take(offsets + k, simulated ? sim[l] : act[l], written_of(simulated, l))) break;
  }
  done = taken_to;
  if constexpr (kCounted) {
    *count += counted;
    if (slots != nullptr) *slots += slotted;
  }
  return k;
}

template <int F, bool kWritten, bool kCounted>
size_t take_values(const SeparatorIndex& index, int32_t& done, int32_t total,
                   const PairTargets& to) {
  const int32_t decimals = to.fixed_decimals;
  uint32_t* const count = kCounted ? to.fixed_count : nullptr;
  uint32_t* const slots = kCounted ? to.slot_count : nullptr;
  const auto take = [&]<bool kSpaced, bool kMixedSigns>() {
    return take_values<F, kSpaced, kMixedSigns, kWritten, kCounted>(
        index, done, total, to.act, to.sim, to.act_written, to.sim_written, count, slots, decimals);
  };
  if (F > 0 && index.mixed_signs())
    return index.spaced() ? take.template operator()<true, true>()
                          : take.template operator()<false, true>();
  return index.spaced() ? take.template operator()<true, false>()
                        : take.template operator()<false, false>();
}

template <bool kWritten, bool kCounted>
size_t take_values(const SeparatorIndex& index, int32_t& done, int32_t total,
                   const PairTargets& to) {
  if (index.long_values())
    return take_values<kLongValues, kWritten, kCounted>(index, done, total, to);
  switch (index.decimals()) {
    case 1:
      return take_values<1, kWritten, kCounted>(index, done, total, to);
    case 2:
      return take_values<2, kWritten, kCounted>(index, done, total, to);
    case 3:
      return take_values<3, kWritten, kCounted>(index, done, total, to);
    case 4:
      return take_values<4, kWritten, kCounted>(index, done, total, to);
    default:
      return take_values<0, kWritten, kCounted>(index, done, total, to);
  }
}

}  // namespace

size_t take_indexed_values(const SeparatorIndex& index, int32_t& done, int32_t total,
                           const PairTargets& to) {
  if (to.act_written == nullptr) return take_values<false, false>(index, done, total, to);
  return to.fixed_count != nullptr ? take_values<true, true>(index, done, total, to)
                                   : take_values<true, false>(index, done, total, to);
}

}  // namespace vetra
