#include "signatures/flow_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "fits/vector_log.h"
#include "store/fixed_decimals.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What a flow the logarithm cannot take becomes.
constexpr double kSmallFlow = 1e-6;
// Buckets are the high 11 bits of a float's bits mapped to their order
// (sign, exponent and the first two fraction bits): the eight counts of each
// fit the first-level cache.
constexpr int kBucketShift = 21;
constexpr uint32_t kBuckets = uint32_t{1} << 11;

// A float's bits mapped so that unsigned order is numeric order.
uint32_t ordered_bits(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float from_ordered_bits(uint32_t ordered) {
  return std::bit_cast<float>((ordered & 0x80000000u) ? ordered & 0x7FFFFFFFu : ~ordered);
}

uint64_t ordered_bits(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  constexpr uint64_t kSign = uint64_t{1} << 63;
  return (bits & kSign) ? ~bits : bits | kSign;
}

double from_ordered_bits(uint64_t ordered) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  return std::bit_cast<double>((ordered & kSign) ? ordered & ~kSign : ~ordered);
}

// The greatest float below kSmallFlow: a replaced flow ranks just above it
// (and below the next float, which is above kSmallFlow).
float below_small_flow() {
  float f = static_cast<float>(kSmallFlow);
  if (static_cast<double>(f) >= kSmallFlow) f = std::nextafter(f, 0.0f);
  return f;
}

// How the flows of a value type are keyed: keys order as the flows after
// the replacement (NaN below everything, as key 0), and each key's bucket
// orders as the key.
template <typename Value>
struct Keys;

// A float's bits mapped to their order, and one more above the greatest
// float below kSmallFlow for a flow the replacement made, which ranks just
// above that float (and below the next, which is above kSmallFlow). NaN's
// own codes leave room for the shift.
template <>
struct Keys<float> {
  using Key = uint32_t;
  static inline const uint32_t kBelowSmall = ordered_bits(below_small_flow());

  static Key key(float q, bool replaced) {
    const uint32_t ordered = ordered_bits(q);
    const uint32_t key = ordered + (ordered > kBelowSmall);
    return replaced ? kBelowSmall + 1 : std::isnan(q) ? 0 : key;
  }
  static size_t bucket(Key key) { return (key - (key > kBelowSmall)) >> kBucketShift; }
  static double value(Key key) {
    if (key == 0) return kNaN;
    if (key == kBelowSmall + 1) return kSmallFlow;
    return static_cast<double>(from_ordered_bits(key - (key > kBelowSmall)));
  }
  // Whether a key is a flow the replacement made.
  static bool replaced(Key key) { return key == kBelowSmall + 1; }
};

// A double's bits mapped to their order; a replaced flow is kSmallFlow
// itself, and the bucket is that of the float nearest the flow.
template <>
struct Keys<double> {
  using Key = uint64_t;
  static Key key(double q, bool replaced) {
    if (replaced) return ordered_bits(kSmallFlow);
    return std::isnan(q) ? 0 : ordered_bits(q);
  }
  // The bucket of the float of the same sign, exponent and first two
  // fraction bits, from the key's bits alone: exponents beyond the float's
  // range fall into its edge buckets (those of its zero and its infinity),
  // so the buckets still order as the keys.
  static size_t bucket(Key key) {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    const bool positive = (key & kSign) != 0;
    const uint64_t magnitude = (positive ? key : ~key) & ~kSign;
    const int64_t exponent = static_cast<int64_t>(magnitude >> 52) - (1023 - 127);
    const uint64_t fraction = (magnitude >> 50) & 3;
    const uint64_t m = exponent <= 0     ? 0
                       : exponent >= 255 ? uint64_t{255} << 2
                                         : static_cast<uint64_t>(exponent) << 2 | fraction;
    return key == 0 ? 0 : positive ? 1024 + m : 1023 - m;
  }
  static double value(Key key) { return key == 0 ? kNaN : from_ordered_bits(key); }
  static bool replaced(Key) { return false; }
};

// round(fraction * n), half to even, as a rank count.
size_t rank_count(double fraction, size_t n) {
  return static_cast<size_t>(std::nearbyint(fraction * static_cast<double>(n)));
}

// Sums with the rounding error of each addition carried along (Neumaier),
// so that the order a selection leaves the values in changes the result by
// a bit at most.
struct Sum {
  double total = 0, carried = 0;
  void add(double v) {
    const double t = total + v;
    carried += std::fabs(total) >= std::fabs(v) ? (total - t) + v : (v - t) + total;
    total = t;
  }
  // An infinite total is the sum as it is: the carried error is then not a
  // number.
  double value() const { return std::isfinite(total) ? total + carried : total; }
};

// The logarithms of values[0..count), in place, two at a time: every flow
// of the low segment takes the same logarithm (log_one, lane by lane), its
// least flow included, so that equal flows spread by exactly 0.
void logs_in_place(double* values, size_t count) {
  using vector_log::Doubles;
  const vector_log::IntervalTable& table = vector_log::interval_table();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Doubles a, b, log_a, log_b;
    std::memcpy(&a, values + i, sizeof a);
    std::memcpy(&b, values + i + 2, sizeof b);
    vector_log::log_two_each(a, b, table, log_a, log_b);
    std::memcpy(values + i, &log_a, sizeof log_a);
    std::memcpy(values + i + 2, &log_b, sizeof log_b);
  }
  for (; i < count; ++i) values[i] = vector_log::log_one(values[i], table);
}

// values[0..count) - shift added to `sum` in order. Kept out of line, where
// the sum stays in registers.
[[gnu::noinline]] Sum add_all(Sum sum, const double* values, size_t count, double shift) {
  for (size_t i = 0; i < count; ++i) sum.add(values[i] - shift);
  return sum;
}

// What one series gives the signatures: the sum of its top segment (as the
// flows are, before any replacement), its flows at ranks l and u and the
// spread of the logarithms over its low segment (after the replacement).
struct SeriesRanks {
  double top_sum = kNaN;
  double at_l = kNaN, at_u = kNaN;
  double low_spread = kNaN;
};

struct Ranks {
  size_t n, top, l, u, low;
};

// The top segment's sum of the flows as they are, by a selection of its
// own: the way when replacements reach into it.
template <typename Value>
double top_sum_as_they_are(std::span<const Value> flows, size_t top, std::vector<double>& values) {
  values.assign(flows.begin(), flows.end());
  // NaN ranks below every number, as the keys have it.
  const auto before = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a > b; };
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(top - 1),
                   values.end(), before);
  Sum sum;
  for (size_t i = 0; i < top; ++i) sum.add(values[i]);
  return sum.value();
}

// A simulated flow not above 0, an observed flow of 0, becomes 1e-6.
template <typename Value>
bool replaced_flow(Value q, bool simulated) {
  return simulated ? q <= Value{0} : q == Value{0};
}

