#pragma once
// The figures of the HTML report, each an inline <svg>: per location a
// hydrograph, a scatter plot of simulated against observed flows and the
// flow-duration curves; for the run an overview of every location's fit. A
// figure that cannot draw something (no finite value, no positive flow for a
// log axis, values left out) says so in text inside the figure.

#include <cstdint>
#include <span>
#include <string>

#include "html/figure_series.h"
#include "html/location_series.h"
#include "html/markup_writer.h"

namespace vetra {

// What every figure of a location is titled with.
struct FigureHeading {
  std::string name;  // "Station 12" or "Reservoir 3 (location 42)"
  double nse = 0.0, kge = 0.0;
};

// Widths of the plots in pixels: the hydrograph draws a longer series by
// the least and greatest value of each of its pixel columns.
constexpr int32_t kHydrographColumns = 680;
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

// `points`: NDATAPTS, the length of the lines.
void draw_hydrograph(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                     int32_t points);
// The pairs a scatter plot of `plot_pixels` square draws of `pairs` pairs
// on the axis [low, high], and the size of its cells in pixels (0: every
// pair drawn).
struct ScatterSample {
  const ThinnedScatter& thinned;
  int32_t cell_pixels;
};
ScatterSample sample_scatter(ScatterThinner& thinner, std::span<const float> observed,
                             std::span<const float> simulated, int64_t pairs, double low,
                             double high, int32_t plot_pixels);

void draw_scatter(MarkupWriter& out, const FigureHeading& heading, const LocationSeries& series,
                  ScatterThinner& thinner);
void draw_duration_curves(MarkupWriter& out, const FigureHeading& heading,
                          const LocationSeries& series, DurationSampler& sampler);

struct OverviewMark {
  int32_t location = 0;
  bool reservoir = false;
  std::string name;
  double nse = 0.0, kge = 0.0;
};

// NSE against KGE, one mark per location with pairs, each a link to the
// location's figures; the poorest (a fifth, at most 10) are labelled with
// their number.
void draw_overview(MarkupWriter& out, std::span<const OverviewMark> marks);

}  // namespace vetra
