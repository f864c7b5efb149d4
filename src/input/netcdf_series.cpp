/*
 * Reads observed and simulated flows from a NetCDF file and hands them to a sink as series
 * records: a header when the stations have names, then a line per time. netcdf_records opens the
 * file; read_file finds the variables and the time dimension, checks and formats the times, then
 * reads blocks of values that threads turn into text. The library is loaded at run time, and its
 * functions are reached through nc(). What the code refuses is thrown as a Refusal, which
 * netcdf_records turns into the failure text of its result.
 */
#include "input/netcdf_series.h"

#include <dlfcn.h>
#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/block_threads.h"
#include "common/civil_days.h"
#include "input/wide_tables.h"

#ifndef VETRA_NETCDF_LIBRARY
#error "VETRA_NETCDF_LIBRARY: the shared library of netCDF-C, set by the build"
#endif

namespace vetra {

bool netcdf_support() { return true; }

namespace {

// What stops the reading, carried to its edge and given back there.
struct Refusal {
  std::string text;
};

[[noreturn]] void refuse(std::string text) { throw Refusal{std::move(text)}; }

// netCDF-C, loaded when a run first reads a NetCDF file: a run that reads
// none maps none of it (nor the many libraries it needs in turn).
struct Library {
  // Each pointer takes its type from the declaration in the library's headers. decltype does not
  // evaluate the name, so the program needs the headers to build but does not link to the library.
  decltype(&::nc_open_mem) open_mem = nullptr;
  decltype(&::nc_open) open = nullptr;
  decltype(&::nc_close) close = nullptr;
  decltype(&::nc_strerror) strerror = nullptr;
  decltype(&::nc_inq_varname) inq_varname = nullptr;
  decltype(&::nc_inq_dimname) inq_dimname = nullptr;
  decltype(&::nc_inq_dimlen) inq_dimlen = nullptr;
  decltype(&::nc_inq_varndims) inq_varndims = nullptr;
  decltype(&::nc_inq_vardimid) inq_vardimid = nullptr;
  decltype(&::nc_inq_varid) inq_varid = nullptr;
  decltype(&::nc_inq_nvars) inq_nvars = nullptr;
  decltype(&::nc_inq_att) inq_att = nullptr;
  decltype(&::nc_get_att_text) get_att_text = nullptr;
  decltype(&::nc_get_att_string) get_att_string = nullptr;
  decltype(&::nc_free_string) free_string = nullptr;
  decltype(&::nc_get_att_double) get_att_double = nullptr;
  decltype(&::nc_inq_vartype) inq_vartype = nullptr;
  decltype(&::nc_get_var_double) get_var_double = nullptr;
  decltype(&::nc_get_vara_double) get_vara_double = nullptr;
  decltype(&::nc_get_vara_float) get_vara_float = nullptr;
  decltype(&::nc_get_var_text) get_var_text = nullptr;
  decltype(&::nc_get_var_string) get_var_string = nullptr;
};

// Loads the library once per process and returns its functions, or refuses. Concurrent first calls
// wait for the one load. After a failed load `loaded` stays null and `failure` keeps the reason,
// so later calls refuse with the same text without trying again.
const Library& nc() {
  static const Library* loaded = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call. The handle is not closed after success, because the pointers are used for the
    // rest of the process.
    void* handle = ::dlopen(VETRA_NETCDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      failure = why != nullptr ? why : "no reason given";
      return;
    }
    static Library library;
    const auto bind = [handle](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      // Only the first missing name is kept for the message.
      if (function == nullptr && failure.empty()) failure = std::string("no ") + name + " in it";
    };
    bind(library.open_mem, "nc_open_mem");
    bind(library.open, "nc_open");
    bind(library.close, "nc_close");
    bind(library.strerror, "nc_strerror");
    bind(library.inq_varname, "nc_inq_varname");
    bind(library.inq_dimname, "nc_inq_dimname");
    bind(library.inq_dimlen, "nc_inq_dimlen");
    bind(library.inq_varndims, "nc_inq_varndims");
    bind(library.inq_vardimid, "nc_inq_vardimid");
    bind(library.inq_varid, "nc_inq_varid");
    bind(library.inq_nvars, "nc_inq_nvars");
    bind(library.inq_att, "nc_inq_att");
    bind(library.get_att_text, "nc_get_att_text");
    bind(library.get_att_string, "nc_get_att_string");
    bind(library.free_string, "nc_free_string");
    bind(library.get_att_double, "nc_get_att_double");
    bind(library.inq_vartype, "nc_inq_vartype");
    bind(library.get_var_double, "nc_get_var_double");
    bind(library.get_vara_double, "nc_get_vara_double");
    bind(library.get_vara_float, "nc_get_vara_float");
    bind(library.get_var_text, "nc_get_var_text");
    bind(library.get_var_string, "nc_get_var_string");
    // Set only when all the names were found, so a caller of nc() does not meet a null function.
    if (failure.empty()) loaded = &library;
  });
  if (loaded == nullptr)
    refuse(std::string("cannot load netCDF-C (") + VETRA_NETCDF_LIBRARY + "): " + failure);
  return *loaded;
}

