#include "input/whole_record_chunks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/block_threads.h"
#include "input/free_form_reader.h"
#include "input/line_ends.h"
#include "input/padded_record.h"
#include "input/record_source.h"

namespace vetra {
namespace {

// Read past a chunk's end at first, for the line that crosses it
// (kLookahead); a longer line than kLongestLine is left to the sequential
// reader. The fuzz build (VETRA_SMALL_READS) makes both small: its inputs
// of a few kilobytes then have lines that outgrow the first read and lines
// too long for a chunk, and no run of it pays for the megabyte that
// better_read_sequentially reads of the first line.
#ifdef VETRA_SMALL_READS
constexpr size_t kLookahead = 256;
constexpr size_t kLongestLine = size_t{2} << 10;
#else
constexpr size_t kLookahead = size_t{16} << 10;
constexpr size_t kLongestLine = size_t{1} << 20;
#endif

// The first read of a chunk, while not known yet; and after a chunk that
// ends the reading (nothing after it is read).
constexpr int64_t kUnknown = -1;
constexpr int64_t kBroken = -2;

struct ChunkOutcome {
  bool complete = false;    // every line that begins in the chunk was read whole
  int64_t lines = 0;        // lines that begin in it
  int64_t end_offset = 0;   // where the line after its last one begins
  bool stopped = false;     // a line of it was not read whole:
  int64_t stop_read = 0;    // the read it begins,
  int64_t stop_offset = 0;  // and where it begins
  int32_t last_row = 0;     // the highest row written
  LineTally left_over;      // the reads whole that left values on their line
  int64_t first_read = 0;   // the read of its first line
  FixedForms fixed;         // of the lines read whole
};

struct JobChunks {
  WholeRecordJob* job = nullptr;
  size_t count = 0;
  std::unique_ptr<std::atomic<int64_t>[]> first_read;  // of chunk k, count + 1 of them
  std::vector<ChunkOutcome> outcomes;
  std::atomic<size_t> stop_chunk{SIZE_MAX};  // the first chunk known to stop
  // Under FinalRows::mutex: which chunks are done (1 read whole, 2 not),
  // how many leading ones were read whole, and the rows they fill.
  std::vector<uint8_t> finished;
  size_t prefix = 0;
  int32_t rows_final = 0;
};

// Tells, in order, how far the rows of every job are final.
struct FinalRows {
  FinalRows(std::vector<JobChunks>& all, const std::function<void(int32_t)>& to)
      : jobs(all), report(to) {}
  std::vector<JobChunks>& jobs;
  const std::function<void(int32_t)>& report;
  std::mutex mutex;
  bool reporting = false;  // a thread is in the report: it sees what others finish meanwhile
  int32_t reported = 0;