// The first pass: every flow's key into `keys`, its bucket counted in
// counts[(i % 4) * kBuckets + bucket] (four counts a bucket, so that flows of
// one bucket one after the other do not wait for each other's increment);
// the least key returned.
template <typename Value>
typename Keys<Value>::Key count_keys_from(std::span<const Value> flows, bool simulated,
                                          typename Keys<Value>::Key* keys, uint32_t* counts,
                                          size_t from = 0) {
  using K = Keys<Value>;
  typename K::Key least = ~typename K::Key{0};
  for (size_t i = from; i < flows.size(); ++i) {
    const Value q = flows[i];
    const typename K::Key key = K::key(q, replaced_flow(q, simulated));
    keys[i] = key;
    least = std::min(least, key);
    ++counts[(i & 3) * kBuckets + K::bucket(key)];
  }
  return least;
}

// The second pass: in point order, without a branch (every key is written
// where the next would go, and counted when it belongs), the keys whose
// bucket is below `low_end`, above `top_end`, or wanted (one of buckets[0..4),
// the unused ones ~0).
struct SplitCounts {
  size_t low = 0, top = 0, wanted = 0;
};

template <typename Value>
SplitCounts split_keys_from(const typename Keys<Value>::Key* keys, size_t n, uint32_t low_end,
                            uint32_t top_end, const uint32_t (&buckets)[4],
                            typename Keys<Value>::Key* low, typename Keys<Value>::Key* top,
                            typename Keys<Value>::Key* wanted, SplitCounts c = {},
                            size_t from = 0) {
  using K = Keys<Value>;
  for (size_t i = from; i < n; ++i) {
    const typename K::Key key = keys[i];
    const size_t b = K::bucket(key);
    low[c.low] = key;
    top[c.top] = key;
    wanted[c.wanted] = key;
    c.low += b < low_end;
    c.top += b > top_end;
    c.wanted += (b == buckets[0]) | (b == buckets[1]) | (b == buckets[2]) | (b == buckets[3]);
  }
  return c;
}

// Single-precision flows four at a time: the same keys, counts and order.
typedef uint32_t Keys4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));
typedef float Flows4 __attribute__((vector_size(16)));

Keys4 select(Mask4 mask, Keys4 yes, Keys4 no) {
  return (yes & reinterpret_cast<Keys4>(mask)) | (no & ~reinterpret_cast<Keys4>(mask));
}

Keys4 bucket4(Keys4 key) {
  const Keys4 below = Keys<float>::kBelowSmall - Keys4{};
  // key - 1 above kBelowSmall (a true comparison is all ones).
  return (key + reinterpret_cast<Keys4>(key > below)) >> kBucketShift;
}

// The two passes of single-precision flows, four at a time.
uint32_t count_float_keys(std::span<const float> flows, bool simulated, uint32_t* keys,
                          uint32_t* counts) {
  const size_t n = flows.size();
  const Keys4 below = Keys<float>::kBelowSmall - Keys4{};
  const Keys4 sign = 0x80000000u - Keys4{};
  const Keys4 lane_counts = {0, kBuckets, 2 * kBuckets, 3 * kBuckets};
  Keys4 least = ~Keys4{};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Flows4 q;
    std::memcpy(&q, flows.data() + i, sizeof q);
    const Keys4 bits = reinterpret_cast<Keys4>(q);
    const Keys4 ordered = select(reinterpret_cast<Mask4>(bits) < 0, ~bits, bits | sign);
    Keys4 key = ordered - reinterpret_cast<Keys4>(ordered > below);
    const Mask4 replaced = simulated ? q <= 0.0f : q == 0.0f;
    key = select(replaced, below + 1, select(q != q, Keys4{}, key));
    std::memcpy(keys + i, &key, sizeof key);
    least = select(key < least, key, least);
    const Keys4 at = bucket4(key) + lane_counts;
    ++counts[at[0]];
    ++counts[at[1]];
    ++counts[at[2]];
    ++counts[at[3]];
  }
  uint32_t smallest = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
  const uint32_t rest = count_keys_from(flows, simulated, keys, counts, i);
  return std::min(smallest, rest);
}

SplitCounts split_float_keys(const uint32_t* keys, size_t n, uint32_t low_end, uint32_t top_end,
                             const uint32_t (&buckets)[4], uint32_t* low, uint32_t* top,
                             uint32_t* wanted) {
  SplitCounts c;
  const Keys4 low4 = low_end - Keys4{}, top4 = top_end - Keys4{};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Keys4 key;
    std::memcpy(&key, keys + i, sizeof key);
    const Keys4 b = bucket4(key);
    const Mask4 is_low = b < low4;
    const Mask4 is_top = b > top4;
    const Mask4 is_wanted =
        (b == buckets[0]) | (b == buckets[1]) | (b == buckets[2]) | (b == buckets[3]);
    for (int lane = 0; lane < 4; ++lane) {
      low[c.low] = key[lane];
      top[c.top] = key[lane];
      wanted[c.wanted] = key[lane];
      c.low -= is_low[lane];
      c.top -= is_top[lane];
      c.wanted -= is_wanted[lane];
    }
  }
  return split_keys_from<float>(keys, n, low_end, top_end, buckets, low, top, wanted, c, i);
}

// Double-precision flows two to a vector, four at a time: their buckets
// from the high 32 bits of each (sign, exponent and the first two fraction
// bits are all there), as Keys<double>::bucket has them.
typedef double Doubles2 __attribute__((vector_size(16)));
typedef uint64_t Bits2 __attribute__((vector_size(16)));
typedef int64_t Mask2 __attribute__((vector_size(16)));

Doubles2 select(Mask2 mask, Doubles2 yes, Doubles2 no) {
  const Bits2 m = reinterpret_cast<Bits2>(mask);
  return reinterpret_cast<Doubles2>((reinterpret_cast<Bits2>(yes) & m) |
                                    (reinterpret_cast<Bits2>(no) & ~m));
}

// Two flows after the replacement.
[[gnu::always_inline]] inline Doubles2 replaced2(const double* flows, bool simulated) {
  Doubles2 q;
  std::memcpy(&q, flows, sizeof q);
  const Doubles2 small = kSmallFlow - Doubles2{};
  return select(simulated ? q <= 0.0 : q == 0.0, small, q);
}

// The buckets of four flows after the replacement, a and b.
[[gnu::always_inline]] inline Keys4 double_bucket4(Doubles2 a, Doubles2 b) {
  const Keys4 high =
      __builtin_shufflevector(reinterpret_cast<Keys4>(a), reinterpret_cast<Keys4>(b), 1, 3, 5, 7);
  const Keys4 nan = __builtin_shufflevector(reinterpret_cast<Keys4>(a != a),
                                            reinterpret_cast<Keys4>(b != b), 1, 3, 5, 7);
  // The exponent and the first two fraction bits; a float's exponents
  // 1..254 are the double's 897..1150.
  const Mask4 t = reinterpret_cast<Mask4>((high & 0x7FFFFFFFu) >> 18);
  const Mask4 m = (t - 3584) & (t >= 3588);
  const Mask4 clamped = m < 1020 ? m : 1020 - Mask4{};
  const Mask4 negative = reinterpret_cast<Mask4>(high) < 0;
  const Keys4 bucket =
      reinterpret_cast<Keys4>((negative & (1023 - clamped)) | (~negative & (1024 + clamped)));
  return bucket & ~nan;
}

