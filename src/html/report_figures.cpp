/*
 * Turns a location's series, monthly means and pairs, and the efficiencies of the locations
 * together, into SVG figures written straight to a MarkupWriter. Each figure gathers its notes
 * before it opens its svg element, because their number sets the height in the opening tag; then
 * come heading, axes, lines or dots, and notes, later elements painting over earlier ones.
 * take_location_columns has to run first: both location hydrographs, the cumulative volumes, the
 * duration curves and sample_scatters read the columns it fills, and sample_scatters in turn must
 * precede the two scatter figures. The regime and year figures build their own columns, and the
 * overview places its labels before drawing.
 */
#include "html/report_figures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "html/axis_ticks.h"
#include "output/number_text.h"
#include "store/run_settings.h"

namespace vetra {
namespace {

// Where a figure's plot sits in its <svg>.
struct Frame {
  // All in pixels, in the order the braces of each figure give them. SVG's y grows downwards, so
  // bottom() is greater than top, and a y axis is mapped from bottom() to top.
  double width, left, top, plot_width, plot_height;
  double right() const { return left + plot_width; }
  double bottom() const { return top + plot_height; }
  // The first line below the axis label.
  double notes_top() const { return bottom() + 50; }
};

// The distance between the baselines of two notes; figure_height and draw_notes both use it, so
// the height follows when it changes.
constexpr double kNoteLine = 14;

// The last note's baseline lies 10 pixels above the lower edge. For a plot with top 40 and height
// 250, notes_top is 340: two notes sit at 340 and 354, and the height is 340 + 28 - 4 = 364.
// Without notes it is 336, still below the axis name at 323.
double figure_height(const Frame& frame, size_t notes) {
  return frame.notes_top() + kNoteLine * static_cast<double>(notes) - 4;
}

// Starts inverted, least at plus infinity and greatest at minus infinity, so the first finite
// value sets both ends and no separate flag is needed.
struct Range {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  void add(double v) {
    // NaN and infinities are passed over: a single one would otherwise leave an axis without
    // usable ends.
    if (!std::isfinite(v)) return;
    min = std::min(min, v);
    max = std::max(max, v);
  }
  // The ends of an empty FiniteRange are not read, so they may hold anything.
  void add(const FiniteRange& range) {
    if (range.empty) return;
    add(range.min);
    add(range.max);
  }
  // True until a finite value has been added. A range of one value, with min equal to max, is not
  // empty, so callers handle equal values themselves.
  bool empty() const { return !(min <= max); }
};

std::string count_text(int64_t n) { return std::to_string(n); }

// "1 point", "3 points".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return count_text(n) + " " + std::string(n == 1 ? one : many);
}

// "3 observed and 1 simulated " -> the words of a count pair, or "".
std::string pair_counts(int64_t observed, int64_t simulated) {
  // Either part drops out when its count is 0: 3 and 0 give "3 observed", 0 and 0 give an empty
  // text, which callers take as no note to write. The text ends without a space; callers add one
  // with the words that follow.
  std::string text;
  if (observed > 0) text = count_text(observed) + " observed";
  if (simulated > 0) {
    if (!text.empty()) text += " and ";
    text += count_text(simulated) + " simulated";
  }
  return text;
}

// Leaves the svg element open: the caller writes the content and must close it with end(). The
// height has to be final here, since it goes into the opening tag.
void open_svg(MarkupWriter& out, Fixed kind, const Frame& frame, double height) {
  out.start("svg")
      .attr("xmlns", Fixed("http://www.w3.org/2000/svg"))
      .attr("class", kind)
      .attr("width", frame.width)
      .attr("height", height);
  // The viewBox repeats width and height, so one unit of the drawing is one pixel at the figure's
  // natural size and it scales as a whole when shown at another.
  std::string box = "0 0 ";
  append_coordinate(box, frame.width);
  box += ' ';
  append_coordinate(box, height);
  out.attr_text("viewBox", box).attr("role", Fixed("img"));
}

// The width a tick label (10 px) takes at most: 0.6 em a character, wider
// than the digits of a sans-serif font.
double tick_label_width(std::string_view label) {
  // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped.
  // The cast keeps the test independent of whether char is signed.
  int64_t characters = 0;
  for (const char c : label) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 6.0 * static_cast<double>(characters);
}

// x and y give the baseline, not the top of the letters, so callers that want text centred on a
// height add a few pixels.
void draw_text(MarkupWriter& out, Fixed kind, double x, double y, std::string_view text) {
  out.start("text").attr("class", kind).attr("x", x).attr("y", y).text(text).end();
}

// A tick label, in its group of labels, which gives it its style.
void draw_tick_label(MarkupWriter& out, double x, double y, std::string_view text) {
  out.start("text").attr("x", x).attr("y", y).text(text).end();
}

// The title element comes first in the svg and carries the location's name, for tooltips and for
// readers of the img role. The visible heading shows the kind alone.
void draw_heading(MarkupWriter& out, const FigureHeading& heading, std::string_view kind) {
  out.element("title", heading.name + ": " + std::string(kind));
  draw_text(out, "title", 8, 16, kind);
}

// The label is only a view, so its text must live until the legend is drawn; the figures pass
// literals.
struct LegendEntry {
  Fixed kind;  // the class of the sample: a line or a dot
  bool dot;
  std::string_view label;
};

// Lays the entries out from left to right on one line above the plot, estimating each label's
// width instead of measuring it.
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
    // 42 pixels for sample and spacing, and 6.5 for each byte of the label: after "observed" with
    // its 8 letters the next sample starts 42 + 52 = 94 pixels further right. As bytes are
    // counted, a label with multi-byte characters gets more room than it needs.
    x += 42 + 6.5 * static_cast<double>(entry.label.size());
  }
}

// Must be given as many notes as figure_height was told of, or the last ones fall outside the
// viewBox.
void draw_notes(MarkupWriter& out, const Frame& frame, const std::vector<std::string>& notes) {
  double y = frame.notes_top();
  for (const std::string& note : notes) {
    draw_text(out, "note", 8, y, note);
    y += kNoteLine;
  }
}

