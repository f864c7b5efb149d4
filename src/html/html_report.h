#pragma once
// The HTML report of a run: one self-contained file (inline SVG and CSS, no
// script, nothing fetched) with the run's settings, counts and means, an
// overview of every location's NSE and KGE, the full-precision statistics
// table, and per location with pairs a hydrograph, a scatter plot and the
// flow-duration curves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fits/location_fit.h"
#include "html/period_figure.h"
#include "output/output_channel.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"
#include "times/point_times.h"

namespace vetra {

class WorkerPool;

struct HtmlReportInput {
  std::string run_directory;  // the run directory's name, as the user knows it
  std::string date_stamp;     // ISO 8601: "2012-03-07 09:05:03 UTC"
  // The run settings.
  int32_t NFLOW = 0, NRES = 0, INTERVAL = 0, NSKIP = 0, NPOINTS = 0;
  // The point counts.
  int32_t NFLOWPTS = 0, NRESPTS = 0, NDATAPTS = 0;
  // The summary means.
  float MEANNASH = 0.0f, MEANR2 = 0.0f, MEANABSDV = 0.0f;
  const SeriesStore& store;
  const StatisticsScope& scope;
  // One fit per location 1..NLOC: n, kind, KGE of the figures.
  const std::vector<LocationFit>& fits;
  // The legacy statistics: the NSE of the figures.
  const LocationTables& tables;
  // The statistics table: column names, and one row per location 1..NLOC
  // (rows[k] is location k + 1), fields as the CSV writes them.
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // The unit of the flows ("m³/s"), outside text; empty: "flow".
  std::string units;
  // The names of locations 1..NLOC from the files' header lines; empty
  // where there is none (or none given at all).
  std::vector<std::string> names = {};
  // The times of the points, when the run knows them.
  std::optional<PointTimes> times = std::nullopt;
  // NSE and KGE per year of locations 1..NLOC (yearly[k] is location
  // k + 1), when the run asks for years; empty otherwise.
  std::vector<LocationYears> yearly = {};
  // The same per month and per season, pooled over the years, when the run
  // asks for them (--by month, --by season); empty otherwise.
  std::vector<LocationYears> monthly = {}, seasonal = {};
  // The first month of the years the wettest and the driest year are
  // picked from: 1, calendar years; another, water years from that month.
  int32_t year_start_month = 1;
  // The window of --period and the points of it the statistics cover
  // ("2005-10-01 to 2010-09-30: points 274 to 2099 of those read"); empty
  // without one.
  std::string period = {};
  // Where the series were read from when not hyq.csv and resin.csv, as
  // the command line named them ("--long flows.csv"); empty: those two.
  std::string series_read = {};
  // The threads the figures may take (of a small run, fewer are started),
  // and where those beside the calling one come from: the run's pool;
  // none, threads of the report's own.
  int32_t threads = 1;
  WorkerPool* helpers = nullptr;
};

void write_html_report(OutputChannel& out, const HtmlReportInput& input);

}  // namespace vetra
