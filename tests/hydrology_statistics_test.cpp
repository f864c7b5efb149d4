// The statistics hydrologists look for beside NSE and KGE, as the main
// table computes them, against their published definitions evaluated here
// in long double over the pairs that count, on a table of series: a
// hydrograph, zeros, ties, constant stretches, one pair, NaN and infinities.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fits/location_fit.h"
#include "signatures/location_signatures.h"
#include "signatures/peak_statistics.h"
#include "signatures/series_statistics.h"
#include "statistics/location_metrics.h"
#include "times/point_times.h"

namespace vetra::testing {
namespace {

using Real = long double;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* what;
  bool reservoir;
  std::vector<float> obs, sim;
  // The statistics this case leaves undefined, by name: NaN.
  std::vector<std::string> nan;
};

// The pairs that count: at a station those with an observed value above 0,
// at a reservoir every one.
void pairs_of(const Case& c, std::vector<Real>& o, std::vector<Real>& s) {
  for (size_t j = 0; j < c.obs.size(); ++j) {
    if (!c.reservoir && !(c.obs[j] > 0.0f)) continue;
    o.push_back(c.obs[j]);
    s.push_back(c.sim[j]);
  }
}

Real mean(const std::vector<Real>& x) {
  Real sum = 0;
  for (Real v : x) sum += v;
  return sum / static_cast<Real>(x.size());
}

// KGE (Gupta et al. 2009) of two series, population standard deviations.
Real kge_of(const std::vector<Real>& o, const std::vector<Real>& s) {
  const Real mo = mean(o), ms = mean(s);
  Real oo = 0, ss = 0, os = 0;
  for (size_t j = 0; j < o.size(); ++j)
    oo += (o[j] - mo) * (o[j] - mo), ss += (s[j] - ms) * (s[j] - ms),
        os += (o[j] - mo) * (s[j] - ms);
  const Real r = os / std::sqrt(oo * ss), alpha = std::sqrt(ss / oo), beta = ms / mo;
  return 1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1));
}

// Every new statistic of the main table by its published definition.
std::map<std::string, double> literal(const Case& c) {
  std::vector<Real> o, s;
  pairs_of(c, o, s);
  const Real n = static_cast<Real>(o.size());
  const Real mo = mean(o), ms = mean(s);
  Real oo = 0, ss = 0, os = 0, ee = 0, ae = 0, so = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    oo += (o[j] - mo) * (o[j] - mo), ss += (s[j] - ms) * (s[j] - ms);
    os += (o[j] - mo) * (s[j] - ms);
    ee += (o[j] - s[j]) * (o[j] - s[j]), ae += std::fabs(s[j] - o[j]), so += o[j];
  }
  std::map<std::string, double> v;
  // Moriasi et al. (2007): RMSE over the observed standard deviation.
  v["rsr"] = static_cast<double>(std::sqrt(ee) / std::sqrt(oo));
  // Criss and Winston (2008).
  v["ve"] = static_cast<double>(1 - ae / so);
  // Krause et al. (2005).
  Real rel = 0, rel_spread = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    rel += ((o[j] - s[j]) / o[j]) * ((o[j] - s[j]) / o[j]);
    rel_spread += ((o[j] - mo) / mo) * ((o[j] - mo) / mo);
  }
  v["nse_rel"] = static_cast<double>(1 - rel / rel_spread);
  // Tang et al. (2021): KGE'' with beta'' = (mu_s - mu_o) / sigma_o.
  const Real r = os / std::sqrt(oo * ss), alpha = std::sqrt(ss / oo);
  const Real bias = (ms - mo) / std::sqrt(oo / n);
  v["kge2021"] = static_cast<double>(
      1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + bias * bias));
  // About the mean observed value: Legates and McCabe (1999), Willmott
  // (1981), Willmott et al. (1985) and Willmott et al. (2012), c = 2.
  Real abs_dev = 0, agree = 0, agree_square = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    abs_dev += std::fabs(o[j] - mo);
    const Real t = std::fabs(s[j] - mo) + std::fabs(o[j] - mo);
    agree += t, agree_square += t * t;
  }
  v["nse_mod"] = static_cast<double>(1 - ae / abs_dev);
  v["d"] = static_cast<double>(1 - ee / agree_square);
  v["d1"] = static_cast<double>(1 - ae / agree);
  v["dr"] = static_cast<double>(ae <= 2 * abs_dev ? 1 - ae / (2 * abs_dev) : 2 * abs_dev / ae - 1);
  // KGE of sqrt(q) and of 1 / (q + mean / 100).
  std::vector<Real> ro, rs, io, is;
  const Real eps = mo / 100;
  bool inverse_defined = true;
  for (size_t j = 0; j < o.size(); ++j) {
    ro.push_back(std::sqrt(o[j])), rs.push_back(std::sqrt(s[j]));
    io.push_back(1 / (o[j] + eps)), is.push_back(1 / (s[j] + eps));
    inverse_defined = inverse_defined && o[j] + eps > 0 && s[j] + eps > 0;
  }
  v["kge_sqrt"] = static_cast<double>(kge_of(ro, rs));
  v["kge_inv"] = inverse_defined ? static_cast<double>(kge_of(io, is)) : kNaN;
  return v;
}

