// What reading the series files returns, before anything is told: the
// records skipped, where and why each file's reading stopped, the counts,
// and a failure as a value; and the threads every phase takes, decided once,
// with the helper that runs their blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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

// Where a file's reading stopped, as a test writes it.
struct Stop {
  int32_t points, stop_point, stop_record, status;
  std::string seen;
};

TEST(ReadOutcome, WhereAndWhyEachFileStopped) {
  const std::string hyq =
      "Date,Q1obs,Q1sim\n"
      "2011070100,1.5,1.25\n"
      "2011070101,2.5,2.0\n"
      "2011070102,abc,3.5\n"
      "2011070103,2.0,2.25\n";
  const std::string short_resin = "2011070100,4.0,3.5\n";
  const std::string whole_resin =
      "1,4.0,3.5\n"
      "2,5.0,5.5\n"
      "3,6.0,5.0\n"
      "4,6.0,5.0\n";
  struct Case {
    const char* what;
    std::string hyq, resin;
    int32_t nres, nskip, npoints;
    int32_t skipped;
    Stop flows;
    std::optional<Stop> inflows;
    int32_t data_points;
  } cases[] = {
      {"a word stops hyq.csv at its record",
       hyq,
       "",
       0,
       1,
       30000,
       1,
       {2, 3, 4, read_status::kNotReal, "abc"},
       std::nullopt,
       2},
      {"the end of the files",
       hyq.substr(0, hyq.find("2011070102")),
       whole_resin,
       1,
       1,
       30000,
       1,
       {2, 3, 4, read_status::kEnd, ""},
       Stop{4, 5, 5, read_status::kEnd, ""},
       4},
      {"every read of the store's points succeeds",
       hyq,
       whole_resin,
       1,
       1,
       2,
       1,
       {2, 0, 0, 0, ""},
       Stop{2, 0, 0, 0, ""},
       2},
      {"resin.csv ends first and is never skipped",
       hyq,
       short_resin,
       1,
       1,
       30000,
       1,
       {2, 3, 4, read_status::kNotReal, "abc"},
       Stop{1, 2, 2, read_status::kEnd, ""},
       1},
      {"a negative NSKIP counts in the record number",
       "1,1.0,1.0\n",
       "",
       0,
       -3,
       30000,
       0,
       {1, 2, -1, read_status::kEnd, ""},
       std::nullopt,
       1},
      {"nothing to skip",
       "1,1.0,1.0\n",
       "",
       0,
       0,
       30000,
       0,
       {1, 2, 2, read_status::kEnd, ""},
       std::nullopt,
       1},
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
    EXPECT_EQ(found.skipped, c.skipped);
    const auto expect_stop = [](const std::optional<FileReading>& file, const Stop& stop) {
      ASSERT_TRUE(file);
      EXPECT_EQ(file->points, stop.points);
      EXPECT_EQ(file->stop_point, stop.stop_point);
      EXPECT_EQ(file->stop_record, stop.stop_record);
      EXPECT_EQ(file->status, stop.status);
      EXPECT_EQ(file->seen, stop.seen);
    };
    expect_stop(found.flows, c.flows);
    if (c.inflows) {
      expect_stop(found.inflows, *c.inflows);
      EXPECT_EQ(found.counts.NRESPTS, c.inflows->points);
    } else {
      EXPECT_FALSE(found.inflows);
    }
    EXPECT_EQ(found.counts.NFLOWPTS, c.flows.points);
    EXPECT_EQ(found.counts.NDATAPTS, c.data_points);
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
    std::optional<int32_t> threads;
  } cases[] = {
      {nullptr, 15, 15},
      {nullptr, 0, 1},
      {"1", 15, 1},
      {"4", 15, 4},
      {"15", 15, 15},
      {"99999", 15, 15},
      {"007", 15, 7},
      {"9223372036854775807", 3, 3},
      {"0", 15, {}},
      {"00", 15, {}},
      {"-1", 15, {}},
      {"+2", 15, {}},
      {" 2", 15, {}},
      {"2 ", 15, {}},
      {"2x", 15, {}},
      {"abc", 15, {}},
      {"", 15, {}},
      {"1.5", 15, {}},
      {"9223372036854775808", 15, {}},
      {"12345678901234567890", 15, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string("'") + c.text + "'" : "unset");
    EXPECT_EQ(run_threads(c.text, c.cores), c.threads);
  }
  EXPECT_GE(affinity_cores(), 1);
}

// Every block is taken once, whatever the threads; the first failure comes
// back after every thread has ended, and the queue hands out no more blocks.
TEST(BlockThreads, EveryBlockOnceAndTheFirstFailureBack) {
  struct Case {
    int32_t threads, blocks;
    int32_t failing;  // the block that throws; -1 for none
  } cases[] = {
      {1, 0, -1}, {1, 7, -1},  {4, 1, -1},   {4, 100, -1}, {16, 3, -1},
      {1, 7, 3},  {4, 100, 0}, {4, 100, 99}, {16, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.blocks) +
                 " blocks, failing " + std::to_string(c.failing));
    std::vector<std::atomic<int32_t>> taken(static_cast<size_t>(c.blocks));
    std::atomic<int32_t> after_failure{0};
    std::atomic<bool> failed{false};
    const auto run = [&] {
      run_blocks(c.threads, c.blocks, [&](BlockQueue& queue) {
        for (int32_t b; (b = queue.next()) >= 0;) {
          if (failed) ++after_failure;
          ++taken[static_cast<size_t>(b)];
          if (b == c.failing) {
            failed = true;
            throw std::runtime_error("block " + std::to_string(b));
          }
        }
      });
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
      if (c.threads == 1) {
        EXPECT_EQ(after_failure.load(), 0);
        for (int32_t b = 0; b < c.blocks; ++b)
          EXPECT_EQ(taken[static_cast<size_t>(b)].load(), b <= c.failing ? 1 : 0) << b;
      }
    }
  }
}

// A task that is never finished still ends every thread it started.
TEST(BlockThreads, LeftWithoutFinishingJoinsItsThreads) {
  std::atomic<int32_t> done{0};
  {
    BlockThreads threads(4, 1000, [&](BlockQueue& queue) {
      while (queue.next() >= 0) ++done;
    });
  }
  EXPECT_LE(done.load(), 1000);
}

}  // namespace
}  // namespace vetra::testing
