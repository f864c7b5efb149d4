// The full-precision fits: the legacy statistics, the Kling-Gupta
// efficiencies and the log-flow Nash-Sutcliffe against a plain long double
// computation written here, the legacy ones also against the single-precision
// tables (the same undefined cases, the same values to single precision),
// and the CSV text.

#include "fits/location_fit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "expected.h"
#include "report/fit_table.h"
#include "run/thread_count.h"
#include "statistics/location_metrics.h"

namespace vetra::testing {
namespace {

// Serves both as a gap in an observed series and as a value whose printed text is checked.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One location's input: obs[j] and sim[j] form a pair, so both vectors need the same length. The
// reservoir flag decides whether observations at or below zero count.
struct Series {
  const char* what;
  bool reservoir;
  std::vector<float> obs, sim;
};

// The field order matters, because literal_fit fills this with a positional initializer.
struct Expected {
  double kge, r, alpha, beta, kge2012, gamma, log_nse;
};

// The formulas, location by location, in long double over the pairs.
Expected literal_fit(const Series& series) {
  std::vector<long double> o, s;
  for (size_t j = 0; j < series.obs.size(); ++j) {
    // Written as a negated comparison so that NaN is dropped along with zero and negatives. The
    // first station series keeps 7 of its 10 pairs this way.
    if (!series.reservoir && !(series.obs[j] > 0.0f)) continue;
    o.push_back(series.obs[j]);
    s.push_back(series.sim[j]);
  }
  // With no pairs the means would be 0/0, so the test leaves a location without pairs before it
  // calls this function.
  const long double n = o.size();
  long double mo = 0, ms = 0;
  for (size_t j = 0; j < o.size(); ++j) mo += o[j], ms += s[j];
  mo /= n, ms /= n;
  long double soo = 0, sss = 0, sos = 0;
  for (size_t j = 0; j < o.size(); ++j)
    soo += (o[j] - mo) * (o[j] - mo), sss += (s[j] - ms) * (s[j] - ms),
        sos += (o[j] - mo) * (s[j] - ms);
  // If the observations have no spread, soo and sos are zero: r is then 0/0, NaN, while alpha is
  // infinite as long as the simulation varies.
  const long double r = sos / std::sqrt(soo * sss);
  const long double alpha = std::sqrt(sss / soo);
  const long double beta = ms / mo;
  const long double gamma = (std::sqrt(sss / n) / ms) / (std::sqrt(soo / n) / mo);
  // The offset, a hundredth of the observed mean, keeps the logarithm finite for flows at zero.
  // For the second station series the mean is 5.5 and the offset 0.055, so the simulated -0.5
  // still lies below zero after the shift.
  const long double eps = mo / 100;
  bool undefined = false;
  long double ml = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    // A single pair that is not positive after the shift makes the whole log efficiency undefined.
    // The next line guards the logarithm separately; the mean it builds is then incomplete, but it
    // is not used in that case.
    undefined |= !(o[j] + eps > 0) || !(s[j] + eps > 0);
    if (o[j] + eps > 0) ml += std::log(o[j] + eps);
  }
  ml /= n;
  long double num = 0, den = 0;
  for (size_t j = 0; j < o.size() && !undefined; ++j) {
    const long double lo = std::log(o[j] + eps), ls = std::log(s[j] + eps);
    num += (ls - lo) * (ls - lo);
    den += (lo - ml) * (lo - ml);
  }
  // One minus the distance of the three components from (1, 1, 1), so a perfect fit gives 1. It is
  // used with (r, alpha, beta) for kge and with (r, beta, gamma) for kge2012, where gamma takes
  // the place of alpha.
  auto kge_of = [](long double a, long double b, long double c) {
    return static_cast<double>(
        1 - std::sqrt((a - 1) * (a - 1) + (b - 1) * (b - 1) + (c - 1) * (c - 1)));
  };
  return {kge_of(r, alpha, beta),
          static_cast<double>(r),
          static_cast<double>(alpha),
          static_cast<double>(beta),
          kge_of(r, beta, gamma),
          static_cast<double>(gamma),
          undefined ? std::nan("") : static_cast<double>(1 - num / den)};
}

// The legacy statistics by their textbook definitions, in long double over
// the pairs that count (r^2 NaN without spread), Garrick's benchmark over
// the first n points in days of 24, whatever they hold.
LocationFit literal_legacy(const Series& series, bool hourly) {
  // The count is a long double as well, so that zero pairs turn the quotients below into NaN
  // instead of an integer division by zero.
  long double n = 0, so = 0, ss = 0, se = 0, see = 0, sae = 0;
  for (size_t j = 0; j < series.obs.size(); ++j) {
    if (!series.reservoir && !(series.obs[j] > 0.0f)) continue;
    const long double o = series.obs[j], s = series.sim[j];
    // Errors are simulated minus observed, which makes the bias and dv_pct positive when the
    // simulation is too high.
    n += 1, so += o, ss += s, se += s - o, see += (s - o) * (s - o), sae += std::fabs(s - o);
  }
  const long double mo = so / n, ms = ss / n;
  long double soo = 0, sss = 0, sos = 0;
  for (size_t j = 0; j < series.obs.size(); ++j) {
    if (!series.reservoir && !(series.obs[j] > 0.0f)) continue;
    const long double a = series.obs[j] - mo, d = series.sim[j] - ms;
    soo += a * a, sss += d * d, sos += a * d;
  }
  long double benchmark = 0;
  const size_t points = static_cast<size_t>(n);
  // The last day may be short and is averaged over its own length: the ten-point series here form
  // a single day of at most 10 values. In the first station series the 7 leading points include
  // the NaN, so the benchmark, and with it Garrick's efficiency, is NaN.
  for (size_t day = 0; day * 24 < points; ++day) {
    const size_t first = day * 24, last = std::min(points, first + 24);
    long double sum = 0;
    for (size_t w = first; w < last; ++w) sum += series.obs[w];
    const long double mean = sum / static_cast<long double>(last - first);
    for (size_t w = first; w < last; ++w)
      benchmark += (series.obs[w] - mean) * (series.obs[w] - mean);
  }
  // Just the values map is filled; the location, the kind and the count are checked directly
  // against the series and the tables.
  LocationFit e;
  e.values["mean_obs"] = static_cast<double>(mo);
  e.values["nse"] = static_cast<double>(1 - see / soo);
  e.values["garrick"] = hourly ? static_cast<double>(1 - see / benchmark) : std::nan("");
  const long double r = (sos / std::sqrt(soo)) / std::sqrt(sss);
  // The tables mark this case with 9.99 instead, which single_precision_value is expected to turn
  // into NaN.
  e.values["r2"] = soo > 0 && sss > 0 ? static_cast<double>(r * r) : std::nan("");
  e.values["rmse"] = static_cast<double>(std::sqrt(see / n));
  e.values["rmse_mean"] = static_cast<double>(std::sqrt(see / n) / mo);
  e.values["dv_pct"] = static_cast<double>(se / so * 100);
  e.values["apb"] = static_cast<double>(sae / so * 100);
  e.values["bias"] = static_cast<double>(se / n);
  e.values["mae"] = static_cast<double>(sae / n);
  return e;
}

// The tolerance is relative for values above 1 and absolute below: 5e-11 for an expected 50, 1e-12
// for 0.2. Infinities are compared exactly, sign included, because the difference of two equal
// infinities is NaN and a near check would fail.
void expect_close(double actual, double expected, const char* column) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << column << " " << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected) << column;
  } else {
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << column;
  }
}

