// The Python module vetra: the full-precision table of --csv from numpy
// arrays, by the same code as the tool, for calibration loops that keep
// their series in memory.

#include <pthread.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/block_threads.h"
#include "periods/period_plan.h"
#include "report/statistic_columns.h"
#include "run/array_run.h"
#include "run/thread_count.h"
#include "store/missing_pairs.h"
#include "times/point_times.h"
#include "times/time_window.h"

namespace py = pybind11;

namespace {

using DoubleArray = py::array_t<double, py::array::forcecast>;

// A series argument as a 2-D array of doubles (points by locations; a 1-D
// array is one location), a view of the array itself where it holds native
// float64 at strides of whole values (any order, any sign), else a copy.
// Floats of any width up to double are taken, the narrower ones converted
// exactly; any other dtype is a TypeError, a masked array a TypeError too
// (its masked values would be taken as values).
DoubleArray series_array(py::handle value, const char* what, py::object& shape) {
  py::module_ numpy = py::module_::import("numpy");
  // This test has to come before asarray(), which hands back the plain data of a masked array: the
  // mask would be gone, and the values under it would be counted as real ones.
  if (py::isinstance(value, numpy.attr("ma").attr("MaskedArray")))
    throw py::type_error(std::string(what) +
                         " is a masked array: give its values with NaN where masked "
                         "(.filled(numpy.nan)) and missing=\"nan\"");
  // An ndarray comes back as itself and a list becomes a new array. The shape is kept as given,
  // before the reshape below, because statistics() compares the two shapes: obs of shape (10,)
  // with sim of shape (10, 1) is refused, though both would end up as 10 by 1.
  py::array array = numpy.attr("asarray")(value);
  shape = array.attr("shape");
  const py::dtype type = array.dtype();
  // Kind 'f' alone would also let long double through, whose digits a double can't hold, so the
  // size is tested too. A list of Python ints becomes an integer array and is refused here as
  // well.
  if (type.kind() != 'f' || type.itemsize() > 8)
    throw py::type_error(std::string(what) +
                         " must hold floats (float64, or float32 or float16, which are "
                         "converted exactly), not " +
                         py::str(py::handle(type)).cast<std::string>());
  // One location becomes one column: shape (365,) turns into 365 points by 1 location, so the code
  // after this knows only two dimensions.
  if (array.ndim() == 1) array = array.attr("reshape")(array.shape(0), 1);
  if (array.ndim() != 2)
    throw py::value_error(std::string(what) +
                          " must be a 1-D array (one location) or a 2-D array of points by "
                          "locations, not of shape " +
                          py::repr(shape).cast<std::string>());
  // Native float64 passes through without a copy, strides and all. Narrower floats and float64 of
  // foreign byte order come out as a new native array.
  DoubleArray values = DoubleArray::ensure(array);
  if (!values) throw py::error_already_set();
  // Strides are in bytes, but value_steps() hands them on as counts of doubles, so each must be a
  // multiple of 8. A float64 field in records of 12 bytes has a stride of 12, which leaves 4, and
  // is copied into a contiguous array. A reversed array with a stride of -8 leaves 0 and stays a
  // view.
  if (values.strides(0) % static_cast<py::ssize_t>(sizeof(double)) != 0 ||
      values.strides(1) % static_cast<py::ssize_t>(sizeof(double)) != 0)
    values = DoubleArray::ensure(numpy.attr("ascontiguousarray")(values));
  return values;
}

// The steps between points and between locations of an array, in values.
std::pair<int64_t, int64_t> value_steps(const DoubleArray& values) {
  // The size is held as a signed type on purpose: dividing a negative stride by the unsigned
  // result of sizeof would turn it into a huge positive number. An array of 100 points by 3
  // locations in C order has strides 24 and 8, so the steps are 3 and 1; with its points reversed
  // they are -3 and 1. The division is exact because series_array() copied whatever did not fit.
  constexpr py::ssize_t kSize = sizeof(double);
  return {values.strides(0) / kSize, values.strides(1) / kSize};
}

// Text must match exactly, so "Daily" is refused. A bool is an int to Python, and without the
// extra test True would pass as 1, which is daily. Whatever matches nothing falls through to the
// one message at the end.
int32_t interval_of(const py::object& interval) {
  if (py::isinstance<py::str>(interval)) {
    const std::string text = interval.cast<std::string>();
    if (text == "daily") return 1;
    if (text == "hourly") return 2;
  } else if (py::isinstance<py::int_>(interval) && !py::isinstance<py::bool_>(interval)) {
    const long long value = interval.cast<long long>();
    if (value == 1 || value == 2) return static_cast<int32_t>(value);
  }
  throw py::value_error("interval: \"daily\" (1) or \"hourly\" (2), not " +
                        py::repr(interval).cast<std::string>());
}

// The rule of missing: "legacy", "nan" or a number, as --missing reads
// them; a Python number is taken as its text of 17 significant digits.
vetra::MissingRule missing_of(const py::object& missing) {
  // Stays empty for a value of another type, for a number that isn't finite and for text that
  // missing_rule() refuses, so that one test at the end covers them all.
  std::optional<vetra::MissingRule> rule;
  if (py::isinstance<py::str>(missing)) {
    rule = vetra::missing_rule(missing.cast<std::string>());
  } else if ((py::isinstance<py::float_>(missing) || py::isinstance<py::int_>(missing)) &&
             !py::isinstance<py::bool_>(missing)) {
    // Seventeen significant digits bring back the same double when read again: 0.1 is written as
    // 0.10000000000000001 and -9999 as -9999. The longest such text has 24 characters, well inside
    // the buffer. A float nan or infinity is refused, although the text "nan" names a rule.
    const double value = missing.cast<double>();
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    if (std::isfinite(value)) rule = vetra::missing_rule(text);
  }
  if (!rule)
    throw py::value_error("missing: \"legacy\", \"nan\" or a finite number (-9999), not " +
                          py::repr(missing).cast<std::string>());
  return *rule;
}

// Takes Python ints only: a bool is refused, and so is a numpy integer such as numpy.int64, which
// is no subclass of int. Both limits are inclusive, and a wrong type is a TypeError while a wrong
// size is a ValueError.
int32_t count_of(const py::object& value, const char* what, long long least, long long most) {
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw py::type_error(std::string(what) + " must be an int, not " +
                         py::repr(value).cast<std::string>());
  // The limits are compared as Python ints, which have no largest value. For 2**70 the caller
  // therefore gets the message with the range, where a cast to long long before the test would
  // fail first.
  const py::int_ number = value;
  if (number < py::int_(least) || number > py::int_(most))
    throw py::value_error(std::string(what) + " " + py::repr(value).cast<std::string>() +
                          " out of range: " + std::to_string(least) + " to " +
                          std::to_string(most));
  // The narrowing loses nothing as long as callers pass limits within int32_t, which those in this
  // module do; a new caller has to keep to that.
  return static_cast<int32_t>(number.cast<long long>());
}

// The points' times, one per point, in minutes since 1970-01-01T00:00:
// numpy datetime64 of any unit (whole minutes, no NaT) or ISO 8601 text as
// --start and the records' stamps take it. A date alone is no time of an
// hourly point.
std::vector<int64_t> time_minutes(const py::object& times, bool hourly, int32_t points) {
  py::module_ numpy = py::module_::import("numpy");
  // numpy would make a single str into an array without dimensions, and the caller would be told
  // about a shape instead of the real mistake.
  if (py::isinstance<py::str>(times)) throw py::type_error("times must be a sequence, not a str");
  py::array array = numpy.attr("asarray")(times);
  if (array.ndim() != 1)
    throw py::value_error("times must be a 1-D array, one time per point, not of shape " +
                          py::repr(array.attr("shape")).cast<std::string>());
  if (array.shape(0) != points)
    throw py::value_error("times holds " + std::to_string(array.shape(0)) + " times for " +
                          std::to_string(points) + " points");
  std::vector<int64_t> minutes(static_cast<size_t>(points));
  const char kind = array.dtype().kind();
  // The bounds are inclusive and serve only the datetime64 branch, since numpy's type reaches far
  // beyond four-digit years.
  const std::optional<int64_t> earliest = vetra::minutes_of(1, 1, 1);
  const std::optional<int64_t> latest = vetra::minutes_of(9999, 12, 31, 23, 59);
  if (kind == 'M') {
    // The cast to minutes drops seconds, so comparing the result with the original shows what was
    // lost: 06:00:30 becomes 06:00, is unequal and is refused. Coarser units lose nothing, as a
    // day becomes its midnight.
    const py::array whole = array.attr("astype")("datetime64[m]");
    const py::array nat = numpy.attr("isnat")(array);
    const py::array exact = numpy.attr("equal")(whole, array);
    // A view reads the stored 64-bit numbers as they are. They are minutes since 1970 only because
    // of the cast to datetime64[m] before it, so the view must be taken of the cast array and not
    // of the caller's.
    const py::array_t<int64_t> values = whole.attr("view")("int64");
    for (py::ssize_t k = 0; k < array.shape(0); ++k) {
      const std::string point = "times: point " + std::to_string(k + 1);
      // Tested before the exactness, because NaT is unequal even to itself and would otherwise be
      // reported as not being a whole minute.
      if (nat.attr("__getitem__")(k).cast<bool>()) throw py::value_error(point + " is NaT");
      if (!exact.attr("__getitem__")(k).cast<bool>())
        throw py::value_error(point + " is " +
                              py::str(array.attr("__getitem__")(k)).cast<std::string>() +
                              ", not a whole minute");
      const int64_t value = values.at(k);
      if (value < *earliest || value > *latest)
        throw py::value_error(point + " is " +
                              py::str(array.attr("__getitem__")(k)).cast<std::string>() +
                              ", outside the years 0001 to 9999");
      minutes[static_cast<size_t>(k)] = value;
    }
    return minutes;
  }
  // Kind 'U' is an array of str and 'O' one of Python objects, whose items are checked one at a
  // time below. Bytes and numbers stop here. A list of datetime.datetime objects arrives as 'O'
  // and is refused at its first item.
  if (kind != 'U' && kind != 'O')
    throw py::type_error(
        "times must be numpy datetime64 or ISO 8601 text (2011-07-01, "
        "2011-07-01T06:00), not " +
        py::str(py::handle(array.dtype())).cast<std::string>());
  for (py::ssize_t k = 0; k < array.shape(0); ++k) {
    const py::object item = array.attr("__getitem__")(k);
    const std::string point = "times: point " + std::to_string(k + 1);
    // An item of a 'U' array is a numpy.str_, which is a subclass of str and so passes this test.
    if (!py::isinstance<py::str>(item))
      throw py::type_error(point + " is " + py::repr(item).cast<std::string>() +
                           ", not ISO 8601 text");
    const std::string text = item.cast<std::string>();
    const std::optional<int64_t> value = vetra::parse_iso_time(text);
    if (!value)
      throw py::value_error(point + " is '" + text +
                            "', not a date (2011-07-01) or a date and time (2011-07-01T06:00)");
    // A date alone, as 2011-07-01, has 10 characters, and 2011-07-01T06:00 has 16. The length can
    // decide because the text has already been parsed, so nothing malformed gets this far.
    if (hourly && text.size() == 10)
      throw py::value_error(point + " is '" + text +
                            "', a date alone: an hourly point needs its time of day");
    minutes[static_cast<size_t>(k)] = *value;
  }
  return minutes;
}

// The window of --period, and its messages.
vetra::TimeWindow period_of(const py::object& period) {
  if (!py::isinstance<py::str>(period))
    throw py::type_error("period must be a str START/END, not " +
                         py::repr(period).cast<std::string>());
  const std::string text = period.cast<std::string>();
  // Text that can't be read and a window whose start lies after its end are told apart: the parser
  // accepts the second, and it is refused below with the window's own text in the message.
  const std::optional<vetra::TimeWindow> window = vetra::parse_time_window(text);
  if (!window)
    throw py::value_error(
        "period: not START/END, each a date (2005-10-01) or a date and time (2005-10-01T06:00), "
        "either one left out for an open end: '" +
        text + "'");
  if (window->reversed())
    throw py::value_error("period " + window->text() + ": START is after END");
  return *window;
}

// The first month of the blocks of --block: water-year, water-year:MONTH
// or year.
int32_t block_month_of(const py::object& block) {
  if (py::isinstance<py::str>(block)) {
    // The parser is shared with --by, so a period kind that can't serve as a block may parse well
    // and still has to be refused here. One month number describes either kind of block: "year"
    // gives 1 and "water-year:4" gives 4.
    const std::optional<vetra::PeriodBy> by = vetra::parse_period_by(block.cast<std::string>());
    if (by && by->kind == vetra::PeriodKind::kYear) return 1;
    if (by && by->kind == vetra::PeriodKind::kWaterYear) return by->month;
  }
  throw py::value_error("block: water-year, water-year:MONTH (1 to 12) or year, not " +
                        py::repr(block).cast<std::string>());
}

// The threads the tool would take: VETRA_THREADS, else one per core of the
// CPU affinity.
int32_t run_threads() {
  // Read anew at each call, so a change to os.environ between two calls takes effect at the next
  // one, and helpers_for() then makes a pool of the new size.
  const char* thread_limit = std::getenv("VETRA_THREADS");
  const std::optional<int32_t> threads = vetra::run_threads(thread_limit, vetra::affinity_cores());
  if (!threads)
    throw py::value_error(std::string("VETRA_THREADS is not a positive integer: ") + thread_limit);
  return *threads;
}

// The helpers of every call, kept between calls: a calibration calls again
// within a model run's time, and a thread started anew for each call would
// cost more than the call's work. A helper ends after a few seconds without
// a call. One pool for the threads the calls may take (rebuilt when
// VETRA_THREADS changes); a child process of fork() has none of its
// threads, which the pool would count on (leaving the call's work to the
// calling thread alone), and makes a pool of its own.
struct CallHelpers {
  // Guards the two fields below while a call looks up or replaces the pool. It isn't held during
  // the computation, so calls from several Python threads can run at once.
  std::mutex lock;
  // Shared, because a call holds its own reference while it computes: a pool replaced by another
  // call lives on until the last call using it has returned.
  std::shared_ptr<vetra::WorkerPool> pool;
  // The thread count the pool was made for, with the calling thread included; 0 while there is no
  // pool.
  int32_t threads = 0;
};
// The static is set up once, on the first call, and the language makes concurrent first calls wait
// for it. The fork handler is registered inside that set-up so that it is added once per process;
// registered at each call, the handlers would pile up.
CallHelpers& call_helpers() {
  static CallHelpers* const helpers = [] {
    auto* made = new CallHelpers;  // never destroyed: its threads end alone
    ::pthread_atfork(nullptr, nullptr, [] {
      // The child: the parent's pool is left as it is, unused (its threads
      // are not in this process, so it cannot be ended).
      CallHelpers& child = call_helpers();
      // Another thread of the parent may have held the lock at the moment of the fork. That thread
      // doesn't exist in the child and would never unlock it, so a new mutex is built in its
      // place.
      new (&child.lock) std::mutex;
      // Built over the old pointer without destroying it. An assignment would release the
      // reference, and if that was the last one it would run the pool's destructor in the child.
      new (&child.pool) std::shared_ptr<vetra::WorkerPool>;
      child.threads = 0;
    });
    return made;
  }();
  return *helpers;
}
// Returns the shared pool, making it at the first call and again whenever the thread count differs
// from that of the pool at hand. Calls with the same count share one pool.
std::shared_ptr<vetra::WorkerPool> helpers_for(int32_t threads) {
  CallHelpers& helpers = call_helpers();
  // statistics() has released the GIL before it comes here, so a wait for this lock doesn't hold
  // up the other Python threads.
  const std::lock_guard<std::mutex> hold(helpers.lock);
  if (!helpers.pool || helpers.threads != threads) {
    // The calling thread does its share of the work, so the pool holds one thread fewer: 4 threads
    // need 3 helpers, and 1 thread needs none.
    helpers.pool = std::make_shared<vetra::WorkerPool>(threads - 1, std::chrono::seconds(5));
    helpers.threads = threads;
  }
  return helpers.pool;
}

// The columns of the table asked for, by their place in kStatisticColumns:
// every column of the table for None, else those named (any order, each
// once), which must be columns of this table.
std::vector<bool> chosen_columns(const py::object& columns, vetra::TableGroups groups) {
  const auto& all = vetra::kStatisticColumns;
  // Flags in the order of kStatisticColumns. statistics() walks the same array with the same
  // index, which is why the order in which the caller names the columns has no effect.
  std::vector<bool> chosen(all.size());
  for (size_t c = 0; c < all.size(); ++c)
    chosen[c] = columns.is_none() && vetra::table_holds(all[c].group, groups);
  if (columns.is_none()) return chosen;
  if (py::isinstance<py::str>(columns))
    throw py::type_error("columns must be a sequence of str (column names), not a str");
  // list() accepts any iterable, a generator or a numpy array of str included, and runs through it
  // once. An empty sequence is valid and chooses no column.
  const py::list given = py::module_::import("builtins").attr("list")(columns);
  for (const py::handle item : given) {
    if (!py::isinstance<py::str>(item))
      throw py::type_error("columns must be str, not " + py::repr(item).cast<std::string>());
    const std::string name = item.cast<std::string>();
    size_t c = 0;
    // A column counts as found only if this table holds it. A name that belongs to a group left
    // out by the settings is therefore treated like an unknown one, and the message lists the
    // names that would do.
    while (c < all.size() && !(all[c].name == name && vetra::table_holds(all[c].group, groups)))
      ++c;
    if (c == all.size()) {
      std::string list;
      for (const vetra::StatisticColumn& column : all)
        if (vetra::table_holds(column.group, groups))
          list += (list.empty() ? "" : ", ") + std::string(column.name);
      throw py::value_error("columns: '" + name + "' is no column of this table, which has " +
                            list);
    }
    // A name given twice sets the same flag again, so its column still appears once.
    chosen[c] = true;
  }
  return chosen;
}

// Whether a column needs what the sorted flows, the series in point order
// and the resampling give.
bool needs_signatures(const vetra::StatisticColumn& column) {
  // The answer decides whether statistics() asks for the costly part of the work at all.
  switch (column.kind) {
    case vetra::ColumnKind::kFirst:
    case vetra::ColumnKind::kLast:
    case vetra::ColumnKind::kBlocks:
    case vetra::ColumnKind::kUncertainty:
      return true;
    case vetra::ColumnKind::kStatistic:
      // Only columns of kind kStatistic are asked for their definition; the kinds above are
      // settled by the kind alone.
      return column.definition().source == vetra::StatisticSource::kFlowDuration ||
             column.definition().source == vetra::StatisticSource::kSeries;
    // A new column kind lands here and counts as needing nothing. If it does need the sorted flows
    // or the series in point order, it must join the cases above, or its values would be asked for
    // without the work they rest on.
    default:
      return false;
  }
}

// A column of strings as a numpy array of str.
py::object text_column(const std::vector<std::string>& texts) {
  // The texts are decoded as UTF-8 into Python strings first. With dtype str, numpy then makes the
  // elements as wide as the longest of them, so none is cut short.
  py::list list;
  for (const std::string& text : texts) list.append(py::str(text));
  return py::module_::import("numpy").attr("array")(list, py::arg("dtype") = "str");
}

// Works in three stages: every Python argument is checked and turned into plain C++ values in an
// ArraySeries, the results are computed from it without the GIL, and the chosen columns are built
// with the GIL held again. Anything that touches a Python object or raises for a bad argument
// belongs in the first or the last stage.
py::dict statistics(const py::object& obs, const py::object& sim, const py::object& stations,
                    const py::object& interval, const py::object& missing, const py::object& warmup,
                    const py::object& period, const py::object& times, const py::object& names,
                    const py::object& uncertainty, const py::object& seed, const py::object& block,
                    const py::object& columns) {
  py::object obs_shape, sim_shape;
  // These two objects must live to the end of the computation, since the series holds bare
  // pointers into their data. Where series_array() had to convert or copy, they are the only
  // owners of that data.
  const DoubleArray observed = series_array(obs, "obs", obs_shape);
  const DoubleArray simulated = series_array(sim, "sim", sim_shape);
  if (!obs_shape.equal(sim_shape))
    throw py::value_error("obs and sim have different shapes " +
                          py::repr(obs_shape).cast<std::string>() + " and " +
                          py::repr(sim_shape).cast<std::string>());
  constexpr long long kMostCount = std::numeric_limits<int32_t>::max();
  // Has to come before the casts to int32_t below, which would cut a larger count short without a
  // word.
  if (observed.shape(0) > kMostCount || observed.shape(1) > kMostCount)
    throw py::value_error("obs and sim of shape " + py::repr(obs_shape).cast<std::string>() +
                          ": at most 2147483647 points and locations");
  if (observed.shape(0) == 0 || observed.shape(1) == 0)
    throw py::value_error("obs and sim are empty: shape " +
                          py::repr(obs_shape).cast<std::string>());

  vetra::ArraySeries series;
  series.points = static_cast<int32_t>(observed.shape(0));
  series.locations = static_cast<int32_t>(observed.shape(1));
  // The number of locations is the upper limit, so it must be set first. With 5 locations and
  // stations=3, columns 1 to 3 are stations, and 4 and 5 are reservoirs.
  series.stations =
      stations.is_none() ? series.locations : count_of(stations, "stations", 0, series.locations);
  series.interval = interval_of(interval);
  series.missing = missing_of(missing);
  series.warmup = count_of(warmup, "warmup", 0, kMostCount);
  if (!period.is_none()) series.period = period_of(period);
  if (!times.is_none()) {
    const bool hourly = vetra::is_hourly(series.interval);
    vetra::PointTimes known;
    // A text returned is the complaint, and an empty result means success, so `known` is used only
    // after this test. The interval must be set by now, as it decides whether the times are read
    // as hourly.
    if (const std::optional<std::string> problem =
            vetra::point_times_of(time_minutes(times, hourly, series.points), hourly, known))
      throw py::value_error(*problem);
    series.times = known;
  }
  series.block_month = block_month_of(block);
  // With 0 samples the resampling stays unset and the seed isn't looked at, so even an unusable
  // seed raises nothing.
  const int32_t samples = count_of(uncertainty, "uncertainty", 0, 1000000);
  if (samples > 0) {
    // The seed uses the whole unsigned 64-bit range, up to 18446744073709551615, which count_of()
    // can't return. Compared as Python ints, it is known to fit before it is cast.
    if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed) ||
        py::int_(seed) < py::int_(0) ||
        py::int_(seed) > py::int_(std::numeric_limits<unsigned long long>::max()))
      throw py::value_error("seed: a whole number from 0 to 2**64 - 1, not " +
                            py::repr(seed).cast<std::string>());
    series.resampling = vetra::ResamplingSettings{samples, seed.cast<unsigned long long>()};
  }
  // Starts as one empty name per location, which is what the name column shows when no names are
  // given.
  std::vector<std::string> location_names(static_cast<size_t>(series.locations));
  if (!names.is_none()) {
    // Without this test list() would split a str into letters, and "abc" would pass as the names
    // of three locations.
    if (py::isinstance<py::str>(names)) throw py::type_error("names must be a sequence of str");
    const py::list given = py::module_::import("builtins").attr("list")(names);
    if (given.size() != location_names.size())
      throw py::value_error("names holds " + std::to_string(given.size()) + " names for " +
                            std::to_string(series.locations) + " locations");
    for (size_t k = 0; k < given.size(); ++k) {
      if (!py::isinstance<py::str>(given[k]))
        throw py::type_error("names must be str, not " + py::repr(given[k]).cast<std::string>());
      location_names[k] = given[k].cast<std::string>();
    }
  }
  series.threads = run_threads();
  // Each setting was checked alone above; here they are judged together. The data pointers and
  // steps aren't filled in yet, so this check can't rest on them.
  if (const std::optional<std::string> problem = vetra::array_series_problem(series))
    throw py::value_error(*problem);
  // The groups follow from the settings and so are taken once those are complete. They decide
  // which names chosen_columns() accepts.
  const vetra::TableGroups groups = vetra::array_table_groups(series);
  const std::vector<bool> chosen = chosen_columns(columns, groups);
  // Everything optional starts switched off, and each chosen column switches on what it needs.
  // With columns=["garrick"], fit_needs.garrick becomes true and fit_needs.logs stays false.
  series.signatures = false;
  series.fit_needs = {false, false};
  for (size_t c = 0; c < vetra::kStatisticColumns.size(); ++c) {
    if (!chosen[c]) continue;
    const vetra::StatisticColumn& column = vetra::kStatisticColumns[c];
    series.signatures = series.signatures || needs_signatures(column);
    if (column.kind != vetra::ColumnKind::kStatistic) continue;
    // These two needs are recognised by the column's name, so a column renamed in
    // kStatisticColumns must be renamed here too, or its need would no longer be noticed.
    series.fit_needs.logs = series.fit_needs.logs || column.name == "log_nse";
    series.fit_needs.garrick = series.fit_needs.garrick || column.name == "garrick";
  }
  // data() is the address of the first point of the first location, not the lowest address, so
  // with a negative step the values are read backwards from it. Counting both from 0, the value of
  // point j at location i lies j point steps plus i location steps further on.
  series.observed = observed.data();
  series.simulated = simulated.data();
  std::tie(series.observed_point_step, series.observed_location_step) = value_steps(observed);
  std::tie(series.simulated_point_step, series.simulated_location_step) = value_steps(simulated);

  vetra::ArrayResults results;
  {
    // Nothing in this block may touch a Python object. The arrays are read in place, so other
    // Python threads must leave them unchanged until the call returns. The GIL is taken back at
    // the closing brace, before the table is built.
    py::gil_scoped_release released;
    // Declared after the release, so it is destroyed before the GIL is taken back: if it held the
    // last reference to a replaced pool, that pool ends without holding up other Python threads.
    const std::shared_ptr<vetra::WorkerPool> helpers = helpers_for(series.threads);
    results = vetra::compute_array_results(series, helpers.get());
  }

  const size_t count = results.fits.size();
  py::dict table;
  // Columns enter the dict in the order of kStatisticColumns, and a dict keeps the order of
  // insertion, which gives the table's order whatever order was asked for.
  for (size_t c = 0; c < vetra::kStatisticColumns.size(); ++c) {
    if (!chosen[c]) continue;
    const vetra::StatisticColumn& column = vetra::kStatisticColumns[c];
    const py::str name(std::string(column.name));
    switch (column.kind) {
      case vetra::ColumnKind::kLocation:
      case vetra::ColumnKind::kPairs:
      case vetra::ColumnKind::kPoints: {
        py::array_t<int64_t> values(static_cast<py::ssize_t>(count));
        int64_t* out = values.mutable_data();
        for (size_t k = 0; k < count; ++k) {
          const vetra::LocationFit& fit = results.fits[k];
          // The first two values differ by location, while the count of points belongs to the
          // whole run and is the same in each row.
          out[k] = column.kind == vetra::ColumnKind::kLocation ? fit.location
                   : column.kind == vetra::ColumnKind::kPairs  ? fit.n
                                                               : results.points;
        }
        table[name] = values;
        break;
      }
      case vetra::ColumnKind::kKind: {
        std::vector<std::string> kinds;
        for (const vetra::LocationFit& fit : results.fits)
          kinds.push_back(fit.reservoir ? "reservoir" : "station");
        table[name] = text_column(kinds);
        break;
      }
      case vetra::ColumnKind::kName:
        table[name] = text_column(location_names);
        break;
      case vetra::ColumnKind::kFirst:
        table[name] = text_column(results.first);
        break;
      case vetra::ColumnKind::kLast:
        table[name] = text_column(results.last);
        break;
      case vetra::ColumnKind::kStatistic:
      case vetra::ColumnKind::kBlocks:
      case vetra::ColumnKind::kUncertainty: {
        py::array_t<double> values(static_cast<py::ssize_t>(count));
        double* out = values.mutable_data();
        for (size_t k = 0; k < count; ++k) {
          const vetra::LocationFit& fit = results.fits[k];
          // All three kinds go through the one function, which is given the column itself. The
          // tables are looked up by the location number in the fit, not by the row k.
          out[k] = vetra::statistic_value(column,
                                          {results.tables.of(fit.location), fit, results.hourly});
        }
        table[name] = values;
        break;
      }
    }
  }
  return table;
}

