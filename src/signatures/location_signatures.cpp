#include "signatures/location_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/block_threads.h"
#include "signatures/peak_statistics.h"
#include "store/pair_rule.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Locations gathered in one pass over the points: four, so that the groups
// share the locations out evenly over many threads (and the groups taken at
// the same time read the same rows of the store together); eight where
// every thread still gets eight groups or more, which read a whole cache
// line of doubles a row.
constexpr int32_t kGroup = 4;
constexpr int32_t kWideGroup = 8;

int32_t group_size(int32_t locations, int32_t threads) {
  return locations / kWideGroup >= 8 * std::max(threads, 1) ? kWideGroup : kGroup;
}
// Rows gathered at a time: the group's values of so many rows are copied
// close at hand first, then each location's written out in one run, so that
// the writes go to one place at a time instead of to every location's.
constexpr int32_t kTileRows = 64;
// The least positive single.
constexpr double kLeastSingle = 0x1p-149;

// One location's pairs in point order (room for every point): the values as
// written where the store keeps them, else its singles; and how many of
// them each block holds.
template <typename Value>
struct LocationPairs {
  std::vector<Value> observed, simulated;
  std::vector<int32_t> points;  // each pair's point
  std::vector<int32_t> block_pairs;
};

// Where the gather of a group stands: the pairs each location has taken,
// and its first and last point with a pair.
struct GatherState {
  size_t taken[kWideGroup] = {};
  int32_t first_point[kWideGroup] = {}, last_point[kWideGroup] = {};
  bool reservoir[kWideGroup] = {};
  bool marked = false;  // the store's missing pairs are marked
};

// The rows the values are gathered from, point j's at act_row(j) and
// sim_row(j); which pairs count, the singles tell (observed_row(j)).
struct SingleRows {
  const SeriesStore& store;
  const float* act_row(int32_t j) const { return store.act_row(j); }
  const float* sim_row(int32_t j) const { return store.sim_row(j); }
  const float* observed_row(int32_t j) const { return store.act_row(j); }
};
// A row of the doubles of the values as written, from a location on: each
// value from its slot and single (store/written_values.h).
struct WrittenRow {
  using value_type = double;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::input_iterator_tag;
  using reference = double;
  using pointer = void;
  const double* slot;  // null for a row that holds no slots
  const float* single;
  const double* scale;
  double operator[](difference_type k) const {
    return written_double_scaled(slot != nullptr ? slot[k] : 0.0, single[k], scale[k]);
  }
  double operator*() const { return (*this)[0]; }
  WrittenRow operator+(difference_type k) const {
    return {slot != nullptr ? slot + k : nullptr, single + k, scale + k};
  }
  WrittenRow& operator++() {
    if (slot != nullptr) ++slot;
    ++single, ++scale;
    return *this;
  }
  WrittenRow operator++(int) {
    WrittenRow before = *this;
    ++*this;
    return before;
  }
  bool operator==(const WrittenRow& other) const { return single == other.single; }
};
struct WrittenRows {
  const SeriesStore& store;
  WrittenRow act_row(int32_t j) const {
    return {store.has_slots(j) ? store.act_written_row(j) : nullptr, store.act_row(j),
            store.written_scales()};
  }
  WrittenRow sim_row(int32_t j) const {
    return {store.has_slots(j) ? store.sim_written_row(j) : nullptr, store.sim_row(j),
            store.written_scales()};
  }
  const float* observed_row(int32_t j) const { return store.act_row(j); }
};
// Where a row's values lie, for the memory to be asked for them.
inline const void* row_address(const float* row) { return row; }
inline const void* row_address(const WrittenRow& row) {
  return row.slot != nullptr ? static_cast<const void*>(row.slot) : row.single;
}

// The values of rows of a kind.
template <typename Rows>
using RowValue = std::iter_value_t<decltype(std::declval<Rows>().act_row(1))>;

