#include "html/period_figure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/number_text.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void draw_line(MarkupWriter& out, const YearFigure& f, const std::vector<double>& y, Fixed colour,
               Fixed dashes) {
  PathData path;
  bool drawing = false;
  for (size_t k = 0; k < y.size(); ++k) {
    if (std::isnan(y[k])) {
      drawing = false;
      continue;
    }
    if (drawing) {
      path.line_to(f.x[k], y[k]);
    } else {
      path.move_to(f.x[k], y[k]);
      drawing = true;
    }
    // A dot at each year, so a year between two undefined ones shows.
    path.dot();
  }
  if (path.empty()) return;
  out.start("path")
      .attr("d", path)
      .attr("fill", Fixed("none"))
      .attr("stroke", colour)
      .attr("stroke-width", Fixed("2"))
      .attr("stroke-linecap", Fixed("round"))
      .attr("stroke-linejoin", Fixed("round"))
      .attr("stroke-dasharray", dashes)
      .end();
}

void draw_text(MarkupWriter& out, double x, double y, Fixed anchor, std::string_view text) {
  out.start("text")
      .attr("x", x)
      .attr("y", y)
      .attr("text-anchor", anchor)
      .attr("font-size", Fixed("11"))
      .text(text)
      .end();
}

}  // namespace

std::string period_word(std::string_view by) {
  return by == "year" ? "calendar year" : std::string(by);
}

YearFigure year_figure(const LocationYears& years) {
  YearFigure f;
  double least = 0.0;
  for (const YearFit& year : years.years)
    for (double v : {year.nse, year.kge})
      if (std::isfinite(v)) least = std::min(least, v);
  f.lower = std::max(-1.0, std::floor(least * 2.0) / 2.0);
  for (double t = f.lower; t <= f.upper + 1e-9; t += 0.5) f.ticks.push_back(t);
  const size_t count = years.years.size();
  const double slot = count > 0 ? f.plot_width / static_cast<double>(count) : f.plot_width;
  // Labels some 36 pixels apart at least.
  f.label_every = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(36.0 / slot)));
  auto y_of = [&](double v) {
    if (v < f.lower) f.clipped = true;
    if (std::isnan(v)) return kNaN;
    const double clamped = std::clamp(v, f.lower, f.upper);
    return f.top + (f.upper - clamped) / (f.upper - f.lower) * f.plot_height;
  };
  for (size_t k = 0; k < count; ++k) {
    f.x.push_back(f.left + (static_cast<double>(k) + 0.5) * slot);
    f.nse_y.push_back(y_of(years.years[k].nse));
    f.kge_y.push_back(y_of(years.years[k].kge));
  }
  return f;
}

void write_year_fits(MarkupWriter& out, const std::string& location_name,
                     const LocationYears& years) {
  if (years.years.empty()) return;
  const YearFigure f = year_figure(years);
  const std::string what = period_word(years.by);
  out.start("svg")
      .attr("xmlns", Fixed("http://www.w3.org/2000/svg"))
      .attr("class", Fixed("years"))
      .attr("width", f.width)
      .attr("height", f.height);
  std::string box = "0 0 ";
  append_coordinate(box, f.width);
  box += ' ';
  append_coordinate(box, f.height);
  out.attr_text("viewBox", box).attr("role", Fixed("img"));
  out.element("title", location_name + ": NSE and KGE per " + what);
  out.start("text")
      .attr("x", 8.0)
      .attr("y", 16.0)
      .attr("font-weight", Fixed("bold"))
      .attr("font-size", Fixed("12"))
      .text("NSE and KGE per " + what)
      .end();
  // The legend: NSE solid, KGE dashed.
  PathData nse_sample, kge_sample;
  nse_sample.move_to(f.left, 29);
  nse_sample.line_to(f.left + 24, 29);
  kge_sample.move_to(f.left + 80, 29);
  kge_sample.line_to(f.left + 104, 29);
  out.start("path")
      .attr("d", nse_sample)
      .attr("stroke", Fixed("#0072B2"))
      .attr("stroke-width", Fixed("2"))
      .end();
  out.start("path")
      .attr("d", kge_sample)
      .attr("stroke", Fixed("#D55E00"))
      .attr("stroke-width", Fixed("2"))
      .attr("stroke-dasharray", Fixed("5 3"))
      .end();
  draw_text(out, f.left + 28, 33, Fixed("start"), "NSE");
  draw_text(out, f.left + 108, 33, Fixed("start"), "KGE");
  PathData grid;
  for (double t : f.ticks) {
    const double y = f.top + (f.upper - t) / (f.upper - f.lower) * f.plot_height;
    grid.move_to(f.left, y);
    grid.horizontal_to(f.left + f.plot_width);
    draw_text(out, f.left - 4, y + 4, Fixed("end"), tick_label(t, 0.5));
  }
  out.start("path").attr("d", grid).attr("fill", Fixed("none")).attr("stroke", Fixed("#ddd")).end();
  for (size_t k = 0; k < f.x.size(); k += static_cast<size_t>(f.label_every))
    draw_text(out, f.x[k], f.top + f.plot_height + 14, Fixed("middle"), years.years[k].period);
  draw_line(out, f, f.nse_y, Fixed("#0072B2"), Fixed("none"));
  draw_line(out, f, f.kge_y, Fixed("#D55E00"), Fixed("5 3"));
  if (f.clipped)
    draw_text(out, 8, f.height - 8, Fixed("start"),
              "values below " + tick_label(f.lower, 0.5) + " on the lowest line");
  out.end().newline();

  // A long record's years in tables side by side, so that they stay about
  // as tall as the figure and go on one printed page with it.
  const size_t count = years.years.size();
  const size_t tables = (count + kPeriodRowsPerTable - 1) / kPeriodRowsPerTable;
  const size_t rows = (count + tables - 1) / tables;
  for (size_t first = 0; first < count; first += rows) {
    out.start("table").attr("class", Fixed("years")).newline();
    out.start("tr");
    for (const char* heading : {"period", "n", "NSE", "KGE"}) out.element("th", heading);
    out.end().newline();
    for (size_t k = first; k < std::min(count, first + rows); ++k) {
      const YearFit& year = years.years[k];
      out.start("tr");
      out.element("td", year.period);
      out.element("td", std::to_string(year.n));
      out.element("td", efficiency_text(year.nse));
      out.element("td", efficiency_text(year.kge));
      out.end().newline();
    }
    out.end().newline();
  }
}

}  // namespace vetra
