#include "calibration/location_fit.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "calibration/vector_log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kNoSpreadR2Bits = 0x411FD70A;  // 9.99f

// Two locations at a time in double precision (one SSE2 register).
using vector_log::bits_of;
using vector_log::both;
using vector_log::Doubles;
using vector_log::doubles_of;
using vector_log::less;
using Masks = vector_log::Int64s;  // all ones where set
constexpr int32_t kWidth = 2;
// Locations are shared out among threads in groups of this many, so no two
// threads touch the same cache line of a row or write the same line of a sum.
constexpr int32_t kGroup = 16;
// Pairs a thread must have to be worth starting: at the typical size (40
// locations by 8760 points) more threads gained nothing.
constexpr int64_t kPairsPerThread = int64_t{1} << 19;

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
// `value` where `mask` is set, +0.0 elsewhere.
inline Doubles select(Masks mask, Doubles value) { return doubles_of(bits_of(value) & mask); }
// `value` where `mask` is set, `other` elsewhere.
inline Doubles select(Masks mask, Doubles value, Doubles other) {
  return doubles_of((bits_of(value) & mask) | (bits_of(other) & ~mask));
}

// The observed sums of every location over its pairs.
struct ObservedSums {
  alignas(64) double obs[kMaxLocations] = {};
  alignas(64) int64_t count[kMaxLocations] = {};
};

// What the main pass knows of each location before it starts.
struct LocationSetup {
  // All ones at a reservoir, whose pairs all count; a station takes the
  // pairs with a positive observed value.
  alignas(64) int64_t reservoir[kMaxLocations] = {};
  alignas(64) double mean_obs[kMaxLocations] = {};
  // Near the mean simulated value: the single-precision mean of the tables.
  alignas(64) double sim_shift[kMaxLocations] = {};
  alignas(64) double eps[kMaxLocations] = {};
  // ln(mean_obs + eps), near the mean of ln(obs + eps).
  alignas(64) double log_shift[kMaxLocations] = {};
  alignas(64) double first_sim[kMaxLocations] = {};  // of the first pair
};

// With a = obs - mean_obs and c = sim - sim_shift:
struct MainSums {
  alignas(64) double obs_deviation[kMaxLocations] = {};  // sum of a
  alignas(64) double obs_square[kMaxLocations] = {};     // sum of a^2
  alignas(64) double sim_deviation[kMaxLocations] = {};  // sum of c
  alignas(64) double sim_square[kMaxLocations] = {};     // sum of c^2
  alignas(64) double cross[kMaxLocations] = {};          // sum of a * c
  // All ones where some simulated value differs from the first.
  alignas(64) int64_t sim_varies[kMaxLocations] = {};
  alignas(64) double log_shifted[kMaxLocations] = {};  // sum of (ln(obs + eps) - log_shift)
  alignas(64) double log_square[kMaxLocations] = {};   // sum of (ln(obs + eps) - log_shift)^2
  alignas(64) double log_error[kMaxLocations] = {};    // sum of (ln(sim + eps) - ln(obs + eps))^2
  // All ones while every obs + eps and sim + eps has been above 0.
  alignas(64) int64_t log_defined[kMaxLocations] = {};
};

struct FitSums {
  LocationSetup setup;
  ObservedSums observed;
  MainSums main;
};

// The locations [begin, end) of one thread, 0-based; begin is a multiple of
// kGroup, end of kWidth and at most the store's stride.
struct LocationSpan {
  int32_t begin, end;
};

// The passes walk the points in blocks of this many and, within a block,
// each two locations of the span over the block's points in order, so
// every location's sums are those of a loop over its own pairs. A block's
// rows stay in the cache for the locations after the first; the rows of a
// block this far ahead are fetched meanwhile.
constexpr int32_t kBlockPoints = 16;
constexpr int32_t kFetchAhead = 2 * kBlockPoints;