// Locations first.. first + width - 1 (0-based) of rows `from`..`to` of the
// tables (point j's row at rows.act_row(j), rows.sim_row(j)) appended to
// their pairs. Every pair is written where the next would go, and counted
// when it counts: no branch per pair.
template <typename Value, typename Rows, typename Width>
void gather_rows(const Rows& rows, int32_t first, Width width, int32_t from, int32_t to,
                 std::vector<LocationPairs<Value>>& pairs, GatherState& state) {
  constexpr bool kSingles = std::is_same_v<Value, float>;
  Value act[kTileRows][kWideGroup], sim[kTileRows][kWideGroup];
  float single[kSingles ? 1 : kTileRows][kWideGroup];
  for (int32_t tile = from; tile <= to; tile += kTileRows) {
    const int32_t count = std::min(kTileRows, to - tile + 1);
    for (int32_t r = 0; r < count; ++r) {
      std::copy_n(rows.act_row(tile + r) + first, static_cast<int32_t>(width), act[r]);
      std::copy_n(rows.sim_row(tile + r) + first, static_cast<int32_t>(width), sim[r]);
      if constexpr (!kSingles)
        std::copy_n(rows.observed_row(tile + r) + first, static_cast<int32_t>(width), single[r]);
    }
    for (int32_t k = 0; k < width; ++k) {
      Value* const observed = pairs[k].observed.data();
      Value* const simulated = pairs[k].simulated.data();
      int32_t* const point = pairs[k].points.data();
      const bool reservoir = state.reservoir[k];
      size_t taken = state.taken[k];
      int32_t first_point = state.first_point[k], last_point = state.last_point[k];
      for (int32_t r = 0; r < count; ++r) {
        observed[taken] = act[r][k];
        point[taken] = tile + r;
        simulated[taken] = sim[r][k];
        float observed_single;
        if constexpr (kSingles)
          observed_single = act[r][k];
        else
          observed_single = single[r][k];
        const bool counts = pair_counts(observed_single, reservoir, state.marked);
        taken += counts;
        first_point = first_point == 0 && counts ? tile + r : first_point;
        last_point = counts ? tile + r : last_point;
      }
      state.taken[k] = taken;
      state.first_point[k] = first_point;
      state.last_point[k] = last_point;
    }
  }
}

typedef float Singles4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));

// Four rows of four locations' singles (a row at each of r0..r3) into
// to[k][at..at + 4) for location k: the four rows transposed.
[[gnu::always_inline]] inline void transpose_four(const float* r0, const float* r1, const float* r2,
                                                  const float* r3, float (*to)[kTileRows],
                                                  int32_t at) {
  Singles4 a, b, c, d;
  std::memcpy(&a, r0, sizeof a);
  std::memcpy(&b, r1, sizeof b);
  std::memcpy(&c, r2, sizeof c);
  std::memcpy(&d, r3, sizeof d);
  const Singles4 ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Singles4 cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Singles4 ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Singles4 cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  const Singles4 columns[4] = {__builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5),
                               __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7),
                               __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5),
                               __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7)};
  for (int k = 0; k < 4; ++k) std::memcpy(to[k] + at, &columns[k], sizeof columns[k]);
}

// Bit q set where values[q] is above 0, for q < count.
inline uint64_t positive_bits(const float* values, int32_t count) {
  uint64_t bits = 0;
  int32_t q = 0;
  for (; q + 4 <= count; q += 4) {
    Singles4 v;
    std::memcpy(&v, values + q, sizeof v);
    const Mask4 above = v > 0.0f;
    const uint64_t four =
        static_cast<uint64_t>((above[0] & 1) | (above[1] & 2) | (above[2] & 4) | (above[3] & 8));
    bits |= four << q;
  }
  for (; q < count; ++q) bits |= static_cast<uint64_t>(values[q] > 0.0f) << q;
  return bits;
}

// What a worker keeps between the groups it streams: each location's
// streamed signatures and samples, and the room to gather one whole.
template <typename Value>
struct StreamedGroup {
  explicit StreamedGroup(int32_t group)
      : streamed(static_cast<size_t>(group)), samples(2 * static_cast<size_t>(group)), whole(1) {}
  std::vector<StreamedSignatures<Value>> streamed;
  std::vector<std::vector<Value>> samples;
  std::vector<LocationPairs<double>> whole;
};

LocationUncertainty no_uncertainty(int32_t blocks) {
  LocationUncertainty none;
  none.blocks = blocks;
  none.of.fill({kNaN, kNaN, kNaN, kNaN, kNaN, kNaN});
  return none;
}

