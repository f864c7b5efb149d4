#include "html/figure_series.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace vetra {

namespace {

bool is_finite(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

typedef uint32_t Bits4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats4 __attribute__((vector_size(16)));

Floats4 load4(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
Floats4 select(Ints4 mask, Floats4 yes, Floats4 no) {
  return reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(yes) & mask) |
                                   (reinterpret_cast<Ints4>(no) & ~mask));
}
Ints4 select(Ints4 mask, Ints4 yes, Ints4 no) { return (yes & mask) | (no & ~mask); }
Floats4 absolute(Floats4 v) {
  return reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(v) & 0x7FFFFFFF);
}

}  // namespace

namespace {

// The least and the greatest of a column's values, and where each first
// comes. The comparisons fail for NaN, so gaps are passed over; the
// selects compile to conditional moves.
struct ColumnTracker {
  float low = std::numeric_limits<float>::infinity(), high = -low;
  size_t low_at = 0, high_at = 0;
  void add(float x, size_t k) {
    const bool lower = x<low, higher = x> high;
    low = lower ? x : low;
    low_at = lower ? k : low_at;
    high = higher ? x : high;
    high_at = higher ? k : high_at;
  }
  ColumnExtent extent() const {
    ColumnExtent extent;
    extent.present = low <= high;
    if (!extent.present) return extent;
    const bool low_first = low_at <= high_at;
    extent.first = low_first ? low : high;
    extent.second = low_first ? high : low;
    return extent;
  }
};

template <bool kPositiveOnly>
std::vector<ColumnExtent> column_extents(std::span<const float> values, int32_t columns) {
  const size_t size = values.size();
  const size_t count = std::min(size, static_cast<size_t>(std::max(columns, 1)));
  std::vector<ColumnExtent> extents(count);
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  const float* const v = values.data();
  // One pass per column.
  for (size_t c = 0; c < count; ++c) {
    ColumnTracker column;
    for (size_t k = c * size / count; k < (c + 1) * size / count; ++k)
      column.add(kPositiveOnly ? (v[k] > 0.0f ? v[k] : kGap) : v[k], k);
    extents[c] = column.extent();
  }
  return extents;
}

}  // namespace

std::vector<ColumnExtent> min_max_columns(std::span<const float> values, int32_t columns) {
  return column_extents<false>(values, columns);
}

std::vector<ColumnExtent> positive_min_max_columns(std::span<const float> values, int32_t columns) {
  return column_extents<true>(values, columns);
}

std::vector<ColumnExtent> running_sum_columns(std::span<const float> line, int32_t columns,
                                              double& total) {
  const size_t size = line.size();
  const size_t count = std::min(size, static_cast<size_t>(std::max(columns, 1)));
  std::vector<ColumnExtent> extents(count);
  double sum = 0.0;
  for (size_t c = 0; c < count; ++c) {
    const size_t begin = c * size / count;
    const size_t end = (c + 1) * size / count;
    const auto flow_at = [&](size_t k) {
      return is_finite(line[k]) ? static_cast<double>(line[k]) : 0.0;
    };
    // Of flows that are not negative the sums only grow: the first and the
    // last sum of the column are its extremes. Otherwise their least and
    // greatest, in the order they come, from the sum before the column.
    const double before = sum;
    bool falls = false;
    for (size_t k = begin; k < end; ++k) {
      const double flow = flow_at(k);
      falls |= flow < 0.0;
      sum += flow;
    }
    if (!falls) {
      const float first = static_cast<float>(before + flow_at(begin));
      extents[c] = {first, static_cast<float>(sum), true};
      continue;
    }
    ColumnTracker column;
    double again = before;
    for (size_t k = begin; k < end; ++k) {
      again += flow_at(k);
      column.add(static_cast<float>(again), k);
    }
    extents[c] = column.extent();
  }
  total = sum;
  return extents;
}

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The least and the greatest of the values a column has seen, four lanes
// of them. The comparisons fail for NaN, so gaps are passed over (and each
// lane keeps the first of equal values); where each first comes is found
// afterwards, by extent_in.
struct LaneExtremes {
  Floats4 low, high;
  void reset() {
    low = kInfinity - Floats4{};
    high = -kInfinity - Floats4{};
  }
  void add(Floats4 x) {
    low = x < low ? x : low;
    high = x > high ? x : high;
  }
  float least() const {
    const float a = low[0] < low[1] ? low[0] : low[1], b = low[2] < low[3] ? low[2] : low[3];
    return a < b ? a : b;
  }
  float greatest() const {
    const float a = high[0] > high[1] ? high[0] : high[1];
    const float b = high[2] > high[3] ? high[2] : high[3];
    return a > b ? a : b;
  }
};

// Whether any lane of a mask is set.
inline bool any(Ints4 mask) {
  typedef uint64_t Halves __attribute__((vector_size(16)));
  const Halves halves = reinterpret_cast<Halves>(mask);
  return (halves[0] | halves[1]) != 0;
}

// The extent of values [begin, end) of `v` whose least value is `low` and
// greatest `high` (among those a column takes), as ColumnTracker has it:
// the first of each, in the order they come. Values that compare equal
// have the same bits but for the two zeros, so the look for the first of
// each stops at the first of either unless the other is a zero.
ColumnExtent extent_in(const float* v, size_t begin, size_t end, float low, float high) {
  ColumnExtent extent;
  extent.present = low <= high;
  if (!extent.present) return extent;
  constexpr size_t kNone = SIZE_MAX;
  size_t low_at = kNone, high_at = kNone;
  size_t k = begin;
  // Four at a time up to the first that is either.
  for (; k + 4 <= end; k += 4) {
    const Floats4 x = load4(v + k);
    if (any((x == low) | (x == high))) break;
  }
  for (; k < end; ++k) {
    const float x = v[k];
    if (!(x == low || x == high)) continue;
    if (x == low && low_at == kNone) low_at = k;
    if (x == high && high_at == kNone) high_at = k;
    if ((low_at != kNone || low != 0.0f) && (high_at != kNone || high != 0.0f)) break;
  }
  const float least = low_at != kNone ? v[low_at] : low;
  const float greatest = high_at != kNone ? v[high_at] : high;
  const bool low_first = low_at <= high_at;
  extent.first = low_first ? least : greatest;
  extent.second = low_first ? greatest : least;
  return extent;
}