// Bit k of the result set where lane k of the mask is.
[[gnu::always_inline]] inline uint32_t lane_bits(Mask4 mask) {
#if defined(__SSE2__)
  return static_cast<uint32_t>(__builtin_ia32_movmskps(reinterpret_cast<Flows4>(mask)));
#else
  return (mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8);
#endif
}

// The keys of two flows after the replacement (NaN 0).
[[gnu::always_inline]] inline Bits2 double_keys2(Doubles2 q) {
  const Bits2 bits = reinterpret_cast<Bits2>(q);
  const Keys4 sign32 = reinterpret_cast<Keys4>(reinterpret_cast<Mask4>(bits) >> 31);
  const Bits2 negative =
      reinterpret_cast<Bits2>(__builtin_shufflevector(sign32, sign32, 1, 1, 3, 3));
  const Bits2 key = bits ^ (negative | (uint64_t{1} << 63));
  return key & ~reinterpret_cast<Bits2>(q != q);
}

// The first pass over double-precision flows: each one's bucket counted as
// count_keys_from counts it; the least flow after the replacement returned
// (NaN when there is one).
double count_double_flows(std::span<const double> flows, bool simulated, uint32_t* counts) {
  using K = Keys<double>;
  const size_t n = flows.size();
  const Keys4 lane_counts = {0, kBuckets, 2 * kBuckets, 3 * kBuckets};
  const Doubles2 infinite = std::numeric_limits<double>::infinity() - Doubles2{};
  Doubles2 least2 = infinite;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Doubles2 a = replaced2(flows.data() + i, simulated);
    const Doubles2 b = replaced2(flows.data() + i + 2, simulated);
    const Doubles2 a_number = select(a != a, infinite, a), b_number = select(b != b, infinite, b);
    least2 = select(a_number < least2, a_number, least2);
    least2 = select(b_number < least2, b_number, least2);
    const Keys4 at = double_bucket4(a, b) + lane_counts;
    ++counts[at[0]];
    ++counts[at[1]];
    ++counts[at[2]];
    ++counts[at[3]];
  }
  double least = std::min(least2[0], least2[1]);
  for (; i < n; ++i) {
    const double q = flows[i];
    const bool replaced = replaced_flow(q, simulated);
    ++counts[(i & 3) * kBuckets + K::bucket(K::key(q, replaced))];
    if (!std::isnan(q)) least = std::min(least, replaced ? kSmallFlow : q);
  }
  return counts[0] + counts[kBuckets] + counts[2 * kBuckets] + counts[3 * kBuckets] > 0 ? kNaN
                                                                                        : least;
}

// The second pass over double-precision flows, as split_keys_from: in point
// order, the flows after the replacement of the buckets below `low_end`
// and above `top_end`, and the keys of the wanted buckets.
SplitCounts split_double_flows(std::span<const double> flows, bool simulated, uint32_t low_end,
                               uint32_t top_end, const uint32_t (&buckets)[4], double* low,
                               double* top, uint64_t* wanted) {
  using K = Keys<double>;
  const size_t n = flows.size();
  SplitCounts c;
  const Keys4 low4 = low_end - Keys4{}, top4 = top_end - Keys4{};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Doubles2 a = replaced2(flows.data() + i, simulated);
    const Doubles2 b = replaced2(flows.data() + i + 2, simulated);
    const Keys4 bucket = double_bucket4(a, b);
    const Mask4 is_low = bucket<low4, is_top = bucket> top4;
    const Mask4 is_wanted = (bucket == buckets[0]) | (bucket == buckets[1]) |
                            (bucket == buckets[2]) | (bucket == buckets[3]);
    const Bits2 key_a = double_keys2(a), key_b = double_keys2(b);
    const uint32_t in_low = lane_bits(is_low), in_top = lane_bits(is_top),
                   in_wanted = lane_bits(is_wanted);
    const auto put = [&](double q, uint64_t key, int lane) {
      low[c.low] = q;
      top[c.top] = q;
      wanted[c.wanted] = key;
      c.low += (in_low >> lane) & 1;
      c.top += (in_top >> lane) & 1;
      c.wanted += (in_wanted >> lane) & 1;
    };
    put(a[0], key_a[0], 0);
    put(a[1], key_a[1], 1);
    put(b[0], key_b[0], 2);
    put(b[1], key_b[1], 3);
  }
  for (; i < n; ++i) {
    const double q = flows[i];
    const bool replaced = replaced_flow(q, simulated);
    const uint64_t key = K::key(q, replaced);
    const size_t b = K::bucket(key);
    low[c.low] = replaced ? kSmallFlow : q;
    top[c.top] = replaced ? kSmallFlow : q;
    wanted[c.wanted] = key;
    c.low += b < low_end;
    c.top += b > top_end;
    c.wanted += (b == buckets[0]) | (b == buckets[1]) | (b == buckets[2]) | (b == buckets[3]);
  }
  return c;
}

// Puts keys[position] in its place among keys[from..size), as nth_element
// does (the keys before it not above it, those after not below), by
// counting them in 2048 ranges of their spread and keeping only the range
// that holds the position, until few are left. `spare` is room for a copy.
template <typename Key>
void select_key(std::vector<Key>& keys, size_t from, size_t position, std::vector<Key>& spare) {
  constexpr int kRangeBits = 11;
  constexpr size_t kRanges = size_t{1} << kRangeBits;
  constexpr size_t kFew = 64;
  size_t low = from, high = keys.size();
  uint32_t counts[kRanges];
  while (high - low > kFew) {
    Key least = keys[low], greatest = keys[low];
    for (size_t i = low + 1; i < high; ++i) {
      least = std::min(least, keys[i]);
      greatest = std::max(greatest, keys[i]);
    }
    if (least == greatest) return;  // all equal: every order is in place
    const int width = std::bit_width(static_cast<Key>(greatest - least));
    const int shift = width > kRangeBits ? width - kRangeBits : 0;
    std::fill_n(counts, kRanges, 0u);
    for (size_t i = low; i < high; ++i) ++counts[static_cast<Key>(keys[i] - least) >> shift];
    // The range of the position, and the keys below it.
    size_t range = 0, below = low;
    while (below + counts[range] <= position) below += counts[range++];
    const size_t within = counts[range];
    // Below the range, then the range, then above it; each in the order it
    // was in.
    spare.resize(high - low);
    size_t at_below = 0, at_range = below - low, at_above = below - low + within;
    for (size_t i = low; i < high; ++i) {
      const Key key = keys[i];
      const size_t r = static_cast<Key>(key - least) >> shift;
      Key* const to = spare.data() + (r < range    ? at_below++
                                      : r == range ? at_range++
                                                   : at_above++);
      *to = key;
    }
    std::copy(spare.begin(), spare.begin() + static_cast<std::ptrdiff_t>(high - low),
              keys.begin() + static_cast<std::ptrdiff_t>(low));
    high = below + within;
    low = below;
  }
  std::nth_element(keys.begin() + static_cast<std::ptrdiff_t>(low),
                   keys.begin() + static_cast<std::ptrdiff_t>(position),
                   keys.begin() + static_cast<std::ptrdiff_t>(high));
}

