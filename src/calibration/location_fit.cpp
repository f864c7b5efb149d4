#include "calibration/location_fit.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kNoSpreadR2Bits = 0x411FD70A;  // 9.99f

// Two locations at a time in double precision (one SSE2 register).
typedef double Doubles __attribute__((vector_size(16)));
typedef int64_t Masks __attribute__((vector_size(16)));  // all ones where set
typedef float Floats __attribute__((vector_size(8)));
constexpr int32_t kWidth = 2;

inline Doubles load_doubles(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, Doubles);
}
inline Doubles load(const double* p) {
  Doubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void put(double* p, Doubles v) { std::memcpy(p, &v, sizeof v); }
inline Masks load(const int64_t* p) {
  Masks v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void put(int64_t* p, Masks v) { std::memcpy(p, &v, sizeof v); }
inline Masks bits_of(Doubles v) { return reinterpret_cast<Masks>(v); }
inline Doubles doubles_of(Masks v) { return reinterpret_cast<Doubles>(v); }
// `value` where `mask` is set, +0.0 elsewhere.
inline Doubles select(Masks mask, Doubles value) { return doubles_of(bits_of(value) & mask); }

// The natural logarithm of each lane.
inline Doubles log_of(Doubles x) { return Doubles{std::log(x[0]), std::log(x[1])}; }

// The double-precision sums of every location over its pairs.
struct PairSums {
  alignas(32) double obs[kMaxLocations] = {};
  alignas(32) double sim[kMaxLocations] = {};
  alignas(32) int64_t count[kMaxLocations] = {};
};

struct CentredSums {
  alignas(32) double obs_square[kMaxLocations] = {};   // sum of (obs - mean_obs)^2
  alignas(32) double sim_square[kMaxLocations] = {};   // sum of (sim - mean_sim)^2
  alignas(32) double cross[kMaxLocations] = {};        // sum of (obs - mean_obs) * (sim - mean_sim)
  alignas(32) double log_shifted[kMaxLocations] = {};  // sum of (ln(obs + eps) - shift)
  alignas(32) double log_square[kMaxLocations] = {};   // sum of (ln(obs + eps) - shift)^2
  alignas(32) double log_error[kMaxLocations] = {};    // sum of (ln(sim + eps) - ln(obs + eps))^2
  // All ones where some obs + eps or sim + eps was not above 0.
  alignas(32) int64_t log_undefined[kMaxLocations] = {};
};

// What the passes know of each location before they start.
struct LocationSetup {
  // All ones at a reservoir, whose pairs all count; a station takes the
  // pairs with a positive observed value.
  alignas(32) int64_t reservoir[kMaxLocations] = {};
  alignas(32) double mean_obs[kMaxLocations] = {};
  alignas(32) double mean_sim[kMaxLocations] = {};
  alignas(32) double eps[kMaxLocations] = {};
  alignas(32) double log_shift[kMaxLocations] = {};
};

// Two locations at a time over every point, in point order, so each
// location's sums are those of a loop over its own pairs. The sums stay in
// registers; the rows of a pass over two locations fit in the cache for the
// next two.
void sum_pairs(const SeriesStore& store, int32_t width, int32_t points, const LocationSetup& setup,
               PairSums& sums) {
  for (int32_t b = 0; b < width; b += kWidth) {
    const Masks reservoir = load(setup.reservoir + b);
    Doubles obs = {}, sim = {};
    Masks count = {};
    for (int32_t j = 1; j <= points; ++j) {
      const Doubles o = load_doubles(store.act_row(j) + b);
      const Doubles s = load_doubles(store.sim_row(j) + b);
      const Masks in = (o > 0.0) | reservoir;
      obs += select(in, o);
      sim += select(in, s);
      count -= in;
    }
    put(sums.obs + b, obs);
    put(sums.sim + b, sim);
    put(sums.count + b, count);
  }
}

// Centred sums about the means of the first pass. The log sums are taken
// about ln(mean_obs + eps), close to their own mean, and centred afterwards.
void sum_deviations(const SeriesStore& store, int32_t width, int32_t points,
                    const LocationSetup& setup, CentredSums& sums) {
  for (int32_t b = 0; b < width; b += kWidth) {
    const Masks reservoir = load(setup.reservoir + b);
    const Doubles mean_obs = load(setup.mean_obs + b);
    const Doubles mean_sim = load(setup.mean_sim + b);
    const Doubles eps = load(setup.eps + b);
    const Doubles log_shift = load(setup.log_shift + b);
    Doubles obs_square = {}, sim_square = {}, cross = {};
    Doubles log_shifted = {}, log_square = {}, log_error = {};
    Masks log_undefined = {};
    for (int32_t j = 1; j <= points; ++j) {
      const Doubles o = load_doubles(store.act_row(j) + b);
      const Doubles s = load_doubles(store.sim_row(j) + b);
      const Masks in = (o > 0.0) | reservoir;
      const Doubles a = o - mean_obs;
      const Doubles c = s - mean_sim;
      obs_square += select(in, a * a);
      sim_square += select(in, c * c);
      cross += select(in, a * c);
      const Doubles qo = o + eps;
      const Doubles qs = s + eps;
      log_undefined |= in & ~((qo > 0.0) & (qs > 0.0));
      const Doubles lo = log_of(select(in, qo));
      const Doubles ls = log_of(select(in, qs));
      const Doubles d = lo - log_shift;
      const Doubles e = ls - lo;
      log_shifted += select(in, d);
      log_square += select(in, d * d);
      log_error += select(in, e * e);
    }
    put(sums.obs_square + b, obs_square);
    put(sums.sim_square + b, sim_square);
    put(sums.cross + b, cross);
    put(sums.log_shifted + b, log_shifted);
    put(sums.log_square + b, log_square);
    put(sums.log_error + b, log_error);
    put(sums.log_undefined + b, log_undefined);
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

  const int32_t width = (locations + kWidth - 1) / kWidth * kWidth;
  auto setup = std::make_unique<LocationSetup>();
  for (int32_t i = 0; i < width; ++i) setup->reservoir[i] = i >= stations ? -1 : 0;
  auto pairs = std::make_unique<PairSums>();
  sum_pairs(store, width, points, *setup, *pairs);
  for (int32_t i = 0; i < locations; ++i) {
    const double n = static_cast<double>(pairs->count[i]);
    setup->mean_obs[i] = pairs->obs[i] / n;
    setup->mean_sim[i] = pairs->sim[i] / n;
    setup->eps[i] = setup->mean_obs[i] / 100.0;
    setup->log_shift[i] = std::log(setup->mean_obs[i] + setup->eps[i]);
    if (!std::isfinite(setup->log_shift[i])) setup->log_shift[i] = 0.0;
  }
  auto centred = std::make_unique<CentredSums>();
  sum_deviations(store, width, points, *setup, *centred);
  const double* mean_obs = setup->mean_obs;
  const double* mean_sim = setup->mean_sim;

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
    const double n = static_cast<double>(pairs->count[i]);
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