// A message in the middle of an empty plot.
void draw_message(MarkupWriter& out, const Frame& frame, std::string_view message) {
  // Used together with axes that have no ticks, so that the reader still sees what would have been
  // plotted and why it is not.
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
  // Ticks and grid lines of both axes are gathered into one path each, so their number does not
  // add elements. An AxisTicks without values passes through every loop untouched and leaves just
  // the box and the names.
  PathData ticks, grid;
  for (double value : x_axis.values) {
    const double x = axis_position(x_axis, value, frame.left, frame.right());
    ticks.move_to(x, frame.bottom());
    ticks.vertical_to(frame.bottom() + 4);
    grid.move_to(x, frame.top);
    grid.vertical_to(frame.bottom());
  }
  for (double value : y_axis.values) {
    // The bottom is given as the place of the axis's low end, which turns the downward y of SVG
    // into an axis that rises.
    const double y = axis_position(y_axis, value, frame.bottom(), frame.top);
    ticks.move_to(frame.left - 4, y);
    ticks.horizontal_to(frame.left);
    grid.move_to(frame.left, y);
    grid.horizontal_to(frame.right());
  }
  // The order is the stacking: grid lines lie under the box. The curves, drawn after draw_axes
  // returns, lie over all of it.
  out.start("path").attr("class", Fixed("grid")).attr("d", grid).end();
  draw_plot_box(out, frame);
  out.start("path").attr("class", Fixed("tick")).attr("d", ticks).end();
  out.start("g").attr("class", Fixed("xlabels"));
  for (size_t k = 0; k < x_axis.values.size(); ++k) {
    // Centred on its tick, unless that takes it past an edge of the figure:
    // then it ends (or starts) at the edge.
    const double x = axis_position(x_axis, x_axis.values[k], frame.left, frame.right());
    // An estimate on the wide side, so the edge test rather moves a label that would just fit than
    // cuts one off. In a figure 360 wide, "2002-01" has a half width of 21: centred on a tick at
    // 342 it would reach 363, so it is made to end at 359.
    const double half = tick_label_width(x_axis.labels[k]) / 2;
    const double y = frame.bottom() + 16;
    if (x + half > frame.width - 1 || x - half < 1) {
      // When a label is too wide on both sides, the right edge decides.
      const bool end = x + half > frame.width - 1;
      // The anchor is written on the text itself, where it overrides a value inherited from the
      // group. A style rule that matched the text element directly would win over it.
      out.start("text")
          .attr("x", end ? frame.width - 1 : 1.0)
          .attr("y", y)
          .attr("text-anchor", end ? Fixed("end") : Fixed("start"))
          .text(x_axis.labels[k])
          .end();
    } else {
      draw_tick_label(out, x, y, x_axis.labels[k]);
    }
  }
  out.end();
  out.start("g").attr("class", Fixed("ylabels"));
  // These labels sit left of the tick marks; the 4 pixels added to y lower the baseline so that
  // the digits are about level with their tick.
  for (size_t k = 0; k < y_axis.values.size(); ++k)
    draw_tick_label(out, frame.left - 6,
                    axis_position(y_axis, y_axis.values[k], frame.bottom(), frame.top) + 4,
                    y_axis.labels[k]);
  out.end();
  draw_text(out, "axis", frame.left + frame.plot_width / 2, frame.bottom() + 33, x_name);
  // rotate(-90) sends a point (x, y) to (y, -x), so the coordinates are given already turned. With
  // top 40 and plot height 180, x = -130 and y = 14 put the name at (14, 130), beside the middle
  // of the plot and reading upwards.
  out.start("text")
      .attr("class", Fixed("axis"))
      .attr("transform", Fixed("rotate(-90)"))
      .attr("x", -(frame.top + frame.plot_height / 2))
      .attr("y", 14.0)
      .text(y_name)
      .end();
}

// An empty path writes no element, so callers need not check whether a line had any columns.
void draw_path(MarkupWriter& out, Fixed kind, const PathData& path) {
  if (!path.empty()) out.start("path").attr("class", kind).attr("d", path).end();
}

// The line of a series in columns: runs of present columns, a dot for a
// run of one value.
PathData column_line(const std::vector<ColumnExtent>& columns, const Frame& frame,
                     const AxisTicks& y_axis) {
  // Walks the columns once, keeping the length of the current run. Each present column adds a
  // stroke between its two values and is joined to the column before it; an absent one ends the
  // run, so the next present column starts with a move and the gap stays open.
  PathData path;
  // A guess of the text's length that saves reallocations; a longer path still grows as it needs
  // to.
  path.reserve(columns.size() * 14 + 16);
  const double step = frame.plot_width / static_cast<double>(columns.size());
  const AxisMap y_of(y_axis, frame.bottom(), frame.top);
  size_t run = 0;
  bool single_value = false;
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnExtent& column = columns[c];
    if (!column.present) {
      // A run of one column with one value has made a move and no line, which would show nothing,
      // so it gets a dot. A lone column with two different values already shows as a vertical
      // stroke.
      if (run == 1 && single_value) path.dot();
      run = 0;
      continue;
    }
    // Columns are centred in equal slots, which agrees with time axes that run from 0.5 to the
    // count plus 0.5. For 12 months on 280 pixels, the first centre is 0.5 * 23.33 = 11.67 from
    // the left, and month 1 on an axis from 0.5 to 12.5 falls at the same place.
    const double x = frame.left + (static_cast<double>(c) + 0.5) * step;
    const double first = y_of(column.first);
    if (run == 0)
      path.move_to(x, first);
    else
      path.line_to(x, first);
    // Describes the latest column only; it is read together with run == 1, when that column is the
    // whole run.
    single_value = column.first == column.second;
    if (!single_value) path.line_to(x, y_of(column.second));
    ++run;
  }
  // A run that reaches the last column meets no gap to close it, so the test is repeated here.
  if (run == 1 && single_value) path.dot();
  return path;
}

// Names range.min for all values: to be called only when the range is not empty and its ends are
// equal.
std::string equal_values_note(std::string_view what, const FiniteRange& range) {
  return "all " + std::string(what) + " values equal " + value_text(range.min) +
         ": no spread to show";
}

// The range of the present columns of two lines.
Range columns_range(const std::vector<ColumnExtent>& first,
                    const std::vector<ColumnExtent>& second) {
  // Absent columns are skipped before their values are read, so what they hold does not matter.
  Range range;
  for (const std::vector<ColumnExtent>* columns : {&first, &second})
    for (const ColumnExtent& column : *columns)
      if (column.present) {
        range.add(column.first);
        range.add(column.second);
      }
  return range;
}

// The plot of two lines in columns over time: the axes, simulated below
// observed, the flow axis from `y_ticks` of their range; or `nothing` when
// neither has a column.
template <typename YTicks>
void draw_time_lines(MarkupWriter& out, const Frame& frame, const TimeAxis& time,
                     std::string_view y_name, std::string_view nothing,
                     const std::vector<ColumnExtent>& observed,
                     const std::vector<ColumnExtent>& simulated, YTicks y_ticks) {
  // The range is that of the columns given, not of the whole series. With columns of positive
  // flows this keeps both ends above 0, as a log axis needs.
  const Range range = columns_range(observed, simulated);
  if (range.empty()) {
    // The time axis keeps its ticks, but without a range there is no flow axis to compute, and
    // y_ticks is not called; it can count on a range with finite ends.
    draw_axes(out, frame, time.ticks, AxisTicks{}, time.name, y_name);
    draw_message(out, frame, nothing);
    return;
  }
  const AxisTicks y_axis = y_ticks(range);
  draw_axes(out, frame, time.ticks, y_axis, time.name, y_name);
  draw_path(out, "sim", column_line(simulated, frame, y_axis));
  draw_path(out, "obs", column_line(observed, frame, y_axis));
}

}  // namespace

// "flow" with units "l/s" gives "flow (l/s)"; without units the name stands alone, with no empty
// brackets.
std::string flow_axis_name(std::string_view what, std::string_view units) {
  std::string name(what);
  if (!units.empty()) name += " (" + std::string(units) + ")";
  return name;
}

