// Statistics per period (--by, --periods-csv): the periods of each --by, the
// table of a whole run against float64 definitions computed here over the
// same points grouped with the standard library's calendar, and the runs
// that must fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "html_check.h"
#include "periods/period_plan.h"
#include "run_harness.h"
#include "times/point_times.h"

namespace vetra::testing {
namespace {

// Splits a CSV line without quotes.
std::vector<std::string> fields_of(const std::string& line) {
  // An empty field is kept, and a line that ends in a comma gives a last empty field; the callers
  // find columns by position, so none may be dropped.
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t comma = line.find(',', at);
    // Without a further comma the length passed is npos, which makes substr take the rest of the
    // line.
    fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

// Checks parsing and planning without running the program: the labels in order, one period index
// for each point, and the number of points in chosen periods.
TEST(PeriodPlans, EachByNamesItsPeriodsAndPlacesEveryPoint) {
  struct Case {
    const char* by;
    const char* start;  // --start; null: no times
    bool hourly;
    int32_t points;
    // All the labels the plan must have, in order. Months and seasons are listed in full even
    // where no point falls in them, as the three-hour season case shows.
    std::vector<std::string> labels;
    // Only the periods worth checking need an entry; the month case names January, February and
    // December and leaves the others out.
    std::vector<std::pair<int32_t, int32_t>> points_in;  // period index, points in it
  } cases[] = {
      {"year", "2011-12-30", false, 4, {"2011", "2012"}, {{0, 2}, {1, 2}}},
      {"water-year", "2011-09-29", false, 4, {"2011", "2012"}, {{0, 2}, {1, 2}}},
      {"water-year:4", "2012-03-31", false, 2, {"2012", "2013"}, {{0, 1}, {1, 1}}},
      {"water-year:1", "2011-12-31", false, 2, {"2011", "2012"}, {{0, 1}, {1, 1}}},
      // Two Februaries, of a common and a leap year: 28 + 29 days.
      {"month",
       "2011-01-01",
       false,
       731,
       {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"},
       {{0, 62}, {1, 57}, {11, 62}}},
      {"season",
       "2011-12-01",
       false,
       365,
       {"DJF", "MAM", "JJA", "SON"},
       {{0, 91}, {1, 92}, {2, 92}, {3, 90}}},
      {"season", "2011-11-30T23:00", true, 3, {"DJF", "MAM", "JJA", "SON"}, {{0, 2}, {3, 1}}},
      // Without times: blocks from point 1.
      {"year", nullptr, false, 800, {"1", "2", "3"}, {{0, 365}, {1, 365}, {2, 70}}},
      {"year", nullptr, true, 8761, {"1", "2"}, {{0, 8760}, {1, 1}}},
      {"year", nullptr, false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.by) + " from " + (c.start ? c.start : "point 1"));
    const std::optional<PeriodBy> by = parse_period_by(c.by);
    ASSERT_TRUE(by.has_value());
    // The parsed value must print as the text it came from, with the first month kept, as in
    // water-year:4.
    EXPECT_EQ(period_by_name(*by), std::string(c.by) == "water-year:10" ? "water-year" : c.by);
    std::optional<PointTimes> times;
    // Without a start, times stays empty and the plan falls back to blocks of 365 days: 800 daily
    // points give 365, 365 and 70.
    if (c.start) times = PointTimes{*parse_iso_time(c.start), interval_minutes(c.hourly)};
    const PeriodPlan plan = plan_periods(*by, c.points, times, c.hourly);
    EXPECT_EQ(plan.labels, c.labels);
    // This must hold before the counts below mean anything, as they run over period_of_point.
    ASSERT_EQ(plan.period_of_point.size(), static_cast<size_t>(c.points));
    for (const auto& [period, count] : c.points_in) {
      int32_t in = 0;
      for (int32_t p : plan.period_of_point) in += p == period;
      EXPECT_EQ(in, count) << "period " << plan.labels[period];
    }
  }
  // A first month outside 1 to 12, a missing one after the colon, a capital letter and an empty
  // text are all refused.
  for (const char* bad : {"years", "water-year:0", "water-year:13", "water-year:", "Month", ""})
    EXPECT_FALSE(parse_period_by(bad).has_value()) << bad;
}

// ---------------------------------------------------------------------------
// A whole run against definitions of its own

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// One counted pair. Missing values are left out before a Point is made, so the reference
// statistics need no rule for them.
struct Point {
  year_month_day date;
  double obs, sim;  // as written
};

// A value as the file writes it, and read back as the run reads it.
double as_written(float value) {
  char text[32];
  // Nine significant digits tell any two floats apart, but the text read as a double is not the
  // widened float: 0.1f is written 0.100000001, while the float itself is nearer 0.10000000149.
  // The reference must start from the number in the file.
  std::snprintf(text, sizeof text, "%.9g", value);
  return std::strtod(text, nullptr);
}

// The statistics of the table, float64, two passes over the pairs.
std::map<std::string, double> reference_statistics(const std::vector<Point>& pairs) {
  // The keys are the table's column names, by which the test looks them up. The pairs must not be
  // empty, since the means divide by n; the caller handles empty periods itself.
  std::map<std::string, double> s;
  const double n = static_cast<double>(pairs.size());
  double so = 0, ss = 0;
  for (const Point& p : pairs) so += p.obs, ss += p.sim;
  const double mo = so / n, ms = ss / n;
  double oo = 0, sq = 0, os = 0, ee = 0, e = 0, ae = 0;
  // The second pass needs the means of the first. For observed 2, 4 and simulated 3, 5, mo = 3 and
  // ms = 4, and oo, sq, os and ee are each 2, so nse is 0.
  for (const Point& p : pairs) {
    const double a = p.obs - mo, c = p.sim - ms, d = double{p.sim} - double{p.obs};
    oo += a * a, sq += c * c, os += a * c, ee += d * d, e += d, ae += std::fabs(d);
  }
  // A series without spread gives 0 / 0 here, and the NaN passes on to each efficiency that
  // contains r. In the example r and alpha are 1 and beta is 4/3, so kge is 1 - 1/3, about 0.667.
  const double r = os / std::sqrt(oo * sq);
  const double alpha = std::sqrt(sq / n) / std::sqrt(oo / n), beta = ms / mo;
  const double gamma = (std::sqrt(sq / n) / ms) / (std::sqrt(oo / n) / mo);
  s["mean_obs"] = mo;
  s["nse"] = 1 - ee / oo;
  // Both spreads must be above 0, or the correlation has no meaning and the table is expected to
  // say NaN.
  s["r2"] = oo > 0 && sq > 0 ? r * r : NAN;
  s["rmse"] = std::sqrt(ee / n);
  s["rmse_mean"] = std::sqrt(ee / n) / mo;
  s["dv_pct"] = e / so * 100;
  s["apb"] = ae / so * 100;
  s["bias"] = e / n;
  s["mae"] = ae / n;
  s["kge_r"] = r;
  s["kge_alpha"] = alpha;
  s["kge_beta"] = beta;
  s["kge"] = 1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1));
  s["kge2012_gamma"] = gamma;
  s["kge2012"] =
      1 - std::sqrt((r - 1) * (r - 1) + (beta - 1) * (beta - 1) + (gamma - 1) * (gamma - 1));
  // Moriasi et al. (2007), Criss and Winston (2008), Krause et al. (2005)
  // and Tang et al. (2021).
  s["rsr"] = oo > 0 ? std::sqrt(ee) / std::sqrt(oo) : NAN;
  s["ve"] = so != 0 ? 1 - ae / so : NAN;
  double relative = 0, relative_spread = 0;
  bool zero = false;
  for (const Point& p : pairs) {
    // One observed zero makes the relative form undefined for the whole period. The loop still
    // divides by it, and the flag discards that result afterwards.
    zero |= p.obs == 0;
    relative += ((p.obs - p.sim) / p.obs) * ((p.obs - p.sim) / p.obs);
    relative_spread += ((p.obs - mo) / mo) * ((p.obs - mo) / mo);
  }
  // Written as a negated comparison so that a NaN spread, which compares false with anything, also
  // ends as NaN.
  s["nse_rel"] = zero || !(relative_spread > 0) ? NAN : 1 - relative / relative_spread;
  // The bias term is the difference of the means in observed standard deviations, not their ratio:
  // in the example (4 - 3) / 1 = 1, which makes kge2021 equal to 0.
  const double bias2021 = (ms - mo) / std::sqrt(oo / n);
  s["kge2021"] = 1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + bias2021 * bias2021);
  return s;
}