// Every cache line of the span's part of rows first..last.
void fetch_rows(const float* table, int32_t stride, int32_t first, int32_t last,
                LocationSpan span) {
  constexpr int32_t kLine = 64 / sizeof(float);
  for (int32_t j = first; j <= last; ++j) {
    const float* row = table + static_cast<size_t>(j - 1) * stride;
    for (int32_t b = span.begin; b < span.end; b += kLine) __builtin_prefetch(row + b);
    __builtin_prefetch(row + span.end - 1);
  }
}

// Blocks of points: body(first, last) for each, after fetching ahead.
template <typename Body>
void for_each_point_block(const SeriesStore& store, int32_t points, LocationSpan span,
                          bool with_sim, Body&& body) {
  const float* act = store.act_row(1);
  const float* sim = store.sim_row(1);
  const int32_t stride = store.stride();
  for (int32_t first = 1; first <= points; first += kBlockPoints) {
    const int32_t last = std::min(first + kBlockPoints - 1, points);
    const int32_t ahead = first + kFetchAhead;
    if (ahead <= points) {
      const int32_t ahead_last = std::min(ahead + kBlockPoints - 1, points);
      fetch_rows(act, stride, ahead, ahead_last, span);
      if (with_sim) fetch_rows(sim, stride, ahead, ahead_last, span);
    }
    body(first, last);
  }
}

inline Doubles load_two(const float* p) {
#if defined(__SSE2__)
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#else
  return Doubles{p[0], p[1]};
#endif
}

// The sum and the number of observed values of the pairs.
void sum_observed(const SeriesStore& store, int32_t points, LocationSpan span,
                  const LocationSetup& setup, ObservedSums& sums) {
  for_each_point_block(store, points, span, false, [&](int32_t first, int32_t last) {
    for (int32_t b = span.begin; b < span.end; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      Doubles obs = load(sums.obs + b);
      Masks count = load(sums.count + b);
      for (int32_t j = first; j <= last; ++j) {
        const Doubles o = load_two(store.act_row(j) + b);
        const Masks in = less(Doubles{}, o) | reservoir;
        obs += select(in, o);
        count -= in;
      }
      put(sums.obs + b, obs);
      put(sums.count + b, count);
    }
  });
}

void set_up(const SeriesStore& store, int32_t points, LocationSpan span,
            const ObservedSums& observed, const LocationTables& tables, LocationSetup& setup) {
  for (int32_t i = span.begin; i < span.end; ++i) {
    // The simulated value of the first pair, for telling a constant series.
    for (int32_t j = 1; j <= points && observed.count[i] > 0; ++j) {
      if (setup.reservoir[i] || store.act_row(j)[i] > 0.0f) {
        setup.first_sim[i] = store.sim_row(j)[i];
        break;
      }
    }
    const double n = static_cast<double>(observed.count[i]);
    setup.mean_obs[i] = observed.obs[i] / n;
    setup.sim_shift[i] = std::isfinite(tables.SIMAVG[i]) ? tables.SIMAVG[i] : 0.0;
    setup.eps[i] = setup.mean_obs[i] / 100.0;
    setup.log_shift[i] = std::log(setup.mean_obs[i] + setup.eps[i]);
    if (!std::isfinite(setup.log_shift[i])) setup.log_shift[i] = 0.0;
  }
}