void expect_statistic(double got, double want, const std::string& name,
                      const std::vector<std::string>& nan) {
  if (std::find(nan.begin(), nan.end(), name) != nan.end()) {
    EXPECT_TRUE(std::isnan(got)) << name << " is undefined, not " << got;
    return;
  }
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << name << " " << got;
  } else if (std::isinf(want)) {
    EXPECT_EQ(got, want) << name;
  } else {
    EXPECT_NEAR(got, want, 1e-11 * std::max(1.0, std::fabs(want))) << name;
  }
}

std::vector<float> hydrograph(int32_t points, float scale, float phase) {
  std::vector<float> q;
  for (int32_t j = 0; j < points; ++j) {
    const float t = static_cast<float>(j);
    q.push_back(scale * (2.0f + std::sin(t * 0.21f + phase) + 0.6f * std::sin(t * 0.047f) +
                         (j % 9 == 4 ? 2.5f : 0.0f)));
  }
  return q;
}

constexpr int32_t kPoints = 48;

// The series padded to kPoints with pairs that do not count (an observed
// 0 at a station; a reservoir's are given whole).
Case padded(Case c) {
  while (c.obs.size() < static_cast<size_t>(kPoints)) {
    c.obs.push_back(0.0f);
    c.sim.push_back(1.0f);
  }
  return c;
}

// A pattern repeated over kPoints.
std::vector<float> repeated(const std::vector<float>& pattern) {
  std::vector<float> q;
  while (q.size() < static_cast<size_t>(kPoints)) q.push_back(pattern[q.size() % pattern.size()]);
  return q;
}

std::vector<Case> cases() {
  std::vector<float> o = hydrograph(kPoints, 3.0f, 0.0f), s = hydrograph(kPoints, 2.7f, 0.4f);
  std::vector<float> ties = o, ties_sim = s;
  for (size_t j = 0; j < ties.size(); ++j) {
    ties[j] = std::round(ties[j]);
    ties_sim[j] = std::round(ties_sim[j] * 0.5f) * 2.0f;
  }
  std::vector<float> flat = o, flat_sim = s;
  for (size_t j = 10; j < 30; ++j) flat[j] = 4.0f, flat_sim[j] = 5.0f;
  std::vector<float> zeros = o, zeros_sim = s;
  for (size_t j = 0; j < zeros.size(); j += 5) zeros[j] = 0.0f;
  std::vector<float> with_zero = o;
  with_zero[7] = 0.0f;
  std::vector<float> inf_sim = s, nan_sim = s, inf_obs = o, neg_inf_sim = s;
  std::vector<float> below = s;
  below[11] = -1.0f;
  inf_sim[3] = kInf;
  neg_inf_sim[3] = -kInf;
  nan_sim[5] = kNaNf;
  inf_obs[6] = kInf;
  return {
      padded({"a hydrograph", false, o, s, {}}),
      padded({"ties in both series", false, ties, ties_sim, {}}),
      padded({"constant stretches", false, flat, flat_sim, {}}),
      padded({"zeros left out at a station", false, zeros, zeros_sim, {}}),
      {"a zero counted at a reservoir", true, with_zero, s, {"nse_rel"}},
      {"a perfect simulation", true, o, o, {}},
      padded({"one pair",
              false,
              {2.5f},
              {3.0f},
              {"rsr", "nse_rel", "kge2021", "nse_mod", "kge_sqrt", "kge_inv"}}),
      padded({"observed of one value",
              false,
              std::vector<float>(20, 3.0f),
              hydrograph(20, 1, 0),
              {"rsr", "nse_rel", "kge2021", "nse_mod", "kge_sqrt", "kge_inv"}}),
      padded({"simulated of one value",
              false,
              hydrograph(20, 1, 0),
              std::vector<float>(20, 2.0f),
              {"kge2021", "kge_sqrt", "kge_inv"}}),
      {"a reservoir whose inflows sum to 0",
       true,
       repeated({1.0f, -1.0f, 2.0f, -2.0f}),
       repeated({0.5f, -0.5f, 1.5f, -1.0f}),
       {"ve", "nse_rel", "kge_sqrt", "kge_inv"}},
      {"a simulation below -mean/100", false, o, below, {"kge_sqrt", "kge_inv"}},
      // An infinite error makes rsr Inf, ve and nse_rel -Inf; the spread of the
      // simulated values is NaN.
      {"an infinite simulated value", false, o, inf_sim, {"kge2021"}},
      {"a simulated -Inf", false, o, neg_inf_sim, {"kge2021"}},
      {"a NaN simulated value", false, o, nan_sim, {"rsr", "ve", "nse_rel", "kge2021"}},
      {"an infinite observed value", false, inf_obs, s, {"rsr", "ve", "nse_rel", "kge2021"}},
  };
}