// Columns one after another taken as one, where every value is above 0
// (the positive column of the values is then theirs): the least and the
// greatest value, the first of each, from the extents of the columns.
struct MergedColumns {
  bool present = false, positive = true;
  float low = 0.0f, high = 0.0f;
  size_t low_column = 0, high_column = 0;
  bool low_first = true;  // in the column of both, when it is one
  void clear() { *this = MergedColumns{}; }
  void add(const ColumnExtent& column, size_t c) {
    if (!column.present) return;
    const bool first_low = !(column.second < column.first);
    const float low_value = first_low ? column.first : column.second;
    const float high_value = first_low ? column.second : column.first;
    positive = positive && low_value > 0.0f;
    if (!present || low_value < low) low = low_value, low_column = c, low_first = first_low;
    if (!present || high_value > high) high = high_value, high_column = c, low_first = first_low;
    present = true;
  }
  ColumnExtent extent() const {
    if (!present) return {};
    const bool first = low_column == high_column ? low_first : low_column < high_column;
    return {first ? low : high, first ? high : low, true};
  }
};

// One line's part of the pass of line_columns.
struct LineState {
  LineState(const float* values, LineColumns* columns) : v(values), out(columns) {
    all.reset();
    positive.reset();
  }
  const float* v;
  LineColumns* out;
  LaneExtremes all, positive;
  // The running sum, the sum before the present column of sums, and
  // whether a value of that column is below 0 (the sums may fall).
  double sum = 0.0, before = 0.0;
  Ints4 falls{};
  // The positive column so far made of whole columns of the line, while
  // every value in them is above 0: then it is theirs, and needs no look.
  MergedColumns merged;
};

// What a pass over a span of values changes of a line's state: held in
// registers while it goes on.
struct Taking {
  LaneExtremes all, positive;
  Ints4 falls;
  double sum;
  const float* v;
};

// The part of four values of a line in its columns and sums. The lanes
// past `count` are NaN, which no comparison takes and the sum leaves out.
template <bool kAll>
inline void take_four_values(Taking& line, Floats4 x, size_t count) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  line.all.add(x);
  line.positive.add(x > 0.0f ? x : kGap - Floats4{});
  line.falls |= x < 0.0f;
  // The flows summed one after another in double, a gap or a value not
  // finite as 0 (the AND of the mask), as running_sum_columns has it.
  const Floats4 flows =
      reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(x) & (absolute(x) <= kMax));
  double sum = line.sum;
  if constexpr (kAll) {
    sum += static_cast<double>(flows[0]);
    sum += static_cast<double>(flows[1]);
    sum += static_cast<double>(flows[2]);
    sum += static_cast<double>(flows[3]);
  } else {
    for (size_t j = 0; j < count; ++j) sum += static_cast<double>(flows[j]);
  }
  line.sum = sum;
}

// Values [from, to) of the lines, four at a time, the lines side by side
// (their sums are chains of additions of their own, which then overlap).
template <size_t kLines>
void take_values(std::array<LineState, kLines>& lines, size_t from, size_t to) {
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  Taking state[kLines];
  for (size_t l = 0; l < kLines; ++l)
    state[l] = {lines[l].all, lines[l].positive, lines[l].falls, lines[l].sum, lines[l].v};
  size_t k = from;
  for (; k + 4 <= to; k += 4)
    for (size_t l = 0; l < kLines; ++l) take_four_values<true>(state[l], load4(state[l].v + k), 4);
  if (k < to)
    for (size_t l = 0; l < kLines; ++l) {
      Floats4 x = kGap - Floats4{};
      for (size_t j = 0; j < to - k; ++j) x[j] = state[l].v[k + j];
      take_four_values<false>(state[l], x, to - k);
    }
  for (size_t l = 0; l < kLines; ++l) {
    lines[l].all = state[l].all;
    lines[l].positive = state[l].positive;
    lines[l].falls = state[l].falls;
    lines[l].sum = state[l].sum;
  }
}

// The column of running sums [begin, end) of a line whose flows may fall
// in it: its least and greatest sum, summed again from the sum before it.
ColumnExtent falling_sums(const float* line, size_t begin, size_t end, double before) {
  ColumnTracker column;
  double again = before;
  for (size_t k = begin; k < end; ++k) {
    again += is_finite(line[k]) ? static_cast<double>(line[k]) : 0.0;
    column.add(static_cast<float>(again), k);
  }
  return column.extent();
}

// The least and the greatest positive finite value from the positive
// columns; when one of them holds an infinity, from the values.
void positive_flows(std::span<const float> line, LineColumns& out) {
  float least = kInfinity, greatest = 0.0f;
  for (const ColumnExtent& column : out.positive) {
    if (!column.present) continue;
    const float low = std::min(column.first, column.second);
    const float high = std::max(column.first, column.second);
    if (high == kInfinity) {
      const PositiveRange range = positive_range(line);
      out.least_positive = range.least;
      out.greatest_positive = range.greatest;
      return;
    }
    least = std::min(least, low);
    greatest = std::max(greatest, high);
  }
  out.least_positive = std::bit_cast<uint32_t>(least);
  out.greatest_positive = std::bit_cast<uint32_t>(greatest);
}