// Turns a failed status into a Refusal: `what` leads, and the library's own text for the status
// follows.
void check(int status, const std::string& what) {
  if (status != NC_NOERR) refuse(what + ": " + nc().strerror(status));
}

// The file, closed however the reading ends.
struct OpenFile {
  // -1 stands for no open file, and the destructor then leaves the library alone.
  int id = -1;
  ~OpenFile() {
    if (id >= 0) nc().close(id);
  }
};

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

// The buffer holds the longest name the library allows and its closing NUL.
std::string variable_name(int file, int variable) {
  char name[NC_MAX_NAME + 1] = {};
  check(nc().inq_varname(file, variable, name), "cannot read a variable's name");
  return name;
}

std::string dimension_name(int file, int dimension) {
  char name[NC_MAX_NAME + 1] = {};
  check(nc().inq_dimname(file, dimension, name), "cannot read a dimension's name");
  return name;
}

size_t dimension_length(int file, int dimension) {
  size_t length = 0;
  check(nc().inq_dimlen(file, dimension, &length), "cannot read a dimension's length");
  return length;
}

// The dimension ids in the file's order, the slowest varying first. A scalar variable gives an
// empty list, so callers must check before they take front().
std::vector<int> dimensions_of(int file, int variable) {
  int count = 0;
  check(nc().inq_varndims(file, variable, &count), "cannot read a variable's dimensions");
  std::vector<int> dimensions(static_cast<size_t>(count));
  if (count > 0) check(nc().inq_vardimid(file, variable, dimensions.data()), "cannot read them");
  return dimensions;
}

// The variable `name`, which the option `option` names.
int variable_of(int file, const std::string& name, const char* option) {
  // An unknown name is refused with a list of the variables the file has; `option` serves only
  // that message.
  int variable = -1;
  if (nc().inq_varid(file, name.c_str(), &variable) == NC_NOERR) return variable;
  int count = 0;
  nc().inq_nvars(file, &count);
  std::string list;
  for (int k = 0; k < count; ++k)
    list += (list.empty() ? "'" : ", '") + variable_name(file, k) + "'";
  refuse("it has no variable '" + name + "' (" + option + "); its variables are " +
         (list.empty() ? "none" : list));
}

// A text attribute; nothing when the variable has none of that name.
std::optional<std::string> text_attribute(int file, int variable, const char* name) {
  nc_type type = NC_NAT;
  size_t length = 0;
  if (nc().inq_att(file, variable, name, &type, &length) != NC_NOERR) return std::nullopt;
  const std::string what = "cannot read the attribute " + std::string(name);
  if (type == NC_CHAR) {
    // A character attribute is stored by length and need not end in a NUL, so the text is sized
    // first. If it does hold a NUL, the text is cut there.
    std::string text(length, '\0');
    check(nc().get_att_text(file, variable, name, text.data()), what);
    text.resize(std::strlen(text.c_str()));
    return text;
  }
  if (type == NC_STRING && length == 1) {
    char* text = nullptr;
    check(nc().get_att_string(file, variable, name, &text), what);
    // The library owns the string it returned, so it is copied before it is given back to be
    // freed.
    std::string copy = text != nullptr ? text : "";
    nc().free_string(1, &text);
    return copy;
  }
  refuse("the attribute " + std::string(name) + " of '" + variable_name(file, variable) +
         "' is not text");
}

// A numeric attribute's values, and its type; none when there is none.
std::vector<double> number_attribute(int file, int variable, const char* name,
                                     nc_type* type = nullptr) {
  // `type` is written only when the attribute exists, so the caller's initial value still stands
  // for an absent one; flows_of relies on this.
  nc_type found = NC_NAT;
  size_t length = 0;
  if (nc().inq_att(file, variable, name, &found, &length) != NC_NOERR) return {};
  if (found == NC_CHAR || found == NC_STRING)
    refuse("the attribute " + std::string(name) + " of '" + variable_name(file, variable) +
           "' is not a number");
  std::vector<double> values(length);
  check(nc().get_att_double(file, variable, name, values.data()),
        "cannot read the attribute " + std::string(name));
  if (type != nullptr) *type = found;
  return values;
}

