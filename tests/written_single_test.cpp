// The single of a value held as a double is the one a run reads for it
// written with 17 significant digits: a table of doubles, the halfway ones
// and those beyond the range of singles among them, each against the
// reader's single of its %.17g text.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "input/number_forms.h"
#include "run/array_run.h"

namespace vetra {
namespace {

float read_single(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  float single = 0.0f;
  double written = 0.0;
  EXPECT_EQ(parse_real(text, single, written), FormResult::kOk) << text;
  EXPECT_EQ(std::bit_cast<uint64_t>(written), std::bit_cast<uint64_t>(value)) << text;
  return single;
}

// The double halfway between a single and the next one away from zero.
double halfway_above(float single) {
  const float next =
      std::nextafter(single, std::copysign(std::numeric_limits<float>::infinity(), single));
  return (static_cast<double>(single) + static_cast<double>(next)) / 2;
}

TEST(WrittenSingle, IsTheReadersSingleOfSeventeenDigits) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kLeast = std::numeric_limits<float>::denorm_min();
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                -9999.0,
                                1e-46,
                                std::ldexp(1.0, -150),
                                -std::ldexp(1.0, -150),
                                std::ldexp(3.0, -150),
                                kMax,
                                halfway_above(kMax),
                                std::nextafter(halfway_above(kMax), 0.0),
                                -halfway_above(kMax),
                                1e39,
                                -1e300,
                                halfway_above(kLeast),
                                halfway_above(1.0f),
                                halfway_above(16777216.0f),
                                halfway_above(-9999.0f),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(7);
  std::uniform_int_distribution<uint32_t> bits(0, 0x7f7fffff);
  for (int k = 0; k < 20000; ++k) {
    const float single = std::bit_cast<float>(bits(random) | (k % 2 ? 0x80000000u : 0u));
    values.push_back(halfway_above(single));
    values.push_back(static_cast<double>(single) * (1.0 + 1e-12 * (k % 7)));
  }
  int differs_from_cast = 0;
  for (const double value : values) {
    const float expected = read_single(value);
    EXPECT_EQ(std::bit_cast<uint32_t>(written_single(value)), std::bit_cast<uint32_t>(expected))
        << std::hexfloat << value;
    differs_from_cast +=
        std::bit_cast<uint32_t>(static_cast<float>(value)) != std::bit_cast<uint32_t>(expected);
  }
  // The table holds doubles whose nearest single is not the one read.
  EXPECT_GT(differs_from_cast, 1000);
  EXPECT_TRUE(std::isnan(written_single(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vetra