template <size_t kLines>
void columns_of(std::array<LineState, kLines>& lines, size_t size, ColumnCounts counts) {
  const auto count_of = [&](int32_t columns) {
    return std::min(size, static_cast<size_t>(std::max(columns, 1)));
  };
  const size_t wide = count_of(counts.wide), narrow = count_of(counts.positive),
               sums = count_of(counts.sums);
  for (LineState& line : lines) {
    line.out->wide.resize(wide);
    line.out->positive.resize(narrow);
    line.out->sums.resize(sums);
  }
  // Every column of each kind starts where the one before it ends: the
  // values go in spans between the ends of any kind. No value, no column.
  size_t w = 0, p = 0, s = 0;
  size_t wide_begin = 0, narrow_begin = 0, sums_begin = 0;
  size_t wide_end = size / std::max<size_t>(wide, 1),
         narrow_end = size / std::max<size_t>(narrow, 1),
         sums_end = size / std::max<size_t>(sums, 1);
  size_t merged_from = 0;  // where the whole columns of the positive column start
  for (size_t k = 0; k < size;) {
    if (k == sums_begin)
      for (LineState& line : lines) {
        line.before = line.sum;
        line.falls = Ints4{};
      }
    const size_t to = std::min({wide_end, narrow_end, sums_end});
    take_values(lines, k, to);
    k = to;
    const bool wide_ends = k == wide_end;
    if (wide_ends) {
      for (LineState& line : lines) {
        const ColumnExtent extent =
            extent_in(line.v, wide_begin, wide_end, line.all.least(), line.all.greatest());
        line.out->wide[w] = extent;
        line.merged.add(extent, w);
        line.all.reset();
      }
      ++w;
      wide_begin = wide_end;
      wide_end = (w + 1) * size / wide;
    }
    if (k == narrow_end) {
      // Made of whole columns of values above 0: the columns' extremes.
      const bool whole = wide_ends && merged_from == narrow_begin;
      for (LineState& line : lines) {
        line.out->positive[p] = whole && line.merged.positive
                                    ? line.merged.extent()
                                    : extent_in(line.v, narrow_begin, narrow_end,
                                                line.positive.least(), line.positive.greatest());
        line.positive.reset();
      }
      ++p;
      narrow_begin = narrow_end;
      narrow_end = (p + 1) * size / narrow;
    }
    if (wide_ends && k == narrow_begin) {
      merged_from = k;
      for (LineState& line : lines) line.merged.clear();
    }
    if (k == sums_end) {
      for (LineState& line : lines) {
        if (any(line.falls)) {
          line.out->sums[s] = falling_sums(line.v, sums_begin, sums_end, line.before);
          continue;
        }
        // Of flows that are not negative the sums only grow: the first and
        // the last sum of the column are its extremes.
        const float flow = line.v[sums_begin];
        const float first =
            static_cast<float>(line.before + (is_finite(flow) ? static_cast<double>(flow) : 0.0));
        line.out->sums[s] = {first, static_cast<float>(line.sum), true};
      }
      ++s;
      sums_begin = sums_end;
      sums_end = (s + 1) * size / sums;
    }
  }
  for (LineState& line : lines) {
    line.out->total = line.sum;
    positive_flows({line.v, size}, *line.out);
  }
}

}  // namespace

size_t first_extreme_at(std::span<const float> line, std::span<const ColumnExtent> columns,
                        bool greatest, bool pseudo_log) {
  const size_t size = line.size(), count = columns.size();
  const auto key = [&](float v) { return pseudo_log ? pseudo_log2(v) : v; };
  size_t best_column = count;
  float best = 0.0f;
  for (size_t c = 0; c < count; ++c) {
    const ColumnExtent& column = columns[c];
    if (!column.present) continue;
    const float low = column.first < column.second ? column.first : column.second;
    const float high = column.first > column.second ? column.first : column.second;
    const float value = key(greatest ? high : low);
    if (best_column == count || (greatest ? value > best : value < best)) {
      best = value;
      best_column = c;
    }
  }
  if (best_column == count) return size;
  for (size_t k = best_column * size / count; k < (best_column + 1) * size / count; ++k)
    if (key(line[k]) == best) return k;
  return size;
}

void line_columns(std::span<const float> line, ColumnCounts counts, LineColumns& out) {
  std::array<LineState, 1> lines = {LineState(line.data(), &out)};
  columns_of(lines, line.size(), counts);
}

void line_columns(std::span<const float> first, std::span<const float> second, ColumnCounts counts,
                  LineColumns& first_out, LineColumns& second_out) {
  if (first.size() != second.size()) {
    line_columns(first, counts, first_out);
    line_columns(second, counts, second_out);
    return;
  }
  std::array<LineState, 2> lines = {LineState(first.data(), &first_out),
                                    LineState(second.data(), &second_out)};
  columns_of(lines, first.size(), counts);
}

namespace {

// pseudo_log2 without the test: of a positive finite float.
inline float pseudo_log2_of_positive(uint32_t bits) {
  return static_cast<float>(static_cast<int32_t>(bits >> 23) - 127) +
         static_cast<float>(bits & 0x7FFFFFu) * 0x1p-23f;
}

}  // namespace

float pseudo_log2(float v) {
  if (!(v > 0.0f) || !is_finite(v)) return std::numeric_limits<float>::quiet_NaN();
  // A subnormal has exponent field 0: its fraction still orders it, below
  // every normal value.
  return pseudo_log2_of_positive(std::bit_cast<uint32_t>(v));
}

double from_pseudo_log2(float y) {
  const double exponent = std::floor(static_cast<double>(y));
  return std::ldexp(1.0 + (static_cast<double>(y) - exponent), static_cast<int>(exponent));
}

