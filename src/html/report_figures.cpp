#include "html/report_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "html/axis_ticks.h"
#include "output/number_text.h"

namespace vetra {
namespace {

// Where a figure's plot sits in its <svg>.
struct Frame {
  double width, left, top, plot_width, plot_height;
  double right() const { return left + plot_width; }
  double bottom() const { return top + plot_height; }
  // The first line below the axis label.
  double notes_top() const { return bottom() + 50; }
};

constexpr double kNoteLine = 14;

double figure_height(const Frame& frame, size_t notes) {
  return frame.notes_top() + kNoteLine * static_cast<double>(notes) - 4;
}

struct Range {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  void add(double v) {
    if (!std::isfinite(v)) return;
    min = std::min(min, v);
    max = std::max(max, v);
  }
  void add(const FiniteRange& range) {
    if (range.empty) return;
    add(range.min);
    add(range.max);
  }
  bool empty() const { return !(min <= max); }
};

std::string count_text(int64_t n) { return std::to_string(n); }

// "1 point", "3 points".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return count_text(n) + " " + std::string(n == 1 ? one : many);
}

// "3 observed and 1 simulated " -> the words of a count pair, or "".
std::string pair_counts(int64_t observed, int64_t simulated) {
  std::string text;
  if (observed > 0) text = count_text(observed) + " observed";
  if (simulated > 0) {
    if (!text.empty()) text += " and ";
    text += count_text(simulated) + " simulated";
  }
  return text;
}

void open_svg(MarkupWriter& out, Fixed kind, const Frame& frame, double height) {
  out.start("svg")
      .attr("xmlns", Fixed("http://www.w3.org/2000/svg"))
      .attr("class", kind)
      .attr("width", frame.width)
      .attr("height", height);
  std::string box = "0 0 ";
  append_coordinate(box, frame.width);
  box += ' ';
  append_coordinate(box, height);
  out.attr_text("viewBox", box).attr("role", Fixed("img"));
}

void draw_text(MarkupWriter& out, Fixed kind, double x, double y, std::string_view text) {
  out.start("text").attr("class", kind).attr("x", x).attr("y", y).text(text).end();
}

void draw_heading(MarkupWriter& out, const FigureHeading& heading, std::string_view kind) {
  out.element("title", heading.name + " " + std::string(kind));
  draw_text(out, "title", 8, 16,
            heading.name + ": NSE " + efficiency_text(heading.nse) + ", KGE " +
                efficiency_text(heading.kge));
}

struct LegendEntry {
  Fixed kind;  // the class of the sample: a line or a dot
  bool dot;
  std::string_view label;
};

void draw_legend(MarkupWriter& out, const Frame& frame, std::span<const LegendEntry> entries) {
  double x = frame.left;
  const double y = 30;
  for (const LegendEntry& entry : entries) {
    PathData sample;
    if (entry.dot) {
      sample.move_to(x + 12, y);
      sample.dot();
    } else {
      sample.move_to(x, y);
      sample.line_to(x + 26, y);
    }
    out.start("path").attr("class", entry.kind).attr("d", sample).end();
    draw_text(out, "legend", x + 31, y + 4, entry.label);
    x += 42 + 6.5 * static_cast<double>(entry.label.size());
  }
}

void draw_notes(MarkupWriter& out, const Frame& frame, const std::vector<std::string>& notes) {
  double y = frame.notes_top();
  for (const std::string& note : notes) {
    draw_text(out, "note", 8, y, note);
    y += kNoteLine;
  }
}

// A message in the middle of an empty plot.
void draw_message(MarkupWriter& out, const Frame& frame, std::string_view message) {
  draw_text(out, "message", frame.left + frame.plot_width / 2, frame.top + frame.plot_height / 2,
            message);
}

void draw_plot_box(MarkupWriter& out, const Frame& frame) {
  out.start("rect")
      .attr("class", Fixed("box"))
      .attr("x", frame.left)
      .attr("y", frame.top)
      .attr("width", frame.plot_width)
      .attr("height", frame.plot_height)
      .end();
}

// Axes with their ticks, labels, grid lines and names.
void draw_axes(MarkupWriter& out, const Frame& frame, const AxisTicks& x_axis,
               const AxisTicks& y_axis, std::string_view x_name, std::string_view y_name) {
  PathData ticks, grid;
  for (double value : x_axis.values) {
    const double x = axis_position(x_axis, value, frame.left, frame.right());
    ticks.move_to(x, frame.bottom());
    ticks.vertical_to(frame.bottom() + 4);
    grid.move_to(x, frame.top);
    grid.vertical_to(frame.bottom());
  }
  for (double value : y_axis.values) {
    const double y = axis_position(y_axis, value, frame.bottom(), frame.top);
    ticks.move_to(frame.left - 4, y);
    ticks.horizontal_to(frame.left);
    grid.move_to(frame.left, y);
    grid.horizontal_to(frame.right());
  }
  out.start("path").attr("class", Fixed("grid")).attr("d", grid).end();
  draw_plot_box(out, frame);
  out.start("path").attr("class", Fixed("tick")).attr("d", ticks).end();
  out.start("g").attr("class", Fixed("xlabels"));
  for (size_t k = 0; k < x_axis.values.size(); ++k)
    draw_text(out, "tl", axis_position(x_axis, x_axis.values[k], frame.left, frame.right()),
              frame.bottom() + 16, x_axis.labels[k]);
  out.end();
  out.start("g").attr("class", Fixed("ylabels"));
  for (size_t k = 0; k < y_axis.values.size(); ++k)
    draw_text(out, "tl", frame.left - 6,
              axis_position(y_axis, y_axis.values[k], frame.bottom(), frame.top) + 4,
              y_axis.labels[k]);
  out.end();
  draw_text(out, "axis", frame.left + frame.plot_width / 2, frame.bottom() + 33, x_name);
  out.start("text")
      .attr("class", Fixed("axis"))
      .attr("transform", Fixed("rotate(-90)"))
      .attr("x", -(frame.top + frame.plot_height / 2))
      .attr("y", 14.0)
      .text(y_name)
      .end();
}

void draw_path(MarkupWriter& out, Fixed kind, const PathData& path) {
  if (!path.empty()) out.start("path").attr("class", kind).attr("d", path).end();
}

// Linear ticks for the points 1..points, at whole points.
AxisTicks point_axis(int32_t points) {
  AxisTicks ticks = linear_ticks(0, points, 8);
  AxisTicks axis;
  axis.low = 0.5;
  axis.high = points + 0.5;
  for (double value : ticks.values) {
    if (value < 1 || value > points || value != std::floor(value)) continue;
    axis.values.push_back(value);
    axis.labels.push_back(tick_label(value, 1));
  }
  if (axis.values.empty()) {
    axis.values = {1};
    axis.labels = {"1"};
  }
  return axis;
}

// The line of a series in columns: runs of present columns, a dot for a
// run of one value.
PathData column_line(const std::vector<ColumnExtent>& columns, const Frame& frame,
                     const AxisTicks& y_axis) {
  PathData path;
  path.reserve(columns.size() * 14 + 16);
  const double step = frame.plot_width / static_cast<double>(columns.size());
  size_t run = 0;
  bool single_value = false;
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnExtent& column = columns[c];
    if (!column.present) {
      if (run == 1 && single_value) path.dot();
      run = 0;
      continue;
    }
    const double x = frame.left + (static_cast<double>(c) + 0.5) * step;
    const double first = axis_position(y_axis, column.first, frame.bottom(), frame.top);
    if (run == 0)
      path.move_to(x, first);
    else
      path.line_to(x, first);
    single_value = column.first == column.second;
    if (!single_value)
      path.line_to(x, axis_position(y_axis, column.second, frame.bottom(), frame.top));
    ++run;
  }
  if (run == 1 && single_value) path.dot();
  return path;
}

