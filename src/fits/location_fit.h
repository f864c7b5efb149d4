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
#include "statistics/statistic_catalog.h"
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
  // Every statistic of the catalog, by its definition over the pairs taken,
  // in double precision (NaN where undefined): the legacy statistics, the
  // Kling-Gupta efficiencies, the Nash-Sutcliffe coefficient of log flows
  // and the flow-duration signatures.
  StatisticValues values;
  // The first and the last point of the pairs; 0 without pairs.
  int32_t first_point = 0, last_point = 0;
  // The sampling uncertainty of the resampled statistics under block
  // resampling, when asked for.
  ResampledUncertainty uncertainty;

  double operator[](StatisticName s) const { return values[s]; }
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

// The sums a caller may leave out when it shows no statistic of them (the
// Python module's columns=): the logs of log_nse, Garrick's benchmark. Left
// out, those statistics are NaN; every other keeps its bits.
struct FitNeeds {
  bool logs = true;
  bool garrick = true;
};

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
                                    WorkerPool*, FitNeeds);
  struct Work;
  FitSumsTask();
  std::unique_ptr<Work> work_;
};

FitSumsTask start_fit_sums(const SeriesStore& store, const StatisticsScope& scope, int32_t threads,
                           WorkerPool* pool = nullptr, FitNeeds needs = {});

// The fits from the sums, with the pair counts of `tables` as computed for
// the same store and scope.
std::vector<LocationFit> assemble_location_fits(const FitSums& sums, const LocationTables& tables);

}  // namespace vetra