// The sums of the location's usable blocks, in time order, about its means.
template <typename Value>
LocationUncertainty uncertainty_of(std::span<const Value> observed_flows,
                                   std::span<const Value> simulated_flows,
                                   const std::vector<int32_t>& block_pairs, int32_t fewest_pairs,
                                   const ResamplingSettings& settings,
                                   std::map<uint32_t, BlockDraws>& draws) {
  const size_t n = observed_flows.size();
  if (n == 0) return no_uncertainty(0);
  double shift_o = 0, shift_s = 0;
  for (size_t k = 0; k < n; ++k) {
    shift_o += static_cast<double>(observed_flows[k]);
    shift_s += static_cast<double>(simulated_flows[k]);
  }
  shift_o /= static_cast<double>(n);
  shift_s /= static_cast<double>(n);
  std::vector<BlockSums> usable;
  std::vector<SortedObserved> sorted;
  std::vector<double> block_observed;
  size_t k = 0;
  for (const int32_t in_block : block_pairs) {
    BlockSums sums;
    sums.obs_shift = shift_o;
    sums.sim_shift = shift_s;
    const size_t begin = k;
    for (const size_t end = k + static_cast<size_t>(in_block); k < end; ++k)
      sums.add_pair(observed_flows[k], simulated_flows[k]);
    if (sums.n <= fewest_pairs) continue;
    usable.push_back(sums);
    block_observed.assign(observed_flows.begin() + static_cast<ptrdiff_t>(begin),
                          observed_flows.begin() + static_cast<ptrdiff_t>(k));
    sorted.push_back(SortedObserved::of(block_observed));
  }
  const uint32_t m = static_cast<uint32_t>(usable.size());
  if (static_cast<int32_t>(m) < kFewestBlocks) return no_uncertainty(static_cast<int32_t>(m));
  auto found = draws.find(m);
  if (found == draws.end()) found = draws.emplace(m, make_block_draws(m, settings)).first;
  return resample_blocks(usable, found->second, sorted);
}

}  // namespace

int32_t block_points(int32_t interval) { return year_points(is_hourly(interval)); }

int32_t fewest_block_pairs(int32_t interval) { return is_hourly(interval) ? 2400 : 100; }

std::vector<int32_t> calendar_block_starts(const PointTimes& times, int32_t points,
                                           int32_t first_month) {
  std::vector<int32_t> starts;
  int64_t block = 0;
  for (int32_t j = 1; j <= points; ++j) {
    const CivilTime t = civil_time(times.at(j));
    const int64_t year = year_named(t, first_month);
    if (j == 1 || year != block) starts.push_back(j);
    block = year;
  }
  return starts;
}

std::vector<int32_t> calendar_slots(const PointTimes& times, int32_t points, bool hourly) {
  // The first day of each month in a year with February 29.
  static constexpr int32_t kMonthStart[12] = {0,   31,  60,  91,  121, 152,
                                              182, 213, 244, 274, 305, 335};
  std::vector<int32_t> slots;
  slots.reserve(static_cast<size_t>(std::max(points, 0)));
  for (int32_t j = 1; j <= points; ++j) {
    const CivilTime t = civil_time(times.at(j));
    const int32_t day = kMonthStart[t.month - 1] + static_cast<int32_t>(t.day) - 1;
    slots.push_back(hourly ? day * 24 + static_cast<int32_t>(t.hour) : day);
  }
  return slots;
}

// What a task of the signatures works on: its own view of the store and
// copies of the settings, so that it outlives what it was started from.
struct SignaturesTask::Work {
  Work(const SeriesStore& store, const StatisticsScope& scope,
       const std::optional<ResamplingSettings>& resampling, std::vector<int32_t> block_starts,
       int32_t threads, std::vector<int32_t> slots)
      : store(store.locations_after(0)),
        scope(scope),
        resampling(resampling),
        block_starts(std::move(block_starts)),
        slots(std::move(slots)),
        locations(std::max(scope.NLOC, 0)),
        // The groups of the streamed signatures are of kGroup locations on
        // any number of threads, so that a location takes the singles or
        // the doubles (which give the same values, but differ in how they
        // are added up) whatever the threads.
        group(store.keeps_written_values() ? kGroup : group_size(locations, threads)),
        groups((locations + group - 1) / group),
        points(std::min(scope.NDATAPTS, store.points())),
        results(static_cast<size_t>(locations)) {}