// The period a date falls in, as the table names it.
std::string period_of(const std::string& by, const year_month_day& date) {
  // A water year is named after the calendar year it ends in: 2011-11-15 belongs to 2012 both from
  // October and from April, and 2013-03-28 to 2013 under both.
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  char text[16];
  if (by == "year") return std::to_string(y);
  if (by == "water-year") return std::to_string(m >= 10 ? y + 1 : y);
  if (by == "water-year:4") return std::to_string(m >= 4 ? y + 1 : y);
  if (by == "month") {
    std::snprintf(text, sizeof text, "%02u", m);
    return text;
  }
  // Indexed by month - 1, so December, the last entry, shares DJF with January and February. The
  // label carries no year, so the same season of different years is pooled.
  static const char* const seasons[] = {"DJF", "DJF", "MAM", "MAM", "MAM", "JJA",
                                        "JJA", "JJA", "SON", "SON", "SON", "DJF"};
  return seasons[m - 1];
}

// NaN matches only NaN and an infinity only itself. The tolerance is absolute up to 1 and relative
// above it: 1e-9 for a value of 0.5, 2e-6 for 2000.
bool close_to(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
}

// Writes the input files, runs the program once with five --by options, and recomputes each row of
// the period table from the same pairs, including periods that have none.
TEST(PeriodTable, AWholeRunAgreesWithFloat64DefinitionsOverTheSamePairs) {
  // Daily from 2011-11-15 across the leap year 2012 into 2013: two stations
  // (one with missing observations, one without any pair) and a reservoir
  // with values of either sign; a flat simulation through June 2012.
  const sys_days start = sys_days{std::chrono::year{2011} / 11 / 15};
  const int32_t points = 500;
  const char* const kinds[] = {"station", "station", "reservoir"};
  // The pairs that count at each location, in date order. The entry of station B stays empty,
  // because its observed value is -1 in every record.
  std::vector<std::vector<Point>> series(3);
  std::string hyq = "Date,A_obs,A_sim,B_obs,B_sim\n", resin = "Date,R_obs,R_sim\n";
  for (int32_t j = 0; j < points; ++j) {
    const year_month_day date{start + days{j}};
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    // The -1 and the 0 are both left out of the station's pairs below; the other values lie
    // between 3 and 17. The first condition wins where both hold.
    const float a_obs = j % 17 == 3   ? -1.0f
                        : j % 29 == 5 ? 0.0f
                                      : 10.0f + 7.0f * std::sin(j * 0.05f);
    // The record holds only one June, so the flat stretch fills month 06 entirely. 12.5 is exact
    // in binary, which leaves the simulated spread at exactly 0 and tests the NaN of r2 and the
    // efficiencies.
    const bool flat = date.year() == std::chrono::year{2012} && date.month() == std::chrono::June;
    const float a_sim = flat ? 12.5f : a_obs * 0.9f + 1.5f + std::cos(j * 0.3f);
    // Observed values range from about -2.5 to 3.5, which shows that a reservoir's pairs count
    // whatever their sign.
    const float r_obs = 3.0f * std::sin(j * 0.02f) + 0.5f,
                r_sim = r_obs + 0.25f * std::cos(j * 0.7f);
    char line[256];
    std::snprintf(line, sizeof line, "%s,%.9g,%.9g,-1,%.9g\n", stamp, a_obs, a_sim, 2.0f);
    hyq += line;
    std::snprintf(line, sizeof line, "%s,%.9g,%.9g\n", stamp, r_obs, r_sim);
    resin += line;
    // A station's pair counts only when the observed value is above 0, while the reservoir takes
    // each one. Appending in date order lets front() and back() give a period's first and last
    // date later.
    if (a_obs > 0.0f) series[0].push_back({date, as_written(a_obs), as_written(a_sim)});
    series[2].push_back({date, as_written(r_obs), as_written(r_sim)});
  }
  ScratchDir dir;
  dir.write("hyq.csv", hyq);
  dir.write("resin.csv", resin);
  dir.write("vetra_config.txt", "2\n1\n1\n1 30000\n");
  const std::vector<std::string> bys = {"year", "water-year", "water-year:4", "month", "season"};
  std::vector<std::string> args = {"-yq", "--csv", "s.csv", "--periods-csv", "p.csv"};
  // The option is repeated, and each use adds its own rows: 3, 2, 2, 12 and 4 periods make 23 rows
  // for each location.
  for (const std::string& by : bys) args.insert(args.end(), {"--by", by});
  const RunResult run = run_binary(dir, "", args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::vector<std::string> lines = lines_of(dir.read("p.csv"));
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> columns = fields_of(lines[0]);
  // These seven columns are fixed by position; from index 7 on each column is a statistic, found
  // in the reference by its header name.
  ASSERT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 7),
            (std::vector<std::string>{"location", "name", "by", "period", "first", "last", "n"}));
  // Every period of every location, in order; the n of each --by adds up to
  // the location's n of the main table.
  std::map<std::string, int64_t> n_of_by;
  std::vector<std::string> expected_rows, rows;
  for (int32_t i = 0; i < 3; ++i) {
    for (const std::string& by : bys) {
      std::map<std::string, std::vector<Point>> groups;
      std::vector<std::string> order;
      // Runs over all points, not only the counted pairs, so that a period in which nothing counts
      // still gets its row with n = 0.
      for (int32_t j = 0; j < points; ++j) {
        const std::string period = period_of(by, year_month_day{start + days{j}});
        if (order.empty() || (order.back() != period && !groups.count(period))) {
          order.push_back(period);
          // Creates an empty group, which is what count() finds when a pooled period, such as
          // month 11 in the second year, comes round again.
          groups[period];
        }
      }
      // The record begins in November, so order of appearance would put 11 before 01. Months sort
      // as text thanks to their leading zero; the seasons get their fixed order on the next line.
      if (by == "month" || by == "season") std::sort(order.begin(), order.end());
      if (by == "season") order = {"DJF", "MAM", "JJA", "SON"};
      for (const Point& p : series[i]) groups[period_of(by, p.date)].push_back(p);
      for (const std::string& period : order)
        expected_rows.push_back(std::to_string(i + 1) + "," + by + "," + period + "," +
                                std::to_string(groups[period].size()));
      // Collects the lines of this location and --by in file order. Comparing them with
      // expected_rows at the end checks their order within the block, and the line count there
      // catches rows that matched no block.
      for (size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> f = fields_of(lines[k]);
        if (f.at(0) != std::to_string(i + 1) || f.at(2) != by) continue;
        SCOPED_TRACE(lines[k]);
        ASSERT_EQ(f.size(), columns.size());
        rows.push_back(f[0] + "," + f[2] + "," + f[3] + "," + f[6]);
        EXPECT_EQ(f[1], i == 0 ? "A" : i == 1 ? "B" : "R");
        n_of_by[f[0] + " " + by] += std::stoll(f[6]);
        const std::vector<Point>& pairs = groups[f[3]];
        // A period without pairs has blank dates and NaN for each statistic; the reference is not
        // called, as it would divide by 0.
        if (pairs.empty()) {
          EXPECT_EQ(f[4] + f[5], "");
          for (size_t c = 7; c < f.size(); ++c) EXPECT_EQ(f[c], "NaN") << columns[c];
          continue;
        }
        char first[16], last[16];
        std::snprintf(first, sizeof first, "%04d-%02u-%02u",
                      static_cast<int>(pairs.front().date.year()),
                      static_cast<unsigned>(pairs.front().date.month()),
                      static_cast<unsigned>(pairs.front().date.day()));
        std::snprintf(last, sizeof last, "%04d-%02u-%02u",
                      static_cast<int>(pairs.back().date.year()),
                      static_cast<unsigned>(pairs.back().date.month()),
                      static_cast<unsigned>(pairs.back().date.day()));
        EXPECT_EQ(f[4], first);
        EXPECT_EQ(f[5], last);
        const std::map<std::string, double> want = reference_statistics(pairs);
        for (size_t c = 7; c < f.size(); ++c) {
          const double got = std::strtod(f[c].c_str(), nullptr);
          // at() throws for a column the reference does not know, so a statistic added to the
          // table fails here until reference_statistics() has it too.
          EXPECT_TRUE(close_to(got, want.at(columns[c])))
              << columns[c] << ": " << f[c] << " against " << want.at(columns[c]);
        }
      }
    }
  }
  EXPECT_EQ(rows, expected_rows);
  EXPECT_EQ(lines.size(), expected_rows.size() + 1);
  const std::vector<std::string> table = lines_of(dir.read("s.csv"));
  for (int32_t i = 0; i < 3; ++i) {
    // The row after the header holds the kind in field 1 and n in field 2. The periods of one --by
    // must split the location's pairs without loss or double counting.
    const std::vector<std::string> f = fields_of(table.at(static_cast<size_t>(i) + 1));
    EXPECT_EQ(f[1], kinds[i]);
    for (const std::string& by : bys)
      EXPECT_EQ(n_of_by[std::to_string(i + 1) + " " + by], std::stoll(f[2])) << by;
  }
}

