#include "report/statistics_tables.h"

#include "report/line_writer.h"

namespace vetra {
namespace {

const LayoutTemplate& header_template() {
  static const LayoutTemplate layout = parse_template(
      "' locn  Nash   Garrick   r^2       rms   rms/qbar  %Dv','   APB     Bias     MAE "
      "Av_Observed'");
  return layout;
}

const LayoutTemplate& row_template() {
  static const LayoutTemplate layout = parse_template("I4,9F8.2,F12.6,I10");
  return layout;
}

void write_row(OutputChannel& channel, const LocationTables& t, int32_t i, bool full) {
  const int32_t k = i - 1;
  if (full) {
    write_templated(channel, row_template(),
                    {integer_item(i), real_item(t.RNR[k]), real_item(t.GARRICK[k]),
                     real_item(t.R2[k]), real_item(t.RMS[k]), real_item(t.RMS2[k]),
                     real_item(t.DV[k]), real_item(t.APB[k]), real_item(t.BIAS[k]),
                     real_item(t.AMAE[k]), real_item(t.ACTAVG[k]), integer_item(t.NUMVALUES[k])});
  } else {
    write_templated(
        channel, row_template(),
        {integer_item(i), real_item(t.RNR[k]), real_item(t.GARRICK[k]), real_item(t.R2[k]),
         real_item(t.RMS[k]), real_item(t.RMS2[k]), real_item(t.DV[k]), real_item(t.APB[k]),
         real_item(t.BIAS[k]), real_item(t.AMAE[k])});
  }
}

void write_text_lines(OutputChannel& channel, std::initializer_list<const char*> lines) {
  for (const char* line : lines) write_line(channel, {text_item(line)});
}

}  // namespace

void write_console_tables(OutputChannel& console, const TableScope& scope,
                          const LocationTables& t) {
  write_line(console, {});
  write_text_lines(
      console, {"Nash-Sutcliffe Coefficient (rNr)", "Correlation Coefficient squared (R2)",
                "Root mean squared Error (RMS)", "RMS/qbar(avg observed flows) (RMS2)",
                "Deviation of Runoff volumes(Dv%)", "Absolute percent bias (APB)", "Bias (bias)",
                "Mean Absolute Error (MAE)"});
  write_line(console, {});
  write_line(console, {});
  write_line(console, {text_item("No of streamflow data points "), integer_item(scope.NFLOWPTS)});
  write_line(console, {});
  write_templated(console, header_template(), {});
  bool heading_written = false;
  for (int32_t i = 1; i <= scope.NLOC; ++i) {
    if (!(t.NUMVALUES[i - 1] > 0 && t.ACTAVG[i - 1] > 0.001f)) continue;
    // The heading stands before the first reservoir row, whichever that is.
    if (i > scope.NFLOW && !heading_written) {
      write_line(console, {text_item("Lake/Reservoir inflows")});
      heading_written = true;
    }
    write_row(console, t, i, false);
  }
}

void write_report_tables(OutputChannel& report, const TableScope& scope, const LocationTables& t) {
  write_text_lines(report,
                   {"Deviation of Runoff volumes(Dv%)", "Root mean squared Error (RMS)",
                    "Nash-Sutcliffe Coefficient (rNr)", "Correlation Coefficient squared (R2)",
                    "RMS/qbar(avg observed flows) (RMS2)", "Absolute percent bias (APB)",
                    "Mean Absolute Error (aMAE)", "Bias (bias)"});
  write_line(report, {});
  write_templated(report, header_template(), {});
  bool heading_written = false;
  for (int32_t i = 1; i <= scope.NLOC; ++i) {
    if (!(t.NUMVALUES[i - 1] > 0)) continue;
    if (i > scope.NFLOW && !heading_written) {
      write_line(report, {text_item("Lakes/Reservoir inflows")});
      heading_written = true;
    }
    write_row(report, t, i, true);
  }
}

}  // namespace vetra