// The dates of the Gregorian calendars are those of common/civil_days.h.
using Date = CivilDate;

// February has 28 here; time_axis adds the leap day where the calendar and the year have one.
constexpr int64_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The same in a calendar of 365 days every year (noleap, 365_day).
int64_t noleap_days(int64_t year, int64_t month, int64_t day) {
  // Day 0 is 1 January of year 0. For 1 March 2001 this gives 2001 * 365 + 0 + 31 + 28 = 730424.
  int64_t days = year * 365 + day - 1;
  for (int64_t m = 1; m < month; ++m) days += kMonthDays[m - 1];
  return days;
}

Date noleap_date(int64_t days) {
  // The inverse of noleap_days. Division truncates towards zero, so a negative remainder is moved
  // into the year before: day -1 becomes day 364 of year -1, its 31 December.
  int64_t year = days / 365, of_year = days % 365;
  if (of_year < 0) of_year += 365, --year;
  int64_t month = 1;
  while (of_year >= kMonthDays[month - 1]) of_year -= kMonthDays[month++ - 1];
  return {year, month, of_year + 1};
}

// 2000 is a leap year and 1900 is not.
bool leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The time axis of CF units "UNIT since DATE[ TIME][ ZONE]" in a calendar.
struct TimeAxis {
  // 0 means no unit has been recognised yet, which time_axis tests for.
  int64_t unit_seconds = 0;
  int64_t origin = 0;  // seconds from the calendar's day 0 to DATE TIME
  bool noleap = false;
};

// Reads digits of text[at..), at least one; nothing when there are none.
std::optional<int64_t> number_at(std::string_view text, size_t& at, size_t most = 9) {
  // At most `most` digits are taken, which keeps `value` small, and `at` is left on the first
  // character not taken for the caller to judge.
  const size_t from = at;
  int64_t value = 0;
  while (at < text.size() && at - from < most && text[at] >= '0' && text[at] <= '9')
    value = value * 10 + (text[at++] - '0');
  if (at == from) return std::nullopt;
  return value;
}