void fits_of(const std::vector<Case>& all, int32_t stations, int32_t interval,
             std::unique_ptr<LocationTables>& tables, std::vector<LocationFit>& fits) {
  const int32_t points = kPoints;
  SeriesStore store(static_cast<int32_t>(all.size()), points);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].obs.size(), static_cast<size_t>(points)) << all[i].what;
    for (int32_t j = 1; j <= points; ++j) {
      store.ACT(static_cast<int32_t>(i + 1), j) = all[i].obs[j - 1];
      store.SIM(static_cast<int32_t>(i + 1), j) = all[i].sim[j - 1];
    }
  }
  const StatisticsScope scope{stations, static_cast<int32_t>(all.size()), points, interval};
  tables = std::make_unique<LocationTables>();
  compute_statistics(store, scope, *tables);
  fits = compute_location_fits(store, scope, *tables, 3);
}

TEST(HydrologyStatistics, TheMomentStatisticsAgainstTheirDefinitions) {
  // The stations first, then the reservoirs, as a run holds them.
  std::vector<Case> all;
  for (const Case& c : cases())
    if (!c.reservoir) all.push_back(c);
  const int32_t stations = static_cast<int32_t>(all.size());
  for (const Case& c : cases())
    if (c.reservoir) all.push_back(c);
  std::unique_ptr<LocationTables> tables;
  std::vector<LocationFit> fits;
  fits_of(all, stations, 1, tables, fits);
  ASSERT_EQ(fits.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].what);
    const std::map<std::string, double> want = literal(all[i]);
    for (const auto& [name, value] : want)
      expect_statistic(fits[i].values.at(find_statistic(name)), value, name, all[i].nan);
  }
}

// The statistics of a whole series by their definitions: ranks counted
// pair against pair, the flow-duration curves sorted, the filter run pass
// by pass over its own copies.
struct SeriesCase {
  const char* what;
  std::vector<double> obs, sim;
  std::vector<std::string> nan;
};

// Ranks 1..n, ties taking the mean of the ranks they share: 1 + the values
// below + half of the others equal.
std::vector<Real> mean_ranks(const std::vector<double>& x) {
  std::vector<Real> ranks;
  for (double v : x) {
    Real below = 0, equal = 0;
    for (double w : x) below += w < v, equal += w == v;
    ranks.push_back(1 + below + (equal - 1) / 2);
  }
  return ranks;
}

Real pearson(const std::vector<Real>& x, const std::vector<Real>& y) {
  const Real mx = mean(x), my = mean(y);
  Real xx = 0, yy = 0, xy = 0;
  for (size_t k = 0; k < x.size(); ++k)
    xx += (x[k] - mx) * (x[k] - mx), yy += (y[k] - my) * (y[k] - my),
        xy += (x[k] - mx) * (y[k] - my);
  return xy / std::sqrt(xx * yy);
}

// Lyne and Hollick's filter as Ladson et al. (2013) apply it: 30 values
// reflected at each end (fewer in a shorter series), alpha 0.925, passes
// forward, backward and forward, the quickflow kept between 0 and the
// pass's input.
double baseflow_index(const std::vector<double>& q) {
  for (double v : q)
    if (!(v >= 0) || !std::isfinite(v)) return kNaN;
  const size_t n = q.size(), r = std::min<size_t>(30, n - 1);
  std::vector<double> x;
  for (size_t k = r; k >= 1; --k) x.push_back(q[k]);
  x.insert(x.end(), q.begin(), q.end());
  for (size_t k = 1; k <= r; ++k) x.push_back(q[n - 1 - k]);
  const double a = 0.925;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> in = x;
    if (pass == 1) std::reverse(in.begin(), in.end());
    std::vector<double> base(in.size());
    double f = 0;
    for (size_t t = 0; t < in.size(); ++t) {
      if (t > 0) f = a * f + (1 + a) / 2 * (in[t] - in[t - 1]);
      f = std::min(std::max(f, 0.0), in[t]);
      base[t] = in[t] - f;
    }
    if (pass == 1) std::reverse(base.begin(), base.end());
    x = base;
  }
  double b = 0, total = 0;
  for (size_t k = 0; k < n; ++k) b += x[r + k], total += q[k];
  return total > 0 ? b / total : kNaN;
}

