#pragma once
// The sums of a run of pairs that every statistic in double precision is
// finished from: their number, and about two shifts (values near the
// means, the same for every run of pairs that is merged) the sums of
// a = obs - obs_shift, c = sim - sim_shift, their squares and product, and
// of the errors e = sim - obs, e^2 and |e|, and of the relative squared
// errors (e / obs)^2 (with whether some obs is 0, which leaves them
// undefined). Runs of pairs merge by adding.
// Pairs of one value have no spread at all: the first pair's values, and
// whether any other differs from them, are kept beside the sums, so that a
// constant series never shows a rounding's worth of spread about a shift
// that is not its value.

#include <cmath>
#include <cstdint>

namespace vetra {

struct PairMoments {
  int64_t n = 0;
  double obs_shift = 0.0, sim_shift = 0.0;
  double a = 0.0, c = 0.0, aa = 0.0, cc = 0.0, ac = 0.0;  // sums of a, c, a^2, c^2, a c
  double e = 0.0, ee = 0.0, abs_e = 0.0;                  // sums of e, e^2, |e|
  double rel_ee = 0.0;                                    // sum of (e / obs)^2
  bool obs_zero = false;                                  // some obs is 0
  double first_obs = 0.0, first_sim = 0.0;
  bool obs_varies = false, sim_varies = false;

  // Takes one pair, about the shifts.
  void add_pair(double observed, double simulated) {
    if (n == 0) {
      first_obs = observed;
      first_sim = simulated;
    } else {
      obs_varies = obs_varies || observed != first_obs;
      sim_varies = sim_varies || simulated != first_sim;
    }
    const double da = observed - obs_shift, dc = simulated - sim_shift;
    const double de = simulated - observed;
    n += 1;
    a += da;
    c += dc;
    aa += da * da;
    cc += dc * dc;
    ac += da * dc;
    e += de;
    ee += de * de;
    abs_e += std::fabs(de);
    const double relative = de / observed;
    rel_ee += relative * relative;
    obs_zero = obs_zero || observed == 0.0;
  }

  // Takes the pairs of another run, about the same shifts, after these.
  void merge(const PairMoments& other) {
    if (other.n == 0) return;
    if (n == 0) {
      obs_shift = other.obs_shift;
      sim_shift = other.sim_shift;
      first_obs = other.first_obs;
      first_sim = other.first_sim;
      obs_varies = other.obs_varies;
      sim_varies = other.sim_varies;
    } else {
      obs_varies = obs_varies || other.obs_varies || other.first_obs != first_obs;
      sim_varies = sim_varies || other.sim_varies || other.first_sim != first_sim;
    }
    n += other.n;
    a += other.a;
    c += other.c;
    aa += other.aa;
    cc += other.cc;
    ac += other.ac;
    e += other.e;
    ee += other.ee;
    abs_e += other.abs_e;
    rel_ee += other.rel_ee;
    obs_zero = obs_zero || other.obs_zero;
  }
};

}  // namespace vetra
