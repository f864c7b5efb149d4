#pragma once
// The statistics of one location in one period, in double precision from
// its sums: those of the main table that sums can give (NaN where they are
// undefined, every one without pairs).

#include <string_view>

#include "periods/period_sums.h"

namespace vetra {

struct PeriodStatistics {
  double mean_obs, nse, r2, rmse, rmse_mean, dv_pct, apb, bias, mae;
  double kge, kge_r, kge_alpha, kge_beta, kge2012, kge2012_gamma;
};

PeriodStatistics period_statistics(const PeriodSums& sums);

// The statistics in the order of the main table's columns, by its names.
struct PeriodColumn {
  std::string_view name;
  double PeriodStatistics::*value;
};
inline constexpr PeriodColumn kPeriodColumns[] = {
    {"mean_obs", &PeriodStatistics::mean_obs},
    {"nse", &PeriodStatistics::nse},
    {"r2", &PeriodStatistics::r2},
    {"rmse", &PeriodStatistics::rmse},
    {"rmse_mean", &PeriodStatistics::rmse_mean},
    {"dv_pct", &PeriodStatistics::dv_pct},
    {"apb", &PeriodStatistics::apb},
    {"bias", &PeriodStatistics::bias},
    {"mae", &PeriodStatistics::mae},
    {"kge", &PeriodStatistics::kge},
    {"kge_r", &PeriodStatistics::kge_r},
    {"kge_alpha", &PeriodStatistics::kge_alpha},
    {"kge_beta", &PeriodStatistics::kge_beta},
    {"kge2012", &PeriodStatistics::kge2012},
    {"kge2012_gamma", &PeriodStatistics::kge2012_gamma},
};

}  // namespace vetra
