#pragma once
// The natural logarithm in double precision, two values at a time in one
// SSE2 register (GCC/Clang vector types; other targets get the same code
// lane by lane), within a few ulp of std::log over every positive double,
// subnormals included: 0 gives -Inf, +Inf gives +Inf, a negative value or a
// NaN gives a NaN.
//
// x = 2^e * z with z in [0.68, 1.37), so that values near 1 keep e = 0 and
// lose nothing to cancellation. The top eight bits of z's pattern pick one
// of 256 intervals with a centre c (exactly 1 for the interval around 1):
// ln x = e ln 2 + ln c + log1p(r), r = (z - c) / c, |r| < 2^-9. z - c is
// exact (the two are within a factor of two), and log1p is its Taylor
// series to r^6, whose remainder is below 2^-57 |r|. No operation is fused.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetra::vector_log {

typedef double Doubles __attribute__((vector_size(16)));
typedef int64_t Int64s __attribute__((vector_size(16)));
typedef uint64_t Uint64s __attribute__((vector_size(16)));

inline Doubles doubles_of(Int64s v) { return reinterpret_cast<Doubles>(v); }
inline Int64s bits_of(Doubles v) { return reinterpret_cast<Int64s>(v); }

// Comparisons, all ones where true. On x86-64 through the SSE2 instructions:
// GCC would otherwise combine two comparisons lane by lane in general
// registers.
#if defined(__SSE2__)
inline Int64s less(Doubles a, Doubles b) { return bits_of(_mm_cmplt_pd(a, b)); }
inline Int64s less_equal(Doubles a, Doubles b) { return bits_of(_mm_cmple_pd(a, b)); }
inline Int64s not_equal(Doubles a, Doubles b) { return bits_of(_mm_cmpneq_pd(a, b)); }
#else
inline Int64s less(Doubles a, Doubles b) { return a < b; }
inline Int64s less_equal(Doubles a, Doubles b) { return a <= b; }
inline Int64s not_equal(Doubles a, Doubles b) { return a != b; }
#endif
inline Doubles both(double x) { return Doubles{x, x}; }

constexpr int kIntervalBits = 8;
constexpr int kIntervals = 1 << kIntervalBits;
// The pattern of 0.6865234375: z's patterns run from here over one binade,
// and interval 160 has 1.0 at its centre.
constexpr uint64_t kLowestZ = 0x3fe5f80000000000;
constexpr int kIntervalShift = 52 - kIntervalBits;
// ln 2 in two parts; e * kLn2High is exact for every exponent.
constexpr double kLn2High = 0x1.62e42fefa3800p-1;
constexpr double kLn2Low = 0x1.ef35793c76730p-45;
constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kTwoTo52 = 0x1p52;

// The same constants in both lanes of a register, read from memory: GCC
// turns a constant operand of a vector operation into a scalar load and a
// widening, two instructions each time in the loop, unless it cannot see
// the value.
struct TwoLaneConstants {
  Doubles half = {-1.0 / 2, -1.0 / 2}, third = {1.0 / 3, 1.0 / 3}, quarter = {-1.0 / 4, -1.0 / 4},
          fifth = {1.0 / 5, 1.0 / 5}, sixth = {-1.0 / 6, -1.0 / 6}, ln2_high = {kLn2High, kLn2High},
          ln2_low = {kLn2Low, kLn2Low};
};

struct Interval {
  double centre;    // c
  double inverse;   // 1 / c, rounded
  double log_high;  // ln c, rounded
  double log_low;   // ln c - log_high
};

struct IntervalTable {
  Interval at[kIntervals];
  TwoLaneConstants two_lane;
  IntervalTable() {
    for (int k = 0; k < kIntervals; ++k) {
      const uint64_t middle = kLowestZ + (static_cast<uint64_t>(2 * k + 1) << (kIntervalShift - 1));
      const double c = std::bit_cast<double>(middle);
      const long double log_c = std::log(static_cast<long double>(c));
      const double high = static_cast<double>(log_c);
      at[k] = {c, 1.0 / c, high, static_cast<double>(log_c - high)};
    }
  }
};

inline const IntervalTable& interval_table() {
  static const IntervalTable table;
  return table;
}

// log1p(r) - r for |r| < 2^-9, in independent parts for a short chain of
// dependent operations.
template <typename T>
inline T log1p_beyond_first(T r) {
  const T r2 = r * r;
  const T q = (-1.0 / 2 + r * (1.0 / 3)) + r2 * (-1.0 / 4 + r * (1.0 / 5)) + (r2 * r2) * (-1.0 / 6);
  return r2 * q;
}