PseudoLogRange pseudo_log2_of(std::span<const float> values, std::vector<float>& out) {
  out.resize(values.size());
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
  const size_t size = values.size();
  const float* const v = values.data();
  float* const y = out.data();
  // Four at a time, each lane as the one-by-one loop below: the same
  // roundings, and the least and greatest do not depend on the order.
  Floats4 lows = kInf - Floats4{}, highs = -kInf - Floats4{};
  size_t k = 0;
  for (; k + 4 <= size; k += 4) {
    Bits4 bits;
    std::memcpy(&bits, v + k, sizeof bits);
    const Ints4 positive = bits - 1u < 0x7F7FFFFFu;
    const Floats4 log =
        __builtin_convertvector(reinterpret_cast<Ints4>(bits >> 23) - 127, Floats4) +
        __builtin_convertvector(reinterpret_cast<Ints4>(bits & 0x7FFFFFu), Floats4) * 0x1p-23f;
    const Ints4 gap = reinterpret_cast<Ints4>(kGap - Floats4{});
    const Floats4 drawn =
        reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(log) & positive) | (gap & ~positive));
    std::memcpy(y + k, &drawn, sizeof drawn);
    const Ints4 lower = positive & (log < lows), higher = positive & (log > highs);
    lows = reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(log) & lower) |
                                     (reinterpret_cast<Ints4>(lows) & ~lower));
    highs = reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(log) & higher) |
                                      (reinterpret_cast<Ints4>(highs) & ~higher));
  }
  float low = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
  float high = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
  // Selects, no branches: a positive finite float's bits lie between those
  // of the least subnormal and of the greatest finite value.
  for (; k < size; ++k) {
    const uint32_t bits = std::bit_cast<uint32_t>(v[k]);
    const bool positive = bits - 1u < 0x7F7FFFFFu;
    const float log = pseudo_log2_of_positive(bits);
    y[k] = positive ? log : kGap;
    low = positive && log < low ? log : low;
    high = positive && log > high ? log : high;
  }
  return {low, high, !(low <= high)};
}

namespace {

// The cell of a pair on a grid of cells x cells over [low, high] both ways;
// a value outside the range is in the cell at its edge.
struct ScatterGrid {
  ScatterGrid(double low, double high, int32_t cells)
      : scale(high - low > 0 && std::isfinite(high - low) ? static_cast<float>(cells / (high - low))
                                                          : 0.0f),
        origin(static_cast<float>(low)),
        last_cell(static_cast<float>(cells - 1)),
        cells(cells) {}
  // A value that is NaN (of a pair that is not drawn, or a range of none)
  // is in the first cell: no conversion is ever of a NaN.
  int32_t cell_of(float o, float s) const {
    const float x = std::min(std::max(0.0f, (o - origin) * scale), last_cell);
    const float y = std::min(std::max(0.0f, (s - origin) * scale), last_cell);
    return static_cast<int32_t>(y) * cells + static_cast<int32_t>(x);
  }
  // The same of four pairs, a lane each (std::max and std::min as selects).
  Ints4 cells_of(Floats4 o, Floats4 s) const {
    const auto clamp = [&](Floats4 v) {
      v = (v - origin) * scale;
      v = select(v >= 0.0f, v, 0.0f - Floats4{});
      return select(last_cell < v, last_cell - Floats4{}, v);
    };
    return __builtin_convertvector(clamp(s), Ints4) * cells +
           __builtin_convertvector(clamp(o), Ints4);
  }
  const float scale, origin, last_cell;
  const int32_t cells;
};

// The first pair holding each extreme (least and greatest observed, least
// and greatest simulated) among the pairs with both values finite, and
// whether it was kept in its cell.
struct ScatterExtremes {
  size_t at[4];
  bool kept_at[4] = {false, false, false, false};

