#pragma once
// What the figures draw, computed before any markup: a series cut down to
// the pixel columns of its figure, a scatter of many pairs thinned, and a
// flow-duration curve sampled at a few hundred exceedance levels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "times/point_times.h"

namespace vetra {

// One pixel column of a series: its least and greatest value in the order
// they come (first, second; equal for a single value), or a gap.
struct ColumnExtent {
  float first = 0.0f, second = 0.0f;
  bool present = false;  // false: no finite value in the column
};

// The series `values` (finite, or NaN where a value is missing) in
// C = min(size, columns) columns: column c holds values
// [c * size / C, (c + 1) * size / C). A column without a finite value is a
// gap. Every peak and every trough survives.
std::vector<ColumnExtent> min_max_columns(std::span<const float> values, int32_t columns);
// The same of the values above 0 only, for a log axis: the others are gaps.
std::vector<ColumnExtent> positive_min_max_columns(std::span<const float> values, int32_t columns);

// The running sums of a line (the volume up to each point; a gap or a value
// that is not finite adds nothing; summed in double) in columns as
// min_max_columns has them, and the sum of the whole line in `total`.
std::vector<ColumnExtent> running_sum_columns(std::span<const float> line, int32_t columns,
                                              double& total);

// The positive finite values of a series: the least and the greatest (their
// bits, as positive floats order as their bits do; those of infinity and of
// 0 when there is none), how many there are, and how many values are
// finite at all.
struct PositiveRange {
  uint32_t least = 0, greatest = 0;
  int32_t positive = 0, finite = 0;
};
PositiveRange positive_range(std::span<const float> values);

// What the figures over time draw of a line, from one pass over it: the line
// in columns as min_max_columns has it (`wide`), as
// positive_min_max_columns has it (`positive`), its running sums as
// running_sum_columns has them (`sums`, the whole sum in `total`), and the
// least and greatest positive finite value as positive_range has them.
// The report draws from this pass alone; the separate functions above are
// the definitions it is held against.
struct LineColumns {
  std::vector<ColumnExtent> wide, positive, sums;
  double total = 0.0;
  uint32_t least_positive = 0, greatest_positive = 0;
};
struct ColumnCounts {
  int32_t wide, positive, sums;
};
// Of one line, and of two lines of the same length (their running sums
// then go on side by side). The vectors are reused from call to call.
void line_columns(std::span<const float> line, ColumnCounts counts, LineColumns& out);
void line_columns(std::span<const float> first, std::span<const float> second, ColumnCounts counts,
                  LineColumns& first_out, LineColumns& second_out);

// The first point of a line, in columns as min_max_columns has them, that
// holds its least value (with `greatest`, its greatest), found in the first
// column that holds it; with `pseudo_log` (the values all above 0), the
// first whose pseudo_log2 is the least (greatest). The line's size when it
// has no value.
size_t first_extreme_at(std::span<const float> line, std::span<const ColumnExtent> columns,
                        bool greatest, bool pseudo_log);

// A cheap monotone stand-in for log2 of a positive finite float: its
// exponent plus the fraction of its mantissa, exact at powers of two and
// within 0.09 of log2 between them; NaN for a value that is not above 0 or
// not finite. from_pseudo_log2 maps it back, to within 1.1e-5 (the float
// keeps 16 bits of the fraction beside an exponent beyond 64). The log-log
// scatter plot thins its pairs on this scale, so it takes no logarithm
// per pair.
float pseudo_log2(float v);
double from_pseudo_log2(float y);
// pseudo_log2 of every value into `out`, and the range of the results.
struct PseudoLogRange {
  float min = 0.0f, max = 0.0f;
  bool empty = true;  // no value above 0 and finite
};
PseudoLogRange pseudo_log2_of(std::span<const float> values, std::vector<float>& out);

struct PairPoint {
  float observed, simulated;
};

struct ThinnedScatter {
  // In point order, then extremes that shared a cell; in the thinner's
  // scratch space.
  std::span<const PairPoint> points;
  int32_t finite_pairs = 0;  // pairs with both values finite
  bool gave_up = false;      // stopped early: more pairs kept than asked
};

// Thins scatter plots: the pairs whose values are both finite, thinned to
// one per cell of a `cells` x `cells` grid over [low, high] on both axes
// (the first pair in the cell), always keeping the pairs with the least and
// the greatest observed and simulated value. With `cells` below 1 every
// such pair is kept. Keeps its scratch space between calls, so a report
// thins hundreds of plots without allocating; the result is valid until
// the next call.
class ScatterThinner {
 public:
  // With `give_up_above`, a pass that has kept more pairs than that stops
  // there and says so (`gave_up`): a caller that would then thin on a
  // coarser grid need not read the rest.
  const ThinnedScatter& thin(std::span<const float> observed, std::span<const float> simulated,
                             double low, double high, int32_t cells,
                             size_t give_up_above = SIZE_MAX);
  // Two plots of the same pairs thinned in one pass on a grid of `cells`
  // (at least 1): this one as thin(observed, simulated, low, high, cells)
  // has it, and `log` as log.thin() of the pseudo_log2 of observed and of
  // simulated on [log_low, log_high]. Where the pairs of the extremes are
  // known already (`extremes`, `log_extremes`: the least and the greatest
  // observed, the least and the greatest simulated, as each plot has them),
  // they are not looked for. The results are then in result().
  void thin_with_log(ScatterThinner& log, std::span<const float> observed,
                     std::span<const float> simulated, double low, double high, double log_low,
                     double log_high, int32_t cells, const size_t (*extremes)[4],
                     const size_t (*log_extremes)[4]);
  const ThinnedScatter& result() const { return result_; }

