#include "report/read_messages.h"

#include "output/line_writer.h"
#include "store/capacities.h"

namespace vetra {

void write_read_messages(OutputChannel& console, OutputChannel& report,
                         const SeriesReadOutcome& outcome) {
  if (outcome.skipped > 0)
    write_line(console, {text_item("skipped over "), integer_item(outcome.skipped),
                         text_item(" data points")});
  if (const auto& flows = outcome.flows) {
    if (flows->status != 0) {
      write_line(console, {text_item("end of data in line"), integer_item(flows->stop_record)});
      write_line(console, {text_item("ios="), integer_item(flows->status)});
    }
    write_line(report, {text_item("No of streamflow data points "), integer_item(flows->points)});
  }
  if (const auto& inflows = outcome.inflows) {
    if (inflows->status != 0) {
      write_line(console, {text_item("end of data in line"), integer_item(inflows->stop_record)});
    } else {
      write_line(report,
                 {text_item("No of resrvoir inflow data points "), integer_item(inflows->points)});
    }
  }
}

std::string read_failure_text(const ReadFailure& failure) {
  switch (failure.why) {
    case ReadFailure::Why::kOutOfMemory:
      return "out of memory reading " + failure.file;
    case ReadFailure::Why::kBeyondStore:
      return failure.file + " holds more than " + std::to_string(kMaxPoints) +
             " data points, the limit of the store";
  }
  return failure.file;
}

}  // namespace vetra