  // Four lanes, each the first of its extremes among the pairs k with
  // k % 4 its lane (strict comparisons keep the first); then the first
  // among the lanes that hold the extreme.
  ScatterExtremes(std::span<const float> observed, std::span<const float> simulated, size_t size,
                  const uint32_t* kept, size_t kept_count)
      : at{size, size, size, size} {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    Floats4 least_o = kInf - Floats4{}, greatest_o = -kInf - Floats4{};
    Floats4 least_s = kInf - Floats4{}, greatest_s = -kInf - Floats4{};
    Ints4 where[4] = {-1 - Ints4{}, -1 - Ints4{}, -1 - Ints4{}, -1 - Ints4{}};
    Ints4 lanes = {0, 1, 2, 3};
    size_t k = 0;
    for (; k + 4 <= size; k += 4, lanes += 4) {
      const Floats4 o = load4(observed.data() + k), s = load4(simulated.data() + k);
      const Ints4 finite = (absolute(o) <= kMax) & (absolute(s) <= kMax);
      const Ints4 lower_o = finite & (o < least_o), higher_o = finite & (o > greatest_o);
      const Ints4 lower_s = finite & (s < least_s), higher_s = finite & (s > greatest_s);
      least_o = select(lower_o, o, least_o);
      greatest_o = select(higher_o, o, greatest_o);
      least_s = select(lower_s, s, least_s);
      greatest_s = select(higher_s, s, greatest_s);
      where[0] = (lanes & lower_o) | (where[0] & ~lower_o);
      where[1] = (lanes & higher_o) | (where[1] & ~higher_o);
      where[2] = (lanes & lower_s) | (where[2] & ~lower_s);
      where[3] = (lanes & higher_s) | (where[3] & ~higher_s);
    }
    float value[4] = {kInf, -kInf, kInf, -kInf};
    const Floats4* const lane_values[4] = {&least_o, &greatest_o, &least_s, &greatest_s};
    for (int e = 0; e < 4; ++e)
      for (int j = 0; j < 4; ++j) {
        if (where[e][j] < 0) continue;
        const float v = (*lane_values[e])[j];
        const size_t index = static_cast<size_t>(where[e][j]);
        const bool better = e % 2 == 0 ? v < value[e] : v > value[e];
        if (better || (v == value[e] && index < at[e])) value[e] = v, at[e] = index;
      }
    // The pairs after the last four, one by one.
    for (; k < size; ++k) {
      const float o = observed[k], s = simulated[k];
      if (!(is_finite(o) && is_finite(s))) continue;
      if (o < value[0]) value[0] = o, at[0] = k;
      if (o > value[1]) value[1] = o, at[1] = k;
      if (s < value[2]) value[2] = s, at[2] = k;
      if (s > value[3]) value[3] = s, at[3] = k;
    }
    find_kept(size, kept, kept_count);
  }
  // The extremes at places known already.
  ScatterExtremes(const size_t (&places)[4], size_t size, const uint32_t* kept, size_t kept_count)
      : at{places[0], places[1], places[2], places[3]} {
    find_kept(size, kept, kept_count);
  }
  void find_kept(size_t size, const uint32_t* kept, size_t kept_count) {
    for (int e = 0; e < 4; ++e)
      kept_at[e] =
          at[e] < size && std::binary_search(kept, kept + kept_count, static_cast<uint32_t>(at[e]));
  }
  // Adds each pair holding an extreme that another pair came before in its
  // cell, once (pair_at(k) the pair k as the plot has it); the number of
  // points then.
  template <typename PairAt>
  size_t add_to(PairPoint* points, size_t kept, size_t none, PairAt pair_at) const {
    size_t added[4] = {none, none, none, none};
    for (int e = 0; e < 4; ++e) {
      const size_t k = at[e];
      if (kept_at[e]) continue;
      if (std::find(added, added + e, k) != added + e) continue;
      added[e] = k;
      points[kept++] = pair_at(k);
    }
    return kept;
  }
};

// pseudo_log2 of four values, as pseudo_log2_of has them where a value is
// positive and finite (`positive`); elsewhere a finite value of no meaning.
inline Floats4 pseudo_logs(Floats4 values, Ints4& positive) {
  const Bits4 bits = reinterpret_cast<Bits4>(values);
  positive = bits - 1u < 0x7F7FFFFFu;
  return __builtin_convertvector(reinterpret_cast<Ints4>(bits >> 23) - 127, Floats4) +
         __builtin_convertvector(reinterpret_cast<Ints4>(bits & 0x7FFFFFu), Floats4) * 0x1p-23f;
}

}  // namespace

const ThinnedScatter& ScatterThinner::keep_every_pair(std::span<const float> observed,
                                                      std::span<const float> simulated) {
  const size_t size = std::min(observed.size(), simulated.size());
  PairPoint* const points = points_.at_least(size);
  size_t kept = 0;
  for (size_t k = 0; k < size; ++k)
    if (is_finite(observed[k]) && is_finite(simulated[k]))
      points[kept++] = {observed[k], simulated[k]};
  result_.points = std::span<const PairPoint>(points, kept);
  result_.finite_pairs = static_cast<int32_t>(kept);
  return result_;
}

const ThinnedScatter& ScatterThinner::thin(std::span<const float> observed,
                                           std::span<const float> simulated, double low,
                                           double high, int32_t cells, size_t give_up_above) {
  ThinnedScatter& result = result_;
  result.points = {};
  result.finite_pairs = 0;
  result.gave_up = false;
  if (cells < 1) return keep_every_pair(observed, simulated);
  const size_t size = std::min(observed.size(), simulated.size());
  const ScatterGrid grid(low, high, cells);
  const size_t cell_count = static_cast<size_t>(cells) * cells;
  // A byte per cell, set when a pair is kept there: a grid of 130 x 130
  // cells is 17 kB, cleared in a moment and held in the first-level cache,
  // and a cell is looked at with one load.
  if (taken_.size() < cell_count) taken_.resize(cell_count);
  std::fill(taken_.begin(), taken_.begin() + static_cast<ptrdiff_t>(cell_count), uint8_t{0});
  uint8_t* const taken = taken_.data();
  // Room for every pair and the four extremes after them.
  PairPoint* const points = points_.at_least(size + 4);
  uint32_t* const kept_at = kept_at_.at_least(size + 4);
  // One pass: the first pair of each cell is kept. Four pairs at a time
  // whether both values are finite and the cells, then the cells one by
  // one in order.
  constexpr float kMax = std::numeric_limits<float>::max();
  size_t kept = 0;
  int32_t finite_pairs = 0;
  const auto take = [&](size_t k, int32_t cell) {
    ++finite_pairs;
    // Most cells hold a pair already once the first few are kept: the
    // branch is then foreseen, and the grid is written only when it gains
    // a pair.
    if (taken[cell] != 0) [[likely]]
      return true;
    taken[cell] = 1;
    points[kept] = {observed[k], simulated[k]};
    kept_at[kept] = static_cast<uint32_t>(k);
    return ++kept <= give_up_above;
  };
  size_t k = 0;
  for (; k + 4 <= size; k += 4) {
    const Floats4 o = load4(observed.data() + k), s = load4(simulated.data() + k);
    const Ints4 finite = (absolute(o) <= kMax) & (absolute(s) <= kMax);
    const Ints4 cell = grid.cells_of(o, s);
    for (int j = 0; j < 4; ++j)
      if (finite[j] && !take(k + j, cell[j])) [[unlikely]] {
        result.gave_up = true;
        return result;
      }
  }
  for (; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    if (!(is_finite(o) && is_finite(s))) continue;
    if (!take(k, grid.cell_of(o, s))) [[unlikely]] {
      result.gave_up = true;
      return result;
    }
  }
  result.finite_pairs = finite_pairs;
  if (finite_pairs == 0) return result;
  const ScatterExtremes extremes(observed, simulated, size, kept_at, kept);
  kept = extremes.add_to(points, kept, size, [&](size_t at) {
    return PairPoint{observed[at], simulated[at]};
  });
  result.points = std::span<const PairPoint>(points, kept);
  return result;
}

