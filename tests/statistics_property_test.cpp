// The statistics phase against a plain location-by-location computation in
// single precision, written as the formulas and their order say, on random
// runs: every table, every location, bit for bit (NaN matches NaN).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "literal_statistics.h"
#include "statistics/location_metrics.h"
#include "statistics/location_tables.h"
#include "store/series_store.h"
#include "table_names.h"

namespace vetra {
namespace {

using testing::bits;

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// ---------------------------------------------------------------------------
// Random runs

using Rng = std::mt19937;

uint32_t below(Rng& rng, uint32_t n) {
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng);
}
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

float flow(Rng& rng) {  // a typical positive flow
  return static_cast<float>(std::exp(std::uniform_real_distribution<double>(-5.0, 9.0)(rng)));
}
float wide(Rng& rng) {  // any magnitude, either sign
  const float m = std::uniform_real_distribution<float>(1.0f, 2.0f)(rng);
  const float v = std::ldexp(m, static_cast<int>(below(rng, 277)) - 149);
  return chance(rng, 0.2) ? -v : v;
}
float subnormal(Rng& rng) { return from_bits(static_cast<uint32_t>(rng()) & 0x007FFFFFu); }
float raw(Rng& rng) { return from_bits(static_cast<uint32_t>(rng())); }
float special(Rng& rng) {
  const float values[] = {0.0f,
                          -0.0f,
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          -1.0f,
                          -999.0f,
                          1.0f,
                          16777216.0f};
  return values[below(rng, std::size(values))];
}
float missing(Rng& rng) {  // an observed value that is not above 0.0
  switch (below(rng, 5)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return -1.0f;
    case 3:
      return -999.0f;
    default:
      return -flow(rng);
  }
}

// Fills location i's points 1..points by one of several kinds of series.
void fill_location(Rng& rng, SeriesStore& store, int32_t i, int32_t points) {
  const uint32_t kind = below(rng, 11);
  const double p_missing = std::uniform_real_distribution<double>(0.0, 0.5)(rng);
  const float constant = static_cast<float>(below(rng, 5));
  for (int32_t j = 1; j <= points; ++j) {
    float a = 0.0f, s = 0.0f;
    switch (kind) {
      case 0:  // flows, some missing, rare NaN
        a = chance(rng, p_missing) ? missing(rng) : flow(rng);
        s = chance(rng, 0.002) ? std::numeric_limits<float>::quiet_NaN() : flow(rng);
        if (chance(rng, 0.002)) a = std::numeric_limits<float>::quiet_NaN();
        break;
      case 1:  // any magnitude
        a = wide(rng);
        s = wide(rng);
        break;
      case 2:  // subnormals among small values
        a = chance(rng, 0.7) ? subnormal(rng) : (chance(rng, 0.5) ? 0.0f : 1e-37f);
        s = chance(rng, 0.7) ? subnormal(rng) : -subnormal(rng);
        break;
      case 3:  // any bits: NaN payloads, infinities, everything
        a = raw(rng);
        s = raw(rng);
        break;
      case 4:  // every observation missing
        a = missing(rng);
        s = flow(rng);
        break;
      case 5:  // perfect simulation
        a = chance(rng, p_missing) ? missing(rng) : flow(rng);
        s = a;
        break;
      case 6:  // small whole numbers, constant simulation
        a = static_cast<float>(static_cast<int32_t>(below(rng, 6)) - 1);
        s = constant;
        break;
      case 7:  // few observations
        a = chance(rng, 0.97) ? missing(rng) : flow(rng);
        s = flow(rng);
        break;
      case 8:  // special values
        a = chance(rng, 0.5) ? special(rng) : flow(rng);
        s = chance(rng, 0.5) ? special(rng) : flow(rng);
        break;
      case 9:  // constant within each day
        a = static_cast<float>((j - 1) / 24 % 7) + (chance(rng, p_missing / 4) ? -9.0f : 0.5f);
        s = a + static_cast<float>(below(rng, 3));
        break;
      default:  // flows simulated within a few percent
        a = chance(rng, p_missing / 4) ? missing(rng) : flow(rng);
        s = a * std::uniform_real_distribution<float>(0.95f, 1.05f)(rng);
        break;
    }
    store.ACT(i, j) = a;
    store.SIM(i, j) = s;
  }
}

struct RandomRun {
  StatisticsScope scope;
  std::unique_ptr<SeriesStore> store;
};

int32_t random_points(Rng& rng) {
  const int32_t choices[] = {0, 1, 2, 23, 24, 25, 47, 48, 49, 100, 581};
  if (chance(rng, 0.5)) return choices[below(rng, std::size(choices))];
  return static_cast<int32_t>(below(rng, 1500)) + 1;
}

// A run of random size; the store also holds data beyond NLOC and beyond
// NDATAPTS, which the statistics must not read.
RandomRun random_run(uint32_t seed, int32_t interval) {
  Rng rng(seed);
  int32_t NFLOW, NRES, NDATAPTS;
  if (seed % 7 == 3) {  // close to the capacity of locations
    NFLOW = static_cast<int32_t>(below(rng, 400));
    NRES = std::max(0, 400 - NFLOW - static_cast<int32_t>(below(rng, 6)));
    NDATAPTS = static_cast<int32_t>(below(rng, 120));
  } else if (seed % 7 == 5) {  // a negative NRES: stations above NLOC are left out
    NFLOW = static_cast<int32_t>(below(rng, 13));
    NRES = -static_cast<int32_t>(below(rng, static_cast<uint32_t>(NFLOW) + 3)) - 1;
    NDATAPTS = random_points(rng);
  } else {
    NFLOW = static_cast<int32_t>(below(rng, 13));
    NRES = static_cast<int32_t>(below(rng, 13));
    NDATAPTS = random_points(rng);
  }
  const int32_t NLOC = NFLOW + NRES;
  const int32_t locations =
      std::min(std::max(NFLOW, NLOC) + static_cast<int32_t>(below(rng, 10)), kMaxLocations);
  const int32_t points = NDATAPTS + static_cast<int32_t>(below(rng, 30));
  RandomRun run{{NFLOW, NLOC, NDATAPTS, interval},
                std::make_unique<SeriesStore>(locations, points)};
  for (int32_t i = 1; i <= locations; ++i) {
    // A station may hold fewer points than NDATAPTS (the rest read 0.0).
    const int32_t filled = i <= NFLOW && chance(rng, 0.2)
                               ? static_cast<int32_t>(below(rng, static_cast<uint32_t>(points) + 1))
                               : points;
    fill_location(rng, *run.store, i, filled);
  }
  return run;
}

// ---------------------------------------------------------------------------
// Comparison

static_assert(sizeof(LocationTables) == 22 * kMaxLocations * 4, "NUMVALUES and 21 float tables");

constexpr uint32_t kUntouched = 0x4B1D5EEDu;  // a non-NaN float pattern
constexpr int32_t kUntouchedCount = 0x5EED;

// Tables as a run might find them: above NLOC a marker that must survive;
// at 1..NLOC leftovers that the passes must overwrite, except R2, which a
// location without pairs in the deviation pass keeps at its starting 0.0.
std::unique_ptr<LocationTables> prefilled_tables(int32_t NLOC, uint32_t seed) {
  auto t = std::make_unique<LocationTables>();
  Rng rng(seed ^ 0x9E3779B9u);
  for (int32_t i = 1; i <= kMaxLocations; ++i) {
    const bool inside = i <= NLOC;
    t->NUMVALUES[i - 1] = inside ? static_cast<int32_t>(rng()) : kUntouchedCount;
    for (const NamedTable& named : kFloatTables)
      ((*t).*named.table)[i - 1] = inside ? raw(rng) : from_bits(kUntouched);
    if (inside) t->R2[i - 1] = 0.0f;
  }
  return t;
}

bool same_float(float expected, float actual) {
  return (std::isnan(expected) && std::isnan(actual)) || bits(expected) == bits(actual);
}

// Compares every entry of every table; reports the first few differences.
void expect_same_tables(const LocationTables& expected, const LocationTables& actual,
                        int32_t NLOC) {
  int32_t reported = 0;
  auto report = [&](std::string_view table, int32_t i, const std::string& what) {
    if (++reported <= 12)
      ADD_FAILURE() << table << "(" << i << ")" << (i > NLOC ? " above NLOC" : "") << ": " << what;
  };
  for (int32_t i = 1; i <= kMaxLocations; ++i) {
    if (expected.NUMVALUES[i - 1] != actual.NUMVALUES[i - 1])
      report("NUMVALUES", i,
             "expected " + std::to_string(expected.NUMVALUES[i - 1]) + ", got " +
                 std::to_string(actual.NUMVALUES[i - 1]));
    for (const NamedTable& named : kFloatTables) {
      const float e = (expected.*named.table)[i - 1];
      const float a = (actual.*named.table)[i - 1];
      if (!same_float(e, a)) {
        char text[128];
        std::snprintf(text, sizeof text, "expected %.9g (0x%08X), got %.9g (0x%08X)",
                      static_cast<double>(e), bits(e), static_cast<double>(a), bits(a));
        report(named.name, i, text);
      }
    }
  }
  if (reported > 12) ADD_FAILURE() << reported << " differences in all";
}

// ---------------------------------------------------------------------------
// The property

TEST(StatisticsProperty, EqualsTheLiteralComputationBitForBit) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    for (const int32_t interval : {1, 2}) {
      const RandomRun run = random_run(seed, interval);
      const StatisticsScope& scope = run.scope;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", NFLOW " + std::to_string(scope.NFLOW) +
                   ", NLOC " + std::to_string(scope.NLOC) + ", NDATAPTS " +
                   std::to_string(scope.NDATAPTS) + ", INTERVAL " + std::to_string(interval));
      auto expected = prefilled_tables(scope.NLOC, seed);
      literal_statistics(*run.store, scope, *expected);
      for (int32_t i = std::max(scope.NLOC, 0) + 1; i <= kMaxLocations; ++i)
        ASSERT_EQ(bits(expected->SUMACT[i - 1]), kUntouched) << "the reference touched " << i;
      auto actual = prefilled_tables(scope.NLOC, seed);
      compute_statistics(*run.store, scope, *actual);
      expect_same_tables(*expected, *actual, scope.NLOC);