// A points-by-locations array of the values read.
py::array_t<double> value_array(const std::vector<double>& values, int32_t points,
                                int32_t locations) {
  // The new array is in C order, so the plain copy is right only for values stored point by point,
  // with the locations of a point side by side. With 3 locations, the value of point 2 at location
  // 1 is the fourth of the vector. The vector must hold no more than points times locations
  // values.
  py::array_t<double> array(
      {static_cast<py::ssize_t>(points), static_cast<py::ssize_t>(locations)});
  // An empty vector may give a null pointer, which memcpy() must not be passed even for 0 bytes.
  if (!values.empty())
    std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(double));
  return array;
}

// Turns the arguments into overrides, lets the tool's reader run without the GIL, and copies what
// it read into numpy arrays and settings in the form that statistics() takes.
py::dict read_run(const py::object& directory, const py::object& stations,
                  const py::object& reservoirs, const py::object& interval, const py::object& skip,
                  const py::object& points, const py::object& missing) {
  constexpr long long kMost = std::numeric_limits<int32_t>::max();
  // os.fsdecode() accepts str, bytes and path objects alike and raises a TypeError for anything
  // else.
  const std::string path =
      py::str(py::module_::import("os").attr("fsdecode")(directory)).cast<std::string>();
  vetra::SettingOverrides overrides;
  // An argument left at None sets no override, which is different from giving 0: only a value that
  // was given replaces the one in the run's configuration.
  if (!stations.is_none()) overrides.NFLOW = count_of(stations, "stations", 0, kMost);
  if (!reservoirs.is_none()) overrides.NRES = count_of(reservoirs, "reservoirs", 0, kMost);
  if (!interval.is_none()) overrides.INTERVAL = interval_of(interval);
  if (!skip.is_none()) overrides.NSKIP = count_of(skip, "skip", 0, kMost);
  bool all_points = false;
  // For "all" the override is the largest count there can be, and the flag tells the reader that
  // it stands for the whole record and not for a count the caller asked for. Any other text is
  // refused below, and a count must be at least 1.
  if (py::isinstance<py::str>(points) && points.cast<std::string>() == "all") {
    all_points = true;
    overrides.NPOINTS = vetra::kMaxPoints;
  } else if (!points.is_none()) {
    if (py::isinstance<py::str>(points))
      throw py::value_error("points: a count or \"all\", not " +
                            py::repr(points).cast<std::string>());
    overrides.NPOINTS = count_of(points, "points", 1, kMost);
  }
  // The rule and the thread count are worked out before the GIL is released, as both may raise a
  // Python exception.
  const vetra::MissingRule rule = missing_of(missing);
  const int32_t threads = run_threads();

  vetra::RunDirectoryReading reading;
  {
    py::gil_scoped_release released;
    reading = vetra::read_run_directory(path, overrides, all_points, rule, threads);
  }
  if (!reading.series) {
    if (reading.error_number != 0) {
      // Given an error number and a message, Python picks the fitting subclass of OSError itself:
      // number 2, a missing file, raises FileNotFoundError. A failure without a number is a matter
      // of content or settings and becomes a ValueError.
      PyErr_SetObject(PyExc_OSError, py::make_tuple(reading.error_number, reading.failure).ptr());
      throw py::error_already_set();
    }
    throw py::value_error(reading.failure);
  }
  const vetra::RunDirectorySeries& read = *reading.series;
  py::dict run;
  // Both arrays are copies, so they stay valid after the reading is gone.
  run["obs"] = value_array(read.observed, read.points, read.locations);
  run["sim"] = value_array(read.simulated, read.points, read.locations);
  py::list names;
  for (const std::string& name : read.names) names.append(py::str(name));
  run["names"] = names;
  if (read.times) {
    py::array_t<int64_t> minutes(static_cast<py::ssize_t>(read.points));
    // Points count from 1 in at() and from 0 in the array, hence j - 1. The numbers are then
    // viewed as datetime64[m] with no conversion, the reverse of what time_minutes() does, so
    // these times can go straight into statistics().
    for (int32_t j = 1; j <= read.points; ++j) minutes.mutable_data()[j - 1] = read.times->at(j);
    run["times"] = minutes.attr("view")("datetime64[m]");
  } else {
    run["times"] = py::none();
  }
  run["stations"] = read.settings.NFLOW;
  run["reservoirs"] = read.settings.NRES;
  // Given back as text that interval_of() accepts, whether the setting came from the caller or
  // from the file.
  run["interval"] = vetra::is_hourly(read.settings.INTERVAL) ? "hourly" : "daily";
  run["skip"] = read.settings.NSKIP;
  // Tells "all" from a count by what the reading reports. Both branches are wrapped as py::object
  // because the two sides of the choice need one common type.
  run["points"] =
      read.whole_record ? py::object(py::str("all")) : py::object(py::int_(read.settings.NPOINTS));
  // The caller's own object, not the parsed rule, so that it can be passed on to statistics() as
  // it is.
  run["missing"] = missing;
  py::list warnings;
  for (const std::string& warning : read.warnings) warnings.append(py::str(warning));
  run["warnings"] = warnings;
  return run;
}

