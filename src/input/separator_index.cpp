#include "input/separator_index.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

// Bit k is set when p[k] is a comma or a record end, for k < 64.
inline uint64_t separator_mask(const char* p) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i record_end = _mm_set1_epi8('\n');
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, record_end));
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k)
    if (p[k] == ',' || p[k] == '\n') mask |= uint64_t{1} << k;
  return mask;
#endif
}

// The number of digits after the point of [begin, end); 0 when there is none.
inline int fraction_digits(const char* begin, const char* end) {
  for (const char* c = end; c > begin; --c)
    if (c[-1] == '.') return static_cast<int>(end - c);
  return 0;
}

}  // namespace

void SeparatorIndex::build(PaddedRecord from, size_t wanted) {
  // The masks read up to 63 bytes past the record's end, within its padding.
  static_assert(PaddedRecord::kPaddingBehind >= 64);
  if (offsets_.size() < wanted + 64) offsets_.resize(wanted + 64);
  uint32_t* offsets = offsets_.data();
  const char* p = from.begin();
  const size_t record_end = from.size();
  size_t found = 0;
  for (size_t offset = 0; found < wanted; offset += 64) {
    uint64_t mask = separator_mask(p + offset);
    const size_t last = record_end - offset;  // the record end, if in this block
    if (last < 64) mask &= last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
    while (mask != 0) {
      offsets[found++] = static_cast<uint32_t>(offset + __builtin_ctzll(mask));
      mask &= mask - 1;
    }
    if (last < 64) break;
  }
  base_ = from;
  found_ = found;
  next_ = 0;
  // Files are mostly written with one number of decimals: take it from the
  // first value and look for the point there first.
  decimals_ = fraction_digits(p + 1, p + offsets[1]);
  if (found > 2)  // a missing value such as -1.0 may have fewer decimals
    decimals_ = std::max(decimals_, fraction_digits(p + offsets[1] + 1, p + offsets[2]));
  // Blanks after the first comma, or before the second (values aligned left).
  spaced_ = p[1] == ' ' || (found > 1 && p[offsets[1] - 1] == ' ');
}

bool SeparatorIndex::reaches(const char* p) {
  const size_t offset = static_cast<size_t>(p - base_.begin());
  while (next_ < found_ && offsets_[next_] < offset) ++next_;
  return next_ < found_ && offsets_[next_] == offset;
}

}  // namespace vetra