std::string equal_values_note(std::string_view what, const FiniteRange& range) {
  return "all " + std::string(what) + " values equal " + value_text(range.min) +
         ": no spread to show";
}

}  // namespace

void draw_hydrograph(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                     int32_t points) {
  const Frame frame{760, 62, 40, kHydrographColumns, 180};
  std::vector<std::string> notes;
  const int64_t gaps = static_cast<int64_t>(points) - series.pairs;
  if (gaps > 0)
    notes.push_back(counted(gaps, "point", "points") +
                    " without a pair (observed flow not above 0): gaps in both lines");
  if (const std::string counts =
          pair_counts(series.observed_not_finite, series.simulated_not_finite);
      !counts.empty())
    notes.push_back(counts + " values not finite (NaN or infinite): not drawn, gaps");
  const FiniteRange& observed = series.observed_range;
  if (!observed.empty && observed.min == observed.max)
    notes.push_back(equal_values_note("observed", observed));
  if (series.pairs == 1) notes.push_back("a single pair: no line, a dot");
  if (points > kHydrographColumns)
    notes.push_back(count_text(points) + " points in " + count_text(kHydrographColumns) +
                    " pixel columns: each column spans the least and the greatest value in it");

  open_svg(out, "hydrograph", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "hydrograph");
  static constexpr LegendEntry kLegend[] = {{"obs", false, "observed"},
                                            {"sim", false, "simulated"}};
  draw_legend(out, frame, kLegend);
  const AxisTicks x_axis = point_axis(points);
  Range all;
  all.add(series.observed_range);
  all.add(series.simulated_range);
  if (all.empty()) {
    draw_axes(out, frame, x_axis, AxisTicks{}, "point", "flow");
    draw_message(out, frame, "nothing to draw: no finite observed or simulated value");
  } else {
    const AxisTicks y_axis = linear_ticks(all.min, all.max, 5);
    draw_axes(out, frame, x_axis, y_axis, "point", "flow");
    draw_path(
        out, "obs",
        column_line(min_max_columns(series.observed_line, kHydrographColumns), frame, y_axis));
    draw_path(
        out, "sim",
        column_line(min_max_columns(series.simulated_line, kHydrographColumns), frame, y_axis));
  }
  draw_notes(out, frame, notes);
  out.end().newline();
}