// Everything else in one pass over both tables: the observed sums about the
// mean, the simulated ones about a value near theirs (centred afterwards),
// the log sums about ln(mean_obs + eps) (centred afterwards). Within a block
// of points, two locations at a time: first the moments, then, from the
// cache, the logs.
void sum_main(const SeriesStore& store, int32_t points, LocationSpan span,
              const LocationSetup& setup, MainSums& sums) {
  const vector_log::IntervalTable& table = vector_log::interval_table();
  const Doubles one = both(1.0);
  for_each_point_block(store, points, span, true, [&](int32_t first, int32_t last) {
    for (int32_t b = span.begin; b < span.end; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      const Doubles mean_obs = load(setup.mean_obs + b);
      const Doubles sim_shift = load(setup.sim_shift + b);
      const Doubles first_sim = load(setup.first_sim + b);
      Doubles obs_deviation = load(sums.obs_deviation + b);
      Doubles obs_square = load(sums.obs_square + b);
      Doubles sim_deviation = load(sums.sim_deviation + b);
      Doubles sim_square = load(sums.sim_square + b);
      Doubles cross = load(sums.cross + b);
      Masks sim_varies = load(sums.sim_varies + b);
      for (int32_t j = first; j <= last; ++j) {
        const Doubles o = load_two(store.act_row(j) + b);
        const Doubles s = load_two(store.sim_row(j) + b);
        const Masks in = less(Doubles{}, o) | reservoir;
        const Doubles a = select(in, o - mean_obs);
        const Doubles c = select(in, s - sim_shift);
        obs_deviation += a;
        obs_square += a * a;
        sim_deviation += c;
        sim_square += c * c;
        cross += a * c;
        sim_varies |= in & vector_log::not_equal(s, first_sim);
      }
      put(sums.obs_deviation + b, obs_deviation);
      put(sums.obs_square + b, obs_square);
      put(sums.sim_deviation + b, sim_deviation);
      put(sums.sim_square + b, sim_square);
      put(sums.cross + b, cross);
      put(sums.sim_varies + b, sim_varies);

      const Doubles eps = load(setup.eps + b);
      const Doubles log_shift = load(setup.log_shift + b);
      Doubles log_shifted = load(sums.log_shifted + b);
      Doubles log_square = load(sums.log_square + b);
      Doubles log_error = load(sums.log_error + b);
      Masks log_defined = load(sums.log_defined + b);
      for (int32_t j = first; j <= last; ++j) {
        const Doubles o = load_two(store.act_row(j) + b);
        const Doubles s = load_two(store.sim_row(j) + b);
        const Masks in = less(Doubles{}, o) | reservoir;
        // Pairs left out take ln 1, which costs nothing.
        const Doubles qo = select(in, o + eps, one);
        const Doubles qs = select(in, s + eps, one);
        log_defined &= less(Doubles{}, qo) & less(Doubles{}, qs);
        const Doubles lo = vector_log::log_two(qo, table);
        const Doubles ls = vector_log::log_two(qs, table);
        const Doubles d = select(in, lo - log_shift);
        const Doubles e = select(in, ls - lo);
        log_shifted += d;
        log_square += d * d;
        log_error += e * e;
      }
      put(sums.log_shifted + b, log_shifted);
      put(sums.log_square + b, log_square);
      put(sums.log_error + b, log_error);
      put(sums.log_defined + b, log_defined);
    }
  });
}

void fit_span(const SeriesStore& store, int32_t points, const LocationTables& tables,
              LocationSpan span, FitSums& sums) {
  if (span.begin >= span.end) return;
  sum_observed(store, points, span, sums.setup, sums.observed);
  set_up(store, points, span, sums.observed, tables, sums.setup);
  sum_main(store, points, span, sums.setup, sums.main);
}

// The cores this process may run on.
int32_t usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}

// VETRA_THREADS when it is a positive integer, else 0.
int32_t thread_limit_of_environment() {
  const char* text = std::getenv("VETRA_THREADS");
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return 0;
  return static_cast<int32_t>(std::min<long>(value, kMaxLocations));
}

int32_t thread_count(int32_t max_threads, int32_t groups, int64_t pairs) {
  int32_t threads = max_threads;
  if (threads <= 0) {
    threads = usable_cores();
    const int32_t limit = thread_limit_of_environment();
    if (limit > 0) threads = std::min(threads, limit);
    threads = static_cast<int32_t>(
        std::min<int64_t>(threads, std::max<int64_t>(pairs / kPairsPerThread, 1)));
  }
  return std::clamp(threads, 1, std::max(groups, 1));
}

