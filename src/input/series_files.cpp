#include "input/series_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/run_end.h"
#include "input/free_form_reader.h"
#include "input/number_forms.h"
#include "report/line_writer.h"

namespace vetra {
namespace {

// One skipped record: its first four characters, blanks left out, as an
// integer. Whether they make one is not examined.
void skip_record(RecordSource& source, int32_t& junk) {
  PaddedRecord record;
  if (source.next_record(record) != RecordSource::Next::kRecord) return;
  char digits[4];
  size_t count = 0;
  for (char c : record.text().substr(0, 4))
    if (c != ' ') digits[count++] = c;
  int32_t value = 0;
  if (count == 0) {
    junk = 0;
  } else if (parse_integer(std::string_view(digits, count), value) == FormResult::kOk) {
    junk = value;
  }
}

// One data record: the leading integer, then `pairs` observed/simulated
// pairs into act[0..pairs) and sim[0..pairs). Returns the read status.
int32_t read_point(FreeFormReader& reader, int32_t& junk, float* act, float* sim, int32_t pairs) {
  reader.begin();
  if (reader.integer(junk) == 0) reader.real_pairs(act, sim, pairs);
  reader.end();
  return reader.status();
}

// Reads up to NPOINTS points of one file. Returns j, the index of the failed
// read, or NPOINTS + 1 when every read succeeded; `status` gets the status of
// the failed read.
int32_t read_points(FreeFormReader& reader, const RunSettings& settings, SeriesStore& store,
                    int32_t first_location, int32_t pairs, const char* file_name, int32_t& status) {
  status = 0;
  const int32_t stored = std::min(settings.NPOINTS, kMaxPoints);
  int32_t j = 1;
  for (; j <= stored; ++j) {
    float* act = store.act_row(j) + (first_location - 1);
    float* sim = store.sim_row(j) + (first_location - 1);
    status = read_point(reader, store.JUNK(j), act, sim, pairs);
    if (status != 0) return j;
  }
  if (settings.NPOINTS > kMaxPoints) {
    // The store is full: one more read, stored nowhere, tells whether the
    // file ends here.
    std::vector<float> act(std::max(pairs, 1)), sim(std::max(pairs, 1));
    int32_t junk = 0;
    status = read_point(reader, junk, act.data(), sim.data(), pairs);
    if (status == read_status::kEnd) return j;
    fail_run(std::string(file_name) + " holds more than " + std::to_string(kMaxPoints) +
             " data points, the limit of the store");
  }
  return j;
}

}  // namespace

SeriesCounts read_series_files(const RunSettings& settings, RecordSource& hyq, RecordSource& resin,
                               SeriesStore& store, OutputChannel& console, OutputChannel& report) {
  SeriesCounts counts;
  if (settings.NSKIP > 0) {
    for (int32_t j = 1; j <= settings.NSKIP; ++j) skip_record(hyq, store.JUNK(j));
    write_line(console, {text_item("skipped over "), integer_item(settings.NSKIP),
                         text_item(" data points")});
  }

  FreeFormReader flows(hyq);
  int32_t status = 0;
  const int32_t stations = std::max(settings.NFLOW, 0);
  int32_t j = read_points(flows, settings, store, 1, stations, "hyq.csv", status);
  if (status != 0) {
    write_line(console, {text_item("end of data in line"), integer_item(j + settings.NSKIP)});
    write_line(console, {text_item("ios="), integer_item(status)});
  }
  counts.NFLOWPTS = std::max(j - 1, 0);
  write_line(report, {text_item("No of streamflow data points "), integer_item(counts.NFLOWPTS)});

  if (settings.NRES > 0) {
    FreeFormReader inflows(resin);
    j = read_points(inflows, settings, store, settings.NFLOW + 1, settings.NRES, "resin.csv",
                    status);
    if (status != 0) {
      // resin.csv is never skipped: the record number is its own.
      write_line(console, {text_item("end of data in line"), integer_item(j)});
    } else {
      write_line(report, {text_item("No of resrvoir inflow data points "),
                          integer_item(std::max(j - 1, 0))});
    }
    counts.NRESPTS = std::max(j - 1, 0);
    counts.NDATAPTS = counts.NRESPTS;
  } else {
    counts.NDATAPTS = counts.NFLOWPTS;
  }
  return counts;
}

}  // namespace vetra
