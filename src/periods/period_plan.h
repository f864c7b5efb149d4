#pragma once
// The periods the statistics are taken over besides the whole record: each
// calendar year, each water year (named by the year it ends in), the twelve
// months pooled over the years, the four seasons DJF, MAM, JJA, SON pooled.
// Without the points' times a year is a block of 365 days (8760 hours in
// an hourly run) from point 1, and months and seasons cannot be told.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "times/point_times.h"

namespace vetra {

enum class PeriodKind { kYear, kWaterYear, kMonth, kSeason };

struct PeriodBy {
  PeriodKind kind = PeriodKind::kYear;
  int32_t month = 10;  // the first month of a water year
  bool operator==(const PeriodBy&) const = default;
};

// "year", "water-year", "water-year:MONTH" (1 to 12), "month", "season";
// nothing for any other text.
std::optional<PeriodBy> parse_period_by(std::string_view text);

// The name the tables give it: as parse_period_by reads it, a water year
// from October as "water-year".
std::string period_by_name(const PeriodBy& by);

// Months and seasons need the points' times.
constexpr bool needs_times(const PeriodBy& by) {
  return by.kind == PeriodKind::kMonth || by.kind == PeriodKind::kSeason;
}

// The periods of one --by over points 1..points: their labels in order,
// and the period of each point (point j's at [j - 1], an index into the
// labels). `times` may be missing only for years.
struct PeriodPlan {
  PeriodBy by;
  std::vector<std::string> labels;
  std::vector<int32_t> period_of_point;
};

PeriodPlan plan_periods(const PeriodBy& by, int32_t points, const std::optional<PointTimes>& times,
                        bool hourly);

}  // namespace vetra
