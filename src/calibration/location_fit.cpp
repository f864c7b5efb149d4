#include "calibration/location_fit.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kNoSpreadR2Bits = 0x411FD70A;  // 9.99f

// The double-precision sums of one location, over its pairs.
struct PairSums {
  double obs[kMaxLocations] = {};
  double sim[kMaxLocations] = {};
  int32_t count[kMaxLocations] = {};
};

struct CentredSums {
  double obs_square[kMaxLocations] = {};   // sum of (obs - mean_obs)^2
  double sim_square[kMaxLocations] = {};   // sum of (sim - mean_sim)^2
  double cross[kMaxLocations] = {};        // sum of (obs - mean_obs) * (sim - mean_sim)
  double log_shifted[kMaxLocations] = {};  // sum of (ln(obs + eps) - shift)
  double log_square[kMaxLocations] = {};   // sum of (ln(obs + eps) - shift)^2
  double log_error[kMaxLocations] = {};    // sum of (ln(sim + eps) - ln(obs + eps))^2
  bool log_undefined[kMaxLocations] = {};  // some obs + eps or sim + eps is not above 0
};

// The pairs of a location: at a station those with a positive observed
// value, at a reservoir every pair.
inline bool taken(int32_t i, int32_t stations, float obs) { return i >= stations || obs > 0.0f; }

void sum_pairs(const SeriesStore& store, int32_t stations, int32_t locations, int32_t points,
               PairSums& sums) {
  for (int32_t j = 1; j <= points; ++j) {
    const float* act = store.act_row(j);
    const float* sim = store.sim_row(j);
    for (int32_t i = 0; i < locations; ++i) {
      const bool in = taken(i, stations, act[i]);
      sums.obs[i] += in ? static_cast<double>(act[i]) : 0.0;
      sums.sim[i] += in ? static_cast<double>(sim[i]) : 0.0;
      sums.count[i] += in ? 1 : 0;
    }
  }
}

// Centred sums about the means of the first pass. The log sums are taken
// about ln(mean_obs + eps), close to their own mean, and centred afterwards.
void sum_deviations(const SeriesStore& store, int32_t stations, int32_t locations, int32_t points,
                    const double* mean_obs, const double* mean_sim, const double* eps,
                    const double* log_shift, CentredSums& sums) {
  for (int32_t j = 1; j <= points; ++j) {
    const float* act = store.act_row(j);
    const float* sim = store.sim_row(j);
    for (int32_t i = 0; i < locations; ++i) {
      if (!taken(i, stations, act[i])) continue;
      const double o = act[i];
      const double s = sim[i];
      const double a = o - mean_obs[i];
      const double b = s - mean_sim[i];
      sums.obs_square[i] += a * a;
      sums.sim_square[i] += b * b;
      sums.cross[i] += a * b;
      const double qo = o + eps[i];
      const double qs = s + eps[i];
      if (!(qo > 0.0) || !(qs > 0.0)) sums.log_undefined[i] = true;
      const double lo = std::log(qo);
      const double ls = std::log(qs);
      const double d = lo - log_shift[i];
      const double e = ls - lo;
      sums.log_shifted[i] += d;
      sums.log_square[i] += d * d;
      sums.log_error[i] += e * e;
    }
  }
}

float undefined_if(bool undefined, float value) { return undefined ? kNaNf : value; }

void append_number(std::string& out, double value, bool single) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Inf" : "-Inf";
  } else {
    char text[32];
    const auto result = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                               : std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
  }
}

std::string number_text(double value, bool single) {
  std::string text;
  append_number(text, value, single);
  return text;
}

}  // namespace

