#pragma once
// The Kling-Gupta efficiencies from their parts: the correlation r, the
// variability ratio alpha (of standard deviations), the bias ratio beta (of
// means) and the 2012 variant's gamma (of coefficients of variation).

#include <cmath>

namespace vetra {

struct KlingGuptaParts {
  double r, alpha, beta, gamma;
};

// The parts from the means of n pairs and the sums of their squared and
// cross deviations from those means.
inline KlingGuptaParts kling_gupta_parts(double n, double mean_obs, double mean_sim,
                                         double obs_square, double sim_square, double cross) {
  const double sd_obs = std::sqrt(obs_square / n);
  const double sd_sim = std::sqrt(sim_square / n);
  return {cross / (std::sqrt(obs_square) * std::sqrt(sim_square)), sd_sim / sd_obs,
          mean_sim / mean_obs, (sd_sim / mean_sim) / (sd_obs / mean_obs)};
}

// KGE (2009).
inline double kling_gupta(double r, double alpha, double beta) {
  return 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                         (beta - 1.0) * (beta - 1.0));
}

// KGE (2012), with gamma in place of alpha.
inline double kling_gupta_2012(double r, double beta, double gamma) {
  return 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (beta - 1.0) * (beta - 1.0) +
                         (gamma - 1.0) * (gamma - 1.0));
}

}  // namespace vetra