void ScatterThinner::clear_grid(int32_t cells, size_t size) {
  const size_t cell_count = static_cast<size_t>(cells) * cells;
  // One cell more, always taken: where the pairs that are not drawn go.
  if (taken_.size() < cell_count + 1) taken_.resize(cell_count + 1);
  std::fill(taken_.begin(), taken_.begin() + static_cast<ptrdiff_t>(cell_count), uint8_t{0});
  taken_[cell_count] = 1;
  points_.at_least(size + 4);
  kept_at_.at_least(size + 4);
  result_.points = {};
  result_.finite_pairs = 0;
  result_.gave_up = false;
}

void ScatterThinner::thin_with_log(ScatterThinner& log, std::span<const float> observed,
                                   std::span<const float> simulated, double low, double high,
                                   double log_low, double log_high, int32_t cells,
                                   const size_t (*extremes)[4], const size_t (*log_extremes)[4]) {
  const size_t size = std::min(observed.size(), simulated.size());
  cells = std::max(cells, 1);
  clear_grid(cells, size);
  log.clear_grid(cells, size);
  const ScatterGrid grid(low, high, cells), log_grid(log_low, log_high, cells);
  const int32_t none = cells * cells;  // the cell always taken
  uint8_t* const taken = taken_.data();
  uint8_t* const log_taken = log.taken_.data();
  PairPoint* const points = points_.data();
  PairPoint* const log_points = log.points_.data();
  uint32_t* const kept_at = kept_at_.data();
  uint32_t* const log_kept_at = log.kept_at_.data();
  size_t kept = 0, log_kept = 0;
  // The first pair of each cell is kept. Most cells hold a pair already
  // once the first few are kept: the branch is then foreseen, and the grid
  // is written only when it gains a pair.
  const auto take = [](uint8_t* taken, int32_t cell, PairPoint pair, uint32_t k, PairPoint* points,
                       uint32_t* kept_at, size_t& kept) {
    if (taken[cell] != 0) [[likely]]
      return;
    taken[cell] = 1;
    points[kept] = pair;
    kept_at[kept] = k;
    ++kept;
  };
  constexpr float kMax = std::numeric_limits<float>::max();
  Ints4 finite_pairs{}, log_pairs{};
  size_t k = 0;
  for (; k + 4 <= size; k += 4) {
    const Floats4 o = load4(observed.data() + k), s = load4(simulated.data() + k);
    const Ints4 finite = (absolute(o) <= kMax) & (absolute(s) <= kMax);
    // A pair not finite has no cell: its values are made 0 first.
    const Ints4 cell =
        select(finite,
               grid.cells_of(reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(o) & finite),
                             reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(s) & finite)),
               none - Ints4{});
    Ints4 o_positive, s_positive;
    const Floats4 log_o = pseudo_logs(o, o_positive), log_s = pseudo_logs(s, s_positive);
    const Ints4 positive = o_positive & s_positive;
    const Ints4 log_cell = select(positive, log_grid.cells_of(log_o, log_s), none - Ints4{});
    finite_pairs -= finite;
    log_pairs -= positive;
    for (int j = 0; j < 4; ++j) {
      const uint32_t at = static_cast<uint32_t>(k + j);
      take(taken, cell[j], {o[j], s[j]}, at, points, kept_at, kept);
      take(log_taken, log_cell[j], {log_o[j], log_s[j]}, at, log_points, log_kept_at, log_kept);
    }
  }
  int32_t finite_count = finite_pairs[0] + finite_pairs[1] + finite_pairs[2] + finite_pairs[3];
  int32_t log_count = log_pairs[0] + log_pairs[1] + log_pairs[2] + log_pairs[3];
  for (; k < size; ++k) {
    const float o = observed[k], s = simulated[k];
    const uint32_t at = static_cast<uint32_t>(k);
    if (is_finite(o) && is_finite(s)) {
      ++finite_count;
      take(taken, grid.cell_of(o, s), {o, s}, at, points, kept_at, kept);
    }
    const float log_o = pseudo_log2(o), log_s = pseudo_log2(s);
    if (log_o == log_o && log_s == log_s) {
      ++log_count;
      take(log_taken, log_grid.cell_of(log_o, log_s), {log_o, log_s}, at, log_points, log_kept_at,
           log_kept);
    }
  }
  // Then the extremes, looked for where they are not known.
  result_.finite_pairs = finite_count;
  if (finite_count > 0) {
    const ScatterExtremes found = extremes != nullptr
                                      ? ScatterExtremes(*extremes, size, kept_at, kept)
                                      : ScatterExtremes(observed, simulated, size, kept_at, kept);
    kept = found.add_to(points, kept, size, [&](size_t at) {
      return PairPoint{observed[at], simulated[at]};
    });
    result_.points = std::span<const PairPoint>(points, kept);
  }
  log.result_.finite_pairs = log_count;
  if (log_count > 0) {
    const auto log_pair_at = [&](size_t at) {
      return PairPoint{pseudo_log2(observed[at]), pseudo_log2(simulated[at])};
    };
    size_t log_places[4];
    if (log_extremes != nullptr) {
      std::copy(*log_extremes, *log_extremes + 4, log_places);
    } else {
      pseudo_log2_of(observed, log.observed_logs_);
      pseudo_log2_of(simulated, log.simulated_logs_);
      const ScatterExtremes looked(log.observed_logs_, log.simulated_logs_, size, log_kept_at,
                                   log_kept);
      std::copy(looked.at, looked.at + 4, log_places);
    }
    const ScatterExtremes found(log_places, size, log_kept_at, log_kept);
    log_kept = found.add_to(log_points, log_kept, size, log_pair_at);
    log.result_.points = std::span<const PairPoint>(log_points, log_kept);
  }
}