std::map<std::string, double> literal_series(const SeriesCase& c) {
  std::map<std::string, double> v;
  const std::vector<double>& o = c.obs;
  const std::vector<double>& s = c.sim;
  const Real r = pearson(mean_ranks(o), mean_ranks(s));
  v["spearman_r"] = static_cast<double>(r);
  // Pool et al. (2018): alpha from the flow-duration curves, each over its
  // sum, largest against largest.
  std::vector<double> so = o, ss = s;
  std::sort(so.rbegin(), so.rend());
  std::sort(ss.rbegin(), ss.rend());
  Real sum_o = 0, sum_s = 0;
  for (size_t k = 0; k < o.size(); ++k) sum_o += o[k], sum_s += s[k];
  Real distance = 0;
  for (size_t k = 0; k < o.size(); ++k) distance += std::fabs(ss[k] / sum_s - so[k] / sum_o);
  const Real alpha = 1 - distance / 2, beta = sum_s / sum_o;
  v["kge_np"] = static_cast<double>(
      1 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1)));
  v["bfi_obs"] = baseflow_index(o);
  v["bfi_sim"] = baseflow_index(s);
  return v;
}

std::vector<double> doubles(const std::vector<float>& x) { return {x.begin(), x.end()}; }

TEST(HydrologyStatistics, TheSeriesStatisticsAgainstTheirDefinitions) {
  const std::vector<double> o = doubles(hydrograph(400, 3.0f, 0.0f));
  const std::vector<double> s = doubles(hydrograph(400, 2.7f, 0.4f));
  std::vector<double> ties = o, ties_sim = s, flat = o, zeros = o, with_nan = s, inf = s,
                      negative = s, written = o;
  for (size_t k = 0; k < o.size(); ++k) {
    ties[k] = std::round(o[k]);
    ties_sim[k] = std::round(s[k] / 2) * 2;
    if (k >= 100 && k < 180) flat[k] = 4.0;
    if (k % 7 == 0) zeros[k] = 0.0;
    // Values that round to one single but differ as written.
    written[k] = 5.0 + (k % 5) * 1e-12;
  }
  with_nan[17] = kNaN;
  inf[40] = std::numeric_limits<double>::infinity();
  negative[3] = -0.5;
  const std::vector<SeriesCase> table = {
      {"a hydrograph", o, s, {}},
      {"ties in both series", ties, ties_sim, {}},
      {"a constant stretch", flat, s, {}},
      {"zero flows", zeros, s, {}},
      {"doubles of one single", written, s, {}},
      {"one pair", {2.0}, {3.0}, {"spearman_r", "kge_np"}},
      {"two pairs", {2.0, 4.0}, {3.0, 1.0}, {}},
      {"a series of one value", std::vector<double>(50, 2.0), s, {"spearman_r", "kge_np"}},
      {"a NaN simulated value", o, with_nan, {"spearman_r", "kge_np", "bfi_sim"}},
      {"an infinite simulated value", o, inf, {"kge_np", "bfi_sim"}},
      {"a negative simulated value", o, negative, {"bfi_sim"}},
      {"every flow 0", std::vector<double>(20, 0.0), s, {"spearman_r", "kge_np", "bfi_obs"}},
      {"neither series to filter",
       std::vector<double>(20, 0.0),
       std::vector<double>(20, -1.0),
       {"spearman_r", "kge_np", "bfi_obs", "bfi_sim"}},
  };
  SeriesScratch scratch;
  for (const SeriesCase& c : table) {
    SCOPED_TRACE(c.what);
    const std::vector<double>& obs = c.obs;
    const std::vector<double> sim(c.sim.begin(),
                                  c.sim.begin() + static_cast<ptrdiff_t>(obs.size()));
    const SeriesStatistics got =
        series_statistics(std::span<const double>(obs), std::span<const double>(sim), scratch);
    std::map<std::string, double> want = literal_series({c.what, obs, sim, c.nan});
    expect_statistic(got.spearman_r, want["spearman_r"], "spearman_r", c.nan);
    expect_statistic(got.kge_np, want["kge_np"], "kge_np", c.nan);
    expect_statistic(got.bfi_obs, want["bfi_obs"], "bfi_obs", c.nan);
    expect_statistic(got.bfi_sim, want["bfi_sim"], "bfi_sim", c.nan);
  }
  // No pairs: every one NaN.
  const SeriesStatistics none =
      series_statistics(std::span<const double>(), std::span<const double>(), scratch);
  for (double v : {none.spearman_r, none.kge_np, none.bfi_obs, none.bfi_sim})
    EXPECT_TRUE(std::isnan(v));
}