std::vector<LocationFit> compute_location_fits(const SeriesStore& store,
                                               const StatisticsScope& scope,
                                               const LocationTables& tables) {
  const int32_t locations = std::clamp(scope.NLOC, 0, kMaxLocations);
  const int32_t stations = std::clamp(scope.NFLOW, 0, locations);
  const int32_t points = std::clamp(scope.NDATAPTS, 0, store.points());

  auto pairs = std::make_unique<PairSums>();
  sum_pairs(store, stations, locations, points, *pairs);
  std::vector<double> mean_obs(kMaxLocations), mean_sim(kMaxLocations), eps(kMaxLocations),
      log_shift(kMaxLocations);
  for (int32_t i = 0; i < locations; ++i) {
    const double n = pairs->count[i];
    mean_obs[i] = pairs->obs[i] / n;
    mean_sim[i] = pairs->sim[i] / n;
    eps[i] = mean_obs[i] / 100.0;
    log_shift[i] = std::log(mean_obs[i] + eps[i]);
    if (!std::isfinite(log_shift[i])) log_shift[i] = 0.0;
  }
  auto centred = std::make_unique<CentredSums>();
  sum_deviations(store, stations, locations, points, mean_obs.data(), mean_sim.data(), eps.data(),
                 log_shift.data(), *centred);

  std::vector<LocationFit> fits(static_cast<size_t>(locations));
  for (int32_t i = 0; i < locations; ++i) {
    LocationFit& fit = fits[static_cast<size_t>(i)];
    fit.location = i + 1;
    fit.reservoir = i >= stations;
    fit.n = tables.NUMVALUES[i];
    const bool none = fit.n <= 0;
    fit.mean_obs = undefined_if(none, tables.ACTAVG[i]);
    fit.nse = undefined_if(none, tables.RNR[i]);
    fit.garrick = undefined_if(none || scope.INTERVAL != 2, tables.GARRICK[i]);
    fit.r2 = undefined_if(none || std::bit_cast<uint32_t>(tables.R2[i]) == kNoSpreadR2Bits,
                          tables.R2[i]);
    fit.rmse = undefined_if(none || tables.RMS[i] == -999.0f, tables.RMS[i]);
    fit.rmse_mean = undefined_if(none, tables.RMS2[i]);
    fit.dv_pct = undefined_if(none, tables.DV[i]);
    fit.apb = undefined_if(none, tables.APB[i]);
    fit.bias = undefined_if(none, tables.BIAS[i]);
    fit.mae = undefined_if(none, tables.AMAE[i]);
    if (none) {
      fit.kge = fit.kge_r = fit.kge_alpha = fit.kge_beta = kNaN;
      fit.kge2012 = fit.kge2012_gamma = fit.log_nse = kNaN;
      continue;
    }
    const double n = pairs->count[i];
    const double sd_obs = std::sqrt(centred->obs_square[i] / n);
    const double sd_sim = std::sqrt(centred->sim_square[i] / n);
    const double r =
        centred->cross[i] / (std::sqrt(centred->obs_square[i]) * std::sqrt(centred->sim_square[i]));
    const double alpha = sd_sim / sd_obs;
    const double beta = mean_sim[i] / mean_obs[i];
    const double gamma = (sd_sim / mean_sim[i]) / (sd_obs / mean_obs[i]);
    fit.kge_r = r;
    fit.kge_alpha = alpha;
    fit.kge_beta = beta;
    fit.kge = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                              (beta - 1.0) * (beta - 1.0));
    fit.kge2012_gamma = gamma;
    fit.kge2012 = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (beta - 1.0) * (beta - 1.0) +
                                  (gamma - 1.0) * (gamma - 1.0));
    const double log_spread =
        centred->log_square[i] - centred->log_shifted[i] * centred->log_shifted[i] / n;
    fit.log_nse = centred->log_undefined[i] ? kNaN : 1.0 - centred->log_error[i] / log_spread;
  }
  return fits;
}

const std::vector<std::string>& fit_table_columns() {
  static const std::vector<std::string> columns = {
      "location", "kind",      "n",        "mean_obs", "nse",           "garrick", "r2",
      "rmse",     "rmse_mean", "dv_pct",   "apb",      "bias",          "mae",     "kge",
      "kge_r",    "kge_alpha", "kge_beta", "kge2012",  "kge2012_gamma", "log_nse"};
  return columns;
}

std::vector<std::string> fit_table_fields(const LocationFit& fit) {
  std::vector<std::string> fields = {
      std::to_string(fit.location), fit.reservoir ? "reservoir" : "station", std::to_string(fit.n)};
  for (float value : {fit.mean_obs, fit.nse, fit.garrick, fit.r2, fit.rmse, fit.rmse_mean,
                      fit.dv_pct, fit.apb, fit.bias, fit.mae})
    fields.push_back(number_text(value, true));
  for (double value : {fit.kge, fit.kge_r, fit.kge_alpha, fit.kge_beta, fit.kge2012,
                       fit.kge2012_gamma, fit.log_nse})
    fields.push_back(number_text(value, false));
  return fields;
}

std::string fit_table_header() {
  std::string line;
  for (const std::string& column : fit_table_columns()) {
    if (!line.empty()) line += ',';
    line += column;
  }
  return line + "\n";
}

std::string fit_table_line(const LocationFit& fit) {
  std::string line;
  for (const std::string& field : fit_table_fields(fit)) {
    if (!line.empty()) line += ',';
    line += field;
  }
  return line + "\n";
}

}  // namespace vetra
