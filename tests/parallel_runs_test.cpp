// The "many runs" recipe: GNU parallel over run directories gives every
// directory the files a sequential run gives it, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_harness.h"

namespace vetra::testing {
namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  // The bound is <=, not <, so that an entry after a final colon still gets its turn. For the last
  // entry, end is rest.size(), which makes start one larger and ends the loop.
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Run k of an ensemble: its own stations, reservoirs and flows.
void write_run(const std::string& dir, int k) {
  std::filesystem::create_directories(dir);
  // Across k = 1 to 10 this gives one to four stations and none to two reservoirs; k = 3, for
  // example, has four stations, no reservoir and 48 + 72 = 120 records.
  const int stations = 1 + k % 4;
  const int reservoirs = k % 3;
  std::string hyq = "Date";
  for (int i = 1; i <= stations; ++i)
    hyq += ",Q" + std::to_string(i) + "obs,Q" + std::to_string(i) + "sim";
  hyq += "\n";
  std::string resin;
  for (int j = 0; j < 48 + 24 * k; ++j) {
    hyq += std::to_string(2011070100 + j);
    resin += std::to_string(2011070100 + j);
    for (int i = 1; i <= stations; ++i) {
      // obs runs from 0 to 199. Its multiples of 29 are written as -1.0, while the simulated
      // value, at least 0.5 - 0.375 = 0.125, stays positive.
      const int obs = (j * 37 + i * 11 + k * 5) % 200;
      hyq += "," + (obs % 29 == 0 ? std::string("-1.0") : std::to_string(obs / 10.0 + 0.5)) + "," +
             std::to_string(obs / 10.0 + 0.5 + ((j + i) % 7 - 3) * 0.125);
    }
    for (int i = 1; i <= reservoirs; ++i) {
      // Observed inflows run from -1.0 to 28.9, so some are negative, and the simulated value is
      // 0.25 above each.
      const int in = (j * 53 + i * 17 + k) % 300;
      resin += "," + std::to_string(in / 10.0 - 1.0) + "," + std::to_string(in / 10.0 - 0.75);
    }
    hyq += "\n";
    resin += "\n";
  }
  auto put = [&](const char* name, const std::string& text) {
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  };
  put("hyq.csv", hyq);
  put("resin.csv", resin);
  put("vetra_config.txt", std::to_string(stations) + "\n" + std::to_string(reservoirs) + "\n" +
                              std::to_string(1 + k % 2) + "\n1 30000\n");
}

// Maps each regular file below root to its bytes. The keys are paths relative to root, so that
// trees under different roots compare equal when their files do.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    FILE* file = std::fopen(entry.path().c_str(), "rb");
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    files[std::filesystem::relative(entry.path(), root).string()] = text;
  }
  return files;
}

TEST(ManyRuns, GnuParallelGivesTheFilesOfASequentialRun) {
  if (!on_path("parallel")) {
    // Under CI a missing program fails the test, because a skip there could go unnoticed.
    if (std::getenv("CI") != nullptr) FAIL() << "GNU parallel is not on the PATH under CI";
    GTEST_SKIP() << "GNU parallel is not on the PATH (Debian package parallel; "
                    "tools/install-test-deps.sh installs it)";
  }
  ScratchDir scratch;
  const std::string parallel_root = scratch.file("parallel");
  const std::string sequential_root = scratch.file("sequential");
  std::string dirs;
  for (int k = 1; k <= 10; ++k) {
    const std::string name = "/run" + std::to_string(k);
    write_run(parallel_root + name, k);
    write_run(sequential_root + name, k);
    dirs += " " + parallel_root + name;
  }
  const std::string vetra = VETRA_BINARY;
  // Both kinds of run get the same SOURCE_DATE_EPOCH, so an output that takes its date from it
  // cannot differ by when it was written.
  const std::string environment = "SOURCE_DATE_EPOCH=1331111103 ";
  // Up to eight of the ten runs go at once, with {} replaced by a run directory. The error log
  // lies outside both roots, so tree() does not count it.
  const std::string together = environment + "parallel --will-cite -j 8 " + vetra +
                               " -C {} -yq --csv vetra_stats.csv ::: " + dirs + " 2>" +
                               scratch.file("parallel.err");
  ASSERT_EQ(std::system(together.c_str()), 0);
  for (int k = 1; k <= 10; ++k) {
    const std::string one = environment + vetra + " -C " + sequential_root + "/run" +
                            std::to_string(k) + " -yq --csv vetra_stats.csv 2>/dev/null";
    ASSERT_EQ(std::system(one.c_str()), 0) << k;
  }
  const std::map<std::string, std::string> parallel_files = tree(parallel_root);
  const std::map<std::string, std::string> sequential_files = tree(sequential_root);
  // The count keeps two trees that lack the same files from passing as equal.
  EXPECT_EQ(parallel_files.size(), 10u * 7u);  // 3 inputs, 4 outputs each
  EXPECT_EQ(parallel_files, sequential_files);
  for (const auto& [name, text] : parallel_files) {
    // Each run has at least one station, so its table must hold a row for station 1.
    if (name.ends_with("vetra_stats.csv")) {
      EXPECT_NE(text.find("\n1,station,"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace vetra::testing
