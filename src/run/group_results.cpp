/*
 * Computes the statistics of a run's locations group by group and joins the fits into one list.
 * The outer function cuts the locations into groups and gives each its own tables. The inner one
 * starts the sums and signatures on the helpers, fills the legacy tables meanwhile, and only then
 * waits for the helpers' results.
 */
#include "run/group_results.h"

#include <algorithm>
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
    // Without times both vectors stay empty, and the signatures are started with them so.
    if (times) {
      block_starts = calendar_block_starts(*times, scope.NDATAPTS, plan.block_month);
      slots = calendar_slots(*times, scope.NDATAPTS, is_hourly(scope.INTERVAL));
    }
    signatures = start_location_signatures(store, scope, plan.resampling, plan.threads,
                                           std::move(block_starts), &helpers, std::move(slots));
  }
  // Must come before the fits are assembled, since they are built from these filled tables as well
  // as from the finished sums.
  compute_statistics(store, scope, tables, early_sums);
  std::vector<LocationFit> fits = assemble_location_fits(fit_sums.wait(), tables);
  if (signatures) add_signatures(fits, signatures->wait());
  return fits;
}

GroupedResults compute_location_groups(const SeriesStore& store, const StatisticsScope& scope,
                                       const PairSums* early_sums,
                                       const std::optional<PointTimes>& times,
                                       const GroupPlan& plan, WorkerPool& helpers) {
  GroupedResults results;
  const int32_t NLOC = scope.NLOC;
  // The test for 0 gives one pass even when NLOC is 0. With NLOC = 2 * kMaxLocations + 5 there are
  // three passes, the last over 5 locations.
  for (int32_t first = 0; first == 0 || first < NLOC; first += kMaxLocations) {
    results.owned_tables.push_back(std::make_unique<LocationTables>());
    // A plain pointer to tables that owned_tables owns; it stays valid as that vector grows,
    // because only the unique_ptr moves.
    results.tables.groups.push_back(results.owned_tables.back().get());
    // One group is the run itself (the early sums are there only then).
    const StatisticsScope group =
        NLOC <= kMaxLocations
            ? scope
            : StatisticsScope{std::max(scope.NFLOW - first, 0),
                              std::min(NLOC - first, kMaxLocations), scope.NDATAPTS, scope.INTERVAL,
                              scope.missing_marked};
    std::vector<LocationFit> fits =
        compute_group_results(store.locations_after(first), group, *results.owned_tables.back(),
                              early_sums, times, plan, helpers);
    // From numbers within the group to numbers within the run: location 3 of the second group
    // becomes kMaxLocations + 3.
    for (LocationFit& fit : fits) fit.location += first;
    results.fits.insert(results.fits.end(), fits.begin(), fits.end());
  }
  return results;
}

}  // namespace vetra