TEST(PeriodTable, WithoutTimesYearsAreBlocksAndMonthsAndSeasonsAUsageError) {
  ScratchDir dir;
  std::string hyq;
  // Hourly records: 8760 fill the first block of 365 days, and the remaining two form the second.
  for (int32_t j = 1; j <= 8762; ++j) hyq += std::to_string(j) + ",2.5,2.0\n";
  dir.write("hyq.csv", hyq);
  dir.write("vetra_config.txt", "1\n0\n2\n0 30000\n");
  const RunResult run = run_binary(dir, "", {"-yq", "--by", "year", "--periods-csv", "-"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // The name and the first and last fields are blank, as the file has no header and the points
  // have no times.
  EXPECT_EQ(lines[1].substr(0, 21), "1,,year,1,,,8760,2.5,");
  EXPECT_EQ(lines[2].substr(0, 18), "1,,year,2,,,2,2.5,");
  for (const char* by : {"month", "season"}) {
    // An older table is put in place so that the refusal can be shown to leave it untouched.
    dir.write("p.csv", "an older table\n");
    const RunResult refused = run_binary(dir, "", {"-yq", "--by", by, "--periods-csv", "p.csv"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, std::string("vetra: --by ") + by +
                               " needs the points' times: --start TIME, or a time stamp in the "
                               "leading field of every record\nTry 'vetra --help' for more "
                               "information.\n");
    EXPECT_EQ(dir.read("p.csv"), "an older table\n");
  }
  // --start gives the times.
  const RunResult started =
      run_binary(dir, "", {"-yq", "--by", "season", "--start", "2011-12-01", "--periods-csv", "-"});
  // From 2011-12-01 the last of the 8762 hours is 2012-11-30T01:00, so the record does not reach a
  // second December and DJF ends with February 29.
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(lines_of(started.out).at(1).substr(0, 44),
            "1,,season,DJF,2011-12-01T00:00,2012-02-29T23");
}

// Bad or incomplete options must exit with 2, and clashes between output files with 1.
TEST(PeriodTable, CommandLinesThatCannotBeRun) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // the first line
  } cases[] = {
      {{"--by", "decade", "--periods-csv", "-"},
       2,
       "vetra: --by: year, water-year, water-year:MONTH (1 to 12), month or season, not 'decade'"},
      {{"--periods-csv", "p.csv"},
       2,
       "vetra: --periods-csv needs the periods: --by year, water-year, month or season"},
      {{"--by", "year"},
       2,
       "vetra: --by needs a table to show the periods in: --periods-csv FILE or --html FILE"},
      {{"--by", "year", "--periods-csv="}, 2, "vetra: option '--periods-csv' needs a file name"},
      {{"--by", "year", "--periods-csv", "vetra.txt"},
       1,
       "vetra: --periods-csv vetra.txt would overwrite an output of the run"},
      {{"--by", "year", "--periods-csv", "s.csv", "--csv", "s.csv"},
       1,
       "vetra: --csv s.csv and --periods-csv s.csv name the same file"},
  };
  ScratchDir dir;
  dir.write("hyq.csv", "1,2.5,2.0\n");
  dir.write("vetra_config.txt", "1\n0\n1\n0 30000\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"-yq"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_binary(dir, "", args);
    EXPECT_EQ(run.status, c.status);
    // Only the first line is compared, because a usage error is followed by a hint to try --help.
    EXPECT_EQ(lines_of(run.err).at(0), c.err);
    // The directory is shared by the cases, so a table left by any of them would show up here.
    EXPECT_FALSE(dir.exists("p.csv"));
  }
}

}  // namespace
}  // namespace vetra::testing