// pandas is imported here and not when the module loads, so the other functions work without it.
py::object to_pandas(const py::object& result) {
  py::module_ pandas;
  try {
    pandas = py::module_::import("pandas");
  } catch (py::error_already_set& error) {
    // Only a failed import gets the friendlier message. Any other error raised while pandas loads
    // is passed on unchanged, so that its cause stays visible.
    if (!error.matches(PyExc_ImportError)) throw;
    throw py::import_error(
        "vetra.to_pandas needs pandas, which is not installed (Debian package python3-pandas); "
        "the result of vetra.statistics is a dict of numpy arrays without it");
  }
  // The dict's order becomes the order of the DataFrame's columns.
  return pandas.attr("DataFrame")(result);
}

constexpr const char* kModuleDoc =
    R"(Goodness-of-fit statistics of simulated against observed series, by the
code of the vetra tool: the table that vetra --csv writes, from numpy arrays.

statistics(obs, sim, ...) returns the table as a dict of 1-D arrays, one per
column of the --csv table in its order; to_pandas(result) makes a DataFrame
of it; read_run(directory) reads a run directory's files by the tool's
reader into the arrays and settings that statistics() takes. The values are the bits the tool writes for hyq.csv and resin.csv
holding the same values written with 17 significant digits (%.17g).)";

