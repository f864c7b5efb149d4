#include "fits/location_fit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "common/block_threads.h"
#include "fits/vector_log.h"
#include "statistics/location_metrics.h"
#include "store/pair_rule.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two locations at a time in double precision (one SSE2 register).
using vector_log::bits_of;
using vector_log::both;
using vector_log::Doubles;
using vector_log::doubles_of;
using vector_log::less;
using Masks = vector_log::Int64s;  // all ones where set
constexpr int32_t kWidth = 2;
// Pairs a thread must have to be worth starting (some 0.3 ms of work, a few
// times what starting it costs): the typical size (40 locations by 8760
// points) takes its 9 chunks on 9 threads.
constexpr int64_t kPairsPerThread = int64_t{1} << 15;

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

// The points are summed in chunks of this many, each chunk over every
// location into sums of its own; a location's sums are then those of its
// chunks added in chunk order. The boundaries depend on nothing but the
// number of points, so neither do the sums, whatever the threads.
constexpr int32_t kChunkPoints = 1024;

// Garrick's benchmark is summed over blocks of this many days, each block
// over every location into sums of its own, added in block order.
constexpr int32_t kGarrickBlockDays = 43;

// Where the passes read. Which pairs count always comes from the singles, so
// that the pairs are those of the legacy statistics; the values come from
// the doubles of the values as written where the store keeps them, else from
// the singles.
template <typename Value>
struct ValueRows {
  const float* observed;  // the singles, for the pair rule
  const Value* act;
  const Value* sim;
  int32_t stride;
  // Of the doubles: the simulated singles and the scales their slots are
  // read with (store/written_values.h).
  const float* simulated = nullptr;
  const double* scales = nullptr;
  const uint8_t* marks = nullptr;  // of the rows that hold slots
  const float* observed_row(int32_t j) const {
    return observed + static_cast<size_t>(j - 1) * stride;
  }
  const float* simulated_row(int32_t j) const {
    return simulated + static_cast<size_t>(j - 1) * stride;
  }
  // Whether point j's row holds slots of the doubles.
  bool has_slots(int32_t j) const { return marks[j - 1] != 0; }
  // Location i's values (0-based) at point j.
  double act_at(int32_t j, int32_t i) const {
    if constexpr (std::is_same_v<Value, float>) return act_row(j)[i];
    return written_double_scaled(has_slots(j) ? act_row(j)[i] : 0.0, observed_row(j)[i], scales[i]);
  }
  double sim_at(int32_t j, int32_t i) const {
    if constexpr (std::is_same_v<Value, float>) return sim_row(j)[i];
    return written_double_scaled(has_slots(j) ? sim_row(j)[i] : 0.0, simulated_row(j)[i],
                                 scales[i]);
  }
  const Value* act_row(int32_t j) const { return act + static_cast<size_t>(j - 1) * stride; }
  const Value* sim_row(int32_t j) const { return sim + static_cast<size_t>(j - 1) * stride; }
};

ValueRows<float> single_rows(const SeriesStore& store) {
  return {store.act_row(1), store.act_row(1), store.sim_row(1), store.stride()};
}
ValueRows<double> written_rows(const SeriesStore& store) {
  return {store.act_row(1), store.act_written_row(1), store.sim_written_row(1), store.stride(),
          store.sim_row(1), store.written_scales(),   store.slot_marks()};
}

// The first sums of every location over the pairs of one chunk.
struct ObservedSums {
  alignas(64) double obs[kMaxLocations];
  alignas(64) double sim[kMaxLocations];
  alignas(64) int64_t count[kMaxLocations];
};

// What the main pass knows of each location before it starts.
struct LocationSetup {
  // All ones at a reservoir, whose pairs all count; a station takes the
  // pairs with a positive observed value.
  alignas(64) int64_t reservoir[kMaxLocations] = {};
  // -1 when the store's missing pairs are marked: a pair then counts
  // wherever its observed value is not NaN (and no location is a
  // reservoir above).
  int64_t marked = 0;
  alignas(64) double count[kMaxLocations] = {};  // n
  alignas(64) double sum_obs[kMaxLocations] = {};
  alignas(64) double mean_obs[kMaxLocations] = {};
  // Near the mean simulated value: the mean of the first pass.
  alignas(64) double sim_shift[kMaxLocations] = {};
  alignas(64) double eps[kMaxLocations] = {};
  // ln(mean_obs + eps), near the mean of ln(obs + eps).
  alignas(64) double log_shift[kMaxLocations] = {};
  // The first pair's values: a series that never leaves them has no spread
  // at all, not a rounding's worth about a mean that does not add up exactly.
  alignas(64) double first_obs[kMaxLocations] = {};
  alignas(64) double first_sim[kMaxLocations] = {};
  // Near the means of sqrt(q) and of 1 / (q + eps): the transforms of the
  // means of the first pass (0 where they are not finite).
  alignas(64) double root_shift_obs[kMaxLocations] = {};
  alignas(64) double root_shift_sim[kMaxLocations] = {};
  alignas(64) double inverse_shift_obs[kMaxLocations] = {};
  alignas(64) double inverse_shift_sim[kMaxLocations] = {};
  // Garrick's benchmark covers points 1..n of each location, whatever they hold.
  alignas(64) int32_t benchmark_points[kMaxLocations] = {};
  int32_t longest = 0;  // the largest n
};

