// Micro-benchmarks of the statistics passes on a full-capacity store: 400 locations (380
// stations, 20 reservoirs) by 30000 hourly points of the generator's flows (run_data.h,
// included below), with its missing observations (-1.0 and 0.0 at the stations).
//
// Figures: "values" counts the observed and simulated entries in the part of the store a pass
// covers (2 * NLOC * NDATAPTS), whether the pass reads one table or both; bytes/s counts the
// bytes of the store the pass reads, once per time it reads them (Garrick's criterion reads
// ACT twice; the deviation pass reads ACT and SIM once each).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "generated_store.h"
#include "statistics/garrick.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "statistics/pair_accumulation.h"
#include "store/series_store.h"

namespace {

constexpr int32_t kStations = 380;
constexpr int32_t kReservoirs = 20;
constexpr int32_t kLocations = kStations + kReservoirs;
constexpr int32_t kPoints = 30000;

// The store, filled once with the values the text of a generated run directory stands for.
const vetra::SeriesStore& full_store() {
  static const vetra::SeriesStore store =
      run_data::generated_store(kStations, kReservoirs, kPoints, false);
  return store;
}

constexpr vetra::StatisticsScope kScope{kStations, kLocations, kPoints, 2};

// `table_reads`: how many times the pass reads a whole table of the store (ACT or SIM).
void set_figures(benchmark::State& state, int table_reads) {
  const double iterations = static_cast<double>(state.iterations());
  const double entries = static_cast<double>(kScope.NLOC) * kScope.NDATAPTS;
  state.counters["values"] =
      benchmark::Counter(iterations * 2.0 * entries, benchmark::Counter::kIsRate);
  const int64_t table_bytes =
      int64_t{full_store().stride()} * kScope.NDATAPTS * static_cast<int64_t>(sizeof(float));
  state.SetBytesProcessed(state.iterations() * table_reads * table_bytes);
}

void BM_AccumulatePairs(benchmark::State& state) {
  const vetra::SeriesStore& store = full_store();
  auto tables = std::make_unique<vetra::LocationTables>();
  for (auto _ : state) {
    vetra::accumulate_pairs(store, kScope, *tables);
    benchmark::DoNotOptimize(tables.get());
    benchmark::ClobberMemory();
  }
  set_figures(state, 2);
}
BENCHMARK(BM_AccumulatePairs)->Unit(benchmark::kMillisecond);

void BM_MeansAndDeviationPass(benchmark::State& state) {
  const vetra::SeriesStore& store = full_store();
  auto tables = std::make_unique<vetra::LocationTables>();
  vetra::accumulate_pairs(store, kScope, *tables);
  for (auto _ : state) {
    vetra::compute_means(kScope, *tables);
    vetra::deviation_pass(store, kScope, *tables);
    benchmark::DoNotOptimize(tables.get());
    benchmark::ClobberMemory();
  }
  set_figures(state, 2);
}
BENCHMARK(BM_MeansAndDeviationPass)->Unit(benchmark::kMillisecond);

void BM_Garrick(benchmark::State& state) {
  const vetra::SeriesStore& store = full_store();
  auto tables = std::make_unique<vetra::LocationTables>();
  vetra::accumulate_pairs(store, kScope, *tables);  // NUMVALUES bounds each location's days
  for (auto _ : state) {
    vetra::compute_garrick(store, kScope, *tables);
    benchmark::DoNotOptimize(tables.get());
    benchmark::ClobberMemory();
  }
  set_figures(state, 2);
}
BENCHMARK(BM_Garrick)->Unit(benchmark::kMillisecond);

// Reads no store entry: per-location arithmetic over the 400 locations.
void BM_ClosingMetrics(benchmark::State& state) {
  auto tables = std::make_unique<vetra::LocationTables>();
  vetra::compute_statistics(full_store(), kScope, *tables);
  for (auto _ : state) {
    vetra::compute_closing_metrics(kScope, *tables);
    benchmark::DoNotOptimize(tables.get());
    benchmark::ClobberMemory();
  }
  state.counters["locations"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kScope.NLOC, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClosingMetrics)->Unit(benchmark::kMicrosecond);

void BM_ComputeStatistics(benchmark::State& state) {
  const vetra::SeriesStore& store = full_store();
  auto tables = std::make_unique<vetra::LocationTables>();
  for (auto _ : state) {
    vetra::compute_statistics(store, kScope, *tables);
    benchmark::DoNotOptimize(tables.get());
    benchmark::ClobberMemory();
  }
  set_figures(state, 6);  // accumulation, deviation pass, Garrick's two reads of ACT
}
BENCHMARK(BM_ComputeStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