// Shown by Python's help(). The defaults and limits told here are coded elsewhere, in the module
// definition below and in the checks of statistics(), so a change to one needs the same change in
// the other.
constexpr const char* kStatisticsDoc =
    R"(The full-precision table of vetra --csv for the series obs (observed) and
sim (simulated).

obs, sim     arrays of the same shape, points by locations (a 1-D array is
             one location), of float64; float32 and float16 are converted
             exactly, any other dtype is a TypeError. Any order and
             strides, read in place (float64) without a copy; NaN is a
             missing value under missing="nan" or a number.
stations     how many leading locations (columns) are streamflow stations;
             the rest are reservoirs. None: all are stations.
interval     "daily" or "hourly" (or 1, 2), as --interval: Garrick's
             efficiency only in an hourly run, and the blocks of the
             uncertainty are 365 or 8760 points from point 1.
missing      "legacy", "nan" or a number, as --missing.
warmup       the leading points left out of every statistic, as --warmup;
             counted from the start of period when one is given.
period       "START/END" as --period (2005-10-01/2010-09-30, 2005-10-01/,
             /2010-09-30T23:00): every statistic over the points whose
             times are in it. Needs times.
times        the points' times, one per point, a 1-D array of numpy
             datetime64 (whole minutes) or of ISO 8601 text (2011-07-01,
             2011-07-01T06:00), one interval apart, as the leading stamps
             of hyq.csv give them; the first and last columns, period and
             the resampled water years come from them. None: not known.
