#include "run/array_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "common/block_threads.h"
#include "common/run_end.h"
#include "input/free_form_reader.h"
#include "input/number_forms.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "output/output_channel.h"
#include "report/read_messages.h"
#include "run/group_results.h"
#include "run/settings.h"
#include "signatures/location_signatures.h"
#include "statistics/location_metrics.h"
#include "store/capacities.h"
#include "store/missing_pairs.h"
#include "store/series_store.h"

namespace vetra {

namespace {

// Whether the single a run reads for the value is plainly its nearest one:
// within the normal singles' range, a value is halfway between two singles
// only when its 29 low bits are a one and 28 zeros (25 significant bits,
// the last one set), so the common case is told by its bits alone.
inline bool plainly_nearest_single(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t exponent = (bits >> 52) & 0x7ff;
  return (exponent >= 1023 - 126) & (exponent <= 1023 + 127) &
         ((bits & ((uint64_t{1} << 29) - 1)) != uint64_t{1} << 28);
}

}  // namespace

float written_single(double value) {
  const float single = static_cast<float>(value);
  if (plainly_nearest_single(value)) return single;
  if (std::isnan(value) || static_cast<double>(single) == value) return single;
  if (std::fabs(value) <= std::numeric_limits<float>::max()) {
    // The neighbour on the other side of the value: the value is halfway
    // when it is their mean (the sum of two adjacent singles is exact).
    const float other = std::nextafter(single, value > single ? std::numeric_limits<float>::max()
                                                              : -std::numeric_limits<float>::max());
    if ((static_cast<double>(single) + static_cast<double>(other)) * 0.5 != value) return single;
  }
  // Halfway, or beyond the largest single: the decimal written decides.
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%.17g", value);
  float read = single;
  double written = value;
  if (parse_real(std::string_view(text, static_cast<size_t>(length)), read, written) !=
      FormResult::kOk)
    return single;
  return read;
}

std::optional<std::string> point_times_of(const std::vector<int64_t>& minutes, bool hourly,
                                          PointTimes& times) {
  if (minutes.empty()) return "no times";
  const int64_t step = interval_minutes(hourly);
  for (size_t k = 1; k < minutes.size(); ++k)
    if (minutes[k] != minutes[k - 1] + step)
      return "times: point " + std::to_string(k + 1) + " is at " + time_text(minutes[k], true) +
             ", not one " + (hourly ? "hour" : "day") + " after point " + std::to_string(k) + " (" +
             time_text(minutes[k - 1], true) + ")";
  times = PointTimes{minutes.front(), step};
  return std::nullopt;
}

namespace {

// Where the window of `period` lies among the points, for series whose
// times are known.
WindowPoints period_points(const ArraySeries& series) {
  return window_points(*series.period, *series.times, series.points);
}

}  // namespace

std::optional<std::string> array_series_problem(const ArraySeries& series) {
  if (series.points < 1) return "no points";
  if (series.locations < 1) return "no locations";
  if (series.locations > kMostLocations)
    return std::to_string(series.locations) + " locations, more than the " +
           std::to_string(kMostLocations) + " a table may have";
  if (series.stations < 0 || series.stations > series.locations)
    return "stations " + std::to_string(series.stations) + " out of range: 0 to " +
           std::to_string(series.locations) + " locations";
  if (series.interval != 1 && series.interval != kHourly)
    return "interval " + std::to_string(series.interval) + ": daily (1) or hourly (2)";
  if (series.warmup < 0) return "warmup " + std::to_string(series.warmup) + " is negative";
  if (series.period) {
    if (!series.times) return "period needs the points' times: times, one for every point";
    const WindowPoints where = period_points(series);
    if (where.empty())
      return empty_period_text("the times", *series.period, *series.times, series.points,
                               is_hourly(series.interval))
          .substr(2);
    if (series.warmup >= where.count())
      return "warmup " + std::to_string(series.warmup) + " leaves no point: period " +
             series.period->text() + " holds " + std::to_string(where.count()) + " points";
  } else if (series.warmup >= series.points) {
    return "warmup " + std::to_string(series.warmup) + " leaves no point: the series hold " +
           std::to_string(series.points) + " points";
  }
  if (series.resampling && series.resampling->samples < 1)
    return "uncertainty " + std::to_string(series.resampling->samples) + " is not a count";
  return std::nullopt;
}

TableGroups array_table_groups(const ArraySeries& series) {
  return TableGroups(series.resampling.has_value(), series.warmup > 0 || series.period.has_value());
}

ArrayResults compute_array_results(const ArraySeries& series, WorkerPool* pool) {
  const int32_t NLOC = series.locations;
  const int32_t NFLOW = series.stations;
  SeriesStore store(NLOC, series.points);
  store.keep_written_values();
  // Each value is taken where it lies: the arrays are read in place, in
  // blocks of points on the call's threads.
  const int64_t width = NLOC;
  // A row's values, their singles told by their bits in one pass (which
  // the compiler vectorises), and again by written_single where one of
  // them is not plainly its nearest single.
  const auto take = [width](const double* from, int64_t location_step, float* single,
                            double* written) {
    bool plain = true;
    if (location_step == 1) {
      for (int64_t i = 0; i < width; ++i) {
        written[i] = from[i];
        single[i] = static_cast<float>(from[i]);
        plain &= plainly_nearest_single(from[i]);
      }
    } else {
      for (int64_t i = 0; i < width; ++i) {
        written[i] = from[i * location_step];
        single[i] = static_cast<float>(written[i]);
        plain &= plainly_nearest_single(written[i]);
      }
    }
    if (!plain)
      for (int64_t i = 0; i < width; ++i) single[i] = written_single(written[i]);
  };
  std::optional<WorkerPool> own_pool;
  if (pool == nullptr) pool = &own_pool.emplace(series.threads - 1);
  WorkerPool& helpers = *pool;
  constexpr int32_t kFillPoints = 512;
  const int32_t fill_blocks = (series.points + kFillPoints - 1) / kFillPoints;
  run_blocks(std::clamp(series.threads, 1, fill_blocks), fill_blocks, &helpers,
             [&](BlockQueue& queue) {
               for (int32_t block = queue.next(); block >= 0; block = queue.next()) {
                 const int32_t last = std::min(series.points, (block + 1) * kFillPoints);
                 for (int32_t j = block * kFillPoints + 1; j <= last; ++j) {
                   take(series.observed + (j - 1) * series.observed_point_step,
                        series.observed_location_step, store.act_row(j), store.act_written_row(j));
                   take(series.simulated + (j - 1) * series.simulated_point_step,
                        series.simulated_location_step, store.sim_row(j), store.sim_written_row(j));
                 }
               }
             });
  // As a run does once its files are read: the missing pairs marked (hyq.csv
  // and resin.csv hold as many records), then the points before the window
  // of the period left out, and the warm-up's from there.

  mark_missing_pairs(store, series.missing, NLOC, series.points, NFLOW, series.points);
  std::optional<PointTimes> times = series.times;
  int32_t covered = series.points;
  if (series.period) {
    const WindowPoints where = period_points(series);
    store.leave_out_leading(static_cast<int32_t>(where.first - 1));
    times->first += (where.first - 1) * times->step;
    covered = static_cast<int32_t>(where.count());
  }
  if (series.warmup > 0) {
    store.leave_out_leading(series.warmup);
    if (times) times->first += series.warmup * times->step;
  }
  const int32_t points = covered - series.warmup;

  ArrayResults results;
  results.groups = array_table_groups(series);
  results.hourly = is_hourly(series.interval);
  results.points = points;
  const bool marked = !series.missing.legacy();
  const StatisticsScope scope{NFLOW, NLOC, points, series.interval, marked};
  // The locations in groups of at most kMaxLocations, as a run takes them.
  GroupPlan plan;
  plan.signatures = series.signatures;
  plan.needs = series.fit_needs;
  plan.resampling = series.resampling;
  plan.block_month = series.block_month;
  plan.threads = series.threads;
  GroupedResults grouped = compute_location_groups(store, scope, nullptr, times, plan, helpers);
  results.owned_tables = std::move(grouped.owned_tables);
  results.tables = std::move(grouped.tables);
  results.fits = std::move(grouped.fits);
  results.first.resize(results.fits.size());
  results.last.resize(results.fits.size());
  if (times)
    for (size_t k = 0; k < results.fits.size(); ++k) {
      const LocationFit& fit = results.fits[k];
      if (fit.first_point < 1) continue;
      results.first[k] = time_text(times->at(fit.first_point), results.hourly);
      results.last[k] = time_text(times->at(fit.last_point), results.hourly);
    }

  return results;
}

namespace {

// A failure of the reading with the system's reason.
RunDirectoryReading system_failure(const std::string& what, int error_number) {
  return {std::nullopt, what + ": " + system_reason(error_number), error_number};
}

// Opens `name` in the run directory for reading: -1 with `error_number`
// set where it cannot be (a directory cannot be read as a file).
int open_input(int dir_fd, const char* name, int& error_number) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_number = errno;
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    error_number = EISDIR;
    return -1;
  }
  // Reads wait for a writer where the file is a pipe, as a run's do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

RunDirectoryReading read_run_directory(const std::string& directory,
                                       const SettingOverrides& overrides, bool all_points,
                                       const MissingRule& missing, int32_t threads) {
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return system_failure("cannot open " + directory, errno);
  struct DirectoryCloser {
    int fd;
    ~DirectoryCloser() { ::close(fd); }
  } closer{dir_fd};

  RunDirectorySeries read;
  // The settings: kept from vetra_config.txt, never asked for.
  if (!overrides.complete() && !settings_file_exists(dir_fd))
    return {std::nullopt,
            "vetra_config.txt does not exist in " + directory +
                ": the settings need it, or stations and interval",
            0};
  RecordSource no_answers;
  FreeFormReader answers(no_answers);
  OutputChannel console = OutputChannel::discarding("standard output");
  OutputChannel report = OutputChannel::discarding("vetra.txt");
  OutputChannel diagnostics = OutputChannel::discarding("standard error");
  try {
    read.settings =
        obtain_run_settings({dir_fd, console, answers, report, diagnostics}, true, overrides);
  } catch (const RunStop& stop) {
    return {std::nullopt, stop.reason.empty() ? stop.message : stop.reason, 0};
  } catch (const RunFailure& failure) {
    return {std::nullopt, failure.diagnostic, 0};
  }
  const RunSettings& settings = read.settings;
  if (const std::optional<std::string> problem = capacity_problem(settings, true))
    return {std::nullopt, *problem, 0};

  int error_number = 0;
  RecordSource hyq, resin;
  const int hyq_fd = open_input(dir_fd, "hyq.csv", error_number);
  if (hyq_fd < 0) return system_failure("cannot open hyq.csv", error_number);
  hyq.open(hyq_fd, "hyq.csv", true);
  if (settings.NRES > 0) {
    const int resin_fd = open_input(dir_fd, "resin.csv", error_number);
    if (resin_fd < 0) return system_failure("cannot open resin.csv", error_number);
    resin.open(resin_fd, "resin.csv", true);
  }

  // The store grows for files that hold more than the legacy points.
  read.whole_record =
      all_points || (settings.NPOINTS == kMaxPoints && !overrides.NPOINTS.has_value());
  SeriesStore store = SeriesStore::for_run(settings, kMaxPoints, read.whole_record);
  store.keep_written_values();
  SeriesReading reading;
  reading.threads = threads;
  reading.whole_record = read.whole_record;
  reading.store_grows = true;
  reading.inspect = true;
  reading.headers = true;
  reading.missing_as_nan = !missing.legacy();
  reading.iso_stamps = true;
  SeriesReadOutcome found;
  try {
    found = read_series_files(settings, hyq, resin, store, reading);
  } catch (const RunFailure& failure) {
    return {std::nullopt, failure.diagnostic, 0};
  } catch (const std::bad_alloc&) {
    return {std::nullopt, "out of memory reading the series files", 0};
  }
  if (found.failure) return {std::nullopt, read_failure_text(*found.failure), 0};
  for (RecordSource* source : {&hyq, &resin})
    if (source->error_number() != 0)
      return system_failure("cannot read " + source->name(), source->error_number());

  const int32_t NLOC = location_count(settings);
  const int32_t points = found.counts.NDATAPTS;
  read.points = points;
  read.locations = NLOC;
  // The stations' points beyond those of hyq.csv, marked as a run marks them.
  if (!missing.legacy() && found.counts.NFLOWPTS < points) {
    for (int32_t j = found.counts.NFLOWPTS + 1; j <= points; ++j)
      for (int32_t i = 0; i < std::min(settings.NFLOW, NLOC); ++i)
        store.act_written_row(j)[i] = store.sim_written_row(j)[i] =
            std::numeric_limits<double>::quiet_NaN();
  }
  const size_t width = static_cast<size_t>(NLOC);
  read.observed.resize(static_cast<size_t>(std::max(points, 0)) * width);
  read.simulated.resize(read.observed.size());
  for (int32_t j = 1; j <= points; ++j) {
    double* const observed = &read.observed[static_cast<size_t>(j - 1) * width];
    double* const simulated = &read.simulated[static_cast<size_t>(j - 1) * width];
    for (int32_t i = 1; i <= NLOC; ++i) {
      observed[i - 1] = store.act_written(i, j);
      simulated[i - 1] = store.sim_written(i, j);
    }
  }

  read.names = found.flow_names;
  read.names.resize(static_cast<size_t>(std::max(settings.NFLOW, 0)));
  read.names.insert(read.names.end(), found.inflow_names.begin(), found.inflow_names.end());
  read.names.resize(width);

  LeadingStamps stamps;
  stamps.integers =
      std::span<const int32_t>(&store.JUNK(1), static_cast<size_t>(std::max(points, 0)));
  if (store.stamps()) stamps.iso = std::span<const int64_t>(store.stamps(), stamps.integers.size());
  if (points >= 1)
    read.times = times_of_stamps(stamps.integers, stamps.iso, is_hourly(settings.INTERVAL),
                                 stamps.broken_at);
  read.warnings = read_warnings(settings, found, LineTally{}, stamps, missing);
  return {std::move(read), {}, 0};
}

}  // namespace vetra