// Parses units and calendar into a step in seconds and an origin. The units are lower-cased first,
// so 'Days', the T before a time and 'UTC' are matched below in small letters; the messages quote
// the units as the file has them.
TimeAxis time_axis(const std::string& units, const std::string& calendar) {
  TimeAxis axis;
  const std::string kind = lower(calendar);
  if (kind == "noleap" || kind == "365_day") {
    axis.noleap = true;
  } else if (kind != "standard" && kind != "gregorian" && kind != "proleptic_gregorian") {
    refuse("the calendar '" + calendar +
           "' of its time is not one the tool reads (standard, gregorian, proleptic_gregorian, "
           "noleap or 365_day)");
  }
  const std::string text = lower(units);
  // Ends in refuse, which throws, so the code after a call of `bad` can rely on the condition it
  // guarded.
  const auto bad = [&units](const char* why) {
    refuse("the units '" + units + "' of its time are not CF's 'UNIT since DATE' (" + why +
           "), such as 'days since 1980-10-01'");
  };
  const size_t since = text.find(" since ");
  if (since == std::string::npos) bad("no 'since'");
  std::string unit = text.substr(0, since);
  unit.erase(0, unit.find_first_not_of(' '));
  static const struct {
    const char* name;
    int64_t seconds;
  } kUnits[] = {{"days", 86400}, {"day", 86400}, {"d", 86400},   {"hours", 3600}, {"hour", 3600},
                {"hr", 3600},    {"hrs", 3600},  {"h", 3600},    {"minutes", 60}, {"minute", 60},
                {"min", 60},     {"mins", 60},   {"seconds", 1}, {"second", 1},   {"sec", 1},
                {"secs", 1},     {"s", 1}};
  // The name must match exactly, so months and years, which have no fixed number of seconds, are
  // refused.
  for (const auto& known : kUnits)
    if (unit == known.name) axis.unit_seconds = known.seconds;
  if (axis.unit_seconds == 0) bad("a unit of days, hours, minutes or seconds");
  // 7 is the length of ' since ' with its two blanks.
  const std::string_view rest = std::string_view(text).substr(since + 7);
  size_t at = rest.find_first_not_of(' ');
  if (at == std::string_view::npos) bad("no date");
  const std::optional<int64_t> year = number_at(rest, at, 4);
  std::optional<int64_t> month, day;
  // Each part is read only when the one before it was found and a dash follows. A day therefore
  // implies a month and a year, and the test of `day` alone guards the uses of all three.
  if (year && at < rest.size() && rest[at] == '-') month = number_at(rest, ++at, 2);
  if (month && at < rest.size() && rest[at] == '-') day = number_at(rest, ++at, 2);
  // 29 February passes only for a leap year in a calendar that has leap days: 2000-02-29 is taken
  // as standard and refused as noleap.
  if (!day || *month < 1 || *month > 12 || *day < 1 ||
      *day > kMonthDays[*month - 1] + (*month == 2 && !axis.noleap && leap_year(*year)))
    bad("a date YYYY-MM-DD after it");
  int64_t seconds = 0;
  if (at < rest.size() && (rest[at] == ' ' || rest[at] == 't')) {
    // A cursor of its own, copied to `at` only once hours and a colon were read. In '1980-10-01
    // utc' no hour is found, so `at` stays put and the remainder is judged as a time zone.
    size_t time_at = at + 1;
    while (time_at < rest.size() && rest[time_at] == ' ') ++time_at;
    const std::optional<int64_t> hour = number_at(rest, time_at, 2);
    if (hour && time_at < rest.size() && rest[time_at] == ':') {
      const std::optional<int64_t> minute = number_at(rest, ++time_at, 2);
      // Starts at 0 so that HH:MM alone is enough; it becomes empty when a second colon has no
      // digits after it, and that is refused.
      std::optional<int64_t> second = 0;
      if (minute && time_at < rest.size() && rest[time_at] == ':') {
        second = number_at(rest, ++time_at, 2);
        // Fractions of a second of 0 only.
        if (second && time_at < rest.size() && rest[time_at] == '.') {
          ++time_at;
          while (time_at < rest.size() && rest[time_at] == '0') ++time_at;
        }
      }
      if (!minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        bad("a time of day HH:MM:SS after the date");
      seconds = *hour * 3600 + *minute * 60 + *second;
      at = time_at;
    }
  }
  // What remains after the date and time must be one of the spellings below once the blanks are
  // trimmed. No offset is applied to the origin, so a zone such as +02:00 has to be refused.
  std::string zone(rest.substr(at));
  zone.erase(0, zone.find_first_not_of(' '));
  while (!zone.empty() && zone.back() == ' ') zone.pop_back();
  static const char* const kUtc[] = {"",    "z",      "utc",   "gmt", "+00:00", "+0000",
                                     "+00", "-00:00", "00:00", "+0",  "0"};
  if (std::find_if(std::begin(kUtc), std::end(kUtc),
                   [&zone](const char* utc) { return zone == utc; }) == std::end(kUtc))
    bad("a time zone of UTC or none");
  const int64_t days =
      axis.noleap ? noleap_days(*year, *month, *day) : days_from_civil(*year, *month, *day);
  // In noleap, 0001-01-01 06:00 is day 365, so the origin is 365 * 86400 + 21600 = 31557600.
  axis.origin = days * 86400 + seconds;
  return axis;
}

// The time of a point as the records lead with it.
std::string time_text(const TimeAxis& axis, double value, bool hourly, size_t point) {
  // Steps of the axis to seconds. The bound of 1e15 keeps the rounding and the sum with the origin
  // well inside 64 bits, and the finiteness test turns away NaN and infinities.
  const double offset = value * static_cast<double>(axis.unit_seconds);
  if (!std::isfinite(offset) || std::fabs(offset) > 1e15)
    refuse("its time " + std::to_string(point + 1) + " is no time");
  // Rounding to the second absorbs the inexactness of fractional steps: 0.3333333 days is
  // 28799.99712 seconds and becomes 28800, which is 08:00.
  const int64_t seconds = axis.origin + std::llround(offset);
  int64_t days = seconds / 86400, of_day = seconds % 86400;
  // Makes the division round down for times before day 0: -60 seconds becomes day -1 at 86340
  // seconds, 23:59.
  if (of_day < 0) of_day += 86400, --days;
  // The text below has no seconds, so a time between two minutes could not be written as it is.
  if (of_day % 60 != 0)
    refuse("its time " + std::to_string(point + 1) + " is not on a whole minute");
  const Date date = axis.noleap ? noleap_date(days) : civil_from_days(days);
  // The text has four digits for the year, and the stamps the records lead with take exactly four.
  if (date.year < 1 || date.year > 9999)
    refuse("its time " + std::to_string(point + 1) + " is outside the years 1 to 9999");
  // A daily run's point is its day; an hourly one's, its hour.
  char text[32];
  // With of_day at 23400, 23400 / 3600 is 6 and 23400 / 60 % 60 is 30, so the time reads 06:30.
  if (hourly)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", static_cast<int>(date.year),
                  static_cast<int>(date.month), static_cast<int>(date.day),
                  static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60));
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date.year),
                  static_cast<int>(date.month), static_cast<int>(date.day));
  return text;
}