names        a name per location (str), for the name column; None: empty.
uncertainty  the bootstrap samples of --uncertainty=B; 0: none.
seed         the seed of the resamples, as --seed.
block        the resampled blocks when the times are known, as --block:
             "water-year" (from October), "water-year:MONTH" or "year".
columns      the columns to return, by name (a sequence of str: ["nse",
             "kge"]), in the table's order whatever the order given; None:
             all. What no column asked for needs is not computed: without
             the flow-duration signatures (fhv, fms, flv), first, last and
             the uncertainty, the flows are not sorted nor resampled, which
             is most of the work of a call.

Returns a dict of 1-D numpy arrays in the column order of the --csv table:
location, n and points (int64; points only with warmup or period), kind,
name, first and last (str: the times of the location's first and last
counted pair, empty without times), every statistic (float64, NaN where
undefined). The values are the same bits as the tool's CSV of the
same data written as hyq.csv and resin.csv with %.17g. The computation runs
without the GIL, on the threads the tool would use (VETRA_THREADS, else one
per core of the CPU affinity). Raises TypeError or ValueError for arguments
the tool would refuse.)";

// Names the keys of the dict that read_run() builds one by one; a key added or renamed there has
// to be changed here by hand.
constexpr const char* kReadRunDoc =
    R"(What the files of a run directory hold, read by the tool's own reader as a
