// The full-precision fits of a larger run: the same bits for every number of
// threads (and for one against the share of a run's threads), and the
// values of every location against a plain two-pass long double computation,
// for series that stress the one-pass sums: a constant simulation, a
// simulation far from the observations, reservoirs around zero, gaps.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "expected.h"
#include "fits/location_fit.h"
#include "run/thread_count.h"
#include "statistics/location_metrics.h"

namespace vetra::testing {
namespace {

constexpr int32_t kStations = 45;
constexpr int32_t kReservoirs = 8;
constexpr int32_t kLocations = kStations + kReservoirs;
constexpr int32_t kPoints = 3000;

struct Run {
  SeriesStore store{kLocations, kPoints};
  StatisticsScope scope{kStations, kLocations, kPoints, 2};
  std::unique_ptr<LocationTables> tables = std::make_unique<LocationTables>();
};

// Location i (0-based) has its own kind of series; see the comments.
std::unique_ptr<Run> make_run() {
  auto run = std::make_unique<Run>();
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t i = 0; i < kLocations; ++i) {
    const double base = 0.5 + 40.0 * unit(random);
    for (int32_t j = 1; j <= kPoints; ++j) {
      const double season = 1.0 + 0.6 * std::sin(j / 300.0 + i);
      double obs = base * season * (0.8 + 0.4 * unit(random));
      double sim = obs * (0.9 + 0.2 * unit(random));
      if (i < kStations && unit(random) < 0.04) obs = (j % 2) ? 0.0 : -1.0;  // gaps
      if (i == 3) sim = 7.25;                                    // a constant simulation
      if (i == 4) sim = 1e4 + 1e-2 * unit(random);               // far off, with little spread
      if (i == 5) obs = 2.5;                                     // no spread in the observations
      if (i == 6 && j == 100) sim = -base;                       // below -eps once
      if (i >= kStations) obs -= base * 0.9, sim -= base * 0.9;  // inflows around zero
      run->store.ACT(i + 1, j) = static_cast<float>(obs);
      run->store.SIM(i + 1, j) = static_cast<float>(sim);
    }
  }
  compute_statistics(run->store, run->scope, *run->tables);
  return run;
}

void expect_same_fits(const std::vector<LocationFit>& a, const std::vector<LocationFit>& b,
                      const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  // Every statistic of the catalog.
  for (size_t i = 0; i < a.size(); ++i)
    for (int32_t k = 0; k < kStatisticCount; ++k)
      EXPECT_TRUE(same_bits(a[i].values.at(k), b[i].values.at(k)))
          << what << ": location " << i + 1 << " " << kStatistics[k].name;
}

TEST(LocationFitParallel, SameBitsForEveryNumberOfThreads) {
  const auto run = make_run();
  const std::vector<LocationFit> one =
      compute_location_fits(run->store, run->scope, *run->tables, 1);
  for (int32_t threads : {2, 3, 4, 7, 64})
    expect_same_fits(one, compute_location_fits(run->store, run->scope, *run->tables, threads),
                     std::to_string(threads) + " threads");
  // What the fits take of a run's threads, and of all the cores.
  for (int32_t run_threads : {1, 2, 15, 64, affinity_cores()})
    expect_same_fits(one,
                     compute_location_fits(run->store, run->scope, *run->tables,
                                           fit_threads(run_threads, run->scope)),
                     "the fits' share of " + std::to_string(run_threads) + " threads");
}

// As the driver takes them: the sums started before the statistics of the
// tables exist, the fits assembled after; a task left without waiting joins
// its threads when it ends.
TEST(LocationFitParallel, SumsStartedBeforeTheStatistics) {
  const auto run = make_run();
  const std::vector<LocationFit> whole =
      compute_location_fits(run->store, run->scope, *run->tables, 1);
  for (int32_t threads : {1, 3, fit_threads(affinity_cores(), run->scope)}) {
    FitSumsTask task = start_fit_sums(run->store, run->scope, threads);
    LocationTables tables;
    compute_statistics(run->store, run->scope, tables);
    const FitSums& sums = task.wait();
    EXPECT_EQ(&sums, &task.wait());
    expect_same_fits(whole, assemble_location_fits(sums, tables),
                     "started first, " + std::to_string(threads) + " threads");
    FitSumsTask dropped = start_fit_sums(run->store, run->scope, threads);
  }
}

struct Reference {
  long double r, alpha, beta, gamma, log_nse;
  bool log_undefined;
};

// Two passes in long double over the pairs of one location.
Reference reference_fit(const Run& run, int32_t i) {
  std::vector<long double> o, s;
  for (int32_t j = 1; j <= kPoints; ++j) {
    const float a = run.store.ACT(i + 1, j);
    if (i < kStations && !(a > 0.0f)) continue;
    o.push_back(a);
    s.push_back(run.store.SIM(i + 1, j));
  }
  const long double n = o.size();
  long double mo = 0, ms = 0;
  for (size_t k = 0; k < o.size(); ++k) mo += o[k], ms += s[k];
  mo /= n, ms /= n;
  long double soo = 0, sss = 0, sos = 0;
  for (size_t k = 0; k < o.size(); ++k) {
    soo += (o[k] - mo) * (o[k] - mo);
    sss += (s[k] - ms) * (s[k] - ms);
    sos += (o[k] - mo) * (s[k] - ms);
  }
  Reference ref{sos / std::sqrt(soo * sss),
                std::sqrt(sss / soo),
                ms / mo,
                (std::sqrt(sss / n) / ms) / (std::sqrt(soo / n) / mo),
                0,
                false};
  const long double eps = static_cast<long double>(static_cast<double>(mo) / 100.0);
  long double ml = 0;
  for (size_t k = 0; k < o.size(); ++k) {
    ref.log_undefined |= !(o[k] + eps > 0) || !(s[k] + eps > 0);
    ml += std::log(o[k] + eps);
  }
  ml /= n;
  long double num = 0, den = 0;
  for (size_t k = 0; k < o.size() && !ref.log_undefined; ++k) {
    const long double lo = std::log(o[k] + eps), ls = std::log(s[k] + eps);
    num += (ls - lo) * (ls - lo);
    den += (lo - ml) * (lo - ml);
  }
  ref.log_nse = 1 - num / den;
  return ref;
}

void expect_close(double actual, long double expected, const char* column) {
  const double e = static_cast<double>(expected);
  if (std::isnan(e)) {
    EXPECT_TRUE(std::isnan(actual)) << column << " " << actual;
  } else if (std::isinf(e) || e == 0.0) {
    EXPECT_EQ(actual, e) << column;
  } else {
    EXPECT_NEAR(actual, e, 1e-12 * std::max(1.0, std::fabs(e))) << column;
  }
}

TEST(LocationFitParallel, AgainstTwoPassesInLongDouble) {
  const auto run = make_run();
  const std::vector<LocationFit> fits = compute_location_fits(
      run->store, run->scope, *run->tables, fit_threads(affinity_cores(), run->scope));
  ASSERT_EQ(fits.size(), static_cast<size_t>(kLocations));
  for (int32_t i = 0; i < kLocations; ++i) {
    SCOPED_TRACE("location " + std::to_string(i + 1));
    const Reference ref = reference_fit(*run, i);
    expect_close(fits[i].values["kge_r"], ref.r, "kge_r");
    expect_close(fits[i].values["kge_alpha"], ref.alpha, "kge_alpha");
    expect_close(fits[i].values["kge_beta"], ref.beta, "kge_beta");
    expect_close(fits[i].values["kge2012_gamma"], ref.gamma, "kge2012_gamma");
    if (ref.log_undefined)
      EXPECT_TRUE(std::isnan(fits[i].values["log_nse"]));
    else if (i != 5)  // without spread the divisor is zero, or rounding
      expect_close(fits[i].values["log_nse"], ref.log_nse, "log_nse");
  }
  // The cases of the series: no spread at all, and a log that is undefined.
  EXPECT_EQ(fits[3].values["kge_alpha"], 0.0);
  EXPECT_TRUE(std::isnan(fits[3].values["kge_r"]));
  EXPECT_EQ(fits[5].values["kge_alpha"], std::numeric_limits<double>::infinity());
  EXPECT_LT(fits[5].values["log_nse"], -1e12);
  EXPECT_TRUE(std::isnan(fits[6].values["log_nse"]));
}

}  // namespace
}  // namespace vetra::testing
