/*
 * Turns the time stamps that lead data records, and dates given as text, into minutes since
 * 1970-01-01T00:00, and turns such minutes back into calendar fields and text. Both ways in end at
 * minutes_of, which checks the ranges of the fields, so integers and text are held to the same
 * calendar. A series is reduced to its first time and its step, which suffices because
 * times_of_stamps refuses a sequence with a gap or a repeat.
 */
#include "times/point_times.h"

#include <cstdio>

#include "common/civil_days.h"
#include "common/decimal_number.h"
#include "input/leading_stamps.h"

namespace vetra {
namespace {

// The inner call is qualified because this overload hides the one-argument function of the same
// name here.
void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  const CivilDate date = vetra::civil_from_days(z);
  y = date.year;
  m = date.month;
  d = date.day;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m has to be 1 to 12, as it indexes the table. February 2000 gives 29, February 1900 gives 28.
int64_t days_in_month(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// `count` decimal digits of `text` from `at` as a number, or -1.
int64_t digits(std::string_view text, size_t at, size_t count) {
  // A sign or a space is refused like any other non-digit, so a number read here is at least 0 and
  // -1 can stand for failure.
  if (at + count > text.size()) return -1;
  int64_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

int64_t interval_minutes(bool hourly) { return hourly ? 60 : 24 * 60; }

std::optional<int64_t> minutes_of(int64_t year, int64_t month, int64_t day, int64_t hour,
                                  int64_t minute) {
  // The month is tested before the day, so days_in_month is not reached with a month outside its
  // table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  // 1970-01-02T03:04 gives (1 * 24 + 3) * 60 + 4 = 1624.
  return (days_from_civil(year, month, day) * 24 + hour) * 60 + minute;
}

int64_t first_point_past_the_calendar(const PointTimes& times, int64_t points) {
  const int64_t end = *minutes_of(9999, 12, 31, 23, 59) + 1;  // 10000-01-01T00:00
  // With a positive step the times rise, so if the last point is before the end, no point is past
  // it.
  if (points < 1 || times.step <= 0 || times.at(points) < end) return 0;
  if (times.first >= end) return 1;
  // The division rounds up to the first step at or past the end. Daily points from
  // 9999-12-30T00:00 have 2880 minutes left: (2880 + 1439) / 1440 + 1 = 3, the point at
  // 10000-01-01.
  return (end - times.first + times.step - 1) / times.step + 1;
}

std::optional<int64_t> parse_iso_time(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int64_t year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  if (text.size() == 10) return minutes_of(year, month, day);
  if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
  // HH:MM, or HH:MM:SS with seconds 0.
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[13] != ':') return std::nullopt;
  const int64_t hour = digits(text, 11, 2), minute = digits(text, 14, 2);
  if (hour < 0 || minute < 0) return std::nullopt;
  // digits gives -1 for seconds that are no number, so this one comparison refuses those as well
  // as seconds other than 0.
  if (text.size() == 19 && (text[16] != ':' || digits(text, 17, 2) != 0)) return std::nullopt;
  return minutes_of(year, month, day, hour, minute);
}

std::optional<PointTimes> times_of_stamps(std::span<const int32_t> stamps, bool hourly,
                                          int64_t& broken_at) {
  return times_of_stamps(stamps, {}, hourly, broken_at);
}

std::optional<PointTimes> times_of_stamps(std::span<const int32_t> stamps,
                                          std::span<const int64_t> iso, bool hourly,
                                          int64_t& broken_at) {
  broken_at = 0;
  if (stamps.empty()) return std::nullopt;
  const int64_t step = interval_minutes(hourly);
  std::optional<int64_t> first;
  for (size_t k = 0; k < stamps.size(); ++k) {
    const int64_t stamp = stamps[k];
    std::optional<int64_t> time;
    // An ISO code takes precedence: if it gives no usable time, the integer of the same record is
    // not tried instead.
    if (k < iso.size() && iso[k] != 0) {
      const StampFields f = stamp_fields(iso[k]);
      if (f.second == 0 && !(hourly && f.layout == StampLayout::kDate))
        time = minutes_of(f.year, f.month, f.day, f.hour, f.minute);
    } else if (hourly && stamp >= 1000000000) {
      // 2011070113 splits into 2011, 7, 1 and hour 13.
      time = minutes_of(stamp / 1000000, stamp / 10000 % 100, stamp / 100 % 100, stamp % 100);
    } else if (!hourly && stamp >= 10000000 && stamp <= 99999999) {
      time = minutes_of(stamp / 10000, stamp / 100 % 100, stamp % 100);
    }
    // Comparing with the first time rather than the previous one is the same test, since the
    // points before this one have all passed it.
    if (!time || (first && *time != *first + static_cast<int64_t>(k) * step)) {
      broken_at = static_cast<int64_t>(k) + 1;
      return std::nullopt;
    }
    if (!first) first = time;
  }
  return PointTimes{*first, step};
}

std::string leading_stamp_text(std::span<const int32_t> stamps, std::span<const int64_t> iso,
                               int64_t point) {
  // A point below 1 wraps to a huge index, fails both size tests and gives empty text.
  const size_t k = static_cast<size_t>(point - 1);
  if (k < iso.size() && iso[k] != 0) return stamp_text(iso[k]);
  return k < stamps.size() ? std::to_string(stamps[k]) : std::string();
}

CivilTime civil_time(int64_t minutes) {
  // Rounds down for times before 1970 too, so in_day stays within 0 to 1439: minute -1 is day -1
  // and in_day 1439, or 1969-12-31T23:59.
  const int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  const int64_t in_day = minutes - days * 1440;
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = in_day / 60;
  t.minute = in_day % 60;
  return t;
}

std::string time_text(int64_t minutes, bool hourly) {
  const CivilTime t = civil_time(minutes);
  const int64_t y = t.year, m = t.month, d = t.day, in_day = t.hour * 60 + t.minute;
  char text[96];
  if (hourly)
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(in_day / 60), static_cast<long long>(in_day % 60));
  else
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
  return text;
}

std::optional<int32_t> parse_year_start(std::string_view text) {
  if (text == "year") return 1;
  if (text == "water-year") return 10;
  if (text.starts_with("water-year:")) {
    const std::optional<uint64_t> month = decimal_number(text.substr(11));
    if (month && *month >= 1 && *month <= 12) return static_cast<int32_t>(*month);
  }
  return std::nullopt;
}

}  // namespace vetra
