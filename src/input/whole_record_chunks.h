#pragma once
// Reading the records of a big series file over several threads. The file
// is cut into chunks at line ends, and each thread parses whole chunks
// straight into the store. A chunk can be read apart from the rest only
// while each of its lines is one whole record: a line that is, read alone,
// what the free-form reader would read from it (see
// FreeFormReader::read_whole_record). The reading stops at the first line
// that is not, or that is not ended by a line end within the file, or whose
// record the store has no row for; the sequential reader takes the file on
// from that line, so the outcome is the sequential reader's in every case.
//
// Rows of the store beyond the records read whole may have been written
// (a later chunk runs ahead of the one that stops): undo_rows puts them
// back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "input/fixed_forms.h"
#include "input/line_tally.h"
#include "store/series_store.h"

namespace vetra {

class WorkerPool;

// One file's part of the reading.
struct WholeRecordJob {
  // The file: its descriptor (read with pread only) and the bytes from the
  // first record on, [begin, end).
  int fd = -1;
  int64_t begin = 0;
  int64_t end = 0;
  // Record j (from 1) stores its leading integer in junk[j - 1] and its
  // pairs at locations first_location .. first_location + pairs - 1
  // (1-based) of point j, for j up to `points`.
  int32_t pairs = 0;
  int32_t first_location = 1;
  int32_t points = 0;
  int32_t* junk = nullptr;
  // When given, the leading field may be an ISO stamp, whose code (0 for an
  // integer) record j stores in stamps[j - 1].
  int64_t* stamps = nullptr;

  // What came of it: records 1..reads were read whole; record reads + 1
  // begins at `resume`; rows up to last_row may hold values.
  int32_t reads = 0;
  int64_t resume = 0;
  int32_t last_row = 0;
  // Of records 1..reads, those that left values over on their line, by
  // their record number (not the line of the file).
  LineTally left_over;
  // Where the store keeps the values as written, which locations have
  // values of the fixed forms in records 1..reads, as of the decimals of
  // the first record.
  FixedForms fixed;
};

// The decimals of the line at `begin` of `fd` (line_decimals; 0 when the
// line does not end within what a chunk may read of a line).
int32_t first_line_decimals(int fd, int64_t begin);

// Bytes of a chunk, and the fewest bytes from the first record on that are
// worth reading in chunks: below about 2 MB, starting the threads and
// having the store's memory on several of them costs more than it saves.
constexpr size_t kChunkBytes = size_t{512} << 10;
constexpr int64_t kSmallestChunkedFile = int64_t{2} << 20;
// The most bytes of a file read in chunks: 30000 records of 140 KiB.
constexpr int64_t kMostChunkedBytes = int64_t{4} << 30;

// Whether the records of a file from `begin` on are better read by the
// sequential reader, judged by the first line: a line of many kilobytes of
// which a record takes less than half the values (the rest is skipped,
// which the sequential reader does at the speed of a search for the line
// end, while a chunk must read every line through), or a first line too
// long for a chunk. `values` is what a record takes: the leading integer
// and the pairs.
bool better_read_sequentially(int fd, int64_t begin, int64_t values);

// Reads every job's file in chunks of `chunk_bytes`, on up to `threads`
// threads (the calling one included; never more than there are chunks).
// The chunks of the jobs are taken in step, from their files' starts on.
// `rows_final`, when given, is called with n whenever rows 1..n have become
// final in every job (read whole, and never written by the reading again),
// with n larger from call to call; the calls come from the reading's
// threads, one at a time, while the others read on. The threads beside the
// calling one are `pool`'s, if given.
void read_whole_records(std::vector<WholeRecordJob>& jobs, SeriesStore& store, int32_t threads,
                        size_t chunk_bytes = kChunkBytes,
                        const std::function<void(int32_t)>& rows_final = {},
                        WorkerPool* pool = nullptr);

// Puts back rows first_row .. job.last_row of the job's locations as they
// were before the reading: 0.0 (in the tables of the values as written too). The junk entries of
// those rows are restored from `junk_before` (junk_before[j - 1] for row j), when it has them.
// first_row = job.reads + 1 undoes what was read for nothing.
void undo_rows(const WholeRecordJob& job, int32_t first_row, SeriesStore& store,
               const std::vector<int32_t>& junk_before);

}  // namespace vetra