  void chunk_done(JobChunks& chunks, size_t k, bool whole) {
    std::unique_lock<std::mutex> lock(mutex);
    chunks.finished[k] = whole ? 1 : 2;
    while (chunks.prefix < chunks.count && chunks.finished[chunks.prefix] == 1) ++chunks.prefix;
    chunks.rows_final = static_cast<int32_t>(
        std::min<int64_t>(chunks.first_read[chunks.prefix].load() - 1, chunks.job->points));
    if (!report || reporting) return;
    reporting = true;
    for (;;) {
      int32_t rows = INT32_MAX;
      for (const JobChunks& job : jobs) rows = std::min(rows, job.rows_final);
      if (rows <= reported) break;
      lock.unlock();
      report(rows);
      lock.lock();
      reported = rows;
    }
    reporting = false;
  }
};

// Reads [offset, offset + size) of `fd` to `to`; false on an error or when
// the file ends first.
bool read_exactly(int fd, char* to, size_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

void lower_to(std::atomic<size_t>& value, size_t k) {
  size_t now = value.load();
  while (k < now && !value.compare_exchange_weak(now, k)) {
  }
}

class ChunkWorker {
 public:
  ChunkWorker(SeriesStore& store, size_t chunk_bytes, size_t threads, FinalRows& final_rows)
      : store_(store),
        chunk_bytes_(chunk_bytes),
        threads_(threads),
        final_rows_(final_rows),
        reader_(no_source_) {}

  void read_chunk(JobChunks& chunks, size_t k) {
    ChunkOutcome& outcome = chunks.outcomes[k];
    bool split = false;
    try {
      split = split_and_publish(chunks, k, outcome);
    } catch (...) {  // no memory for the lines: the sequential reader goes on from here
      publish(chunks, k, kBroken);
    }
    if (split) parse(chunks, k, outcome);
    final_rows_.chunk_done(chunks, k, outcome.complete);
  }

 private:
  static void publish(JobChunks& chunks, size_t k, int64_t value) {
    chunks.first_read[k + 1].store(value);
    chunks.first_read[k + 1].notify_all();
  }
  static int64_t wait_for_first_read(JobChunks& chunks, size_t k) {
    int64_t value;
    while ((value = chunks.first_read[k].load()) == kUnknown) chunks.first_read[k].wait(kUnknown);
    return value;
  }

  // Reads the chunk, finds the lines that begin in it, and passes on the
  // read the next chunk begins with. False when nothing of it is to be parsed.
  bool split_and_publish(JobChunks& chunks, size_t k, ChunkOutcome& outcome) {
    const WholeRecordJob& job = *chunks.job;
    if (chunks.stop_chunk.load() < k) {
      publish(chunks, k, kBroken);
      return false;
    }
    size_t length = 0, owned_end = 0;
    if (!read_chunk_bytes(job, k, length, owned_end)) {
      publish(chunks, k, kBroken);
      return false;
    }
    const size_t p = split_lines(job, first_line_start(k, length), owned_end, length);
    outcome.lines = static_cast<int64_t>(starts_.size());
    outcome.end_offset = from_ + static_cast<int64_t>(p);

    first_ = wait_for_first_read(chunks, k);
    if (first_ == kBroken) {
      publish(chunks, k, kBroken);
      return false;
    }
    publish(chunks, k, cannot_take_ ? kBroken : first_ + outcome.lines);
    prepare_rows_ahead(chunks, k, outcome);
    return true;
  }

  // Reads chunk k with the byte before it and kLookahead bytes after it
  // into the buffer: `length` bytes from from_, the chunk's own up to
  // `owned_end`. False when the file cannot be read.
  bool read_chunk_bytes(const WholeRecordJob& job, size_t k, size_t& length, size_t& owned_end) {
    const int64_t chunk_begin = job.begin + static_cast<int64_t>(k * chunk_bytes_);
    const int64_t chunk_end = std::min(chunk_begin + static_cast<int64_t>(chunk_bytes_), job.end);
    // From the byte before the chunk on, to tell whether a line begins at its start.
    from_ = k == 0 ? chunk_begin : chunk_begin - 1;
    owned_end = static_cast<size_t>(chunk_end - from_);
    length = static_cast<size_t>(std::min(chunk_end + static_cast<int64_t>(kLookahead), job.end) -
                                 from_);
    buffer_.resize(length);
    return read_exactly(job.fd, buffer_.data(), length, from_);
  }

  // The first line that begins at chunk k's start or after it.
  size_t first_line_start(size_t k, size_t length) {
    if (k == 0) return 0;
    const char* b = buffer_.data();
    const size_t q = static_cast<size_t>(find_line_end(b, b + length) - b);
    if (q == length) return length;
    if (b[q] == '\r' && q + 1 == length)
      return length;  // beyond the chunk anyway: length reaches past its end
    return q + 1 + (b[q] == '\r' && b[q + 1] == '\n');
  }

  // The lines that begin from `p` to before `owned_end`, into starts_ and
  // ends_, reading on past the buffer's `length` bytes for the last one;
  // where the line after them begins. cannot_take_ is set when that line
  // cannot be read here.
  size_t split_lines(const WholeRecordJob& job, size_t p, size_t owned_end, size_t& length) {
    starts_.clear();
    ends_.clear();
    bool cannot_take = false;  // the line at p cannot be read here
    while (p < owned_end) {
      size_t searched = p;
      size_t q;
      for (;;) {
        const char* b = buffer_.data();
        q = static_cast<size_t>(find_line_end(b + searched, b + length) - b);
        // A CR read last may be the start of a CR LF.
        if (q < length && !(b[q] == '\r' && q + 1 == length)) break;
        if (from_ + static_cast<int64_t>(length) == job.end || length - p > kLongestLine) {
          cannot_take = true;  // no line end before the file's end, or a very long line
          break;
        }
        const size_t more = static_cast<size_t>(
            std::min(static_cast<int64_t>(length), job.end - from_ - static_cast<int64_t>(length)));
        buffer_.resize(length + more);
        if (!read_exactly(job.fd, buffer_.data() + length, more,
                          from_ + static_cast<int64_t>(length))) {
          cannot_take = true;
          break;
        }
        searched = q < length ? q : length;
        length += more;
      }
      if (cannot_take) break;
      const char* b = buffer_.data();
      starts_.push_back(static_cast<uint32_t>(p));
      ends_.push_back(static_cast<uint32_t>(q));
      p = q + 1 + (b[q] == '\r' && b[q + 1] == '\n');
    }
    cannot_take_ = cannot_take;
    return p;
  }

  // The store's memory for the rows of a chunk two rounds of the threads
  // ahead, estimated from the rows per chunk so far. The threads write rows
  // close to each other: the first to write where the store has no memory
  // yet would otherwise have it made while the others wait for it too.
  void prepare_rows_ahead(const JobChunks& chunks, size_t k, const ChunkOutcome& outcome) {
    const size_t ahead = k + 2 * threads_;
    if (ahead >= chunks.count) return;
    const int64_t rows_so_far = first_ - 1 + outcome.lines;
    const int64_t per_chunk = rows_so_far / static_cast<int64_t>(k + 1) + 1;
    const int64_t first = rows_so_far + 1 + static_cast<int64_t>(ahead - k - 1) * per_chunk;
    if (first > chunks.job->points) return;
    store_.prepare_rows(static_cast<int32_t>(first), static_cast<int32_t>(std::min<int64_t>(
                                                         first + per_chunk, chunks.job->points)));
  }

  void parse(JobChunks& chunks, size_t k, ChunkOutcome& outcome) {
    const WholeRecordJob& job = *chunks.job;
    char* b = buffer_.data();
    const size_t column = static_cast<size_t>(job.first_location - 1);
    auto stop = [&](int64_t read, int64_t offset) {
      outcome.stopped = true;
      outcome.stop_read = read;
      outcome.stop_offset = offset;
      lower_to(chunks.stop_chunk, k);
    };
    outcome.first_read = first_;
    outcome.fixed = FixedForms(job.fixed.decimals, job.pairs);
    for (size_t l = 0; l < starts_.size(); ++l) {
      const int64_t j = first_ + static_cast<int64_t>(l);
      const int64_t offset = from_ + starts_[l];
      if (j > job.points) return stop(j, offset);
      if (chunks.stop_chunk.load(std::memory_order_relaxed) < k) return;  // read for nothing
      const int32_t row = static_cast<int32_t>(j);
      outcome.last_row = row;
      b[ends_[l]] = '\n';
      const PaddedRecord line = buffer_.record(b + starts_[l], b + ends_[l]);
      bool whole = false;
      try {
        PairTargets to = targets(row, column);
        RecordCounts fixed_values;
        outcome.fixed.count_into(to, fixed_values);
        whole = reader_.read_whole_record(line, job.junk[row - 1], to, job.pairs,
                                          job.stamps ? job.stamps + (row - 1) : nullptr);
        if (store_.keeps_written_values() && !fixed_values.slot_free(job.pairs))
          store_.mark_slots(row);
        if (whole) outcome.fixed.take_record(to, fixed_values);
      } catch (...) {  // out of memory: the sequential reader meets it again
      }
      if (!whole) return stop(j, offset);
      if (reader_.left_values()) {
        outcome.left_over.add(j);
        if (outcome.left_over.lines == 1) outcome.left_over.values = field_count(line.text());
      }
    }
    // The line after the last one, which could not be read here.
    if (cannot_take_) return stop(first_ + outcome.lines, outcome.end_offset);
    outcome.complete = true;
  }

  // Row `row` of the store from location column + 1 on.
  PairTargets targets(int32_t row, size_t column) {
    PairTargets to{store_.act_row(row) + column, store_.sim_row(row) + column};
    if (store_.keeps_written_values()) {
      to.act_written = store_.act_slot_row(row) + column;
      to.sim_written = store_.sim_slot_row(row) + column;
    }
    return to;
  }

  SeriesStore& store_;
  const size_t chunk_bytes_;
  const size_t threads_;
  FinalRows& final_rows_;
  RecordSource no_source_;
  FreeFormReader reader_;
  PaddedBuffer buffer_;
  std::vector<uint32_t> starts_;  // the lines, from the buffer's start
  std::vector<uint32_t> ends_;
  int64_t from_ = 0;  // the file offset of the buffer's first byte
  int64_t first_ = 0;
  bool cannot_take_ = false;  // the line after the last one of the chunk cannot be read here
};

// The outcome of a job from those of its chunks, in order.
void settle(JobChunks& chunks) {
  WholeRecordJob& job = *chunks.job;
  int64_t reads = 0;
  int64_t resume = job.begin;
  int32_t last_row = 0;
  LineTally left_over;
  bool settled = false;
  FixedForms fixed(job.fixed.decimals, job.pairs);
  for (const ChunkOutcome& outcome : chunks.outcomes) {
    last_row = std::max(last_row, outcome.last_row);
    if (settled) continue;
    if (outcome.stopped) {
      reads = outcome.stop_read - 1;
      resume = outcome.stop_offset;
      left_over.add(outcome.left_over);  // of the lines before the stop
      if (outcome.stop_read > outcome.first_read) fixed.add(outcome.fixed);
      settled = true;
    } else if (!outcome.complete) {
      settled = true;
    } else {
      reads += outcome.lines;
      if (outcome.lines > 0) resume = outcome.end_offset;
      left_over.add(outcome.left_over);
      if (outcome.lines > 0) fixed.add(outcome.fixed);
    }
  }
  job.reads = static_cast<int32_t>(std::min<int64_t>(reads, job.points));
  job.resume = resume;
  job.last_row = last_row;
  job.left_over = left_over;
  job.fixed = fixed;
}

// A line this long or longer whose values are mostly skipped is read
// sequentially.
constexpr size_t kLongLine = size_t{16} << 10;

}  // namespace

bool better_read_sequentially(int fd, int64_t begin, int64_t values) {
  std::vector<char> line(kLongestLine);
  size_t size = 0;
  while (size < line.size()) {
    const ssize_t n =
        ::pread(fd, line.data() + size, line.size() - size, begin + static_cast<int64_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  const char* const start = line.data();
  const char* end = static_cast<const char*>(std::memchr(start, '\n', size));
  if (end == nullptr) {
    if (size == line.size()) return true;  // longer than a chunk may read
    end = start + size;
  }
  if (static_cast<size_t>(end - start) < kLongLine) return false;
  // Values: runs of characters other than blanks, tabs, commas and a CR.
  int64_t fields = 0;
  bool in_value = false;
  for (const char* p = start; p < end; ++p) {
    const bool separator = *p == ',' || *p == ' ' || *p == '\t' || *p == '\r';
    fields += !separator && !in_value;
    in_value = !separator;
  }
  return fields > 2 * values;
}

int32_t first_line_decimals(int fd, int64_t begin) {
  // As far as a chunk reads a line: a longer first line is read
  // sequentially, which takes the decimals from the record itself.
  std::vector<char> line;
  size_t size = 0;
  while (size < kFirstLineMost) {
    line.resize(std::min(kFirstLineMost, std::max<size_t>(2 * size, kLookahead)));
    const ssize_t n =
        ::pread(fd, line.data() + size, line.size() - size, begin + static_cast<int64_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* const start = line.data();
    const char* const searched = start + size;
    size += static_cast<size_t>(n);
    const char* const end = find_line_end(searched, start + size);
    if (end != start + size)
      return line_decimals(std::string_view(start, static_cast<size_t>(end - start)));
  }
  return 0;  // no line end within reach
}

void read_whole_records(std::vector<WholeRecordJob>& jobs, SeriesStore& store, int32_t threads,
                        size_t chunk_bytes, const std::function<void(int32_t)>& rows_final,
                        WorkerPool* pool) {
  chunk_bytes = std::max<size_t>(chunk_bytes, 1);
  if (store.keeps_written_values())
    for (WholeRecordJob& job : jobs) {
      job.fixed = FixedForms(first_line_decimals(job.fd, job.begin), job.pairs);
      store.set_written_decimals(job.first_location, job.pairs, job.fixed.decimals);
    }
  std::vector<JobChunks> all(jobs.size());
  size_t total = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    JobChunks& chunks = all[i];
    WholeRecordJob& job = jobs[i];
    chunks.job = &job;
    const int64_t bytes = std::max<int64_t>(job.end - job.begin, 0);
    chunks.count =
        job.points > 0 ? (static_cast<size_t>(bytes) + chunk_bytes - 1) / chunk_bytes : 0;
    total += chunks.count;
    chunks.first_read = std::make_unique<std::atomic<int64_t>[]>(chunks.count + 1);
    for (size_t k = 0; k <= chunks.count; ++k) chunks.first_read[k].store(kUnknown);
    chunks.first_read[0].store(1);
    chunks.outcomes.resize(chunks.count);
    chunks.finished.assign(chunks.count, 0);
  }
  // The chunks in step over the jobs: by how far into its file each lies.
  std::vector<std::pair<size_t, size_t>> order;  // job, chunk
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t k = 0; k < all[i].count; ++k) order.emplace_back(i, k);
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    // (k_a + 1) / count_a < (k_b + 1) / count_b
    return (a.second + 1) * all[b.first].count < (b.second + 1) * all[a.first].count;
  });
  FinalRows final_rows(all, rows_final);

