// The flow-duration signatures against their definitions taken literally:
// both series sorted in full, the segments summed in rank order.

#include "signatures/flow_signatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "store/fixed_decimals.h"

namespace vetra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t ranks(double fraction, size_t n) {
  return static_cast<size_t>(std::nearbyint(fraction * static_cast<double>(n)));
}

// Descending, a NaN below every number (as numpy's -sort(-x) leaves it).
void sort_descending(std::vector<double>& q) {
  std::sort(q.begin(), q.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a > b; });
}

template <typename Value>
FlowSignatures by_full_sort(const std::vector<Value>& observed,
                            const std::vector<Value>& simulated) {
  std::vector<double> o(observed.begin(), observed.end()), s(simulated.begin(), simulated.end());
  FlowSignatures result{kNaN, kNaN, kNaN};
  const size_t n = o.size();
  sort_descending(o);
  sort_descending(s);
  const size_t h = ranks(0.02, n);
  if (h > 0) {
    double difference = 0, observed = 0;
    for (size_t i = 0; i < h; ++i) difference += s[i] - o[i], observed += o[i];
    result.fhv = 100 * difference / observed;
  }
  for (double& v : s)
    if (v <= 0) v = 1e-6;
  for (double& v : o)
    if (v == 0) v = 1e-6;
  sort_descending(o);
  sort_descending(s);
  const size_t l = ranks(0.2, n), u = ranks(0.7, n), low = ranks(0.3, n);
  if (u < n) {
    const double so = std::log(o[l]) - std::log(o[u]);
    result.fms = 100 * ((std::log(s[l]) - std::log(s[u])) - so) / (so + 1e-6);
  }
  if (low > 0) {
    const auto spread = [&](const std::vector<double>& q) {
      double least = INFINITY;
      for (size_t i = n - low; i < n; ++i) least = std::min(least, std::log(q[i]));
      double sum = 0;
      for (size_t i = n - low; i < n; ++i) sum += std::log(q[i]) - least;
      return sum;
    };
    const double O = spread(o), S = spread(s);
    result.flv = -100 * (S - O) / (O + 1e-6);
  }
  return result;
}

void expect_close(double actual, double expected, double tolerance = 1e-11) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::fabs(expected)));
  }
}

// All three signatures, each as above.
void expect_close(const FlowSignatures& actual, const FlowSignatures& expected,
                  double tolerance = 1e-11) {
  expect_close(actual.fhv, expected.fhv, tolerance);
  expect_close(actual.fms, expected.fms, tolerance);
  expect_close(actual.flv, expected.flv, tolerance);
}