// A variable of flows: what stands for a missing value, how the values are
// unpacked and whether they are single, and a block of its values: those
// of points first..first + count of every station, in the file's order.
struct Flows {
  int variable = -1;
  std::string name;
  bool time_first = true;       // over (time, station), or over the time alone
  // Held as the file stores them, before unpacking, because put_value compares them with stored
  // values.
  std::vector<double> missing;  // _FillValue, missing_value
  double scale = 1.0, offset = 0.0;
  bool packed = false;
  bool single = false;
  nc_type type = NC_NAT;
  std::vector<double> block;
  std::vector<float> singles;  // a block of a variable of singles, as the file holds it
  size_t first = 0, count = 0, stations = 1;
  // `point` counts from the start of the file and must lie in the block last read. With 3
  // stations, first 100 and count 50, point 102 of station 1 is at 2 * 3 + 1 = 7 when time leads,
  // and at 1 * 50 + 2 = 52 when the stations do.
  double at(size_t point, size_t station) const {
    return time_first ? block[(point - first) * stations + station]
                      : block[station * count + point - first];
  }
};

// Collects what is needed to read and unpack one variable, which must have at least one dimension.
// Observed and simulated flows each get their own, so the two may differ in type, packing and
// order of dimensions.
Flows flows_of(int file, int variable, int time, size_t stations) {
  Flows flows;
  flows.variable = variable;
  flows.name = variable_name(file, variable);
  flows.time_first = dimensions_of(file, variable).front() == time;
  flows.stations = stations;
  nc_type& type = flows.type;
  check(nc().inq_vartype(file, variable, &type), "cannot read the type of '" + flows.name + "'");
  if (type == NC_CHAR || type == NC_STRING)
    refuse("its variable '" + flows.name + "' is not numeric");
  // The values of both attributes are gathered, and each of them marks a missing value.
  for (const char* attribute : {"_FillValue", "missing_value"})
    for (double value : number_attribute(file, variable, attribute)) flows.missing.push_back(value);
  // These stay NC_NAT for an absent attribute, which then counts neither as single nor as double.
  // A float scale_factor alone gives singles; with an add_offset of doubles it does not.
  nc_type scale_type = NC_NAT, offset_type = NC_NAT;
  const std::vector<double> scale = number_attribute(file, variable, "scale_factor", &scale_type);
  const std::vector<double> offset = number_attribute(file, variable, "add_offset", &offset_type);
  // Either attribute alone makes the variable packed; the other keeps its neutral value, a scale
  // of 1 or an offset of 0.
  flows.packed = !scale.empty() || !offset.empty();
  if (!scale.empty()) flows.scale = scale.front();
  if (!offset.empty()) flows.offset = offset.front();
  // Unpacked values take the type of the packing attributes.
  flows.single = flows.packed ? (scale_type == NC_FLOAT || offset_type == NC_FLOAT) &&
                                    scale_type != NC_DOUBLE && offset_type != NC_DOUBLE
                              : type == NC_FLOAT;
  return flows;
}

// Reads points first..first + count of every station into the block.
void read_block(int file, Flows& flows, size_t first, size_t count, bool one_station) {
  // Flows::at needs these two to find a value in the block, so they must change together with its
  // contents.
  flows.first = first;
  flows.count = count;
  flows.block.resize(count * flows.stations);
  // Where to begin and how much to take along each dimension, in the file's order: time then
  // station here, swapped just below when the stations lead.
  size_t start[2] = {first, 0}, counts[2] = {count, flows.stations};
  if (!flows.time_first) {
    start[0] = 0, start[1] = first;
    counts[0] = flows.stations, counts[1] = count;
  }
  // A variable over the time alone has one dimension, and the library reads only the first entry
  // of each array. Its time leads, so those entries already hold the points.
  if (one_station) start[1] = counts[1] = 0;
  const std::string what = "cannot read the values of '" + flows.name + "'";
  // Singles are read as they are (the library's own conversion to double
  // is the slower way) and widened here.
  if (flows.type == NC_FLOAT) {
    // Widening a single to a double is exact, so put_value gets the file's value back when it
    // narrows it again.
    flows.singles.resize(flows.block.size());
    check(nc().get_vara_float(file, flows.variable, start, counts, flows.singles.data()), what);
    std::copy(flows.singles.begin(), flows.singles.end(), flows.block.begin());
    return;
  }
  check(nc().get_vara_double(file, flows.variable, start, counts, flows.block.data()), what);
}