ScatterSample sample_scatter(ScatterThinner& thinner, std::span<const float> observed,
                             std::span<const float> simulated, int64_t pairs, double low,
                             double high, int32_t plot_pixels) {
  if (pairs <= static_cast<int64_t>(kScatterAllPairs))
    return {thinner.thin(observed, simulated, low, high, 0), 0};
  int32_t cell_pixels = kScatterCellPixels;
  for (;;) {
    const ThinnedScatter& thinned =
        thinner.thin(observed, simulated, low, high, plot_pixels / cell_pixels);
    if (thinned.points.size() <= kScatterMostPoints + 4 || cell_pixels * 8 > plot_pixels)
      return {thinned, cell_pixels};
    cell_pixels *= 2;
  }
}

void draw_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                  ScatterThinner& thinner) {
  const Frame frame{340, 62, 40, 260, 260};
  Range range;
  range.add(series.observed_range);
  range.add(series.simulated_range);
  const AxisTicks axis = linear_ticks(range.empty() ? 0 : range.min, range.empty() ? 1 : range.max);
  const int64_t pairs = series.pairs;
  const ScatterSample sample =
      sample_scatter(thinner, series.observed_line, series.simulated_line, pairs, axis.low,
                     axis.high, static_cast<int32_t>(frame.plot_width));
  const ThinnedScatter& thinned = sample.thinned;
  std::vector<std::string> notes;
  if (thinned.finite_pairs < pairs)
    notes.push_back(counted(pairs - thinned.finite_pairs, "pair", "pairs") +
                    " with a value not finite (NaN or infinite): not drawn");
  if (static_cast<int64_t>(thinned.points.size()) < thinned.finite_pairs)
    notes.push_back(count_text(static_cast<int64_t>(thinned.points.size())) + " of " +
                    count_text(thinned.finite_pairs) + " pairs drawn: one per " +
                    count_text(sample.cell_pixels) + "-pixel cell, the extremes kept");
  if (!range.empty() && range.min == range.max)
    notes.push_back("every value equals " + value_text(range.min) + ": a single point");
  else if (pairs == 1)
    notes.push_back("a single pair: a single point");

  open_svg(out, "scatter", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "simulated against observed");
  static constexpr LegendEntry kLegend[] = {{"pairs", true, "pairs"}, {"one", false, "1:1"}};
  draw_legend(out, frame, kLegend);
  if (thinned.finite_pairs == 0) {
    draw_axes(out, frame, AxisTicks{}, AxisTicks{}, "observed flow", "simulated flow");
    draw_message(out, frame, "nothing to draw: no pair with both values finite");
  } else {
    draw_axes(out, frame, axis, axis, "observed flow", "simulated flow");
    PathData one_to_one;
    one_to_one.move_to(frame.left, frame.bottom());
    one_to_one.line_to(frame.right(), frame.top);
    draw_path(out, "one", one_to_one);
    PathData dots;
    dots.reserve(thinned.points.size() * 12 + 16);
    for (const PairPoint& point : thinned.points) {
      // Whole pixels: a dot is 3 pixels wide.
      dots.move_to(std::round(axis_position(axis, point.observed, frame.left, frame.right())),
                   std::round(axis_position(axis, point.simulated, frame.bottom(), frame.top)));
      dots.dot();
    }
    draw_path(out, "pairs", dots);
  }
  draw_notes(out, frame, notes);
  out.end().newline();
}

