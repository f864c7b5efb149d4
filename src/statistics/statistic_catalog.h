#pragma once
// Every statistic of the full-precision outputs, described once, in the
// order the tables show them: its name (the column of the CSV, the periods
// table and the HTML), what it means, its unit, the band of related
// statistics it is shown in, what it is finished from, whether the block
// resampling gives its uncertainty, and, for a statistic of the legacy
// tables, its single-precision table and legends there. The CSV, the
// periods table, the uncertainty columns, the HTML table and the Python
// module all read this catalog: a statistic finished from the moments is
// one row here and nothing elsewhere.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "statistics/kling_gupta.h"
#include "statistics/location_tables.h"
#include "statistics/pair_moments.h"

namespace vetra {

// The moments of flows put through a transform (sqrt(q), 1 / (q + eps)):
// their means and their sums of squared and cross deviations from them.
struct TransformedMoments {
  double mean_obs = 0.0, mean_sim = 0.0;
  double obs_square = 0.0, sim_square = 0.0, cross = 0.0;
};

// The moments of a run of pairs about their own means, which the
// statistics of the moments are finished from. Observed (simulated) values
// without spread have squares and cross sums of exactly 0.
struct MomentSummary {
  double n = 0.0;  // the pairs
  double mean_obs = 0.0, mean_sim = 0.0;
  double obs_square = 0.0, sim_square = 0.0, cross = 0.0;  // sums of squared and cross deviations
  double sum_obs = 0.0;                                    // sum of the observed values
  double e = 0.0, ee = 0.0, abs_e = 0.0;                   // sums of e = sim - obs, e^2, |e|
  double rel_ee = 0.0;                                     // sum of (e / obs)^2
  bool obs_zero = false;                                   // some observed value is 0
  // Only where the pairs were summed with their mean observed value known
  // (the main table), for the statistics of kAboutMean: the sums of
  // |obs - mean_obs|, of |sim - mean_obs| + |obs - mean_obs| and of its
  // square; the moments of sqrt(q) and of 1 / (q + eps), eps = mean_obs /
  // 100, and whether every q + eps is above 0.
  double obs_absolute = 0.0, agreement = 0.0, agreement_square = 0.0;
  TransformedMoments root, inverse;
  bool inverse_defined = false;
};

// The summary of pairs summed about shifts: the deviations about the
// pairs' own means from the sums about the shifts; a series of one value
// has none.
inline MomentSummary summarise(const PairMoments& s) {
  MomentSummary m;
  m.n = static_cast<double>(s.n);
  const double obs_offset = s.a / m.n, sim_offset = s.c / m.n;
  m.mean_obs = s.obs_varies ? s.obs_shift + obs_offset : s.first_obs;
  m.mean_sim = s.sim_varies ? s.sim_shift + sim_offset : s.first_sim;
  m.obs_square = s.obs_varies ? s.aa - s.a * obs_offset : 0.0;
  m.sim_square = s.sim_varies ? s.cc - s.c * sim_offset : 0.0;
  m.cross = s.obs_varies && s.sim_varies ? s.ac - s.a * sim_offset : 0.0;
  m.sum_obs = m.mean_obs * m.n;
  m.e = s.e;
  m.ee = s.ee;
  m.abs_e = s.abs_e;
  m.rel_ee = s.rel_ee;
  m.obs_zero = s.obs_zero;
  return m;
}

// What a statistic is finished from.
enum class StatisticSource {
  kMoments,       // the moments of its pairs: of the record, a period or a resample alike
  kBenchmark,     // the squared errors against Garrick's benchmark of daily means
  kLogs,          // the sums of the logs of the flows
  kFlowDuration,  // the flows sorted
  kSeries,        // the flows in point order, filtered
  // Sums about the mean observed value of all the pairs, which only a pass
  // that knows it takes: the main table's (MomentSummary's last fields).
  kAboutMean,
};

// The unit of a statistic's values.
enum class StatisticUnit {
  kRatio,    // an efficiency or a ratio, without unit
  kFlow,     // the unit of the flows
  kPercent,  // percent
};

// The band of related statistics a table shows a statistic in.
enum class StatisticBand {
  kLegacy,
  kKge,
  kSignatures,
  kAgreement,
  kEfficiencies,
  kKgeVariants,
  kSkill,
  kPeaks,
  kBaseflow
};

// Each band's heading over its columns, in the order of the bands.
inline constexpr std::string_view kBandHeadings[] = {
    "legacy statistics (as vetra.txt)",
    "Kling-Gupta efficiency, log NSE",
    "flow-duration signatures (%)",
    "indices of agreement",
    "other efficiencies",
    "Kling-Gupta variants",
    "skill over the mean annual cycle",
    "peaks",
    "baseflow index",
};
static_assert(std::size(kBandHeadings) == static_cast<size_t>(StatisticBand::kBaseflow) + 1,
              "a heading for every band");
constexpr std::string_view band_heading(StatisticBand band) {
  return kBandHeadings[static_cast<size_t>(band)];
}

// When a value of the single-precision tables stands for "undefined" rather
// than for itself. Every statistic of a location without pairs is.
enum class Undefined {
  kWithoutPairs,
  kNotHourly,   // Garrick's efficiency, 0.0 outside an hourly run
  kNoSpreadR2,  // r^2 of series without spread (kNoSpreadR2)
  kNoPairsRMS,  // the RMS error's sentinel (kNoPairsRMS)
};

// A legend line of the legacy tables, with its place among the legend
// lines (1 first; 0: none in that rendering).
struct Legend {
  std::string_view text;
  int32_t place = 0;
};

// A statistic of the legacy tables: its single-precision table, as the
// system names it, when a value there stands for undefined, and its legends
// on the console and in vetra.txt.
struct LegacyStatistic {
  std::string_view name;
  float (LocationTables::*table)[kMaxLocations] = nullptr;
  Undefined undefined = Undefined::kWithoutPairs;
  Legend console_legend = {};
  Legend report_legend = {};
};

struct StatisticDefinition {
  std::string_view name;
  std::string_view meaning;
  StatisticUnit unit;
  StatisticBand band;
  StatisticSource source;
  // For kMoments and kAboutMean: the value of pairs with that summary
  // (n > 0), NaN where the statistic is undefined for them.
  double (*finish)(const MomentSummary&) = nullptr;
  bool resampled = false;  // by the block resampling of --uncertainty
  LegacyStatistic legacy = {};
};

namespace statistic_finish {

inline KlingGuptaParts kge_parts(const MomentSummary& m) {
  return kling_gupta_parts(m.n, m.mean_obs, m.mean_sim, m.obs_square, m.sim_square, m.cross);
}
inline double mean_obs(const MomentSummary& m) { return m.mean_obs; }
inline double nse(const MomentSummary& m) { return 1.0 - m.ee / m.obs_square; }
inline double r2(const MomentSummary& m) {
  // Observed or simulated values without spread leave no correlation.
  const double r = kge_parts(m).r;
  return m.obs_square > 0.0 && m.sim_square > 0.0 ? r * r
                                                  : std::numeric_limits<double>::quiet_NaN();
}
inline double rmse(const MomentSummary& m) { return std::sqrt(m.ee / m.n); }
inline double rmse_mean(const MomentSummary& m) { return rmse(m) / m.mean_obs; }
inline double dv_pct(const MomentSummary& m) { return m.e / m.sum_obs * 100.0; }
inline double apb(const MomentSummary& m) { return m.abs_e / m.sum_obs * 100.0; }
inline double bias(const MomentSummary& m) { return m.e / m.n; }
inline double mae(const MomentSummary& m) { return m.abs_e / m.n; }
inline double kge(const MomentSummary& m) {
  const KlingGuptaParts p = kge_parts(m);
  return kling_gupta(p.r, p.alpha, p.beta);
}
inline double kge_r(const MomentSummary& m) { return kge_parts(m).r; }
inline double kge_alpha(const MomentSummary& m) { return kge_parts(m).alpha; }
inline double kge_beta(const MomentSummary& m) { return kge_parts(m).beta; }
inline double kge2012(const MomentSummary& m) {
  const KlingGuptaParts p = kge_parts(m);
  return kling_gupta_2012(p.r, p.beta, p.gamma);
}
inline double kge2012_gamma(const MomentSummary& m) { return kge_parts(m).gamma; }
// Undefined (NaN) where the observed values have no spread.
inline double rsr(const MomentSummary& m) {
  return m.obs_square > 0.0 ? std::sqrt(m.ee) / std::sqrt(m.obs_square)
                            : std::numeric_limits<double>::quiet_NaN();
}
// Undefined where the observed values sum to 0.
inline double ve(const MomentSummary& m) {
  return m.sum_obs != 0.0 ? 1.0 - m.abs_e / m.sum_obs : std::numeric_limits<double>::quiet_NaN();
}
// Undefined where some observed value or their mean is 0, or they have no
// spread.
inline double nse_rel(const MomentSummary& m) {
  const double relative_spread = m.obs_square / (m.mean_obs * m.mean_obs);
  return !m.obs_zero && m.mean_obs != 0.0 && m.obs_square > 0.0
             ? 1.0 - m.rel_ee / relative_spread
             : std::numeric_limits<double>::quiet_NaN();
}
// KGE'' of Tang et al. (2021): the bias as the difference of the means over
// the observed standard deviation.
inline double kge2021(const MomentSummary& m) {
  const KlingGuptaParts p = kge_parts(m);
  const double sd_obs = std::sqrt(m.obs_square / m.n);
  const double bias = (m.mean_sim - m.mean_obs) / sd_obs;
  return 1.0 -
         std::sqrt((p.r - 1.0) * (p.r - 1.0) + (p.alpha - 1.0) * (p.alpha - 1.0) + bias * bias);
}

// About the mean observed value.
constexpr double kNaNValue = std::numeric_limits<double>::quiet_NaN();
// Legates and McCabe (1999), j = 1; undefined where the observed values
// have no spread.
inline double nse_mod(const MomentSummary& m) {
  return m.obs_absolute > 0.0 ? 1.0 - m.abs_e / m.obs_absolute : kNaNValue;
}
// Willmott (1981) and Willmott et al. (1985); undefined where every
// observed and simulated value is the mean observed value.
inline double d(const MomentSummary& m) {
  return m.agreement_square > 0.0 ? 1.0 - m.ee / m.agreement_square : kNaNValue;
}
inline double d1(const MomentSummary& m) {
  return m.agreement > 0.0 ? 1.0 - m.abs_e / m.agreement : kNaNValue;
}
// Willmott et al. (2012), c = 2; undefined where there is neither an error
// nor an observed spread.
inline double dr(const MomentSummary& m) {
  const double spread = 2.0 * m.obs_absolute;
  if (!(m.abs_e > 0.0) && !(spread > 0.0)) return kNaNValue;
  return m.abs_e <= spread ? 1.0 - m.abs_e / spread : spread / m.abs_e - 1.0;
}
inline double kge_of(const MomentSummary& m, const TransformedMoments& t) {
  const KlingGuptaParts p =
      kling_gupta_parts(m.n, t.mean_obs, t.mean_sim, t.obs_square, t.sim_square, t.cross);
  return kling_gupta(p.r, p.alpha, p.beta);
}
inline double kge_sqrt(const MomentSummary& m) { return kge_of(m, m.root); }
inline double kge_inv(const MomentSummary& m) {
  return m.inverse_defined ? kge_of(m, m.inverse) : kNaNValue;
}

}  // namespace statistic_finish

#define VETRA_MOMENTS(name) StatisticSource::kMoments, &statistic_finish::name
#define VETRA_ABOUT_MEAN(name) StatisticSource::kAboutMean, &statistic_finish::name
#define VETRA_LEGACY(table) #table, &LocationTables::table
inline constexpr StatisticDefinition kStatistics[] = {
    {"mean_obs",
     "mean observed flow",
     StatisticUnit::kFlow,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(mean_obs),
     false,
     {VETRA_LEGACY(ACTAVG)}},
    {"nse",
     "Nash-Sutcliffe efficiency",
     StatisticUnit::kRatio,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(nse),
     true,
     {VETRA_LEGACY(RNR),
      Undefined::kWithoutPairs,
      {"Nash-Sutcliffe Coefficient (rNr)", 1},
      {"Nash-Sutcliffe Coefficient (rNr)", 3}}},
    {"garrick",
     "Garrick's efficiency against daily mean observed flows (hourly runs)",
     StatisticUnit::kRatio,
     StatisticBand::kLegacy,
     StatisticSource::kBenchmark,
     nullptr,
     false,
     {VETRA_LEGACY(GARRICK), Undefined::kNotHourly}},
    {"r2",
     "squared correlation coefficient",
     StatisticUnit::kRatio,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(r2),
     false,
     {VETRA_LEGACY(R2),
      Undefined::kNoSpreadR2,
      {"Correlation Coefficient squared (R2)", 2},
      {"Correlation Coefficient squared (R2)", 4}}},
    {"rmse",
     "root mean squared error",
     StatisticUnit::kFlow,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(rmse),
     false,
     {VETRA_LEGACY(RMS),
      Undefined::kNoPairsRMS,
      {"Root mean squared Error (RMS)", 3},
      {"Root mean squared Error (RMS)", 2}}},
    {"rmse_mean",
     "root mean squared error over the mean observed flow",
     StatisticUnit::kRatio,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(rmse_mean),
     false,
     {VETRA_LEGACY(RMS2),
      Undefined::kWithoutPairs,
      {"RMS/qbar(avg observed flows) (RMS2)", 4},
      {"RMS/qbar(avg observed flows) (RMS2)", 5}}},
    {"dv_pct",
     "deviation of the runoff volume",
     StatisticUnit::kPercent,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(dv_pct),
     false,
     {VETRA_LEGACY(DV),
      Undefined::kWithoutPairs,
      {"Deviation of Runoff volumes(Dv%)", 5},
      {"Deviation of Runoff volumes(Dv%)", 1}}},
    {"apb",
     "absolute percent bias",
     StatisticUnit::kPercent,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(apb),
     false,
     {VETRA_LEGACY(APB),
      Undefined::kWithoutPairs,
      {"Absolute percent bias (APB)", 6},
      {"Absolute percent bias (APB)", 6}}},
    {"bias",
     "mean error, simulated less observed",
     StatisticUnit::kFlow,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(bias),
     false,
     {VETRA_LEGACY(BIAS), Undefined::kWithoutPairs, {"Bias (bias)", 7}, {"Bias (bias)", 8}}},
    {"mae",
     "mean absolute error",
     StatisticUnit::kFlow,
     StatisticBand::kLegacy,
     VETRA_MOMENTS(mae),
     false,
     {VETRA_LEGACY(AMAE),
      Undefined::kWithoutPairs,
      {"Mean Absolute Error (MAE)", 8},
      {"Mean Absolute Error (aMAE)", 7}}},
    {"kge", "Kling-Gupta efficiency (2009)", StatisticUnit::kRatio, StatisticBand::kKge,
     VETRA_MOMENTS(kge), true},
    {"kge_r", "its correlation coefficient", StatisticUnit::kRatio, StatisticBand::kKge,
     VETRA_MOMENTS(kge_r)},
    {"kge_alpha", "its variability ratio, of standard deviations", StatisticUnit::kRatio,
     StatisticBand::kKge, VETRA_MOMENTS(kge_alpha)},
    {"kge_beta", "its bias ratio, of means", StatisticUnit::kRatio, StatisticBand::kKge,
     VETRA_MOMENTS(kge_beta)},
    {"kge2012", "Kling-Gupta efficiency (2012)", StatisticUnit::kRatio, StatisticBand::kKge,
     VETRA_MOMENTS(kge2012)},
    {"kge2012_gamma", "its variability ratio, of coefficients of variation", StatisticUnit::kRatio,
     StatisticBand::kKge, VETRA_MOMENTS(kge2012_gamma)},
    {"log_nse", "Nash-Sutcliffe efficiency of ln(q + mean/100)", StatisticUnit::kRatio,
     StatisticBand::kKge, StatisticSource::kLogs},
    {"fhv", "bias of the flow-duration curve's high-flow segment", StatisticUnit::kPercent,
     StatisticBand::kSignatures, StatisticSource::kFlowDuration},
    {"fms", "bias of the flow-duration curve's mid-segment slope", StatisticUnit::kPercent,
     StatisticBand::kSignatures, StatisticSource::kFlowDuration},
    {"flv", "bias of the flow-duration curve's low-flow segment", StatisticUnit::kPercent,
     StatisticBand::kSignatures, StatisticSource::kFlowDuration},
    {"d", "index of agreement", StatisticUnit::kRatio, StatisticBand::kAgreement,
     VETRA_ABOUT_MEAN(d)},
    {"d1", "modified index of agreement", StatisticUnit::kRatio, StatisticBand::kAgreement,
     VETRA_ABOUT_MEAN(d1)},
    {"dr", "refined index of agreement", StatisticUnit::kRatio, StatisticBand::kAgreement,
     VETRA_ABOUT_MEAN(dr)},
    {"spearman_r", "Spearman's rank correlation", StatisticUnit::kRatio, StatisticBand::kAgreement,
     StatisticSource::kFlowDuration},
    {"rsr", "root mean squared error over the observed standard deviation", StatisticUnit::kRatio,
     StatisticBand::kEfficiencies, VETRA_MOMENTS(rsr)},
    {"ve", "volumetric efficiency", StatisticUnit::kRatio, StatisticBand::kEfficiencies,
     VETRA_MOMENTS(ve)},
    {"nse_mod", "modified Nash-Sutcliffe efficiency (absolute errors)", StatisticUnit::kRatio,
     StatisticBand::kEfficiencies, VETRA_ABOUT_MEAN(nse_mod), true},
    {"nse_rel", "relative Nash-Sutcliffe efficiency", StatisticUnit::kRatio,
     StatisticBand::kEfficiencies, VETRA_MOMENTS(nse_rel)},
    {"kge2021", "Kling-Gupta efficiency of Tang et al. (2021)", StatisticUnit::kRatio,
     StatisticBand::kKgeVariants, VETRA_MOMENTS(kge2021), true},
    {"kge_np", "non-parametric Kling-Gupta efficiency", StatisticUnit::kRatio,
     StatisticBand::kKgeVariants, StatisticSource::kFlowDuration},
    {"kge_sqrt", "Kling-Gupta efficiency (2009) of sqrt(q)", StatisticUnit::kRatio,
     StatisticBand::kKgeVariants, VETRA_ABOUT_MEAN(kge_sqrt)},
    {"kge_inv", "Kling-Gupta efficiency (2009) of 1 / (q + mean/100)", StatisticUnit::kRatio,
     StatisticBand::kKgeVariants, VETRA_ABOUT_MEAN(kge_inv)},
    {"kge_bench", "KGE of the mean annual cycle of the observed flows", StatisticUnit::kRatio,
     StatisticBand::kSkill, StatisticSource::kSeries},
    {"kge_skill", "skill of the KGE over the mean annual cycle's", StatisticUnit::kRatio,
     StatisticBand::kSkill, StatisticSource::kSeries},
    {"nse_skill", "skill of the NSE over the mean annual cycle's", StatisticUnit::kRatio,
     StatisticBand::kSkill, StatisticSource::kSeries},
    {"peak_timing", "mean timing error of the observed peaks, in intervals", StatisticUnit::kRatio,
     StatisticBand::kPeaks, StatisticSource::kSeries},
    {"missed_peaks", "fraction of the observed peaks without a simulated one",
     StatisticUnit::kRatio, StatisticBand::kPeaks, StatisticSource::kSeries},
    {"peak_error", "mean absolute error of the peak flows", StatisticUnit::kPercent,
     StatisticBand::kPeaks, StatisticSource::kSeries},
    {"bfi_obs", "baseflow index of the observed flows", StatisticUnit::kRatio,
     StatisticBand::kBaseflow, StatisticSource::kSeries},
    {"bfi_sim", "baseflow index of the simulated flows", StatisticUnit::kRatio,
     StatisticBand::kBaseflow, StatisticSource::kSeries},
};
#undef VETRA_MOMENTS
#undef VETRA_ABOUT_MEAN
#undef VETRA_LEGACY

inline constexpr int32_t kStatisticCount = static_cast<int32_t>(std::size(kStatistics));

// The index of the statistic named `name`; a name that is none fails to
// compile.
consteval int32_t statistic_index(std::string_view name) {
  for (int32_t k = 0; k < kStatisticCount; ++k)
    if (kStatistics[k].name == name) return k;
  throw "no statistic of that name";
}

// The index of the statistic named `name`, or -1.
constexpr int32_t find_statistic(std::string_view name) {
  for (int32_t k = 0; k < kStatisticCount; ++k)
    if (kStatistics[k].name == name) return k;
  return -1;
}

// A statistic named in the code: `fit["nse"]` checks the name as it compiles.
struct StatisticName {
  int32_t index;
  consteval StatisticName(const char* name) : index(statistic_index(name)) {}
};

// One value per statistic, in the catalog's order.
struct StatisticValues {
  std::array<double, kStatisticCount> value{};
  double& operator[](StatisticName s) { return value[static_cast<size_t>(s.index)]; }
  double operator[](StatisticName s) const { return value[static_cast<size_t>(s.index)]; }
  double& at(int32_t k) { return value[static_cast<size_t>(k)]; }
  double at(int32_t k) const { return value[static_cast<size_t>(k)]; }
};

// Sets the statistics finished from the moments, of pairs with that
// summary (NaN without pairs); leaves the others as they are.
inline void finish_moment_statistics(const MomentSummary& m, StatisticValues& values) {
  for (int32_t k = 0; k < kStatisticCount; ++k)
    if (kStatistics[k].source == StatisticSource::kMoments)
      values.at(k) = m.n > 0 ? kStatistics[k].finish(m) : std::numeric_limits<double>::quiet_NaN();
}

// Sets the statistics finished from the sums about the mean observed value,
// of pairs with that summary (n > 0); leaves the others as they are.
inline void finish_about_mean_statistics(const MomentSummary& m, StatisticValues& values) {
  for (int32_t k = 0; k < kStatisticCount; ++k)
    if (kStatistics[k].source == StatisticSource::kAboutMean)
      values.at(k) = kStatistics[k].finish(m);
}

// The statistics whose uncertainty the block resampling gives, in the
// catalog's order; each is finished from the moments.
inline constexpr int32_t kResampledCount = [] {
  int32_t count = 0;
  for (const StatisticDefinition& s : kStatistics) count += s.resampled;
  return count;
}();
inline constexpr std::array<int32_t, kResampledCount> kResampled = [] {
  std::array<int32_t, kResampledCount> resampled{};
  int32_t r = 0;
  for (int32_t k = 0; k < kStatisticCount; ++k)
    if (kStatistics[k].resampled) resampled[static_cast<size_t>(r++)] = k;
  return resampled;
}();
// The resampling finishes them from merged moments; of the sums about the
// mean it has the sum of |obs - mean_obs| alone, which nse_mod takes.
static_assert([] {
  for (const StatisticDefinition& s : kStatistics)
    if (s.resampled && s.source != StatisticSource::kMoments &&
        s.finish != &statistic_finish::nse_mod)
      return false;
  return true;
}());

// The place among the resampled statistics of the one named `name`.
consteval int32_t resampled_index(std::string_view name) {
  for (int32_t r = 0; r < kResampledCount; ++r)
    if (kStatistics[kResampled[static_cast<size_t>(r)]].name == name) return r;
  throw "no resampled statistic of that name";
}

// The sampling uncertainty of one statistic under block resampling.
struct StatisticUncertainty {
  double se_jack;        // jackknife standard error over the blocks
  double se_boot;        // standard deviation of the bootstrap values (divisor B - 1)
  double p05, p50, p95;  // their quantiles (linear between order statistics)
  double se_jab;         // jackknife-after-bootstrap standard error of p95 - p05
};

// The parts of an uncertainty, as its columns are named after the
// statistic's ("nse_se_jack", ...).
struct UncertaintyPart {
  std::string_view suffix;
  double StatisticUncertainty::*value;
};
inline constexpr UncertaintyPart kUncertaintyParts[] = {
    {"se_jack", &StatisticUncertainty::se_jack}, {"se_boot", &StatisticUncertainty::se_boot},
    {"p05", &StatisticUncertainty::p05},         {"p50", &StatisticUncertainty::p50},
    {"p95", &StatisticUncertainty::p95},         {"se_jab", &StatisticUncertainty::se_jab},
};
inline constexpr int32_t kUncertaintyPartCount = static_cast<int32_t>(std::size(kUncertaintyParts));

// A resampled statistic named in the code: `uncertainty["kge"]`.
struct ResampledName {
  int32_t index;
  consteval ResampledName(const char* name) : index(resampled_index(name)) {}
};

// The uncertainty of a location's resampled statistics: the blocks that
// take part, and one entry per resampled statistic.
struct ResampledUncertainty {
  int32_t blocks = 0;
  std::array<StatisticUncertainty, kResampledCount> of{};
  StatisticUncertainty& operator[](ResampledName s) { return of[static_cast<size_t>(s.index)]; }
  const StatisticUncertainty& operator[](ResampledName s) const {
    return of[static_cast<size_t>(s.index)];
  }
};

}  // namespace vetra