      // The first pass taken in steps while the points are read, up to
      // NDATAPTS or beyond it (then it starts afresh): the same bits.
      Rng steps(seed * 7919u);
      const int32_t reach =
          std::min(scope.NDATAPTS + static_cast<int32_t>(below(steps, 3)) - 1, run.store->points());
      PairSums taken(scope.NFLOW, scope.NLOC);
      while (taken.points() < reach)
        taken.add_points(*run.store, std::min(reach, taken.points() + 1 +
                                                         static_cast<int32_t>(below(steps, 40))));
      auto stepwise = prefilled_tables(scope.NLOC, seed);
      compute_statistics(*run.store, scope, *stepwise, &taken);
      expect_same_tables(*expected, *stepwise, scope.NLOC);

      // The deviation pass shared out in blocks of locations among threads:
      // the same bits.
      for (const int32_t threads : {2, 5}) {
        auto shared = prefilled_tables(scope.NLOC, seed);
        compute_statistics(*run.store, scope, *shared, nullptr, threads);
        expect_same_tables(*expected, *shared, scope.NLOC);
      }
    }
  }
}

// The runs above reach the cases the worked examples pin down.
TEST(StatisticsProperty, RandomRunsCoverTheEdgeCases) {
  int32_t no_pairs = 0, single_pair = 0, no_spread = 0, r2_unassigned = 0, nan_sums = 0,
          subnormal_sums = 0, zero_points = 0, one_point = 0, all_reservoirs = 0, all_stations = 0,
          negative_nres = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    const RandomRun run = random_run(seed, 2);
    auto t = std::make_unique<LocationTables>();
    compute_statistics(*run.store, run.scope, *t);
    zero_points += run.scope.NDATAPTS == 0;
    one_point += run.scope.NDATAPTS == 1;
    all_reservoirs += run.scope.NFLOW == 0 && run.scope.NLOC > 0;
    all_stations += run.scope.NFLOW == run.scope.NLOC && run.scope.NLOC > 0;
    negative_nres += run.scope.NLOC < run.scope.NFLOW;
    for (int32_t i = 1; i <= run.scope.NLOC; ++i) {
      no_pairs += t->NUMVALUES[i - 1] == 0;
      single_pair += t->NUMVALUES[i - 1] == 1;
      no_spread += bits(t->R2[i - 1]) == 0x411FD70Au;
      r2_unassigned += t->NUMVALUES[i - 1] > 0 && bits(t->R2[i - 1]) == 0u;
      nan_sums += std::isnan(t->SUMSIM[i - 1]);
      subnormal_sums += std::fpclassify(t->SUMACT[i - 1]) == FP_SUBNORMAL;
    }
  }
  EXPECT_GT(no_pairs, 0);
  EXPECT_GT(single_pair, 0);
  EXPECT_GT(no_spread, 0);
  EXPECT_GT(r2_unassigned, 0);
  EXPECT_GT(nan_sums, 0);
  EXPECT_GT(subnormal_sums, 0);
  EXPECT_GT(zero_points, 0);
  EXPECT_GT(one_point, 0);
  EXPECT_GT(all_reservoirs, 0);
  EXPECT_GT(all_stations, 0);
  EXPECT_GT(negative_nres, 0);
}

}  // namespace
}  // namespace vetra