// The most characters a value takes in a record (a double's shortest
// text is at most 24).
constexpr size_t kValueText = 32;

// A value as a record holds it, written at `at` (which has kValueText
// characters of room); the end of it. NaN when missing (missing under every
// rule, the legacy one too: an observed NaN is not above 0), else the
// shortest text that reads back as the value (in single precision for a
// single one).
char* put_value(char* at, const Flows& flows, double value) {
  // The comparison comes before unpacking: with a fill value of -9999 and a scale of 0.1, it is
  // -9999 that must match, not -999.9. NaN equals nothing, itself included, so it needs a test of
  // its own.
  for (double missing : flows.missing)
    if (value == missing || (std::isnan(missing) && std::isnan(value))) {
      std::memcpy(at, "NaN", 3);
      return at + 3;
    }
  // Singles are unpacked and written in single precision, so that 0.1 is written as 0.1 and not as
  // 0.10000000149011612.
  if (flows.single) {
    const float packed = static_cast<float>(value);
    const float unpacked =
        flows.packed ? packed * static_cast<float>(flows.scale) + static_cast<float>(flows.offset)
                     : packed;
    return std::to_chars(at, at + kValueText, unpacked).ptr;
  }
  // to_chars writes no closing NUL; the returned end is what tells the caller where to go on.
  return std::to_chars(at, at + kValueText,
                       flows.packed ? value * flows.scale + flows.offset : value)
      .ptr;
}

// A part of a block's records: characters not set until written, grown as
// a part needs more room.
struct Lines {
  std::unique_ptr<char[]> text;
  // `room` only grows, so a buffer serves one block after another. make_room drops the old
  // characters instead of copying them, so it must come before a part's first write.
  size_t room = 0, size = 0;
  void make_room(size_t needed) {
    if (needed > room) text.reset(new char[room = needed]);
    size = 0;
  }
};

// The names of `count` stations from `variable`, over the station
// dimension `station` alone (strings or numbers) or over it and a length
// (characters).
std::vector<std::string> station_names(int file, int variable, int station, size_t count) {
  const std::string name = variable_name(file, variable);
  const std::vector<int> dimensions = dimensions_of(file, variable);
  nc_type type = NC_NAT;
  check(nc().inq_vartype(file, variable, &type), "cannot read the type of '" + name + "'");
  const std::string over = "its station variable '" + name + "' is not over the stations ('" +
                           dimension_name(file, station) + "')";
  // The stations must be the first dimension, since the code below takes the k-th entry, or the
  // k-th row of characters, as the name of station k.
  if (dimensions.empty() || dimensions.front() != station) refuse(over);
  std::vector<std::string> names(count);
  if (type == NC_CHAR) {
    if (dimensions.size() != 2) refuse(over + " and a length of its names");
    const size_t length = dimension_length(file, dimensions[1]);
    std::string chars(count * length, '\0');
    if (!chars.empty())
      check(nc().get_var_text(file, variable, chars.data()), "cannot read '" + name + "'");
    for (size_t k = 0; k < count; ++k) {
      // Each name fills a row of `length` characters: with a length of 4, station 1 has characters
      // 4 to 7. A shorter name ends at its first NUL, or in blanks that are trimmed below.
      std::string text = chars.substr(k * length, length);
      text.resize(std::strlen(text.c_str()));
      names[k] = text;
    }
  } else if (dimensions.size() != 1) {
    refuse(over + " alone");
  } else if (type == NC_STRING) {
    std::vector<char*> texts(count, nullptr);
    if (count > 0)
      check(nc().get_var_string(file, variable, texts.data()), "cannot read '" + name + "'");
    // The strings belong to the library, so they are copied before free_string releases them; a
    // null one becomes an empty name.
    for (size_t k = 0; k < count; ++k) names[k] = texts[k] != nullptr ? texts[k] : "";
    if (count > 0) nc().free_string(count, texts.data());
  } else {
    std::vector<double> ids(count);
    if (count > 0)
      check(nc().get_var_double(file, variable, ids.data()), "cannot read '" + name + "'");
    for (size_t k = 0; k < count; ++k) {
      char text[64];
      const auto written = std::to_chars(text, text + sizeof text, ids[k]);
      names[k].assign(text, written.ptr);
    }
  }
  for (size_t k = 0; k < count; ++k) {
    std::string& text = names[k];
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
    // A name that is empty after trimming is replaced by the station's place counted from 1, so
    // the third station becomes '3'.
    if (text.empty()) text = std::to_string(k + 1);
  }
  return names;
}

