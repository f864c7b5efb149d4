// One definition of every statistic in every output of a run given
// options: the main table against the textbook formulas evaluated here in
// long double over the pairs each missing-value rule counts, a period that
// holds every pair against the main table's row, and the resamples around
// the main table's value; observed flows of one value, which leave the
// efficiencies undefined everywhere, never a rounding's worth of spread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "run_harness.h"

namespace vetra::testing {
namespace {

// One location's values as written.
struct Location {
  bool reservoir;
  std::vector<std::string> obs, sim;
};

struct Rule {
  const char* option;  // --missing; null: the legacy rule
  const char* gap;     // how the model writes a missing value under it
};

// Whether a pair counts under the rule: at a legacy station an observed
// single above 0, at a legacy reservoir every pair; under the other rules
// a pair neither of whose values is NaN or the rule's number.
bool counts(const Rule& rule, bool reservoir, double o, double s) {
  if (rule.option == nullptr) return reservoir || static_cast<float>(o) > 0.0f;
  const bool number = std::string(rule.option) != "nan";
  const double missing = number ? std::strtod(rule.option, nullptr) : 0.0;
  const auto gap = [&](double v) { return std::isnan(v) || (number && v == missing); };
  return !gap(o) && !gap(s);
}

double value_of(const std::string& text) {
  return text == "NA" ? std::numeric_limits<double>::quiet_NaN()
                      : std::strtod(text.c_str(), nullptr);
}

// The main table's statistics of a location by their textbook definitions,
// in long double over the pairs that count.
std::map<std::string, double> textbook(const Location& l, const Rule& rule) {
  using Real = long double;
  std::vector<Real> o, s;
  for (size_t j = 0; j < l.obs.size(); ++j) {
    const double a = value_of(l.obs[j]), b = value_of(l.sim[j]);
    if (!counts(rule, l.reservoir, a, b)) continue;
    o.push_back(a);
    s.push_back(b);
  }
  const Real n = static_cast<Real>(o.size());
  Real so = 0, ss = 0, se = 0, see = 0, sae = 0;
  for (size_t j = 0; j < o.size(); ++j) {
    const Real e = s[j] - o[j];
    so += o[j], ss += s[j], se += e, see += e * e, sae += std::fabs(e);
  }
  const Real mo = so / n, ms = ss / n;
  Real oo = 0, sq = 0, os = 0;
  for (size_t j = 0; j < o.size(); ++j)
    oo += (o[j] - mo) * (o[j] - mo), sq += (s[j] - ms) * (s[j] - ms),
        os += (o[j] - mo) * (s[j] - ms);
  const Real r = os / (std::sqrt(oo) * std::sqrt(sq));
  const Real alpha = std::sqrt(sq / n) / std::sqrt(oo / n), beta = ms / mo;
  const Real gamma = (std::sqrt(sq / n) / ms) / (std::sqrt(oo / n) / mo);
  const auto kge = [](Real a, Real b, Real c) {
    return 1 - std::sqrt((a - 1) * (a - 1) + (b - 1) * (b - 1) + (c - 1) * (c - 1));
  };
  const auto d = [](Real v) { return static_cast<double>(v); };
  return {{"mean_obs", d(mo)},
          {"nse", d(1 - see / oo)},
          {"r2", oo > 0 && sq > 0 ? d(r * r) : std::nan("")},
          {"rmse", d(std::sqrt(see / n))},
          {"rmse_mean", d(std::sqrt(see / n) / mo)},
          {"dv_pct", d(se / so * 100)},
          {"apb", d(sae / so * 100)},
          {"bias", d(se / n)},
          {"mae", d(sae / n)},
          {"kge", d(kge(r, alpha, beta))},
          {"kge_r", d(r)},
          {"kge_alpha", d(alpha)},
          {"kge_beta", d(beta)},
          {"kge2012", d(kge(r, beta, gamma))},
          {"kge2012_gamma", d(gamma)}};
}

void expect_same(double got, double want, double tolerance, const std::string& what) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  else if (std::isinf(want))
    EXPECT_EQ(got, want) << what;
  else
    EXPECT_NEAR(got, want, tolerance * std::max(1.0, std::fabs(want))) << what;
}

double field(const CsvRow& row, const std::string& name) {
  const auto at = row.find(name);
  EXPECT_NE(at, row.end()) << name;
  return at == row.end() ? std::nan("") : std::strtod(at->second.c_str(), nullptr);
}

std::string text(double v, int decimals) {
  char out[32];
  std::snprintf(out, sizeof out, "%.*f", decimals, v);
  return out;
}

// Two stations and two reservoirs over `points` days. Station 1 has gaps
// written as the rule's gap, zeros and negative flows; station 2 observed
// one value throughout; reservoir 1 has inflows of 0 and below, which the
// legacy tables leave out of their Nash-Sutcliffe denominator and r^2;
// reservoir 2 is simulated as one value.
std::vector<Location> four_locations(int points, const char* gap) {
  std::vector<Location> l = {{false, {}, {}}, {false, {}, {}}, {true, {}, {}}, {true, {}, {}}};
  for (int j = 1; j <= points; ++j) {
    const double wave = std::sin(0.07 * j), slow = std::cos(0.011 * j);
    const double q1 = 4.0 + 3.5 * wave;
    l[0].obs.push_back(j % 17 == 0 ? gap : j % 23 == 0 ? "0" : j % 29 == 0 ? "-1.5" : text(q1, 3));
    l[0].sim.push_back(text(q1 * 0.92 + 0.4 * slow, 3));
    l[1].obs.push_back("38.006");
    l[1].sim.push_back(text(38.0 + 0.5 * wave, 3));
    const double inflow = 2.0 + 6.0 * wave * slow;  // below 0 now and then
    l[2].obs.push_back(j % 13 == 0 ? "0" : text(inflow, 2));
    l[2].sim.push_back(text(inflow + 0.8 * std::cos(0.3 * j) + (inflow < 0 ? 2.0 : 0.0), 2));
    l[3].obs.push_back(text(20.0 + 5.0 * slow, 2));
    l[3].sim.push_back("21");
  }
  return l;
}

void write_run(const ScratchDir& dir, const std::vector<Location>& l, int points) {
  std::string hyq, resin;
  for (int j = 0; j < points; ++j) {
    const std::string k = std::to_string(j + 1);
    hyq += k + "," + l[0].obs[j] + "," + l[0].sim[j] + "," + l[1].obs[j] + "," + l[1].sim[j] + "\n";
    resin +=
        k + "," + l[2].obs[j] + "," + l[2].sim[j] + "," + l[3].obs[j] + "," + l[3].sim[j] + "\n";
  }
  dir.write("hyq.csv", hyq);
  dir.write("resin.csv", resin);
}

std::vector<std::string> run_args(const Rule& rule, std::vector<std::string> more) {
  std::vector<std::string> args = {"-yq",        "--stations", "2",     "--reservoirs", "2",
                                   "--interval", "daily",      "--csv", "main.csv"};
  if (rule.option) args.insert(args.end(), {"--missing", rule.option});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const Rule kRules[] = {{nullptr, "-9999"}, {"nan", "NA"}, {"-9999", "-9999"}};

TEST(OneDefinition, TheMainTableIsTheTextbookAndAPeriodOfEveryPairIsItsRow) {
  constexpr int kPoints = 300;  // within 2011 from its first day
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.option ? rule.option : "legacy");
    const std::vector<Location> locations = four_locations(kPoints, rule.gap);
    ScratchDir dir;
    write_run(dir, locations, kPoints);
    const RunResult run = run_binary(
        dir, "",
        run_args(rule, {"--start", "2011-01-01", "--by", "year", "--periods-csv", "p.csv"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvRow> main = csv_rows(dir.read("main.csv"));
    const std::vector<CsvRow> periods = csv_rows(dir.read("p.csv"));
    ASSERT_EQ(main.size(), 4u);
    ASSERT_EQ(periods.size(), 4u);
    for (size_t i = 0; i < main.size(); ++i) {
      SCOPED_TRACE("location " + std::to_string(i + 1));
      EXPECT_EQ(periods[i].at("period"), "2011");
      EXPECT_EQ(periods[i].at("n"), main[i].at("n"));
      for (const auto& [name, want] : textbook(locations[i], rule)) {
        expect_same(field(main[i], name), want, 1e-12, "main " + name);
        expect_same(field(periods[i], name), field(main[i], name), 1e-12, "period " + name);
      }
    }
    // Only station 2's observed flows are one value.
    EXPECT_EQ(run.err,
              "vetra: warning: hyq.csv: station 2: the observed flows are constant over the " +
                  std::to_string(kPoints) +
                  " counted pairs: nse, r2 and the Kling-Gupta efficiencies are undefined\n");
  }
}

TEST(OneDefinition, TheResamplesLieAroundTheMainTablesValue) {
  constexpr int kPoints = 12 * 365;  // twelve blocks of 365 days
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.option ? rule.option : "legacy");
    ScratchDir dir;
    write_run(dir, four_locations(kPoints, rule.gap), kPoints);
    const RunResult run = run_binary(dir, "", run_args(rule, {"--uncertainty=200"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvRow> main = csv_rows(dir.read("main.csv"));
    ASSERT_EQ(main.size(), 4u);
    for (size_t i : {0u, 2u}) {
      SCOPED_TRACE("location " + std::to_string(i + 1));
      EXPECT_EQ(field(main[i], "blocks"), 12);
      for (const char* statistic : {"nse", "kge"}) {
        const std::string s = statistic;
        EXPECT_LE(field(main[i], s + "_p05"), field(main[i], s));
        EXPECT_GE(field(main[i], s + "_p95"), field(main[i], s));
      }
    }
    // Observed flows of one value in every block: no resample has a spread.
    for (const char* column : {"nse_p05", "nse_p50", "nse_p95", "kge_p50", "nse_se_jack"})
      EXPECT_TRUE(std::isnan(field(main[1], column))) << column;
  }
}

// Observed flows of one value, as a gauge stuck at one reading or a dry
// spell at zero under --missing nan leaves them: every statistic that
// divides by their spread takes what an exact zero gives, in the main
// table, in a period and in the resamples alike.
TEST(OneDefinition, ObservedFlowsOfOneValueHaveNoSpreadAtAll) {
  struct Case {
    const char* what;
    const char* observed;
    bool simulated_varies;
    double mean_obs, nse, kge_alpha;
  } cases[] = {
      {"a reading that does not add up exactly", "38.006", true, 38.006, -INFINITY, INFINITY},
      {"a simulation that is the observation", "7.3", false, 7.3, NAN, NAN},
      {"a small flow", "0.1", true, 0.1, -INFINITY, INFINITY},
      {"zero flows counted as flows", "0", true, 0.0, -INFINITY, INFINITY},
  };
  constexpr int kPoints = 145;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string hyq;
    for (int j = 1; j <= kPoints; ++j) {
      const std::string sim =
          c.simulated_varies ? text(value_of(c.observed) + 0.01 * (j % 5), 3) : c.observed;
      hyq += std::to_string(j) + ",5," + text(5.0 + 0.1 * (j % 7), 2) + "," + c.observed + "," +
             sim + "\n";
    }
    dir.write("hyq.csv", hyq);
    const RunResult run =
        run_binary(dir, "",
                   {"-yq", "--stations", "2", "--interval", "daily", "--missing", "nan", "--csv",
                    "main.csv", "--by", "year", "--periods-csv", "p.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const CsvRow row = csv_rows(dir.read("main.csv")).at(1);
    const CsvRow period = csv_rows(dir.read("p.csv")).at(1);
    for (const CsvRow* r : {&row, &period}) {
      EXPECT_EQ(field(*r, "mean_obs"), c.mean_obs);
      expect_same(field(*r, "nse"), c.nse, 0, "nse");
      expect_same(field(*r, "kge_alpha"), c.kge_alpha, 0, "kge_alpha");
      for (const char* undefined : {"r2", "kge", "kge_r", "kge2012"})
        EXPECT_TRUE(std::isnan(field(*r, undefined))) << undefined;
    }
    EXPECT_TRUE(std::isnan(field(row, "log_nse")) || field(row, "log_nse") == -INFINITY);
    // Station 1's observed flows are one value too; both are told of once.
    EXPECT_EQ(run.err,
              "vetra: warning: hyq.csv: station 1: the observed flows are constant over the 145 "
              "counted pairs: nse, r2 and the Kling-Gupta efficiencies are undefined (2 stations "
              "in all)\n");
    // --strict takes it for a problem of the input.
    const RunResult strict = run_binary(
        dir, "",
        {"-yq", "--strict", "--stations", "2", "--interval", "daily", "--csv", "strict.csv"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_FALSE(dir.exists("strict.csv"));
    EXPECT_NE(strict.err.find("vetra: --strict: 1 problem found in the input; no statistics "
                              "written\n"),
              std::string::npos)
        << strict.err;
  }
}

}  // namespace
}  // namespace vetra::testing
