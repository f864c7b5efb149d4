// Micro-benchmark of the full-precision fits (compute_location_fits) on stores of the
// generator's flows (run_data.h): typical size (36 stations + 4
// reservoirs by 8760 hourly points) and full capacity (380 + 20 by 30000), on one thread and on
// as many as the process may use (the share the tool takes of all of them).
//
// Figures: "values" counts the observed and simulated entries the fits cover (2 * NLOC *
// NDATAPTS); bytes/s the bytes of the store they read (both tables twice).
//
// BM_StatisticsWithFits is the phase of a run with --csv as the driver runs it: the fits' sums
// started on other threads, the single-precision statistics on this one meanwhile, then the
// fits assembled; compare with BM_ComputeStatistics alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fits/location_fit.h"
#include "generated_store.h"
#include "run/thread_count.h"
#include "signatures/location_signatures.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "store/fixed_decimals.h"
#include "store/series_store.h"

namespace {

struct FilledRun {
  vetra::SeriesStore store;
  vetra::StatisticsScope scope;
  std::unique_ptr<vetra::LocationTables> tables;
};

// The store of a generated run directory of this size, with its statistics tables.
const FilledRun& filled_run(int32_t stations, int32_t reservoirs, int32_t points) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<FilledRun>> runs;
  std::unique_ptr<FilledRun>& run = runs[{stations + reservoirs, points}];
  if (run) return *run;
  run = std::make_unique<FilledRun>();
  run->store = run_data::generated_store(stations, reservoirs, points, false);
  run->scope = {stations, stations + reservoirs, points, 2};
  run->tables = std::make_unique<vetra::LocationTables>();
  vetra::compute_statistics(run->store, run->scope, *run->tables);
  return *run;
}

