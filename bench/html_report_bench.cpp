// Micro-benchmarks of the HTML report: write_html_report on a store filled
// with the generator's flows (run_data.h) at the
// typical size (36 stations + 4 reservoirs x 8760 hourly points) and at full
// capacity (380 + 20 x 30000), into a memory file as a run writes its report
// file. Counters: the report's size in bytes ("html_bytes") and per location
// ("bytes_per_location").

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fits/location_fit.h"
#include "generated_store.h"
#include "html/html_report.h"
#include "output/output_channel.h"
#include "run/thread_count.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"

namespace {

// Times the writing of an HTML report from data that is made once per size and then reused.
// make_run fills a store, computes the statistics tables from it and derives the fits and table
// rows from those tables, so the statistics must come first. BM_HtmlReport keeps the result in a
// static slot, describes it in one input and rewrites the same memory file in each iteration; the
// last size feeds the counters.
struct RunData {
  int32_t stations, reservoirs, points;
  vetra::SeriesStore store;
  vetra::StatisticsScope scope;
  std::vector<vetra::LocationFit> fits;
  std::unique_ptr<vetra::LocationTables> tables;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// std::to_chars gives the shortest digits that read back as the same float, 0.5f as "0.5". It
// writes no terminating null, so the returned end pointer sets the string's length.
std::string text_of(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The store of a generated run, its statistics, and fits and a table of the
// CSV's width made from them (the KGE of a fit stands in as the NSE).
std::unique_ptr<RunData> make_run(int32_t stations, int32_t reservoirs, int32_t points) {
  const int32_t locations = stations + reservoirs;
  auto run = std::make_unique<RunData>(
      RunData{stations,
              reservoirs,
              points,
              run_data::generated_store(stations, reservoirs, points, true),
              {stations, locations, points, 2},
              {},
              std::make_unique<vetra::LocationTables>(),
              {},
              {}});
  const auto& tables = run->tables;
  vetra::compute_statistics(run->store, run->scope, *tables);
  for (int32_t c = 0; c < 20; ++c) run->columns.push_back("column" + std::to_string(c));
  // Locations count from 1 and the tables from 0, hence i - 1. Stations come first: with 36 of
  // them, location 36 is a station and 37 a reservoir.
  for (int32_t i = 1; i <= locations; ++i) {
    vetra::LocationFit fit;
    fit.location = i;
    fit.reservoir = i > stations;
    fit.n = tables->NUMVALUES[i - 1];
    fit.values["kge"] = tables->RNR[i - 1];
    run->fits.push_back(fit);
    std::vector<std::string> row = {std::to_string(i), fit.reservoir ? "reservoir" : "station",
                                    std::to_string(fit.n)};
    // Three cells are in the row already and these ten make 13, so the loop below pads seven more
    // to match the 20 column names.
    for (float value :
         {tables->ACTAVG[i - 1], tables->RNR[i - 1], tables->GARRICK[i - 1], tables->R2[i - 1],
          tables->RMS[i - 1], tables->RMS2[i - 1], tables->DV[i - 1], tables->APB[i - 1],
          tables->BIAS[i - 1], tables->AMAE[i - 1]})
      row.push_back(text_of(value));
    while (row.size() < 20) row.push_back(text_of(tables->RNR[i - 1] * 0.987654f));
    run->rows.push_back(row);
  }
  return run;
}

void BM_HtmlReport(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static slots keep make_run to one call per size.
  static std::unique_ptr<RunData> runs[2];
  const bool full = state.range(0) == 1;
  std::unique_ptr<RunData>& run = runs[full ? 1 : 0];
  if (!run) run = full ? make_run(380, 20, 30000) : make_run(36, 4, 8760);
  const vetra::HtmlReportInput input{.run_directory = "bench",
                                     .date_stamp = "09:05:03  07-03-2012",
                                     .NFLOW = run->stations,
                                     .NRES = run->reservoirs,
                                     .INTERVAL = 2,
                                     .NSKIP = 1,
                                     .NPOINTS = 30000,
                                     .NFLOWPTS = run->points,
                                     .NRESPTS = run->points,
                                     .NDATAPTS = run->points,
                                     .MEANNASH = 0.9f,
                                     .MEANR2 = 0.9f,
                                     .MEANABSDV = 4.0f,
                                     .store = run->store,
                                     .scope = run->scope,
                                     .fits = run->fits,
                                     .tables = *run->tables,
                                     .columns = run->columns,
                                     .rows = run->rows,
                                     .units = "m\xC2\xB3/s",
                                     .threads = vetra::affinity_cores()};
  const int fd = ::memfd_create("html-bench", 0);
  off_t size = 0;
  for (auto _ : state) {
    // Truncating does not move the file offset. Without the seek, the next report would start
    // where the last one ended, after a gap of zeros, and the measured size would grow.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("memfd");
    // The channel gets a duplicate descriptor, so fd stays usable after channel.close(). Both
    // share one file offset, so the seek on fd also places the channel's writes.
    vetra::OutputChannel channel = vetra::OutputChannel::new_file(::dup(fd), "report.html");
    vetra::write_html_report(channel, input);
    channel.close();
    size = ::lseek(fd, 0, SEEK_END);
  }
  ::close(fd);
  const double locations = static_cast<double>(run->scope.NLOC);
  state.counters["html_bytes"] = static_cast<double>(size);
  state.counters["bytes_per_location"] = static_cast<double>(size) / locations;
  // A rate over all iterations: 10 reports of 40 locations count as 400, divided by the measured
  // time.
  state.counters["locations"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * locations, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HtmlReport)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
