#include "input/separator_index.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

// Bit k is set when p[k] is a separator (a comma, or with kBlanks a blank or
// a tab) or a record end, for k < 64.
template <Separators kSeparators>
inline uint64_t separator_mask(const char* p) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i first = _mm_set1_epi8(kSeparators == Separators::kCommas ? ',' : ' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i record_end = _mm_set1_epi8('\n');
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, record_end));
    if constexpr (kSeparators == Separators::kBlanks)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, tab));
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    const bool separator =
        kSeparators == Separators::kCommas ? p[k] == ',' : p[k] == ' ' || p[k] == '\t';
    if (separator || p[k] == '\n') mask |= uint64_t{1} << k;
  }
  return mask;
#endif
}

// Notes the offsets from `p` of the separators up to `wanted` of them or the
// record end at offset `record_end`; returns how many.
template <Separators kSeparators>
size_t find_separators(const char* p, size_t record_end, size_t wanted, uint32_t* offsets) {
  size_t found = 0;
  for (size_t offset = 0; found < wanted; offset += 64) {
    uint64_t mask = separator_mask<kSeparators>(p + offset);
    const size_t last = record_end - offset;  // the record end, if in this block
    if (last < 64) mask &= last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
    while (mask != 0) {
      offsets[found++] = static_cast<uint32_t>(offset + __builtin_ctzll(mask));
      mask &= mask - 1;
    }
    if (last < 64) break;
  }
  return found;
}

// The number of digits after the point of [begin, end); 0 when there is none.
inline int fraction_digits(const char* begin, const char* end) {
  for (const char* c = end; c > begin; --c)
    if (c[-1] == '.') return static_cast<int>(end - c);
  return 0;
}

}  // namespace

void SeparatorIndex::build(PaddedRecord from, size_t wanted, Separators separators) {
  // The masks read up to 63 bytes past the record's end, within its padding.
  static_assert(PaddedRecord::kPaddingBehind >= 64);
  if (offsets_.size() < wanted + 64) offsets_.resize(wanted + 64);
  uint32_t* offsets = offsets_.data();
  const char* p = from.begin();
  const size_t found = separators == Separators::kCommas
                           ? find_separators<Separators::kCommas>(p, from.size(), wanted, offsets)
                           : find_separators<Separators::kBlanks>(p, from.size(), wanted, offsets);
  base_ = from;
  found_ = found;
  next_ = 0;
  // Files are mostly written with one number of decimals: take it from the
  // first value and look for the point there first.
  decimals_ = fraction_digits(p + 1, p + offsets[1]);
  if (found > 2)  // a missing value such as -1.0 may have fewer decimals
    decimals_ = std::max(decimals_, fraction_digits(p + offsets[1] + 1, p + offsets[2]));
  // Blanks after the first comma, or before the second (values aligned left).
  // Three minus signs in the first 64 bytes (some 8 values) tell a file of
  // both signs from one whose missing values are -1.0.
  int minus_signs = 0;
  for (size_t k = 0; k < std::min<size_t>(from.size(), 64); ++k) minus_signs += p[k] == '-';
  mixed_signs_ = minus_signs >= 3;
  // A sign and 8 characters are what the short scanners take.
  long_values_ = offsets[1] > 10 || (offsets[1] == 10 && p[1] != '-');
  spaced_ =
      separators == Separators::kCommas && (p[1] == ' ' || (found > 1 && p[offsets[1] - 1] == ' '));
}

bool SeparatorIndex::reaches(const char* p) {
  const size_t offset = static_cast<size_t>(p - base_.begin());
  while (next_ < found_ && offsets_[next_] < offset) ++next_;
  return next_ < found_ && offsets_[next_] == offset;
}

}  // namespace vetra