void draw_duration_curves(MarkupWriter& out, const FigureHeading& heading,
                          const LocationSeries& series, DurationSampler& sampler) {
  const Frame frame{400, 62, 40, 320, 260};
  // The gaps of the lines are NaN: the curves' own count of values not
  // finite holds them too.
  const DurationCurve observed = sampler.sample(series.observed_line, kDurationLevels);
  const DurationCurve simulated = sampler.sample(series.simulated_line, kDurationLevels);
  std::vector<std::string> notes;
  if (const std::string counts = pair_counts(observed.not_positive, simulated.not_positive);
      !counts.empty())
    notes.push_back(counts + " flows not above 0: left out (log axis)");
  if (const std::string counts =
          pair_counts(series.observed_not_finite, series.simulated_not_finite);
      !counts.empty())
    notes.push_back(counts + " flows not finite (NaN or infinite): left out");
  if (observed.positive == 0 && simulated.positive > 0)
    notes.push_back("no observed flow above 0: no observed curve");
  if (simulated.positive == 0 && observed.positive > 0)
    notes.push_back("no simulated flow above 0: no simulated curve");
  if (observed.positive > kDurationLevels || simulated.positive > kDurationLevels)
    notes.push_back("each curve sampled at " + count_text(kDurationLevels) + " exceedance levels");
  Range flows;
  for (const DurationCurve* curve : {&observed, &simulated})
    if (!curve->flow.empty()) {
      flows.add(static_cast<double>(curve->flow.back()));
      flows.add(static_cast<double>(curve->flow.front()));
    }
  if (!flows.empty() && observed.positive > 0 && observed.flow.front() == observed.flow.back())
    notes.push_back("all observed flows equal " + value_text(observed.flow.front()) +
                    ": a flat curve");

  open_svg(out, "duration", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "flow-duration curves");
  static constexpr LegendEntry kLegend[] = {{"obs", false, "observed"},
                                            {"sim", false, "simulated"}};
  draw_legend(out, frame, kLegend);
  AxisTicks x_axis = linear_ticks(0, 100, 5);
  if (flows.empty()) {
    draw_axes(out, frame, x_axis, AxisTicks{}, "percent of time exceeded", "flow");
    draw_message(out, frame, "nothing to draw: no finite flow above 0 for a log axis");
  } else {
    const AxisTicks y_axis = log_ticks(flows.min, flows.max);
    draw_axes(out, frame, x_axis, y_axis, "percent of time exceeded", "flow");
    for (const DurationCurve* curve : {&observed, &simulated}) {
      PathData path;
      path.reserve(curve->flow.size() * 10 + 16);
      for (size_t k = 0; k < curve->flow.size(); ++k) {
        const double x = axis_position(x_axis, curve->exceedance[k], frame.left, frame.right());
        const double y = axis_position(y_axis, curve->flow[k], frame.bottom(), frame.top);
        if (k == 0)
          path.move_to(x, y);
        else
          path.line_to(x, y);
      }
      if (curve->flow.size() == 1) path.dot();
      draw_path(out, curve == &observed ? Fixed("obs") : Fixed("sim"), path);
    }
  }
  draw_notes(out, frame, notes);
  out.end().newline();
}

