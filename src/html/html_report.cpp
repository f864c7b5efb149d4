#include "html/html_report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/block_threads.h"
#include "html/figure_series.h"
#include "html/location_series.h"
#include "html/markup_writer.h"
#include "html/report_figures.h"
#include "output/number_text.h"
#include "report/statistic_columns.h"

namespace vetra {
namespace {

constexpr Fixed kStyle =
    "body{font:14px/1.4 sans-serif;margin:1em 2em;color:#222;background:#fff}"
    "h1{font-size:1.5em;margin-bottom:.2em}h2{font-size:1.25em;margin:1.6em 0 .4em}"
    "h3{font-size:1.05em;margin:1.2em 0 .3em}"
    ".top{display:flex;flex-wrap:wrap;gap:0 2em;align-items:flex-start}"
    "table{border-collapse:collapse}"
    "td,th{padding:1px 7px;text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "th{background:#eee;position:sticky;top:0}"
    ".run td{text-align:left}.run th{text-align:left;background:none;font-weight:normal;color:#555}"
    ".scroll{max-height:34em;overflow:auto;border:1px solid #ccc;display:inline-block;"
    "max-width:100%}"
    ".stats tr:nth-child(even) td{background:#f6f6f6}"
    ".nofig{color:#555}"
    "section.location{border-top:1px solid #ddd}"
    "svg{display:inline-block;vertical-align:top;margin:0 10px 10px 0;background:#fff}"
    "svg text{font:11px sans-serif;fill:#333}"
    "svg .title{font-weight:bold;font-size:12px;fill:#000}"
    "svg .tl,svg .mark{font-size:10px}"
    "svg .xlabels,svg .axis,svg .message{text-anchor:middle}"
    "svg .ylabels{text-anchor:end}"
    "svg .note{fill:#555}"
    "svg .message{fill:#a00;font-size:12px}"
    ".box,.grid,.tick,.obs,.sim,.one,.pairs,.station,.reservoir{fill:none}"
    ".box,.tick{stroke:#888}.grid{stroke:#eee}"
    ".obs,.sim,.pairs,.station{stroke-linecap:round;stroke-linejoin:round}"
    ".obs{stroke:#0072B2;stroke-width:1.5}"
    ".sim{stroke:#D55E00;stroke-width:1.2;stroke-dasharray:5 3}"
    ".one{stroke:#000;stroke-width:.8}"
    ".pairs{stroke:#009E73;stroke-width:3;stroke-opacity:.6}"
    ".station{stroke:#0072B2;stroke-width:8}"
    ".reservoir{stroke:#E69F00;stroke-width:8;stroke-linecap:square}"
    ".edge{stroke-opacity:.35}";

// Locations taken out of the store together: a point's row then feeds the
// series of this many locations. Small blocks share out evenly among the
// threads: a typical run of 40 locations gives 20 blocks.
constexpr int32_t kSeriesBlock = 2;
// Pairs a thread must have to be worth starting (a typical run of 40
// locations by 8760 points takes a few), and the most threads: each holds
// well under 1 MB of scratch space it touches.
constexpr int64_t kPairsPerThread = 50000;
constexpr int32_t kMostThreads = 8;

std::string location_name(int32_t location, int32_t NFLOW) {
  if (location <= NFLOW) return "Station " + std::to_string(location);
  return "Reservoir " + std::to_string(location - NFLOW) + " (location " +
         std::to_string(location) + ")";
}

struct Efficiencies {
  double nse, kge;
};

double nse_of(const HtmlReportInput& input, const LocationFit& fit) {
  return statistic_value(statistic_column("nse"),
                         {input.tables, fit, is_hourly(input.scope.INTERVAL)});
}

Efficiencies efficiencies_of(const HtmlReportInput& input, int32_t location) {
  if (location < 1 || static_cast<size_t>(location) > input.fits.size())
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  const LocationFit& fit = input.fits[location - 1];
  return {nse_of(input, fit), fit.kge};
}

void write_run_section(MarkupWriter& out, const HtmlReportInput& input) {
  out.start("section").attr("id", Fixed("run"));
  out.element("h2", "The run").newline();
  out.start("table").attr("class", Fixed("run")).newline();
  const auto row = [&](std::string_view label, std::string_view value) {
    out.start("tr").element("th", label).element("td", value).end().newline();
  };
  const auto number = [](int64_t value) { return std::to_string(value); };
  row("run directory", input.run_directory);
  row("created", input.date_stamp);
  row("streamflow stations (NFLOW)", number(input.NFLOW));
  row("reservoirs (NRES)", number(input.NRES));
  row("interval (INTERVAL)", number(input.INTERVAL) + (is_hourly(input.INTERVAL) ? " (hourly)"
                                                       : input.INTERVAL == 1     ? " (daily)"
                                                                                 : ""));
  row("records skipped (NSKIP)", number(input.NSKIP));
  row("records to analyse (NPOINTS)", number(input.NPOINTS));
  row("streamflow data points (NFLOWPTS)", number(input.NFLOWPTS));
  row("reservoir inflow data points (NRESPTS)", number(input.NRESPTS));
  row("points of every statistic (NDATAPTS)", number(input.NDATAPTS));
  row("mean Nash-Sutcliffe", float_text(input.MEANNASH));
  row("mean r\xC2\xB2", float_text(input.MEANR2));
  row("mean abs(%Dv)", float_text(input.MEANABSDV));
  out.end().end().newline();
}

void write_overview_section(MarkupWriter& out, const HtmlReportInput& input) {
  std::vector<OverviewMark> marks;
  for (const LocationFit& fit : input.fits)
    if (fit.n > 0)
      marks.push_back({fit.location, fit.reservoir, location_name(fit.location, input.NFLOW),
                       nse_of(input, fit), fit.kge});
  out.start("section").attr("id", Fixed("overview"));
  out.element("h2", "Overview").newline();
  draw_overview(out, marks);
  out.end().newline();
}

void write_table_section(MarkupWriter& out, const HtmlReportInput& input) {
  out.start("section").attr("id", Fixed("table"));
  out.element("h2", "Statistics of every location").newline();
  out.start("div").attr("class", Fixed("scroll"));
  out.start("table").attr("class", Fixed("stats"));
  out.start("thead").start("tr");
  for (const std::string& column : input.columns) out.element("th", column);
  out.end().end().newline();
  out.start("tbody").newline();
  for (size_t k = 0; k < input.rows.size(); ++k) {
    const std::vector<std::string>& fields = input.rows[k];
    const int32_t location = static_cast<int32_t>(k) + 1;
    const bool has_figures = k < input.fits.size() && input.fits[k].n > 0;
    out.start("tr");
    for (size_t f = 0; f < fields.size(); ++f) {
      out.start("td");
      if (f == 0 && has_figures) {
        out.start("a").attr("href", "#location-", location).text(fields[f]).end();
      } else {
        out.text(fields[f]);
      }
      out.end();
    }
    out.end().newline();
  }
  out.end().end().end().end().newline();
}

// What one thread needs to draw the figures of a block of locations; kept
// from block to block.
struct FigureScratch {
  std::vector<LocationSeries> block = std::vector<LocationSeries>(kSeriesBlock);
  ScatterThinner thinner;
  DurationSampler sampler;
};

// The figures of locations first .. first + kSeriesBlock - 1.
void write_location_block(const HtmlReportInput& input, int32_t first, FigureScratch& scratch,
                          std::string& part) {
  // Room for a block's figures (some 30 kB a location), so the part is not
  // moved as it grows.
  part.reserve(static_cast<size_t>(kSeriesBlock) * 40000);
  MarkupWriter out(part);
  const int32_t NLOC = input.scope.NLOC;
  take_location_series(input.store, input.scope, first, scratch.block);
  for (const LocationSeries& series : scratch.block) {
    if (series.location > NLOC) break;
    const std::string name = location_name(series.location, input.NFLOW);
    if (series.pairs == 0) {
      out.start("p").attr("class", Fixed("nofig")).attr("id", "location-", series.location);
      out.text(name + ": no pairs, no figures.").end().newline();
      continue;
    }
    const Efficiencies fit = efficiencies_of(input, series.location);
    const FigureHeading heading{name, fit.nse, fit.kge};
    out.start("section").attr("class", Fixed("location")).attr("id", "location-", series.location);
    out.element("h3", name + ": NSE " + efficiency_text(fit.nse) + ", KGE " +
                          efficiency_text(fit.kge) + ", " + std::to_string(series.pairs) + " pairs")
        .newline();
    draw_hydrograph(out, heading, series, input.scope.NDATAPTS);
    draw_scatter(out, heading, series, scratch.thinner);
    draw_duration_curves(out, heading, series, scratch.sampler);
    out.end().newline();
  }
}

// The figures of every location, a part per block of locations. The blocks
// are independent, so they are shared out among threads; the parts are the
// same for any number of them.
std::vector<std::string> location_parts(const HtmlReportInput& input) {
  const int32_t blocks = (input.scope.NLOC + kSeriesBlock - 1) / kSeriesBlock;
  std::vector<std::string> parts(static_cast<size_t>(std::max(blocks, 0)));
  const int64_t pairs = int64_t{input.scope.NLOC} * input.scope.NDATAPTS;
  const int32_t threads = static_cast<int32_t>(std::min<int64_t>(
      {input.threads, kMostThreads, blocks, std::max<int64_t>(pairs / kPairsPerThread, 1)}));
  run_blocks(threads, std::max(blocks, 0), [&](BlockQueue& queue) {
    FigureScratch scratch;
    for (int32_t b; (b = queue.next()) >= 0;)
      write_location_block(input, 1 + b * kSeriesBlock, scratch, parts[b]);
  });
  return parts;
}

}  // namespace

void write_html_report(OutputChannel& channel, const HtmlReportInput& input) {
  std::string buffer;
  buffer.reserve(1 << 20);
  MarkupWriter out(buffer);
  out.doctype();
  out.start("html").attr("lang", Fixed("en")).newline();
  out.start("head");
  out.start("meta").attr("charset", Fixed("utf-8")).end();
  out.start("meta")
      .attr("name", Fixed("viewport"))
      .attr("content", Fixed("width=device-width, initial-scale=1"))
      .end();
  out.element("title", "vetra: " + input.run_directory);
  out.start("style").fixed(kStyle).end();
  out.end().newline();
  out.start("body").newline();
  out.element("h1", "Goodness of fit of the run " + input.run_directory).newline();
  out.start("div").attr("class", Fixed("top"));
  write_run_section(out, input);
  write_overview_section(out, input);
  out.end().newline();
  write_table_section(out, input);

  out.start("section").attr("id", Fixed("figures"));
  out.element("h2", "Figures of every location").newline();
  channel.put(buffer);
  buffer.clear();
  for (const std::string& part : location_parts(input)) channel.put(part);
  out.end().newline();
  out.end().newline();  // body
  out.end().newline();  // html
  channel.put(buffer);
}

}  // namespace vetra