  // The groups a worker takes. Where the store keeps the values as
  // written, their signatures are streamed (the uncertainty, which sums the
  // pairs block by block, and the statistics of the whole series gather
  // them besides); else all are had from the gathered singles.
  void run(BlockQueue& queue) {
    if (store.keeps_written_values()) {
      Streaming streaming(group);
      Gathering<double> gathering(group, points);
      for (int32_t g; (g = queue.next()) >= 0;) {
        stream(g, streaming);
        gather(WrittenRows{store}, g, gathering, false);
      }
    } else {
      Gathering<float> gathering(group, points);
      for (int32_t g; (g = queue.next()) >= 0;) gather(SingleRows{store}, g, gathering, true);
    }
  }

  // What a worker keeps from group to group.
  template <typename Value>
  struct Gathering {
    Gathering(int32_t group, int32_t points) : pairs(static_cast<size_t>(group)) {
      for (LocationPairs<Value>& p : pairs) {
        p.observed.resize(static_cast<size_t>(std::max(points, 0)));
        p.points.resize(static_cast<size_t>(std::max(points, 0)));
        p.simulated.resize(static_cast<size_t>(std::max(points, 0)));
      }
    }
    std::vector<LocationPairs<Value>> pairs;
    SignatureScratch scratch;
    SeriesScratch series;
    std::vector<double> flows[2 * kWideGroup];  // the singles' doubles, for the filter
    std::vector<int32_t> pair_slots;            // each pair's slot of the annual cycle
    std::vector<double> slot_sums;
    std::vector<int32_t> slot_counts;
    std::map<uint32_t, BlockDraws> draws;
  };
  struct Streaming {
    explicit Streaming(int32_t group) : singles(group), doubles(group) {}
    StreamedGroup<float> singles;
    StreamedGroup<double> doubles;
    SignatureScratch scratch;
  };

  // Group g's pairs gathered, and their uncertainty (and signatures, where
  // `signatures`) from them.
  template <typename Rows>
  void gather(const Rows& rows, int32_t g, Gathering<RowValue<Rows>>& gathering, bool signatures);
  // Group g's signatures, streamed.
  void stream(int32_t g, Streaming& streaming);
  template <typename Rows>
  void stream_group(const Rows& rows, const WrittenRows& written, int32_t first, int32_t count,
                    StreamedGroup<RowValue<Rows>>& work, SignatureScratch& scratch);

  const SeriesStore store;
  const StatisticsScope scope;
  const std::optional<ResamplingSettings> resampling;
  const std::vector<int32_t> block_starts;
  const std::vector<int32_t> slots;  // of the mean annual cycle, by point; empty without times
  const int32_t locations, group, groups, points;
  std::vector<LocationSignatures> results;
  std::unique_ptr<BlockThreads> threads;
  bool done = false;
};