// The sums of flows put through a transform T, with x = T(obs) - shift_obs
// and y = T(sim) - shift_sim: of x, y, x^2, y^2 and x y.
struct TransformSums {
  alignas(64) double obs[kMaxLocations];
  alignas(64) double sim[kMaxLocations];
  alignas(64) double obs_square[kMaxLocations];
  alignas(64) double sim_square[kMaxLocations];
  alignas(64) double cross[kMaxLocations];
};

// With a = obs - mean_obs and c = sim - sim_shift, over the pairs of one
// chunk, or of all of them:
struct MainSums {
  alignas(64) double obs_deviation[kMaxLocations];  // sum of a
  alignas(64) double obs_square[kMaxLocations];     // sum of a^2
  alignas(64) double sim_deviation[kMaxLocations];  // sum of c
  alignas(64) double sim_square[kMaxLocations];     // sum of c^2
  alignas(64) double cross[kMaxLocations];          // sum of a * c
  // All ones where some observed (simulated) value differs from the first.
  alignas(64) int64_t obs_varies[kMaxLocations];
  alignas(64) int64_t sim_varies[kMaxLocations];
  alignas(64) double log_shifted[kMaxLocations];  // sum of (ln(obs + eps) - log_shift)
  alignas(64) double log_square[kMaxLocations];   // sum of (ln(obs + eps) - log_shift)^2
  alignas(64) double log_error[kMaxLocations];    // sum of (ln(sim + eps) - ln(obs + eps))^2
  // All ones while every obs + eps and sim + eps has been above 0.
  alignas(64) int64_t log_defined[kMaxLocations];
  // The errors e = sim - obs: the sums of e, e^2 and |e|.
  alignas(64) double error[kMaxLocations];
  alignas(64) double error_square[kMaxLocations];
  alignas(64) double error_absolute[kMaxLocations];
  // The relative errors: the sum of (e / obs)^2, and all ones where some
  // observed value is 0.
  alignas(64) double relative_square[kMaxLocations];
  alignas(64) int64_t obs_zero[kMaxLocations];
  // About the mean observed value: the sums of |obs - mean_obs|, of
  // |sim - mean_obs| + |obs - mean_obs| and of its square.
  alignas(64) double obs_absolute[kMaxLocations];
  alignas(64) double agreement[kMaxLocations];
  alignas(64) double agreement_square[kMaxLocations];
  // The transformed flows sqrt(q) and 1 / (q + eps), about shifts of their
  // own (centred afterwards).
  TransformSums root, inverse;
};

// Garrick's benchmark over the days of one block: the sums of
// (obs - the mean observed value of its day)^2.
struct BenchmarkSums {
  alignas(64) double square[kMaxLocations];
};

// The points first..last (1-based) of one chunk.
struct PointRange {
  int32_t first, last;
};

// The passes walk a chunk's points in blocks of this many and, within a
// block, each two locations over the block's points in order, so every
// location's sums are those of a loop over its own pairs. A block's rows
// stay in the cache for the locations after the first; the rows of a
// block this far ahead are fetched meanwhile.
constexpr int32_t kBlockPoints = 16;
constexpr int32_t kFetchAhead = 2 * kBlockPoints;

// Every cache line of rows first..last, each `width` values.
template <typename Value>
void fetch_rows(const Value* table, int32_t stride, int32_t width, int32_t first, int32_t last) {
  constexpr int32_t kLine = 64 / sizeof(Value);
  for (int32_t j = first; j <= last; ++j) {
    const Value* row = table + static_cast<size_t>(j - 1) * stride;
    for (int32_t b = 0; b < width; b += kLine) __builtin_prefetch(row + b);
    __builtin_prefetch(row + width - 1);
  }
}

// Rows first..last of every table a pass reads.
template <typename Value>
void fetch_rows(const ValueRows<Value>& rows, int32_t width, bool with_sim, int32_t first,
                int32_t last) {
  if constexpr (std::is_same_v<Value, float>) {
    fetch_rows(rows.act, rows.stride, width, first, last);
    if (with_sim) fetch_rows(rows.sim, rows.stride, width, first, last);
  } else {
    fetch_rows(rows.observed, rows.stride, width, first, last);
    if (with_sim) fetch_rows(rows.simulated, rows.stride, width, first, last);
    // The slots only of the rows that hold some.
    for (int32_t j = first; j <= last; ++j) {
      if (!rows.has_slots(j)) continue;
      fetch_rows(rows.act, rows.stride, width, j, j);
      if (with_sim) fetch_rows(rows.sim, rows.stride, width, j, j);
    }
  }
}

