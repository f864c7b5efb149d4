#include "input/series_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "input/column_names.h"
#include "input/free_form_reader.h"
#include "input/number_forms.h"

namespace vetra {
namespace {

// The longest header line whose names are read.
constexpr size_t kLongestHeader = size_t{1} << 20;

// One skipped record: its first four characters, blanks left out, as an
// integer. Whether they make one is not examined. False when the file has
// no record left; `whole_data`, when given, then says whether the record
// reads as a whole data record of `pairs` pairs.
bool skip_record(RecordSource& source, int32_t& junk, int32_t pairs = 0, bool* whole_data = nullptr,
                 std::string* text = nullptr, bool iso_stamps = false) {
  PaddedRecord record;
  if (source.next_record(record) != RecordSource::Next::kRecord) return false;
  if (text) text->assign(record.text());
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
  if (whole_data) {
    std::vector<float> act(std::max(pairs, 1)), sim(std::max(pairs, 1));
    int32_t stamp = 0;
    int64_t iso_stamp = 0;
    FreeFormReader reader(source);
    *whole_data = reader.read_whole_record(record, stamp, act.data(), sim.data(), pairs,
                                           iso_stamps ? &iso_stamp : nullptr);
  }
  return true;
}

// The field of the record that `value` (a view into it) begins, from 1; 0
// when `value` lies elsewhere.
int32_t field_of(const PaddedRecord& record, std::string_view value) {
  if (value.data() < record.begin() || value.data() > record.end()) return 0;
  return field_count(std::string_view(record.begin(), value.data() - record.begin())) + 1;
}

// Whether a line holds anything but blanks, tabs and a CR.
bool holds_text(std::string_view text) {
  return text.find_first_not_of(" \t\r") != std::string_view::npos;
}

// One data record: the leading integer (or, with `stamp`, an ISO stamp),
// then `pairs` observed/simulated pairs into act[0..pairs) and
// sim[0..pairs) of `to` (and their doubles where it has them). Returns the
// read status.
int32_t read_point(FreeFormReader& reader, int32_t& junk, const PairTargets& to, int32_t pairs,
                   int64_t* stamp = nullptr) {
  reader.begin();
  if (reader.leading_field(junk, stamp) == 0) reader.real_pairs(to, pairs);
  reader.end();
  return reader.status();
}

// The points the reads of a file store: NPOINTS, or for the whole record as
// many as the store holds.
int32_t points_to_store(const RunSettings& settings, const SeriesStore& store, bool whole_record) {
  return whole_record ? store.points() : std::min(settings.NPOINTS, store.points());
}

// Reads points `first` to NPOINTS (or the whole record) of one file into
// the store from location `first_location` on; the file's record numbers
// are the reads' plus `skipped` (NSKIP for hyq.csv, whatever its sign), and
// `lines_before` lines of the file come before the first read. Where and why it stopped, and how
// its lines held the records; nothing for a file that holds more points than the store takes, where
// the store may not grow.
// Where the store keeps the values as written, the locations with values
// of the fixed forms go into it too, from what the chunks found (`forms`,
// for the records before `first`) and the records read here.
std::optional<FileReading> read_points(FreeFormReader& reader, const RunSettings& settings,
                                       SeriesStore& store, int32_t first, int32_t first_location,
                                       int32_t pairs, int32_t skipped, int64_t lines_before,
                                       const SeriesReading& plan, const LineTally& chunks_left_over,
                                       std::optional<FixedForms> forms) {
  const bool whole_record = plan.whole_record;
  FileReading reading;
  // The chunks read whole lines, one a record.
  if (first > 1) reading.last_line = lines_before;
  // What the chunks found in the lines before, by their reads.
  reading.left_over = chunks_left_over;
  if (reading.left_over.lines > 0) reading.left_over.first += lines_before - (first - 1);
  int32_t status = 0;
  int32_t stored = points_to_store(settings, store, whole_record);
  // The most points the reads may ask of a store that grows.
  const int32_t most = whole_record ? std::numeric_limits<int32_t>::max() : settings.NPOINTS;
  // Where no chunks went before, the first line of the first record tells
  // the decimals, as it does for them.
  if (store.keeps_written_values() && !forms)
    forms = FixedForms(line_decimals(reader.source().peek_record(kFirstLineMost)), pairs);
  if (forms) store.set_written_decimals(first_location, pairs, forms->decimals);
  int32_t j = first;
  uint64_t lines_before_read = reader.lines_read();  // before the read of point j
  for (;; ++j) {
    if (j > stored) {
      if (!plan.store_grows || store.points() >= most) break;
      // A record longer than the store was made for: room for twice as
      // many points, or at least some thousands more.
      store.grow_to(static_cast<int32_t>(std::min<int64_t>(
          std::max<int64_t>(2 * int64_t{store.points()}, int64_t{store.points()} + 4096), most)));
      stored = points_to_store(settings, store, whole_record);
    }
    const size_t column = static_cast<size_t>(first_location - 1);
    PairTargets to{store.act_row(j) + column, store.sim_row(j) + column};
    if (store.keeps_written_values()) {
      to.act_written = store.act_slot_row(j) + column;
      to.sim_written = store.sim_slot_row(j) + column;
    }
    const uint64_t lines = reader.lines_read();
    lines_before_read = lines;
    RecordCounts fixed_values;
    if (forms) forms->count_into(to, fixed_values);
    status = read_point(reader, store.JUNK(j), to, pairs,
                        store.stamps() ? store.stamps() + (j - 1) : nullptr);
    if (store.keeps_written_values() && !fixed_values.slot_free(pairs)) store.mark_slots(j);
    if (status != 0) break;
    if (forms) forms->take_record(to, fixed_values);
    const uint64_t last = reader.lines_read();
    // A record of one line is the rule; the checks cost a test each.
    uint64_t first_value = last;
    if (last - lines > 1) {
      // A read that ended by a slash before any value took none.
      if (reader.first_value_line() != 0) first_value = reader.first_value_line();
      if (first_value > lines + 1) {
        const int64_t blank = static_cast<int64_t>(first_value - lines - 1);
        for (int64_t k = 1; k <= blank; ++k)
          reading.blank.add(lines_before + static_cast<int64_t>(lines) + k);
        reading.blanks.push_back({j, blank});
      }
      if (first_value < last) {
        reading.spans.add(lines_before + static_cast<int64_t>(first_value));
        // Two lines: the first held what the read did not take from the second.
        if (reading.spans.lines == 1 && last - first_value == 1 && reader.record_is_first_part())
          reading.spans.values = std::max(1 + 2 * pairs - field_count(reader.record_read()), 0);
      }
    }
    if (reader.left_values()) {
      reading.left_over.add(lines_before + static_cast<int64_t>(last));
      if (reading.left_over.lines == 1) {
        // The line is known whole when the read ended in its only part.
        const bool whole = reader.record_is_first_part() && !reader.source().record_continues();
        reading.left_over.values = whole ? field_count(reader.record().text()) : -1;
        if (first_value < last) {
          reading.left_over_begun = lines_before + static_cast<int64_t>(first_value);
          reading.left_over_taken = whole ? field_count(reader.record_read()) : -1;
        }
      }
    }
    reading.last_line = lines_before + static_cast<int64_t>(last);
  }
  if (status == 0 && (whole_record || settings.NPOINTS > store.points())) {
    // The store is full: one more read, stored nowhere, tells whether the
    // file ends here.
    std::vector<float> act(std::max(pairs, 1)), sim(std::max(pairs, 1));
    int32_t junk = 0;
    int64_t stamp = 0;
    status = read_point(reader, junk, PairTargets{act.data(), sim.data()}, pairs,
                        store.stamps() ? &stamp : nullptr);
    if (status != read_status::kEnd) return std::nullopt;
  }
  // A file that ends inside a record: the read that met the end had taken
  // values of a line of its own.
  if (status == read_status::kEnd && reader.lines_read() > lines_before_read &&
      holds_text(reader.record().text())) {
    reading.partial_line = lines_before + static_cast<int64_t>(reader.lines_read());
    reading.partial_values =
        reader.lines_read() - lines_before_read == 1 ? field_count(reader.record().text()) : -1;
  }
  // The whole of a record: its end, once it holds the legacy most points or
  // more, ends the reading as an NPOINTS of that many would have.
  if (status == read_status::kEnd && whole_record && j - 1 >= kMaxPoints) status = 0;
  reading.points = std::max(j - 1, 0);
  reading.first_line = lines_before - (first - 1) + 1;
  if (forms && store.keeps_written_values())
    store.set_fixed_decimals(first_location, forms->location_decimals());
  if (status != 0) {
    reading.stop_point = j;
    reading.stop_record = j + skipped;
    reading.status = status;
    if (status > 0) {
      reading.seen = reader.last_value();
      reading.stop_line = lines_before + static_cast<int64_t>(reader.lines_read());
      // The fields before a value are known in the first part of its line
      // only.
      if (reader.record_is_first_part())
        reading.stop_field = field_of(reader.record(), reader.last_value());
      reading.number_before =
          reading.stop_field == 0 ||
          number_among(reader.record().text().substr(
              0, static_cast<size_t>(reader.last_value().data() - reader.record().begin())));
      // A quoted value that began in an earlier part of its line: what the
      // last part holds of it.
      if (reading.seen.empty()) reading.seen = reader.record_read();
    }
  } else if (plan.inspect) {
    // The points asked for are read: what follows is left out.
    RecordSource& source = reader.source();
    int64_t line = lines_before + static_cast<int64_t>(reader.lines_read());
    PaddedRecord record;
    while (source.next_record(record) == RecordSource::Next::kRecord) {
      ++line;
      if (holds_text(record.text())) reading.beyond.add(line);
    }
  }
  return reading;
}

// The records of `source` from its next one on, to be read in chunks when
// it reads a regular file that holds enough of them.
std::optional<WholeRecordJob> chunk_job(RecordSource& source, int64_t smallest_file, int32_t points,
                                        int32_t first_location, int32_t pairs, int32_t* junk,
                                        int64_t* stamps) {
  struct stat info;
  if (source.descriptor() < 0 || ::fstat(source.descriptor(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  const int64_t begin = source.next_record_offset();
  if (begin < 0 || info.st_size - begin < smallest_file) return std::nullopt;
  if (better_read_sequentially(source.descriptor(), begin, 1 + 2 * int64_t{pairs}))
    return std::nullopt;
  WholeRecordJob job;
  job.fd = source.descriptor();
  job.begin = begin;
  // However big the file, the chunks need cover no more than the records
  // the store can take hold; past this, the sequential reader reads on.
  job.end = std::min<int64_t>(info.st_size, begin + kMostChunkedBytes);
  job.pairs = pairs;
  job.first_location = first_location;
  job.points = points;
  job.junk = junk;
  job.stamps = stamps;
  return job;
}

// The reads that start the streamflow and the reservoir reading: the
// records read in chunks, when there were any; the sources go on after them.
struct ChunkedStart {
  int32_t first_flow = 1;                 // the first read of hyq.csv left to do
  int32_t first_inflow = 1;               // of resin.csv
  std::vector<int32_t> inflow_junk;       // leading integers of the resin.csv records read
  std::vector<int64_t> inflow_stamps;     // their ISO stamps, when the store keeps them
  std::optional<WholeRecordJob> inflows;  // how resin.csv was read, if in chunks
  LineTally flows_left_over;              // the reads of the chunks that left values over
  LineTally inflows_left_over;
  std::optional<FixedForms> flow_forms;    // what the chunks of hyq.csv found
  std::optional<FixedForms> inflow_forms;  // of resin.csv
};

ChunkedStart read_in_chunks(const RunSettings& settings, RecordSource& hyq, RecordSource& resin,
                            SeriesStore& store, const SeriesReading& reading) {
  ChunkedStart start;
  const int32_t points = points_to_store(settings, store, reading.whole_record);
  const int32_t threads = reading.threads;
  if (threads < 2 || points < 1) return start;
  std::vector<WholeRecordJob> jobs;
  std::optional<WholeRecordJob> flows =
      chunk_job(hyq, reading.smallest_chunked_file, points, 1, std::max(settings.NFLOW, 0),
                &store.JUNK(1), store.stamps());
  std::optional<WholeRecordJob> inflows;
  if (settings.NRES > 0) {
    // Beside a hyq.csv read in chunks, resin.csv is too, whatever its size:
    // its chunks keep threads busy that would wait otherwise.
    start.inflow_junk.assign(static_cast<size_t>(points), 0);
    if (store.stamps()) start.inflow_stamps.assign(static_cast<size_t>(points), 0);
    inflows = chunk_job(resin, flows ? 0 : reading.smallest_chunked_file, points,
                        settings.NFLOW + 1, settings.NRES, start.inflow_junk.data(),
                        store.stamps() ? start.inflow_stamps.data() : nullptr);
  }
  if (flows) jobs.push_back(*flows);
  if (inflows) jobs.push_back(*inflows);
  if (jobs.empty()) return start;

  const std::vector<int32_t> junk_before(&store.JUNK(1), &store.JUNK(1) + points);
  const bool every_location = flows && (settings.NRES <= 0 || inflows);
  read_whole_records(jobs, store, threads, reading.chunk_bytes,
                     every_location ? reading.points_read : std::function<void(int32_t)>(),
                     reading.helpers);
  size_t next = 0;
  if (flows) {
    const WholeRecordJob& job = jobs[next++];
    undo_rows(job, job.reads + 1, store, junk_before);
    hyq.resume_at(job.resume);
    start.first_flow = job.reads + 1;
    start.flows_left_over = job.left_over;
    start.flow_forms = job.fixed;
  }
  if (inflows) {
    const WholeRecordJob& job = jobs[next++];
    undo_rows(job, job.reads + 1, store, {});
    resin.resume_at(job.resume);
    start.first_inflow = job.reads + 1;
    start.inflows_left_over = job.left_over;
    start.inflow_forms = job.fixed;
    start.inflows = job;
  }
  return start;
}

}  // namespace

SeriesReadOutcome read_series_files(const RunSettings& settings, RecordSource& hyq,
                                    RecordSource& resin, SeriesStore& store,
                                    const SeriesReading& reading) {
  SeriesReadOutcome outcome;
  ChunkedStart start;
  if (reading.iso_stamps) store.keep_stamps();
  try {
    int64_t skipped_lines = 0;
    std::string first_line;
    for (int32_t j = 1; j <= settings.NSKIP; ++j) {
      bool whole_data = false;
      if (skip_record(hyq, store.JUNK(j), std::max(settings.NFLOW, 0),
                      reading.inspect ? &whole_data : nullptr,
                      reading.headers && j == 1 ? &first_line : nullptr, reading.iso_stamps))
        ++skipped_lines;
      if (whole_data) outcome.skipped_data.add(skipped_lines);
    }
    if (auto names = location_names(first_line, settings.NFLOW)) outcome.flow_names = *names;
    outcome.skipped = std::max(settings.NSKIP, 0);
    if (reading.headers && settings.NRES > 0) {
      if (auto names = location_names(resin.peek_record(kLongestHeader), settings.NRES)) {
        PaddedRecord header;
        resin.next_record(header);
        outcome.inflow_names = std::move(*names);
      }
    }
    start = read_in_chunks(settings, hyq, resin, store, reading);
    FreeFormReader flows(hyq);
    flows.read_missing_as_nan(reading.missing_as_nan);
    outcome.flows = read_points(
        flows, settings, store, start.first_flow, 1, std::max(settings.NFLOW, 0), settings.NSKIP,
        skipped_lines + (start.first_flow - 1), reading, start.flows_left_over, start.flow_forms);
    if (!outcome.flows)
      throw ReadFailure{ReadFailure::Why::kBeyondStore, hyq.name(), store.points()};
  } catch (const ReadFailure& failure) {
    // The run ends before resin.csv would have been read: nothing of it
    // stays in the store.
    if (start.inflows) undo_rows(*start.inflows, 1, store, {});
    outcome.failure = failure;
    return outcome;
  }
  outcome.counts.NFLOWPTS = outcome.flows->points;
  outcome.counts.NDATAPTS = outcome.counts.NFLOWPTS;
  if (settings.NRES <= 0) return outcome;

  // The reservoir reads come after the streamflow reads: their leading
  // integers are the ones the store keeps.
  for (int32_t k = 1; k < start.first_inflow; ++k) {
    store.JUNK(k) = start.inflow_junk[k - 1];
    if (store.stamps()) store.stamps()[k - 1] = start.inflow_stamps[k - 1];
  }
  try {
    FreeFormReader inflows(resin);
    inflows.read_missing_as_nan(reading.missing_as_nan);
    // resin.csv is never skipped: the record numbers are its own, after a
    // header when it has one.
    const int32_t header = outcome.inflow_names.empty() ? 0 : 1;
    outcome.inflows = read_points(inflows, settings, store, start.first_inflow, settings.NFLOW + 1,
                                  settings.NRES, header, header + start.first_inflow - 1, reading,
                                  start.inflows_left_over, start.inflow_forms);
    if (!outcome.inflows)
      throw ReadFailure{ReadFailure::Why::kBeyondStore, resin.name(), store.points()};
  } catch (const ReadFailure& failure) {
    outcome.failure = failure;
    return outcome;
  }
  outcome.counts.NRESPTS = outcome.inflows->points;
  outcome.counts.NDATAPTS = outcome.counts.NRESPTS;
  return outcome;
}

int64_t FileReading::line_of(int64_t point) const {
  int64_t line = first_line + (point - 1);
  for (const BlankLines& run : blanks) {
    if (run.point > point) break;
    line += run.lines;
  }
  return line;
}

LineTally data_lines(RecordSource& source) {
  LineTally found;
  int64_t line = 0;
  PaddedRecord record;
  while (source.next_record(record) == RecordSource::Next::kRecord) {
    ++line;
    const std::string_view text = record.text();
    const size_t start = text.find_first_not_of(" \t,");
    if (start == std::string_view::npos) continue;
    const char c = text[start];
    const bool number = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    // A leading stamp alone holds no flow.
    if (number && field_count(text) > 1) found.add(line);
  }
  return found;
}

}  // namespace vetra