run given --yes reads them: the settings of vetra_config.txt, hyq.csv and
resin.csv.

directory    the run directory (str or path).
stations, reservoirs, interval, skip, points
             the settings, as --stations, --reservoirs, --interval, --skip
             and --points (a count or "all") give them: each replaces what
             vetra_config.txt says; with stations and interval given, no
             vetra_config.txt is needed.
missing      the rule of what is missing, as --missing: under a rule other
             than "legacy" an empty field and NA read as NaN.

Returns a dict:
obs, sim     float64 arrays, points by locations (NDATAPTS by NLOC), the
             values as written, NaN where a rule other than legacy marks
             the stations' points that hyq.csv holds no record of.
names        the locations' names from the header lines ("" where none).
times        the points' times (datetime64[m]) from the records' leading
             stamps, or None where they are no run of times.
stations, reservoirs, interval, skip, points, missing
             the settings the reading took.
warnings     what the tool would warn of on reading (a list of str).

statistics(run["obs"], run["sim"], stations=run["stations"],
interval=run["interval"], missing=run["missing"], names=run["names"],
times=run["times"]) then gives the bits of vetra -y --csv in that
directory. Raises OSError where a file cannot be opened or read, and
ValueError with the tool's message for settings or files it refuses.)";

constexpr const char* kToPandasDoc =
    R"(The result of statistics() as a DataFrame, its columns in the table's