// Puts all series into one store, runs the table statistics and then the fits on it, and compares
// both with the literal functions above, for an interval with and one without Garrick's
// efficiency.
TEST(LocationFit, AgainstTheFormulasAndTheTables) {
  // The order matters: the checks at the end of the test address these cases by index, 0 to 3 here
  // and 4 and 5 for the reservoirs.
  const std::vector<Series> stations = {
      {"gaps of 0, -1 and NaN are left out",
       false,
       {2.0f, 0.0f, 3.5f, -1.0f, 4.25f, kNaN, 6.0f, 5.0f, 3.0f, 2.5f},
       {2.5f, 9.0f, 3.0f, 8.0f, 4.5f, 7.0f, 5.0f, 5.5f, 2.75f, 2.0f}},
      {"a simulation that dips below -eps",
       false,
       {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f},
       {1.5f, 1.0f, -0.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f}},
      {"no spread in the observations",
       false,
       {3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f},
       {2.0f, 3.0f, 4.0f, 3.0f, 2.0f, 3.0f, 4.0f, 3.0f, 2.0f, 3.0f}},
      {"no pairs",
       false,
       {0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
       {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 1.0f}},
  };
  // Reservoirs have to follow the stations in the store, since the scope tells them apart by the
  // number of stations alone.
  const std::vector<Series> reservoirs = {
      {"negative inflows count",
       true,
       {4.0f, -0.5f, 5.0f, 6.0f, 7.5f, 3.0f, 2.0f, 8.0f, 9.5f, 1.0f},
       {3.5f, 1.0f, 5.5f, 5.0f, 7.0f, 3.5f, 2.5f, 7.0f, 9.0f, 1.5f}},
      {"inflows well above zero",
       true,
       {40.0f, 45.5f, 50.0f, 61.0f, 75.5f, 63.0f, 52.0f, 48.0f, 44.5f, 41.0f},
       {38.5f, 47.0f, 55.5f, 58.0f, 71.0f, 66.5f, 50.5f, 47.0f, 43.0f, 42.5f}},
  };
  std::vector<Series> all = stations;
  all.insert(all.end(), reservoirs.begin(), reservoirs.end());
  // Must equal the length of each series above, because the store is filled by indexing the
  // vectors up to this count.
  const int32_t points = 10;
  for (int32_t interval : {1, 2}) {
    SeriesStore store(static_cast<int32_t>(all.size()), points);
    // The store counts locations and points from 1, the vectors from 0.
    for (size_t i = 0; i < all.size(); ++i)
      for (int32_t j = 1; j <= points; ++j) {
        store.ACT(static_cast<int32_t>(i + 1), j) = all[i].obs[j - 1];
        store.SIM(static_cast<int32_t>(i + 1), j) = all[i].sim[j - 1];
      }
    const StatisticsScope scope{static_cast<int32_t>(stations.size()),
                                static_cast<int32_t>(all.size()), points, interval};
    auto tables = std::make_unique<LocationTables>();
    // The tables have to be filled first: the fits take them as input.
    compute_statistics(store, scope, *tables);
    const std::vector<LocationFit> fits =
        compute_location_fits(store, scope, *tables, fit_threads(affinity_cores(), scope));
    ASSERT_EQ(fits.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(all[i].what);
      const LocationFit& fit = fits[i];
      EXPECT_EQ(fit.location, static_cast<int32_t>(i + 1));
      EXPECT_EQ(fit.reservoir, all[i].reservoir);
      EXPECT_EQ(fit.n, tables->NUMVALUES[i]);
      const bool none = fit.n == 0;
      // The legacy statistics as the CSV and the HTML show them: by their
      // definitions in double, and the single-precision tables' values to
      // their precision, with the same undefined cases.
      const LocationResults results{*tables, fit, interval == 2};
      const LocationFit legacy = literal_legacy(all[i], interval == 2);
      // The single-precision tables take the Nash-Sutcliffe denominator and
      // r^2 of a reservoir over its positive inflows alone.
      bool legacy_deviations_differ = false;
      // True for the first reservoir, whose -0.5 the tables leave out of the deviations, and false
      // for the second, whose inflows are all positive.
      for (float o : all[i].obs) legacy_deviations_differ |= all[i].reservoir && !(o > 0.0f);
      int legacy_columns = 0;
      for (const StatisticColumn& column : kStatisticColumns) {
        if (!column.legacy()) continue;
        ++legacy_columns;
        // The column's definition holds a pointer to the table member, so the raw entry can be
        // read without naming the table for each column.
        const float table_value = (tables.get()->*column.definition().legacy.table)[i];
        const double value = statistic_value(column, results);
        const double single = single_precision_value(column, results);
        // For other intervals the raw Garrick table holds 0, yet both shown values must be NaN, so
        // that an efficiency that was not computed cannot pass for a real zero.
        const bool undefined = none || (column.name == "garrick" && interval != 2);
        if (undefined) {
          EXPECT_TRUE(std::isnan(single)) << column.name;
          EXPECT_TRUE(std::isnan(value)) << column.name;
          continue;
        }
        expect_close(value, legacy.values.at(column.statistic), std::string(column.name).c_str());
        // The raw marker of a series without spread must not reach the reader as a number.
        if (column.name == "r2" && same_bits(table_value, kNoSpreadR2)) {
          EXPECT_TRUE(std::isnan(single)) << column.name;
        }
        // The difference is asserted, not merely tolerated. For the first reservoir the squared
        // errors sum to 6; the deviations sum to 94.725 over all points but to 69.2225 without the
        // -0.5, so the efficiency is about 0.937 in double and 0.913 in the tables.
        if (legacy_deviations_differ && (column.name == "nse" || column.name == "r2"))
          EXPECT_GT(std::fabs(value - single), 1e-3) << column.name;
        else if (std::isnan(single))
          EXPECT_TRUE(std::isnan(value)) << column.name;
        else if (std::isfinite(single))
          EXPECT_NEAR(value, single, 1e-5 * std::max(1.0, std::fabs(single))) << column.name;
        else
          EXPECT_EQ(value, single) << column.name;
      }
      // Without this the loop could skip all columns and the test would still pass.
      EXPECT_GT(legacy_columns, 0);
      // No pairs means no statistic: each of these must be NaN, not a zero left from
      // initialization.
      if (none) {
        for (double value : {fit.values["kge"], fit.values["kge_r"], fit.values["kge_alpha"],
                             fit.values["kge_beta"], fit.values["kge2012"],
                             fit.values["kge2012_gamma"], fit.values["log_nse"]})
          EXPECT_TRUE(std::isnan(value));
        continue;
      }
      const Expected e = literal_fit(all[i]);
      expect_close(fit.values["kge"], e.kge, "kge");
      expect_close(fit.values["kge_r"], e.r, "kge_r");
      expect_close(fit.values["kge_alpha"], e.alpha, "kge_alpha");
      expect_close(fit.values["kge_beta"], e.beta, "kge_beta");
      expect_close(fit.values["kge2012"], e.kge2012, "kge2012");
      expect_close(fit.values["kge2012_gamma"], e.gamma, "kge2012_gamma");
      expect_close(fit.values["log_nse"], e.log_nse, "log_nse");
    }
    // The cases the table covers.
    EXPECT_TRUE(std::isnan(fits[1].values["log_nse"]));
    // Case 2 has constant observations, so r^2 has no meaning although the simulation varies.
    EXPECT_TRUE(
        std::isnan(statistic_value(statistic_column("r2"), {*tables, fits[2], interval == 2})));
    // The simulated spread divided by an observed spread of zero.
    EXPECT_EQ(fits[2].values["kge_alpha"], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(fits[4].values["log_nse"]));
    // Case 4 is undefined because -0.5 plus its offset of 0.0455 is negative; case 5 shows that a
    // reservoir gets a log efficiency when its values are all positive.
    EXPECT_FALSE(std::isnan(fits[5].values["log_nse"]));
  }
}

TEST(LocationFit, TableText) {
  EXPECT_EQ(fit_table_header(),
            "location,kind,n,mean_obs,nse,garrick,r2,rmse,rmse_mean,dv_pct,apb,bias,mae,kge,kge_r,"
            "kge_alpha,kge_beta,kge2012,kge2012_gamma,log_nse,name,first,last,fhv,fms,flv,d,d1,dr,"
            "spearman_r,rsr,ve,nse_mod,nse_rel,kge2021,kge_np,kge_sqrt,kge_inv,kge_bench,kge_skill,"
            "nse_skill,peak_timing,missed_"
            "peaks,peak_error,bfi_obs,bfi_sim\n");
  // The count is fixed apart from the header text, as the field list checked at the end must have
  // the same length.
  EXPECT_EQ(fit_table_columns().size(), 46u);
  // The uncertainty columns after all the others, only when asked for.
  EXPECT_EQ(fit_table_header(true),
            "location,kind,n,mean_obs,nse,garrick,r2,rmse,rmse_mean,dv_pct,apb,bias,mae,kge,kge_r,"
            "kge_alpha,kge_beta,kge2012,kge2012_gamma,log_nse,name,first,last,fhv,fms,flv,d,d1,dr,"
            "spearman_r,rsr,ve,nse_mod,nse_rel,kge2021,kge_np,kge_sqrt,kge_inv,kge_bench,kge_skill,"
            "nse_skill,peak_timing,missed_"
            "peaks,peak_error,bfi_obs,bfi_sim,"
            "blocks,nse_se_jack,"
            "nse_se_boot,nse_p05,nse_p50,nse_p95,nse_se_jab,kge_se_jack,kge_se_boot,kge_p05,"
            "kge_p50,kge_p95,kge_se_jab,nse_mod_se_jack,nse_mod_se_boot,nse_mod_p05,nse_mod_p50,"
            "nse_mod_p95,nse_mod_se_jab,kge2021_se_jack,kge2021_se_boot,kge2021_p05,kge2021_p50,"
            "kge2021_p95,kge2021_se_jab\n");
  const float inf = std::numeric_limits<float>::infinity();
  auto tables = std::make_unique<LocationTables>();
  LocationFit fit;
  // Location 7 sits at index 6 of the tables.
  fit.location = 7;
  fit.reservoir = true;
  fit.n = 240;
  LocationTables& t = *tables;
  // The single-precision tables are what the console and vetra.txt show:
  // the table takes the doubles of the fit.
  t.ACTAVG[6] = 0.1f;
  t.RNR[6] = -inf;
  t.GARRICK[6] = kNaN;
  t.R2[6] = -kNaN;
  t.RMS[6] = inf;
  t.RMS2[6] = -0.0f;
  // Deliberately not the double set below: reading this table by mistake would print something
  // other than 5e-324. The same holds for the mean, as 0.1f widened to double is not 0.1.
  t.DV[6] = 1e-45f;
  t.APB[6] = 3.4028235e38f;
  t.BIAS[6] = -1.5f;
  t.AMAE[6] = 100.0f;
  fit.values["mean_obs"] = 0.1;  // the shortest text of the double
  fit.values["nse"] = -std::numeric_limits<double>::infinity();
  fit.values["garrick"] = std::nan("");
  // The sign of a NaN must not show: the text is NaN, as for the positive one.
  fit.values["r2"] = -std::nan("");
  fit.values["rmse"] = std::numeric_limits<double>::infinity();
  // Negative zero keeps its sign and prints as -0.
  fit.values["rmse_mean"] = -0.0;
  // The smallest positive double, followed by the largest finite one: both ends of the range must
  // survive the conversion to text.
  fit.values["dv_pct"] = 5e-324;
  fit.values["apb"] = 1.7976931348623157e308;
  fit.values["bias"] = -1.5;
  fit.values["mae"] = 100.0;
  fit.values["kge"] = 0.1;
  // Has no finite decimal form, so it shows how many digits are needed to read the same double
  // back; the last check of the test does so.
  fit.values["kge_r"] = 1.0 / 3.0;
  fit.values["kge_alpha"] = -std::numeric_limits<double>::infinity();
  fit.values["kge_beta"] = std::nan("");
  fit.values["kge2012"] = 1e300;
  fit.values["kge2012_gamma"] = 2.0;
  fit.values["log_nse"] = -0.0;
  fit.values["fhv"] = -12.5;
  fit.values["fms"] = std::nan("");
  fit.values["flv"] = 3.0;
  fit.values["rsr"] = 0.5;
  fit.values["ve"] = -2.0;
  fit.values["nse_rel"] = std::nan("");
  fit.values["kge2021"] = 0.25;
  // Values are set by name, so the order here is free. The line follows the header: d is set after
  // kge2021 but printed well before it.
  fit.values["d"] = 0.75;
  fit.values["d1"] = 1.0;
  fit.values["dr"] = -1.0;
  fit.values["nse_mod"] = -std::numeric_limits<double>::infinity();
  fit.values["kge_sqrt"] = 0.125;
  fit.values["kge_inv"] = std::nan("");
  fit.values["spearman_r"] = 0.5;
  fit.values["kge_np"] = -0.5;
  fit.values["bfi_obs"] = 0.625;
  fit.values["bfi_sim"] = 1.0;
  fit.values["peak_timing"] = 2.5;
  fit.values["kge_bench"] = 0.375;
  fit.values["kge_skill"] = 0.875;
  fit.values["nse_skill"] = -3.0;
  fit.values["missed_peaks"] = 0.25;
  fit.values["peak_error"] = 12.0;
  // Has no effect on the first two lines below, which are written without the uncertainty columns.
  fit.uncertainty.blocks = 82;
  fit.uncertainty["kge"].p95 = 0.875;
  // The empty fields after the log efficiency are the name and the first and last columns, which
  // keep their commas when nothing is given.
  EXPECT_EQ(
      fit_table_line({t, fit, true}),
      "7,reservoir,240,0.1,-Inf,NaN,NaN,Inf,-0,5e-324,1.7976931348623157e+308,-1.5,100,0.1,"
      "0.3333333333333333,-Inf,NaN,1e+300,2,-0,,,,-12.5,NaN,3,0.75,1,-1,0.5,0.5,-2,-Inf,NaN,0.25,"
      "-0.5,0.125,NaN,0.375,0.875,-3,2.5,0.25,12,0.625,1\n");
  // A name with a comma or quotes is wrapped in quotes and its own quotes are doubled, so the
  // comma does not split the field.
  EXPECT_EQ(
      fit_table_line({t, fit, true, "Tay, \"lower\""}),
      "7,reservoir,240,0.1,-Inf,NaN,NaN,Inf,-0,5e-324,1.7976931348623157e+308,-1.5,100,0.1,"
      "0.3333333333333333,-Inf,NaN,1e+300,2,-0,\"Tay, \"\"lower\"\"\",,,-12.5,NaN,3,0.75,1,-1,"
      "0.5,0.5,-2,-Inf,NaN,0.25,-0.5,0.125,NaN,0.375,0.875,-3,2.5,0.25,12,0.625,1\n");
  // The extra part holds 25 fields: the block count and six figures for each of four statistics.
  // The 0.875 comes after ten zeros, six for nse and four for the kge figures that precede p95.
  EXPECT_EQ(fit_table_line({t, fit, true}, true),
            "7,reservoir,240,0.1,-Inf,NaN,NaN,Inf,-0,5e-324,1.7976931348623157e+308,-1.5,100,0.1,"
            "0.3333333333333333,-Inf,NaN,1e+300,2,-0,,,,-12.5,NaN,3,0.75,1,-1,0.5,0.5,-2,-Inf,NaN,"
            "0.25,-0.5,0.125,NaN,0.375,0.875,-3,2.5,0.25,12,0.625,1,"
            "82,0,0,0,0,0,0,0,0,0,0,0.875,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
  // Switching the kind on the same fit checks the other text of the second column.
  fit.reservoir = false;
  const std::vector<std::string> fields = fit_table_fields({t, fit, true});
  ASSERT_EQ(fields.size(), 46u);
  EXPECT_EQ(fields[1], "station");
  // Every number reads back to the same value.
  EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), 0.1);
  // Field 14 is kge_r, counting from location at 0; field 3 above is mean_obs.
  EXPECT_EQ(std::strtod(fields[14].c_str(), nullptr), 1.0 / 3.0);
}

}  // namespace
}  // namespace vetra::testing
