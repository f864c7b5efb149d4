#pragma once
// The ISO 8601 stamps a series record may lead with, in a run given
// options: a date 2011-07-01, or a date and time 2011-07-01T00:00,
// 2011-07-01T00:00:00, 2011-07-01 00:00 or 2011-07-01 00:00:00, quoted or
// not. A stamp is taken by its form alone (four digits, a dash, two, a dash,
// two, and the time as two digits, a colon, two, and maybe a colon and two):
// whether it names a real date (no month 13, no 30 February) is for the
// times to judge. Its digits and its layout are kept in a 64-bit code, 0
// standing for a record whose leading field is no such stamp.

#include <cstdint>
#include <string>

namespace vetra {

// A stamp's layout: the date alone, with hours and minutes, or with seconds
// too; and whether a blank (not a T) stands between the date and the time.
enum class StampLayout : int64_t { kDate = 1, kMinutes = 2, kSeconds = 3 };

struct StampFields {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  StampLayout layout = StampLayout::kDate;
  bool blank = false;
};

namespace leading_stamps {

// The digits yyyymmddhhmmss below 10^14, the layout from bit 56, the blank
// at bit 60.
constexpr int64_t kLayoutShift = 56;
constexpr int64_t kBlankBit = int64_t{1} << 60;
constexpr int64_t kDigitsMask = (int64_t{1} << 48) - 1;

inline int64_t digit_at(const char* p, int k) { return p[k] - '0'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool digits_at(const char* p, int first, int count) {
  for (int k = first; k < first + count; ++k)
    if (!is_digit(p[k])) return false;
  return true;
}
inline int64_t two(const char* p, int k) { return digit_at(p, k) * 10 + digit_at(p, k + 1); }

// Whether p[0..5) is HH:MM, and p[5..8) :SS.
inline bool minutes_at(const char* p) {
  return digits_at(p, 0, 2) && p[2] == ':' && digits_at(p, 3, 2);
}
inline bool seconds_at(const char* p) { return p[0] == ':' && digits_at(p, 1, 2); }

}  // namespace leading_stamps

// The code of a stamp's fields.
constexpr int64_t stamp_code(const StampFields& f) {
  const int64_t digits =
      ((((f.year * 100 + f.month) * 100 + f.day) * 100 + f.hour) * 100 + f.minute) * 100 + f.second;
  return digits | (static_cast<int64_t>(f.layout) << leading_stamps::kLayoutShift) |
         (f.blank ? leading_stamps::kBlankBit : 0);
}

// The fields of a code other than 0.
constexpr StampFields stamp_fields(int64_t code) {
  int64_t digits = code & leading_stamps::kDigitsMask;
  StampFields f;
  f.second = digits % 100, digits /= 100;
  f.minute = digits % 100, digits /= 100;
  f.hour = digits % 100, digits /= 100;
  f.day = digits % 100, digits /= 100;
  f.month = digits % 100, digits /= 100;
  f.year = digits;
  f.layout = static_cast<StampLayout>((code >> leading_stamps::kLayoutShift) & 7);
  f.blank = (code & leading_stamps::kBlankBit) != 0;
  return f;
}

// Scans a stamp at `p`, which a character that `ends` ends (one that cannot
// continue a value: a separator or the record's end). The character after
// it and the code, or nullptr when `p` holds no stamp. `p` must have 20
// readable characters or a character that is no digit, colon or dash before
// them (a record's padding).
template <typename Ends>
const char* scan_stamp(const char* p, int64_t& code, Ends&& ends) {
  using namespace leading_stamps;
  if (!digits_at(p, 0, 4) || p[4] != '-' || !digits_at(p, 5, 2) || p[7] != '-' ||
      !digits_at(p, 8, 2))
    return nullptr;
  StampFields f;
  f.year = two(p, 0) * 100 + two(p, 2);
  f.month = two(p, 5);
  f.day = two(p, 8);
  const char* q = p + 10;
  if (*q == 'T' && minutes_at(q + 1)) {
    ++q;
  } else if (*q == ' ' || *q == '\t') {
    // A blank, then the time: the two fields a blank-separated file holds.
    const char* t = q;
    while (*t == ' ' || *t == '\t') ++t;
    if (minutes_at(t) && (ends(t[5]) || (seconds_at(t + 5) && ends(t[8])))) {
      f.blank = true;
      q = t;
    }
  }
  if (q != p + 10) {
    f.hour = two(q, 0);
    f.minute = two(q, 3);
    f.layout = StampLayout::kMinutes;
    q += 5;
    if (seconds_at(q)) {
      f.second = two(q, 1);
      f.layout = StampLayout::kSeconds;
      q += 3;
    }
  }
  if (!ends(*q)) return nullptr;
  code = stamp_code(f);
  return q;
}

// A stamp as the record held it, a T or a blank before its time.
std::string stamp_text(int64_t code);

}  // namespace vetra
