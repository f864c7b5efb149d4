#include "html/period_figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "output/number_text.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The line of NSE (class "nse") or KGE ("kge"; the report's style sheet
// gives each its colour and width).
void draw_line(MarkupWriter& out, const YearFigure& f, const std::vector<double>& y, Fixed kind) {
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
  out.start("path").attr("class", kind).attr("d", path).end();
}

void draw_text(MarkupWriter& out, Fixed kind, double x, double y, std::string_view text) {
  out.start("text").attr("class", kind).attr("x", x).attr("y", y).text(text).end();
}

// A tick label, in its group of labels, which gives it its style.
void draw_tick_label(MarkupWriter& out, double x, double y, std::string_view text) {
  out.start("text").attr("x", x).attr("y", y).text(text).end();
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
  draw_text(out, "title", 8, 16, "NSE and KGE per " + what);
  // The legend: NSE thin, KGE wide.
  PathData nse_sample, kge_sample;
  nse_sample.move_to(f.left, 29);
  nse_sample.line_to(f.left + 24, 29);
  kge_sample.move_to(f.left + 80, 29);
  kge_sample.line_to(f.left + 104, 29);
  out.start("path").attr("class", Fixed("nse")).attr("d", nse_sample).end();
  out.start("path").attr("class", Fixed("kge")).attr("d", kge_sample).end();
  draw_text(out, "legend", f.left + 28, 33, "NSE");
  draw_text(out, "legend", f.left + 108, 33, "KGE");
  PathData grid;
  for (double t : f.ticks) {
    const double y = f.top + (f.upper - t) / (f.upper - f.lower) * f.plot_height;
    grid.move_to(f.left, y);
    grid.horizontal_to(f.left + f.plot_width);
  }
  out.start("path").attr("class", Fixed("grid")).attr("d", grid).end();
  out.start("g").attr("class", Fixed("ylabels"));
  for (double t : f.ticks)
    draw_tick_label(out, f.left - 4,
                    f.top + (f.upper - t) / (f.upper - f.lower) * f.plot_height + 4,
                    tick_label(t, 0.5));
  out.end();
  out.start("g").attr("class", Fixed("xlabels"));
  for (size_t k = 0; k < f.x.size(); k += static_cast<size_t>(f.label_every))
    draw_tick_label(out, f.x[k], f.top + f.plot_height + 17, years.years[k].period);
  out.end();
  // KGE wide below NSE, so where they meet both show.
  draw_line(out, f, f.kge_y, "kge");
  draw_line(out, f, f.nse_y, "nse");
  if (f.clipped)
    draw_text(out, "note", 8, f.height - 8,
              "values below " + tick_label(f.lower, 0.5) + " on the lowest line");
  out.end().newline();

  // The table as lines of aligned columns, one block of text: a table
  // element would be an element a cell, which a printed report of 400
  // locations carries each as a tagged part of its PDF. A long record's
  // years go in blocks side by side, so that they stay about as tall as
  // the figure and go on one printed page with it.
  std::vector<std::array<std::string, 4>> lines;
  lines.push_back({"period", "n", "NSE", "KGE"});
  for (const YearFit& year : years.years)
    lines.push_back({year.period, std::to_string(year.n), efficiency_text(year.nse),
                     efficiency_text(year.kge)});
  std::array<size_t, 4> width{};
  for (const auto& line : lines)
    for (size_t c = 0; c < 4; ++c) width[c] = std::max(width[c], line[c].size());
  const auto line_text = [&](const std::array<std::string, 4>& line) {
    std::string text;
    for (size_t c = 0; c < 4; ++c) {
      text.append(width[c] - line[c].size() + (c == 0 ? 0 : 2), ' ');
      text += line[c];
    }
    return text + "\n";
  };
  const size_t count = years.years.size();
  const size_t blocks = (count + kPeriodRowsPerTable - 1) / kPeriodRowsPerTable;
  const size_t rows = (count + blocks - 1) / blocks;
  for (size_t first = 0; first < count; first += rows) {
    std::string text = line_text(lines[0]);
    for (size_t k = first; k < std::min(count, first + rows); ++k) text += line_text(lines[k + 1]);
    out.start("pre").attr("class", Fixed("years")).text(text).end().newline();
  }
}

}  // namespace vetra
