#include "periods/period_statistics.h"

#include <cmath>
#include <limits>

#include "statistics/kling_gupta.h"

namespace vetra {

PeriodStatistics period_statistics(const PeriodSums& s) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  PeriodStatistics t;
  if (s.n <= 0) {
    t.mean_obs = t.nse = t.r2 = t.rmse = t.rmse_mean = t.dv_pct = t.apb = t.bias = t.mae = kNaN;
    t.kge = t.kge_r = t.kge_alpha = t.kge_beta = t.kge2012 = t.kge2012_gamma = kNaN;
    return t;
  }
  const double n = static_cast<double>(s.n);
  // Deviations about the period's own means, from the sums about the shifts;
  // a series of one value has none.
  const double obs_offset = s.a / n, sim_offset = s.c / n;
  const double mean_obs = s.obs_varies ? s.obs_shift + obs_offset : s.first_obs;
  const double mean_sim = s.sim_varies ? s.sim_shift + sim_offset : s.first_sim;
  const double obs_square = s.obs_varies ? s.aa - s.a * obs_offset : 0.0;
  const double sim_square = s.sim_varies ? s.cc - s.c * sim_offset : 0.0;
  const double cross = s.obs_varies && s.sim_varies ? s.ac - s.a * sim_offset : 0.0;
  const double sum_obs = mean_obs * n;

  t.mean_obs = mean_obs;
  t.nse = 1.0 - s.ee / obs_square;
  const KlingGuptaParts kge =
      kling_gupta_parts(n, mean_obs, mean_sim, obs_square, sim_square, cross);
  const double r = kge.r;
  t.r2 = obs_square > 0.0 && sim_square > 0.0 ? r * r : kNaN;
  t.rmse = std::sqrt(s.ee / n);
  t.rmse_mean = t.rmse / mean_obs;
  t.dv_pct = s.e / sum_obs * 100.0;
  t.apb = s.abs_e / sum_obs * 100.0;
  t.bias = s.e / n;
  t.mae = s.abs_e / n;

  t.kge_r = r;
  t.kge_alpha = kge.alpha;
  t.kge_beta = kge.beta;
  t.kge = kling_gupta(r, kge.alpha, kge.beta);
  t.kge2012_gamma = kge.gamma;
  t.kge2012 = kling_gupta_2012(r, kge.beta, kge.gamma);
  return t;
}

}  // namespace vetra