// As log1p_beyond_first, the same operations on constants from memory.
inline Doubles log1p_beyond_first(Doubles r, const TwoLaneConstants& k) {
  const Doubles r2 = r * r;
  const Doubles q = (k.half + r * k.third) + r2 * (k.quarter + r * k.fifth) + (r2 * r2) * k.sixth;
  return r2 * q;
}

// The value for x that is not a positive finite number.
inline double special_log(double x) {
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x > 0.0) return x;  // +Inf
  if (std::isnan(x)) return x;
  return std::numeric_limits<double>::quiet_NaN();
}

// One value; the reference of the two-lane form and its fallback.
inline double log_one(double x, const IntervalTable& table) {
  if (!(x > 0.0 && x < std::numeric_limits<double>::infinity())) return special_log(x);
  int64_t e_extra = 0;
  if (x < kSmallestNormal) {
    x *= kTwoTo52;
    e_extra = 52;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t offset = bits - kLowestZ;
  const int64_t e = static_cast<int64_t>(offset) >> 52;
  const Interval& in = table.at[(offset >> kIntervalShift) & (kIntervals - 1)];
  const double z = std::bit_cast<double>(bits - (offset & (uint64_t{0xfff} << 52)));
  const double r = (z - in.centre) * in.inverse;
  const double ed = static_cast<double>(e - e_extra);
  const double high = ed * kLn2High + in.log_high;
  const double low = ed * kLn2Low + in.log_low;
  return high + (r + (log1p_beyond_first(r) + low));
}

inline double log_one(double x) { return log_one(x, interval_table()); }

// True when every lane is a positive normal finite number, the values
// log_two_ordinary takes.
inline Int64s ordinary(Doubles x) {
  return less_equal(both(kSmallestNormal), x) &
         less(x, both(std::numeric_limits<double>::infinity()));
}

// Two positive normal finite values, lane by lane as log_one.
inline Doubles log_two_ordinary(Doubles x, const IntervalTable& table) {
  // Turns a small integer into a double; the part below sign-extends the
  // exponent from its 12 bits (SSE2 has no 64-bit arithmetic shift).
  const Doubles magic = {0x1.8p52, 0x1.8p52};
  const Int64s magic_bits = bits_of(magic) - 2048;
  const Uint64s bits = reinterpret_cast<Uint64s>(x);
  const Uint64s offset = bits - kLowestZ;
  const Doubles ed =
      doubles_of(magic_bits + reinterpret_cast<Int64s>((offset >> 52) ^ 2048)) - magic;
  const Uint64s index = (offset >> kIntervalShift) & (kIntervals - 1);
  const Interval& in0 = table.at[index[0]];
  const Interval& in1 = table.at[index[1]];
  // The centre from z's pattern rather than the table: the interval's lower
  // end, then half an interval up.
  const Doubles centre =
      reinterpret_cast<Doubles>(kLowestZ + (offset & (uint64_t{kIntervals - 1} << kIntervalShift)) +
                                (uint64_t{1} << (kIntervalShift - 1)));
  const Doubles inverse = {in0.inverse, in1.inverse};
  const Doubles log_high = {in0.log_high, in1.log_high};
  const Doubles log_low = {in0.log_low, in1.log_low};
  const Doubles z = reinterpret_cast<Doubles>(bits - (offset & (uint64_t{0xfff} << 52)));
  const Doubles r = (z - centre) * inverse;
  const TwoLaneConstants& k = table.two_lane;
  const Doubles high = ed * k.ln2_high + log_high;
  const Doubles low = ed * k.ln2_low + log_low;
  return high + (r + (log1p_beyond_first(r, k) + low));
}

// True when both lanes are set.
inline bool all_set(Int64s mask) {
#if defined(__SSE2__)
  return _mm_movemask_pd(doubles_of(mask)) == 3;
#else
  return mask[0] && mask[1];
#endif
}

// Two values, lane by lane as log_one.
inline Doubles log_two(Doubles x, const IntervalTable& table) {
  if (__builtin_expect(all_set(ordinary(x)), 1)) return log_two_ordinary(x, table);
  return Doubles{log_one(x[0], table), log_one(x[1], table)};
}

// Two registers, each as log_two, with one test of the common case.
inline void log_two_each(Doubles x, Doubles y, const IntervalTable& table, Doubles& log_x,
                         Doubles& log_y) {
  if (__builtin_expect(all_set(ordinary(x) & ordinary(y)), 1)) {
    log_x = log_two_ordinary(x, table);
    log_y = log_two_ordinary(y, table);
  } else {
    log_x = log_two(x, table);
    log_y = log_two(y, table);
  }
}

}  // namespace vetra::vector_log
