#pragma once
// Per location, NSE and KGE year by year (calendar or water years): a small
// figure and a table beside the location's other figures. A figure is data
// first: year_figure computes where everything goes; writing the SVG is
// the last step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/markup_writer.h"

namespace vetra {

struct YearFit {
  std::string period;  // "2002"
  int64_t n = 0;       // pairs
  double nse = 0.0, kge = 0.0;
};

// One location's years, by the --by they come from ("water-year").
struct LocationYears {
  std::string by;
  std::vector<YearFit> years;
};

// Where the figure puts each year: x of its slot's middle, and y of its NSE
// and KGE (NaN where a value is undefined). Values below the axis's lower
// end (never below -1) are drawn on it.
struct YearFigure {
  double width = 360, height = 190;
  double left = 44, top = 38, plot_width = 300, plot_height = 110;
  double lower = 0.0, upper = 1.0;
  std::vector<double> ticks;  // y values of the grid lines, lower..upper
  std::vector<double> x, nse_y, kge_y;
  int32_t label_every = 1;  // a year label under every this many
  bool clipped = false;     // some value lies below `lower`
};
YearFigure year_figure(const LocationYears& years);

// The word of a period's kind on the page: "calendar year", "water-year",
// "month", "season".
std::string period_word(std::string_view by);

// The rows of a period table before the next one goes beside it.
constexpr size_t kPeriodRowsPerTable = 12;

// The figure and the table, for a location that has years (or months, or
// seasons), to go in a row of figures.
void write_year_fits(MarkupWriter& out, const std::string& location_name,
                     const LocationYears& years);

}  // namespace vetra