// The keys at ranks positions[0..count) (ascending, at most 8) of `keys`
// as a sort would order them, into `at`: the keys counted once in 2048
// ranges of their spread, and only those of the ranges that hold a rank
// (copied to `spare`) ordered further.
template <typename Key>
void keys_at_ranks(const std::vector<Key>& keys, const size_t* positions, int count, Key* at,
                   std::vector<Key>& spare) {
  constexpr int kRangeBits = 11;
  constexpr size_t kRanges = size_t{1} << kRangeBits;
  const size_t n = keys.size();
  Key least = keys[0], greatest = keys[0];
  for (size_t i = 1; i < n; ++i) {
    least = std::min(least, keys[i]);
    greatest = std::max(greatest, keys[i]);
  }
  if (least == greatest) {
    std::fill_n(at, count, least);
    return;
  }
  const int width = std::bit_width(static_cast<Key>(greatest - least));
  const int shift = width > kRangeBits ? width - kRangeBits : 0;
  uint32_t counts[kRanges] = {};
  for (size_t i = 0; i < n; ++i) ++counts[static_cast<Key>(keys[i] - least) >> shift];
  // Each rank's range and the keys below it; each range that holds one a
  // place in `spare`.
  int8_t slot[kRanges];
  std::fill_n(slot, kRanges, int8_t{-1});
  size_t range_of[8], below_of[8], start[8];
  size_t range = 0, below = 0, placed = 0;
  int slots = 0;
  for (int k = 0; k < count; ++k) {
    while (below + counts[range] <= positions[k]) below += counts[range++];
    range_of[k] = range, below_of[k] = below;
    if (slot[range] < 0) {
      start[slots] = placed;
      placed += counts[range];
      slot[range] = static_cast<int8_t>(slots++);
    }
  }
  spare.resize(placed);
  size_t next[8];
  std::copy_n(start, slots, next);
  for (size_t i = 0; i < n; ++i) {
    const int s = slot[static_cast<Key>(keys[i] - least) >> shift];
    if (s >= 0) spare[next[s]++] = keys[i];
  }
  for (int k = 0; k < count; ++k) {
    const size_t first = start[slot[range_of[k]]];
    const auto begin = spare.begin() + static_cast<std::ptrdiff_t>(first);
    const auto nth = begin + static_cast<std::ptrdiff_t>(positions[k] - below_of[k]);
    std::nth_element(begin, nth, begin + static_cast<std::ptrdiff_t>(counts[range_of[k]]));
    at[k] = *nth;
  }
}

template <typename Value>
SeriesRanks rank_series(std::span<const Value> flows, bool simulated, const Ranks& r,
                        SignatureScratch& scratch) {
  using K = Keys<Value>;
  using Key = typename K::Key;
  SignatureScratch::KeyLists<Key>& lists = scratch.lists(Key{});
  const size_t n = r.n;
  std::vector<uint32_t>& counts = scratch.counts;
  std::vector<uint32_t>& start = scratch.bucket_start;
  // The keys, and the buckets counted. Four counts a bucket, so that flows
  // of one bucket one after the other do not wait for each other's
  // increment.
  // (Double-precision flows are read again in the second pass instead.)
  constexpr bool kSingles = std::is_same_v<Value, float>;
  if constexpr (kSingles) lists.keys.resize(n);
  Key* const keys = lists.keys.data();
  counts.assign(4 * kBuckets, 0);
  double least;  // the least flow after the replacement
  if constexpr (kSingles)
    least = K::value(count_float_keys(flows.first(n), simulated, keys, counts.data()));
  else
    least = count_double_flows(flows.first(n), simulated, counts.data());
  start.assign(kBuckets + 1, 0);
  for (size_t b = 0; b < kBuckets; ++b)
    start[b + 1] = start[b] + counts[b] + counts[kBuckets + b] + counts[2 * kBuckets + b] +
                   counts[3 * kBuckets + b];
  const auto bucket_of = [&](size_t position) {
    return static_cast<size_t>(std::upper_bound(start.begin(), start.end(), position) -
                               start.begin()) -
           1;
  };
  // The ascending positions that must hold their order statistic.
  size_t wanted[4];
  size_t count = 0;
  if (r.low > 0) wanted[count++] = r.low - 1;
  if (r.u < n) wanted[count++] = n - 1 - r.u, wanted[count++] = n - 1 - r.l;
  if (r.top > 0) wanted[count++] = n - r.top;
  std::sort(wanted, wanted + count);
  size_t buckets[4];  // the distinct buckets of the wanted positions, ascending
  size_t distinct = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t b = bucket_of(wanted[k]);
    if (distinct == 0 || buckets[distinct - 1] != b) buckets[distinct++] = b;
  }
  const size_t low_bucket = r.low > 0 ? bucket_of(r.low - 1) : 0;
  const size_t top_bucket = r.top > 0 ? bucket_of(n - r.top) : kBuckets;
  const double least_log = vector_log::log_one(least);
  // In point order: the keys below the low bucket, whose logarithms the low
  // segment sums, those above the top bucket, which the top segment sums,
  // and those of the buckets that hold a rank needed.
  uint32_t wanted_buckets[4] = {~0u, ~0u, ~0u, ~0u};
  for (size_t k = 0; k < distinct; ++k) wanted_buckets[k] = static_cast<uint32_t>(buckets[k]);
  // Double-precision flows go to the low and top segments as the flows
  // themselves.
  lists.wanted.resize(n + 1);
  Key* const wanted_keys = lists.wanted.data();
  const uint32_t low_end = r.low > 0 ? static_cast<uint32_t>(low_bucket) : 0;
  const uint32_t top_end = r.top > 0 ? static_cast<uint32_t>(top_bucket) : kBuckets;
  std::vector<double>& values = scratch.values;
  SplitCounts split;
  if constexpr (kSingles) {
    lists.low.resize(n + 1);
    lists.top.resize(n + 1);
    split = split_float_keys(keys, n, low_end, top_end, wanted_buckets, lists.low.data(),
                             lists.top.data(), wanted_keys);
  } else {
    scratch.low_flows.resize(n + 1);
    values.resize(n + 1);
    split = split_double_flows(flows.first(n), simulated, low_end, top_end, wanted_buckets,
                               scratch.low_flows.data(), values.data(), wanted_keys);
  }
  const size_t lows = split.low, tops = split.top, in_wanted = split.wanted;
  // Each wanted bucket's keys, still in point order, in one pass over those
  // of all four (unused ones hold nothing but the slot written beyond the
  // last key).
  std::vector<Key>* const bucket_keys = lists.buckets;
  for (size_t k = 0; k < 4; ++k)
    bucket_keys[k].resize(k < distinct ? start[buckets[k] + 1] - start[buckets[k]] + 1 : 1);
  {
    Key *const out0 = bucket_keys[0].data(), *const out1 = bucket_keys[1].data();
    Key *const out2 = bucket_keys[2].data(), *const out3 = bucket_keys[3].data();
    size_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (size_t i = 0; i < in_wanted; ++i) {
      const Key key = wanted_keys[i];
      const size_t b = K::bucket(key);
      out0[c0] = key;
      out1[c1] = key;
      out2[c2] = key;
      out3[c3] = key;
      c0 += b == wanted_buckets[0];
      c1 += b == wanted_buckets[1];
      c2 += b == wanted_buckets[2];
      c3 += b == wanted_buckets[3];
    }
    const size_t taken[4] = {c0, c1, c2, c3};
    for (size_t k = 0; k < distinct; ++k) bucket_keys[k].resize(taken[k]);
  }
  // The flows and the logarithms first, then each sum on its own.
  if constexpr (kSingles) {
    values.resize(std::max(tops, lows));
    for (size_t i = 0; i < tops; ++i) values[i] = K::value(lists.top[i]);
  }
  Sum top_sum = add_all(Sum{}, values.data(), tops, 0.0), low_spread;
  if (lows > 0 && !std::isnan(least_log)) {
    if constexpr (kSingles) {
      for (size_t i = 0; i < lows; ++i) values[i] = K::value(lists.low[i]);
    } else {
      std::copy_n(scratch.low_flows.data(), lows, values.data());
    }
    logs_in_place(values.data(), lows);
    low_spread = add_all(Sum{}, values.data(), lows, least_log);
  }
  // Within each bucket, the wanted positions in order, each selection
  // leaving the ones before it in place.
  const auto bucket_at = [&](size_t b) -> std::vector<Key>& {
    return bucket_keys[std::find(buckets, buckets + distinct, b) - buckets];
  };
  const auto at = [&](size_t position) {
    const size_t b = bucket_of(position);
    return bucket_at(b)[position - start[b]];
  };
  size_t settled = 0;  // positions below are in place
  for (size_t k = 0; k < count; ++k) {
    const size_t position = wanted[k];
    if (position < settled) continue;
    const size_t b = bucket_of(position);
    std::vector<Key>& bucket = bucket_at(b);
    const size_t from = std::max<size_t>(start[b], settled) - start[b];
    select_key(bucket, from, position - start[b], lists.spare);
    settled = position + 1;
  }

  SeriesRanks result;
  if (r.top > 0) {
    // The replaced flows and those below 1e-6 are the only ones whose order
    // the replacement changes: a top segment above them is the same set.
    const Key least_top = at(n - r.top);
    if (!K::replaced(least_top) && K::value(least_top) > kSmallFlow) {
      const std::vector<Key>& bucket = bucket_at(top_bucket);
      for (size_t i = n - r.top - start[top_bucket]; i < bucket.size(); ++i)
        top_sum.add(K::value(bucket[i]));
      result.top_sum = top_sum.value();
    } else {
      result.top_sum = top_sum_as_they_are(flows, r.top, scratch.values);
    }
  }
  if (r.u < n) {
    result.at_l = K::value(at(n - 1 - r.l));
    result.at_u = K::value(at(n - 1 - r.u));
  }
  if (r.low > 0) {
    // The least flow is in the low segment: where its logarithm is not a
    // number, neither is the segment's spread.
    if (std::isnan(least_log)) {
      result.low_spread = kNaN;
    } else {
      const std::vector<Key>& bucket = bucket_at(low_bucket);
      for (size_t i = 0; i < r.low - start[low_bucket]; ++i)
        low_spread.add(vector_log::log_one(K::value(bucket[i])) - least_log);
      result.low_spread = low_spread.value();
    }
  }
  return result;
}

