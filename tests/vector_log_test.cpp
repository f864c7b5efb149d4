// The double-precision logarithm of the fits against std::log: relative
// error at most 1e-15 over every binade, near 1, near powers of two, at the
// table's interval edges and among the subnormals; the two-lane form equal to
// the one-value form bit for bit; the special values as std::log gives them.

#include "fits/vector_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vetra::testing {
namespace {

using vector_log::Doubles;

// About 4.5 times the double epsilon of 2.2e-16, which leaves room for a few units in the last
// place.
constexpr double kTolerance = 1e-15;

// Checks every value; both lanes of the two-lane form, in both positions.
class LogChecker {
 public:
  // The other lane carries the argument of the call before, so a result that depends on its
  // neighbour shows up. previous_ is replaced only after both two-lane calls.
  void check(double x) {
    const vector_log::IntervalTable& table = vector_log::interval_table();
    const double got = vector_log::log_one(x, table);
    const double want = std::log(x);
    const Doubles two = vector_log::log_two(Doubles{x, previous_}, table);
    const Doubles swapped = vector_log::log_two(Doubles{previous_, x}, table);
    ++checked_;
    // Bits are compared because == would take 0.0 and -0.0 as equal.
    if (std::bit_cast<uint64_t>(two[0]) != std::bit_cast<uint64_t>(got) ||
        std::bit_cast<uint64_t>(swapped[1]) != std::bit_cast<uint64_t>(got)) {
      // Five differences at most are reported one by one; all are counted, and expect_accurate
      // fails on the count.
      if (++mismatches_ <= 5) ADD_FAILURE() << "two-lane form differs at " << x;
    }
    previous_ = x;
    // The logarithm is 0 only at x = 1, where a relative error would divide by zero, so the
    // absolute error stands in.
    const double error = want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
    if (error > worst_) worst_ = error, worst_at_ = x;
  }
  void expect_accurate(const char* where) {
    EXPECT_LE(worst_, kTolerance) << where << ": worst at " << std::hexfloat << worst_at_
                                  << std::defaultfloat << " (" << worst_at_ << ")";
    EXPECT_EQ(mismatches_, 0) << where;
    // worst_ starts at 0, so a loop that checked no value would otherwise pass.
    EXPECT_GT(checked_, 0) << where;
  }

 private:
  double previous_ = 1.0;
  double worst_ = 0.0;
  double worst_at_ = 0.0;
  int64_t checked_ = 0;
  int64_t mismatches_ = 0;
};

// Neighbouring positive doubles have neighbouring bit patterns, so adding k to the bits moves k
// representable values.
double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(VectorLog, EveryBinade) {
  LogChecker checker;
  std::mt19937_64 random(20240611);
  // Biased exponents 1 to 2046 are the normal numbers; 0 holds zero and the subnormals, 2047
  // infinity and NaN. The shift by 12 leaves 52 random mantissa bits and a clear sign bit.
  for (uint64_t exponent = 1; exponent < 2047; ++exponent)
    for (int k = 0; k < 1500; ++k) checker.check(from_bits((exponent << 52) | (random() >> 12)));
  checker.expect_accurate("random mantissas of every binade");
}

TEST(VectorLog, NearOneAndNearPowersOfTwo) {
  LogChecker checker;
  // The logarithm is close to 0 here, so a tiny absolute error is a large relative one. A negative
  // k wraps in the cast, and the unsigned addition then steps down from 1.0.
  for (int64_t k = -200000; k <= 200000; ++k)
    checker.check(from_bits(std::bit_cast<uint64_t>(1.0) + static_cast<uint64_t>(k)));
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> near_one(-0x1p-6, 0x1p-6);
  for (int k = 0; k < 1000000; ++k) checker.check(1.0 + near_one(random));
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const uint64_t power = std::bit_cast<uint64_t>(std::ldexp(1.0, exponent));
    // The smallest power has the bit pattern 1, so there only k from 0 on is checked; the
    // condition keeps out zero and patterns that wrap below it.
    for (int64_t k = -300; k <= 300; ++k)
      if (static_cast<int64_t>(power) + k > 0)
        checker.check(from_bits(power + static_cast<uint64_t>(k)));
  }
  checker.expect_accurate("near 1 and near powers of two");
}

TEST(VectorLog, IntervalEdges) {
  LogChecker checker;
  const int interval_shift = 52 - vector_log::kIntervalBits;
  for (int exponent : {-1070, -60, -2, -1, 0, 1, 2, 61, 1000}) {
    // k reaches kIntervals itself, so that the upper edge of the last interval is tested as well.
    for (uint64_t k = 0; k <= vector_log::kIntervals; ++k) {
      const uint64_t edge = vector_log::kLowestZ + (k << interval_shift);
      const double z = from_bits(edge);
      const uint64_t scaled = std::bit_cast<uint64_t>(std::ldexp(z, exponent));
      for (int64_t d = -50; d <= 50; ++d)
        checker.check(from_bits(scaled + static_cast<uint64_t>(d)));
    }
  }
  checker.expect_accurate("interval edges");
}

TEST(VectorLog, Subnormals) {
  LogChecker checker;
  std::mt19937_64 random(99);
  for (int k = 0; k < 1000000; ++k) {
    // The width is drawn first because plain 52-bit draws would fall in the top binade half the
    // time. Width 3 gives the patterns 1, 3, 5 and 7: the | 1 keeps out zero.
    const int width = 1 + static_cast<int>(random() % 52);  // every binade of the subnormals
    checker.check(from_bits(random() >> (64 - width) | 1));
  }
  for (uint64_t bits = 1; bits < 5000; ++bits) checker.check(from_bits(bits));
  // The largest subnormal, one step below the smallest normal number.
  checker.check(from_bits(0x000fffffffffffff));
  checker.expect_accurate("subnormals");
}

TEST(VectorLog, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  const vector_log::IntervalTable& table = vector_log::interval_table();
  for (double x :
       {0.0, -0.0, inf, -inf, nan, -nan, -1.0, -1e-300, -max, -0x1p-1074, 1.0, max, 0x1p-1074}) {
    SCOPED_TRACE(x);
    const double want = std::log(x);
    // The value goes through each lane in turn beside an ordinary argument, which must not disturb
    // the special result.
    for (double got :
         {vector_log::log_one(x, table), vector_log::log_two(Doubles{x, 2.0}, table)[0],
          vector_log::log_two(Doubles{0.5, x}, table)[1]}) {
      // NaN equals nothing, itself included, so only its being NaN is checked, not its sign or
      // payload.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << got;
      } else {
        EXPECT_EQ(got, want);
      }
    }
  }
  EXPECT_EQ(vector_log::log_one(1.0), 0.0);
  // The comparison above would also accept -0.0.
  EXPECT_FALSE(std::signbit(vector_log::log_one(1.0)));
}

}  // namespace
}  // namespace vetra::testing
