#include "run/group_results.h"

#include <utility>

#include "common/block_threads.h"
#include "signatures/location_signatures.h"
#include "statistics/location_metrics.h"

namespace vetra {

std::vector<LocationFit> compute_group_results(const SeriesStore& store,
                                               const StatisticsScope& scope, LocationTables& tables,
                                               const PairSums* early_sums,
                                               const std::optional<PointTimes>& times,
                                               const GroupPlan& plan, WorkerPool& helpers) {
  if (!plan.fits) {
    // Nothing else runs meanwhile: the legacy pass takes the run's threads.
    compute_statistics(store, scope, tables, early_sums, plan.threads, &helpers);
    return {};
  }
  // The double-precision sums and the signatures on the helpers, while the
  // legacy tables are taken here.
  FitSumsTask fit_sums =
      start_fit_sums(store, scope, fit_threads(plan.threads, scope), &helpers, plan.needs);
  std::optional<SignaturesTask> signatures;
  if (plan.signatures) {
    std::vector<int32_t> block_starts;
    std::vector<int32_t> slots;
    if (times) {
      block_starts = calendar_block_starts(*times, scope.NDATAPTS, plan.block_month);
      slots = calendar_slots(*times, scope.NDATAPTS, is_hourly(scope.INTERVAL));
    }
    signatures = start_location_signatures(store, scope, plan.resampling, plan.threads,
                                           std::move(block_starts), &helpers, std::move(slots));
  }
  compute_statistics(store, scope, tables, early_sums);
  std::vector<LocationFit> fits = assemble_location_fits(fit_sums.wait(), tables);
  if (signatures) add_signatures(fits, signatures->wait());
  return fits;
}

}  // namespace vetra