Ranks ranks_of(size_t n) {
  return {n, rank_count(0.02, n), rank_count(0.2, n), rank_count(0.7, n), rank_count(0.3, n)};
}

// The signatures from what each series gives them.
FlowSignatures signatures_from(const Ranks& ranks, const SeriesRanks& o, const SeriesRanks& s) {
  FlowSignatures result{kNaN, kNaN, kNaN};
  const size_t n = ranks.n;
  // sum(s[i] - o[i]) over the segment is sum(s[i]) - sum(o[i]); each series
  // has its own order.
  if (ranks.top > 0) result.fhv = 100.0 * (s.top_sum - o.top_sum) / o.top_sum;
  if (ranks.u < n) {
    const double observed_slope = std::log(o.at_l) - std::log(o.at_u);
    const double simulated_slope = std::log(s.at_l) - std::log(s.at_u);
    result.fms = 100.0 * (simulated_slope - observed_slope) / (observed_slope + 1e-6);
  }
  if (ranks.low > 0) result.flv = -100.0 * (s.low_spread - o.low_spread) / (o.low_spread + 1e-6);
  return result;
}

template <typename Value>
FlowSignatures signatures_of(std::span<const Value> observed, std::span<const Value> simulated,
                             SignatureScratch& scratch) {
  const size_t n = std::min(observed.size(), simulated.size());
  if (n == 0) return {kNaN, kNaN, kNaN};
  const Ranks ranks = ranks_of(n);
  const SeriesRanks o = rank_series(observed.first(n), false, ranks, scratch);
  const SeriesRanks s = rank_series(simulated.first(n), true, ranks, scratch);
  return signatures_from(ranks, o, s);
}

// The fractions of the pairs below the ranks each window brackets: the low
// segment's last rank and u (next to each other), l, and the top segment's
// last rank.
constexpr double kWindowFractions[3] = {0.3, 0.8, 0.98};
// The fewest sampled pairs a plan takes, and how many standard deviations
// of a sampled rank a window reaches either way.
constexpr size_t kFewestSampled = 128;
constexpr double kWindowReach = 4.0;

// The single nearest kSmallFlow.
const float kSmallSingle = static_cast<float>(kSmallFlow);

// How the pass takes the flows of a value type: keys that order them (a NaN
// 0, below all), the flow a replacement makes, the double each stands for,
// and the number its logarithm is taken of (that double, or a multiple of
// it by the same factor for every flow of a series). Doubles stand for
// themselves; the singles of a location all written with the same few
// decimals (see StreamedSignatures) for the double of their decimal, the
// single nearest 1e-6 for 1e-6.
template <typename Value>
struct PassFlows;

template <>
struct PassFlows<double> {
  using Key = uint64_t;
  static Key key(double v) { return v != v ? 0 : ordered_bits(v); }
  static double flow(Key key) { return key == 0 ? kNaN : from_ordered_bits(key); }
  static double small() { return kSmallFlow; }
  double decoded(double v) const { return v; }
  double scaled(double v) const { return v; }
  Doubles2 scaled(const double* v) const {
    Doubles2 x;
    std::memcpy(&x, v, sizeof x);
    return x;
  }
};

template <>
struct PassFlows<float> {
  using Key = uint32_t;
  int32_t decimals = 0;
  double scale = 1;  // 10^decimals
  static Key key(float v) { return v != v ? 0 : ordered_bits(v); }
  static float flow(Key key) {
    return key == 0 ? std::numeric_limits<float>::quiet_NaN() : from_ordered_bits(key);
  }
  static float small() { return kSmallSingle; }
  double decoded(float v) const { return v == kSmallSingle ? kSmallFlow : scaled(v) / scale; }
  // The decimal's integer; 1e-6 * 10^decimals for the replaced flow.
  double scaled(float v) const {
    return v == kSmallSingle ? kSmallFlow * scale : fixed_significand(v, decimals);
  }
  // Two at a time, as fixed_significand.
  Doubles2 scaled(const float* v) const {
    const Doubles2 q = {static_cast<double>(v[0]), static_cast<double>(v[1])};
    const Doubles2 n = (q * (scale - Doubles2{}) + kRoundToInteger) - kRoundToInteger;
    return select(q == static_cast<double>(kSmallSingle), kSmallFlow * scale - Doubles2{}, n);
  }
};