namespace {

// Positive finite floats order as their bits do; their high 19 bits (the
// exponent and 10 bits of the fraction) run up to 0x3FBFF.
constexpr int kBucketShift = 13;

bool positive_finite(uint32_t bits) { return bits - 1u < 0x7F7FFFFFu; }

// Adds each positive finite flow to its bucket's count, counts[b] for
// bucket first_bucket + b (counts[buckets] takes the other flows); the
// flows that are positive and finite, and finite at all, are counted in
// `range`. The buckets of a series change from one flow to the next more
// often than not: they are found four at a time, a stretch of flows ahead,
// then counted one by one, with no branch.
void count_buckets(std::span<const float> flows, uint32_t first_bucket, uint32_t buckets,
                   uint32_t* counts, PositiveRange& range) {
  constexpr size_t kStretch = 256;
  uint32_t at[kStretch];
  Ints4 positive{}, finite{};
  const size_t size = flows.size();
  size_t k = 0;
  for (; k + 4 <= size;) {
    const size_t end = std::min(size, k + kStretch) & ~size_t{3};
    const size_t from = k;
    for (; k < end; k += 4) {
      Bits4 bits;
      std::memcpy(&bits, flows.data() + k, sizeof bits);
      const Ints4 counted = bits - 1u < 0x7F7FFFFFu;
      positive -= counted;
      finite -= (bits & 0x7FFFFFFFu) < 0x7F800000u;
      const Bits4 bucket = (bits >> kBucketShift) - first_bucket;
      const Bits4 slot = (bucket & reinterpret_cast<Bits4>(counted)) |
                         (buckets & ~reinterpret_cast<Bits4>(counted));
      std::memcpy(at + (k - from), &slot, sizeof slot);
    }
    for (size_t j = 0; j < k - from; ++j) ++counts[at[j]];
  }
  int32_t positives = positive[0] + positive[1] + positive[2] + positive[3];
  int32_t finites = finite[0] + finite[1] + finite[2] + finite[3];
  for (; k < size; ++k) {
    const uint32_t bits = std::bit_cast<uint32_t>(flows[k]);
    const bool counted = positive_finite(bits);
    finites += (bits & 0x7FFFFFFFu) < 0x7F800000u;
    positives += counted;
    ++counts[counted ? (bits >> kBucketShift) - first_bucket : buckets];
  }
  range.positive = positives;
  range.finite = finites;
}

// The curve's samples from the counts of the buckets of `range`: up to
// `levels` ranks spread evenly from the greatest flow to the least.
void sample_ranks(const PositiveRange& range, const uint32_t* counts, int32_t levels,
                  DurationCurve& curve) {
  const uint32_t m = static_cast<uint32_t>(range.positive);
  const uint32_t first_bucket = range.least >> kBucketShift;
  const uint32_t last_bucket = range.greatest >> kBucketShift;
  const float least_flow = std::bit_cast<float>(range.least);
  // The sampled ranks, 1 the greatest flow; rank i is ascending position
  // m - i.
  const uint32_t samples = std::min<uint32_t>(m, static_cast<uint32_t>(levels));
  curve.exceedance.resize(samples);
  curve.flow.resize(samples);
  std::vector<uint32_t> ranks(samples);
  for (uint32_t k = 0; k < samples; ++k)
    ranks[k] = samples == m ? k + 1
                            : 1 + static_cast<uint32_t>(std::llround(static_cast<double>(k) *
                                                                     (m - 1) / (samples - 1)));
  // Walk the buckets upwards and the ranks from the last (the least flow).
  int64_t next = static_cast<int64_t>(samples) - 1;
  uint32_t below = 0;  // flows in the buckets passed
  for (uint32_t b = first_bucket; b <= last_bucket && next >= 0; ++b) {
    below += counts[b - first_bucket];
    if (m - ranks[next] >= below) continue;
    while (next >= 0) {
      const uint32_t rank = ranks[next];
      if (m - rank >= below) break;
      const float bound = std::bit_cast<float>(b << kBucketShift);
      curve.flow[next] =
          rank == 1 ? std::bit_cast<float>(range.greatest) : std::max(bound, least_flow);
      curve.exceedance[next] = 100.0 * rank / (m + 1.0);
      --next;
    }
  }
}

}  // namespace

PositiveRange positive_range(std::span<const float> flows) {
  // Eight lanes of fixed width, which the compiler turns into vector code;
  // in floats, as positive floats order as their bits do.
  constexpr size_t kLanes = 8;
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float lows[kLanes], highs[kLanes];
  int32_t positives[kLanes], finites[kLanes];
  for (size_t j = 0; j < kLanes; ++j)
    lows[j] = kInf, highs[j] = 0.0f, positives[j] = 0, finites[j] = 0;
  const float* const v = flows.data();
  const size_t size = flows.size();
  const auto tally = [&](size_t j, float flow) {
    const bool counted = flow > 0.0f && flow <= kMax;  // false for NaN
    finites[j] += std::fabs(flow) <= kMax;
    const float low = counted ? flow : kInf, high = counted ? flow : 0.0f;
    lows[j] = low < lows[j] ? low : lows[j];
    highs[j] = high > highs[j] ? high : highs[j];
    positives[j] += counted;
  };
  size_t k = 0;
  for (; k + kLanes <= size; k += kLanes)
    for (size_t j = 0; j < kLanes; ++j) tally(j, v[k + j]);
  for (; k < size; ++k) tally(0, v[k]);
  float least_value = kInf, greatest_value = 0.0f;
  PositiveRange range{0, 0, 0, 0};
  for (size_t j = 0; j < kLanes; ++j) {
    least_value = std::min(least_value, lows[j]);
    greatest_value = std::max(greatest_value, highs[j]);
    range.positive += positives[j];
    range.finite += finites[j];
  }
  range.least = std::bit_cast<uint32_t>(least_value);
  range.greatest = std::bit_cast<uint32_t>(greatest_value);
  return range;
}