// Shares the groups of locations out among the threads, each taking a run of
// whole groups; the calling thread takes the first.
void fit_all(const SeriesStore& store, int32_t points, const LocationTables& tables, int32_t width,
             int32_t max_threads, FitSums& sums) {
  const int32_t groups = (width + kGroup - 1) / kGroup;
  const int32_t threads = thread_count(max_threads, groups, int64_t{width} * points);
  auto span_of = [&](int32_t t) {
    return LocationSpan{std::min(groups * t / threads * kGroup, width),
                        std::min(groups * (t + 1) / threads * kGroup, width)};
  };
  std::vector<std::thread> helpers;
  int32_t started = 1;
  for (; started < threads; ++started) {
    try {
      helpers.emplace_back(fit_span, std::cref(store), points, std::cref(tables), span_of(started),
                           std::ref(sums));
    } catch (const std::system_error&) {
      break;  // no more threads: the rest is done here
    }
  }
  fit_span(store, points, tables, span_of(0), sums);
  for (int32_t t = started; t < threads; ++t) fit_span(store, points, tables, span_of(t), sums);
  for (std::thread& helper : helpers) helper.join();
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
                                               const LocationTables& tables, int32_t max_threads) {
  const int32_t locations = std::clamp(scope.NLOC, 0, kMaxLocations);
  const int32_t stations = std::clamp(scope.NFLOW, 0, locations);
  const int32_t points = std::clamp(scope.NDATAPTS, 0, store.points());

  // Whole registers; the store's rows are padded at least this far.
  const int32_t width = std::min((locations + kWidth - 1) / kWidth * kWidth, store.stride());
  auto sums = std::make_unique<FitSums>();
  for (int32_t i = 0; i < width; ++i) {
    sums->setup.reservoir[i] = i >= stations ? -1 : 0;
    sums->main.log_defined[i] = -1;
  }
  fit_all(store, points, tables, width, max_threads, *sums);
  const LocationSetup& setup = sums->setup;
  const MainSums& main = sums->main;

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
    const double n = static_cast<double>(sums->observed.count[i]);
    const double mean_obs = setup.mean_obs[i];
    // Centred: sum (sim - mean_sim)^2 = sum c^2 - (sum c)^2 / n, and the cross
    // sum likewise, with c close to its own mean. A simulation of one value
    // has no spread at all.
    const double sim_offset = main.sim_deviation[i] / n;
    const bool sim_constant = !main.sim_varies[i];
    const double mean_sim = sim_constant ? setup.first_sim[i] : setup.sim_shift[i] + sim_offset;
    const double obs_square = main.obs_square[i];
    const double sim_square =
        sim_constant ? 0.0 : main.sim_square[i] - main.sim_deviation[i] * sim_offset;
    const double cross = sim_constant ? 0.0 : main.cross[i] - main.obs_deviation[i] * sim_offset;
    const double sd_obs = std::sqrt(obs_square / n);
    const double sd_sim = std::sqrt(sim_square / n);
    const double r = cross / (std::sqrt(obs_square) * std::sqrt(sim_square));
    const double alpha = sd_sim / sd_obs;
    const double beta = mean_sim / mean_obs;
    const double gamma = (sd_sim / mean_sim) / (sd_obs / mean_obs);
    fit.kge_r = r;
    fit.kge_alpha = alpha;
    fit.kge_beta = beta;
    fit.kge = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (alpha - 1.0) * (alpha - 1.0) +
                              (beta - 1.0) * (beta - 1.0));
    fit.kge2012_gamma = gamma;
    fit.kge2012 = 1.0 - std::sqrt((r - 1.0) * (r - 1.0) + (beta - 1.0) * (beta - 1.0) +
                                  (gamma - 1.0) * (gamma - 1.0));
    const double log_spread = main.log_square[i] - main.log_shifted[i] * main.log_shifted[i] / n;
    fit.log_nse = !main.log_defined[i] ? kNaN : 1.0 - main.log_error[i] / log_spread;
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
