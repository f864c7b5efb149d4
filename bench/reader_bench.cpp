// Micro-benchmarks of the series input: the free-form reader on series records, and the whole
// read of generated paired-series files into a series store (read_series_files).
//
// The text is made in memory by the generator of run_data.h and put in
// memfd files, so the reads go through RecordSource's read(2) path as in a run, without disk.
//
// Figures: "values" counts the observed and simulated flows read (2 per location per record;
// the leading integer is parsed too but not counted), as run_bench.sh does; bytes/s is the
// text consumed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "input/free_form_reader.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "output/output_channel.h"
#include "report/read_messages.h"
#include "run/thread_count.h"
#include "run_data.h"
#include "store/run_settings.h"
#include "store/series_store.h"

namespace {

// An anonymous in-memory file holding `text`, positioned at its start.
class MemoryFile {
 public:
  MemoryFile() {
    fd_ = ::memfd_create("vetra-bench", MFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void append(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n <= 0) {
        std::perror("write to memfd");
        std::abort();
      }
      data += n;
      size -= static_cast<size_t>(n);
      size_ += n;
    }
  }
  void rewind() const { ::lseek(fd_, 0, SEEK_SET); }
  int fd() const { return fd_; }
  long long size() const { return size_; }

 private:
  int fd_ = -1;
  long long size_ = 0;
};

std::unique_ptr<MemoryFile> generated_file(uint64_t seed, int32_t first_location, int32_t locations,
                                           bool reservoirs, int32_t points,
                                           const std::string& header,
                                           run_data::NumberForm form = run_data::NumberForm::kPlain,
                                           run_data::Layout layout = run_data::Layout::kCompact) {
  auto file = std::make_unique<MemoryFile>();
  run_data::FileSeries series(seed, first_location, locations, reservoirs);
  series.set_form(form);
  series.set_layout(layout);
  run_data::write_records(series, points, header,
                          [&](const char* data, size_t size) { file->append(data, size); });
  return file;
}

// --- The free-form reader on series records ----------------------------------------------
//
// A block of consecutive hyq.csv records of `stations` stations (state.range(0)); 400 makes
// the full-size record of 801 values "2011070100,12.345,12.012,...". Each iteration reads the
// whole block as a run does, one free-form read per record with one integer target and
// 2 * stations real targets, into one row that stays in cache.

constexpr int32_t kMixRecords = 2048;

void BM_ReadSeriesRecords(benchmark::State& state) {
  const auto stations = static_cast<int32_t>(state.range(0));
  const auto file = generated_file(1, 1, stations, false, kMixRecords, "");
  std::vector<float> act(stations), sim(stations);
  int32_t junk = 0;
  vetra::RecordSource source;
  int32_t records = 0;
  for (auto _ : state) {
    file->rewind();
    source.open(file->fd(), "hyq.csv", false);
    vetra::FreeFormReader reader(source);
    records = 0;
    for (;;) {
      reader.begin();
      int32_t status = reader.integer(junk);
      for (int32_t k = 0; k < stations && status == 0; ++k) {
        status = reader.real(act[k]);
        if (status == 0) status = reader.real(sim[k]);
      }
      reader.end();
      if (reader.status() != 0) break;
      ++records;
    }
    benchmark::DoNotOptimize(act.data());
    benchmark::DoNotOptimize(sim.data());
    benchmark::ClobberMemory();
  }
  if (records != kMixRecords) state.SkipWithError("the reader did not take every record");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["values"] =
      benchmark::Counter(iterations * kMixRecords * 2.0 * stations, benchmark::Counter::kIsRate);
  state.counters["records"] =
      benchmark::Counter(iterations * kMixRecords, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * file->size());
}
BENCHMARK(BM_ReadSeriesRecords)
    ->ArgName("stations")
    ->Arg(40)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

// --- The whole read of a run directory's series --------------------------------------------
//
// hyq.csv (a header and `points` records of `stations` stations) and resin.csv (`points`
// records of `reservoirs` reservoirs) in memory, read with the settings make_run_dir writes
// (NSKIP 1, NPOINTS 30000, INTERVAL 2). Each iteration makes the store as the driver does
// (its first touch is part of the cost) and reads both files into it, on `threads` threads
// (1: the sequential reader; 0: the cores the process may use).

struct RunFiles {
  std::unique_ptr<MemoryFile> hyq, resin;
};

const RunFiles& run_files(int32_t stations, int32_t reservoirs, int32_t points) {
  static std::map<std::tuple<int32_t, int32_t, int32_t>, RunFiles> made;
  RunFiles& files = made[{stations, reservoirs, points}];
  if (!files.hyq) {
    files.hyq = generated_file(1, 1, stations, false, points, run_data::header_line(stations));
    files.resin = generated_file(1, stations + 1, reservoirs, true, points, "");
  }
  return files;
}

void BM_ReadSeriesFiles(benchmark::State& state) {
  const auto stations = static_cast<int32_t>(state.range(0));
  const auto reservoirs = static_cast<int32_t>(state.range(1));
  const auto points = static_cast<int32_t>(state.range(2));
  vetra::SeriesReading reading;
  reading.threads =
      state.range(3) > 0 ? static_cast<int32_t>(state.range(3)) : vetra::affinity_cores();
  const RunFiles& files = run_files(stations, reservoirs, points);
  vetra::RunSettings settings;
  settings.NFLOW = stations;
  settings.NRES = reservoirs;
  settings.INTERVAL = 2;
  settings.NSKIP = 1;
  settings.NPOINTS = 30000;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  vetra::SeriesCounts counts;
  {
    auto console = vetra::OutputChannel::stream(null_fd, "standard output");
    auto report = vetra::OutputChannel::stream(null_fd, "vetra.txt");
    for (auto _ : state) {
      files.hyq->rewind();
      files.resin->rewind();
      vetra::RecordSource hyq(files.hyq->fd(), "hyq.csv", false);
      vetra::RecordSource resin(files.resin->fd(), "resin.csv", false);
      vetra::SeriesStore store = vetra::SeriesStore::for_run(settings);
      const vetra::SeriesReadOutcome found =
          vetra::read_series_files(settings, hyq, resin, store, reading);
      vetra::write_read_messages(console, report, found);
      counts = found.counts;
      benchmark::DoNotOptimize(store.act_row(1));
      benchmark::ClobberMemory();
    }
    console.flush();
    report.flush();
  }
  ::close(null_fd);
  if (counts.NFLOWPTS != points || (reservoirs > 0 && counts.NRESPTS != points))
    state.SkipWithError("the read did not take every point");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["values"] = benchmark::Counter(iterations * points * 2.0 * (stations + reservoirs),
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * (files.hyq->size() + files.resin->size()));
}
BENCHMARK(BM_ReadSeriesFiles)
    ->ArgNames({"stations", "reservoirs", "points", "threads"})
    ->Args({36, 4, 8760, 1})  // typical
    ->Args({36, 4, 8760, 0})
    ->Args({380, 20, 30000, 1})  // full capacity
    ->Args({380, 20, 30000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// --- hyq.csv in every layout ----------------------------------------------------------------
//
// hyq.csv of the full store (a header, then 30000 records of 400 stations) in one number form
// and layout of the generator, read into the store with NSKIP 1, NPOINTS 30000 and no
// reservoirs, on one thread (the sequential reader: the speed of one core). The name is
// FORM/LAYOUT. The file of one layout is made when its benchmark starts (not timed) and
// dropped when the next one starts.

constexpr int32_t kLayoutStations = 400;
constexpr int32_t kLayoutPoints = 30000;

void BM_ReadLayout(benchmark::State& state, run_data::NumberForm form, run_data::Layout layout) {
  const auto file = generated_file(1, 1, kLayoutStations, false, kLayoutPoints,
                                   run_data::header_line(kLayoutStations), form, layout);
  vetra::RunSettings settings;
  settings.NFLOW = kLayoutStations;
  settings.NRES = 0;
  settings.INTERVAL = 2;
  settings.NSKIP = 1;
  settings.NPOINTS = kLayoutPoints;
  vetra::SeriesReading one_core;
  one_core.threads = 1;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  vetra::SeriesCounts counts;
  {
    auto console = vetra::OutputChannel::stream(null_fd, "standard output");
    auto report = vetra::OutputChannel::stream(null_fd, "vetra.txt");
    vetra::RecordSource resin;
    for (auto _ : state) {
      file->rewind();
      vetra::RecordSource hyq(file->fd(), "hyq.csv", false);
      vetra::SeriesStore store = vetra::SeriesStore::for_run(settings);
      const vetra::SeriesReadOutcome found =
          vetra::read_series_files(settings, hyq, resin, store, one_core);
      vetra::write_read_messages(console, report, found);
      counts = found.counts;
      benchmark::DoNotOptimize(store.act_row(1));
      benchmark::ClobberMemory();
    }
    console.flush();
    report.flush();
  }
  ::close(null_fd);
  if (counts.NFLOWPTS != kLayoutPoints) state.SkipWithError("the read did not take every point");
  state.counters["values"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLayoutPoints * 2.0 * kLayoutStations,
      benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * file->size());
}

// Every common layout of a series file: the number forms in the compact layout, the plain
// form in the other layouts, and the Fortran layout of %5d then ,%8.3f.
const int kLayoutsRegistered = [] {
  static const struct {
    const char* form;
    const char* layout;
  } kLayouts[] = {
      {"plain", "compact"},     {"plain", "fixed"},       {"plain", "fixed-left"},
      {"plain", "blanks"},      {"plain", "tabs"},        {"decimals3", "fixed"},
      {"decimals0", "compact"}, {"decimals1", "compact"}, {"decimals2", "compact"},
      {"decimals3", "compact"}, {"decimals4", "compact"}, {"wide", "compact"},
      {"repr", "compact"},      {"exponent", "compact"},  {"negative", "compact"},
      {"missing", "compact"},   {"nan", "compact"},
  };
  for (const auto& item : kLayouts) {
    run_data::NumberForm form;
    run_data::Layout layout;
    if (!run_data::parse_form(item.form, form) || !run_data::parse_layout(item.layout, layout))
      std::abort();
    benchmark::RegisterBenchmark(
        (std::string("BM_ReadLayout/") + item.form + "/" + item.layout).c_str(),
        [form, layout](benchmark::State& state) { BM_ReadLayout(state, form, layout); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  return 0;
}();

}  // namespace