// The sum of the logarithms of positive normal doubles, as their product:
// the fractions (in [1, 2)) multiplied two lanes at a time, the exponents
// added, the fractions' own exponents taken out before they could overflow.
class LogProduct {
 public:
  // Two factors (1 where a lane takes none).
  void add(Doubles2 factors) {
    const Bits2 bits = reinterpret_cast<Bits2>(factors);
    exponents_ += (bits >> 52) - kBias;
    fractions_ *= reinterpret_cast<Doubles2>((bits & kFraction) | kOne);
    if (++pending_ == kMostPending) take_out();
  }
  double log() {
    take_out();
    const double product = fractions_[0] * fractions_[1];  // below 4
    const double exponent =
        static_cast<double>(static_cast<int64_t>(exponents_[0] + exponents_[1]));
    return exponent * vector_log::kLn2High +
           (vector_log::log_one(product) + exponent * vector_log::kLn2Low);
  }

 private:
  static constexpr uint64_t kBias = 1023;
  static constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
  static constexpr uint64_t kOne = kBias << 52;
  // Products of so many fractions stay below 2^1000.
  static constexpr int kMostPending = 500;
  void take_out() {
    const Bits2 bits = reinterpret_cast<Bits2>(fractions_);
    exponents_ += (bits >> 52) - kBias;
    fractions_ = reinterpret_cast<Doubles2>((bits & kFraction) | kOne);
    pending_ = 0;
  }
  Doubles2 fractions_ = {1.0, 1.0};
  Bits2 exponents_ = {0, 0};
  int pending_ = 0;
};

}  // namespace

// A series' windows in the pass (window k the flows from bounds[2k] to
// bounds[2k + 1], ascending and apart), the count of its flows below, above,
// within and between them (those above and within kept, in point order),
// and for the flows below: the product of their logarithms' numbers each
// times `scale` (1 over `pivot`, the least of the sample's; those equal to
// the pivot only counted), their least, and whether
// one of them is not a number, negative, or one the product cannot take.
// The flows below wait in `low` for the product a few hundred at a time.
template <typename Value>
struct StreamedSignatures<Value>::Series {
  Value bounds[6] = {};
  std::vector<Value> low, top, window[3];
  size_t lows = 0, waiting = 0, tops = 0, gap = 0, in_window[3] = {};
  double pivot = 1, scale = 1, least = std::numeric_limits<double>::infinity();
  size_t at_pivot = 0;  // the flows below equal to the pivot, which take no factor
  bool nan = false, negative = false, untaken = false;
  LogProduct logs;
};

namespace {

// Room in `list` for `more` entries after the first `used` and the one
// written beyond them.
template <typename Value>
void make_room(std::vector<Value>& list, size_t used, size_t more) {
  if (list.size() < used + more + 1) list.resize(std::max(2 * list.size(), used + more + 1));
}

// The set bits of a mask (std::popcount is a library call on the
// machines without the instruction).
int bit_count(uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555u);
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// The lanes of a comparison as bits 0 and up.
[[gnu::always_inline]] inline uint64_t lane_bits(Mask2 mask) {
#if defined(__SSE2__)
  return static_cast<uint64_t>(__builtin_ia32_movmskpd(reinterpret_cast<Doubles2>(mask)));
#else
  return static_cast<uint64_t>((mask[0] & 1) | (mask[1] & 2));
#endif
}
[[gnu::always_inline]] inline uint64_t lane_bits4(Mask4 mask) { return lane_bits(mask); }

// flows[k] for each set bit k of `bits`, in order, appended to `list`.
template <typename Value>
void append_flows(uint64_t bits, const Value* flows, size_t count, std::vector<Value>& list,
                  size_t& used) {
  if (bits == 0) return;
  const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  if (bits == all) {
    make_room(list, used, count);
    std::copy_n(flows, count, list.data() + used);
    used += count;
    return;
  }
  make_room(list, used, static_cast<size_t>(bit_count(bits)));
  Value* const to = list.data();
  size_t at = used;
  for (; bits != 0; bits &= bits - 1) to[at++] = flows[std::countr_zero(bits)];
  used = at;
}

// The bounds flows[from..count) reach, one at a time (see reach_bounds).
template <bool kSimulated, typename Value>
void reach_bounds_from(const Value* flows, size_t from, size_t count, const Value* bound,
                       Value small, Value* replaced, uint64_t* reached) {
  for (size_t i = from; i < count; ++i) {
    const Value q = flows[i];
    const Value v = replaced_flow(q, kSimulated) ? small : q;
    replaced[i] = v;
    for (int b = 0; b < 6; b += 2) {
      reached[b] |= static_cast<uint64_t>(v >= bound[b]) << i;
      reached[b + 1] |= static_cast<uint64_t>(v > bound[b + 1]) << i;
    }
  }
}

// The bounds flows[0..count) reach, after the replacement (into
// `replaced`): bit k of reached[b] is set where flow k is at or above
// bound b (even b, a window's lower bound) or above it (odd b, an upper
// bound). A NaN reaches none.
template <bool kSimulated>
void reach_bounds(const double* flows, size_t count, const double* bound, double* replaced,
                  uint64_t* reached) {
  Doubles2 bounds[6];
  for (int b = 0; b < 6; ++b) bounds[b] = bound[b] - Doubles2{};
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const Doubles2 v = replaced2(flows + i, kSimulated);
    std::memcpy(replaced + i, &v, sizeof v);
    for (int b = 0; b < 6; b += 2) {
      reached[b] |= lane_bits(reinterpret_cast<Mask2>(v >= bounds[b])) << i;
      reached[b + 1] |= lane_bits(reinterpret_cast<Mask2>(v > bounds[b + 1])) << i;
    }
  }
  reach_bounds_from<kSimulated>(flows, i, count, bound, kSmallFlow, replaced, reached);
}

template <bool kSimulated>
void reach_bounds(const float* flows, size_t count, const float* bound, float* replaced,
                  uint64_t* reached) {
  Flows4 bounds[6];
  for (int b = 0; b < 6; ++b) bounds[b] = bound[b] - Flows4{};
  const Flows4 small = kSmallSingle - Flows4{};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Flows4 q;
    std::memcpy(&q, flows + i, sizeof q);
    const Mask4 replace = kSimulated ? q <= 0.0f : q == 0.0f;
    const Flows4 v = reinterpret_cast<Flows4>((reinterpret_cast<Mask4>(small) & replace) |
                                              (reinterpret_cast<Mask4>(q) & ~replace));
    std::memcpy(replaced + i, &v, sizeof v);
    for (int b = 0; b < 6; b += 2) {
      reached[b] |= lane_bits4(reinterpret_cast<Mask4>(v >= bounds[b])) << i;
      reached[b + 1] |= lane_bits4(reinterpret_cast<Mask4>(v > bounds[b + 1])) << i;
    }
  }
  reach_bounds_from<kSimulated>(flows, i, count, bound, kSmallSingle, replaced, reached);
}

template <typename Value>
using Series = typename StreamedSignatures<Value>::Series;