order. Raises ImportError when pandas is not installed.)";

}  // namespace

// The name here must be the name of the built extension file, since Python looks for an
// initialisation function called after it.
PYBIND11_MODULE(vetra, module) {
  module.doc() = kModuleDoc;
  // The arguments are matched to the parameters of statistics() by position. All of those have the
  // same type, so the compiler wouldn't notice two swapped entries: the order here must be that of
  // the function. Everything after obs and sim must be passed by name, so options can be added or
  // reordered without breaking callers.
  module.def("statistics", &statistics, py::arg("obs"), py::arg("sim"), py::kw_only(),
             py::arg("stations") = py::none(), py::arg("interval") = "daily",
             py::arg("missing") = "legacy", py::arg("warmup") = 0, py::arg("period") = py::none(),
             py::arg("times") = py::none(), py::arg("names") = py::none(),
             py::arg("uncertainty") = 0, py::arg("seed") = 1, py::arg("block") = "water-year",
             py::arg("columns") = py::none(), kStatisticsDoc);
  // Only the directory may be given by position. The defaults of None are what lets read_run()
  // tell a setting left out from one given as 0.
  module.def("read_run", &read_run, py::arg("directory"), py::kw_only(),
             py::arg("stations") = py::none(), py::arg("reservoirs") = py::none(),
             py::arg("interval") = py::none(), py::arg("skip") = py::none(),
             py::arg("points") = py::none(), py::arg("missing") = "legacy", kReadRunDoc);
  module.def("to_pandas", &to_pandas, py::arg("result"), kToPandasDoc);
}