DurationCurve DurationSampler::sample(std::span<const float> flows, int32_t levels) {
  // First the range of the positive flows, so the counts cover only their
  // buckets (a few thousand for flows over a few decades).
  const PositiveRange range = positive_range(flows);
  return sample(flows, levels, range.least, range.greatest);
}

DurationCurve DurationSampler::sample(std::span<const float> flows, int32_t levels, uint32_t least,
                                      uint32_t greatest) {
  DurationCurve curve;
  if (levels < 2) levels = 2;
  PositiveRange range{least, greatest, 0, 0};
  if (least <= greatest) {
    const uint32_t first_bucket = least >> kBucketShift;
    const uint32_t buckets = (greatest >> kBucketShift) - first_bucket + 1;
    if (counts_.size() < buckets + 1) counts_.resize(buckets + 1);
    count_buckets(flows, first_bucket, buckets, counts_.data(), range);
    sample_ranks(range, counts_.data(), levels, curve);
    std::fill(counts_.begin(), counts_.begin() + buckets + 1, 0u);
  } else {
    // No flow above 0: only the finite ones to count.
    for (float flow : flows) range.finite += std::fabs(flow) <= std::numeric_limits<float>::max();
  }
  curve.positive = range.positive;
  curve.not_positive = range.finite - range.positive;
  curve.not_finite = static_cast<int32_t>(flows.size()) - range.finite;
  return curve;
}

PointCalendar point_calendar(const PointTimes& times, int32_t points, int32_t start_month) {
  PointCalendar calendar;
  calendar.start_month = start_month;
  calendar.month.resize(static_cast<size_t>(std::max(points, 0)));
  const auto year_of = [&](const CivilTime& t) {
    return static_cast<int32_t>(start_month > 1 && t.month >= start_month ? t.year + 1 : t.year);
  };
  for (int32_t j = 1; j <= points; ++j) {
    const CivilTime t = civil_time(times.at(j));
    calendar.month[static_cast<size_t>(j - 1)] = static_cast<uint8_t>(t.month - 1);
    const int32_t year = year_of(t);
    if (calendar.years.empty() || calendar.years.back().year != year) {
      // The whole year: from its first month to the same month a year on.
      const int64_t from_year = start_month > 1 ? year - 1 : year;
      const std::optional<int64_t> begin = minutes_of(from_year, start_month, 1);
      const std::optional<int64_t> end = minutes_of(from_year + 1, start_month, 1);
      const int64_t length = begin && end && times.step > 0 ? (*end - *begin) / times.step : 0;
      calendar.years.push_back({year, j, j, static_cast<int32_t>(length)});
    }
    calendar.years.back().last = j;
  }
  return calendar;
}

MonthlyMeans monthly_means(std::span<const float> observed, std::span<const float> simulated,
                           std::span<const uint8_t> month) {
  MonthlyMeans means;
  const size_t size = std::min({observed.size(), simulated.size(), month.size()});
  for (size_t k = 0; k < size; ++k) {
    if (!is_finite(observed[k]) || !is_finite(simulated[k]) || month[k] >= 12) continue;
    means.observed[month[k]] += observed[k];
    means.simulated[month[k]] += simulated[k];
    ++means.pairs[month[k]];
  }
  for (size_t m = 0; m < 12; ++m) {
    const double n = static_cast<double>(means.pairs[m]);
    means.observed[m] =
        means.pairs[m] > 0 ? means.observed[m] / n : std::numeric_limits<double>::quiet_NaN();
    means.simulated[m] =
        means.pairs[m] > 0 ? means.simulated[m] / n : std::numeric_limits<double>::quiet_NaN();
  }
  return means;
}

ExtremeYears extreme_years(std::span<const float> observed, std::span<const float> simulated,
                           const PointCalendar& calendar) {
  ExtremeYears extremes;
  for (size_t y = 0; y < calendar.years.size(); ++y) {
    const RecordYear& year = calendar.years[y];
    double sum = 0.0;
    int64_t pairs = 0;
    for (int32_t j = year.first; j <= year.last; ++j) {
      const size_t k = static_cast<size_t>(j - 1);
      if (k >= observed.size() || k >= simulated.size()) break;
      if (!is_finite(observed[k]) || !is_finite(simulated[k])) continue;
      sum += observed[k];
      ++pairs;
    }
    if (year.points <= 0 || static_cast<double>(pairs) < kCompleteYear * year.points) continue;
    ++extremes.complete;
    const int32_t index = static_cast<int32_t>(y);
    if (extremes.wettest < 0 || sum > extremes.wettest_sum) {
      extremes.wettest = index;
      extremes.wettest_sum = sum;
      extremes.wettest_pairs = pairs;
    }
    if (extremes.driest < 0 || sum < extremes.driest_sum) {
      extremes.driest = index;
      extremes.driest_sum = sum;
      extremes.driest_pairs = pairs;
    }
  }
  return extremes;
}

}  // namespace vetra
