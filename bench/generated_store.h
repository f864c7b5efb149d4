#pragma once
// A series store filled with the flows of a generated run directory, for the
// micro-benchmarks that start from the store rather than from the text.

#include <cstdint>

#include "run_data.h"
#include "store/series_store.h"

namespace run_data {

// Points 1..points of `stations` stations and then `reservoirs` reservoirs.
// `as_printed`: the values the text of the files stands for (what a run
// reads), else the generator's own values rounded to single precision.
inline vetra::SeriesStore generated_store(int32_t stations, int32_t reservoirs, int32_t points,
                                          bool as_printed) {
  vetra::SeriesStore store(stations + reservoirs, points);
  FileSeries flows(1, 1, stations, false);
  FileSeries inflows(1, stations + 1, reservoirs, true);
  auto value = [as_printed](double flow) {
    return static_cast<float>(as_printed ? printed_value(flow) : flow);
  };
  for (int32_t j = 1; j <= points; ++j) {
    flows.next_point();
    inflows.next_point();
    store.JUNK(j) = flows.stamp();
    for (int32_t k = 0; k < stations; ++k) {
      store.ACT(1 + k, j) = value(flows.observed()[k]);
      store.SIM(1 + k, j) = value(flows.simulated()[k]);
    }
    for (int32_t k = 0; k < reservoirs; ++k) {
      store.ACT(stations + 1 + k, j) = value(inflows.observed()[k]);
      store.SIM(stations + 1 + k, j) = value(inflows.simulated()[k]);
    }
  }
  return store;
}

}  // namespace run_data
