#pragma once
// The readers of the two paired-series files: hyq.csv (streamflow stations)
// and resin.csv (reservoir inflows). Each data record is a leading integer,
// then an observed and a simulated value per location.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/line_tally.h"
#include "input/read_failure.h"
#include "input/record_source.h"
#include "input/whole_record_chunks.h"
#include "store/run_settings.h"
#include "store/series_store.h"

namespace vetra {

struct SeriesCounts {
  int32_t NFLOWPTS = 0;  // records read from hyq.csv without failure
  int32_t NRESPTS = 0;   // the same for resin.csv (when NRES is above 0)
  int32_t NDATAPTS = 0;  // points every statistic covers
};

// Where and why the reading of one file stopped.
struct FileReading {
  int32_t points = 0;  // points read without failure
  // The read that ended the reading (point j of the file's reads, counted
  // from 1) and its record number in the file, j + NSKIP for hyq.csv (NSKIP
  // as set, even below 0), j for resin.csv; 0 when no read failed.
  int32_t stop_point = 0;
  int32_t stop_record = 0;
  // That read's status (read_status): kEnd at the end of the file, above 0
  // for a value it could not take; 0 when no read failed.
  int32_t status = 0;
  // The value that read stopped at, as the record held it; empty at the end
  // of the file.
  std::string seen;
  // Lines are counted in the file, every line from its first. The line of
  // the first data read (NSKIP lines skipped before it), and for a status
  // above 0 the line and the field (from 1; 0 when not known) of the value
  // the reading stopped at.
  int64_t first_line = 1;
  int64_t stop_line = 0;
  int32_t stop_field = 0;
  // Whether a field before that value on its line begins as a number does
  // (see begins_as_number); true when those fields are not known.
  bool number_before = false;
  // Reads that took values from lines after the one of their first value
  // (a short line), by that line; reads that left values unread in their
  // last line (a long line, or the line a short one borrowed from), by that
  // line. `values` is what the first such line held, when the lines show it.
  LineTally spans;
  LineTally left_over;
  // When the read that left values on the first line of left_over began on
  // an earlier line: the line of its first value, and the values it took
  // from the line it left them on (-1 when not known). 0 when it was a read
  // of that line alone.
  int64_t left_over_begun = 0;
  int32_t left_over_taken = -1;
  // Blank lines (blanks and tabs at most) before the first value of a read:
  // they hold nothing the reading took, and the points are as without them;
  // the lines of the records after them are later by as many.
  LineTally blank;
  struct BlankLines {
    int32_t point;  // the read they came before
    int64_t lines;  // how many
  };
  std::vector<BlankLines> blanks;
  // The line the last read of a point ended in; 0 when there was none.
  int64_t last_line = 0;
  // With SeriesReading::inspect: lines holding data after the NPOINTS
  // points read, which the statistics leave out.
  LineTally beyond;
  // A file that ends inside a record (the read that met its end had begun
  // a line that holds values): the last line, and the values it holds (-1
  // when the record began on an earlier line); 0 when it ends between
  // records.
  int64_t partial_line = 0;
  int32_t partial_values = 0;

  // The line of the record of `point` (from 1), when no record before it
  // took values from a later line (see `spans`): its place after the first
  // and the blank lines before it.
  int64_t line_of(int64_t point) const;
};

// What reading the series files found: the records skipped, how each file's
// reading ended, the point counts, and a failure that ended the reading
// before it was done.
struct SeriesReadOutcome {
  int32_t skipped = 0;  // leading records of hyq.csv passed over (NSKIP)
  // With SeriesReading::inspect: skipped lines that read as a whole data
  // record of hyq.csv.
  LineTally skipped_data;
  std::optional<FileReading> flows;    // hyq.csv, once it is read
  std::optional<FileReading> inflows;  // resin.csv, once it is read (NRES above 0)
  SeriesCounts counts;
  std::optional<ReadFailure> failure;
  // With SeriesReading::headers, the stations' names from the first line
  // NSKIP skipped and the reservoirs' from a header of resin.csv; empty
  // where there is none.
  std::vector<std::string> flow_names, inflow_names;
};

// How the files are read. A file of a few megabytes or more is read in
// chunks over threads first (see whole_record_chunks.h), resin.csv alongside
// hyq.csv; what the chunks cannot read, the sequential reader reads, so
// the outcome is the same with any number of threads.
struct SeriesReading {
  int32_t threads = 0;  // 1 or fewer: the sequential reader alone
  // Where the threads beside the calling one come from: the run's pool,
  // which its other phases share; none, threads of the reading's own.
  WorkerPool* helpers = nullptr;
  size_t chunk_bytes = kChunkBytes;
  int64_t smallest_chunked_file = kSmallestChunkedFile;  // bytes from the first record on
  // Called with n as points 1..n of every location are read for good, when
  // the chunks hold every location (both files are read in chunks, or
  // there are no reservoirs); from the reading's threads, one call at a
  // time, n larger each time. A pass over the points in order can then
  // take them while they are still in the cache.
  std::function<void(int32_t)> points_read;
  // Whether to look for what the statistics leave out unseen: data lines
  // skipped by NSKIP, data lines after the NPOINTS read. The rest of the
  // file is then read through.
  bool inspect = false;
  // Whether header lines name the locations: the first line of hyq.csv
  // that NSKIP skips names the stations when it holds only names, and a
  // first line of resin.csv that holds only names is its header: it names
  // the reservoirs and is not a data record.
  bool headers = false;
  // Whether a null value (an empty field) and NA read as NaN (see
  // FreeFormReader::read_missing_as_nan).
  bool missing_as_nan = false;
  // Whether a record may lead with an ISO 8601 date or date-time in place
  // of its integer (see leading_stamps.h): the store then keeps the stamps'
  // codes, those of the last file read.
  bool iso_stamps = false;
  // Whether to read the whole record: every record the files hold, as many
  // as the store takes, whatever NPOINTS is. A file that ends after
  // kMaxPoints points or more then ends its reading as an NPOINTS of
  // kMaxPoints would, with no end of data.
  bool whole_record = false;
  // Whether the store may grow for a file that holds more points than it
  // was made for (a run given options, whose store is sized from the
  // files); else such a file fails the reading.
  bool store_grows = false;
};

// Skips the leading records of hyq.csv, reads both files into the store and
// returns what it found. Writes nothing; a failure comes back in the
// outcome, with what was found before it.
SeriesReadOutcome read_series_files(const RunSettings& settings, RecordSource& hyq,
                                    RecordSource& resin, SeriesStore& store,
                                    const SeriesReading& reading = {});

// The lines of a file that hold data: a first value that reads as a number
// and at least one more (resin.csv when the run has no reservoirs). Reads
// the source to its end.
LineTally data_lines(RecordSource& source);

}  // namespace vetra
