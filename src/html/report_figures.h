#pragma once
// The figures of the HTML report, each an inline <svg>: per location a
// hydrograph, a scatter plot of simulated against observed flows and the
// flow-duration curves; for the run an overview of every location's fit. A
// figure that cannot draw something (no finite value, no positive flow for a
// log axis, values left out) says so in text inside the figure.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/axis_ticks.h"
#include "html/figure_series.h"
#include "html/label_placement.h"
#include "html/location_series.h"
#include "html/markup_writer.h"
#include "times/point_times.h"

namespace vetra {

// What the figures of a location share: the location's display name (in
// each figure's tooltip; the section's heading is the only title shown) and
// the unit of the flows on their axes.
struct FigureHeading {
  std::string name;   // "Station 12" or "Reservoir 3 (location 42)"
  std::string units;  // "m³/s"; empty when none was given
};

// The name of a flow axis: "observed flow (m³/s)", or "observed flow"
// without a unit.
std::string flow_axis_name(std::string_view what, std::string_view units);

// The horizontal axis of the figures over time. Today the points 1..points;
// when the times of the points are known, this is where calendar ticks go.
struct TimeAxis {
  AxisTicks ticks;
  std::string name;  // "point"
};
// The axis of points 1..points: their numbers, or, when their times are
// known, ticks at whole years, months, days or hours labelled with the
// date (at most about 8 of them).
TimeAxis time_axis(int32_t points, const std::optional<PointTimes>& times = std::nullopt);

// Widths of the plots in pixels: the hydrograph draws a longer series by
// the least and greatest value of each of its pixel columns; its log-scale
// view by half as many, and the cumulative volumes (a smooth curve) by 140.
constexpr int32_t kHydrographColumns = 520;
constexpr int32_t kSmallColumns = 260;
constexpr int32_t kVolumeColumns = 140;
// The scatter plot of more than kScatterAllPairs pairs keeps one pair per
// cell of this many pixels square; fewer are all drawn.
constexpr int32_t kScatterCellPixels = 2;
constexpr size_t kScatterAllPairs = 1000;
// The most pairs a scatter plot draws (the extremes may add four): when one
// pair per cell is more, the cells grow to twice, four times, ... the
// size. Noisy series fill every cell, and 400 such plots would make the
// report tens of megabytes.
constexpr size_t kScatterMostPoints = 2000;
// Exceedance levels a flow-duration curve is sampled at.
constexpr int32_t kDurationLevels = 300;

// What the figures of a location draw of its two lines in columns, and the
// ranges of their positive flows, from one pass over them (line_columns).
struct LocationColumns {
  LineColumns observed, simulated;
};
constexpr ColumnCounts kLocationColumns{kHydrographColumns, kSmallColumns, kVolumeColumns};
void take_location_columns(const LocationSeries& series, LocationColumns& columns);

// `points`: NDATAPTS, the length of the lines. The observed line is drawn
// over the simulated one, thinner, so both show where they meet.
void draw_hydrograph(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                     const LocationColumns& columns, const TimeAxis& time, int32_t points);
// The same on a log axis, smaller: the low flows. Flows not above 0 are gaps.
void draw_log_hydrograph(MarkupWriter& out, const FigureHeading& heading,
                         const LocationSeries& series, const LocationColumns& columns,
                         const TimeAxis& time);
// How the running sum of flows becomes a volume: each point's flow times
// the time of a point, in the volume unit of the flow's unit ("m³/s" of a
// daily run: 86400 m³ a point), and the name of the axis that shows it.
// Of a unit not known to be a flow per time, the sum times the interval:
// "flow × time (mm/d × d)".
struct VolumeAxis {
  double factor = 1.0;  // the volume of a flow of 1 over a point
  std::string name;     // "volume (m³)"
};
VolumeAxis volume_axis(std::string_view units, int32_t INTERVAL);
// The running volumes of observed and simulated flow over the points: where
// the water balance drifts.
void draw_cumulative_volumes(MarkupWriter& out, const FigureHeading& heading,
                             const LocationColumns& columns, const TimeAxis& time,
                             int32_t INTERVAL);
// The pairs a scatter plot of `plot_pixels` square draws of `pairs` pairs
// on the axis [low, high], and the size of its cells in pixels (0: every
// pair drawn).
struct ScatterSample {
  const ThinnedScatter& thinned;
  int32_t cell_pixels;
};
// The cells are tried from `first_cell_pixels` on.
ScatterSample sample_scatter(ScatterThinner& thinner, std::span<const float> observed,
                             std::span<const float> simulated, int64_t pairs, double low,
                             double high, int32_t plot_pixels,
                             int32_t first_cell_pixels = kScatterCellPixels);

// The two scatter plots of a location, thinned before they are drawn: the
// pairs as they are, and on log axes, for skewed flows, the pairs with both
// flows above 0, thinned alike on the log scale. Both are thinned in one
// pass over the pairs where their finest cells do.
struct ScatterScratch {
  ScatterThinner linear, log;
  std::vector<float> observed_logs, simulated_logs;
};
struct LocationScatters {
  AxisTicks axis, log_axis;
  std::optional<ScatterSample> linear, log;
};
LocationScatters sample_scatters(const LocationSeries& series, const LocationColumns& columns,
                                 ScatterScratch& scratch);

void draw_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                  const LocationScatters& scatters);
void draw_log_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                      const LocationScatters& scatters);
void draw_duration_curves(MarkupWriter& out, const FigureHeading& heading,
                          const LocationSeries& series, const LocationColumns& columns,
                          DurationSampler& sampler);