TEST(FlowSignatures, AgreeWithTheDefinitionsOnSortedSeries) {
  std::mt19937_64 random(11);
  std::lognormal_distribution<double> flow(1.0, 1.2);
  struct Case {
    const char* what;
    size_t n;
    std::function<double(size_t, double)> observed;  // from the point and a random flow
    std::function<double(size_t, double)> simulated;
  } cases[] = {
      {"one pair: every segment empty", 1, [](size_t, double q) { return q; },
       [](size_t, double q) { return q * 0.9; }},
      {"two pairs", 2, [](size_t, double q) { return q; }, [](size_t, double q) { return q + 1; }},
      {"24 pairs: no high segment yet", 24, [](size_t, double q) { return q; },
       [](size_t, double q) { return q * 1.1; }},
      {"25 pairs: still none, round(0.5) being 0", 25, [](size_t, double q) { return q; },
       [](size_t, double q) { return q * 1.1; }},
      {"26 pairs: a high segment of one", 26, [](size_t, double q) { return q; },
       [](size_t, double q) { return q * 1.1; }},
      {"a year of skewed flows", 365, [](size_t, double q) { return q; },
       [](size_t k, double q) { return q * (1 + 0.2 * std::sin(k * 0.1)); }},
      {"zero and negative simulated flows", 1000, [](size_t, double q) { return q; },
       [](size_t k, double q) { return k % 7 == 0 ? 0.0 : (k % 11 == 0 ? -q : q); }},
      {"zero observed flows (a reservoir)", 1000,
       [](size_t k, double q) { return k % 5 == 0 ? 0.0 : q; }, [](size_t, double q) { return q; }},
      {"negative observed flows: no logarithm", 400,
       [](size_t k, double q) { return k == 3 ? -1.0 : q; }, [](size_t, double q) { return q; }},
      {"almost every simulated flow not above 0: the top segment holds some", 300,
       [](size_t, double q) { return q; },
       [](size_t k, double q) { return k < 3 ? q : -q * (k % 2); }},
      {"flows below 1e-6 beside replaced ones", 700,
       [](size_t k, double q) { return k % 3 == 0 ? 0.0 : q * 1e-7; },
       [](size_t k, double q) { return k % 4 == 0 ? -1.0 : q * 1e-7; }},
      {"a few flows not a number", 800, [](size_t k, double q) { return k % 97 == 0 ? NAN : q; },
       [](size_t, double q) { return q; }},
      {"infinite flows", 900, [](size_t k, double q) { return k == 5 ? INFINITY : q; },
       [](size_t k, double q) { return k == 7 ? -INFINITY : q; }},
      {"all flows equal", 500, [](size_t, double) { return 2.5; },
       [](size_t, double) { return 2.5; }},
      {"many ties", 30000, [](size_t k, double) { return static_cast<double>(k % 13); },
       [](size_t k, double) { return static_cast<double>(k % 17) + 0.5; }},
      {"a full record", 30000, [](size_t, double q) { return q; },
       [](size_t k, double q) { return q * 0.8 + (k % 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> o(c.n), s(c.n);
    for (size_t k = 0; k < c.n; ++k) {
      o[k] = static_cast<float>(c.observed(k, flow(random)));
      s[k] = static_cast<float>(c.simulated(k, flow(random)));
    }
    const FlowSignatures expected = by_full_sort(o, s);
    const FlowSignatures actual = flow_signatures(o, s);
    expect_close(actual, expected);
  }
}

// Random series of every length up to a few thousand pairs and a few full
// records, in single and double precision, with the flows that make the
// selection work hardest: runs of one value, zeros, negative flows, flows
// around 1e-6, NaN and infinities.
TEST(FlowSignatures, AgreeWithTheDefinitionsOnRandomSeries) {
  std::mt19937_64 random(29);
  std::normal_distribution<double> step(0.0, 0.3);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto series = [&](size_t n, int kind) {
    std::vector<double> o(n), s(n);
    double level = 0;
    for (size_t k = 0; k < n; ++k) {
      level = 0.95 * level + step(random);  // a hydrograph-like, autocorrelated flow
      double q = 3 * std::exp(level), e = q * std::exp(0.2 * step(random));
      switch (kind) {
        case 0:  // three decimals: many ties
          q = std::round(q * 1000) / 1000, e = std::round(e * 1000) / 1000;
          break;
        case 1:  // gaps and simulated flows not above 0
          if (percent(random) < 10) q = 0;
          if (percent(random) < 15) e = -e;
          break;
        case 2:  // a few whole values
          q = percent(random) % 5, e = percent(random) % 4;
          break;
        case 3:  // NaN and infinities
          if (percent(random) < 2) q = NAN;
          if (percent(random) < 2) e = percent(random) % 2 ? INFINITY : NAN;
          break;
        case 4:  // around 1e-6, beside replaced ones
          q *= 1e-7, e *= 1e-7;
          if (percent(random) < 30) e = 0;
          break;
        case 5:  // all equal but the simulated gaps
          q = 2.5, e = percent(random) < 50 ? 2.5 : -1;
          break;
      }
      o[k] = q, s[k] = e;
    }
    return std::pair{o, s};
  };
  SignatureScratch scratch;  // reused, as a run reuses it
  for (int round = 0; round < 300; ++round) {
    const size_t n = round % 60 == 0 ? 30000 : static_cast<size_t>(random() % 3000);
    const int kind = round % 7;  // 6: plain
    const auto [o, s] = series(n, kind);
    SCOPED_TRACE(testing::Message() << "n " << n << ", kind " << kind);
    const std::vector<float> of(o.begin(), o.end()), sf(s.begin(), s.end());
    const FlowSignatures single = flow_signatures(of, sf, scratch);
    const FlowSignatures expected_single = by_full_sort(of, sf);
    expect_close(single, expected_single);
    const FlowSignatures wide = flow_signatures(o, s, scratch);
    const FlowSignatures expected_wide = by_full_sort(o, s);
    expect_close(wide, expected_wide);
  }
}

// Double-precision flows the single-precision buckets hold at their edges
// or cannot tell apart: beyond the float's range, subnormal, of either
// sign, zeros of either sign, and doubles one float stands for, at every
// length around the four flows taken at a time.
TEST(FlowSignatures, DoublesBeyondTheRangeAndPrecisionOfSingles) {
  std::mt19937_64 random(41);
  std::lognormal_distribution<double> flow(0.0, 2.0);
  std::uniform_int_distribution<int> pick(0, 9);
  struct Case {
    const char* what;
    std::function<double(int, double)> observed;  // from a pick 0..9 and a random flow
    std::function<double(int, double)> simulated;
  } cases[] = {
      {"beyond the float's range",
       [](int p, double q) { return p == 0   ? q * 1e300
                                    : p == 1 ? q * 1e-300
                                             : q; },
       [](int p, double q) { return p == 2   ? q * 1e50
                                    : p == 3 ? -q * 1e-320
                                             : q; }},
      {"negative beyond the float's range",
       [](int p, double q) { return p < 3   ? -q * 1e200
                                    : p < 5 ? -q * 1e-200
                                            : q; },
       [](int p, double q) { return p < 2 ? q * 1e-45 : q; }},
      {"zeros of either sign", [](int p, double q) { return p == 0   ? -0.0
                                                            : p == 1 ? 0.0
                                                                     : q; },
       [](int p, double q) {
         return p == 0 ? -0.0 : p == 1 ? 0.0 : p == 2 ? -q : q;
       }},
      {"doubles between two floats", [](int p, double) { return 1.0 + p * 1e-12; },
       [](int p, double) { return 1e-6 * (1.0 + (p - 5) * 1e-13); }},
      {"infinities and NaN of either sign",
       [](int p, double q) { return p == 0   ? -INFINITY
                                    : p == 1 ? -NAN
                                             : q; },
       [](int p, double q) { return p == 0   ? INFINITY
                                    : p == 1 ? NAN
                                             : q; }},
  };
  for (const Case& c : cases) {
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 49, 50, 51, 52, 53, 997, 4000}) {
      SCOPED_TRACE(testing::Message() << c.what << ", n " << n);
      std::vector<double> o(n), s(n);
      for (size_t k = 0; k < n; ++k) {
        o[k] = c.observed(pick(random), flow(random));
        s[k] = c.simulated(pick(random), flow(random));
      }
      const FlowSignatures expected = by_full_sort(o, s);
      const FlowSignatures actual = flow_signatures(o, s);
      expect_close(actual, expected);
    }
  }
}

TEST(FlowSignatures, KnownValuesOfASmallSeries) {
  // 50 pairs: the high segment is the one greatest flow of each series, the
  // mid-segment runs from rank 10 to rank 35, the low segment is 15 ranks.
  std::vector<float> o(50), s(50);
  for (size_t k = 0; k < 50; ++k) {
    o[k] = static_cast<float>(k + 1);  // 1 .. 50
    s[k] = 2.0f * static_cast<float>(k + 1);
  }
  const FlowSignatures f = flow_signatures(o, s);
  EXPECT_DOUBLE_EQ(f.fhv, 100.0);  // (100 - 50) / 50
  // Doubling every flow leaves the slope of the log curve as it was.
  EXPECT_NEAR(f.fms, 0.0, 1e-9);
  EXPECT_NEAR(f.flv, 0.0, 1e-9);
}

}  // namespace
}  // namespace vetra