// The flows of the low segment waiting in `series.low` into the product of
// the logarithms.
template <typename Value>
void take_low(Series<Value>& series, const PassFlows<Value>& flows) {
  const Value* const low = series.low.data();
  const size_t count = series.waiting;
  const Doubles2 scale = series.scale - Doubles2{};
  const Doubles2 pivot = series.pivot - Doubles2{};
  LogProduct logs = series.logs;
  const Doubles2 smallest = std::numeric_limits<double>::min() - Doubles2{};
  const Doubles2 largest = std::numeric_limits<double>::max() - Doubles2{};
  const Doubles2 one = 1.0 - Doubles2{};
  Doubles2 least = series.least - Doubles2{};
  Mask2 nan = {}, untaken = {}, at_pivot = {};
  // A flow equal to the pivot takes no factor (it is counted instead), so
  // that the many equal flows of a low segment add no rounding at all. The
  // numbers of singles that stand for their doubles are never subnormal or
  // infinite; a negative flow makes the least negative.
  const auto take = [&](Doubles2 x, Mask2 lanes) {
    nan |= (x != x) & lanes;
    Mask2 taken = lanes;
    if constexpr (!std::is_same_v<Value, float>) {
      const Mask2 normal = (x >= smallest) & (x <= largest);
      untaken |= ~normal & (x >= 0.0) & lanes;
      taken &= normal;
    }
    least = select(x < least, x, least);
    const Mask2 pivotal = (x == pivot) & lanes;
    at_pivot -= pivotal;
    logs.add(select(taken & ~pivotal, x * scale, one));
  };
  size_t i = 0;
  for (; i + 2 <= count; i += 2) take(flows.scaled(low + i), Mask2{-1, -1});
  for (; i < count; ++i) {
    // Both lanes the flow; the second takes no factor.
    const double v = flows.scaled(low[i]);
    take(Doubles2{v, v}, Mask2{-1, 0});
  }
  series.logs = logs;
  series.least = std::min(least[0], least[1]);
  series.at_pivot += static_cast<size_t>(at_pivot[0] + at_pivot[1]);
  series.nan |= (nan[0] | nan[1]) != 0;
  series.negative |= series.least < 0.0;
  series.untaken |= (untaken[0] | untaken[1]) != 0;
  series.waiting = 0;
}

// The flows of the low segment waiting at most before the product takes
// them.
constexpr size_t kMostWaiting = 448;

// Up to 64 flows of a series in the pass, after the replacement, into the
// lists of its windows, in point order; bit k of `pairs` is set where pair
// k counts. The windows are ascending and apart, so a flow's place follows
// from the six bounds it reaches (a NaN reaches none: it is low).
template <bool kSimulated, typename Value>
void add_flows(Series<Value>& series, const PassFlows<Value>& flows, const Value* values,
               uint64_t pairs, size_t count) {
  Value replaced[64];
  uint64_t reached[6] = {};
  reach_bounds<kSimulated>(values, count, series.bounds, replaced, reached);
  const uint64_t low = pairs & ~reached[0];
  series.lows += static_cast<size_t>(bit_count(low));
  append_flows(low, replaced, count, series.low, series.waiting);
  if (series.waiting >= kMostWaiting) take_low(series, flows);
  append_flows(pairs & reached[0] & ~reached[1], replaced, count, series.window[0],
               series.in_window[0]);
  series.gap += static_cast<size_t>(bit_count(pairs & reached[1] & ~reached[2]));
  append_flows(pairs & reached[2] & ~reached[3], replaced, count, series.window[1],
               series.in_window[1]);
  append_flows(pairs & reached[4] & ~reached[5], replaced, count, series.window[2],
               series.in_window[2]);
  append_flows(pairs & reached[5], replaced, count, series.top, series.tops);
}

// One series' windows from its sample; false when they cannot bracket the
// ranks apart.
template <typename Value>
bool plan_series(std::span<const Value> sample, bool simulated, const PassFlows<Value>& flows,
                 std::vector<typename PassFlows<Value>::Key>& keys,
                 std::vector<typename PassFlows<Value>::Key>& spare, Series<Value>& series) {
  using Key = typename PassFlows<Value>::Key;
  const size_t m = sample.size();
  if (m < kFewestSampled) return false;
  keys.resize(m);
  for (size_t i = 0; i < m; ++i)
    keys[i] = flows.key(replaced_flow(sample[i], simulated) ? flows.small() : sample[i]);
  size_t bounds[6];
  for (int k = 0; k < 3; ++k) {
    const double q = kWindowFractions[k];
    const double centre = q * static_cast<double>(m);
    const double reach = kWindowReach * std::sqrt(centre * (1.0 - q)) + 2.0;
    // A window may reach the sample's ends: nothing is then below or above
    // it.
    const double below = std::max(std::floor(centre - reach), 0.0);
    const double above = std::min(std::ceil(centre + reach), static_cast<double>(m - 1));
    bounds[2 * k] = static_cast<size_t>(below);
    bounds[2 * k + 1] = static_cast<size_t>(above);
  }
  for (int b = 1; b < 6; ++b)
    if (bounds[b] <= bounds[b - 1]) return false;
  Key bound_keys[6];
  keys_at_ranks(keys, bounds, 6, bound_keys, spare);
  // Windows of numbers, apart, and a top above every flow the replacement
  // can make or move.
  if (bound_keys[0] == 0) return false;
  for (int b = 1; b < 6; ++b)
    if (bound_keys[b] < bound_keys[b - 1] || (b % 2 == 0 && bound_keys[b] == bound_keys[b - 1]))
      return false;
  if (!(flows.flow(bound_keys[4]) > flows.small())) return false;
  for (int b = 0; b < 6; ++b) series.bounds[b] = flows.flow(bound_keys[b]);
  // The least of the sample divides every number of the product, so that
  // the product's logarithm stays near the spread it gives.
  const double pivot = flows.scaled(*std::min_element(keys.begin(), keys.end()) == 0
                                        ? flows.small()
                                        : flows.flow(*std::min_element(keys.begin(), keys.end())));
  series.pivot = pivot > 0.0 && pivot <= std::numeric_limits<double>::max() ? pivot : 1.0;
  series.scale = 1.0 / series.pivot;
  series.at_pivot = 0;
  series.lows = series.waiting = series.tops = series.gap = 0;
  std::fill_n(series.in_window, 3, size_t{0});
  series.least = std::numeric_limits<double>::infinity();
  series.nan = series.negative = series.untaken = false;
  series.logs = LogProduct{};
  return true;
}

// The doubles of values[0..count) into `to`.
template <typename Value>
void decode_all(const PassFlows<Value>& flows, const Value* values, size_t count, double* to) {
  for (size_t i = 0; i < count; ++i) to[i] = flows.decoded(values[i]);
}