// The order the ranks and the peaks take, against a plain sort of the
// indices by value (equal values by index) written here: ties, -0 beside
// +0, doubles that round to one single (a few, and more than a short
// insertion takes), values below the least single, infinities, and values
// of a fixed form.
TEST(HydrologyStatistics, TheOrderOfTheValuesAsAPlainSortGivesIt) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<double> hydrograph_values = doubles(hydrograph(3000, 3.0f, 0.0f));
  std::vector<double> fixed(3000), one_single(300), few_of_one(3000), signed_zeros(400), tiny(200),
      spread(5000);
  for (size_t k = 0; k < fixed.size(); ++k)
    fixed[k] = std::round(hydrograph_values[k] * 1000.0) / 1000.0;
  for (size_t k = 0; k < one_single.size(); ++k)
    one_single[k] = 5.0 + static_cast<double>((k * 7919) % 97) * 1e-12;
  for (size_t k = 0; k < few_of_one.size(); ++k)
    few_of_one[k] = static_cast<double>(k % 50) + static_cast<double>((k * 31) % 7) * 1e-13;
  for (size_t k = 0; k < signed_zeros.size(); ++k)
    signed_zeros[k] = k % 3 == 0 ? -0.0 : k % 3 == 1 ? 0.0 : (k % 2 ? -1.0 : 1.0);
  for (size_t k = 0; k < tiny.size(); ++k)
    tiny[k] =
        (k % 2 ? -1.0 : 1.0) * 1e-300 * static_cast<double>(k % 9) + (k % 5 == 0 ? -0.0 : 0.0);
  for (size_t k = 0; k < spread.size(); ++k)
    spread[k] = (k % 2 ? -1.0 : 1.0) * std::ldexp(1.0 + static_cast<double>(k % 13) / 13.0,
                                                  static_cast<int>(k % 200) - 100);
  const struct {
    const char* what;
    std::vector<double> values;
  } table[] = {
      {"a hydrograph", hydrograph_values},
      {"three decimals", fixed},
      {"ties", {3.0, 1.0, 3.0, 2.0, 1.0, 3.0, 3.0, 0.5}},
      {"-0 beside +0", signed_zeros},
      {"doubles of one single, many", one_single},
      {"doubles of one single, a few each", few_of_one},
      {"below the least single", tiny},
      {"infinities", {1.0, kInfinity, -kInfinity, 0.0, kInfinity, -2.0, -kInfinity}},
      {"from 2^-100 to 2^100 of either sign", spread},
      {"one value", {7.0}},
      {"none", {}},
  };
  SeriesScratch scratch;
  std::vector<double> sorted;
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> want(c.values.size());
    for (size_t k = 0; k < want.size(); ++k) want[k] = static_cast<uint32_t>(k);
    std::sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
      return c.values[a] < c.values[b] || (!(c.values[b] < c.values[a]) && a < b);
    });
    order_values(c.values, scratch, sorted);
    ASSERT_EQ(scratch.order.size(), want.size());
    EXPECT_EQ(std::vector<uint32_t>(scratch.order.begin(), scratch.order.end()), want);
    ASSERT_EQ(sorted.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_EQ(std::bit_cast<uint64_t>(sorted[k]), std::bit_cast<uint64_t>(c.values[want[k]]))
          << "at " << k;
  }
}

// The baseflow index of series side by side, of every length and every
// kind the filter refuses (a negative, a NaN or an infinite flow, flows all
// 0, none), and beside longer or shorter ones: each the same bits as alone.
TEST(HydrologyStatistics, BaseflowIndicesSideBySideAsEachAlone) {
  const std::vector<double> o = doubles(hydrograph(900, 3.0f, 0.0f));
  const auto part = [&](size_t from, size_t n) {
    return std::vector<double>(o.begin() + static_cast<ptrdiff_t>(from),
                               o.begin() + static_cast<ptrdiff_t>(from + n));
  };
  std::vector<double> negative = part(0, 700), with_nan = part(5, 400), infinite = part(9, 300);
  negative[100] = -1.0;
  with_nan[399] = kNaN;
  infinite[0] = std::numeric_limits<double>::infinity();
  // Ending on a rise, where a filter's quickflow is not 0 at the end.
  std::vector<double> rising = part(20, 200), ramp(45);
  for (size_t k = 0; k < 12; ++k) rising[188 + k] += 0.5 * static_cast<double>(k * k);
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = 1.0 + static_cast<double>(k * k);
  const std::vector<std::vector<double>> series = {part(0, 900),
                                                   part(3, 500),
                                                   negative,
                                                   part(7, 1),
                                                   part(1, 2),
                                                   with_nan,
                                                   {},
                                                   std::vector<double>(50, 0.0),
                                                   part(2, 31),
                                                   part(4, 32),
                                                   infinite,
                                                   part(6, 894),
                                                   part(8, 60),
                                                   {0.0, 0.0, 1.0},
                                                   part(10, 890),
                                                   part(11, 700),
                                                   part(12, 33),
                                                   part(13, 120),
                                                   part(14, 880),
                                                   rising,
                                                   ramp,
                                                   part(15, 650)};
  SeriesScratch scratch;
  std::vector<double> alone;
  for (const std::vector<double>& q : series) alone.push_back(lyne_hollick_bfi(q, scratch));
  EXPECT_TRUE(std::isnan(alone[2]) && std::isnan(alone[5]) && std::isnan(alone[6]) &&
              std::isnan(alone[7]) && std::isnan(alone[10]));
  // Every run of neighbours from every start, up to all of them.
  for (size_t first = 0; first < series.size(); ++first)
    for (size_t count = 1; first + count <= series.size(); ++count) {
      std::vector<std::span<const double>> flows;
      for (size_t l = first; l < first + count; ++l) flows.emplace_back(series[l]);
      std::vector<double> bfi(count);
      baseflow_indices(flows, bfi, scratch);
      for (size_t l = 0; l < count; ++l)
        ASSERT_EQ(std::bit_cast<uint64_t>(bfi[l]), std::bit_cast<uint64_t>(alone[first + l]))
            << "series " << first + l << " of " << first << ".." << first + count - 1;
    }
}

