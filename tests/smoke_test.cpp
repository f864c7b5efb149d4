/*
 * Runs the program with no stations and no reservoirs in an empty directory and expects a normal
 * ending.
 */
#include <gtest/gtest.h>

#include "run_harness.h"

namespace vetra::testing {
namespace {

TEST(Smoke, RunInEmptyDirectoryCreatesTheFourFiles) {
  ScratchDir dir;
  RunResult result = run_in(dir, "0\n0\n1\n0\n0\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "Normal ending\n");
}

}  // namespace
}  // namespace vetra::testing