// What one series gives the signatures from its lists; nothing when a
// window missed its rank or the product cannot take a flow of the low
// segment.
template <typename Value>
std::optional<SeriesRanks> finish_series(Series<Value>& series, const Ranks& r,
                                         const PassFlows<Value>& flows, SignatureScratch& scratch) {
  using Key = typename PassFlows<Value>::Key;
  const size_t n = r.n;
  const size_t p_low = r.low - 1, p_u = n - 1 - r.u, p_l = n - 1 - r.l, p_top = n - r.top;
  const size_t below[3] = {series.lows, series.lows + series.in_window[0] + series.gap,
                           n - series.tops - series.in_window[2]};
  const auto inside = [&](int k, size_t position) {
    return below[k] <= position && position < below[k] + series.in_window[k];
  };
  if (!inside(0, p_low) || !inside(0, p_u) || !inside(1, p_l) || !inside(2, p_top))
    return std::nullopt;
  SignatureScratch::KeyLists<Key>& lists = scratch.lists(Key{});
  std::vector<Key>* const keys = lists.buckets;
  for (int k = 0; k < 3; ++k) {
    keys[k].resize(series.in_window[k]);
    for (size_t i = 0; i < series.in_window[k]; ++i) keys[k][i] = flows.key(series.window[k][i]);
  }
  // The keys at the ranks needed, each window's counted once.
  Key window0[2], at_l, at_top;
  const size_t ranks0[2] = {std::min(p_low, p_u) - below[0], std::max(p_low, p_u) - below[0]};
  keys_at_ranks(keys[0], ranks0, 2, window0, lists.spare);
  const Key at_low = p_low < p_u ? window0[0] : window0[1];
  const Key at_u = p_low < p_u ? window0[1] : window0[0];
  const size_t rank_l = p_l - below[1], rank_top = p_top - below[2];
  keys_at_ranks(keys[1], &rank_l, 1, &at_l, lists.spare);
  keys_at_ranks(keys[2], &rank_top, 1, &at_top, lists.spare);

  // The low segment's flows of window 0 join the product: those below the
  // flow at rank low - 1, in point order, then as many of that flow as the
  // segment still takes.
  const size_t in_low = r.low - below[0];
  make_room(series.low, series.waiting, keys[0].size() + in_low);
  const size_t before = series.waiting;
  for (const Key key : keys[0]) {
    series.low[series.waiting] = flows.flow(key);
    series.waiting += key < at_low;
  }
  for (size_t i = series.waiting - before; i < in_low; ++i)
    series.low[series.waiting++] = flows.flow(at_low);
  take_low(series, flows);
  if (series.untaken) return std::nullopt;

  SeriesRanks result;
  std::vector<double>& values = scratch.values;
  values.resize(series.tops);
  decode_all(flows, series.top.data(), series.tops, values.data());
  // Window 2's flows of the top segment: those above the flow at its rank,
  // then as many of that flow as the segment still takes.
  Sum top_sum = add_all(Sum{}, values.data(), series.tops, 0.0);
  size_t above = 0;
  for (const Key key : keys[2]) {
    if (key <= at_top) continue;
    top_sum.add(flows.decoded(flows.flow(key)));
    ++above;
  }
  for (size_t i = above; i < keys[2].size() - rank_top; ++i)
    top_sum.add(flows.decoded(flows.flow(at_top)));
  result.top_sum = top_sum.value();
  result.at_l = flows.decoded(flows.flow(at_l));
  result.at_u = flows.decoded(flows.flow(at_u));
  // sum(ln q - ln least) over the low segment: 0 when its flows are all
  // equal (the greatest of them, at rank low - 1, is the least), else the
  // product's logarithm less r.low times that of the least over the pivot.
  if (series.nan || series.negative) {
    result.low_spread = kNaN;
  } else if (flows.scaled(flows.flow(at_low)) == series.least) {
    result.low_spread = 0.0;
  } else {
    // The flows at the pivot add at_pivot times the logarithm of pivot *
    // scale (a hair from 0) that the product left out; with the pivot the
    // least, that comes off the r.low times taken away.
    const double at_pivot = static_cast<double>(series.at_pivot);
    const double pivot_log = vector_log::log_one(series.pivot * series.scale);
    const double logs = series.logs.log();
    result.low_spread =
        series.least == series.pivot
            ? logs - (static_cast<double>(r.low) - at_pivot) * pivot_log
            : logs + at_pivot * pivot_log -
                  static_cast<double>(r.low) * vector_log::log_one(series.least * series.scale);
  }
  return result;
}

template <typename Value>
PassFlows<Value> pass_flows(int32_t decimals) {
  PassFlows<Value> flows;
  if constexpr (std::is_same_v<Value, float>) {
    flows.decimals = decimals;
    flows.scale = kFixedPowersOfTen[decimals];
  }
  return flows;
}

}  // namespace

FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated,
                               SignatureScratch& scratch) {
  return signatures_of(observed, simulated, scratch);
}

FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated,
                               SignatureScratch& scratch) {
  return signatures_of(observed, simulated, scratch);
}

FlowSignatures flow_signatures(std::span<const float> observed, std::span<const float> simulated) {
  SignatureScratch scratch;
  return signatures_of(observed, simulated, scratch);
}

FlowSignatures flow_signatures(std::span<const double> observed,
                               std::span<const double> simulated) {
  SignatureScratch scratch;
  return signatures_of(observed, simulated, scratch);
}

template <typename Value>
StreamedSignatures<Value>::StreamedSignatures()
    : series_{std::make_unique<Series>(), std::make_unique<Series>()} {}
template <typename Value>
StreamedSignatures<Value>::StreamedSignatures(StreamedSignatures&&) noexcept = default;
template <typename Value>
StreamedSignatures<Value>::~StreamedSignatures() = default;

template <typename Value>
bool StreamedSignatures<Value>::plan(std::span<const Value> observed_sample,
                                     std::span<const Value> simulated_sample, int32_t decimals,
                                     SignatureScratch& scratch) {
  n_ = 0;
  decimals_ = decimals;
  const PassFlows<Value> flows = pass_flows<Value>(decimals);
  auto& lists = scratch.lists(typename PassFlows<Value>::Key{});
  planned_ = plan_series(observed_sample, false, flows, lists.keys, lists.spare, *series_[0]) &&
             plan_series(simulated_sample, true, flows, lists.keys, lists.spare, *series_[1]);
  return planned_;
}

template <typename Value>
void StreamedSignatures<Value>::add(const Value* observed, const Value* simulated, uint64_t pairs,
                                    size_t count) {
  const PassFlows<Value> flows = pass_flows<Value>(decimals_);
  add_flows<false>(*series_[0], flows, observed, pairs, count);
  add_flows<true>(*series_[1], flows, simulated, pairs, count);
  n_ += static_cast<size_t>(bit_count(pairs));
}

template <typename Value>
std::optional<FlowSignatures> StreamedSignatures<Value>::finish(SignatureScratch& scratch) {
  if (!planned_) return std::nullopt;
  const Ranks ranks = ranks_of(n_);
  if (ranks.low == 0 || ranks.top == 0 || ranks.u >= n_) return std::nullopt;
  const PassFlows<Value> flows = pass_flows<Value>(decimals_);
  const std::optional<SeriesRanks> o = finish_series(*series_[0], ranks, flows, scratch);
  if (!o) return std::nullopt;
  const std::optional<SeriesRanks> s = finish_series(*series_[1], ranks, flows, scratch);
  if (!s) return std::nullopt;
  return signatures_from(ranks, *o, *s);
}

template class StreamedSignatures<float>;
template class StreamedSignatures<double>;

}  // namespace vetra
