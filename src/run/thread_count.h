#pragma once
// How many threads a run may use, decided once as it starts and handed to
// every phase.

#include <cstdint>
#include <optional>

namespace vetra {

// The cores this process may run on (its CPU affinity); at least 1.
int32_t affinity_cores();

// The threads of a run on `cores` cores, given VETRA_THREADS (null when
// unset): `cores`, at most the value of VETRA_THREADS. Nothing when that is
// not a positive integer (decimal digits only, above 0, within 64 bits).
// VETRA_THREADS=1 makes every phase of a run sequential.
std::optional<int32_t> run_threads(const char* VETRA_THREADS, int32_t cores);

}  // namespace vetra