namespace vetra::testing {
namespace {

// The HTML report's NSE and KGE per year: a figure and a table per location
// with pairs, well formed, the same values as the period table.
TEST(PeriodReport, TheReportShowsNseAndKgePerYear) {
  ScratchDir dir;
  std::string hyq = "Date,A_obs,A_sim,B_obs,B_sim\n";
  // 800 days from 2010-10-01 make water years of 365, 366 and 69 days. Station B, observed as -1
  // throughout, has no pairs.
  for (int32_t j = 0; j < 800; ++j) {
    char line[128];
    std::snprintf(line, sizeof line, "%d,%.3f,%.3f,-1,1\n", j + 1, 5.0 + std::sin(j * 0.1),
                  5.2 + std::sin(j * 0.1 + 0.2));
    hyq += line;
  }
  dir.write("hyq.csv", hyq);
  dir.write("vetra_config.txt", "2\n0\n1\n1 30000\n");
  const RunResult run = run_binary(dir, "",
                                   {"-yq", "--start", "2010-10-01", "--by", "water-year", "--by",
                                    "season", "--html", "r.html", "--periods-csv", "p.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = dir.read("r.html");
  EXPECT_EQ(xml_problems(svg_elements(html)), "");
  const std::string one = location_part(html, 1);
  EXPECT_NE(one.find("NSE and KGE per water-year"), std::string::npos);
  // Water years 2011 to 2013; the table's NSE as the period table's.
  const std::vector<std::vector<std::string>> rows =
      period_rows(one, ">NSE and KGE per water-year<");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(rows[k].at(0), std::to_string(2011 + k));
  const std::vector<std::string> lines = lines_of(dir.read("p.csv"));
  const std::vector<std::string> first = fields_of(lines.at(1));
  // Water years come first in the table because that --by is given first. This check fixes the row
  // before its field 8, the nse, is read.
  ASSERT_EQ(first.at(3), "2011");
  const double nse = std::strtod(first.at(8).c_str(), nullptr);
  char text[32];
  // The report shows three decimals, so the table's value is rounded the same way before the texts
  // are compared.
  std::snprintf(text, sizeof text, "%.3f", nse);
  EXPECT_EQ(rows[0].at(2), text);
  // A location without pairs has no figures, and no years either.
  EXPECT_EQ(location_part(html, 2).find("NSE and KGE per"), std::string::npos);
  // Seasons alone give the report no years, only the seasons.
  const RunResult seasons =
      run_binary(dir, "", {"-yq", "--start", "2010-10-01", "--by", "season", "--html", "r.html"});
  ASSERT_EQ(seasons.status, 0);
  const std::string pooled = dir.read("r.html");
  EXPECT_EQ(pooled.find("NSE and KGE per water-year"), std::string::npos);
  EXPECT_EQ(pooled.find("NSE and KGE per calendar year"), std::string::npos);
  EXPECT_NE(pooled.find("NSE and KGE per season"), std::string::npos);
}

// The flow of a day of a generated record: a seasonal swing, times a
// factor of its water year.
double regime_flow(int64_t minutes, const std::map<int64_t, double>& factor_of_water_year) {
  const CivilTime t = civil_time(minutes);
  // The factor changes on October 1, so a calendar year mixes two of them. A water year not in the
  // map, here 2014, has the factor 1.
  const int64_t water_year = t.month >= 10 ? t.year + 1 : t.year;
  const auto factor = factor_of_water_year.find(water_year);
  return (3.0 + std::sin(t.month * 0.5)) *
         (factor == factor_of_water_year.end() ? 1.0 : factor->second);
}

// The regime, the wettest and the driest year, and NSE and KGE per month
// and season: in the section of each location with pairs, by the years
// the run uses, and not at all without the points' times.
TEST(PeriodReport, TheReportShowsTheRegimeTheExtremeYearsAndThePooledPeriods) {
  ScratchDir dir;
  // From 2010-11-15 to 2014-09-30: water year 2011 is cut short (320 of
  // its 365 days), and wettest of all; then 2012 wet, 2013 dry.
  const std::map<int64_t, double> factor = {{2011, 5.0}, {2012, 3.0}, {2013, 0.5}};
  const int64_t first = *parse_iso_time("2010-11-15");
  // 1440 minutes make a day. The end date is exclusive, which gives 1416 records, the last of
  // 2014-09-30.
  const int32_t days = static_cast<int32_t>((*parse_iso_time("2014-10-01") - first) / 1440);
  std::string hyq = "Day,A_obs,A_sim,B_obs,B_sim\n";
  for (int32_t j = 0; j < days; ++j) {
    const double q = regime_flow(first + j * int64_t{1440}, factor);
    char line[128];
    std::snprintf(line, sizeof line, "%d,%.4f,%.4f,-1,1\n", j + 1, q, q * 1.1 + 0.1 * (j % 7));
    hyq += line;
  }
  dir.write("hyq.csv", hyq);
  dir.write("vetra_config.txt", "2\n0\n1\n1 30000\n");
  struct Case {
    std::vector<std::string> args;
    bool regime;
    std::string wettest, driest;      // empty: no such figure
    std::vector<std::string> pooled;  // the words of the pooled periods shown
  };
  // The extreme years come from complete years only. They are water years when --by names them or
  // with --uncertainty alone, and calendar years when only months or seasons are asked for, so the
  // same flows give different wettest years.
  const std::vector<Case> cases = {
      {{"--start", "2010-11-15", "--by", "water-year", "--by", "month", "--by", "season"},
       true,
       "Wettest water year: 2012",
       "Driest water year: 2013",
       {"month", "season"}},
      // Calendar years: 2011 (January to September at 5, then 3) is the
      // wettest; 2010 and 2014 are cut.
      {{"--start", "2010-11-15", "--by", "month"},
       true,
       "Wettest calendar year: 2011",
       "Driest calendar year: 2013",
       {"month"}},
      {{"--start", "2010-11-15", "--uncertainty=20"},
       true,
       "Wettest water year: 2012",
       "Driest water year: 2013",
       {}},
      {{"--start", "2010-11-15", "--by", "season"},
       true,
       "Wettest calendar year: 2011",
       "Driest calendar year: 2013",
       {"season"}},
      // Without the times: no regime and no years, and nothing said of them.
      {{"--by", "year"}, false, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"-yq", "--html", "r.html"};
    // The period table is asked for only where pooled periods are compared. The --uncertainty case
    // has no --by, and --periods-csv without one is a usage error.
    if (!c.pooled.empty()) args.insert(args.end(), {"--periods-csv", "p.csv"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_binary(dir, "", args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = dir.read("r.html");
    EXPECT_EQ(xml_problems(svg_elements(html)), "");
    const std::string one = location_part(html, 1);
    const size_t regime = one.find("class=\"regime\"");
    EXPECT_EQ(regime != std::string::npos, c.regime);
    // Searched in the whole page, so that without times the word appears nowhere, not even outside
    // the location's section.
    EXPECT_EQ(html.find("Regime") != std::string::npos, c.regime);
    if (regime != std::string::npos) {
      // Its twelve months, January to December, on the horizontal axis.
      const size_t labels = one.find("<g class=\"xlabels\">", regime);
      const std::string axis = one.substr(labels, one.find("</g>", labels) - labels);
      size_t months = 0;
      for (size_t at = axis.find("<text"); at != std::string::npos; at = axis.find("<text", at + 1))
        ++months;
      EXPECT_EQ(months, 12u);
    }
    EXPECT_EQ(one.find("yearhydrograph") != std::string::npos, !c.wettest.empty());
    if (!c.wettest.empty()) {
      EXPECT_NE(one.find(c.wettest), std::string::npos);
      EXPECT_NE(one.find(c.driest), std::string::npos);
    }
    // The pooled periods' NSE as the period table has them.
    const std::vector<std::string> lines =
        c.pooled.empty() ? std::vector<std::string>{} : lines_of(dir.read("p.csv"));
    for (const char* by : {"month", "season"}) {
      const bool shown = std::find(c.pooled.begin(), c.pooled.end(), by) != c.pooled.end();
      EXPECT_EQ(one.find(std::string("NSE and KGE per ") + by) != std::string::npos, shown) << by;
      if (!shown) continue;
      const std::vector<std::vector<std::string>> shown_rows =
          period_rows(one, std::string(">NSE and KGE per ") + by + "<");
      size_t rows = 0;
      for (const std::string& line : lines) {
        const std::vector<std::string> fields = fields_of(line);
        // Also passes over the header, whose first field is not 1, and the rows of the location
        // without pairs.
        if (fields.size() < 9 || fields.at(0) != "1" || fields.at(2) != by) continue;
        // Stops the test before shown_rows is indexed past its end when the report has fewer rows
        // than the table.
        ASSERT_LT(rows, shown_rows.size());
        char nse[32];
        std::snprintf(nse, sizeof nse, "%.3f", std::strtod(fields.at(8).c_str(), nullptr));
        // The period, n and NSE are compared. The fourth cell is taken from the row itself, so its
        // value is not checked here.
        EXPECT_EQ(shown_rows[rows], (std::vector<std::string>{fields.at(3), fields.at(6), nse,
                                                              shown_rows[rows].at(3)}));
        ++rows;
      }
      // The fixed counts keep the loop from passing when no line of the table matched, and the
      // next check rules out extra rows in the report.
      EXPECT_EQ(rows, std::string(by) == "month" ? 12u : 4u);
      EXPECT_EQ(shown_rows.size(), rows);
    }
    // A location without pairs has none of them.
    EXPECT_EQ(location_part(html, 2).find("<svg"), std::string::npos);
  }
  // A record without a complete year has no regime and no years, and says
  // nothing of them; its months are there when asked for.
  hyq.resize(hyq.find("\n301,") + 1);
  // The shortened file ends after record 300, on 2011-09-10, so neither a calendar year nor a
  // water year is complete.
  dir.write("hyq.csv", hyq);
  ASSERT_EQ(run_binary(dir, "", {"-yq", "--html", "r.html", "--start", "2010-11-15"}).status, 0);
  // Leaving out the first letter catches both the heading with a capital and the lower-case class
  // name.
  EXPECT_EQ(dir.read("r.html").find("egime"), std::string::npos);
  EXPECT_EQ(dir.read("r.html").find("yearhydrograph"), std::string::npos);
  ASSERT_EQ(
      run_binary(dir, "", {"-yq", "--html", "r.html", "--start", "2010-11-15", "--by", "month"})
          .status,
      0);
  const std::string months = location_part(dir.read("r.html"), 1);
  EXPECT_EQ(months.find("egime"), std::string::npos);
  EXPECT_NE(months.find("NSE and KGE per month"), std::string::npos);
}

}  // namespace
}  // namespace vetra::testing