namespace vetra {
namespace {

// A series' signatures by the pass: a sample of every seventeenth pair,
// then the pairs 64 at a time (those at `missing` not counting).
template <typename Value>
std::optional<FlowSignatures> streamed(const std::vector<Value>& observed,
                                       const std::vector<Value>& simulated, int32_t decimals,
                                       SignatureScratch& scratch,
                                       const std::vector<bool>& missing = {}) {
  const auto counts = [&](size_t k) { return missing.empty() || !missing[k]; };
  std::vector<Value> sample_o, sample_s;
  for (size_t k = 0; k < observed.size(); k += StreamedSignatures<Value>::kSampleStep)
    if (counts(k)) sample_o.push_back(observed[k]), sample_s.push_back(simulated[k]);
  StreamedSignatures<Value> pass;
  if (!pass.plan(sample_o, sample_s, decimals, scratch)) return std::nullopt;
  for (size_t from = 0; from < observed.size(); from += 64) {
    const size_t count = std::min<size_t>(64, observed.size() - from);
    uint64_t pairs = 0;
    for (size_t k = 0; k < count; ++k) pairs |= uint64_t{counts(from + k)} << k;
    pass.add(observed.data() + from, simulated.data() + from, pairs, count);
  }
  return pass.finish(scratch);
}

// The pass against the whole series, for doubles and for the singles of
// values of three decimals: the same signatures to rounding wherever it
// gives them (an all-equal low segment spreads by exactly 0 either way), and
// a result where it must give one.
TEST(StreamedSignatures, AgreeWithTheWholeSeries) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> step(0.0, 0.3);
  std::uniform_int_distribution<int> percent(0, 99);
  struct Case {
    const char* what;
    size_t n;
    std::function<double(double level, size_t k)> observed, simulated;  // before the rounding
    bool result;                                                        // the pass must give one
    bool singles;          // the singles of the values stand for them
    bool missing = false;  // a pair in ten does not count
    // Of the result, what rounding may take: flows 1e-6 of themselves apart
    // spread by logarithms of some 1e-6, of which a double holds some ten
    // digits, whichever way they are taken.
    double tolerance = 1e-11;
  } cases[] = {
      {"a hydrograph", 30000, [](double q, size_t) { return q; },
       [&](double q, size_t) { return q * std::exp(0.2 * step(random)); }, true, true},
      {"an hourly record with pairs that do not count", 30000, [](double q, size_t) { return q; },
       [](double q, size_t k) { return q * (1 + 0.1 * std::sin(k * 0.26)); }, true, true, true},
      {"flows independent of each other", 20000,
       [&](double, size_t) { return std::exp(step(random) * 4); },
       [&](double, size_t) { return std::exp(step(random) * 4); }, true, true},
      {"zero observed and simulated flows not above 0", 30000,
       [&](double q, size_t) { return percent(random) < 10 ? 0.0 : q; },
       [&](double q, size_t) { return percent(random) < 15 ? -q : q; }, true, true},
      {"a low segment of one flow", 30000, [](double q, size_t) { return q < 2 ? 0.5 : q; },
       [](double q, size_t) { return q < 2.2 ? 0.5 : q * 1.1; }, true, true},
      {"a low segment almost all of one flow, a few a little above it", 30000,
       [](double q, size_t k) { return k % 100 < 29    ? 0.239
                                       : k % 100 == 29 ? 0.24
                                                       : 1 + q; },
       [](double q, size_t k) { return k % 100 < 28   ? 0.239
                                       : k % 100 < 30 ? 0.241
                                                      : 1 + q; }, true,
       true},
      {"large flows a decimal apart", 30000,
       [](double q, size_t k) { return k % 100 < 29    ? 1000
                                       : k % 100 == 29 ? 1000.001
                                                       : 1001 + q; },
       [](double q, size_t k) { return k % 100 < 28   ? 1000
                                       : k % 100 < 30 ? 1000.002
                                                      : 1001 + q; },
       true, true, false, 1e-9},
      {"a few whole flows: ties everywhere", 30000,
       [&](double, size_t) { return percent(random) % 7 * 1.0; },
       [&](double, size_t) { return percent(random) % 5 + 1.0; }, false, true},
      {"negative observed flows: no logarithm", 30000,
       [](double q, size_t k) { return k % 501 == 0 ? -q : q; }, [](double q, size_t) { return q; },
       true, true},
      {"simulated flows not a number", 30000, [](double q, size_t) { return q; },
       [](double q, size_t k) { return k % 97 == 0 ? NAN : q; }, true, true},
      {"infinite simulated flows at the top", 30000, [](double q, size_t) { return q; },
       [](double q, size_t k) { return k % 211 == 0 ? INFINITY : q; }, true, false},
      {"subnormal flows in the low segment: the whole series instead", 30000,
       [](double q, size_t) { return q < 2 ? 1e-310 : q; }, [](double q, size_t) { return q; },
       false, false},
      {"too few pairs for a sample", 1500, [](double q, size_t) { return q; },
       [](double q, size_t) { return q * 1.2; }, false, true},
  };
  SignatureScratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> o(c.n), s(c.n);
    std::vector<bool> missing(c.n);
    double level = 0;
    const auto three_decimals = [](double v) {
      return std::isfinite(v) && std::fabs(v) < 1e300 && std::fabs(v) > 1e-300
                 ? std::round(v * 1000) / 1000
                 : v;
    };
    for (size_t k = 0; k < c.n; ++k) {
      level = 0.95 * level + step(random);
      const double q = 3 * std::exp(level);
      o[k] = three_decimals(c.observed(q, k));
      s[k] = three_decimals(c.simulated(q, k));
      missing[k] = c.missing && k % 10 == 3;
    }
    std::vector<double> counted_o, counted_s;
    for (size_t k = 0; k < c.n; ++k)
      if (!missing[k]) counted_o.push_back(o[k]), counted_s.push_back(s[k]);
    const FlowSignatures expected = flow_signatures(counted_o, counted_s);
    const std::optional<FlowSignatures> wide = streamed(o, s, 0, scratch, missing);
    EXPECT_TRUE(wide || !c.result);
    if (wide) {
      expect_close(*wide, expected, c.tolerance);
      if (expected.flv == 0) {
        EXPECT_EQ(wide->flv, 0.0);
      }
    }
    if (!c.singles) continue;
    const std::vector<float> of(o.begin(), o.end()), sf(s.begin(), s.end());
    for (size_t k = 0; k < c.n; ++k) {
      ASSERT_TRUE(stands_for(of[k], o[k], 3)) << o[k];
      ASSERT_TRUE(stands_for(sf[k], s[k], 3)) << s[k];
    }
    const std::optional<FlowSignatures> narrow = streamed(of, sf, 3, scratch, missing);
    EXPECT_TRUE(narrow || !c.result);
    if (narrow) {
      expect_close(*narrow, expected, c.tolerance);
      if (expected.flv == 0) {
        EXPECT_EQ(narrow->flv, 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace vetra