// The peaks, case by case as the rules say: a local maximum, a plateau by
// its middle (the left one of an even run), never the first or the last
// value; then the least height; then by distance, the highest first (of
// equal heights the later), removing those within fewer than d; then the
// least prominence, the peak less the higher of the lowest values on either
// side before a higher value.
TEST(HydrologyStatistics, PeaksByTheirRules) {
  constexpr double kNo = -std::numeric_limits<double>::infinity();
  struct PeakCase {
    const char* what;
    std::vector<double> x;
    int32_t distance;
    double height, prominence;
    std::vector<int32_t> peaks;
  };
  const std::vector<PeakCase> table = {
      {"a plateau peaks at its middle", {0, 1, 3, 3, 3, 1, 0}, 1, kNo, kNo, {3}},
      {"an even plateau at its left middle", {0, 2, 2, 0}, 1, kNo, kNo, {1}},
      {"a plateau at the end is none", {0, 1, 2, 2}, 1, kNo, kNo, {}},
      {"the first and last values are none", {5, 1, 0, 1, 0, 6}, 1, kNo, kNo, {3}},
      {"a plateau that falls back is none", {0, 2, 2, 3, 1}, 1, kNo, kNo, {3}},
      {"closer than the distance, the higher stays",
       {0, 5, 0, 7, 0, 0, 0, 6, 0},
       3,
       kNo,
       kNo,
       {3, 7}},
      {"of equal heights the later stays", {0, 5, 0, 5, 0}, 3, kNo, kNo, {3}},
      {"a removed peak removes none", {0, 6, 0, 5, 0, 7, 0}, 3, kNo, kNo, {1, 5}},
      {"the least height", {0, 3, 0, 6, 0}, 1, 4.0, kNo, {3}},
      {"the least prominence", {0, 4, 2, 5, 1}, 1, kNo, 3.0, {3}},
      {"distance before prominence", {0, 10, 9, 10.5, 0}, 3, kNo, 10.0, {3}},
      {"one value", {1}, 1, kNo, kNo, {}},
  };
  for (const PeakCase& c : table) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_series_peaks(c.x, c.distance, c.height, c.prominence), c.peaks);
  }
}

// The rules as they read, one after the other, on random series with many
// ties and plateaus: local maxima, then the distance (the highest first, of
// equal heights the later, each kept one removing those within fewer than
// d), then the prominence.
TEST(HydrologyStatistics, PeaksAsTheRulesReadOnRandomSeries) {
  uint32_t state = 11;
  const auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int32_t trial = 0; trial < 600; ++trial) {
    const int32_t n = 2 + static_cast<int32_t>(next(400));
    const uint32_t levels = 2 + next(12);
    std::vector<double> x;
    // Every other series in tenths, whose differences round: prominences
    // of a tenth or two then fall on either side by a rounding.
    for (int32_t k = 0; k < n; ++k) x.push_back(trial % 2 ? next(levels) * 0.1 : next(levels));
    const int32_t distance = 1 + static_cast<int32_t>(next(60));
    const double prominences[] = {
        -std::numeric_limits<double>::infinity(), 1.0, 0.2, 0.3, 0.0, 0.1};
    const double prominence = prominences[trial % 6];
    std::vector<int32_t> maxima;
    for (int32_t k = 1; k + 1 < n; ++k) {
      if (!(x[k - 1] < x[k])) continue;
      int32_t end = k;
      while (end + 1 < n - 1 && x[end + 1] == x[k]) ++end;
      if (x[end + 1] < x[k]) maxima.push_back((k + end) / 2);
      k = end;
    }
    std::vector<size_t> by_priority(maxima.size());
    for (size_t i = 0; i < maxima.size(); ++i) by_priority[i] = i;
    std::sort(by_priority.begin(), by_priority.end(), [&](size_t a, size_t b) {
      return x[maxima[a]] != x[maxima[b]] ? x[maxima[a]] > x[maxima[b]] : a > b;
    });
    std::vector<bool> kept(maxima.size(), true);
    for (size_t i : by_priority) {
      if (!kept[i]) continue;
      for (size_t k = 0; k < maxima.size(); ++k)
        if (k != i && std::abs(maxima[k] - maxima[i]) < distance) kept[k] = false;
    }
    std::vector<int32_t> want;
    for (size_t i = 0; i < maxima.size(); ++i) {
      if (!kept[i]) continue;
      const int32_t k = maxima[i];
      double left = x[k], right = x[k];
      for (int32_t j = k; j >= 0 && x[j] <= x[k]; --j) left = std::min(left, x[j]);
      for (int32_t j = k; j < n && x[j] <= x[k]; ++j) right = std::min(right, x[j]);
      if (x[k] - std::max(left, right) >= prominence) want.push_back(k);
    }
    ASSERT_EQ(find_series_peaks(x, distance, -std::numeric_limits<double>::infinity(), prominence),
              want)
        << "trial " << trial << ", distance " << distance;
  }
}

