#include "html/html_report.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/block_threads.h"
#include "html/figure_series.h"
#include "html/location_names.h"
#include "html/location_series.h"
#include "html/markup_writer.h"
#include "html/report_figures.h"
#include "output/number_text.h"
#include "report/statistic_columns.h"
#include "statistics/location_metrics.h"

namespace vetra {
namespace {

// The name the files give location `location`, if any.
std::string_view name_of(const HtmlReportInput& input, int32_t location) {
  const size_t k = static_cast<size_t>(location - 1);
  return location >= 1 && k < input.names.size() ? std::string_view(input.names[k])
                                                 : std::string_view();
}

constexpr Fixed kStyle =
    "body{font:14px/1.4 sans-serif;margin:1em 2em;color:#222;background:#fff}"
    "h1{font-size:1.5em;margin-bottom:.2em}h2{font-size:1.25em;margin:1.6em 0 .4em}"
    "h3{font-size:1.05em;margin:1.2em 0 .3em}"
    "h4{font-size:1em;margin:.8em 0 .3em;font-weight:normal;color:#444}"
    ".top{display:flex;flex-wrap:wrap;gap:0 2em;align-items:flex-start}"
    "table{border-collapse:collapse}"
    "td,th{padding:1px 4px;text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "th{background:#eee;position:sticky;top:0}"
    ".run td{text-align:left}.run th{text-align:left;background:none;font-weight:normal;color:#555}"
    ".run td.note{color:#555;font-size:.9em;white-space:normal;max-width:36em}"
    ".scroll{max-height:34em;overflow:auto;border:1px solid #ccc;display:inline-block;"
    "max-width:100%}"
    ".stats{font-size:12px}"
    ".stats th{white-space:normal;max-width:6em;vertical-align:bottom}"
    ".stats thead tr+tr th{top:1.5em}"
    ".stats th.band{text-align:center;border-left:2px solid #fff;font-weight:normal;color:#444}"
    ".stats .unit{display:block;font-weight:normal;color:#555}"
    ".stats td.first{border-left:1px solid #ccc}"
    ".stats tr:nth-child(even) td{background:#f6f6f6}"
    ".nofig{color:#555}"
    "pre.years{font:12px/1.35 monospace;margin:4px 1.5em 10px 0}"
    "nav.contents ol{display:none;margin:.3em 0;padding:0;"
    "grid-template-columns:repeat(auto-fill,minmax(26em,1fr));gap:0 1.5em}"
    "nav.contents #by-location,#by-kge:target,#by-nse:target,#by-kge-skill:target{display:grid}"
    "#by-kge:target~#by-location,#by-nse:target~#by-location,"
    "#by-kge-skill:target~#by-location{display:none}"
    "nav.contents li{margin-left:3em;min-width:0;overflow-wrap:anywhere}"
    ".back{font-size:.9em;margin:.2em 0 .8em}"
    ".spread{margin:.2em 0 .5em}"
    "section.location{border-top:1px solid #ddd}"
    ".row{display:flex;flex-wrap:wrap;gap:0 10px;align-items:flex-start}"
    "svg{display:block;margin:0 0 10px 0;background:#fff;flex:none}"
    // Glyphs at their exact places: a browser then prints a label as one
    // run of text, not a glyph at a time.
    "svg text{font:11px sans-serif;fill:#333;text-rendering:geometricPrecision}"
    "svg .title{font-weight:bold;font-size:12px;fill:#000}"
    "svg .xlabels text,svg .ylabels text,svg .mark{font-size:10px}"
    "svg .mark{paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    "svg .xlabels,svg .axis,svg .message{text-anchor:middle}"
    "svg .ylabels{text-anchor:end}"
    "svg .note{fill:#555}"
    "svg .message{fill:#a00;font-size:12px}"
    ".box,.grid,.tick,.obs,.sim,.one,.pairs,.station,.reservoir,.interval{fill:none}"
    ".box,.tick{stroke:#888}.grid{stroke:#eee}"
    ".obs,.sim,.pairs,.station{stroke-linecap:round;stroke-linejoin:round}"
    ".obs{stroke:#0072B2;stroke-width:1.1}"
    // The simulated line is told from the observed by its colour and its
    // width, not by dashes: dashes along a line of hundreds of columns show
    // nothing, and print as a filled outline each.
    ".sim{stroke:#D55E00;stroke-width:2.6}"
    ".one{stroke:#000;stroke-width:.8}"
    ".pairs{stroke:#009E73;stroke-width:3;stroke-opacity:.6}"
    ".station{stroke:#0072B2;stroke-width:8}"
    ".reservoir{stroke:#E69F00;stroke-width:8;stroke-linecap:square}"
    "path.interval{stroke:#555;stroke-width:1;stroke-opacity:.45}"
    ".nse,.kge{fill:none;stroke-linecap:round;stroke-linejoin:round}"
    ".nse{stroke:#0072B2;stroke-width:1.6}.kge{stroke:#D55E00;stroke-width:3.5}"
    ".edge{stroke-opacity:.35}"
    "@media print{"
    "@page{size:A4 landscape;margin:10mm}"
    "body{margin:0;font-size:11px}"
    "nav,.back{display:none}"
    ".scroll{max-height:none;overflow:visible;border:none;display:block}"
    "th{position:static}"
    ".stats{font-size:7.5px}.stats td,.stats th{padding:0 2px}"
    ".stats th{max-width:4.5em}"
    ".stats tr{break-inside:avoid}"
    "h2,h3,h4,.spread{break-after:avoid}"
    "svg{break-inside:avoid}.row svg{zoom:.8}"
    ".record,.periods{break-inside:avoid}"
    "pre.years{font-size:9px}"
    ".row{break-before:avoid}"
    "section.location{border-top:none}"
    "}";

// Locations taken out of the store together: a point's row then feeds the
// series of this many locations, from 2 up to 16 (the store's rows are far
// apart, so a larger block reads fewer bytes it does not use), as long as
// the blocks still share out evenly among the threads: a typical run of 40
// locations gives 20 blocks of 2, the full store 100 blocks of 4.
constexpr int32_t kFewestInBlock = 2, kMostInBlock = 16;
constexpr int32_t kBlocksPerThread = 6;
// Pairs a thread must have to be worth starting (a typical run of 40
// locations by 8760 points takes a few), and the most threads: each holds
// about 1 MB of scratch space it touches.
constexpr int64_t kPairsPerThread = 50000;
constexpr int32_t kMostThreads = 16;

struct Efficiencies {
  double nse, kge;
  // KGE's skill over the observed mean annual cycle: NaN without times.
  double kge_skill = std::numeric_limits<double>::quiet_NaN();
};

double nse_of(const HtmlReportInput& input, const LocationFit& fit) {
  return statistic_value(statistic_column("nse"),
                         {input.tables, fit, is_hourly(input.scope.INTERVAL)});
}

Efficiencies efficiencies_of(const HtmlReportInput& input, int32_t location) {
  if (location < 1 || static_cast<size_t>(location) > input.fits.size())
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  const LocationFit& fit = input.fits[location - 1];
  return {nse_of(input, fit), fit["kge"], fit["kge_skill"]};
}

// Whether the table holds the sampling uncertainty.
bool holds_uncertainty(const HtmlReportInput& input) {
  return std::any_of(input.columns.begin(), input.columns.end(), [](const std::string& name) {
    const StatisticColumn* column = find_statistic_column(name);
    return column != nullptr && column->kind == ColumnKind::kUncertainty;
  });
}

std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The median of the finite values; NaN of none.
double median_of(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a summary mean takes in that is not a statistic of a fit: the
// locations (with pairs) whose value is a sentinel or not finite.
std::string mean_note(const HtmlReportInput& input, const float (&table)[kMaxLocations], bool r2) {
  int64_t sentinels = 0, not_finite = 0;
  std::string sentinel_at, not_finite_at;
  const auto add = [](std::string& list, int64_t& count, int32_t location) {
    if (++count <= 10) list += (list.empty() ? "" : ", ") + std::to_string(location);
  };
  for (int32_t i = 0; i < input.scope.NLOC; ++i) {
    if (input.tables.NUMVALUES[i] <= 0) continue;
    const float v = table[i];
    if (!std::isfinite(v))
      add(not_finite_at, not_finite, i + 1);
    else if ((r2 && std::bit_cast<uint32_t>(v) == std::bit_cast<uint32_t>(kNoSpreadR2)) ||
             v == kNoPairsRMS)
      add(sentinel_at, sentinels, i + 1);
  }
  std::string note;
  if (sentinels > 0)
    note = "takes in the value " + float_text(r2 && sentinels > 0 ? kNoSpreadR2 : kNoPairsRMS) +
           (r2 ? " (no spread)" : "") + " of " + counted(sentinels, "location", "locations") +
           " (" + sentinel_at + (sentinels > 10 ? ", ..." : "") + ")";
  if (not_finite > 0)
    note += std::string(note.empty() ? "takes in" : "; and") + " a value not finite of " +
            counted(not_finite, "location", "locations") + " (" + not_finite_at +
            (not_finite > 10 ? ", ..." : "") + ")";
  return note;
}

void write_run_section(MarkupWriter& out, const HtmlReportInput& input) {
  out.start("section").attr("id", Fixed("run"));
  out.element("h2", "The run").newline();
  out.start("table").attr("class", Fixed("run")).newline();
  const auto row = [&](std::string_view label, std::string_view value, std::string_view note = {}) {
    out.start("tr").element("th", label).element("td", value);
    if (!note.empty()) out.start("td").attr("class", Fixed("note")).text(note).end();
    out.end().newline();
  };
  const auto number = [](int64_t value) { return std::to_string(value); };
  row("run directory", input.run_directory);
  row("created", input.date_stamp);
  if (!input.series_read.empty()) row("series read from", input.series_read);
  row("streamflow stations (NFLOW)", number(input.NFLOW));
  row("reservoirs (NRES)", number(input.NRES));
  row("interval (INTERVAL)", number(input.INTERVAL) + (is_hourly(input.INTERVAL) ? " (hourly)"
                                                       : input.INTERVAL == 1     ? " (daily)"
                                                                                 : ""));
  row("records skipped (NSKIP)", number(input.NSKIP));
  row("records to analyse (NPOINTS)", number(input.NPOINTS));
  row("streamflow data points (NFLOWPTS)", number(input.NFLOWPTS));
  row("reservoir inflow data points (NRESPTS)", number(input.NRESPTS));
  if (!input.period.empty()) row("period (--period)", input.period);
  row("points of every statistic (NDATAPTS)", number(input.NDATAPTS));
  // The means as vetra.txt has them, over the locations with pairs.
  row("mean Nash-Sutcliffe (vetra.txt)", float_text(input.MEANNASH),
      mean_note(input, input.tables.RNR, false));
  row("mean r\xC2\xB2 (vetra.txt)", float_text(input.MEANR2),
      mean_note(input, input.tables.R2, true));
  row("mean abs(%Dv) (vetra.txt)", float_text(input.MEANABSDV),
      mean_note(input, input.tables.DV, false));
  std::vector<double> nse, kge;
  int64_t with_pairs = 0;
  for (const LocationFit& fit : input.fits)
    if (fit.n > 0) {
      ++with_pairs;
      nse.push_back(nse_of(input, fit));
      kge.push_back(fit["kge"]);
    }
  const auto finite = [](const std::vector<double>& v) {
    return std::count_if(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  const auto median_note = [&](const std::vector<double>& v) {
    return "over " + counted(finite(v), "location", "locations") +
           " with pairs and a finite value" +
           (finite(v) < with_pairs ? " (of " + std::to_string(with_pairs) + ")" : "");
  };
  row("median NSE", efficiency_text(median_of(nse)), median_note(nse));
  row("median KGE", efficiency_text(median_of(kge)), median_note(kge));
  out.end().end().newline();
}

void write_overview_section(MarkupWriter& out, const HtmlReportInput& input) {
  std::vector<OverviewMark> marks;
  const bool uncertainty = holds_uncertainty(input);
  for (const LocationFit& fit : input.fits)
    if (fit.n > 0) {
      OverviewMark mark{
          fit.location, fit.reservoir,
          location_display_name(fit.location, input.NFLOW, name_of(input, fit.location)),
          nse_of(input, fit), fit["kge"]};
      if (uncertainty) {
        mark.nse_p05 = fit.uncertainty["nse"].p05;
        mark.nse_p95 = fit.uncertainty["nse"].p95;
        mark.kge_p05 = fit.uncertainty["kge"].p05;
        mark.kge_p95 = fit.uncertainty["kge"].p95;
      }
      marks.push_back(mark);
    }
  out.start("section").attr("id", Fixed("overview"));
  out.element("h2", "Overview").newline();
  draw_overview(out, marks);
  out.end().newline();
}

// The contents: every location, in three orders a link away, without
// script: by number, and worst first by KGE and by NSE (NaN last); and
// worst first by KGE's skill over the mean annual cycle where the points'
// times give it.
void write_contents(MarkupWriter& out, const HtmlReportInput& input) {
  struct Entry {
    int32_t location;
    Efficiencies fit;
    bool pairs;
  };
  std::vector<Entry> entries;
  for (const LocationFit& fit : input.fits)
    entries.push_back({fit.location, efficiencies_of(input, fit.location), fit.n > 0});
  out.start("nav").attr("class", Fixed("contents")).attr("id", Fixed("contents"));
  out.element("h2", "Contents").newline();
  out.start("p").text("Every location: ");
  out.start("a").attr("href", Fixed("#by-location")).text("by number").end().text(", ");
  out.start("a").attr("href", Fixed("#by-kge")).text("worst KGE first").end().text(", ");
  const bool skill = std::any_of(entries.begin(), entries.end(),
                                 [](const Entry& e) { return std::isfinite(e.fit.kge_skill); });
  out.start("a").attr("href", Fixed("#by-nse")).text("worst NSE first").end();
  if (skill)
    out.text(", ")
        .start("a")
        .attr("href", Fixed("#by-kge-skill"))
        .text("worst KGE skill first")
        .end();
  out.text(". ");
  out.start("a").attr("href", Fixed("#table")).text("Statistics table").end().text(".");
  out.end().newline();
  const auto list = [&](Fixed id, double Efficiencies::*by) {
    std::vector<Entry> order = entries;
    if (by != nullptr)
      std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        const double x = a.fit.*by, y = b.fit.*by;
        const bool x_known = std::isfinite(x) || x == -std::numeric_limits<double>::infinity();
        const bool y_known = std::isfinite(y) || y == -std::numeric_limits<double>::infinity();
        if (x_known != y_known) return x_known;
        return x_known && x < y;
      });
    out.start("ol").attr("id", id).newline();
    for (const Entry& entry : order) {
      const LocationFit& fit = input.fits[entry.location - 1];
      out.start("li");
      const std::string name =
          location_display_name(entry.location, input.NFLOW, name_of(input, entry.location));
      out.start("a").attr("href", "#location-", entry.location).text(name).end();
      out.text(std::string(", ") + (fit.reservoir ? "reservoir" : "station") + ": " +
               (entry.pairs ? "NSE " + efficiency_text(entry.fit.nse) + ", KGE " +
                                  efficiency_text(entry.fit.kge) +
                                  (by == &Efficiencies::kge_skill
                                       ? ", KGE skill " + efficiency_text(entry.fit.kge_skill)
                                       : std::string())
                            : std::string("no pairs")));
      out.end().newline();
    }
    out.end().newline();
  };
  list("by-kge", &Efficiencies::kge);
  list("by-nse", &Efficiencies::nse);
  if (skill) list("by-kge-skill", &Efficiencies::kge_skill);
  list("by-location", nullptr);
  out.end().newline();
}

// A table of the columns `shown` (indices into the columns) of every row.
void write_stats_table(MarkupWriter& out, const HtmlReportInput& input,
                       const std::vector<const StatisticColumn*>& described,
                       const std::vector<size_t>& shown) {
  const auto band_of = [&](size_t f) {
    return described[f] != nullptr ? column_band(*described[f]) : ColumnBand{};
  };
  const std::string unit = input.units.empty() ? "flow" : input.units;
  out.start("div").attr("class", Fixed("scroll"));
  out.start("table").attr("class", Fixed("stats"));
  out.start("thead").start("tr");
  for (size_t k = 0; k < shown.size();) {
    size_t g = k;
    while (g < shown.size() && band_of(shown[g]) == band_of(shown[k])) ++g;
    out.start("th").attr("class", Fixed("band")).attr("colspan", static_cast<int64_t>(g - k));
    out.text(band_heading(band_of(shown[k]))).end();
    k = g;
  }
  out.end().newline().start("tr");
  for (size_t f : shown) {
    // A break may follow an underscore: kge2012_gamma fits a narrow column.
    std::string heading;
    for (char c : input.columns[f]) {
      heading += c;
      if (c == '_') heading += "\xE2\x80\x8B";
    }
    out.start("th").text(heading);
    if (described[f] != nullptr && in_flow_units(*described[f]))
      out.start("span").attr("class", Fixed("unit")).text(unit).end();
    out.end();
  }
  out.end().end().newline();
  out.start("tbody").newline();
  for (size_t k = 0; k < input.rows.size(); ++k) {
    const std::vector<std::string>& fields = input.rows[k];
    const int32_t location = static_cast<int32_t>(k) + 1;
    const bool has_figures = k < input.fits.size() && input.fits[k].n > 0;
    out.start("tr");
    for (size_t s = 0; s < shown.size(); ++s) {
      const size_t f = shown[s];
      if (f >= fields.size()) continue;
      const StatisticColumn* column = described[f];
      out.start("td");
      if (s > 0 && band_of(f) != band_of(shown[s - 1])) out.attr("class", Fixed("first"));
      if (f == 0 && has_figures) {
        out.start("a").attr("href", "#location-", location).text(fields[f]).end();
      } else if (column != nullptr &&
                 (column->kind == ColumnKind::kStatistic || column->kind == ColumnKind::kBlocks ||
                  column->kind == ColumnKind::kUncertainty)) {
        double value = std::numeric_limits<double>::quiet_NaN();
        const std::string& field = fields[f];
        if (field == "Inf")
          value = std::numeric_limits<double>::infinity();
        else if (field == "-Inf")
          value = -std::numeric_limits<double>::infinity();
        else if (field != "NaN")
          std::from_chars(field.data(), field.data() + field.size(), value);
        out.attr_text("title", field).text(table_text(value));
      } else {
        out.text(fields[f]);
      }
      out.end();
    }
    out.end().newline();
  }
  out.end().end().end().newline();
}

// The statistics table; the uncertainty, when there, in a table of its
// own beside the location's number, so each fits the page.
void write_table_section(MarkupWriter& out, const HtmlReportInput& input) {
  std::vector<const StatisticColumn*> described;
  for (const std::string& name : input.columns) described.push_back(find_statistic_column(name));
  std::vector<size_t> main, spread;
  for (size_t f = 0; f < described.size(); ++f) {
    const bool uncertain = described[f] != nullptr &&
                           column_band(*described[f]).kind == ColumnBand::Kind::kUncertainty;
    (uncertain ? spread : main).push_back(f);
  }
  out.start("section").attr("id", Fixed("table"));
  out.element("h2", "Statistics of every location").newline();
  out.start("p")
      .text("Rounded to 4 significant digits; a value's title (on hovering) and the " +
            std::string("CSV of --csv hold it in full."))
      .end()
      .newline();
  write_stats_table(out, input, described, main);
  if (!spread.empty()) {
    // The resampled statistics by their columns' names: "nse, kge, nse_mod
    // and kge2021".
    std::string names;
    for (int32_t r = 0; r < kResampledCount; ++r) {
      if (r > 0) names += r + 1 == kResampledCount ? " and " : ", ";
      names += kStatistics[kResampled[static_cast<size_t>(r)]].name;
    }
    out.element("h3", "The uncertainty of " + names + " under block resampling").newline();
    spread.insert(spread.begin(), 0);
    write_stats_table(out, input, described, spread);
  }
  out.start("p").attr("class", Fixed("back"));
  out.start("a").attr("href", Fixed("#top")).text("back to top").end().end();
  out.end().newline();
}

// "KGE 0.820, 90 % of block resamples between 0.710 and 0.880".
std::string spread_words(std::string_view what, double value, double p05, double p95) {
  return std::string(what) + " " + efficiency_text(value) + ", 90 % of block resamples between " +
         efficiency_text(p05) + " and " + efficiency_text(p95);
}

void write_spread(MarkupWriter& out, const LocationFit& fit, const Efficiencies& efficiencies) {
  out.start("p").attr("class", Fixed("spread"));
  const StatisticUncertainty& nse = fit.uncertainty["nse"];
  const StatisticUncertainty& kge = fit.uncertainty["kge"];
  if (std::isfinite(nse.p05) || std::isfinite(kge.p05)) {
    out.text(spread_words("NSE", efficiencies.nse, nse.p05, nse.p95) + "; " +
             spread_words("KGE", efficiencies.kge, kge.p05, kge.p95) + " (" +
             counted(fit.uncertainty.blocks, "block", "blocks") + ").");
  } else {
    out.text("No interval under block resampling: " +
             counted(fit.uncertainty.blocks, "block", "blocks") + " with enough pairs, 10 needed.");
  }
  out.end().newline();
}

// What one thread needs to draw the figures of a block of locations; kept
// from block to block.
struct FigureScratch {
  explicit FigureScratch(int32_t block) : block(static_cast<size_t>(block)) {}
  std::vector<LocationSeries> block;
  ScatterScratch scatters;
  DurationSampler sampler;
  LocationColumns columns;
};

// A location's periods of `by` (yearly, monthly or seasonal), if any.
const LocationYears* periods_of(const std::vector<LocationYears>& by, int32_t location) {
  const size_t k = static_cast<size_t>(location - 1);
  return location >= 1 && k < by.size() && !by[k].years.empty() ? &by[k] : nullptr;
}

// "Wettest water year: 1995", "Driest calendar year: 2003".
std::string year_title(std::string_view which, const PointCalendar& calendar, int32_t year) {
  return std::string(which) + (calendar.start_month == 1 ? " calendar year: " : " water year: ") +
         std::to_string(year);
}

// The figures of a location's months and years: the regime and the
// wettest and the driest year (of a record with a complete year), NSE and
// KGE per year, month and season; under a heading of their own, kept on
// one page when printed. Nothing where there is none of them.
void write_period_figures(MarkupWriter& out, const HtmlReportInput& input,
                          const std::optional<PointCalendar>& calendar,
                          const LocationSeries& series, const FigureHeading& heading) {
  const LocationYears* years = periods_of(input.yearly, series.location);
  const LocationYears* months = periods_of(input.monthly, series.location);
  const LocationYears* seasons = periods_of(input.seasonal, series.location);
  const ExtremeYears extremes =
      calendar ? extreme_years(series.observed_line, series.simulated_line, *calendar)
               : ExtremeYears{};
  // The regime and the years of a record that holds a complete year: a
  // shorter one has months without a pair, and would print a page for a
  // chart of a few months.
  const bool regime = extremes.complete > 0;
  if (!regime && years == nullptr && months == nullptr && seasons == nullptr) return;
  // "Station 1: the regime, the wettest and the driest year, the fit per
  // water-year, month and season".
  std::vector<std::string> shown, per;
  if (regime) shown.push_back("the regime");
  if (extremes.wettest >= 0)
    shown.push_back(extremes.wettest == extremes.driest ? "the only complete year"
                                                        : "the wettest and the driest year");
  for (const LocationYears* by : {years, months, seasons})
    if (by != nullptr) per.push_back(period_word(by->by));
  if (!per.empty()) {
    std::string words = "the fit per ";
    for (size_t k = 0; k < per.size(); ++k)
      words += (k == 0 ? "" : k + 1 == per.size() ? " and " : ", ") + per[k];
    shown.push_back(words);
  }
  std::string title = heading.name + ": ";
  for (size_t k = 0; k < shown.size(); ++k) title += (k == 0 ? "" : ", ") + shown[k];
  out.start("div").attr("class", Fixed("periods")).newline();
  out.element("h4", title).newline();
  if (regime) {
    out.start("div").attr("class", Fixed("row")).newline();
    draw_regime(out, heading,
                monthly_means(series.observed_line, series.simulated_line, calendar->month));
    const auto year_plot = [&](int32_t index, std::string_view which, double volume,
                               int64_t pairs) {
      const RecordYear& year = calendar->years[static_cast<size_t>(index)];
      const size_t first = static_cast<size_t>(year.first - 1);
      const size_t count = static_cast<size_t>(year.last - year.first + 1);
      draw_year_hydrograph(out, heading,
                           {year_title(which, *calendar, year.year),
                            std::span<const float>(series.observed_line).subspan(first, count),
                            std::span<const float>(series.simulated_line).subspan(first, count),
                            PointTimes{input.times->at(year.first), input.times->step}, volume,
                            pairs, input.INTERVAL});
    };
    if (extremes.wettest == extremes.driest) {
      year_plot(extremes.wettest, "The only complete", extremes.wettest_sum,
                extremes.wettest_pairs);
    } else {
      year_plot(extremes.wettest, "Wettest", extremes.wettest_sum, extremes.wettest_pairs);
      year_plot(extremes.driest, "Driest", extremes.driest_sum, extremes.driest_pairs);
    }
    out.end().newline();
  }
  if (years != nullptr) {
    out.start("div").attr("class", Fixed("row")).newline();
    write_year_fits(out, heading.name, *years);
    out.end().newline();
  }
  if (months != nullptr || seasons != nullptr) {
    out.start("div").attr("class", Fixed("row")).newline();
    for (const LocationYears* pooled : {months, seasons})
      if (pooled != nullptr) write_year_fits(out, heading.name, *pooled);
    out.end().newline();
  }
  out.end().newline();
}

// The figures of locations first .. first + scratch.block.size() - 1.
void write_location_block(const HtmlReportInput& input,
                          const std::optional<PointCalendar>& calendar, int32_t first,
                          FigureScratch& scratch, std::string& part) {
  // Room for a block's figures (some 60 kB a location of a long record with
  // its figures by period), so the part is not moved as it grows.
  part.reserve(scratch.block.size() * 70000);
  MarkupWriter out(part);
  const int32_t NLOC = input.scope.NLOC;
  const bool uncertainty = holds_uncertainty(input);
  const TimeAxis time = time_axis(input.scope.NDATAPTS, input.times);
  take_location_series(input.store, input.scope, first, scratch.block);
  for (const LocationSeries& series : scratch.block) {
    if (series.location > NLOC) break;
    const std::string name =
        location_display_name(series.location, input.NFLOW, name_of(input, series.location));
    if (series.pairs == 0) {
      out.start("p").attr("class", Fixed("nofig")).attr("id", "location-", series.location);
      out.text(name + ": no pairs, no figures.").end().newline();
      continue;
    }
    const Efficiencies fit = efficiencies_of(input, series.location);
    const FigureHeading heading{name, input.units};
    out.start("section").attr("class", Fixed("location")).attr("id", "location-", series.location);
    // The figures of the whole record, then those of its years and seasons:
    // each part kept on one page when printed, and each under a heading
    // that names the location.
    out.start("div").attr("class", Fixed("record")).newline();
    out.element("h3", name + ": NSE " + efficiency_text(fit.nse) + ", KGE " +
                          efficiency_text(fit.kge) + ", " + std::to_string(series.pairs) +
                          (series.pairs == 1 ? " pair" : " pairs"))
        .newline();
    if (uncertainty && static_cast<size_t>(series.location) <= input.fits.size())
      write_spread(out, input.fits[series.location - 1], fit);
    take_location_columns(series, scratch.columns);
    const LocationScatters scatters = sample_scatters(series, scratch.columns, scratch.scatters);
    out.start("div").attr("class", Fixed("row")).newline();
    draw_hydrograph(out, heading, series, scratch.columns, time, input.scope.NDATAPTS);
    draw_scatter(out, heading, series, scatters);
    draw_duration_curves(out, heading, series, scratch.columns, scratch.sampler);
    out.end().newline();
    out.start("div").attr("class", Fixed("row")).newline();
    draw_log_hydrograph(out, heading, series, scratch.columns, time);
    draw_log_scatter(out, heading, series, scatters);
    draw_cumulative_volumes(out, heading, scratch.columns, time, input.INTERVAL);
    out.end().newline();
    out.end().newline();
    write_period_figures(out, input, calendar, series, heading);
    out.start("p").attr("class", Fixed("back"));
    out.start("a").attr("href", Fixed("#top")).text("back to top").end().text(" \xC2\xB7 ");
    out.start("a").attr("href", Fixed("#contents")).text("contents").end().end();
    out.end().newline();
  }
}

// The parts of the figures, a part per block of locations, and which of
// them are drawn; shared by the threads that draw them.
class LocationParts {
 public:
  explicit LocationParts(int32_t blocks)
      : parts_(static_cast<size_t>(blocks)), done_(static_cast<size_t>(blocks), false) {}

  int32_t size() const { return static_cast<int32_t>(parts_.size()); }
  std::string& part(int32_t b) { return parts_[static_cast<size_t>(b)]; }

  // Block b is being drawn, into the memory of a part written already
  // where there is one; then drawn (or given up, when drawing fails).
  void begin(int32_t b) {
    const std::lock_guard<std::mutex> hold(lock_);
    ++drawing_;
    if (!spare_.empty()) {
      parts_[static_cast<size_t>(b)] = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  void end(int32_t b, bool drawn) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      --drawing_;
      if (drawn) done_[static_cast<size_t>(b)] = true;
    }
    changed_.notify_all();
  }

  // Writes the drawn parts that follow the written ones, in order, and
  // frees them.
  void write_ready(OutputChannel& channel) {
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(lock_);
        if (written_ == size() || !done_[static_cast<size_t>(written_)]) return;
      }
      std::string& part = parts_[static_cast<size_t>(written_)];
      channel.put(part);
      // Its memory goes to a part drawn later: memory used before costs
      // less than fresh memory, which the system has to clear first.
      part.clear();
      {
        const std::lock_guard<std::mutex> hold(lock_);
        spare_.push_back(std::move(part));
      }
      std::string().swap(part);
      ++written_;
    }
  }
  // Writes the parts as they are drawn, once every block is taken; returns
  // when all are written, or when none is being drawn and the next is not
  // (a block whose drawing failed).
  void write_rest(OutputChannel& channel) {
    for (;;) {
      write_ready(channel);
      std::unique_lock<std::mutex> hold(lock_);
      if (written_ == size()) return;
      changed_.wait(hold, [&] { return done_[static_cast<size_t>(written_)] || drawing_ == 0; });
      if (!done_[static_cast<size_t>(written_)]) return;
    }
  }

 private:
  std::vector<std::string> parts_;
  std::vector<std::string> spare_;  // empty parts written already; guarded by lock_
  std::vector<bool> done_;          // guarded by lock_
  int32_t drawing_ = 0;             // guarded by lock_
  int32_t written_ = 0;             // the writer's own
  std::mutex lock_;
  std::condition_variable changed_;
};

// The locations of a block: as many as keep kBlocksPerThread blocks for
// each thread that may draw them.
int32_t series_block(const HtmlReportInput& input) {
  const int64_t threads = std::clamp<int64_t>(input.threads, 1, kMostThreads);
  int32_t block = kMostInBlock;
  while (block > kFewestInBlock &&
         (int64_t{input.scope.NLOC} + block - 1) / block < threads * kBlocksPerThread)
    block /= 2;
  return block;
}

// The figures of every location, drawn from the moment this is made and
// written to a channel in order by write(). The blocks are independent, so
// they are shared out among threads; the thread that made this writes, and
// draws blocks too, writing the parts drawn so far between them, so that
// the writing goes on while the others draw. The parts are the same for any
// number of threads.
class LocationFigures {
 public:
  explicit LocationFigures(const HtmlReportInput& input)
      : input_(input),
        block_(series_block(input)),
        parts_(std::max((input.scope.NLOC + block_ - 1) / block_, 0)),
        writer_(std::this_thread::get_id()),
        calendar_(input.times ? std::optional<PointCalendar>(point_calendar(
                                    *input.times, input.scope.NDATAPTS, input.year_start_month))
                              : std::nullopt),
        drawing_(threads(input, parts_.size()), parts_.size(), input.helpers,
                 [this](BlockQueue& queue) { draw(queue); }) {}