namespace {

// A calendar step of ticks, and how its ticks are written.
struct CalendarStep {
  // Ticks fall where the field, counted from 0, is a multiple of count: hours of the day, days of
  // the month less 1, months less 1, years as they are. Hours, days and months therefore start
  // afresh at each midnight, month or year.
  enum Unit { kHour, kDay, kMonth, kYear } unit;
  int64_t count;
};

// ceil(a / b) for b above 0.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The first tick of `step` at or after `from` (minutes since 1970).
int64_t tick_from(int64_t from, const CalendarStep& step) {
  // Rounds up to a boundary of the unit first, then moves on one unit at a time until the count
  // fits. The loops end because hour 0, day 1, January and years divisible by the count always
  // come round.
  switch (step.unit) {
    case CalendarStep::kHour: {
      // With a step of 3 hours, minute 100 (01:40) goes up to 120 (02:00), which 3 does not
      // divide, and on to 180 (03:00).
      int64_t tick = ceil_div(from, 60) * 60;
      while (civil_time(tick).hour % step.count != 0) tick += 60;
      return tick;
    }
    case CalendarStep::kDay: {
      // The count begins again on the first of each month: a step of 7 gives days 1, 8, 15, 22 and
      // 29, and then the next 1st, so the last interval of a month can be short.
      int64_t tick = ceil_div(from, 1440) * 1440;
      while ((civil_time(tick).day - 1) % step.count != 0) tick += 1440;
      return tick;
    }
    case CalendarStep::kMonth:
    case CalendarStep::kYear: {
      const CivilTime t = civil_time(from);
      // A year step starts from January of the year of `from`, a month step from the month of
      // `from`; both starts can lie before `from`.
      int64_t year = t.year, month = step.unit == CalendarStep::kYear ? 1 : t.month;
      const auto start = [&] { return minutes_of(year, month, 1); };
      const auto advance = [&] {
        if (step.unit == CalendarStep::kYear) {
          ++year;
        } else if (++month > 12) {
          month = 1;
          ++year;
        }
      };
      // Only a `from` exactly on the start keeps it, which makes the result "at or after". When
      // minutes_of gives no value, the fallback compares equal and nothing is advanced here.
      if (start().value_or(from) < from) advance();
      // Years are taken by their own number, so a step of 5 from 2003 goes to 2005. A step of 3
      // months gives January, April, July and October.
      while (step.unit == CalendarStep::kYear ? year % step.count != 0
                                              : (month - 1) % step.count != 0)
        advance();
      // A date minutes_of cannot give becomes the greatest number of minutes, which lies past the
      // end of the series and so ends the caller's loop of ticks.
      return start().value_or(std::numeric_limits<int64_t>::max());
    }
  }
  return std::numeric_limits<int64_t>::max();
}

// Each unit is written no finer than itself: "03-09 06:00" for hours, which leaves out the year to
// stay short, then "2002-03-09", "2002-03" and "2002".
std::string calendar_label(int64_t minutes, CalendarStep::Unit unit) {
  const CivilTime t = civil_time(minutes);
  char text[64];
  switch (unit) {
    case CalendarStep::kHour:
      std::snprintf(text, sizeof text, "%02lld-%02lld %02lld:00", static_cast<long long>(t.month),
                    static_cast<long long>(t.day), static_cast<long long>(t.hour));
      break;
    case CalendarStep::kDay:
      std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(t.year),
                    static_cast<long long>(t.month), static_cast<long long>(t.day));
      break;
    case CalendarStep::kMonth:
      std::snprintf(text, sizeof text, "%04lld-%02lld", static_cast<long long>(t.year),
                    static_cast<long long>(t.month));
      break;
    case CalendarStep::kYear:
      std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(t.year));
      break;
  }
  return text;
}

}  // namespace

TimeAxis time_axis(int32_t points, const std::optional<PointTimes>& times) {
  // Calendar ticks need times and at least two points. Otherwise, or when no step below suits, the
  // axis falls back to the numbers of the points.
  if (times && points >= 2) {
    // Ordered from fine to coarse, as the first step that gives 1 to 8 ticks is taken; a step put
    // out of order could hide a better one. For daily points from 1 January to 31 December, single
    // months give 12 ticks and are refused, and every second month gives 6.
    static constexpr CalendarStep kSteps[] = {
        {CalendarStep::kHour, 1},   {CalendarStep::kHour, 3},   {CalendarStep::kHour, 6},
        {CalendarStep::kHour, 12},  {CalendarStep::kDay, 1},    {CalendarStep::kDay, 2},
        {CalendarStep::kDay, 7},    {CalendarStep::kMonth, 1},  {CalendarStep::kMonth, 2},
        {CalendarStep::kMonth, 3},  {CalendarStep::kMonth, 6},  {CalendarStep::kYear, 1},
        {CalendarStep::kYear, 2},   {CalendarStep::kYear, 5},   {CalendarStep::kYear, 10},
        {CalendarStep::kYear, 20},  {CalendarStep::kYear, 50},  {CalendarStep::kYear, 100},
        {CalendarStep::kYear, 200}, {CalendarStep::kYear, 500}, {CalendarStep::kYear, 1000}};
    // Points are numbered from 1, here and in the tick values below.
    const int64_t first = times->at(1), last = times->at(points);
    for (const CalendarStep& step : kSteps) {
      // Steps finer than a point say nothing.
      const int64_t least = step.unit == CalendarStep::kHour  ? 60 * step.count
                            : step.unit == CalendarStep::kDay ? 1440 * step.count
                                                              : 28 * 1440;
      // Month and year steps are all measured by the shortest month, 28 days. With daily points, a
      // step of 12 hours is 720 minutes against 1440 and is left out, while a step of one day is
      // equal and allowed.
      if (least < times->step) continue;
      std::vector<int64_t> ticks;
      // Stops once a ninth tick is found, which is enough to refuse the step without walking a
      // long series. Asking from t + 1 makes each tick later than the one before.
      for (int64_t t = tick_from(first, step); t <= last && ticks.size() <= 8;
           t = tick_from(t + 1, step))
        ticks.push_back(t);
      if (ticks.size() > 8 || ticks.empty()) continue;
      TimeAxis axis;
      axis.name = "time (UTC)";
      // Each point owns a slot of width 1 centred on its number, so the first and last points
      // stand half a slot inside the plot, as column_line draws them.
      axis.ticks.low = 0.5;
      axis.ticks.high = points + 0.5;
      for (int64_t t : ticks) {
        // Converts a time to a place among the points. For daily points from 1 January 2002, the
        // tick of 1 March is 59 days on and lands at 60. A tick between two points gets a
        // fraction, which the axis takes as it is.
        axis.ticks.values.push_back(1.0 + static_cast<double>(t - first) /
                                              static_cast<double>(times->step));
        axis.ticks.labels.push_back(calendar_label(t, step.unit));
      }
      return axis;
    }
  }
  // Linear ticks at whole points.
  AxisTicks ticks = linear_ticks(0, points, 8);
  // Takes over only the chosen values; the ends are set to the same half slots as for calendar
  // ticks, so the lines lie alike on either axis.
  AxisTicks axis;
  axis.low = 0.5;
  axis.high = points + 0.5;
  for (double value : ticks.values) {
    // Linear ticks are laid from 0 and may fall between points; neither 0 nor a fraction is the
    // number of a point.
    if (value < 1 || value > points || value != std::floor(value)) continue;
    axis.values.push_back(value);
    axis.labels.push_back(tick_label(value, 1, ticks_in_powers(points)));
  }
  // Keeps at least one tick when the filter has removed them all.
  if (axis.values.empty()) {
    axis.values = {1};
    axis.labels = {"1"};
  }
  return {axis, "point"};
}

// Both lines are reduced in one call, into storage the caller owns, so the figures of a location
// share the result instead of each going through the points again.
void take_location_columns(const LocationSeries& series, LocationColumns& columns) {
  line_columns(series.observed_line, series.simulated_line, kLocationColumns, columns.observed,
               columns.simulated);
}

