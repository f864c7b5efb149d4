#pragma once
// The calendar time of every point, when the run knows it: from --start
// (the time of point 1), or from the leading field of the data records
// when every one of them is a time stamp, yyyymmdd in a daily run and
// yyyymmddhh in an hourly one, each one interval after the one before.
// Times are wall-clock labels in UTC: no time zones, no daylight saving.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vetra {

// Point j's time is first + (j - 1) * step, in minutes since 1970-01-01T00:00.
struct PointTimes {
  int64_t first = 0;
  int64_t step = 0;
  int64_t at(int64_t point) const { return first + (point - 1) * step; }
};

// The first of points 1..points whose time falls after 9999-12-31, the
// last day a time is written for (four digits of year); 0 when none does.
int64_t first_point_past_the_calendar(const PointTimes& times, int64_t points);

// Minutes a point lasts: a day, or an hour in an hourly run.
int64_t interval_minutes(bool hourly);

// Minutes since 1970-01-01T00:00 of a date and time of day; nothing for a
// date that is none (a month 13, a 30 February, an hour 24).
std::optional<int64_t> minutes_of(int64_t year, int64_t month, int64_t day, int64_t hour = 0,
                                  int64_t minute = 0);

// An ISO 8601 date or date-time: 2011-07-01, 2011-07-01T00:00,
// 2011-07-01 00:00:00 (seconds 0). Nothing for any other text.
std::optional<int64_t> parse_iso_time(std::string_view text);

// The times of points 1..points from their leading integers (stamps[j - 1]
// for point j), when each is a stamp one interval after the one before;
// nothing otherwise, with the first point that broke the sequence in
// `broken_at` (0 when there are no points).
std::optional<PointTimes> times_of_stamps(std::span<const int32_t> stamps, bool hourly,
                                          int64_t& broken_at);

// The same where a record may lead with an ISO 8601 stamp: iso[j - 1] is
// point j's code (leading_stamps.h), 0 where it led with an integer, and
// `iso` may be empty (no ISO stamps). A date alone is no time of an hourly
// point.
std::optional<PointTimes> times_of_stamps(std::span<const int32_t> stamps,
                                          std::span<const int64_t> iso, bool hourly,
                                          int64_t& broken_at);

// Point j's leading stamp as its record held it: the integer, or the ISO
// stamp.
std::string leading_stamp_text(std::span<const int32_t> stamps, std::span<const int64_t> iso,
                               int64_t point);

// A time's calendar fields.
struct CivilTime {
  int64_t year, month, day, hour, minute;
};
CivilTime civil_time(int64_t minutes);

// The year that names the year a time falls in, for years beginning on the
// first of `first_month` (1: calendar years): a water year is named by the
// calendar year it ends in.
constexpr int64_t year_named(const CivilTime& t, int32_t first_month) {
  return t.year + (first_month > 1 && t.month >= first_month ? 1 : 0);
}

// "year", "water-year" (from October) or "water-year:MONTH" (1 to 12): the
// first month of the years; nothing for any other text.
std::optional<int32_t> parse_year_start(std::string_view text);

// The points of a year when the points' times are not known: 365 days, or
// 8760 hours in an hourly run.
constexpr int32_t year_points(bool hourly) { return hourly ? 8760 : 365; }

// A time as the tables write it: YYYY-MM-DD in a daily run,
// YYYY-MM-DDTHH:MM in an hourly one.
std::string time_text(int64_t minutes, bool hourly);

}  // namespace vetra
