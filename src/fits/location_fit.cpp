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
  alignas(64) double mean_obs[kMaxLocations] = {};
  // Near the mean simulated value: the mean of the first pass.
  alignas(64) double sim_shift[kMaxLocations] = {};
  alignas(64) double eps[kMaxLocations] = {};
  // ln(mean_obs + eps), near the mean of ln(obs + eps).
  alignas(64) double log_shift[kMaxLocations] = {};
  alignas(64) double first_sim[kMaxLocations] = {};  // of the first pair
};

// With a = obs - mean_obs and c = sim - sim_shift, over the pairs of one
// chunk, or of all of them:
struct MainSums {
  alignas(64) double obs_deviation[kMaxLocations];  // sum of a
  alignas(64) double obs_square[kMaxLocations];     // sum of a^2
  alignas(64) double sim_deviation[kMaxLocations];  // sum of c
  alignas(64) double sim_square[kMaxLocations];     // sum of c^2
  alignas(64) double cross[kMaxLocations];          // sum of a * c
  // All ones where some simulated value differs from the first.
  alignas(64) int64_t sim_varies[kMaxLocations];
  alignas(64) double log_shifted[kMaxLocations];  // sum of (ln(obs + eps) - log_shift)
  alignas(64) double log_square[kMaxLocations];   // sum of (ln(obs + eps) - log_shift)^2
  alignas(64) double log_error[kMaxLocations];    // sum of (ln(sim + eps) - ln(obs + eps))^2
  // All ones while every obs + eps and sim + eps has been above 0.
  alignas(64) int64_t log_defined[kMaxLocations];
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

// Every cache line of rows first..last, each `width` floats.
void fetch_rows(const float* table, int32_t stride, int32_t width, int32_t first, int32_t last) {
  constexpr int32_t kLine = 64 / sizeof(float);
  for (int32_t j = first; j <= last; ++j) {
    const float* row = table + static_cast<size_t>(j - 1) * stride;
    for (int32_t b = 0; b < width; b += kLine) __builtin_prefetch(row + b);
    __builtin_prefetch(row + width - 1);
  }
}

// Blocks of the chunk's points: body(first, last) for each, after fetching
// ahead within the chunk.
template <typename Body>
void for_each_point_block(const SeriesStore& store, PointRange chunk, int32_t width, bool with_sim,
                          Body&& body) {
  const float* act = store.act_row(1);
  const float* sim = store.sim_row(1);
  const int32_t stride = store.stride();
  fetch_rows(act, stride, width, chunk.first, std::min(chunk.first + kFetchAhead - 1, chunk.last));
  if (with_sim)
    fetch_rows(sim, stride, width, chunk.first,
               std::min(chunk.first + kFetchAhead - 1, chunk.last));
  for (int32_t first = chunk.first; first <= chunk.last; first += kBlockPoints) {
    const int32_t last = std::min(first + kBlockPoints - 1, chunk.last);
    const int32_t ahead = first + kFetchAhead;
    if (ahead <= chunk.last) {
      const int32_t ahead_last = std::min(ahead + kBlockPoints - 1, chunk.last);
      fetch_rows(act, stride, width, ahead, ahead_last);
      if (with_sim) fetch_rows(sim, stride, width, ahead, ahead_last);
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

// The sums of the observed and of the simulated values of the chunk's
// pairs, and their number.
void sum_observed(const SeriesStore& store, PointRange chunk, int32_t width,
                  const LocationSetup& setup, ObservedSums& sums) {
  std::fill_n(sums.obs, width, 0.0);
  std::fill_n(sums.sim, width, 0.0);
  std::fill_n(sums.count, width, int64_t{0});
  for_each_point_block(store, chunk, width, true, [&](int32_t first, int32_t last) {
    for (int32_t b = 0; b < width; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      const Masks marked = Masks{} + setup.marked;
      Doubles obs = load(sums.obs + b);
      Doubles sim = load(sums.sim + b);
      Masks count = load(sums.count + b);
      for (int32_t j = first; j <= last; ++j) {
        const Doubles o = load_two(store.act_row(j) + b);
        const Doubles s = load_two(store.sim_row(j) + b);
        const Masks in = pair_counts(o, reservoir, marked);
        obs += select(in, o);
        sim += select(in, s);
        count -= in;
      }
      put(sums.obs + b, obs);
      put(sums.sim + b, sim);
      put(sums.count + b, count);
    }
  });
}

// The means from the chunks' first sums, and the shifts of the main pass.
void set_up(const SeriesStore& store, int32_t points, int32_t width, const ObservedSums* chunks,
            int32_t chunk_count, LocationSetup& setup) {
  for (int32_t i = 0; i < width; ++i) {
    double obs = 0.0, sim = 0.0;
    int64_t count = 0;
    for (int32_t k = 0; k < chunk_count; ++k) {
      obs += chunks[k].obs[i];
      sim += chunks[k].sim[i];
      count += chunks[k].count[i];
    }
    // The simulated value of the first pair, for telling a constant series.
    for (int32_t j = 1; j <= points && count > 0; ++j) {
      if (pair_counts(store.act_row(j)[i], setup.reservoir[i] != 0, setup.marked != 0)) {
        setup.first_sim[i] = store.sim_row(j)[i];
        break;
      }
    }
    setup.count[i] = static_cast<double>(count);
    setup.mean_obs[i] = obs / setup.count[i];
    // The double mean: the centring afterwards takes off what little it
    // misses. No pairs, or a sum out of range, shift nothing.
    setup.sim_shift[i] = sim / setup.count[i];
    if (!std::isfinite(setup.sim_shift[i])) setup.sim_shift[i] = 0.0;
    setup.eps[i] = setup.mean_obs[i] / 100.0;
    setup.log_shift[i] = std::log(setup.mean_obs[i] + setup.eps[i]);
    if (!std::isfinite(setup.log_shift[i])) setup.log_shift[i] = 0.0;
  }
}

// The pairs of two locations at point j, and which of them count.
struct TwoPairs {
  Doubles o, s;
  Masks in;
};
inline TwoPairs pairs_at(const SeriesStore& store, int32_t j, int32_t b, Masks reservoir,
                         Masks marked) {
  const Doubles o = load_two(store.act_row(j) + b);
  return {o, load_two(store.sim_row(j) + b), pair_counts(o, reservoir, marked)};
}

// The main sums of two locations, held in registers over a block: the
// moments, then the logs.
struct MomentLanes {
  Doubles obs_deviation, obs_square, sim_deviation, sim_square, cross;
  Masks sim_varies;
};
struct LogLanes {
  Doubles log_shifted, log_square, log_error;
  Masks log_defined;
};
inline MomentLanes moments_of(const MainSums& sums, int32_t b) {
  return {load(sums.obs_deviation + b), load(sums.obs_square + b), load(sums.sim_deviation + b),
          load(sums.sim_square + b),    load(sums.cross + b),      load(sums.sim_varies + b)};
}
inline void put_moments(MainSums& sums, int32_t b, const MomentLanes& m) {
  put(sums.obs_deviation + b, m.obs_deviation);
  put(sums.obs_square + b, m.obs_square);
  put(sums.sim_deviation + b, m.sim_deviation);
  put(sums.sim_square + b, m.sim_square);
  put(sums.cross + b, m.cross);
  put(sums.sim_varies + b, m.sim_varies);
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

// Everything else in one pass over both tables: the observed sums about the
// mean, the simulated ones about a value near theirs (centred afterwards),
// the log sums about ln(mean_obs + eps) (centred afterwards). Within a block
// of points, two locations at a time: first the moments, then, from the
// cache, the logs.
void sum_main(const SeriesStore& store, PointRange chunk, int32_t width, const LocationSetup& setup,
              MainSums& sums) {
  std::fill_n(reinterpret_cast<char*>(&sums), sizeof sums, char{0});
  std::fill_n(sums.log_defined, width, int64_t{-1});
  const vector_log::IntervalTable& table = vector_log::interval_table();
  const Doubles one = both(1.0);
  for_each_point_block(store, chunk, width, true, [&](int32_t first, int32_t last) {
    for (int32_t b = 0; b < width; b += kWidth) {
      const Masks reservoir = load(setup.reservoir + b);
      const Masks marked = Masks{} + setup.marked;
      const Doubles mean_obs = load(setup.mean_obs + b);
      const Doubles sim_shift = load(setup.sim_shift + b);
      const Doubles first_sim = load(setup.first_sim + b);
      MomentLanes m = moments_of(sums, b);
      for (int32_t j = first; j <= last; ++j) {
        const TwoPairs p = pairs_at(store, j, b, reservoir, marked);
        const Doubles a = select(p.in, p.o - mean_obs);
        const Doubles c = select(p.in, p.s - sim_shift);
        m.obs_deviation += a;
        m.obs_square += a * a;
        m.sim_deviation += c;
        m.sim_square += c * c;
        m.cross += a * c;
        m.sim_varies |= p.in & vector_log::not_equal(p.s, first_sim);
      }
      put_moments(sums, b, m);

      const Doubles eps = load(setup.eps + b);
      const Doubles log_shift = load(setup.log_shift + b);
      LogLanes l = logs_of(sums, b);
      for (int32_t j = first; j <= last; ++j) {
        const TwoPairs p = pairs_at(store, j, b, reservoir, marked);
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
    }
  });
}

// The sums of every chunk, added in chunk order.
void add_chunks(const MainSums* chunks, int32_t chunk_count, int32_t width, MainSums& total) {
  for (int32_t i = 0; i < width; ++i) {
    double obs_deviation = 0.0, obs_square = 0.0, sim_deviation = 0.0, sim_square = 0.0,
           cross = 0.0, log_shifted = 0.0, log_square = 0.0, log_error = 0.0;
    int64_t sim_varies = 0, log_defined = -1;
    for (int32_t k = 0; k < chunk_count; ++k) {
      const MainSums& chunk = chunks[k];
      obs_deviation += chunk.obs_deviation[i];
      obs_square += chunk.obs_square[i];
      sim_deviation += chunk.sim_deviation[i];
      sim_square += chunk.sim_square[i];
      cross += chunk.cross[i];
      sim_varies |= chunk.sim_varies[i];
      log_shifted += chunk.log_shifted[i];
      log_square += chunk.log_square[i];
      log_error += chunk.log_error[i];
      log_defined &= chunk.log_defined[i];
    }
    total.obs_deviation[i] = obs_deviation;
    total.obs_square[i] = obs_square;
    total.sim_deviation[i] = sim_deviation;
    total.sim_square[i] = sim_square;
    total.cross[i] = cross;
    total.sim_varies[i] = sim_varies;
    total.log_shifted[i] = log_shifted;
    total.log_square[i] = log_square;
    total.log_error[i] = log_error;
    total.log_defined[i] = log_defined;
  }
}

// Both passes over the chunks, shared out among threads that each take the
// next block not yet taken: blocks 0..chunks-1 are the chunks of the
// observed pass, chunks..2 chunks-1 those of the main pass. Every block of
// the first pass is taken before any of the second; the thread that
// finishes the last chunk of the observed pass sets up the main pass, which
// a thread taking a block of it waits for.
class ChunkedPasses {
 public:
  ChunkedPasses(const SeriesStore& store, int32_t points, int32_t width, LocationSetup& setup)
      : store_(store),
        points_(points),
        width_(width),
        chunks_((points + kChunkPoints - 1) / kChunkPoints),
        setup_(setup),
        observed_(new ObservedSums[static_cast<size_t>(std::max(chunks_, 1))]),
        main_(new MainSums[static_cast<size_t>(std::max(chunks_, 1))]) {}

  int32_t chunks() const { return chunks_; }
  int32_t blocks() const { return 2 * chunks_; }
  const MainSums* main_sums() const { return main_.get(); }

  // With no points there are no blocks: the set-up alone.
  void set_up_without_points() { set_up(store_, points_, width_, observed_.get(), 0, setup_); }

  void run(BlockQueue& queue) {
    for (int32_t block; (block = queue.next()) >= 0;) {
      if (block < chunks_) {
        sum_observed(store_, range_of(block), width_, setup_, observed_[block]);
        if (observed_done_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks_) {
          set_up(store_, points_, width_, observed_.get(), chunks_, setup_);
          set_up_done_.store(true, std::memory_order_release);
          set_up_done_.notify_all();
        }
      } else {
        set_up_done_.wait(false, std::memory_order_acquire);
        sum_main(store_, range_of(block - chunks_), width_, setup_, main_[block - chunks_]);
      }
    }
  }

 private:
  PointRange range_of(int32_t k) const {
    return {k * kChunkPoints + 1, std::min((k + 1) * kChunkPoints, points_)};
  }

  const SeriesStore& store_;
  const int32_t points_, width_, chunks_;
  LocationSetup& setup_;
  std::unique_ptr<ObservedSums[]> observed_;
  std::unique_ptr<MainSums[]> main_;
  std::atomic<int32_t> observed_done_{0};
  std::atomic<bool> set_up_done_{false};
};

}  // namespace

// The double-precision sums of every location of a run.
struct FitSums {
  int32_t locations = 0, stations = 0;
  LocationSetup setup;
  MainSums main;
};

// The sums under way: the passes, the helper threads taking their chunks,
// and the sums they end in.
struct FitSumsTask::Work {
  Work(const SeriesStore& store, const StatisticsScope& scope)
      : locations(std::clamp(scope.NLOC, 0, kMaxLocations)),
        points(std::clamp(scope.NDATAPTS, 0, store.points())),
        // Whole registers; the store's rows are padded at least this far.
        width(std::min((locations + kWidth - 1) / kWidth * kWidth, store.stride())),
        sums(std::make_unique<FitSums>()),
        passes(store, points, width, sums->setup) {
    sums->locations = locations;
    sums->stations = std::clamp(scope.NFLOW, 0, locations);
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

FitSumsTask start_fit_sums(const SeriesStore& store, const StatisticsScope& scope,
                           int32_t threads) {
  FitSumsTask task;
  task.work_ = std::make_unique<FitSumsTask::Work>(store, scope);
  FitSumsTask::Work& work = *task.work_;
  if (work.passes.chunks() == 0) {
    work.passes.set_up_without_points();
    threads = 1;
  }
  ChunkedPasses* passes = &work.passes;
  work.threads = std::make_unique<BlockThreads>(
      std::clamp(threads, 1, std::max(work.passes.chunks(), 1)), work.passes.blocks(),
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
    work.done = true;
  }
  return *work.sums;
}

std::vector<LocationFit> assemble_location_fits(const FitSums& sums, const LocationTables& tables) {
  const int32_t locations = sums.locations;
  const int32_t stations = sums.stations;
  const LocationSetup& setup = sums.setup;
  const MainSums& main = sums.main;

  std::vector<LocationFit> fits(static_cast<size_t>(locations));
  for (int32_t i = 0; i < locations; ++i) {
    LocationFit& fit = fits[static_cast<size_t>(i)];
    fit.location = i + 1;
    fit.reservoir = i >= stations;
    fit.n = tables.NUMVALUES[i];
    if (fit.n <= 0) {
      fit.kge = fit.kge_r = fit.kge_alpha = fit.kge_beta = kNaN;
      fit.kge2012 = fit.kge2012_gamma = fit.log_nse = kNaN;
      continue;
    }
    const double n = setup.count[i];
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

std::vector<LocationFit> compute_location_fits(const SeriesStore& store,
                                               const StatisticsScope& scope,
                                               const LocationTables& tables, int32_t threads) {
  FitSumsTask task = start_fit_sums(store, scope, threads);
  return assemble_location_fits(task.wait(), tables);
}

}  // namespace vetra
