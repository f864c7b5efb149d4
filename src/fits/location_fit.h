#pragma once
// The fit of every location at full precision, for calibration tools and the
// HTML report: the legacy statistics, the Kling-Gupta efficiencies and the
// Nash-Sutcliffe coefficient of log flows, computed in double precision over
// the pairs of the legacy statistics (NaN where undefined). Their values are
// the doubles of the values as written where the store keeps them, else its
// singles; which pairs count is always told by the singles, as the legacy
// statistics tell it.

#include <cstdint>
#include <memory>
#include <vector>

#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace vetra {

class WorkerPool;

struct LocationFit {
  int32_t location = 0;  // 1-based, as the tables print it
  bool reservoir = false;
  int32_t n = 0;  // pairs taken (NUMVALUES)
  // Whether the observed values of the pairs are all one value: they have
  // no spread, and Nash-Sutcliffe, r^2 and the Kling-Gupta efficiencies are
  // undefined.
  bool obs_constant = false;
  // The legacy statistics by their textbook definitions over the pairs
  // taken, in double precision: the mean observed value, Nash-Sutcliffe,
  // Garrick's efficiency (NaN outside an hourly run), r^2 (NaN when the
  // observed or the simulated values have no spread), the RMS error and its
  // ratio to the mean, the volume deviation and the absolute percent bias
  // in percent, the bias and the mean absolute error.
  double mean_obs = 0.0, nse = 0.0, garrick = 0.0, r2 = 0.0, rmse = 0.0, rmse_mean = 0.0,
         dv_pct = 0.0, apb = 0.0, bias = 0.0, mae = 0.0;
  // Kling-Gupta efficiency (2009) and its parts, the 2012 variant with its
  // variability ratio, and the Nash-Sutcliffe coefficient of ln(q + mean/100).
  double kge = 0.0, kge_r = 0.0, kge_alpha = 0.0, kge_beta = 0.0, kge2012 = 0.0,
         kge2012_gamma = 0.0, log_nse = 0.0;
  // The flow-duration signatures, in percent: the bias of the high-flow
  // segment, of the mid-segment's slope and of the low-flow segment.
  double fhv = 0.0, fms = 0.0, flv = 0.0;
  // The first and the last point of the pairs; 0 without pairs.
  int32_t first_point = 0, last_point = 0;
  // The sampling uncertainty of NSE and KGE under block resampling, when
  // asked for: the blocks that take part, then for each statistic the
  // jackknife and bootstrap standard errors, the bootstrap's 5, 50 and 95 %
  // quantiles and the jackknife-after-bootstrap error of their width.
  double blocks = 0.0;
  double nse_se_jack = 0.0, nse_se_boot = 0.0, nse_p05 = 0.0, nse_p50 = 0.0, nse_p95 = 0.0,
         nse_se_jab = 0.0;
  double kge_se_jack = 0.0, kge_se_boot = 0.0, kge_p05 = 0.0, kge_p50 = 0.0, kge_p95 = 0.0,
         kge_se_jab = 0.0;
};

// One entry per location 1..NLOC: start_fit_sums, then
// assemble_location_fits from its sums, in one call. The points are shared
// out among `threads` threads (no more than there are chunks of points to
// share). Every location's values are the same for any number of threads.
std::vector<LocationFit> compute_location_fits(const SeriesStore& store,
                                               const StatisticsScope& scope,
                                               const LocationTables& tables, int32_t threads);

// How many of a run's `threads` the fits of `scope` take: one for a run too
// small to gain from more.
int32_t fit_threads(int32_t threads, const StatisticsScope& scope);

// The double-precision sums of the fits, which need only the store and the
// scope (NFLOW, NLOC, NDATAPTS).
struct FitSums;

// The sums of a run being taken on other threads, so the caller may do
// other work meanwhile. Of the `threads` (as above) all but one are handed
// at once to `pool` (or, without one, to threads of the task's own); the
// caller is the last, in wait(), which takes on the chunks not yet taken.
// With one thread everything is done in wait(). The store must stay as it
// is until the task ends; the destructor waits for every helper that has
// started.
class FitSumsTask {
 public:
  FitSumsTask(FitSumsTask&&) noexcept;
  FitSumsTask& operator=(FitSumsTask&&) noexcept;
  ~FitSumsTask();

  // The sums, once all are taken; later calls return them at once.
  const FitSums& wait();

 private:
  friend FitSumsTask start_fit_sums(const SeriesStore&, const StatisticsScope&, int32_t,
                                    WorkerPool*);
  struct Work;
  FitSumsTask();
  std::unique_ptr<Work> work_;
};

FitSumsTask start_fit_sums(const SeriesStore& store, const StatisticsScope& scope, int32_t threads,
                           WorkerPool* pool = nullptr);

// The fits from the sums, with the pair counts of `tables` as computed for
// the same store and scope.
std::vector<LocationFit> assemble_location_fits(const FitSums& sums, const LocationTables& tables);

}  // namespace vetra
