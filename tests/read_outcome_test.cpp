// What reading the series files returns, before anything is told: the
// records skipped, where and why each file's reading stopped, the counts,
// and a failure as a value; and the threads every phase takes, decided once,
// with the helper that runs their blocks, on threads of its own or from a
// pool that phases share.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/block_threads.h"
#include "input/free_form_reader.h"
#include "input/read_failure.h"
#include "input/record_source.h"
#include "input/series_files.h"
#include "memory_file.h"
#include "run/thread_count.h"
#include "store/series_store.h"

namespace vetra::testing {
namespace {

using memory_files::memory_file;

// What a reading found, in a line: the records skipped; for hyq.csv and
// resin.csv the points read, then where the reading stopped (the read, the
// record, the status, what it saw), "-" for a file not read; the points of
// every statistic.
std::string found_text(const SeriesReadOutcome& found) {
  const auto file_text = [](const std::optional<FileReading>& file) {
    if (!file) return std::string("-");
    return std::to_string(file->points) + " " + std::to_string(file->stop_point) + " " +
           std::to_string(file->stop_record) + " " + std::to_string(file->status) + " '" +
           file->seen + "'";
  };
  return std::to_string(found.skipped) + " | " + file_text(found.flows) + " | " +
         file_text(found.inflows) + " | " + std::to_string(found.counts.NDATAPTS);
}

TEST(ReadOutcome, WhereAndWhyEachFileStopped) {
  const std::string hyq =
      "Date,Q1obs,Q1sim\n"
      "2011070100,1.5,1.25\n"
      "2011070101,2.5,2.0\n"
      "2011070102,abc,3.5\n"
      "2011070103,2.0,2.25\n";
  const std::string two_records = hyq.substr(0, hyq.find("2011070102"));
  const std::string resin = "1,4.0,3.5\n2,5.0,5.5\n3,6.0,5.0\n4,6.0,5.0\n";
  const std::string one_record = "1,1.0,1.0\n";
  struct Case {
    const char* what;
    const std::string& hyq;
    const std::string& resin;
    int32_t nres, nskip, npoints;
    const char* found;
  } cases[] = {
      {"a word stops hyq.csv at its record", hyq, resin, 0, 1, 30000, "1 | 2 3 4 3 'abc' | - | 2"},
      {"both files end", two_records, resin, 1, 1, 30000, "1 | 2 3 4 -1 '' | 4 5 5 -1 '' | 4"},
      {"every read of the points asked for", hyq, resin, 1, 1, 2,
       "1 | 2 0 0 0 '' | 2 0 0 0 '' | 2"},
      {"resin.csv is never skipped", hyq, one_record, 1, 1, 30000,
       "1 | 2 3 4 3 'abc' | 1 2 2 -1 '' | 1"},
      {"NSKIP below 0 counts in the record", one_record, resin, 0, -3, 30000,
       "0 | 1 2 -1 -1 '' | - | 1"},
      {"nothing to skip", one_record, resin, 0, 0, 30000, "0 | 1 2 2 -1 '' | - | 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings settings;
    settings.NFLOW = 1;
    settings.NRES = c.nres;
    settings.INTERVAL = 2;
    settings.NSKIP = c.nskip;
    settings.NPOINTS = c.npoints;
    RecordSource hyq_source(memory_file(c.hyq), "hyq.csv", true);
    RecordSource resin_source(memory_file(c.resin), "resin.csv", true);
    SeriesStore store = SeriesStore::for_run(settings);
    SeriesReading reading;
    reading.threads = 1;
    const SeriesReadOutcome found =
        read_series_files(settings, hyq_source, resin_source, store, reading);
    EXPECT_FALSE(found.failure);
    EXPECT_EQ(found_text(found), c.found);
    EXPECT_EQ(found.counts.NFLOWPTS, found.flows ? found.flows->points : -1);
    EXPECT_EQ(found.counts.NRESPTS, found.inflows ? found.inflows->points : 0);
  }
}

// How the lines of hyq.csv held its records (one station, so a record is 3
// values, no line skipped). `stop`: the value the reading stopped at as the
// line holds it (its first 8 bytes), its size, line and field. `lines`: the
// blank lines before a record ("b" count@first), the records that took
// values from a later line ("s" count@first/values of the first), the lines
// with values left over ("l" count@first/values, then for the line a record
// went on to the line that record began on and the values it took), the
// line the last record ended in ("e") and the line of point 3 ("p").
TEST(ReadOutcome, HowTheLinesHeldTheRecords) {
  const auto tally = [](const LineTally& t) {
    return std::to_string(t.lines) + "@" + std::to_string(t.first) + "/" + std::to_string(t.values);
  };
  const auto stop_text = [](const FileReading& f) {
    return "'" + f.seen.substr(0, 8) + "' " + std::to_string(f.seen.size()) + " " +
           std::to_string(f.stop_line) + ":" + std::to_string(f.stop_field);
  };
  const auto lines_text = [&](const FileReading& f) {
    return "b" + std::to_string(f.blank.lines) + "@" + std::to_string(f.blank.first) + " s" +
           tally(f.spans) + " l" + tally(f.left_over) + " " + std::to_string(f.left_over_begun) +
           "/" + std::to_string(f.left_over_taken) + " e" + std::to_string(f.last_line) + " p" +
           std::to_string(f.line_of(3));
  };
  const std::string huge(size_t{5} << 20, '7');
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string hyq;
    std::string stop;
    const char* lines;
  } cases[] = {
      {"lines of their own", "1,1,2\n2,1,2\n3,1,2\n", "'' 0 0:0",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e3 p3"},
      {"a blank line", "1,1,2\n\n2,1,2\n3,1,2\n", "'' 0 0:0", "b1@2 s0@0/-1 l0@0/-1 0/-1 e4 p4"},
      {"blanks, tabs", "1,1,2\n2,1,2\n \n\t\n3,1,2\n", "'' 0 0:0",
       "b2@3 s0@0/-1 l0@0/-1 0/-1 e5 p5"},
      {"blank, then short", "1,1,2\n\n2,1\n2\n3,1,2\n", "'' 0 0:0",
       "b1@2 s1@3/2 l0@0/-1 0/-1 e5 p4"},
      {"short, all of the next", "1,1\n2\n2,1,2\n3,1,2\n", "'' 0 0:0",
       "b0@0 s1@1/2 l0@0/-1 0/-1 e4 p3"},
      {"short, the next left over", "1,1\n2,3,4\n2,1,2\n", "'' 0 0:0",
       "b0@0 s1@1/2 l1@2/3 1/1 e3 p3"},
      {"a long line", "1,1,2\n2,1,2,9,9\n3,1,2\n", "'' 0 0:0", "b0@0 s0@0/-1 l1@2/5 0/-1 e3 p3"},
      {"a quoted value", "1,1,2\n2,\"a b\",2\n", "'\"a b\"' 5 2:2",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e1 p3"},
      {"a repeat count of 0", "1,1,2\n2,0*1,2\n", "'0*1' 3 2:2", "b0@0 s0@0/-1 l0@0/-1 0/-1 e1 p3"},
      {"an integer too large", "1,1,2\n2147483648,1,2\n", "'21474836' 10 2:1",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e1 p3"},
      {"a byte-order mark", mark + "1,1,2\n", "'" + mark + "1' 4 1:1",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e0 p3"},
      {"a value of 5 MiB", "1,1,2\n2,1," + huge + "\n", "'77777777' 4194304 2:0",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e1 p3"},
      {"... first on its line", "1,1,2\n" + huge + ",1\n", "'77777777' 4194304 2:1",
       "b0@0 s0@0/-1 l0@0/-1 0/-1 e1 p3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings settings;
    settings.NFLOW = 1;
    settings.INTERVAL = 2;
    settings.NPOINTS = 30000;
    RecordSource hyq(memory_file(c.hyq), "hyq.csv", true);
    RecordSource resin(memory_file(""), "resin.csv", true);
    SeriesStore store = SeriesStore::for_run(settings);
    SeriesReading reading;
    reading.threads = 1;
    const SeriesReadOutcome found = read_series_files(settings, hyq, resin, store, reading);
    ASSERT_FALSE(found.failure);
    ASSERT_TRUE(found.flows);
    EXPECT_EQ(stop_text(*found.flows), c.stop);
    EXPECT_EQ(lines_text(*found.flows), c.lines);
  }
}

// A file beyond the store's capacity comes back as a failure naming it, with
// what was read before it; resin.csv is not read after a failed hyq.csv.
TEST(ReadOutcome, AFileBeyondTheStoreIsAFailure) {
  for (const bool in_resin : {false, true}) {
    SCOPED_TRACE(in_resin ? "resin.csv" : "hyq.csv");
    std::string full;
    for (int32_t j = 1; j <= kMaxPoints + 1; ++j) full += std::to_string(j) + ",1.0,2.0\n";
    RunSettings settings;
    settings.NFLOW = 1;
    settings.NRES = 1;
    settings.INTERVAL = 1;
    settings.NPOINTS = kMaxPoints + 5;
    RecordSource hyq(memory_file(in_resin ? "1,1.0,1.0\n" : full), "hyq.csv", true);
    RecordSource resin(memory_file(full), "resin.csv", true);
    SeriesStore store = SeriesStore::for_run(settings);
    SeriesReading reading;
    reading.threads = 1;
    const SeriesReadOutcome found = read_series_files(settings, hyq, resin, store, reading);
    ASSERT_TRUE(found.failure);
    EXPECT_EQ(found.failure->why, ReadFailure::Why::kBeyondStore);
    EXPECT_EQ(found.failure->file, in_resin ? "resin.csv" : "hyq.csv");
    EXPECT_EQ(found.flows.has_value(), in_resin);
    EXPECT_FALSE(found.inflows);
  }
}

TEST(ThreadCount, VetraThreadsIsTheMostARunTakes) {
  struct Case {
    const char* text;  // VETRA_THREADS, unset when null
    int32_t cores;
    int32_t threads;
  } cases[] = {
      {nullptr, 15, 15}, {nullptr, 0, 1},   {"1", 15, 1},   {"4", 15, 4},
      {"15", 15, 15},    {"99999", 15, 15}, {"007", 15, 7}, {"9223372036854775807", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string("'") + c.text + "'" : "unset");
    EXPECT_EQ(run_threads(c.text, c.cores), c.threads);
  }
  // Not positive integers: nothing, whatever the cores.
  for (const char* text : {"0", "00", "-1", "+2", " 2", "2 ", "2x", "abc", "", "1.5",
                           "9223372036854775808", "12345678901234567890"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    EXPECT_EQ(run_threads(text, 15), std::nullopt);
  }
  EXPECT_GE(affinity_cores(), 1);
}

// Every block is taken once, whatever the threads, on threads of its own or
// from a pool of fewer helpers or of none; the first failure comes back after
// every worker has ended, and the queue hands out no more blocks.
TEST(BlockThreads, EveryBlockOnceAndTheFirstFailureBack) {
  struct Case {
    int32_t threads, blocks;
    int32_t failing;  // the block that throws; -1 for none
  } cases[] = {
      {1, 0, -1}, {1, 7, -1},  {4, 1, -1},   {4, 100, -1}, {16, 3, -1},
      {1, 7, 3},  {4, 100, 0}, {4, 100, 99}, {16, 3, 2},
  };
  // -1: threads of its own; else the helpers of a pool.
  for (const int32_t pooled : {-1, 2, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.blocks) +
                   " blocks, failing " + std::to_string(c.failing) + ", pool " +
                   std::to_string(pooled));
      std::vector<std::atomic<int32_t>> taken(static_cast<size_t>(c.blocks));
      std::atomic<int32_t> after_failure{0};
      std::atomic<bool> failed{false};
      const BlockThreads::Worker worker = [&](BlockQueue& queue) {
        for (int32_t b; (b = queue.next()) >= 0;) {
          if (failed) ++after_failure;
          ++taken[static_cast<size_t>(b)];
          if (b == c.failing) {
            failed = true;
            throw std::runtime_error("block " + std::to_string(b));
          }
        }
      };
      const auto run = [&] {
        if (pooled < 0) {
          run_blocks(c.threads, c.blocks, nullptr, worker);
        } else {
          WorkerPool pool(pooled);
          BlockThreads(c.threads, c.blocks, &pool, worker).finish();
        }
      };
      if (c.failing < 0) {
        EXPECT_NO_THROW(run());
        for (const std::atomic<int32_t>& count : taken) EXPECT_EQ(count.load(), 1);
      } else {
        try {
          run();
          ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& failure) {
          EXPECT_EQ(std::string(failure.what()), "block " + std::to_string(c.failing));
        }
        for (const std::atomic<int32_t>& count : taken) EXPECT_LE(count.load(), 1);
        // On one thread no block is handed out after the failure.
        if (c.threads == 1 || pooled == 0) {
          EXPECT_EQ(after_failure.load(), 0);
          for (int32_t b = 0; b < c.blocks; ++b)
            EXPECT_EQ(taken[static_cast<size_t>(b)].load(), b <= c.failing ? 1 : 0) << b;
        }
      }
    }
  }
}

// Two phases at once on one pool, as the fits and the signatures run: no
// more of their workers run at a time than the pool has helpers (beside the
// caller), each takes every block of its own once, and the first one's
// workers may wait for its first block, which a running worker holds.
TEST(WorkerPool, PhasesSharingAPoolTakeNoMoreThreadsThanItHas) {
  constexpr int32_t kHelpers = 3, kBlocks = 200;
  WorkerPool pool(kHelpers);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int32_t> running{0}, most{0};
  std::atomic<bool> first_done{false};
  std::vector<std::atomic<int32_t>> taken(2 * kBlocks);
  const auto worker = [&](int32_t phase) {
    return [&, phase](BlockQueue& queue) {
      const bool helper = std::this_thread::get_id() != caller;
      if (helper) {
        const int32_t now = ++running;
        for (int32_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
      }
      for (int32_t b; (b = queue.next()) >= 0;) {
        if (phase == 0 && b > 0) first_done.wait(false);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++taken[static_cast<size_t>(phase * kBlocks + b)];
        if (phase == 0 && b == 0) {
          first_done = true;
          first_done.notify_all();
        }
      }
      if (helper) --running;
    };
  };
  BlockThreads first(16, kBlocks, &pool, worker(0));
  BlockThreads second(16, kBlocks, &pool, worker(1));
  first.finish();
  second.finish();
  EXPECT_LE(most.load(), kHelpers);
  EXPECT_GE(most.load(), 1);
  for (const std::atomic<int32_t>& count : taken) EXPECT_EQ(count.load(), 1);
}

// A worker handed to a pool that has not started when the queue is drained,
// or when finish() is reached, never runs: finish() does not wait for it,
// and the job left in the pool does nothing once its phase is gone.
TEST(WorkerPool, AWorkerNotStartedInTimeNeverRuns) {
  WorkerPool pool(1);
  const auto drain = [&pool] {  // the pool has started every job handed in so far
    std::atomic<bool> reached{false};
    pool.submit([&reached] {
      reached = true;
      reached.notify_all();
    });
    reached.wait(false);
  };
  std::atomic<int32_t> workers{0}, blocks{0};
  const auto worker = [&](BlockQueue& queue) {
    ++workers;
    while (queue.next() >= 0) ++blocks;
  };
  {
    BlockThreads nothing(3, 0, &pool, worker);
    drain();
    EXPECT_EQ(workers.load(), 0);
    nothing.finish();  // the caller's worker always runs
    EXPECT_EQ(workers.load(), 1);
  }
  workers = 0;
  std::atomic<bool> release{false};
  pool.submit([&release] { release.wait(false); });  // the one helper is busy
  {
    BlockThreads busy(4, 50, &pool, worker);
    busy.finish();
    EXPECT_EQ(workers.load(), 1);
    EXPECT_EQ(blocks.load(), 50);
  }
  release = true;
  release.notify_all();
  drain();
  EXPECT_EQ(workers.load(), 1);
}

// Phases one after another on one pool, with pauses long enough between
// them for its helpers to end: each phase still has a helper beside the
// caller, started again in the place of one that ended, and takes every
// block once.
TEST(WorkerPool, HelpersThatEndedAreStartedAgain) {
  constexpr int32_t kBlocks = 64;
  WorkerPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  for (int32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::atomic<int32_t>> taken(kBlocks);
    std::atomic<bool> helped{false};
    run_blocks(3, kBlocks, &pool, [&](BlockQueue& queue) {
      if (std::this_thread::get_id() != caller) {
        helped = true;
      } else {  // the blocks wait for a helper, for a while
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!helped && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      for (int32_t b; (b = queue.next()) >= 0;) ++taken[static_cast<size_t>(b)];
    });
    EXPECT_TRUE(helped.load());
    for (const std::atomic<int32_t>& count : taken) EXPECT_EQ(count.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A task that is never finished still ends every thread it started.
TEST(BlockThreads, LeftWithoutFinishingJoinsItsThreads) {
  std::atomic<int32_t> done{0};
  {
    BlockThreads threads(4, 1000, nullptr, [&](BlockQueue& queue) {
      while (queue.next() >= 0) ++done;
    });
  }
  EXPECT_LE(done.load(), 1000);
}

}  // namespace
}  // namespace vetra::testing