// A daily series of 400 flows at 1 with three bumps to 10 (half-width 5) at
// 100, 220 and 340; the simulation has the first two days late, the second
// on time, and misses the third.
TEST(HydrologyStatistics, PeakTimingMissesAndErrors) {
  const auto bump = [](int32_t k, int32_t centre) {
    return 9.0 * std::max(0.0, 1.0 - std::abs(k - centre) / 5.0);
  };
  std::vector<double> o, s;
  std::vector<int32_t> points;
  for (int32_t k = 0; k < 400; ++k) {
    o.push_back(1 + bump(k, 100) + bump(k, 220) + bump(k, 340));
    s.push_back(1 + bump(k, 102) + bump(k, 220));
    points.push_back(k + 1);
  }
  // Timing: 2 (the simulated maximum of the window), 0 (a simulated peak
  // at the observed one), 3 (a flat window: its first value).
  PeakStatistics p = peak_statistics(o, s, points, false);
  EXPECT_DOUBLE_EQ(p.timing, 5.0 / 3.0);
  // Within a day: only the second.
  EXPECT_DOUBLE_EQ(p.missed, 2.0 / 3.0);
  // |6.4 - 10| / 10, 0 and |1 - 10| / 10, in percent.
  EXPECT_NEAR(p.error, 100.0 / 3.0 * (0.36 + 0.9), 1e-12);

  // A pair left out two days before the second peak: its timing window of
  // 3 days spans the gap, its window of missed peaks (1 day) does not.
  std::vector<int32_t> gap = points;
  for (size_t k = 219; k < gap.size(); ++k) gap[k] += 1;
  p = peak_statistics(o, s, gap, false);
  EXPECT_DOUBLE_EQ(p.timing, 2.5);
  EXPECT_DOUBLE_EQ(p.missed, 2.0 / 3.0);
  EXPECT_NEAR(p.error, 100.0 / 3.0 * (0.36 + 0.9), 1e-12);

  // Hourly, windows of 12: the late peak is found within its window of
  // missed peaks, and the flat window's first value is 12 off.
  p = peak_statistics(o, s, points, true);
  EXPECT_DOUBLE_EQ(p.timing, (2.0 + 0.0 + 12.0) / 3.0);
  EXPECT_DOUBLE_EQ(p.missed, 1.0 / 3.0);

  // A fourth peak, as high, at 398 near the end of the record: within 100
  // of the third, it leaves the later of the two (398) for the timing and
  // the error; too near the end for the timing window of 3, not for the
  // window of 1 of the missed peaks, where all four count (30 apart).
  std::vector<double> late = o;
  for (int32_t k = 390; k < 400; ++k) late[static_cast<size_t>(k)] = 1 + bump(k, 398);
  p = peak_statistics(late, s, points, false);
  EXPECT_DOUBLE_EQ(p.timing, (2.0 + 0.0) / 2.0);
  EXPECT_DOUBLE_EQ(p.missed, 3.0 / 4.0);
  EXPECT_NEAR(p.error, 100.0 / 3.0 * (0.36 + 0.0 + 0.9), 1e-12);

  // NaN: a NaN or infinite flow, no pairs, no peak at all.
  std::vector<double> broken = s;
  broken[50] = std::numeric_limits<double>::infinity();
  const std::vector<double> flat(400, 2.0);
  for (const PeakStatistics& undefined :
       {peak_statistics(o, broken, points, false), peak_statistics({}, {}, {}, false),
        peak_statistics(flat, s, points, false)}) {
    EXPECT_TRUE(std::isnan(undefined.timing));
    EXPECT_TRUE(std::isnan(undefined.missed));
    EXPECT_TRUE(std::isnan(undefined.error));
  }
}

