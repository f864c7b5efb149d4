/*
 * Writes the three means in two forms: as labelled free-form lines after a blank line, and as one
 * line through a fixed layout whose quoted commas separate the two F5.2 fields and the F7.2 field.
 */
#include "report/means_lines.h"

#include "output/line_writer.h"

namespace vetra {
namespace {

constexpr LayoutTemplate kMeansLayout = parse_template("F5.2,',',F5.2,',',F7.2");

}  // namespace

void write_means_lines(OutputChannel& channel, const SummaryMeans& m) {
  write_line(channel, {});
  write_line(channel, {text_item("Mean Nash   = "), real_item(m.MEANNASH)});
  write_line(channel, {text_item("Mean R^2    = "), real_item(m.MEANR2)});
  write_line(channel, {text_item("Mean abs(Dv)= "), real_item(m.MEANABSDV)});
}

std::string means_csv_line(const SummaryMeans& m) {
  return layout_lines<kMeansLayout>(m.MEANNASH, m.MEANR2, m.MEANABSDV);
}

std::string means_console_line() { return layout_lines<kMeansLayout>(); }

}  // namespace vetra
