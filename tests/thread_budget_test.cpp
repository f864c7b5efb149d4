// The threads of a whole run: never more alive at once than VETRA_THREADS
// (and the cores the process may use) allow, whatever the run computes
// beside the statistics. The tool is started with a library preloaded that
// counts every thread from its creation to its end and writes the most alive
// at once when the process exits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "run/thread_count.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// Large enough that every phase starts threads: 64 stations by 8000 hourly
// points give the reading 7 MB in chunks, the fits 15 threads' worth of
// pairs, the signatures 16 groups and the report's figures 10 threads.
constexpr int kStations = 64;
constexpr int kPoints = 8000;

std::string flows() {
  std::string text;
  char value[32];
  for (int j = 1; j <= kPoints; ++j) {
    text += std::to_string(j);
    for (int s = 0; s < kStations; ++s) {
      const int observed = 500 + (j * 37 + s * 101) % 4000;
      const int simulated = observed + (j * 13 + s * 7) % 400 - 200;
      std::snprintf(value, sizeof value, ",%d.%03d,%d.%03d", observed / 1000, observed % 1000,
                    simulated / 1000, simulated % 1000);
      text += value;
    }
    text += '\n';
  }
  return text;
}

TEST(ThreadBudget, NoRunHasMoreThreadsAliveThanItMayUse) {
  const int cores = affinity_cores();
  if (cores < 2) GTEST_SKIP() << "one core: every run is sequential";
  ScratchDir dir, counts;
  dir.write("hyq.csv", flows());
  dir.write("resin.csv", "");
  dir.write("vetra_config.txt", std::to_string(kStations) + "\n0\n2\n0 30000\n");
  const std::vector<std::string> given = {"-yq",        "--stations", std::to_string(kStations),
                                          "--interval", "hourly",     "--start",
                                          "2011-07-01"};
  struct Case {
    const char* name;
    std::vector<std::string> options;  // none: the run without arguments
  };
  const Case cases[] = {
      {"without arguments", {}},
      {"--csv", {"--csv", "stats.csv"}},
      {"--html", {"--html", "report.html"}},
      {"--csv --uncertainty", {"--csv", "stats.csv", "--uncertainty=200"}},
      {"--by year --periods-csv", {"--by", "year", "--periods-csv", "periods.csv"}},
      {"all of them",
       {"--csv", "stats.csv", "--html", "report.html", "--by", "year", "--periods-csv",
        "periods.csv"}},
  };
  std::vector<int> settings = {1, 2, 4, cores};
  std::sort(settings.begin(), settings.end());
  settings.erase(std::unique(settings.begin(), settings.end()), settings.end());
  const std::string peak_file = counts.file("peak");
  int most = 0;
  for (const int threads : settings) {
    for (const Case& c : cases) {
      SCOPED_TRACE("VETRA_THREADS=" + std::to_string(threads) + ", " + c.name);
      std::remove(peak_file.c_str());
      std::vector<std::string> args;
      if (!c.options.empty()) {
        args = given;
        args.insert(args.end(), c.options.begin(), c.options.end());
      }
      const RunResult run =
          run_binary(dir, c.options.empty() ? "y\n" : "", args,
                     {"LD_PRELOAD=" + std::string(VETRA_THREAD_PEAK),
                      "VETRA_THREAD_PEAK=" + peak_file, "VETRA_THREADS=" + std::to_string(threads),
                      // A sanitized tool accepts a library loaded before its runtime.
                      "ASAN_OPTIONS=verify_asan_link_order=0"});
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string peak = counts.read("peak");
      ASSERT_FALSE(peak.empty()) << "the preloaded counter wrote nothing";
      const int alive = std::stoi(peak);
      EXPECT_LE(alive, std::min(threads, cores));
      most = std::max(most, alive);
    }
  }
  // The counter sees the threads the runs start.
  EXPECT_GT(most, 1);
}

}  // namespace
}  // namespace vetra::testing