  // Draws what is left, and writes every part.
  void write(OutputChannel& channel) {
    channel_ = &channel;
    drawing_.finish();
    // Every thread has ended: what is left to write is drawn.
    parts_.write_ready(channel);
  }

 private:
  static int32_t threads(const HtmlReportInput& input, int32_t blocks) {
    const int64_t pairs = int64_t{input.scope.NLOC} * input.scope.NDATAPTS;
    return static_cast<int32_t>(std::min<int64_t>(
        {input.threads, kMostThreads, blocks, std::max<int64_t>(pairs / kPairsPerThread, 1)}));
  }

  void draw(BlockQueue& queue) {
    FigureScratch scratch(block_);
    const bool writes = std::this_thread::get_id() == writer_;
    for (;;) {
      if (writes) parts_.write_ready(*channel_);
      const int32_t b = queue.next();
      if (b < 0) break;
      parts_.begin(b);
      try {
        write_location_block(input_, calendar_, 1 + b * block_, scratch, parts_.part(b));
      } catch (...) {
        parts_.end(b, false);
        throw;
      }
      parts_.end(b, true);
    }
    if (writes) parts_.write_rest(*channel_);
  }

  const HtmlReportInput& input_;
  const int32_t block_;
  LocationParts parts_;
  const std::thread::id writer_;
  const std::optional<PointCalendar> calendar_;  // of the points, when their times are known
  OutputChannel* channel_ = nullptr;             // the writer's, set before it draws
  BlockThreads drawing_;                         // last: starts drawing once the rest is set
};

}  // namespace

void write_html_report(OutputChannel& channel, const HtmlReportInput& input) {
  // The figures are drawn on other threads while the head of the page is
  // made here.
  LocationFigures figures(input);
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
  out.start("body").attr("id", Fixed("top")).newline();
  // The directory's name as given, whatever it is ("run", ".", "../2027 a"):
  // after a colon it reads as a name, not as part of the sentence.
  out.element("h1", "Goodness of fit: " + input.run_directory).newline();
  out.start("div").attr("class", Fixed("top"));
  write_run_section(out, input);
  write_overview_section(out, input);
  out.end().newline();
  write_contents(out, input);
  write_table_section(out, input);

  out.start("section").attr("id", Fixed("figures"));
  out.element("h2", "Figures of every location").newline();
  channel.put(buffer);
  buffer.clear();
  figures.write(channel);
  out.end().newline();
  out.end().newline();  // body
  out.end().newline();  // html
  channel.put(buffer);
}

}  // namespace vetra
