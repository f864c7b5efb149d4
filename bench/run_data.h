#pragma once
// run_data: the generator of realistic run directories for the benchmarks.
//
//   make_run_dir DIR STATIONS RESERVOIRS POINTS [--header] [--seed N] [--form FORM]
//                [--layout LAYOUT]
//
// DIR/hyq.csv: an optional header line, then POINTS records "yyyymmddhh,obs1,sim1,...": hourly
// stamps from 2011070100 on, hydrograph-like flows (baseflow with a seasonal swing, storms that
// rise in a few hours and recede over days) with two or three decimals, a few percent of the
// observations missing in gaps written as -1.0 or 0.0, the simulation close to the observation.
// DIR/resin.csv: POINTS records of the same form for the reservoirs (no header, no missing
// values; water-balance inflows that may dip below zero). DIR/vetra_config.txt: STATIONS,
// RESERVOIRS, 2 (hourly), then "1 30000" with a header or "0 30000" without. The same seed
// gives the same files.
//
// FORM is how the flows are written (the leading stamp is always an integer):
//   plain     as above, "12.345", "1234.56", "-1.0" (the default)
//   wide      %.4f of a value from 2000 to 5000 ("2407.4209"): 8 digits, beyond 2^24
//   exponent  %e of the flow ("1.234500e+01")
//   repr      %.17g of the flow's single-precision value ("12.345000267028809"), as a
//             round-tripping writer of doubles shows a float
//   nan       plain, with one value in ten (by a hash of its place) written NaN
//   decimalsN %.Nf of the flow, N from 0 to 4, the gap markers too ("12", "12.3457")
//   negative  plain, with one value in two (by a hash of its place) of the opposite sign
//   missing   plain, with one value in twenty (by a hash of its place) written -1.0
//
// LAYOUT is how the values of a record are separated:
//   compact     "2011070100,12.345,1.500" (the default)
//   fixed       as Fortran writes %5d then ,%8.3f: each value right-aligned in 8 characters
//               after its comma, "2011070100,  12.345,   1.500"
//   fixed-left  each value left-aligned in 8 characters before its comma,
//               "2011070100,12.345  ,1.500   "
//   blanks      one blank between values, "2011070100 12.345 1.500"
//   tabs        one tab between values
//
// Values are formatted by hand into a large buffer written in blocks: the full capacity
// (400 locations by 30000 points, about 200 MB) takes a few seconds at most.
//
// The generator is a small header-only library (namespace run_data) that the
// micro-benchmarks use in memory too, so that they measure the same data as the end-to-end
// runs; make_run_dir.cpp is its command-line front.

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace run_data {

// splitmix64: seeds the per-location generators.
inline uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// xoshiro256+: fast uniform doubles.
class Random {
 public:
  explicit Random(uint64_t seed = 1) {
    for (uint64_t& word : s_) word = splitmix64(seed);
  }
  uint64_t next() {
    const uint64_t result = s_[0] + s_[3];
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = (s_[3] << 45) | (s_[3] >> 19);
    return result;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  // Approximately standard normal (Irwin-Hall of four uniforms): cheap and smooth enough.
  double normal() {
    return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772;
  }
  double exponential() { return -std::log(1.0 - uniform()); }

 private:
  uint64_t s_[4];
};

// The hourly stamps of the leading field: yyyymmddhh from 2011-07-01 00h.
class HourStamp {
 public:
  int32_t value() const { return ((year_ * 100 + month_) * 100 + day_) * 100 + hour_; }
  void advance() {
    if (++hour_ < 24) return;
    hour_ = 0;
    if (++day_ <= days_in_month()) return;
    day_ = 1;
    if (++month_ <= 12) return;
    month_ = 1;
    ++year_;
  }

 private:
  int days_in_month() const {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year_ % 4 == 0 && year_ % 100 != 0) || year_ % 400 == 0;
    return month_ == 2 && leap ? 29 : kDays[month_ - 1];
  }
  int year_ = 2011, month_ = 7, day_ = 1, hour_ = 0;
};

// How a flow is written: three decimals below 1000, two from 1000 up ("12.345", "1234.56").
// A value is kept as an integer count of its last decimal.
struct Printed {
  int64_t units;
  int decimals;
};

inline Printed printed(double value) {
  if (std::fabs(value) < 1000.0) return {std::llround(value * 1000.0), 3};
  return {std::llround(value * 100.0), 2};
}

// The value the text stands for (what the reader stores, up to the float rounding).
inline double printed_value(double value) {
  const Printed p = printed(value);
  return static_cast<double>(p.units) / (p.decimals == 3 ? 1000.0 : 100.0);
}

// Writes the decimal digits of v (v >= 0); returns the end.
inline char* put_digits(char* out, uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

inline char* put_integer(char* out, int64_t v) {
  if (v < 0) {
    *out++ = '-';
    return put_digits(out, static_cast<uint64_t>(-v));
  }
  return put_digits(out, static_cast<uint64_t>(v));
}

// Writes a flow as printed() lays it out; the missing markers -1.0 and 0.0 as such.
inline char* put_flow(char* out, double value) {
  if (value == -1.0) {
    std::memcpy(out, "-1.0", 4);
    return out + 4;
  }
  if (value == 0.0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  Printed p = printed(value);
  if (p.units < 0) {
    *out++ = '-';
    p.units = -p.units;
  }
  const uint64_t scale = p.decimals == 3 ? 1000 : 100;
  const uint64_t units = static_cast<uint64_t>(p.units);
  out = put_digits(out, units / scale);
  *out++ = '.';
  uint64_t fraction = units % scale;
  if (p.decimals == 3) {
    *out++ = static_cast<char>('0' + fraction / 100);
    fraction %= 100;
  }
  *out++ = static_cast<char>('0' + fraction / 10);
  *out++ = static_cast<char>('0' + fraction % 10);
  return out;
}

enum class NumberForm {
  kPlain,
  kWide,
  kExponent,
  kRepr,
  kNan,
  kDecimals0,
  kDecimals1,
  kDecimals2,
  kDecimals3,
  kDecimals4,
  kNegative,
  kMissing
};

// The value a table of names gives `name`; false when it has none.
template <typename T, size_t N>
bool find_named(const std::pair<const char*, T> (&table)[N], const char* name, T& value) {
  for (const auto& [known, of] : table)
    if (std::strcmp(name, known) == 0) {
      value = of;
      return true;
    }
  return false;
}

inline bool parse_form(const char* name, NumberForm& form) {
  static const std::pair<const char*, NumberForm> kForms[] = {{"plain", NumberForm::kPlain},
                                                              {"wide", NumberForm::kWide},
                                                              {"exponent", NumberForm::kExponent},
                                                              {"repr", NumberForm::kRepr},
                                                              {"nan", NumberForm::kNan},
                                                              {"decimals0", NumberForm::kDecimals0},
                                                              {"decimals1", NumberForm::kDecimals1},
                                                              {"decimals2", NumberForm::kDecimals2},
                                                              {"decimals3", NumberForm::kDecimals3},
                                                              {"decimals4", NumberForm::kDecimals4},
                                                              {"negative", NumberForm::kNegative},
                                                              {"missing", NumberForm::kMissing}};
  return find_named(kForms, name, form);
}

enum class Layout { kCompact, kFixed, kFixedLeft, kBlanks, kTabs };

inline bool parse_layout(const char* name, Layout& layout) {
  static const std::pair<const char*, Layout> kLayouts[] = {{"compact", Layout::kCompact},
                                                            {"fixed", Layout::kFixed},
                                                            {"fixed-left", Layout::kFixedLeft},
                                                            {"blanks", Layout::kBlanks},
                                                            {"tabs", Layout::kTabs}};
  return find_named(kLayouts, name, layout);
}

// %.Nf of `value` (N = decimals, 0 to 4), formatted by hand.
inline char* put_fixed(char* out, double value, int decimals) {
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  int64_t units = std::llround(value * kScale[decimals]);
  if (units < 0 || (units == 0 && std::signbit(value))) {
    *out++ = '-';
    units = -units;
  }
  const auto scale = static_cast<uint64_t>(kScale[decimals]);
  const auto magnitude = static_cast<uint64_t>(units);
  out = put_digits(out, magnitude / scale);
  if (decimals == 0) return out;
  *out++ = '.';
  uint64_t fraction = magnitude % scale;
  for (uint64_t digit = scale / 10; digit > 0; digit /= 10) {
    *out++ = static_cast<char>('0' + fraction / digit);
    fraction %= digit;
  }
  return out;
}

// Writes a flow in `form`; `place` picks the values that the nan form writes as NaN.
inline char* put_value(char* out, double value, NumberForm form, uint64_t place) {
  switch (form) {
    case NumberForm::kPlain:
      return put_flow(out, value);
    case NumberForm::kWide:
      return out + std::sprintf(out, "%.4f", 2000.0 + std::fmod(std::fabs(value) * 7.0, 3000.0));
    case NumberForm::kExponent:
      return out + std::sprintf(out, "%e", value);
    case NumberForm::kRepr:
      return out + std::sprintf(out, "%.17g", static_cast<double>(static_cast<float>(value)));
    case NumberForm::kNan:
      if (splitmix64(place) % 10 == 0) {
        std::memcpy(out, "NaN", 3);
        return out + 3;
      }
      return put_flow(out, value);
    case NumberForm::kDecimals0:
    case NumberForm::kDecimals1:
    case NumberForm::kDecimals2:
    case NumberForm::kDecimals3:
    case NumberForm::kDecimals4:
      return put_fixed(out, value,
                       static_cast<int>(form) - static_cast<int>(NumberForm::kDecimals0));
    case NumberForm::kNegative:
      return put_flow(out, splitmix64(place) % 2 == 0 && value != -1.0 ? -value : value);
    case NumberForm::kMissing:
      return put_flow(out, splitmix64(place) % 20 == 0 ? -1.0 : value);
  }
  return out;
}

// Widths of the fixed layouts: the leading stamp as %5d, each value in 8 characters.
constexpr int kStampWidth = 5;
constexpr int kValueWidth = 8;

// Moves the `length` characters at `begin` right so that they end `width` characters from
// `begin`, with blanks before; returns the end. Longer texts stay as they are.
inline char* align_right(char* begin, char* end, int width) {
  const long length = end - begin;
  if (length >= width) return end;
  std::memmove(begin + (width - length), begin, static_cast<size_t>(length));
  std::memset(begin, ' ', static_cast<size_t>(width - length));
  return begin + width;
}

// Blanks after the text from `begin` to `end` up to `width` characters; returns the end.
inline char* align_left(char* begin, char* end, int width) {
  while (end - begin < width) *end++ = ' ';
  return end;
}

// One location's hourly flows: a baseflow with a seasonal swing, storms routed through two
// linear stores (a rise over a few hours, a recession over days), measurement noise; the
// simulation is the true flow with a location bias and an autocorrelated relative error.
// At a station a few percent of the observations fall in gaps marked -1.0 or 0.0; at a
// reservoir the observed inflow is a noisy water balance that may dip below zero.
class LocationSeries {
 public:
  LocationSeries(uint64_t seed, bool reservoir) : random_(seed), reservoir_(reservoir) {
    // Baseflows from about 0.3 to 300 m3/s (reservoirs 5 to 1000), log-uniform.
    base_ = reservoir ? std::exp(std::log(5.0) + random_.uniform() * std::log(200.0))
                      : std::exp(std::log(0.3) + random_.uniform() * std::log(1000.0));
    season_amplitude_ = 0.2 + 0.5 * random_.uniform();
    season_phase_ = 6.283185307179586 * random_.uniform();
    storm_rate_ = 1.0 / (80.0 + 200.0 * random_.uniform());  // a storm every few days to weeks
    storm_size_ = base_ * (20.0 + 180.0 * random_.uniform());
    fast_rate_ = 0.15 + 0.2 * random_.uniform();
    slow_rate_ = 0.02 + 0.05 * random_.uniform();
    bias_ = 0.1 * (random_.uniform() - 0.5);
    error_memory_ = 0.9 + 0.09 * random_.uniform();
    error_spread_ = 0.01 + 0.03 * random_.uniform();
    gap_rate_ = 1.0 / (400.0 + 800.0 * random_.uniform());  // about 2 to 6 % missing
  }

  // The observed and simulated values of the next hour, already rounded as printed.
  void next(double& observed, double& simulated) {
    ++hour_;
    if (random_.uniform() < storm_rate_) fast_store_ += storm_size_ * random_.exponential();
    const double into_slow = fast_rate_ * fast_store_;
    fast_store_ -= into_slow;
    slow_store_ += into_slow;
    const double storm_flow = slow_rate_ * slow_store_;
    slow_store_ -= storm_flow;
    const double season =
        1.0 + season_amplitude_ * std::sin(season_phase_ + hour_ * (6.283185307179586 / 8766.0));
    const double flow = base_ * season + storm_flow;

    error_ = error_memory_ * error_ + error_spread_ * random_.normal();
    double sim = flow * (1.0 + bias_ + error_);
    if (sim < 0.001) sim = 0.001;
    simulated = printed_value(sim);
    if (simulated == 0.0 || simulated == -1.0) simulated = 0.001;

    if (reservoir_) {
      observed = printed_value(flow + 0.25 * base_ * random_.normal());
      return;
    }
    if (gap_left_ == 0 && random_.uniform() < gap_rate_) {
      gap_left_ = 1 + static_cast<int>(random_.uniform() * 48.0);  // 1 to 48 hours
      gap_marker_ = random_.uniform() < 0.5 ? -1.0 : 0.0;
    }
    if (gap_left_ > 0) {
      --gap_left_;
      observed = gap_marker_;
      return;
    }
    double obs = flow * (1.0 + 0.01 * random_.normal());
    if (obs < 0.001) obs = 0.001;
    observed = printed_value(obs);
    if (observed == 0.0) observed = 0.001;
  }

 private:
  Random random_;
  bool reservoir_;
  double base_, season_amplitude_, season_phase_;
  double storm_rate_, storm_size_, fast_rate_, slow_rate_;
  double bias_, error_memory_, error_spread_, gap_rate_;
  double fast_store_ = 0.0, slow_store_ = 0.0, error_ = 0.0;
  double gap_marker_ = -1.0;
  int gap_left_ = 0;
  int64_t hour_ = 0;
};

// The locations of one file, point by point. Location k of a generator made with
// `first_location` f is location f + k of the run; its series depends only on the seed and
// that location number, so the stations of hyq.csv do not change with the reservoir count.
class FileSeries {
 public:
  FileSeries(uint64_t seed, int32_t first_location, int32_t count, bool reservoirs) {
    series_.reserve(count);
    for (int32_t k = 0; k < count; ++k) {
      uint64_t state = seed * 1000003ull + static_cast<uint64_t>(first_location + k);
      series_.emplace_back(splitmix64(state), reservoirs);
    }
    observed_.resize(count);
    simulated_.resize(count);
  }

  int32_t count() const { return static_cast<int32_t>(series_.size()); }
  void set_form(NumberForm form) { form_ = form; }
  void set_layout(Layout layout) { layout_ = layout; }
  // Advances every location by one hour.
  void next_point() {
    stamp_value_ = stamp_.value();
    stamp_.advance();
    for (size_t k = 0; k < series_.size(); ++k) series_[k].next(observed_[k], simulated_[k]);
  }
  int32_t stamp() const { return stamp_value_; }
  const std::vector<double>& observed() const { return observed_; }
  const std::vector<double>& simulated() const { return simulated_; }

  // The current point as one record with its line end; returns the end. Needs at most
  // record_capacity() bytes.
  char* put_record(char* out) const {
    char* const stamp = out;
    out = put_integer(out, stamp_value_);
    if (layout_ == Layout::kFixed) out = align_right(stamp, out, kStampWidth);
    const uint64_t place = static_cast<uint64_t>(stamp_value_) * 1024;
    for (size_t k = 0; k < series_.size(); ++k) {
      out = put_separated(out, observed_[k], place + 2 * k);
      out = put_separated(out, simulated_[k], place + 2 * k + 1);
    }
    *out++ = '\n';
    return out;
  }
  size_t record_capacity() const { return 16 + series_.size() * 2 * 40; }

 private:
  // A value with the separator before it, as the layout writes them.
  char* put_separated(char* out, double value, uint64_t place) const {
    switch (layout_) {
      case Layout::kCompact:
        *out++ = ',';
        return put_value(out, value, form_, place);
      case Layout::kFixed:
        *out++ = ',';
        return align_right(out, put_value(out, value, form_, place), kValueWidth);
      case Layout::kFixedLeft:
        *out++ = ',';
        return align_left(out, put_value(out, value, form_, place), kValueWidth);
      case Layout::kBlanks:
        *out++ = ' ';
        return put_value(out, value, form_, place);
      case Layout::kTabs:
        *out++ = '\t';
        return put_value(out, value, form_, place);
    }
    return out;
  }

  std::vector<LocationSeries> series_;
  NumberForm form_ = NumberForm::kPlain;
  Layout layout_ = Layout::kCompact;
  HourStamp stamp_;
  int32_t stamp_value_ = 0;
  std::vector<double> observed_, simulated_;
};

// The header line of hyq.csv: Date,Qobs1,Qsim1,...
inline std::string header_line(int32_t stations) {
  std::string line = "Date";
  for (int32_t k = 1; k <= stations; ++k)
    line += ",Qobs" + std::to_string(k) + ",Qsim" + std::to_string(k);
  line += '\n';
  return line;
}

// Formats `points` records of `series` (after an optional header) and hands the text to
// `sink(const char*, size_t)` in blocks of a few megabytes.
template <typename Sink>
void write_records(FileSeries& series, int32_t points, const std::string& header, Sink&& sink) {
  constexpr size_t kBlock = 8u << 20;
  std::vector<char> buffer(kBlock + series.record_capacity() + header.size());
  char* out = buffer.data();
  std::memcpy(out, header.data(), header.size());
  out += header.size();
  for (int32_t j = 0; j < points; ++j) {
    series.next_point();
    out = series.put_record(out);
    if (static_cast<size_t>(out - buffer.data()) >= kBlock) {
      sink(buffer.data(), static_cast<size_t>(out - buffer.data()));
      out = buffer.data();
    }
  }
  if (out != buffer.data()) sink(buffer.data(), static_cast<size_t>(out - buffer.data()));
}

// The content of vetra_config.txt for a generated run directory.
inline std::string config_text(int32_t stations, int32_t reservoirs, bool header) {
  return std::to_string(stations) + "\n" + std::to_string(reservoirs) + "\n2\n" +
         (header ? "1 30000\n" : "0 30000\n");
}

}  // namespace run_data
