#include "signatures/flow_signatures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What a flow the logarithm cannot take becomes.
constexpr double kSmallFlow = 1e-6;

// round(fraction * n), half to even, as a rank count.
size_t rank_count(double fraction, size_t n) {
  return static_cast<size_t>(std::nearbyint(fraction * static_cast<double>(n)));
}

// The rank `rank` (0-based, descending) of `flows` put in its place, with
// every greater flow before it; only [from, end) is searched, which must
// hold it.
double select_descending(std::span<double> flows, size_t from, size_t rank) {
  const auto greater = [](double a, double b) { return a > b; };
  std::nth_element(flows.begin() + static_cast<std::ptrdiff_t>(from),
                   flows.begin() + static_cast<std::ptrdiff_t>(rank), flows.end(), greater);
  return flows[rank];
}

// Sums run in extended precision, so that the order in which a selection
// leaves the values changes nothing but the last bit at most.
double sum_of(std::span<const double> values) {
  long double sum = 0;
  for (double v : values) sum += v;
  return static_cast<double>(sum);
}

// sum(ln q - min ln q) over `flows`, which become their logarithms; NaN
// when empty.
double log_spread(std::span<double> flows) {
  if (flows.empty()) return kNaN;
  double least = std::numeric_limits<double>::infinity();
  for (double& q : flows) {
    q = std::log(q);
    if (std::isnan(q)) return kNaN;
    least = std::min(least, q);
  }
  long double sum = 0;
  for (double l : flows) sum += l - least;
  return static_cast<double>(sum);
}

// The high-flow segment: sum(s - o) / sum(o) over the top `top` ranks.
double high_segment_bias(std::span<double> observed, std::span<double> simulated, size_t top) {
  if (top == 0) return kNaN;
  if (top < observed.size()) {
    select_descending(observed, 0, top - 1);
    select_descending(simulated, 0, top - 1);
  }
  const double sum_o = sum_of(observed.first(top));
  const double sum_s = sum_of(simulated.first(top));
  return 100.0 * (sum_s - sum_o) / sum_o;
}

}  // namespace

FlowSignatures flow_signatures(std::span<double> observed, std::span<double> simulated) {
  FlowSignatures result{kNaN, kNaN, kNaN};
  const size_t n = std::min(observed.size(), simulated.size());
  observed = observed.first(n);
  simulated = simulated.first(n);
  if (n == 0) return result;
  // sum(s[i] - o[i]) is sum(s[i]) - sum(o[i]) in exact arithmetic; the two
  // sums are taken apart since each series has its own order.
  result.fhv = high_segment_bias(observed, simulated, rank_count(0.02, n));

  for (double& s : simulated)
    if (s <= 0) s = kSmallFlow;
  for (double& o : observed)
    if (o == 0) o = kSmallFlow;
  const size_t l = rank_count(0.2, n);
  const size_t u = rank_count(0.7, n);
  const size_t low = rank_count(0.3, n);
  if (u < n) {
    const double o_l = std::log(select_descending(observed, 0, l));
    const double o_u = std::log(select_descending(observed, l, u));
    const double s_l = std::log(select_descending(simulated, 0, l));
    const double s_u = std::log(select_descending(simulated, l, u));
    result.fms = 100.0 * ((s_l - s_u) - (o_l - o_u)) / (o_l - o_u + 1e-6);
  }
  if (low > 0) {
    // The last `low` ranks: everything from rank n - low on.
    if (low < n) {
      const size_t first = n - low;
      const size_t from = u < n && first > u ? u + 1 : 0;
      select_descending(observed, from, first);
      select_descending(simulated, from, first);
    }
    const double O = log_spread(observed.last(low));
    const double S = log_spread(simulated.last(low));
    result.flv = -100.0 * (S - O) / (O + 1e-6);
  }
  return result;
}

}  // namespace vetra