// Blocks of the chunk's points: body(first, last) for each, after fetching
// ahead within the chunk.
template <typename Value, typename Body>
void for_each_point_block(const ValueRows<Value>& rows, PointRange chunk, int32_t width,
                          bool with_sim, Body&& body) {
  fetch_rows(rows, width, with_sim, chunk.first,
             std::min(chunk.first + kFetchAhead - 1, chunk.last));
  for (int32_t first = chunk.first; first <= chunk.last; first += kBlockPoints) {
    const int32_t last = std::min(first + kBlockPoints - 1, chunk.last);
    const int32_t ahead = first + kFetchAhead;
    if (ahead <= chunk.last)
      fetch_rows(rows, width, with_sim, ahead, std::min(ahead + kBlockPoints - 1, chunk.last));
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
inline Doubles load_two(const double* p) { return load(p); }

// The pairs of two locations at point j, and which of them count.
struct TwoPairs {
  Doubles o, s;
  Masks in;
};
template <typename Value>
inline TwoPairs pairs_at(const ValueRows<Value>& rows, int32_t j, int32_t b, Masks reservoir,
                         Masks marked) {
  if constexpr (std::is_same_v<Value, float>) {
    const Doubles o = load_two(rows.act_row(j) + b);
    const Doubles s = load_two(rows.sim_row(j) + b);
    return {o, s, pair_counts(o, reservoir, marked)};
  } else {
    const Doubles single = load_two(rows.observed_row(j) + b);
    const Doubles scales = load(rows.scales + b);
    const bool slots = rows.has_slots(j);
    const Doubles o =
        written_pair(slots ? load_two(rows.act_row(j) + b) : Doubles{}, single, scales);
    const Doubles s = written_pair(slots ? load_two(rows.sim_row(j) + b) : Doubles{},
                                   load_two(rows.simulated_row(j) + b), scales);
    return {o, s, pair_counts(single, reservoir, marked)};
  }
}

// The sums of the observed and of the simulated values of the chunk's
// pairs, and their number.
template <typename Value>
void sum_observed(const ValueRows<Value>& rows, PointRange chunk, int32_t width,
                  const LocationSetup& setup, ObservedSums& sums) {
  std::fill_n(sums.obs, width, 0.0);
  std::fill_n(sums.sim, width, 0.0);
  std::fill_n(sums.count, width, int64_t{0});
  for_each_point_block(rows, chunk, width, true, [&](int32_t first, int32_t last) {
    for (int32_t b = 0; b < width; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      const Masks marked = Masks{} + setup.marked;
      Doubles obs = load(sums.obs + b);
      Doubles sim = load(sums.sim + b);
      Masks count = load(sums.count + b);
      for (int32_t j = first; j <= last; ++j) {
        const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
        obs += select(p.in, p.o);
        sim += select(p.in, p.s);
        count -= p.in;
      }
      put(sums.obs + b, obs);
      put(sums.sim + b, sim);
      put(sums.count + b, count);
    }
  });
}

// The means from the chunks' first sums, and the shifts of the main pass.
template <typename Value>
void set_up(const ValueRows<Value>& rows, int32_t points, int32_t width, const ObservedSums* chunks,
            int32_t chunk_count, LocationSetup& setup) {
  setup.longest = 0;
  for (int32_t i = 0; i < width; ++i) {
    double obs = 0.0, sim = 0.0;
    int64_t count = 0;
    for (int32_t k = 0; k < chunk_count; ++k) {
      obs += chunks[k].obs[i];
      sim += chunks[k].sim[i];
      count += chunks[k].count[i];
    }
    // The values of the first pair, for telling a constant series.
    for (int32_t j = 1; j <= points && count > 0; ++j) {
      if (pair_counts(rows.observed_row(j)[i], setup.reservoir[i] != 0, setup.marked != 0)) {
        setup.first_obs[i] = rows.act_at(j, i);
        setup.first_sim[i] = rows.sim_at(j, i);
        break;
      }
    }
    setup.count[i] = static_cast<double>(count);
    setup.sum_obs[i] = obs;
    setup.mean_obs[i] = obs / setup.count[i];
    // The double mean: the centring afterwards takes off what little it
    // misses. No pairs, or a sum out of range, shift nothing.
    setup.sim_shift[i] = sim / setup.count[i];
    if (!std::isfinite(setup.sim_shift[i])) setup.sim_shift[i] = 0.0;
    setup.eps[i] = setup.mean_obs[i] / 100.0;
    setup.log_shift[i] = std::log(setup.mean_obs[i] + setup.eps[i]);
    if (!std::isfinite(setup.log_shift[i])) setup.log_shift[i] = 0.0;
    const auto finite_or_0 = [](double x) { return std::isfinite(x) ? x : 0.0; };
    setup.root_shift_obs[i] = finite_or_0(std::sqrt(std::fabs(setup.mean_obs[i])));
    setup.root_shift_sim[i] = finite_or_0(std::sqrt(std::fabs(setup.sim_shift[i])));
    setup.inverse_shift_obs[i] = finite_or_0(1.0 / (setup.mean_obs[i] + setup.eps[i]));
    setup.inverse_shift_sim[i] = finite_or_0(1.0 / (setup.sim_shift[i] + setup.eps[i]));
    setup.benchmark_points[i] = static_cast<int32_t>(count);
    setup.longest = std::max(setup.longest, setup.benchmark_points[i]);
  }
}

// The main sums of two locations, held in registers over a block: the
// moments, the errors and deviations of the legacy statistics, then the logs.
struct MomentLanes {
  Doubles obs_deviation, obs_square, sim_deviation, sim_square, cross;
  Masks obs_varies, sim_varies;
};
struct ErrorLanes {
  Doubles error, error_square, error_absolute;
};
struct LogLanes {
  Doubles log_shifted, log_square, log_error;
  Masks log_defined;
};
struct RelativeLanes {
  Doubles relative_square;
  Masks obs_zero;
  Doubles obs_absolute, agreement, agreement_square;
};
struct TransformLanes {
  Doubles obs, sim, obs_square, sim_square, cross;
};
inline MomentLanes moments_of(const MainSums& sums, int32_t b) {
  return {load(sums.obs_deviation + b), load(sums.obs_square + b), load(sums.sim_deviation + b),
          load(sums.sim_square + b),    load(sums.cross + b),      load(sums.obs_varies + b),
          load(sums.sim_varies + b)};
}
inline void put_moments(MainSums& sums, int32_t b, const MomentLanes& m) {
  put(sums.obs_deviation + b, m.obs_deviation);
  put(sums.obs_square + b, m.obs_square);
  put(sums.sim_deviation + b, m.sim_deviation);
  put(sums.sim_square + b, m.sim_square);
  put(sums.cross + b, m.cross);
  put(sums.obs_varies + b, m.obs_varies);
  put(sums.sim_varies + b, m.sim_varies);
}
inline ErrorLanes errors_of(const MainSums& sums, int32_t b) {
  return {load(sums.error + b), load(sums.error_square + b), load(sums.error_absolute + b)};
}
inline void put_errors(MainSums& sums, int32_t b, const ErrorLanes& e) {
  put(sums.error + b, e.error);
  put(sums.error_square + b, e.error_square);
  put(sums.error_absolute + b, e.error_absolute);
}
inline LogLanes logs_of(const MainSums& sums, int32_t b) {
  return {load(sums.log_shifted + b), load(sums.log_square + b), load(sums.log_error + b),
          load(sums.log_defined + b)};
}
inline void put_logs(MainSums& sums, int32_t b, const LogLanes& l) {
  put(sums.log_shifted + b, l.log_shifted);
  put(sums.log_square + b, l.log_square);
  put(sums.log_error + b, l.log_error);
  put(sums.log_defined + b, l.log_defined);
}

inline RelativeLanes relatives_of(const MainSums& sums, int32_t b) {
  return {load(sums.relative_square + b), load(sums.obs_zero + b), load(sums.obs_absolute + b),
          load(sums.agreement + b), load(sums.agreement_square + b)};
}
inline void put_relatives(MainSums& sums, int32_t b, const RelativeLanes& r) {
  put(sums.relative_square + b, r.relative_square);
  put(sums.obs_zero + b, r.obs_zero);
  put(sums.obs_absolute + b, r.obs_absolute);
  put(sums.agreement + b, r.agreement);
  put(sums.agreement_square + b, r.agreement_square);
}
inline TransformLanes transforms_of(const TransformSums& sums, int32_t b) {
  return {load(sums.obs + b), load(sums.sim + b), load(sums.obs_square + b),
          load(sums.sim_square + b), load(sums.cross + b)};
}
inline void put_transforms(TransformSums& sums, int32_t b, const TransformLanes& t) {
  put(sums.obs + b, t.obs);
  put(sums.sim + b, t.sim);
  put(sums.obs_square + b, t.obs_square);
  put(sums.sim_square + b, t.sim_square);
  put(sums.cross + b, t.cross);
}

inline Doubles square_root(Doubles v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return Doubles{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// The sums of the transformed pairs of two locations over points
// first..last: T(o) and T(s) for each pair, those left out taking 0.
template <typename Value, typename Transform>
inline void sum_transformed(const ValueRows<Value>& rows, int32_t first, int32_t last, int32_t b,
                            Masks reservoir, Masks marked, Doubles shift_obs, Doubles shift_sim,
                            Transform transform, TransformSums& sums) {
  TransformLanes t = transforms_of(sums, b);
  for (int32_t j = first; j <= last; ++j) {
    const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
    const Doubles x = select(p.in, transform(p.o) - shift_obs);
    const Doubles y = select(p.in, transform(p.s) - shift_sim);
    t.obs += x;
    t.sim += y;
    t.obs_square += x * x;
    t.sim_square += y * y;
    t.cross += x * y;
  }
  put_transforms(sums, b, t);
}

inline Doubles absolute(Doubles v) { return doubles_of(bits_of(v) & Masks{INT64_MAX, INT64_MAX}); }

// Everything else in one pass over both tables: the observed sums about the
// mean, the simulated ones about a value near theirs (centred afterwards),
// the errors and the legacy deviation sums, the log sums about
// ln(mean_obs + eps) (centred afterwards). Within a block of points, two
// locations at a time: first the moments and errors, then, from the cache,
// the logs.
template <typename Value>
void sum_main(const ValueRows<Value>& rows, PointRange chunk, int32_t width,
              const LocationSetup& setup, bool logs, MainSums& sums) {
  std::fill_n(reinterpret_cast<char*>(&sums), sizeof sums, char{0});
  std::fill_n(sums.log_defined, width, int64_t{-1});
  const vector_log::IntervalTable& table = vector_log::interval_table();
  const Doubles one = both(1.0);
  for_each_point_block(rows, chunk, width, true, [&](int32_t first, int32_t last) {
    for (int32_t b = 0; b < width; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      const Masks marked = Masks{} + setup.marked;
      const Doubles mean_obs = load(setup.mean_obs + b);
      const Doubles sim_shift = load(setup.sim_shift + b);
      const Doubles first_obs = load(setup.first_obs + b);
      const Doubles first_sim = load(setup.first_sim + b);
      MomentLanes m = moments_of(sums, b);
      ErrorLanes x = errors_of(sums, b);
      for (int32_t j = first; j <= last; ++j) {
        const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
        const Doubles a = select(p.in, p.o - mean_obs);
        const Doubles c = select(p.in, p.s - sim_shift);
        m.obs_deviation += a;
        m.obs_square += a * a;
        m.sim_deviation += c;
        m.sim_square += c * c;
        m.cross += a * c;
        m.obs_varies |= p.in & vector_log::not_equal(p.o, first_obs);
        m.sim_varies |= p.in & vector_log::not_equal(p.s, first_sim);
        const Doubles e = select(p.in, p.s - p.o);
        x.error += e;
        x.error_square += e * e;
        x.error_absolute += absolute(e);
      }
      put_moments(sums, b, m);
      put_errors(sums, b, x);

      const Doubles eps = load(setup.eps + b);
      const Doubles log_shift = load(setup.log_shift + b);
      LogLanes l = logs_of(sums, b);
      // Without the logs, only whether they would be defined (which the
      // inverse flows' KGE takes too).
      for (int32_t j = first; !logs && j <= last; ++j) {
        const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
        const Doubles qo = select(p.in, p.o + eps, one);
        const Doubles qs = select(p.in, p.s + eps, one);
        l.log_defined &= less(Doubles{}, qo) & less(Doubles{}, qs);
      }
      for (int32_t j = first; logs && j <= last; ++j) {
        const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
        // Pairs left out take ln 1, which costs nothing.
        const Doubles qo = select(p.in, p.o + eps, one);
        const Doubles qs = select(p.in, p.s + eps, one);
        l.log_defined &= less(Doubles{}, qo) & less(Doubles{}, qs);
        Doubles lo, ls;
        vector_log::log_two_each(qo, qs, table, lo, ls);
        const Doubles d = select(p.in, lo - log_shift);
        const Doubles e = select(p.in, ls - lo);
        l.log_shifted += d;
        l.log_square += d * d;
        l.log_error += e * e;
      }
      put_logs(sums, b, l);

      RelativeLanes r = relatives_of(sums, b);
      for (int32_t j = first; j <= last; ++j) {
        const TwoPairs p = pairs_at(rows, j, b, reservoir, marked);
        // Pairs left out take 0, whatever their quotient.
        const Doubles relative = select(p.in, (p.s - p.o) / p.o);
        r.relative_square += relative * relative;
        r.obs_zero |= p.in & ~vector_log::not_equal(p.o, Doubles{});
        const Doubles a = absolute(p.o - mean_obs);
        const Doubles agreement = select(p.in, absolute(p.s - mean_obs) + a);
        r.obs_absolute += select(p.in, a);
        r.agreement += agreement;
        r.agreement_square += agreement * agreement;
      }
      put_relatives(sums, b, r);

      sum_transformed(
          rows, first, last, b, reservoir, marked, load(setup.root_shift_obs + b),
          load(setup.root_shift_sim + b), [](Doubles q) { return square_root(q); }, sums.root);
      sum_transformed(
          rows, first, last, b, reservoir, marked, load(setup.inverse_shift_obs + b),
          load(setup.inverse_shift_sim + b), [eps, one](Doubles q) { return one / (q + eps); },
          sums.inverse);
    }
  });
}

// Garrick's benchmark over days first_day..last_day (1-based): each day is
// 24 points from point 1 on, and location i's benchmark covers its points
// 1..n, all of them, whatever pairs count (its last day may be shorter).
template <typename Value>
void sum_benchmark(const ValueRows<Value>& rows, int32_t first_day, int32_t last_day, int32_t width,
                   const LocationSetup& setup, BenchmarkSums& sums) {
  std::fill_n(sums.square, width, 0.0);
  double day_sum[kMaxLocations], day_mean[kMaxLocations];
  for (int32_t day = first_day; day <= last_day; ++day) {
    const int32_t first = (day - 1) * kDayPoints + 1;
    const int32_t last = std::min(day * kDayPoints, setup.longest);
    std::fill_n(day_sum, width, 0.0);
    for (int32_t w = first; w <= last; ++w)
      for (int32_t i = 0; i < width; ++i)
        day_sum[i] += w <= setup.benchmark_points[i] ? rows.act_at(w, i) : 0.0;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t in_day = std::min(setup.benchmark_points[i], last) - first + 1;
      day_mean[i] = in_day > 0 ? day_sum[i] / static_cast<double>(in_day) : 0.0;
    }
    for (int32_t w = first; w <= last; ++w) {
      for (int32_t i = 0; i < width; ++i) {
        const double t = rows.act_at(w, i) - day_mean[i];
        sums.square[i] += w <= setup.benchmark_points[i] ? t * t : 0.0;
      }
    }
  }
}

// The sums of every chunk, added in chunk order.
void add_chunks(const MainSums* chunks, int32_t chunk_count, int32_t width, MainSums& total) {
  std::fill_n(reinterpret_cast<char*>(&total), sizeof total, char{0});
  for (int32_t i = 0; i < width; ++i) {
    total.log_defined[i] = -1;
    for (int32_t k = 0; k < chunk_count; ++k) {
      const MainSums& chunk = chunks[k];
      total.obs_deviation[i] += chunk.obs_deviation[i];
      total.obs_square[i] += chunk.obs_square[i];
      total.sim_deviation[i] += chunk.sim_deviation[i];
      total.sim_square[i] += chunk.sim_square[i];
      total.cross[i] += chunk.cross[i];
      total.obs_varies[i] |= chunk.obs_varies[i];
      total.sim_varies[i] |= chunk.sim_varies[i];
      total.log_shifted[i] += chunk.log_shifted[i];
      total.log_square[i] += chunk.log_square[i];
      total.log_error[i] += chunk.log_error[i];
      total.log_defined[i] &= chunk.log_defined[i];
      total.error[i] += chunk.error[i];
      total.error_square[i] += chunk.error_square[i];
      total.error_absolute[i] += chunk.error_absolute[i];
      total.relative_square[i] += chunk.relative_square[i];
      total.obs_zero[i] |= chunk.obs_zero[i];
      total.obs_absolute[i] += chunk.obs_absolute[i];
      total.agreement[i] += chunk.agreement[i];
      total.agreement_square[i] += chunk.agreement_square[i];
      for (auto part : {&MainSums::root, &MainSums::inverse}) {
        const TransformSums& from = chunk.*part;
        TransformSums& to = total.*part;
        to.obs[i] += from.obs[i];
        to.sim[i] += from.sim[i];
        to.obs_square[i] += from.obs_square[i];
        to.sim_square[i] += from.sim_square[i];
        to.cross[i] += from.cross[i];
      }
    }
  }
}

// The passes over the chunks, shared out among threads that each take the
// next block not yet taken: blocks 0..chunks-1 are the chunks of the
// observed pass, then come those of the main pass and, in an hourly run,
// the blocks of days of Garrick's benchmark. Every block of the first pass
// is taken before any other; the thread that finishes the last chunk of the
// observed pass sets up the others, which a thread taking a block of them
// waits for.
class ChunkedPasses {
 public:
  // `hourly`: with the blocks of Garrick's benchmark; `logs`: with the
  // sums of the logs.
  ChunkedPasses(const SeriesStore& store, int32_t points, int32_t width, bool hourly, bool logs,
                LocationSetup& setup)
      : single_(single_rows(store)),
        written_(store.keeps_written_values() ? written_rows(store) : ValueRows<double>{}),
        keeps_written_(store.keeps_written_values()),
        logs_(logs),
        points_(points),
        width_(width),
        chunks_((points + kChunkPoints - 1) / kChunkPoints),
        benchmark_blocks_(hourly ? (points + kGarrickBlockDays * kDayPoints - 1) /
                                       (kGarrickBlockDays * kDayPoints)
                                 : 0),
        setup_(setup),
        observed_(new ObservedSums[static_cast<size_t>(std::max(chunks_, 1))]),
        main_(new MainSums[static_cast<size_t>(std::max(chunks_, 1))]),
        benchmark_(new BenchmarkSums[static_cast<size_t>(std::max(benchmark_blocks_, 1))]) {}

  int32_t chunks() const { return chunks_; }
  int32_t blocks() const { return 2 * chunks_ + benchmark_blocks_; }
  const MainSums* main_sums() const { return main_.get(); }
  const BenchmarkSums* benchmark_sums() const { return benchmark_.get(); }
  int32_t benchmark_blocks() const { return benchmark_blocks_; }

  // With no points there are no blocks: the set-up alone.
  void set_up_without_points() { set_up(single_, points_, width_, observed_.get(), 0, setup_); }

  void run(BlockQueue& queue) {
    if (keeps_written_)
      run_on(written_, queue);
    else
      run_on(single_, queue);
  }

 private:
  template <typename Value>
  void run_on(const ValueRows<Value>& rows, BlockQueue& queue) {
    for (int32_t block; (block = queue.next()) >= 0;) {
      if (block < chunks_) {
        sum_observed(rows, range_of(block), width_, setup_, observed_[block]);
        if (observed_done_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks_) {
          set_up(rows, points_, width_, observed_.get(), chunks_, setup_);
          set_up_done_.store(true, std::memory_order_release);
          set_up_done_.notify_all();
        }
      } else if (block < 2 * chunks_) {
        set_up_done_.wait(false, std::memory_order_acquire);
        sum_main(rows, range_of(block - chunks_), width_, setup_, logs_, main_[block - chunks_]);
      } else {
        set_up_done_.wait(false, std::memory_order_acquire);
        const int32_t k = block - 2 * chunks_;
        const int32_t days = (setup_.longest + kDayPoints - 1) / kDayPoints;
        sum_benchmark(rows, k * kGarrickBlockDays + 1, std::min((k + 1) * kGarrickBlockDays, days),
                      width_, setup_, benchmark_[k]);
      }
    }
  }

  PointRange range_of(int32_t k) const {
    return {k * kChunkPoints + 1, std::min((k + 1) * kChunkPoints, points_)};
  }

  const ValueRows<float> single_;
  const ValueRows<double> written_;
  const bool keeps_written_;
  const bool logs_;
  const int32_t points_, width_, chunks_, benchmark_blocks_;
  LocationSetup& setup_;
  std::unique_ptr<ObservedSums[]> observed_;
  std::unique_ptr<MainSums[]> main_;
  std::unique_ptr<BenchmarkSums[]> benchmark_;
  std::atomic<int32_t> observed_done_{0};
  std::atomic<bool> set_up_done_{false};
};

}  // namespace

// The double-precision sums of every location of a run.
struct FitSums {
  int32_t locations = 0, stations = 0;
  bool hourly = false;
  FitNeeds needs;  // what was summed
  LocationSetup setup;
  MainSums main;
  double benchmark[kMaxLocations] = {};  // Garrick's, over every block
};

// The sums under way: the passes, the helpers taking their chunks, and the
// sums they end in.
struct FitSumsTask::Work {
  Work(const SeriesStore& store, const StatisticsScope& scope, FitNeeds needs)
      : locations(std::clamp(scope.NLOC, 0, kMaxLocations)),
        points(std::clamp(scope.NDATAPTS, 0, store.points())),
        // Whole registers; the store's rows are padded at least this far.
        width(std::min((locations + kWidth - 1) / kWidth * kWidth, store.stride())),
        sums(std::make_unique<FitSums>()),
        passes(store, points, width, is_hourly(scope.INTERVAL) && needs.garrick, needs.logs,
               sums->setup) {
    sums->needs = needs;
    sums->locations = locations;
    sums->stations = std::clamp(scope.NFLOW, 0, locations);
    sums->hourly = is_hourly(scope.INTERVAL);
    sums->setup.marked = scope.missing_marked ? -1 : 0;
    for (int32_t i = 0; i < width; ++i)
      sums->setup.reservoir[i] =
          every_pair_counts(i >= sums->stations, scope.missing_marked) ? -1 : 0;
  }

  const int32_t locations, points, width;
  std::unique_ptr<FitSums> sums;
  ChunkedPasses passes;
  std::unique_ptr<BlockThreads> threads;
  bool done = false;
};

int32_t fit_threads(int32_t threads, const StatisticsScope& scope) {
  const int64_t width = (std::clamp(scope.NLOC, 0, kMaxLocations) + kWidth - 1) / kWidth * kWidth;
  const int64_t pairs = width * std::max(scope.NDATAPTS, 0);
  return static_cast<int32_t>(
      std::clamp<int64_t>(threads, 1, std::max<int64_t>(pairs / kPairsPerThread, 1)));
}

FitSumsTask start_fit_sums(const SeriesStore& store, const StatisticsScope& scope, int32_t threads,
                           WorkerPool* pool, FitNeeds needs) {
  FitSumsTask task;
  task.work_ = std::make_unique<FitSumsTask::Work>(store, scope, needs);
  FitSumsTask::Work& work = *task.work_;
  if (work.passes.chunks() == 0) {
    work.passes.set_up_without_points();
    threads = 1;
  }
  ChunkedPasses* passes = &work.passes;
  work.threads = std::make_unique<BlockThreads>(
      std::clamp(threads, 1, std::max(work.passes.chunks(), 1)), work.passes.blocks(), pool,
      [passes](BlockQueue& queue) { passes->run(queue); });
  return task;
}

FitSumsTask::FitSumsTask() = default;
FitSumsTask::FitSumsTask(FitSumsTask&&) noexcept = default;
FitSumsTask& FitSumsTask::operator=(FitSumsTask&& other) noexcept = default;
FitSumsTask::~FitSumsTask() = default;

const FitSums& FitSumsTask::wait() {
  Work& work = *work_;
  if (!work.done) {
    work.threads->finish();
    add_chunks(work.passes.main_sums(), work.passes.chunks(), work.width, work.sums->main);
    for (int32_t k = 0; k < work.passes.benchmark_blocks(); ++k)
      for (int32_t i = 0; i < work.width; ++i)
        work.sums->benchmark[i] += work.passes.benchmark_sums()[k].square[i];
    work.done = true;
  }
  return *work.sums;
}

namespace {

// The moments of one location's pairs about their own means. A series
// that never leaves its first value has none at all: its mean is that
// value and its spread exactly 0, not a rounding's worth of either.
struct CentredMoments {
  double n, mean_obs, mean_sim, obs_square, sim_square, cross;
  bool obs_constant;
};

CentredMoments centred_moments(const FitSums& sums, int32_t i) {
  const LocationSetup& setup = sums.setup;
  const MainSums& main = sums.main;
  CentredMoments m;
  m.n = setup.count[i];
  // sum (x - mean)^2 = sum d^2 - (sum d)^2 / n for d = x - shift, a shift
  // near the mean; the cross sum likewise.
  const double obs_offset = main.obs_deviation[i] / m.n;
  const double sim_offset = main.sim_deviation[i] / m.n;
  m.obs_constant = !main.obs_varies[i];
  const bool sim_constant = !main.sim_varies[i];
  m.mean_obs = m.obs_constant ? setup.first_obs[i] : setup.mean_obs[i];
  m.mean_sim = sim_constant ? setup.first_sim[i] : setup.sim_shift[i] + sim_offset;
  m.obs_square = m.obs_constant ? 0.0 : main.obs_square[i] - main.obs_deviation[i] * obs_offset;
  m.sim_square = sim_constant ? 0.0 : main.sim_square[i] - main.sim_deviation[i] * sim_offset;
  m.cross =
      m.obs_constant || sim_constant ? 0.0 : main.cross[i] - main.obs_deviation[i] * sim_offset;
  return m;
}

// The summary of the statistics of the moments: Nash-Sutcliffe and r^2
// about the pairs' own means.
MomentSummary moment_summary(const FitSums& sums, int32_t i, const CentredMoments& m) {
  const MainSums& main = sums.main;
  MomentSummary summary;
  summary.n = m.n;
  summary.mean_obs = m.mean_obs;
  summary.mean_sim = m.mean_sim;
  summary.obs_square = m.obs_square;
  summary.sim_square = m.sim_square;
  summary.cross = m.cross;
  summary.sum_obs = sums.setup.sum_obs[i];
  summary.e = main.error[i];
  summary.ee = main.error_square[i];
  summary.abs_e = main.error_absolute[i];
  summary.rel_ee = main.relative_square[i];
  summary.obs_zero = main.obs_zero[i] != 0;
  // A series of one value has no deviations from its mean at all.
  const bool sim_constant = !main.sim_varies[i];
  summary.obs_absolute = m.obs_constant ? 0.0 : main.obs_absolute[i];
  summary.agreement = main.agreement[i];
  summary.agreement_square = main.agreement_square[i];
  const auto centred = [&](const TransformSums& t, double shift_obs, double shift_sim,
                           double (*transform)(double, double)) {
    TransformedMoments c;
    const double eps = sums.setup.eps[i];
    const double obs_offset = t.obs[i] / m.n, sim_offset = t.sim[i] / m.n;
    c.mean_obs = m.obs_constant ? transform(sums.setup.first_obs[i], eps) : shift_obs + obs_offset;
    c.mean_sim = sim_constant ? transform(sums.setup.first_sim[i], eps) : shift_sim + sim_offset;
    c.obs_square = m.obs_constant ? 0.0 : t.obs_square[i] - t.obs[i] * obs_offset;
    c.sim_square = sim_constant ? 0.0 : t.sim_square[i] - t.sim[i] * sim_offset;
    c.cross = m.obs_constant || sim_constant ? 0.0 : t.cross[i] - t.obs[i] * sim_offset;
    return c;
  };
  summary.root = centred(main.root, sums.setup.root_shift_obs[i], sums.setup.root_shift_sim[i],
                         [](double q, double) { return std::sqrt(q); });
  summary.inverse =
      centred(main.inverse, sums.setup.inverse_shift_obs[i], sums.setup.inverse_shift_sim[i],
              [](double q, double eps) { return 1.0 / (q + eps); });
  summary.inverse_defined = main.log_defined[i] != 0;
  return summary;
}

}  // namespace

std::vector<LocationFit> assemble_location_fits(const FitSums& sums, const LocationTables& tables) {
  const int32_t locations = sums.locations;
  const int32_t stations = sums.stations;
  const MainSums& main = sums.main;

  std::vector<LocationFit> fits(static_cast<size_t>(locations));
  for (int32_t i = 0; i < locations; ++i) {
    LocationFit& fit = fits[static_cast<size_t>(i)];
    fit.location = i + 1;
    fit.reservoir = i >= stations;
    fit.n = tables.NUMVALUES[i];
    if (fit.n <= 0) {
      for (int32_t k = 0; k < kStatisticCount; ++k)
        if (kStatistics[k].source != StatisticSource::kFlowDuration &&
            kStatistics[k].source != StatisticSource::kSeries)
          fit.values.at(k) = kNaN;
      continue;
    }
    const CentredMoments m = centred_moments(sums, i);
    fit.obs_constant = m.obs_constant;
    const MomentSummary summary = moment_summary(sums, i, m);
    finish_moment_statistics(summary, fit.values);
    finish_about_mean_statistics(summary, fit.values);
    // Garrick's benchmark covers points 1..n.
    fit.values["garrick"] =
        sums.hourly && sums.needs.garrick ? 1.0 - main.error_square[i] / sums.benchmark[i] : kNaN;
    const double log_spread =
        m.obs_constant ? 0.0 : main.log_square[i] - main.log_shifted[i] * main.log_shifted[i] / m.n;
    fit.values["log_nse"] =
        !sums.needs.logs || !main.log_defined[i] ? kNaN : 1.0 - main.log_error[i] / log_spread;
  }
  return fits;
}

std::vector<LocationFit> compute_location_fits(const SeriesStore& store,
                                               const StatisticsScope& scope,
                                               const LocationTables& tables, int32_t threads) {
  FitSumsTask task = start_fit_sums(store, scope, threads);
  return assemble_location_fits(task.wait(), tables);
}

}  // namespace vetra