NetcdfSeries read_file(int file, const NetcdfVariables& variables, bool hourly, int32_t threads,
                       const RecordSink& put) {
  NetcdfSeries found;
  // The names, dimensions, times and types are all checked before the first call of `put`, so a
  // refusal over one of them leaves the sink untouched.
  const int observed = variable_of(file, variables.observed, "--obs-var");
  const int simulated = variable_of(file, variables.simulated, "--sim-var");
  const std::vector<int> o_dimensions = dimensions_of(file, observed);
  const std::vector<int> s_dimensions = dimensions_of(file, simulated);
  const auto dimension_list = [file](const std::vector<int>& dimensions) {
    std::string list;
    for (int d : dimensions) list += (list.empty() ? "" : ", ") + dimension_name(file, d);
    return "(" + list + ")";
  };
  if (o_dimensions.empty() || o_dimensions.size() > 2)
    refuse("its variable '" + variables.observed + "' is over " + dimension_list(o_dimensions) +
           ", not (time, station) or (station, time)");
  // Sorted copies are compared so that the order does not matter: (time, station) for one variable
  // and (station, time) for the other are accepted.
  std::vector<int> sorted_o = o_dimensions, sorted_s = s_dimensions;
  std::sort(sorted_o.begin(), sorted_o.end());
  std::sort(sorted_s.begin(), sorted_s.end());
  if (sorted_o != sorted_s)
    refuse("its variables '" + variables.observed + "' " + dimension_list(o_dimensions) + " and '" +
           variables.simulated + "' " + dimension_list(s_dimensions) +
           " are not over the same dimensions");
  // The time: the dimension whose coordinate variable has CF units.
  int time = -1, time_variable = -1;
  std::string units;
  for (int d : o_dimensions) {
    int coordinate = -1;
    if (nc().inq_varid(file, dimension_name(file, d).c_str(), &coordinate) != NC_NOERR) continue;
    // A coordinate variable is over its own dimension and nothing else; a variable that merely
    // shares the name is passed over.
    if (dimensions_of(file, coordinate) != std::vector<int>{d}) continue;
    const std::optional<std::string> text = text_attribute(file, coordinate, "units");
    if (!text || lower(*text).find(" since ") == std::string::npos) continue;
    time = d, time_variable = coordinate, units = *text;
    // The first dimension that qualifies is the time; the other one, if there is one, is the
    // stations.
    break;
  }
  if (time < 0)
    refuse("no dimension of '" + variables.observed + "' " + dimension_list(o_dimensions) +
           " is a time: a coordinate variable of its name with CF units, such as 'days since "
           "1980-10-01'");
  // -1 when the flows are over the time alone; they then count as one station, without a name
  // unless the option asks for one, which is refused.
  const int station =
      o_dimensions.size() == 2 ? (o_dimensions[0] == time ? o_dimensions[1] : o_dimensions[0]) : -1;
  const size_t times = dimension_length(file, time);
  const size_t stations = station >= 0 ? dimension_length(file, station) : 1;
  // Also keeps the division by `stations` that sizes the blocks from dividing by zero.
  if (stations == 0) refuse("its station dimension is empty");
  // CF takes a time without a calendar attribute to be in the standard calendar.
  const TimeAxis axis =
      time_axis(units, text_attribute(file, time_variable, "calendar").value_or("standard"));
  std::vector<double> time_values(times);
  if (times > 0)
    check(nc().get_var_double(file, time_variable, time_values.data()),
          "cannot read the times of '" + variable_name(file, time_variable) + "'");
  // The times as the records lead with them, the first that is none
  // refused here, before any record is made.
  std::vector<std::string> time_texts(times);
  for (size_t t = 0; t < times; ++t) time_texts[t] = time_text(axis, time_values[t], hourly, t);

  // The stations' names.
  std::vector<std::string> names;
  int names_variable = -1;
  // The variable the option names comes first, then the coordinate variable of the station
  // dimension. With neither, `names` stays empty and no header is written.
  if (!variables.station.empty()) {
    names_variable = variable_of(file, variables.station, "--station-var");
    if (station < 0)
      refuse("its variable '" + variables.observed +
             "' is over the time alone: no station "
             "dimension for '" +
             variables.station + "' to name");
  } else if (station >= 0) {
    int coordinate = -1;
    if (nc().inq_varid(file, dimension_name(file, station).c_str(), &coordinate) == NC_NOERR)
      names_variable = coordinate;
  }
  if (names_variable >= 0) names = station_names(file, names_variable, station, stations);

  Flows o = flows_of(file, observed, time, stations);
  Flows s = flows_of(file, simulated, time, stations);
  // Tells the caller whether the first line put is a header or already a record.
  found.named = !names.empty();
  std::string text;
  if (found.named) {
    text = "time";
    for (const std::string& name : names)
      text += "," + record_field(name + "_obs") + "," + record_field(name + "_sim");
    text += '\n';
  }
  if (!text.empty()) put(text);
  // A block of points at a time, of about a million values of each
  // variable, its records written on the threads in parts of points, then
  // handed on in order.
  const size_t block = std::max<size_t>(1, (size_t{1} << 20) / stations);
  // With several parts to a thread, one that finishes early can take up another part.
  const int32_t parts_per_block = std::max(threads, 1) * 4;
  std::vector<Lines> parts(static_cast<size_t>(parts_per_block));
  WorkerPool helpers(std::max(threads, 1) - 1);
  for (size_t first = 0; first < times; first += block) {
    const size_t count = std::min(block, times - first);
    // Both reads are done here, before the threads start, because netCDF-C is not thread-safe; the
    // threads touch only the blocks in memory.
    read_block(file, o, first, count, station < 0);
    read_block(file, s, first, count, station < 0);
    run_blocks(std::max(threads, 1), parts_per_block, &helpers, [&](BlockQueue& queue) {
      for (int32_t part; (part = queue.next()) >= 0;) {
        // Each part writes to its own buffer, and the blocks and the times are only read
        // meanwhile, so no lock is needed here.
        Lines& lines = parts[static_cast<size_t>(part)];
        // Neighbouring parts share a bound, so no point is lost or written twice: 10 points in 4
        // parts split at 0, 2, 5, 7 and 10. With fewer points than parts some are empty and yield
        // no text.
        const size_t from = first + count * static_cast<size_t>(part) / parts.size();
        const size_t to = first + count * static_cast<size_t>(part + 1) / parts.size();
        // Room for the longest lines, the values written straight into it.
        size_t room = 0;
        for (size_t t = from; t < to; ++t) room += time_texts[t].size() + 1;
        // Two values per station, each with its comma. Two points of 3 stations with dates of ten
        // characters need 2 * 11 + 2 * 3 * 2 * 33 = 418 characters. The writes below do not check
        // for space, so this sum must cover whatever a line can hold.
        room += (to - from) * stations * 2 * (kValueText + 1);
        lines.make_room(room);
        char* at = lines.text.get();
        for (size_t t = from; t < to; ++t) {
          at = std::copy(time_texts[t].begin(), time_texts[t].end(), at);
          for (size_t k = 0; k < stations; ++k) {
            *at++ = ',';
            at = put_value(at, o, o.at(t, k));
            *at++ = ',';
            at = put_value(at, s, s.at(t, k));
          }
          *at++ = '\n';
        }
        lines.size = static_cast<size_t>(at - lines.text.get());
      }
    });
    // The order of the parts is the order of time, whichever thread finished first. The buffers
    // are written over in the next block, so `put` must be done with the view when it returns.
    for (const Lines& lines : parts) put(std::string_view(lines.text.get(), lines.size));
  }
  found.stations = static_cast<int32_t>(stations);
  found.times = static_cast<int64_t>(times);
  return found;
}

}  // namespace

