#pragma once
// The flow-duration signatures of Yilmaz et al. (2008), which say where on
// the duration curve a simulation errs: the bias of the high-flow segment
// (FHV), of the slope of the mid-segment (FMS) and of the low-flow segment
// (FLV), in percent.
//
// Over a location's n pairs, with the observed flows o and the simulated
// flows s each in descending order (0-based ranks; round() is half to even):
//   fhv = 100 * sum(s[i] - o[i]) / sum(o[i]) over i < round(0.02 n);
// then every s <= 0 and every o = 0 become 1e-6 (before the ordering), and
//   fms = 100 * ((ln s[l] - ln s[u]) - (ln o[l] - ln o[u]))
//             / (ln o[l] - ln o[u] + 1e-6), l = round(0.2 n), u = round(0.7 n);
//   flv = -100 * (S - O) / (O + 1e-6), over the last round(0.3 n) ranks,
//         S = sum(ln s - min ln s) and O = sum(ln o - min ln o) there.
// A segment without ranks gives NaN. The ranks needed are found by
// selection (partitioning around them), never a full sort.

#include <span>

namespace vetra {

struct FlowSignatures {
  double fhv = 0.0;
  double fms = 0.0;
  double flv = 0.0;
};

// The signatures of one location's pairs. Both spans are working copies:
// they are reordered and their flows replaced as above.
FlowSignatures flow_signatures(std::span<double> observed, std::span<double> simulated);

}  // namespace vetra