namespace {

bool drawn(const OverviewMark& mark) { return std::isfinite(mark.nse) && std::isfinite(mark.kge); }

// What the overview shows before it is drawn: the range of the finite
// efficiencies (none below -1: lower ones sit on the edge), and the notes.
struct OverviewPlan {
  Range range;
  std::vector<std::string> notes;
};

OverviewPlan plan_overview(std::span<const OverviewMark> marks) {
  OverviewPlan plan;
  std::string undrawn;
  int64_t undrawn_count = 0, below = 0;
  for (const OverviewMark& mark : marks) {
    if (!drawn(mark)) {
      ++undrawn_count;
      if (undrawn_count <= 20) undrawn += (undrawn.empty() ? "" : ", ") + count_text(mark.location);
      continue;
    }
    plan.range.add(std::max(mark.nse, -1.0));
    plan.range.add(std::max(mark.kge, -1.0));
    if (mark.nse < -1.0 || mark.kge < -1.0) ++below;
  }
  if (undrawn_count > 0)
    plan.notes.push_back(count_text(undrawn_count) +
                         " locations without a finite NSE or KGE are not " + "drawn: " + undrawn +
                         (undrawn_count > 20 ? ", ..." : ""));
  if (below > 0)
    plan.notes.push_back(count_text(below) + " locations with NSE or KGE below -1 sit on the " +
                         "edge (faded marks)");
  plan.notes.push_back("the poorest locations are labelled with their number; a mark links to " +
                       std::string("the location's figures"));
  return plan;
}

// The poorest marks, by the lowest of NSE and KGE, are labelled: a fifth of
// them, at most ten.
std::vector<bool> labelled_marks(std::span<const OverviewMark> marks) {
  std::vector<size_t> order;
  for (size_t k = 0; k < marks.size(); ++k)
    if (drawn(marks[k])) order.push_back(k);
  const size_t labelled = std::min<size_t>(10, (order.size() + 4) / 5);
  std::partial_sort(order.begin(), order.begin() + labelled, order.end(), [&](size_t a, size_t b) {
    return std::min(marks[a].nse, marks[a].kge) < std::min(marks[b].nse, marks[b].kge);
  });
  std::vector<bool> is_labelled(marks.size(), false);
  for (size_t k = 0; k < labelled; ++k) is_labelled[order[k]] = true;
  return is_labelled;
}

// One location's mark, a link to its figures.
void draw_overview_mark(MarkupWriter& out, const Frame& frame, const AxisTicks& axis,
                        const OverviewMark& mark, bool labelled) {
  const bool edge = mark.nse < axis.low || mark.kge < axis.low;
  const double x = axis_position(axis, std::max(mark.nse, axis.low), frame.left, frame.right());
  const double y = axis_position(axis, std::max(mark.kge, axis.low), frame.bottom(), frame.top);
  PathData dot;
  dot.move_to(x, y);
  dot.dot();
  out.start("a").attr("href", "#location-", mark.location);
  out.start("path")
      .attr("class", mark.reservoir ? (edge ? Fixed("reservoir edge") : Fixed("reservoir"))
                                    : (edge ? Fixed("station edge") : Fixed("station")))
      .attr("d", dot);
  out.element("title", mark.name + ": NSE " + efficiency_text(mark.nse) + ", KGE " +
                           efficiency_text(mark.kge));
  out.end();
  if (labelled) draw_text(out, "mark", x + 5, y - 4, count_text(mark.location));
  out.end();
}

}  // namespace

void draw_overview(MarkupWriter& out, std::span<const OverviewMark> marks) {
  const Frame frame{460, 62, 40, 380, 300};
  const OverviewPlan plan = plan_overview(marks);
  open_svg(out, "overview", frame, figure_height(frame, plan.notes.size()));
  out.element("title", "NSE and KGE of every location");
  draw_text(out, "title", 8, 16, "NSE and KGE of every location with pairs");
  static constexpr LegendEntry kLegend[] = {{"station", true, "station"},
                                            {"reservoir", true, "reservoir"}};
  draw_legend(out, frame, kLegend);
  if (plan.range.empty()) {
    draw_axes(out, frame, AxisTicks{}, AxisTicks{}, "NSE", "KGE");
    draw_message(out, frame, "nothing to draw: no location with a finite NSE and KGE");
    draw_notes(out, frame, plan.notes);
    out.end().newline();
    return;
  }
  // From 0.5 (a common threshold of a fair fit) or lower, to 1.
  const AxisTicks axis = linear_ticks(std::min(plan.range.min, 0.5), 1.0, 5);
  draw_axes(out, frame, axis, axis, "NSE", "KGE");
  const std::vector<bool> labelled = labelled_marks(marks);
  for (size_t k = 0; k < marks.size(); ++k)
    if (drawn(marks[k])) draw_overview_mark(out, frame, axis, marks[k], labelled[k]);
  draw_notes(out, frame, plan.notes);
  out.end().newline();
}

}  // namespace vetra