// Reads from `contents` when it is given, and otherwise opens `path`. A refusal becomes the
// failure text, while other exceptions pass through; either way the file is closed. A value that
// cannot be read in a later block is refused after earlier records went to `put`, so the caller
// must check the failure before it uses them.
NetcdfSeries netcdf_records(const std::string& path, const std::string* contents,
                            const NetcdfVariables& variables, bool hourly, int32_t threads,
                            const RecordSink& put) {
  try {
    OpenFile file;
    // The cast drops const only to fit the library's signature: NC_NOWRITE opens the memory for
    // reading. `contents` must outlive the open file, which is closed before this function
    // returns.
    const int status = contents != nullptr
                           ? nc().open_mem(path.c_str(), NC_NOWRITE, contents->size(),
                                           const_cast<char*>(contents->data()), &file.id)
                           : nc().open(path.c_str(), NC_NOWRITE, &file.id);
    if (status != NC_NOERR) {
      // Keeps the destructor from closing a file that was not opened, whatever the failed call
      // left in the id.
      file.id = -1;
      refuse(std::string("not a NetCDF file the library can open: ") + nc().strerror(status));
    }
    return read_file(file.id, variables, hourly, threads, put);
  } catch (const Refusal& refusal) {
    // A fresh result, so that nothing gathered before the refusal is returned with it.
    NetcdfSeries failed;
    failed.failure = refusal.text;
    return failed;
  }
}

}  // namespace vetra