// The regime: the mean observed and simulated flow of each calendar month
// over the counted pairs, `pairs` of them in all.
void draw_regime(MarkupWriter& out, const FigureHeading& heading, const MonthlyMeans& means);

// The width in pixel columns of the hydrograph of one year: a daily year
// is drawn point by point; an hourly one by the least and the greatest
// flow of each column.
constexpr int32_t kYearColumns = 366;
// The hydrograph of one year of the record (`observed` and `simulated`:
// its points, the first at time `first` of a run of `step` minutes a
// point), titled `title` ("Wettest water year: 1995"); `volume` is the
// sum of its observed flows over `pairs` pairs.
struct YearPlot {
  std::string title;
  std::span<const float> observed, simulated;
  PointTimes times;  // of the year's first point on
  double volume = 0.0;
  int64_t pairs = 0;
  int32_t INTERVAL = 1;
};
void draw_year_hydrograph(MarkupWriter& out, const FigureHeading& heading, const YearPlot& year);

struct OverviewMark {
  int32_t location = 0;
  bool reservoir = false;
  std::string name;
  double nse = 0.0, kge = 0.0;
  // The 5 and 95 % quantiles of NSE and KGE under block resampling; NaN
  // when not known (no error bar).
  double nse_p05 = kNoInterval, nse_p95 = kNoInterval, kge_p05 = kNoInterval, kge_p95 = kNoInterval;
  static constexpr double kNoInterval = std::numeric_limits<double>::quiet_NaN();
};

// The labels of the overview: the poorest locations (a fifth, at most 10)
// by the lowest of NSE and KGE, each labelled with its number where that
// overlaps no other label, in plot pixels of an overview of `plot_width` x
// `plot_height` (the axis from `low` to 1 both ways).
struct OverviewLabels {
  std::vector<size_t> mark;  // the mark of each label
  std::vector<LabelBox> box;
  int64_t dropped = 0;
};
OverviewLabels overview_labels(std::span<const OverviewMark> marks, double low, double plot_width,
                               double plot_height);

// NSE against KGE, one mark per location with pairs, each a link to the
// location's figures, with error bars where the quantiles are known; the
// poorest are labelled with their number.
void draw_overview(MarkupWriter& out, std::span<const OverviewMark> marks);

}  // namespace vetra