void draw_hydrograph(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                     const LocationColumns& columns, const TimeAxis& time, int32_t points) {
  const Frame frame{600, 62, 40, kHydrographColumns, 180};
  std::vector<std::string> notes;
  // Widened before the subtraction, so it is done in 64 bits.
  const int64_t gaps = static_cast<int64_t>(points) - series.pairs;
  if (gaps > 0)
    notes.push_back(counted(gaps, "point", "points") +
                    " without a pair (observed flow not above 0): gaps in both lines");
  if (const std::string counts =
          pair_counts(series.observed_not_finite, series.simulated_not_finite);
      !counts.empty())
    notes.push_back(counts + " values not finite (NaN or infinite): not drawn, gaps");
  // Equal observed values are worth a note because the line is then flat by the data, not by the
  // scale.
  const FiniteRange& observed = series.observed_range;
  if (!observed.empty && observed.min == observed.max)
    notes.push_back(equal_values_note("observed", observed));
  if (series.pairs == 1) notes.push_back("a single pair: no line, a dot");
  if (points > kHydrographColumns)
    notes.push_back(count_text(points) + " points in " + count_text(kHydrographColumns) +
                    " pixel columns: each spans the least and the greatest value in it");

  open_svg(out, "hydrograph", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Hydrograph");
  static constexpr LegendEntry kLegend[] = {{"obs", false, "observed"},
                                            {"sim", false, "simulated"}};
  draw_legend(out, frame, kLegend);
  const std::string flow = flow_axis_name("flow", heading.units);
  // Unlike draw_time_lines, takes the range from the series itself, so the axis does not depend on
  // how the points were put into columns.
  Range all;
  all.add(series.observed_range);
  all.add(series.simulated_range);
  if (all.empty()) {
    draw_axes(out, frame, time.ticks, AxisTicks{}, time.name, flow);
    draw_message(out, frame, "nothing to draw: no finite observed or simulated value");
  } else {
    const AxisTicks y_axis = linear_ticks(all.min, all.max, 5);
    draw_axes(out, frame, time.ticks, y_axis, time.name, flow);
    // Simulated first: the observed line goes on top.
    draw_path(out, "sim", column_line(columns.simulated.wide, frame, y_axis));
    draw_path(out, "obs", column_line(columns.observed.wide, frame, y_axis));
  }
  draw_notes(out, frame, notes);
  // Closes the svg element that open_svg left open.
  out.end().newline();
}

void draw_log_hydrograph(MarkupWriter& out, const FigureHeading& heading,
                         const LocationSeries& series, const LocationColumns& columns,
                         const TimeAxis& time) {
  // Reads the columns of flows above 0: values a log axis cannot place are already absent and
  // break the line. No legend is drawn, and the classes of the lines are those of the linear
  // hydrograph.
  const Frame frame{600, 62, 40, kHydrographColumns, 110};
  const std::vector<ColumnExtent>& observed = columns.observed.positive;
  const std::vector<ColumnExtent>& simulated = columns.simulated.positive;
  std::vector<std::string> notes;
  // Counts lines, not flows: 0, 1 or 2 of them have a least value at or below 0. It therefore only
  // decides whether there is a note, which gives no number.
  const int64_t not_positive =
      (series.observed_range.empty ? 0 : series.observed_range.min <= 0.0f) +
      (series.simulated_range.empty ? 0 : series.simulated_range.min <= 0.0f);
  if (not_positive > 0) notes.push_back("flows not above 0: gaps (log axis)");
  if (static_cast<int64_t>(series.observed_line.size()) > kSmallColumns)
    notes.push_back("in " + count_text(kSmallColumns) +
                    " columns, each the least and the greatest flow above 0 in it");

  open_svg(out, "loghydrograph", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Hydrograph, log scale: the low flows");
  draw_time_lines(out, frame, time, flow_axis_name("flow", heading.units),
                  "nothing to draw: no finite flow above 0 for a log axis", observed, simulated,
                  [](const Range& range) { return log_ticks(range.min, range.max, 5); });
  draw_notes(out, frame, notes);
  out.end().newline();
}

// The factor turns a sum of flows, one per point, into a volume. With daily points in m3/s it is
// 86400, so flows that sum to 20 make 1,728,000 cubic metres.
VolumeAxis volume_axis(std::string_view units, int32_t INTERVAL) {
  // The seconds of a point; 0 where the interval is neither a day nor an hour.
  const double seconds = INTERVAL == 1 ? 86400.0 : is_hourly(INTERVAL) ? 3600.0 : 0.0;
  struct Unit {
    std::string_view flow, volume;
    double per_second;  // the volume a flow of 1 carries in a second
  };
  // Matched exactly, including case, which is why several spellings are listed. ML/d is a flow per
  // day: its 1 / 86400 cancels the seconds of a daily point, leaving a factor of 1, and gives 1 /
  // 24 for an hourly one.
  static constexpr Unit kUnits[] = {
      {"m\xC2\xB3/s", "m\xC2\xB3", 1.0},
      {"m3/s", "m\xC2\xB3", 1.0},
      {"m^3/s", "m\xC2\xB3", 1.0},
      {"l/s", "l", 1.0},
      {"L/s", "L", 1.0},
      {"ML/d", "ML", 1.0 / 86400.0},
      {"cfs", "ft\xC2\xB3", 1.0},
      {"ft\xC2\xB3/s", "ft\xC2\xB3", 1.0},
      {"ft3/s", "ft\xC2\xB3", 1.0},
      {"ft^3/s", "ft\xC2\xB3", 1.0},
  };
  if (seconds > 0)
    for (const Unit& unit : kUnits)
      if (units == unit.flow)
        return {seconds * unit.per_second, "volume (" + std::string(unit.volume) + ")"};
  // For an unlisted unit or an interval of unknown length, the sum is left as it is, with factor
  // 1, and the name says what it is: flow times the interval. Empty units read as "flow".
  const std::string flow = units.empty() ? std::string("flow") : std::string(units);
  const std::string_view interval = INTERVAL == 1 ? "d" : is_hourly(INTERVAL) ? "h" : "point";
  return {1.0, "flow \xC3\x97 time (" + flow + " \xC3\x97 " + std::string(interval) + ")"};
}

void draw_cumulative_volumes(MarkupWriter& out, const FigureHeading& heading,
                             const LocationColumns& columns, const TimeAxis& time,
                             int32_t INTERVAL) {
  const Frame frame{360, 62, 40, 280, 250};
  const VolumeAxis volume = volume_axis(heading.units, INTERVAL);
  // Plain sums of flow, like the lines; they are multiplied by the factor only where they are
  // written as text.
  const double observed_total = columns.observed.total, simulated_total = columns.simulated.total;
  const std::vector<ColumnExtent>& observed = columns.observed.sums;
  const std::vector<ColumnExtent>& simulated = columns.simulated.sums;
  std::vector<std::string> notes;
  notes.push_back("totals: observed " + value_text(observed_total * volume.factor) +
                  ", simulated " + value_text(simulated_total * volume.factor));

  open_svg(out, "cumulative", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Cumulative volumes: the water balance");
  // The lines keep the sums of flow; the axis is in volumes, its ticks
  // placed at the sums they stand for.
  draw_time_lines(
      out, frame, time, volume.name, "nothing to draw: no finite observed or simulated value",
      observed, simulated, [&](const Range& range) {
        // Ticks are chosen in volumes, so that the labels are round numbers, and then divided back
        // so that they meet the unscaled lines. At a factor of 86400, a tick labelled for 500,000
        // is placed at a sum of 5.787. volume_axis gives factors above 0 only, so the division is
        // sound. Taking the least with 0 keeps zero on the axis.
        AxisTicks axis =
            linear_ticks(std::min(range.min, 0.0) * volume.factor, range.max * volume.factor, 4);
        axis.low /= volume.factor;
        axis.high /= volume.factor;
        for (double& value : axis.values) value /= volume.factor;
        return axis;
      });
  draw_notes(out, frame, notes);
  out.end().newline();
}

void draw_regime(MarkupWriter& out, const FigureHeading& heading, const MonthlyMeans& means) {
  const Frame frame{360, 62, 40, 280, 150};
  // A month without a pair keeps the column made here, which has to count as not present for the
  // line to break at it.
  std::vector<ColumnExtent> observed(12), simulated(12);
  int64_t pairs = 0, empty_months = 0;
  for (size_t m = 0; m < 12; ++m) {
    // Summed before the skip below, so that empty months are counted too.
    pairs += means.pairs[m];
    empty_months += means.pairs[m] == 0;
    if (means.pairs[m] == 0) continue;
    // Both ends of the column are the month's mean: column_line then draws straight from month to
    // month, and an isolated month becomes a dot. A mean that is not finite leaves a gap.
    observed[m] = {static_cast<float>(means.observed[m]), static_cast<float>(means.observed[m]),
                   std::isfinite(means.observed[m])};
    simulated[m] = {static_cast<float>(means.simulated[m]), static_cast<float>(means.simulated[m]),
                    std::isfinite(means.simulated[m])};
  }
  std::vector<std::string> notes;
  notes.push_back("each month's mean over its pairs, " + counted(pairs, "pair", "pairs") +
                  " in all");
  if (empty_months > 0)
    notes.push_back(counted(empty_months, "month", "months") + " without a pair: gaps");
  // Built by hand, since the months are those of a mean year and have no dates; the half slots at
  // either end match 12 columns.
  TimeAxis months;
  months.name = "month";
  months.ticks.low = 0.5;
  months.ticks.high = 12.5;
  static constexpr const char* kMonths[] = {"J", "F", "M", "A", "M", "J",
                                            "J", "A", "S", "O", "N", "D"};
  for (int32_t m = 0; m < 12; ++m) {
    months.ticks.values.push_back(m + 1);
    months.ticks.labels.push_back(kMonths[m]);
  }
  open_svg(out, "regime", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Regime: the mean flow of each month");
  static constexpr LegendEntry kLegend[] = {{"obs", false, "observed"},
                                            {"sim", false, "simulated"}};
  draw_legend(out, frame, kLegend);
  // Zero is kept on the axis for positive means, so that the heights of the months can be compared
  // as amounts.
  draw_time_lines(
      out, frame, months, flow_axis_name("mean flow", heading.units),
      "nothing to draw: no month with a pair", observed, simulated,
      [](const Range& range) { return linear_ticks(std::min(range.min, 0.0), range.max, 5); });
  draw_notes(out, frame, notes);
  out.end().newline();
}

void draw_year_hydrograph(MarkupWriter& out, const FigureHeading& heading, const YearPlot& year) {
  const Frame frame{440, 62, 40, kYearColumns, 150};
  // The observed line sets the number of points for the notes and the time axis; the simulated one
  // is expected to run over the same points.
  const int32_t points = static_cast<int32_t>(year.observed.size());
  const std::vector<ColumnExtent> observed = min_max_columns(year.observed, kYearColumns);
  const std::vector<ColumnExtent> simulated = min_max_columns(year.simulated, kYearColumns);
  const VolumeAxis volume = volume_axis(heading.units, year.INTERVAL);
  std::vector<std::string> notes;
  notes.push_back("observed " + volume.name + ": " + value_text(year.volume * volume.factor) +
                  " over " + counted(year.pairs, "pair", "pairs"));
  // Only one of the two notes is given: missing pairs are mentioned only when each point has a
  // column to itself, since a shared column can hide a gap.
  if (points > kYearColumns)
    notes.push_back(count_text(points) + " points in " + count_text(kYearColumns) +
                    " pixel columns: each spans the least and the greatest value in it");
  else if (year.pairs < points)
    notes.push_back(counted(points - year.pairs, "point", "points") + " without a pair: gaps");
  open_svg(out, "yearhydrograph", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, year.title);
  // The axis covers this year's own points and times, so its step is chosen for one year instead
  // of the whole series.
  draw_time_lines(out, frame, time_axis(points, year.times), flow_axis_name("flow", heading.units),
                  "nothing to draw: no finite observed or simulated value", observed, simulated,
                  [](const Range& range) { return linear_ticks(range.min, range.max, 5); });
  draw_notes(out, frame, notes);
  out.end().newline();
}

ScatterSample sample_scatter(ScatterThinner& thinner, std::span<const float> observed,
                             std::span<const float> simulated, int64_t pairs, double low,
                             double high, int32_t plot_pixels, int32_t first_cell_pixels) {
  // Few enough pairs are taken without a grid; 0 stands for that both in the cells asked for and
  // in the cell size returned.
  if (pairs <= static_cast<int64_t>(kScatterAllPairs))
    return {thinner.thin(observed, simulated, low, high, 0), 0};
  // Must be above 0, or doubling would never end the loop. From 1 pixel on a plot of 250, the
  // sizes are 1, 2, 4, 8, 16 and 32; at 32, 8 * 32 = 256 exceeds 250, and that grid of 7 cells is
  // accepted whatever it yields.
  int32_t cell_pixels = first_cell_pixels;
  for (;;) {
    // Short of the coarsest grid, a pass over the bound is given up at once:
    // the extremes only add to it.
    const bool coarsest = cell_pixels * 8 > plot_pixels;
    const ThinnedScatter& thinned =
        thinner.thin(observed, simulated, low, high, plot_pixels / cell_pixels,
                     coarsest ? SIZE_MAX : kScatterMostPoints + 4);
    // The 4 allows for the pairs kept besides those of the cells: the least and the greatest of
    // each of the two lines. A pass that gave up is incomplete, so its number of points says
    // nothing and it is not used.
    if (coarsest || (!thinned.gave_up && thinned.points.size() <= kScatterMostPoints + 4))
      return {thinned, cell_pixels};
    cell_pixels *= 2;
  }
}

namespace {

// What a thinned scatter plot says of its thinning.
void add_thinning_notes(std::vector<std::string>& notes, const ScatterSample& sample) {
  const ThinnedScatter& thinned = sample.thinned;
  // When all pairs are drawn there was no thinning to report, which also covers samples with a
  // cell size of 0.
  if (static_cast<int64_t>(thinned.points.size()) >= thinned.finite_pairs) return;
  // One sentence in two notes, as a note is a single line of text that does not wrap; both count
  // towards the figure's height.
  notes.push_back(count_text(static_cast<int64_t>(thinned.points.size())) + " of " +
                  count_text(thinned.finite_pairs) + " pairs drawn: one per " +
                  count_text(sample.cell_pixels) + "-pixel cell,");
  notes.push_back("and the pairs of the least and greatest flows");
}

// The plot of a scatter: the axes, and the 1:1 line and the pairs, whose
// values `flow_of` gives (the log-log plot holds pseudo logarithms); or a
// message when there is no pair.
template <typename FlowOf>
void draw_pairs(MarkupWriter& out, const Frame& frame, const AxisTicks& axis,
                const ThinnedScatter& thinned, const FigureHeading& heading,
                std::string_view nothing, FlowOf flow_of) {
  const std::string x_name = flow_axis_name("observed flow", heading.units);
  const std::string y_name = flow_axis_name("simulated flow", heading.units);
  // Neither axis gets ticks here, because without a pair there is no meaningful scale.
  if (thinned.finite_pairs == 0) {
    draw_axes(out, frame, AxisTicks{}, AxisTicks{}, x_name, y_name);
    draw_message(out, frame, nothing);
    return;
  }
  draw_axes(out, frame, axis, axis, x_name, y_name);
  PathData one_to_one;
  // The diagonal of the box is the 1:1 line only because x and y use the same axis; with different
  // ones it would have to be computed.
  one_to_one.move_to(frame.left, frame.bottom());
  one_to_one.line_to(frame.right(), frame.top);
  draw_path(out, "one", one_to_one);
  PathData dots;
  dots.reserve(thinned.points.size() * 12 + 16);
  const AxisMap x_of(axis, frame.left, frame.right()), y_of(axis, frame.bottom(), frame.top);
  for (const PairPoint& point : thinned.points) {
    // Whole pixels: a dot is 3 pixels wide.
    dots.dot_at(std::round(x_of(flow_of(point.observed))),
                std::round(y_of(flow_of(point.simulated))));
  }
  // All dots go into one path, so thousands of pairs still make one element.
  draw_path(out, "pairs", dots);
}

}  // namespace

namespace {

// Shared by sampling and drawing: the cells are cut from this plot's width, so both have to use
// the same frame for a cell to be as many pixels as the note says. The plot is square, so one
// number of pixels serves both directions.
constexpr Frame kScatterFrame{320, 62, 40, 250, 250};

// The pairs of the extremes of a scatter plot from the columns of its
// lines, where the pairs it takes are those with a value at all: the least
// and the greatest observed, then simulated.
void known_extremes(const LocationSeries& series, const LocationColumns& columns, bool pseudo_log,
                    size_t (&at)[4]) {
  // Only valid when each pair has both values; otherwise an extreme of a line could belong to a
  // pair that is not plotted.
  const LineColumns* const lines[2] = {&columns.observed, &columns.simulated};
  const std::span<const float> values[2] = {series.observed_line, series.simulated_line};
  // e / 2 chooses the line and e % 2 the end: 0 is the least observed, 1 the greatest observed, 2
  // the least simulated and 3 the greatest simulated.
  for (int e = 0; e < 4; ++e)
    at[e] = first_extreme_at(values[e / 2], lines[e / 2]->wide, e % 2 == 1, pseudo_log);
}

// Whether every value of a line is above 0 (as its columns have it).
bool all_positive(const LineColumns& line) {
  // Testing the two ends of each column answers for all its points without going through them. A
  // line with no present column passes.
  return std::all_of(line.wide.begin(), line.wide.end(), [](const ColumnExtent& column) {
    return !column.present || (column.first > 0.0f && column.second > 0.0f);
  });
}

}  // namespace

LocationScatters sample_scatters(const LocationSeries& series, const LocationColumns& columns,
                                 ScatterScratch& scratch) {
  LocationScatters scatters;
  const int32_t plot_pixels = static_cast<int32_t>(kScatterFrame.plot_width);
  // Without finite values the axis falls back to 0 to 1, so the thinner still gets proper bounds.
  Range range;
  range.add(series.observed_range);
  range.add(series.simulated_range);
  scatters.axis = linear_ticks(range.empty() ? 0 : range.min, range.empty() ? 1 : range.max);
  // On the scale of pseudo_log2: the cells, the extremes and the range are
  // those of the logarithms, with no logarithm taken per pair. The least
  // and the greatest pseudo logarithm are those of the least and the
  // greatest flow above 0.
  Range logs;
  // The bounds are kept as the bits of floats. For positive floats the bits order like the values,
  // so they can be compared without conversion; a line whose bounds are inverted is passed over.
  for (const LineColumns* line : {&columns.observed, &columns.simulated})
    if (line->least_positive <= line->greatest_positive) {
      logs.add(pseudo_log2(std::bit_cast<float>(line->least_positive)));
      logs.add(pseudo_log2(std::bit_cast<float>(line->greatest_positive)));
    }
  // Marks the axis as logarithmic even when no flow is above 0; otherwise log_ticks replaces the
  // whole axis.
  scatters.log_axis.log = true;
  if (!logs.empty())
    scatters.log_axis = log_ticks(from_pseudo_log2(static_cast<float>(logs.min)),
                                  from_pseudo_log2(static_cast<float>(logs.max)), 5);
  // The thinner sees pseudo logarithms in the log-log case, so its bounds must be on that scale,
  // not flows.
  const double log_low = pseudo_log2(static_cast<float>(scatters.log_axis.low));
  const double log_high = pseudo_log2(static_cast<float>(scatters.log_axis.high));
  // Fills the scratch arrays the log-log sampling reads, so it must run before them. It is called
  // only on the paths that need it, as the combined pass below works from the flows.
  const auto logs_of_pairs = [&] {
    pseudo_log2_of(series.observed_line, scratch.observed_logs);
    pseudo_log2_of(series.simulated_line, scratch.simulated_logs);
  };
  const int64_t pairs = series.pairs;
  // With few pairs both plots take them all, so there are no cells or extremes to prepare and the
  // work ends here.
  if (pairs <= static_cast<int64_t>(kScatterAllPairs)) {
    scatters.linear.emplace(sample_scatter(scratch.linear, series.observed_line,
                                           series.simulated_line, pairs, scatters.axis.low,
                                           scatters.axis.high, plot_pixels));
    logs_of_pairs();
    scatters.log.emplace(sample_scatter(scratch.log, scratch.observed_logs, scratch.simulated_logs,
                                        pairs, log_low, log_high, plot_pixels));
    return scatters;
  }
  // Where every pair a plot takes has both values (no value not finite;
  // for the log-log plot, none not above 0), its extremes are those of the
  // lines, found in their columns.
  const bool every_pair = series.observed_not_finite == 0 && series.simulated_not_finite == 0;
  // Stricter than every_pair and implying it: a zero flow still has a place on the linear plot.
  const bool every_log_pair =
      every_pair && all_positive(columns.observed) && all_positive(columns.simulated);
  // Left unset unless the matching condition holds; the same conditions below decide between
  // passing the address and null, so unset positions are not read.
  size_t extremes[4], log_extremes[4];
  if (every_pair) known_extremes(series, columns, false, extremes);
  if (every_log_pair) known_extremes(series, columns, true, log_extremes);
  // One pass over the pairs serves both plots at the finest cells. Each result is then read from
  // its own thinner.
  scratch.linear.thin_with_log(scratch.log, series.observed_line, series.simulated_line,
                               scatters.axis.low, scatters.axis.high, log_low, log_high,
                               plot_pixels / kScatterCellPixels, every_pair ? &extremes : nullptr,
                               every_log_pair ? &log_extremes : nullptr);
  // Too many pairs drawn on the finest cells: coarser ones, as
  // sample_scatter tries them.
  const auto fits = [](const ThinnedScatter& thinned) {
    return thinned.points.size() <= kScatterMostPoints + 4;
  };
  // A plot that fits keeps the result of the shared pass; one that does not is sampled again
  // alone, starting at twice the cell size because the finest has just failed.
  if (fits(scratch.linear.result()))
    scatters.linear.emplace(ScatterSample{scratch.linear.result(), kScatterCellPixels});
  else
    scatters.linear.emplace(
        sample_scatter(scratch.linear, series.observed_line, series.simulated_line, pairs,
                       scatters.axis.low, scatters.axis.high, plot_pixels, 2 * kScatterCellPixels));
  if (fits(scratch.log.result())) {
    scatters.log.emplace(ScatterSample{scratch.log.result(), kScatterCellPixels});
  } else {
    // The shared pass did not write the logarithms, so they are made only now, for the one case
    // that samples again.
    logs_of_pairs();
    scatters.log.emplace(sample_scatter(scratch.log, scratch.observed_logs, scratch.simulated_logs,
                                        pairs, log_low, log_high, plot_pixels,
                                        2 * kScatterCellPixels));
  }
  return scatters;
}

void draw_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                  const LocationScatters& scatters) {
  const Frame frame = kScatterFrame;
  Range range;
  range.add(series.observed_range);
  range.add(series.simulated_range);
  const AxisTicks& axis = scatters.axis;
  const int64_t pairs = series.pairs;
  // Dereferenced without a test: the scatters must come from sample_scatters, which sets both
  // samples on each of its paths.
  const ScatterSample& sample = *scatters.linear;
  const ThinnedScatter& thinned = sample.thinned;
  std::vector<std::string> notes;
  if (thinned.finite_pairs < pairs)
    notes.push_back(counted(pairs - thinned.finite_pairs, "pair", "pairs") +
                    " with a value not finite (NaN or infinite): not drawn");
  add_thinning_notes(notes, sample);
  // The range spans both lines, so equal ends mean that all pairs coincide, on the 1:1 line. This
  // also covers a single pair with equal values, which is why the other note comes second.
  if (!range.empty() && range.min == range.max)
    notes.push_back("every value equals " + value_text(range.min) + ": a single point");
  else if (pairs == 1)
    notes.push_back("a single pair: a single point");

  open_svg(out, "scatter", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Simulated against observed");
  static constexpr LegendEntry kLegend[] = {{"pairs", true, "pairs"}, {"one", false, "1:1"}};
  draw_legend(out, frame, kLegend);
  draw_pairs(out, frame, axis, thinned, heading, "nothing to draw: no pair with both values finite",
             [](float flow) { return static_cast<double>(flow); });
  draw_notes(out, frame, notes);
  out.end().newline();
}

void draw_log_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                      const LocationScatters& scatters) {
  // The same frame as the linear plot, which the log cells were computed for as well.
  const Frame frame = kScatterFrame;
  const AxisTicks& axis = scatters.log_axis;
  const int64_t pairs = series.pairs;
  const ScatterSample& sample = *scatters.log;
  const ThinnedScatter& thinned = sample.thinned;
  std::vector<std::string> notes;
  if (thinned.finite_pairs < pairs)
    notes.push_back(counted(pairs - thinned.finite_pairs, "pair", "pairs") +
                    " with a flow not above 0 or not finite: left out (log axes)");
  add_thinning_notes(notes, sample);

  open_svg(out, "logscatter", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Log-log: skewed flows");
  // The sampled points hold pseudo logarithms, while the axis expects flows and takes its own
  // logarithm, so each value is turned back first.
  draw_pairs(out, frame, axis, thinned, heading, "nothing to draw: no pair with both flows above 0",
             [](float pseudo_log) { return from_pseudo_log2(pseudo_log); });
  draw_notes(out, frame, notes);
  out.end().newline();
}

void draw_duration_curves(MarkupWriter& out, const FigureHeading& heading,
                          const LocationSeries& series, const LocationColumns& columns,
                          DurationSampler& sampler) {
  const Frame frame{360, 62, 40, 280, 250};
  // The gaps of the lines are NaN: the curves' own count of values not
  // finite holds them too.
  const DurationCurve observed =
      sampler.sample(series.observed_line, kDurationLevels, columns.observed.least_positive,
                     columns.observed.greatest_positive);
  const DurationCurve simulated =
      sampler.sample(series.simulated_line, kDurationLevels, columns.simulated.least_positive,
                     columns.simulated.greatest_positive);
  std::vector<std::string> notes;
  if (const std::string counts = pair_counts(observed.not_positive, simulated.not_positive);
      !counts.empty())
    notes.push_back(counts + " flows not above 0: left out (log axis)");
  if (const std::string counts =
          pair_counts(series.observed_not_finite, series.simulated_not_finite);
      !counts.empty())
    notes.push_back(counts + " flows not finite (NaN or infinite): left out");
  // A missing curve is noted only beside one that is drawn; when both are missing, the message in
  // the plot says so.
  if (observed.positive == 0 && simulated.positive > 0)
    notes.push_back("no observed flow above 0: no observed curve");
  if (simulated.positive == 0 && observed.positive > 0)
    notes.push_back("no simulated flow above 0: no simulated curve");
  if (observed.positive > kDurationLevels || simulated.positive > kDurationLevels)
    notes.push_back("each curve sampled at " + count_text(kDurationLevels) + " exceedance levels");
  // Flows run in order along a curve, so its first and last values bound it and the rest need not
  // be looked at.
  Range flows;
  for (const DurationCurve* curve : {&observed, &simulated})
    if (!curve->flow.empty()) {
      flows.add(static_cast<double>(curve->flow.back()));
      flows.add(static_cast<double>(curve->flow.front()));
    }
  // In an ordered curve, equal ends mean that all values between them are equal too.
  if (!flows.empty() && observed.positive > 0 && observed.flow.front() == observed.flow.back())
    notes.push_back("all observed flows equal " + value_text(observed.flow.front()) +
                    ": a flat curve");

  open_svg(out, "duration", frame, figure_height(frame, notes.size()));
  draw_heading(out, heading, "Flow-duration curves");
  static constexpr LegendEntry kLegend[] = {{"obs", false, "observed"},
                                            {"sim", false, "simulated"}};
  draw_legend(out, frame, kLegend);
  AxisTicks x_axis = linear_ticks(0, 100, 5);
  if (flows.empty()) {
    draw_axes(out, frame, x_axis, AxisTicks{}, "percent of time exceeded",
              flow_axis_name("flow", heading.units));
    draw_message(out, frame, "nothing to draw: no finite flow above 0 for a log axis");
  } else {
    const AxisTicks y_axis = log_ticks(flows.min, flows.max);
    draw_axes(out, frame, x_axis, y_axis, "percent of time exceeded",
              flow_axis_name("flow", heading.units));
    const AxisMap x_of(x_axis, frame.left, frame.right()), y_of(y_axis, frame.bottom(), frame.top);
    for (const DurationCurve* curve : {&observed, &simulated}) {
      PathData path;
      path.reserve(curve->flow.size() * 10 + 16);
      // Exceedance and flow are parallel: entry k of one belongs to entry k of the other.
      for (size_t k = 0; k < curve->flow.size(); ++k) {
        const double x = x_of(curve->exceedance[k]);
        const double y = y_of(curve->flow[k]);
        if (k == 0)
          path.move_to(x, y);
        else
          path.line_to(x, y);
      }
      // One point makes a move without a line and needs a dot to be visible, as in column_line.
      if (curve->flow.size() == 1) path.dot();
      // The address tells which curve this is. Here the simulated curve is drawn last and lies on
      // top, the reverse of the hydrographs.
      draw_path(out, curve == &observed ? Fixed("obs") : Fixed("sim"), path);
    }
  }
  draw_notes(out, frame, notes);
  out.end().newline();
}

namespace {

// Both efficiencies are needed, as one is the mark's x and the other its y. Plan, labels, bars and
// marks all use this test, so they agree on which locations appear.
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
      // Only the first 20 numbers are listed while the count goes on: with 23 such locations, the
      // note says 23, lists 20 and ends with ", ...".
      if (undrawn_count <= 20) undrawn += (undrawn.empty() ? "" : ", ") + count_text(mark.location);
      continue;
    }
    // An efficiency of -3.2 enters the range as -1, so that one very poor location does not
    // squeeze the others into a corner.
    plan.range.add(std::max(mark.nse, -1.0));
    plan.range.add(std::max(mark.kge, -1.0));
    // A location counts once, even when both of its values are below -1.
    if (mark.nse < -1.0 || mark.kge < -1.0) ++below;
  }
  if (undrawn_count > 0)
    plan.notes.push_back(counted(undrawn_count, "location", "locations") +
                         " without a finite NSE or KGE not " + "drawn: " + undrawn +
                         (undrawn_count > 20 ? ", ..." : ""));
  if (below > 0)
    plan.notes.push_back(counted(below, "location", "locations") +
                         " with NSE or KGE below -1 on the edge (faded marks)");
  plan.notes.push_back("the poorest locations are labelled with their number; a mark links to " +
                       std::string("the location's figures"));
  return plan;
}

// Where a mark sits on the overview's plot: a value below the axis sits on
// its edge.
struct MarkPlace {
  double x, y;
  bool edge;
};

// The plot's edges are parameters because the place is needed twice: from 0 for laying out labels,
// and at the frame's position for drawing. NaN has no place, so callers test with drawn() first.
MarkPlace mark_place(const AxisTicks& axis, const OverviewMark& mark, double left, double right,
                     double bottom, double top) {
  return {axis_position(axis, std::max(mark.nse, axis.low), left, right),
          axis_position(axis, std::max(mark.kge, axis.low), bottom, top),
          mark.nse < axis.low || mark.kge < axis.low};
}

// Labels and marks both get their axis here and must pass the same `low`, or the labels would not
// sit by their marks. If the poorest value is 0.8 the axis is asked to start at 0.5, and if it is
// -0.3, at -0.3.
AxisTicks overview_axis(double low) { return linear_ticks(std::min(low, 0.5), 1.0, 5); }

constexpr size_t kMostLabels = 25;

// The error bars of a mark, where its quantiles are known: NSE across,
// KGE up and down, each clipped to the plot.
void add_error_bars(PathData& bars, const AxisTicks& axis, const Frame& frame,
                    const OverviewMark& mark, const MarkPlace& place) {
  // Quantiles can lie beyond the axis although the mark does not; without the clip, their bars
  // would run out of the plot.
  const auto clip = [&](double v) { return std::min(std::max(v, axis.low), axis.high); };
  // Both ends must be known, and the two directions are tested separately, so a mark can have one
  // bar without the other.
  if (std::isfinite(mark.nse_p05) && std::isfinite(mark.nse_p95)) {
    bars.move_to(axis_position(axis, clip(mark.nse_p05), frame.left, frame.right()), place.y);
    bars.horizontal_to(axis_position(axis, clip(mark.nse_p95), frame.left, frame.right()));
  }
  if (std::isfinite(mark.kge_p05) && std::isfinite(mark.kge_p95)) {
    bars.move_to(place.x, axis_position(axis, clip(mark.kge_p05), frame.bottom(), frame.top));
    bars.vertical_to(axis_position(axis, clip(mark.kge_p95), frame.bottom(), frame.top));
  }
}

// One location's mark, a link to its figures.
void draw_overview_mark(MarkupWriter& out, const OverviewMark& mark, const MarkPlace& place) {
  PathData dot;
  dot.move_to(place.x, place.y);
  dot.dot();
  out.start("a").attr("href", "#location-", mark.location);
  // The path stays open so that the title becomes its child, which makes the name and the values
  // the mark's tooltip. The two calls of end() below close the path and then the link.
  out.start("path")
      .attr("class", mark.reservoir ? (place.edge ? Fixed("reservoir edge") : Fixed("reservoir"))
                                    : (place.edge ? Fixed("station edge") : Fixed("station")))
      .attr("d", dot);
  out.element("title", mark.name + ": NSE " + efficiency_text(mark.nse) + ", KGE " +
                           efficiency_text(mark.kge));
  out.end();
  out.end();
}

// A mark's label, over every mark, also a link to the location's figures.
void draw_overview_label(MarkupWriter& out, const OverviewMark& mark, const LabelBox& label) {
  out.start("a").attr("href", "#location-", mark.location);
  // The text's descent below its baseline in the box.
  draw_text(out, "mark", label.x, label.y + label.height - kLabelDescent,
            count_text(mark.location));
  out.end();
}

}  // namespace

OverviewLabels overview_labels(std::span<const OverviewMark> marks, double low, double plot_width,
                               double plot_height) {
  std::vector<size_t> order;
  for (size_t k = 0; k < marks.size(); ++k)
    if (drawn(marks[k])) order.push_back(k);
  // A fifth of the drawn marks, rounded up, with a ceiling of 25: 6 marks give (6 + 4) / 5 = 2
  // labels, none give 0, and the ceiling is reached at 121.
  const size_t wanted = std::min<size_t>(kMostLabels, (order.size() + 4) / 5);
  // Only the front has to be in order, poorest first by the lower of the two efficiencies. Ties go
  // by position in the input, so the same data give the same labels on each run.
  std::partial_sort(order.begin(), order.begin() + wanted, order.end(), [&](size_t a, size_t b) {
    const double lowest_a = std::min(marks[a].nse, marks[a].kge);
    const double lowest_b = std::min(marks[b].nse, marks[b].kge);
    return lowest_a < lowest_b || (lowest_a == lowest_b && a < b);
  });
  order.resize(wanted);
  const AxisTicks axis = overview_axis(low);
  std::vector<LabelRequest> requests;
  for (size_t k : order) {
    // Computed with the plot's corner at 0, 0, the same system as the area given to place_labels.
    // The boxes returned must be shifted by whoever draws them.
    const MarkPlace place = mark_place(axis, marks[k], 0, plot_width, plot_height, 0);
    requests.push_back(label_request(place.x, place.y, count_text(marks[k].location).size()));
  }
  const LabelPlacement placement = place_labels(requests, {0, 0, plot_width, plot_height});
  OverviewLabels labels;
  for (const PlacedLabel& placed : placement.placed) {
    // The request's index leads back through `order` to the mark; `mark` and `box` are filled in
    // step and belong together by index.
    labels.mark.push_back(order[placed.request]);
    labels.box.push_back(placed.box);
  }
  labels.dropped = placement.dropped;
  return labels;
}

void draw_overview(MarkupWriter& out, std::span<const OverviewMark> marks) {
  const Frame frame{460, 62, 40, 380, 300};
  // Labels are placed before anything is written, because those dropped add a note and so change
  // the height.
  OverviewPlan plan = plan_overview(marks);
  OverviewLabels labels;
  if (!plan.range.empty()) {
    labels = overview_labels(marks, plan.range.min, frame.plot_width, frame.plot_height);
    if (labels.dropped > 0)
      plan.notes.push_back(counted(labels.dropped, "label", "labels") +
                           " of poor locations left out where they would overlap");
  }
  // Taken over all marks, including those not drawn; they choose the legend's entries, and
  // `intervals` also the note on the bars.
  bool intervals = false, stations = false, reservoirs = false;
  for (const OverviewMark& mark : marks) {
    intervals = intervals || std::isfinite(mark.nse_p05) || std::isfinite(mark.kge_p05);
    (mark.reservoir ? reservoirs : stations) = true;
  }
  if (intervals) plan.notes.push_back("bars: 90 % of block resamples of NSE (across) and KGE (up)");
  open_svg(out, "overview", frame, figure_height(frame, plan.notes.size()));
  out.element("title", "NSE and KGE of every location");
  draw_text(out, "title", 8, 16, "NSE and KGE of every location with pairs");
  // A legend entry only for a kind there is.
  std::vector<LegendEntry> legend;
  if (stations) legend.push_back({"station", true, "station"});
  if (reservoirs) legend.push_back({"reservoir", true, "reservoir"});
  if (intervals) legend.push_back({"interval", false, "p05 to p95"});
  draw_legend(out, frame, legend);
  if (plan.range.empty()) {
    draw_axes(out, frame, AxisTicks{}, AxisTicks{}, "NSE", "KGE");
    draw_message(out, frame, "nothing to draw: no location with a finite NSE and KGE");
    draw_notes(out, frame, plan.notes);
    out.end().newline();
    return;
  }
  // From 0.5 (a common threshold of a fair fit) or lower, to 1.
  const AxisTicks axis = overview_axis(plan.range.min);
  draw_axes(out, frame, axis, axis, "NSE", "KGE");
  // Bars, marks and labels are drawn in this order, so a bar does not cover a mark and no mark
  // covers a label.
  if (intervals) {
    PathData bars;
    for (const OverviewMark& mark : marks)
      if (drawn(mark))
        add_error_bars(
            bars, axis, frame, mark,
            mark_place(axis, mark, frame.left, frame.right(), frame.bottom(), frame.top));
    draw_path(out, "interval", bars);
  }
  for (size_t k = 0; k < marks.size(); ++k)
    if (drawn(marks[k]))
      draw_overview_mark(
          out, marks[k],
          mark_place(axis, marks[k], frame.left, frame.right(), frame.bottom(), frame.top));
  for (size_t k = 0; k < labels.mark.size(); ++k) {
    // A copy, moved from the plot's own coordinates to the figure's.
    LabelBox box = labels.box[k];
    box.x += frame.left;
    box.y += frame.top;
    draw_overview_label(out, marks[labels.mark[k]], box);
  }
  draw_notes(out, frame, plan.notes);
  out.end().newline();
}

}  // namespace vetra