  const size_t helpers = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), total);
  const int32_t blocks = static_cast<int32_t>(total);
  run_blocks(static_cast<int32_t>(helpers), blocks, pool, [&](BlockQueue& queue) {
    ChunkWorker worker(store, chunk_bytes, helpers, final_rows);
    for (int32_t global; (global = queue.next()) >= 0;)
      worker.read_chunk(all[order[global].first], order[global].second);
  });
  for (JobChunks& chunks : all) settle(chunks);
}

void undo_rows(const WholeRecordJob& job, int32_t first_row, SeriesStore& store,
               const std::vector<int32_t>& junk_before) {
  const size_t column = static_cast<size_t>(job.first_location - 1);
  const size_t width = static_cast<size_t>(std::max(job.pairs, 0));
  for (int32_t row = std::max(first_row, 1); row <= job.last_row; ++row) {
    std::fill_n(store.act_row(row) + column, width, 0.0f);
    std::fill_n(store.sim_row(row) + column, width, 0.0f);
    if (store.keeps_written_values()) {
      // Only the slots that were written: the others' pages stay untouched.
      // The row keeps its mark, if any: the reading that takes it again
      // marks it where it writes a slot.
      for (double* slots : {store.act_slot_row(row) + column, store.sim_slot_row(row) + column})
        for (size_t k = 0; k < width; ++k)
          if (std::bit_cast<uint64_t>(slots[k]) != 0) slots[k] = 0.0;
    }
    if (static_cast<size_t>(row) <= junk_before.size()) job.junk[row - 1] = junk_before[row - 1];
  }
}

}  // namespace vetra
