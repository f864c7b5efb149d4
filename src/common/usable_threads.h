#pragma once
// How many threads a run's parallel work may use.

#include <cstdint>

namespace vetra {

// The cores this process may run on (its CPU affinity), at most
// VETRA_THREADS when that is a positive integer; at least 1.
// VETRA_THREADS=1 makes every phase of a run sequential.
int32_t usable_threads();

}  // namespace vetra
