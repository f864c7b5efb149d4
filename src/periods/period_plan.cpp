/*
 * Parses and names the ways to split a record, and gives each point the index of its period.
 * plan_periods has separate paths for pooled months or seasons, for blocks of points when times
 * are missing, and for years told from the times. Each path builds the labels in the order the
 * indices count them.
 */
#include "periods/period_plan.h"

#include <algorithm>
#include <cstdio>

namespace vetra {
namespace {

const char* const kSeasons[] = {"DJF", "MAM", "JJA", "SON"};

// The year a point's period is named by, for years and water years.
int64_t year_label(const PeriodBy& by, const CivilTime& t) {
  // A calendar year is treated as a year that starts in month 1.
  return year_named(t, by.kind == PeriodKind::kWaterYear ? by.month : 1);
}

std::string two_digits(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  return text;
}

}  // namespace

std::optional<PeriodBy> parse_period_by(std::string_view text) {
  if (text == "year") return PeriodBy{PeriodKind::kYear, 1};
  if (text == "month") return PeriodBy{PeriodKind::kMonth, 1};
  if (text == "season") return PeriodBy{PeriodKind::kSeason, 1};
  if (const std::optional<int32_t> month = parse_year_start(text); month && text != "year")
    return PeriodBy{PeriodKind::kWaterYear, *month};
  return std::nullopt;
}

std::string period_by_name(const PeriodBy& by) {
  switch (by.kind) {
    case PeriodKind::kYear:
      return "year";
    case PeriodKind::kWaterYear:
      return by.month == 10 ? "water-year" : "water-year:" + std::to_string(by.month);
    case PeriodKind::kMonth:
      return "month";
    case PeriodKind::kSeason:
      return "season";
  }
  return "";
}

PeriodPlan plan_periods(const PeriodBy& by, int32_t points, const std::optional<PointTimes>& times,
                        bool hourly) {
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // size.
  PeriodPlan plan{by, {}, std::vector<int32_t>(static_cast<size_t>(std::max(points, 0)), 0)};
  if (by.kind == PeriodKind::kMonth || by.kind == PeriodKind::kSeason) {
    const bool month = by.kind == PeriodKind::kMonth;
    for (int32_t k = 0; k < (month ? 12 : 4); ++k)
      plan.labels.push_back(month ? two_digits(k + 1) : kSeasons[k]);
    for (int32_t j = 1; j <= points && times; ++j) {
      // The remainder moves December to 0, beside January and February: months 12, 1 and 2 give
      // season 0, 3 to 5 give 1, and 11 gives 3.
      const int64_t m = civil_time(times->at(j)).month;
      plan.period_of_point[j - 1] = static_cast<int32_t>(month ? m - 1 : (m % 12) / 3);
    }
    return plan;
  }
  if (!times) {
    const int32_t block = year_points(hourly);
    for (int32_t j = 1; j <= points; ++j) plan.period_of_point[j - 1] = (j - 1) / block;
    // Rounds up, so a last partial block gets a label: with blocks of 365, 366 points make 2.
    const int32_t blocks = points > 0 ? (points - 1) / block + 1 : 0;
    for (int32_t k = 1; k <= blocks; ++k) plan.labels.push_back(std::to_string(k));
    return plan;
  }
  if (points < 1) return plan;
  const int64_t first = year_label(by, civil_time(times->at(1)));
  const int64_t last = year_label(by, civil_time(times->at(points)));
  // Years without a point get a label too, so a point's index is its year less the first: 1992 in
  // a record from 1990 is 2. This needs times in ascending order.
  for (int64_t y = first; y <= last; ++y) plan.labels.push_back(std::to_string(y));
  for (int32_t j = 1; j <= points; ++j)
    plan.period_of_point[j - 1] =
        static_cast<int32_t>(year_label(by, civil_time(times->at(j))) - first);
  return plan;
}

}  // namespace vetra
