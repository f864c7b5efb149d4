#pragma once
// The flow-duration signatures (flow_signatures.h, the same definitions) of
// flows in double precision: those of the values as written. The ranks
// needed are found by selection over the flows' bits mapped to their order,
// never a full sort.

#include <cstdint>
#include <span>
#include <vector>

#include "signatures/flow_signatures.h"

namespace vetra {

// What the selection works in; kept between calls so that the signatures of
// many locations allocate nothing after the first.
struct DoubleSignatureScratch {
  std::vector<uint64_t> keys;
  std::vector<double> values;
};

FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated,
                               DoubleSignatureScratch& scratch);
FlowSignatures flow_signatures(std::span<const double> observed, std::span<const double> simulated);

}  // namespace vetra