template <typename Rows>
void SignaturesTask::Work::gather(const Rows& rows, int32_t g, Gathering<RowValue<Rows>>& gathering,
                                  bool signatures) {
  using V = RowValue<Rows>;
  const int32_t length = block_points(scope.INTERVAL);
  const int32_t fewest = fewest_block_pairs(scope.INTERVAL);
  std::vector<LocationPairs<V>>& pairs = gathering.pairs;
  const int32_t first = g * group;  // 0-based
  const int32_t count = std::min(group, locations - first);
  GatherState state;
  state.marked = scope.missing_marked;
  for (int32_t k = 0; k < group; ++k) {
    pairs[k].block_pairs.clear();
    state.reservoir[k] = first + k >= scope.NFLOW;
  }
  for (size_t b = 0;; ++b) {
    const int32_t start = block_starts.empty()      ? 1 + static_cast<int32_t>(b) * length
                          : b < block_starts.size() ? block_starts[b]
                                                    : points + 1;
    if (start > points) break;
    const int32_t next = block_starts.empty()          ? start + length
                         : b + 1 < block_starts.size() ? block_starts[b + 1]
                                                       : points + 1;
    const int32_t end = std::min(points, next - 1);
    size_t before[kWideGroup];
    std::copy(state.taken, state.taken + kWideGroup, before);
    if (count == kWideGroup)
      gather_rows(rows, first, std::integral_constant<int32_t, kWideGroup>{}, start, end, pairs,
                  state);
    else if (count == kGroup)
      gather_rows(rows, first, std::integral_constant<int32_t, kGroup>{}, start, end, pairs, state);
    else
      gather_rows(rows, first, count, start, end, pairs, state);
    for (int32_t k = 0; k < count; ++k)
      pairs[k].block_pairs.push_back(static_cast<int32_t>(state.taken[k] - before[k]));
  }
  double high[2 * kWideGroup];  // the 80th percentiles of the flows
  for (int32_t k = 0; k < count; ++k) {
    LocationSignatures& result = results[static_cast<size_t>(first + k)];
    result.first_point = state.first_point[k];
    result.last_point = state.last_point[k];
    const std::span<const V> observed(pairs[k].observed.data(), state.taken[k]);
    const std::span<const V> simulated(pairs[k].simulated.data(), state.taken[k]);
    if (resampling)
      result.uncertainty = uncertainty_of(observed, simulated, pairs[k].block_pairs, fewest,
                                          *resampling, gathering.draws);
    else
      result.uncertainty = no_uncertainty(0);
    if (signatures) result.flow = flow_signatures(observed, simulated, gathering.scratch);
    result.series = rank_statistics(observed, simulated, gathering.series);
    high[2 * k] = gathering.series.high_obs;
    high[2 * k + 1] = gathering.series.high_sim;
  }
  // The baseflow indices of the group's series side by side.
  std::span<const double> flows[2 * kWideGroup];
  for (int32_t k = 0; k < count; ++k) {
    const size_t n = state.taken[k];
    if constexpr (std::is_same_v<V, double>) {
      flows[2 * k] = {pairs[k].observed.data(), n};
      flows[2 * k + 1] = {pairs[k].simulated.data(), n};
    } else {
      std::vector<double>* copies = gathering.flows;
      copies[2 * k].assign(pairs[k].observed.begin(), pairs[k].observed.begin() + n);
      copies[2 * k + 1].assign(pairs[k].simulated.begin(), pairs[k].simulated.begin() + n);
      flows[2 * k] = copies[2 * k];
      flows[2 * k + 1] = copies[2 * k + 1];
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    const std::span<const int32_t> at(pairs[k].points.data(), state.taken[k]);
    const PeakStatistics peaks =
        peak_statistics(flows[2 * k], flows[2 * k + 1], at, is_hourly(scope.INTERVAL), high[2 * k],
                        high[2 * k + 1], gathering.series);
    SeriesStatistics& series = results[static_cast<size_t>(first + k)].series;
    series.peak_timing = peaks.timing;
    series.missed_peaks = peaks.missed;
    series.peak_error = peaks.error;
    series.nse_bench = series.kge_bench = kNaN;
    if (!slots.empty()) {
      gathering.pair_slots.resize(at.size());
      for (size_t q = 0; q < at.size(); ++q)
        gathering.pair_slots[q] = slots[static_cast<size_t>(at[q] - 1)];
      benchmark_statistics(flows[2 * k], gathering.pair_slots, gathering.slot_sums,
                           gathering.slot_counts, series.nse_bench, series.kge_bench);
    }
  }
  double bfi[2 * kWideGroup];
  baseflow_indices(std::span<const std::span<const double>>(flows, 2 * count),
                   std::span<double>(bfi, 2 * count), gathering.series);
  for (int32_t k = 0; k < count; ++k) {
    SeriesStatistics& series = results[static_cast<size_t>(first + k)].series;
    series.bfi_obs = bfi[2 * k];
    series.bfi_sim = bfi[2 * k + 1];
  }
}

// A group's signatures take its rows twice: a sample of them, then all of
// them once, each location's pairs in turn from a tile of rows; from the
// singles where they stand for every location's doubles, else from the
// doubles. A location whose sample brackets no ranks is gathered whole.
void SignaturesTask::Work::stream(int32_t g, Streaming& streaming) {
  const int32_t first = g * group;  // 0-based
  const int32_t count = std::min(group, locations - first);
  bool fixed = true;
  for (int32_t k = 0; k < count; ++k) fixed = fixed && store.fixed_decimals(first + k + 1) > 0;
  const WrittenRows written{store};
  if (fixed)
    stream_group(SingleRows{store}, written, first, count, streaming.singles, streaming.scratch);
  else
    stream_group(written, written, first, count, streaming.doubles, streaming.scratch);
}

template <typename Rows>
void SignaturesTask::Work::stream_group(const Rows& rows, const WrittenRows& written, int32_t first,
                                        int32_t count, StreamedGroup<RowValue<Rows>>& work,
                                        SignatureScratch& scratch) {
  using V = RowValue<Rows>;
  constexpr int32_t kStep = StreamedSignatures<V>::kSampleStep;
  constexpr bool kSingles = std::is_same_v<V, float>;
  bool reservoir[kWideGroup];
  for (int32_t k = 0; k < count; ++k) {
    reservoir[k] = first + k >= scope.NFLOW;
    work.samples[2 * k].clear();
    work.samples[2 * k + 1].clear();
  }
  for (int32_t j = 1; j <= points; j += kStep) {
    const auto act = rows.act_row(j) + first;
    const auto sim = rows.sim_row(j) + first;
    const float* const single = rows.observed_row(j) + first;
    for (int32_t k = 0; k < count; ++k) {
      if (!pair_counts(single[k], reservoir[k], scope.missing_marked)) continue;
      work.samples[2 * k].push_back(act[k]);
      work.samples[2 * k + 1].push_back(sim[k]);
    }
  }
  bool planned[kWideGroup];
  for (int32_t k = 0; k < count; ++k)
    planned[k] = work.streamed[k].plan(work.samples[2 * k], work.samples[2 * k + 1],
                                       store.fixed_decimals(first + k + 1), scratch);
  int32_t first_point[kWideGroup] = {}, last_point[kWideGroup] = {};
  const auto pass = [&](auto width) {
    // The tile's pairs, location by location.
    V observed[kWideGroup][kTileRows], simulated[kWideGroup][kTileRows];
    // The rows of the next tile each location's turn asks the memory for.
    const int32_t ahead = (kTileRows + static_cast<int32_t>(width) - 1) / width;
    constexpr bool kFourSingles =
        std::is_same_v<decltype(width), std::integral_constant<int32_t, kGroup>>;
    for (int32_t tile = 1; tile <= points; tile += kTileRows) {
      const int32_t rows_here = std::min(kTileRows, points - tile + 1);
      int32_t r = 0;
      if constexpr (kSingles) {
        if constexpr (kFourSingles)
          for (; r + 4 <= rows_here; r += 4) {
            transpose_four(rows.act_row(tile + r) + first, rows.act_row(tile + r + 1) + first,
                           rows.act_row(tile + r + 2) + first, rows.act_row(tile + r + 3) + first,
                           observed, r);
            transpose_four(rows.sim_row(tile + r) + first, rows.sim_row(tile + r + 1) + first,
                           rows.sim_row(tile + r + 2) + first, rows.sim_row(tile + r + 3) + first,
                           simulated, r);
          }
      }
      for (; r < rows_here; ++r) {
        const auto act = rows.act_row(tile + r) + first;
        const auto sim = rows.sim_row(tile + r) + first;
        for (int32_t k = 0; k < width; ++k) {
          observed[k][r] = act[k];
          simulated[k][r] = sim[k];
        }
      }
      for (int32_t k = 0; k < width; ++k) {
        const int32_t next = tile + kTileRows + k * ahead;
        for (int32_t j = next; j < std::min(next + ahead, points + 1); ++j) {
          __builtin_prefetch(row_address(rows.act_row(j) + first));
          __builtin_prefetch(row_address(rows.sim_row(j) + first));
        }
        const V* const o = observed[k];
        uint64_t pairs = 0;
        if (scope.missing_marked) {
          for (int32_t q = 0; q < rows_here; ++q) pairs |= static_cast<uint64_t>(o[q] == o[q]) << q;
        } else if (reservoir[k]) {
          pairs = rows_here == 64 ? ~uint64_t{0} : (uint64_t{1} << rows_here) - 1;
        } else if constexpr (kSingles) {
          pairs = positive_bits(o, rows_here);
        } else {
          // A double above the least positive single is a single above 0
          // too, and one not above 0 is not: only those between ask the
          // single.
          for (int32_t q = 0; q < rows_here; ++q) {
            bool pair = o[q] > kLeastSingle;
            if (o[q] > 0.0 && !pair) [[unlikely]]
              pair = rows.observed_row(tile + q)[first + k] > 0.0f;
            pairs |= static_cast<uint64_t>(pair) << q;
          }
        }
        if (pairs != 0) {
          if (first_point[k] == 0) first_point[k] = tile + std::countr_zero(pairs);
          last_point[k] = tile + 63 - std::countl_zero(pairs);
        }
        if (planned[k])
          work.streamed[k].add(o, simulated[k], pairs, static_cast<size_t>(rows_here));
      }
    }
  };
  if (count == kWideGroup)
    pass(std::integral_constant<int32_t, kWideGroup>{});
  else if (count == kGroup)
    pass(std::integral_constant<int32_t, kGroup>{});
  else
    pass(count);
  for (int32_t k = 0; k < count; ++k) {
    LocationSignatures& result = results[static_cast<size_t>(first + k)];
    result.first_point = first_point[k];
    result.last_point = last_point[k];
    if (const std::optional<FlowSignatures> flow = work.streamed[k].finish(scratch)) {
      result.flow = *flow;
      continue;
    }
    LocationPairs<double>& pairs = work.whole.front();
    pairs.observed.resize(static_cast<size_t>(std::max(points, 0)));
    pairs.points.resize(static_cast<size_t>(std::max(points, 0)));
    pairs.simulated.resize(static_cast<size_t>(std::max(points, 0)));
    GatherState state;
    state.marked = scope.missing_marked;
    state.reservoir[0] = reservoir[k];
    gather_rows(written, first + k, 1, 1, points, work.whole, state);
    result.flow =
        flow_signatures(std::span<const double>(pairs.observed.data(), state.taken[0]),
                        std::span<const double>(pairs.simulated.data(), state.taken[0]), scratch);
  }
}

SignaturesTask start_location_signatures(const SeriesStore& store, const StatisticsScope& scope,
                                         const std::optional<ResamplingSettings>& resampling,
                                         int32_t threads, std::vector<int32_t> block_starts,
                                         WorkerPool* pool, std::vector<int32_t> slots) {
  SignaturesTask task;
  task.work_ = std::make_unique<SignaturesTask::Work>(
      store, scope, resampling, std::move(block_starts), threads, std::move(slots));
  SignaturesTask::Work* work = task.work_.get();
  const int32_t wanted = std::min(std::max(threads, 1), std::max(work->groups, 1));
  work->threads = std::make_unique<BlockThreads>(wanted, work->groups, pool,
                                                 [work](BlockQueue& queue) { work->run(queue); });
  return task;
}

SignaturesTask::SignaturesTask() = default;
SignaturesTask::SignaturesTask(SignaturesTask&&) noexcept = default;
SignaturesTask& SignaturesTask::operator=(SignaturesTask&&) noexcept = default;
SignaturesTask::~SignaturesTask() = default;

std::vector<LocationSignatures> SignaturesTask::wait() {
  Work& work = *work_;
  if (!work.done) {
    work.threads->finish();
    work.done = true;
  }
  return std::move(work.results);
}

std::vector<LocationSignatures> compute_location_signatures(
    const SeriesStore& store, const StatisticsScope& scope,
    const std::optional<ResamplingSettings>& resampling, int32_t threads,
    const std::vector<int32_t>& block_starts, const std::vector<int32_t>& slots) {
  return start_location_signatures(store, scope, resampling, threads, block_starts, nullptr, slots)
      .wait();
}

void add_signatures(std::vector<LocationFit>& fits,
                    const std::vector<LocationSignatures>& signatures) {
  const size_t count = std::min(fits.size(), signatures.size());
  for (size_t k = 0; k < count; ++k) {
    LocationFit& f = fits[k];
    const LocationSignatures& s = signatures[k];
    f.values["fhv"] = s.flow.fhv;
    f.values["fms"] = s.flow.fms;
    f.values["flv"] = s.flow.flv;
    f.values["spearman_r"] = s.series.spearman_r;
    f.values["kge_np"] = s.series.kge_np;
    f.values["bfi_obs"] = s.series.bfi_obs;
    f.values["bfi_sim"] = s.series.bfi_sim;
    f.values["peak_timing"] = s.series.peak_timing;
    f.values["missed_peaks"] = s.series.missed_peaks;
    f.values["peak_error"] = s.series.peak_error;
    // The skill over the benchmark: undefined where it fits perfectly.
    const auto skill = [](double value, double bench) {
      return bench != 1.0 ? (value - bench) / (1.0 - bench) : kNaN;
    };
    f.values["kge_bench"] = s.series.kge_bench;
    f.values["kge_skill"] = skill(f.values["kge"], s.series.kge_bench);
    f.values["nse_skill"] = skill(f.values["nse"], s.series.nse_bench);
    f.first_point = s.first_point;
    f.last_point = s.last_point;
    f.uncertainty = s.uncertainty;
  }
}

}  // namespace vetra