 private:
  // A clear grid of cells x cells, and room for `size` pairs.
  void clear_grid(int32_t cells, size_t size);
  // Every finite pair: no grid to thin on.
  const ThinnedScatter& keep_every_pair(std::span<const float> observed,
                                        std::span<const float> simulated);
  ThinnedScatter result_;
  // Room for n values, not cleared: only the pages written are ever
  // touched, and a plot keeps a few thousand pairs of the tens of
  // thousands there is room for.
  template <typename T>
  class Room {
   public:
    T* at_least(size_t n) {
      if (n > size_) {
        data_ = std::make_unique_for_overwrite<T[]>(n);
        size_ = n;
      }
      return data_.get();
    }
    T* data() const { return data_.get(); }

   private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
  };
  Room<PairPoint> points_;                             // the pairs kept, as they are found
  Room<uint32_t> kept_at_;                             // where each of them is in the series
  std::vector<uint8_t> taken_;                         // a byte per cell: a pair kept there
  std::vector<float> observed_logs_, simulated_logs_;  // of a log-log plot
};

struct DurationCurve {
  std::vector<double> exceedance;  // percent of time exceeded, ascending
  std::vector<float> flow;         // the flow exceeded that often, descending
  int32_t positive = 0;            // flows on the curve
  int32_t not_positive = 0;        // left out: 0 or below (a log axis has no place for them)
  int32_t not_finite = 0;          // left out: NaN or infinite
};

// Samples flow-duration curves. The m positive finite flows, in descending
// order, have exceedance i / (m + 1) * 100 (rank i = 1..m, the Weibull
// plotting position); the curve holds every rank when m <= levels, else
// `levels` ranks evenly spread from the first to the last. A sampled flow
// is its order statistic rounded down to 11 significant bits (less than
// 0.1 % low, a tenth of a pixel on any log axis of the report), and never
// below the least flow: the greatest and the least flow are exact. The
// flows are counted in buckets of their high 19 bits (positive floats order
// as their bits do) and the sampled ranks read off the counts: two passes
// over the flows and over the counts of their range, no sort. The sampler
// keeps its buckets between calls, so a report samples hundreds of series without
// allocating.
class DurationSampler {
 public:
  DurationCurve sample(std::span<const float> flows, int32_t levels);
  // The same with the least and the greatest positive finite flow known
  // (as positive_range has them).
  DurationCurve sample(std::span<const float> flows, int32_t levels, uint32_t least,
                       uint32_t greatest);

 private:
  // From the bucket of the least positive flow on; zero between calls.
  std::vector<uint32_t> counts_;
};

// The calendar of the points, when their times are known: the month of
// each, and the years (calendar years, or water years from another month)
// the record touches, each with the points of it the record holds and the
// points the whole year has.
struct RecordYear {
  int32_t year = 0;             // a water year is named by the year it ends in
  int32_t first = 0, last = 0;  // its points in the record, 1-based
  int32_t points = 0;           // the points of the whole year
};
struct PointCalendar {
  std::vector<uint8_t> month;  // point j's at [j - 1]: 0 for January .. 11
  std::vector<RecordYear> years;
  int32_t start_month = 1;  // the first month of a year: 1, or a water year's
};
PointCalendar point_calendar(const PointTimes& times, int32_t points, int32_t start_month);

// The regime of a location: the mean observed and simulated flow of each
// calendar month over the pairs in it with both values finite (summed in
// double), and how many pairs that is; NaN of a month without one.
struct MonthlyMeans {
  std::array<double, 12> observed{}, simulated{};
  std::array<int64_t, 12> pairs{};
};
MonthlyMeans monthly_means(std::span<const float> observed, std::span<const float> simulated,
                           std::span<const uint8_t> month);

// A year is complete enough to be the wettest or the driest when pairs with
// both values finite cover this share of its points at least.
constexpr double kCompleteYear = 0.9;
// The wettest and the driest of the complete enough years (indices into
// calendar.years; -1 when none is), by the sum of the observed flows of
// those pairs: on ties the earlier year. One year alone is both.
struct ExtremeYears {
  int32_t wettest = -1, driest = -1;
  double wettest_sum = 0.0, driest_sum = 0.0;
  int64_t wettest_pairs = 0, driest_pairs = 0;
  int32_t complete = 0;  // the years complete enough
};
ExtremeYears extreme_years(std::span<const float> observed, std::span<const float> simulated,
                           const PointCalendar& calendar);

}  // namespace vetra
