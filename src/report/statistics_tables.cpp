#include "report/statistics_tables.h"

#include "output/line_writer.h"
#include "statistics/statistic_catalog.h"

namespace vetra {
namespace {

// What tells the two renderings of the tables apart.
struct TableRendering {
  bool blank_before_legend;
  Legend LegacyStatistic::*legend;  // the legend lines, from the catalog
  bool count_line;                  // "No of streamflow data points" framed by blank lines
  bool needs_mean_flow;             // a row only when the mean observed value is above 0.001
  const char* reservoir_heading;
  bool full_row;  // the mean observed value and the count too
};

constexpr TableRendering kConsole = {true, &LegacyStatistic::console_legend, true,
                                     true, "Lake/Reservoir inflows",         false};

constexpr TableRendering kReport = {false, &LegacyStatistic::report_legend, false,
                                    false, "Lakes/Reservoir inflows",       true};

// The legend lines of a rendering stand at places 1..N, one line each.
consteval bool legend_places_are_whole(Legend LegacyStatistic::*legend) {
  int32_t lines = 0;
  for (const StatisticDefinition& statistic : kStatistics)
    lines += (statistic.legacy.*legend).place > 0;
  for (int32_t place = 1; place <= lines; ++place) {
    int32_t at_place = 0;
    for (const StatisticDefinition& statistic : kStatistics)
      at_place += (statistic.legacy.*legend).place == place;
    if (at_place != 1) return false;
  }
  return true;
}
static_assert(legend_places_are_whole(&LegacyStatistic::console_legend));
static_assert(legend_places_are_whole(&LegacyStatistic::report_legend));

// The legend lines of a rendering, in their places.
void write_legend(OutputChannel& channel, Legend LegacyStatistic::*legend) {
  for (int32_t place = 1;; ++place) {
    bool found = false;
    for (const StatisticDefinition& statistic : kStatistics) {
      if ((statistic.legacy.*legend).place != place) continue;
      write_line(channel, {text_item((statistic.legacy.*legend).text)});
      found = true;
    }
    if (!found) return;
  }
}

// Below this mean observed value a location gets no console row.
constexpr float kSmallestShownMeanFlow = 0.001f;

constexpr LayoutTemplate kHeaderLayout = parse_template(
    "' locn  Nash   Garrick   r^2       rms   rms/qbar  %Dv','   APB     Bias     MAE "
    "Av_Observed'");
constexpr LayoutTemplate kRowLayout = parse_template("I4,9F8.2,F12.6,I10");

// The row of location i, entry k of its tables t.
void write_row(OutputChannel& channel, const LocationTables& t, int32_t i, int32_t k, bool full) {
  if (full) {
    channel.put(layout_lines<kRowLayout>(i, t.RNR[k], t.GARRICK[k], t.R2[k], t.RMS[k], t.RMS2[k],
                                         t.DV[k], t.APB[k], t.BIAS[k], t.AMAE[k], t.ACTAVG[k],
                                         t.NUMVALUES[k]));
  } else {
    // The items run out at the mean observed value's field.
    channel.put(layout_lines<kRowLayout>(i, t.RNR[k], t.GARRICK[k], t.R2[k], t.RMS[k], t.RMS2[k],
                                         t.DV[k], t.APB[k], t.BIAS[k], t.AMAE[k]));
  }
}

void write_tables(OutputChannel& channel, const TableRendering& rendering, const TableScope& scope,
                  const LocationTableGroups& tables) {
  if (rendering.blank_before_legend) write_line(channel, {});
  write_legend(channel, rendering.legend);
  if (rendering.count_line) {
    write_line(channel, {});
    write_line(channel, {});
    write_line(channel, {text_item("No of streamflow data points "), integer_item(scope.NFLOWPTS)});
  }
  write_line(channel, {});
  channel.put(layout_lines<kHeaderLayout>());
  bool heading_written = false;
  for (int32_t i = 1; i <= scope.NLOC; ++i) {
    const LocationTables& t = tables.of(i);
    const int32_t k = LocationTableGroups::entry(i);
    if (!(t.NUMVALUES[k] > 0)) continue;
    if (rendering.needs_mean_flow && !(t.ACTAVG[k] > kSmallestShownMeanFlow)) continue;
    // The heading stands before the first reservoir row, whichever that is.
    if (i > scope.NFLOW && !heading_written) {
      write_line(channel, {text_item(rendering.reservoir_heading)});
      heading_written = true;
    }
    write_row(channel, t, i, k, rendering.full_row);
  }
}

}  // namespace

void write_console_tables(OutputChannel& console, const TableScope& scope,
                          const LocationTableGroups& tables) {
  write_tables(console, kConsole, scope, tables);
}

void write_report_tables(OutputChannel& report, const TableScope& scope,
                         const LocationTableGroups& tables) {
  write_tables(report, kReport, scope, tables);
}

}  // namespace vetra
