#include "input/free_form_reader.h"

#include "input/number_forms.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

// Character classes of the scanner.
enum : unsigned char { kOther = 0, kBlank = 1, kComma = 2, kSlash = 3, kRecordEnd = 4 };

struct ClassTable {
  unsigned char of[256] = {};
  constexpr ClassTable() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>(',')] = kComma;
    of[static_cast<unsigned char>('/')] = kSlash;
    of[static_cast<unsigned char>('\n')] = kRecordEnd;
  }
};
constexpr ClassTable kClass;

inline unsigned char class_of(char c) { return kClass.of[static_cast<unsigned char>(c)]; }

// The first character of an undelimited value; the value of a repeat may be
// a quoted text ('y').
char first_character(std::string_view token) {
  if (token.empty()) return ' ';
  const char c = token[0];
  if ((c != '\'' && c != '"') || token.size() < 2) return c;
  if (token[1] != c) return token[1];
  return token.size() >= 3 && token[2] == c ? c : ' ';
}

}  // namespace

std::string_view describe_status(int32_t status) {
  switch (status) {
    case read_status::kOk:
      return "no error";
    case read_status::kEnd:
      return "end of input";
    case read_status::kNotInteger:
      return "a value is not an integer";
    case read_status::kIntegerRange:
      return "an integer does not fit 32 bits";
    case read_status::kNotReal:
      return "a value is not a real number";
    case read_status::kBadRepeat:
      return "a repeat count is not a positive integer";
    case read_status::kCannotOpen:
      return "cannot open";
    default:
      return "read error";
  }
}

void FreeFormReader::begin() {
  have_record_ = false;
  after_comma_ = true;
  over_ = false;
  status_ = read_status::kOk;
  repeats_left_ = 0;
  if (source_.at_end()) {
    over_ = true;
    status_ = source_.error_number() != 0 ? read_status::kInputError : read_status::kEnd;
  }
}

int32_t FreeFormReader::end() {
  have_record_ = false;
  repeats_left_ = 0;
  over_ = true;
  return status_;
}

bool FreeFormReader::fetch_record() {
  std::string_view record;
  switch (source_.next_record(record)) {
    case RecordSource::Next::kRecord:
      p_ = record.data();
      e_ = record.data() + record.size();
      have_record_ = true;
      return true;
    case RecordSource::Next::kEnd:
      status_ = read_status::kEnd;
      break;
    case RecordSource::Next::kError:
      status_ = read_status::kInputError;
      break;
  }
  over_ = true;
  return false;
}

FreeFormReader::Got FreeFormReader::next_value() {
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeat_is_null_ ? Got::kNull : Got::kValue;
  }
  for (;;) {
    if (!have_record_ && !fetch_record()) return Got::kDone;
    const char* p = p_;
    while (class_of(*p) == kBlank) ++p;
    switch (class_of(*p)) {
      case kRecordEnd:  // like a blank: go on with the next record
        have_record_ = false;
        continue;
      case kComma:
        p_ = p + 1;
        if (after_comma_) return Got::kNull;
        after_comma_ = true;
        continue;
      case kSlash:
        over_ = true;
        return Got::kDone;
      default:
        break;
    }
    after_comma_ = false;
    if (*p == '\'' || *p == '"') {
      // A quoted value ends at its closing delimiter (a doubled one stands
      // for itself) or at the end of the record.
      const char delimiter = *p++;
      quoted_first_ = ' ';
      bool first = true;
      while (p < e_) {
        if (*p == delimiter) {
          if (p + 1 < e_ && p[1] == delimiter) {
            if (first) quoted_first_ = delimiter;
            first = false;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        if (first) quoted_first_ = *p;
        first = false;
        ++p;
      }
      p_ = p;
      return Got::kQuoted;
    }
    const char* start = p;
    while (class_of(*p) == kOther) ++p;
    p_ = p;
    token_ = std::string_view(start, p - start);
    // A repeat count: digits and a star.
    size_t star = 0;
    while (star < token_.size() && token_[star] >= '0' && token_[star] <= '9') ++star;
    if (star > 0 && star < token_.size() && token_[star] == '*') {
      uint64_t count = 0;
      for (size_t k = 0; k < star; ++k) {
        count = count * 10 + static_cast<uint64_t>(token_[k] - '0');
        if (count > (uint64_t{1} << 40)) count = uint64_t{1} << 40;  // far more than any read needs
      }
      if (count == 0) {
        status_ = read_status::kBadRepeat;
        over_ = true;
        return Got::kDone;
      }
      token_ = token_.substr(star + 1);
      repeat_is_null_ = token_.empty();
      repeats_left_ = count - 1;
      return repeat_is_null_ ? Got::kNull : Got::kValue;
    }
    return Got::kValue;
  }
}

int32_t FreeFormReader::integer(int32_t& target) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
      return status_;
    case Got::kNull:
      return status_;
    case Got::kQuoted:
      status_ = read_status::kNotInteger;
      break;
    case Got::kValue: {
      FormResult result = parse_integer(token_, target);
      if (result == FormResult::kOk) return status_;
      status_ =
          result == FormResult::kOutOfRange ? read_status::kIntegerRange : read_status::kNotInteger;
      break;
    }
  }
  over_ = true;
  return status_;
}

int32_t FreeFormReader::real_general(float& target) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
    case Got::kNull:
      return status_;
    case Got::kQuoted:
      status_ = read_status::kNotReal;
      break;
    case Got::kValue:
      if (parse_real(token_, target) == FormResult::kOk) return status_;
      status_ = read_status::kNotReal;
      break;
  }
  over_ = true;
  return status_;
}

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

}  // namespace

int32_t FreeFormReader::real_pairs(float* act, float* sim, int32_t pairs) {
  const int32_t total = 2 * pairs;
  int32_t done = 0;
  auto target = [&](int32_t k) -> float& { return (k & 1) ? sim[k >> 1] : act[k >> 1]; };
  while (done < total && !over_) {
    if (repeats_left_ == 0 && have_record_) {
      const char* p = p_;
      bool after_comma = after_comma_;
      // Values separated by single commas: the separators come from a bit
      // mask, so finding the next value does not wait for the parse of this
      // one. p stands on the comma before the value.
      if (!after_comma && *p == ',') {
        const char* base = p + 1;
        uint64_t separators = separator_mask(base);
        for (; done < total; ++done) {
          while (separators == 0) {
            base += 64;
            separators = separator_mask(base);
          }
          const char* separator = base + __builtin_ctzll(separators);
          const char* q = p + 1;
          float value;
          if (!plain_real::scan(q, value) || q != separator) break;
          target(done) = value;
          separators &= separators - 1;
          p = separator;
          if (*separator == '\n') {
            ++done;
            break;
          }
        }
      }
      // Plain values with blanks about the separators.
      for (; done < total; ++done) {
        const char* q = p;
        while (*q == ' ') ++q;
        if (*q == ',') {
          if (after_comma) break;
          ++q;
          while (*q == ' ') ++q;
        }
        if (!plain_real::scan(q, target(done))) break;
        p = q;
        after_comma = false;
      }
      p_ = p;
      after_comma_ = after_comma;
      if (done == total) break;
    }
    real_general(target(done));
    ++done;
  }
  return status_;
}

int32_t FreeFormReader::text(char& target) {
  if (over_) return status_;
  switch (next_value()) {
    case Got::kDone:
    case Got::kNull:
      break;
    case Got::kQuoted:
      target = quoted_first_;
      break;
    case Got::kValue:
      target = first_character(token_);
      break;
  }
  return status_;
}

}  // namespace vetra