// The mean annual cycle: a point's slot is its day of a calendar with
// February 29 (and, hourly, its hour).
TEST(HydrologyStatistics, CalendarSlotsOfTheAnnualCycle) {
  const PointTimes daily{*minutes_of(2011, 12, 31), interval_minutes(false)};
  // 2011-12-31, 2012-01-01 ... 2012-02-29 is point 61, 2012-03-01 point 62.
  const std::vector<int32_t> days = calendar_slots(daily, 62 + 365, false);
  EXPECT_EQ(days[0], 365);
  EXPECT_EQ(days[1], 0);
  EXPECT_EQ(days[60], 59);            // February 29
  EXPECT_EQ(days[61], 60);            // March 1 of a leap year
  EXPECT_EQ(days[61 + 365], 60);      // and of the next
  EXPECT_EQ(days[61 + 365 - 1], 58);  // 2013-02-28: no February 29 between
  const PointTimes hourly{*minutes_of(2012, 2, 29, 22), interval_minutes(true)};
  const std::vector<int32_t> hours = calendar_slots(hourly, 3, true);
  EXPECT_EQ(hours, (std::vector<int32_t>{59 * 24 + 22, 59 * 24 + 23, 60 * 24}));
}

// The benchmark of the mean annual cycle by its definition: each pair's
// benchmark the mean observed flow of its slot; its NSE and KGE (2009)
// against the observed flows.
TEST(HydrologyStatistics, TheAnnualCycleBenchmarkAgainstItsDefinition) {
  struct BenchCase {
    const char* what;
    std::vector<double> obs;
    std::vector<int32_t> slots;
    std::vector<std::string> nan;
  };
  std::vector<double> years, one_year, constant(30, 2.0);
  std::vector<int32_t> year_slots, one_year_slots, constant_slots;
  for (int32_t k = 0; k < 3 * 20; ++k) {
    years.push_back(3 + std::sin(k * 0.3) + 0.1 * (k % 7) + (k / 20 == 1 ? 0.5 : 0.0));
    year_slots.push_back(k % 20);
  }
  for (int32_t k = 0; k < 30; ++k) {
    one_year.push_back(1 + k % 4);
    one_year_slots.push_back(k);
    constant_slots.push_back(k % 3);
  }
  const std::vector<BenchCase> table = {
      {"three years of 20 slots", years, year_slots, {}},
      {"a slot for every pair: the benchmark is the flows", one_year, one_year_slots, {}},
      {"one slot for all: the benchmark is the mean",
       years,
       std::vector<int32_t>(years.size(), 4),
       {"kge_bench"}},
      {"observed flows of one value", constant, constant_slots, {"kge_bench", "nse_bench"}},
  };
  std::vector<double> sums;
  std::vector<int32_t> counts;
  for (const BenchCase& c : table) {
    SCOPED_TRACE(c.what);
    std::map<int32_t, std::pair<Real, Real>> slot;  // sum and count
    for (size_t k = 0; k < c.obs.size(); ++k)
      slot[c.slots[k]].first += c.obs[k], slot[c.slots[k]].second += 1;
    std::vector<Real> o, b;
    for (size_t k = 0; k < c.obs.size(); ++k) {
      o.push_back(c.obs[k]);
      b.push_back(slot[c.slots[k]].first / slot[c.slots[k]].second);
    }
    const Real mo = mean(o);
    Real error = 0, spread = 0;
    for (size_t k = 0; k < o.size(); ++k)
      error += (o[k] - b[k]) * (o[k] - b[k]), spread += (o[k] - mo) * (o[k] - mo);
    double nse = 0, kge = 0;
    benchmark_statistics(c.obs, c.slots, sums, counts, nse, kge);
    expect_statistic(nse, static_cast<double>(1 - error / spread), "nse_bench", c.nan);
    expect_statistic(kge, static_cast<double>(kge_of(o, b)), "kge_bench", c.nan);
  }
}

// The skill over the benchmark: (X - X_bench) / (1 - X_bench) of the main
// table's NSE and KGE; NaN without times (no benchmark) or where the
// benchmark fits perfectly.
TEST(HydrologyStatistics, SkillOverTheBenchmark) {
  std::vector<LocationFit> fits(3);
  std::vector<LocationSignatures> signatures(3);
  for (LocationFit& f : fits) f.values["kge"] = 0.8, f.values["nse"] = 0.6;
  signatures[0].series.kge_bench = 0.2, signatures[0].series.nse_bench = -0.25;
  signatures[1].series.kge_bench = kNaN, signatures[1].series.nse_bench = kNaN;
  signatures[2].series.kge_bench = 1.0, signatures[2].series.nse_bench = 1.0;
  add_signatures(fits, signatures);
  EXPECT_DOUBLE_EQ(fits[0].values["kge_skill"], (0.8 - 0.2) / (1 - 0.2));
  EXPECT_DOUBLE_EQ(fits[0].values["nse_skill"], (0.6 + 0.25) / (1 + 0.25));
  EXPECT_EQ(fits[0].values["kge_bench"], 0.2);
  for (size_t i : {1, 2}) {
    EXPECT_TRUE(std::isnan(fits[i].values["kge_skill"])) << i;
    EXPECT_TRUE(std::isnan(fits[i].values["nse_skill"])) << i;
  }
}

}  // namespace
}  // namespace vetra::testing