// Arguments: stations, reservoirs, points, threads (0: the tool's own choice).
void BM_LocationFits(benchmark::State& state) {
  const FilledRun& run =
      filled_run(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                 static_cast<int32_t>(state.range(2)));
  const int32_t threads = state.range(3) > 0
                              ? static_cast<int32_t>(state.range(3))
                              : vetra::fit_threads(vetra::affinity_cores(), run.scope);
  for (auto _ : state) {
    std::vector<vetra::LocationFit> fits =
        vetra::compute_location_fits(run.store, run.scope, *run.tables, threads);
    benchmark::DoNotOptimize(fits.data());
    benchmark::ClobberMemory();
  }
  const double entries = static_cast<double>(run.scope.NLOC) * run.scope.NDATAPTS;
  state.counters["values"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2.0 * entries, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{run.store.stride()} *
                          run.scope.NDATAPTS * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_LocationFits)
    ->ArgNames({"stations", "reservoirs", "points", "threads"})
    ->Args({36, 4, 8760, 1})  // typical
    ->Args({36, 4, 8760, 0})
    ->Args({380, 20, 30000, 1})  // full
    ->Args({380, 20, 30000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: stations, reservoirs, points, threads (0: the tool's own choice).
void BM_StatisticsWithFits(benchmark::State& state) {
  const FilledRun& run =
      filled_run(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                 static_cast<int32_t>(state.range(2)));
  const int32_t threads = state.range(3) > 0
                              ? static_cast<int32_t>(state.range(3))
                              : vetra::fit_threads(vetra::affinity_cores(), run.scope);
  auto tables = std::make_unique<vetra::LocationTables>();
  for (auto _ : state) {
    vetra::FitSumsTask task = vetra::start_fit_sums(run.store, run.scope, threads);
    *tables = vetra::LocationTables{};
    vetra::compute_statistics(run.store, run.scope, *tables);
    std::vector<vetra::LocationFit> fits = vetra::assemble_location_fits(task.wait(), *tables);
    benchmark::DoNotOptimize(fits.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatisticsWithFits)
    ->ArgNames({"stations", "reservoirs", "points", "threads"})
    ->Args({36, 4, 8760, 1})  // typical
    ->Args({36, 4, 8760, 0})
    ->Args({380, 20, 30000, 1})  // full
    ->Args({380, 20, 30000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The flow-duration signatures of every location, and with a fifth argument
// above 0 that many block resamples of each NSE and KGE, on a daily store
// (82 year blocks at full size). With a sixth argument of 1 the store keeps
// the values as written, in double, as a run with --csv has it: the
// signatures then come from those (here each single times 1.001, a double
// no float stands for). Arguments: stations, reservoirs, points, threads
// (0: every core the process may use), resamples, written.
// The run's store keeping values as written: 1.001 times the singles, or
// (`fixed`) decimals of three places, their singles theirs, each location
// marked as the readers mark it where its singles stand for its doubles.
const vetra::SeriesStore& written_store(const FilledRun& run, bool fixed) {
  static std::map<std::pair<const FilledRun*, bool>, std::unique_ptr<vetra::SeriesStore>> stores;
  std::unique_ptr<vetra::SeriesStore>& store = stores[{&run, fixed}];
  if (store) return *store;
  // A store of its own: the singles of `fixed` are those of the decimals.
  store = std::make_unique<vetra::SeriesStore>(run.scope.NLOC, run.scope.NDATAPTS);
  store->keep_written_values();
  std::vector<int8_t> decimals(static_cast<size_t>(run.scope.NLOC), 3);
  for (int32_t j = 1; j <= run.scope.NDATAPTS; ++j)
    for (int32_t k = 0; k < run.scope.NLOC; ++k) {
      const float o = run.store.act_row(j)[k], s = run.store.sim_row(j)[k];
      store->act_row(j)[k] = o;
      store->sim_row(j)[k] = s;
      if (!fixed) {
        store->act_written_row(j)[k] = 1.001 * o;
        store->sim_written_row(j)[k] = 1.001 * s;
        continue;
      }
      const double wo = std::round(1000.0 * o) / 1000, ws = std::round(1000.0 * s) / 1000;
      store->act_written_row(j)[k] = wo;
      store->sim_written_row(j)[k] = ws;
      store->act_row(j)[k] = static_cast<float>(wo);
      store->sim_row(j)[k] = static_cast<float>(ws);
      if (!vetra::stands_for(static_cast<float>(wo), wo, 3) ||
          !vetra::stands_for(static_cast<float>(ws), ws, 3))
        decimals[static_cast<size_t>(k)] = 0;
    }
  if (fixed) store->set_fixed_decimals(1, decimals);
  return *store;
}

void BM_LocationSignatures(benchmark::State& state) {
  const FilledRun& run =
      filled_run(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                 static_cast<int32_t>(state.range(2)));
  // written: 0 the singles alone, 1 values as written besides, 2 values of
  // three decimals, whose singles stand for them.
  const vetra::SeriesStore& store =
      state.range(5) > 0 ? written_store(run, state.range(5) == 2) : run.store;
  vetra::StatisticsScope daily = run.scope;
  daily.INTERVAL = 1;
  const int32_t threads =
      state.range(3) > 0 ? static_cast<int32_t>(state.range(3)) : vetra::affinity_cores();
  std::optional<vetra::ResamplingSettings> resampling;
  if (state.range(4) > 0)
    resampling = vetra::ResamplingSettings{static_cast<int32_t>(state.range(4)), 1};
  for (auto _ : state) {
    std::vector<vetra::LocationSignatures> signatures =
        vetra::compute_location_signatures(store, daily, resampling, threads);
    benchmark::DoNotOptimize(signatures.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LocationSignatures)
    ->ArgNames({"stations", "reservoirs", "points", "threads", "resamples", "written"})
    ->Args({380, 20, 30000, 1, 0, 0})  // full
    ->Args({380, 20, 30000, 0, 0, 0})
    ->Args({380, 20, 30000, 1, 0, 1})
    ->Args({380, 20, 30000, 0, 0, 1})
    ->Args({380, 20, 30000, 1, 0, 2})
    ->Args({380, 20, 30000, 0, 0, 2})
    ->Args({380, 20, 30000, 1, 1000, 0})
    ->Args({380, 20, 30000, 0, 1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
