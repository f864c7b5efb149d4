#pragma once
// Location names from the header line of a series file: a leading column
// (the time stamp's), then an observed and a simulated column per location.
// A location is named by what its two column names share once a marker
// that tells observed from simulated is taken away at either end (Qobs and
// Qsim, obs and sim, _o and _s, in any case), else by its observed column's
// name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vetra {

// The fields of a CSV line, separated by commas (or, in a line without
// commas, by blanks and tabs), a field in double quotes holding commas and
// doubled quotes as they are; blanks about a field left out.
std::vector<std::string> header_fields(std::string_view line);

// Whether a field reads as a number (as a series value would be read).
bool looks_like_number(std::string_view field);

// The names of `locations` locations when `line` is their header: exactly
// 1 + 2 * locations fields, none of them a number. Nothing otherwise.
std::optional<std::vector<std::string>> location_names(std::string_view line, int32_t locations);

// The name a pair of column names gives its location.
std::string pair_name(std::string_view observed, std::string_view simulated);

// The name of a pair only when a marker tells its columns apart as the
// observed one and the simulated one (as pair_name); nothing otherwise.
std::optional<std::string> paired_name(std::string_view observed, std::string_view simulated);

// How the columns of a header line after its first pair up, two by two, as
// an observed column and its simulated one (paired_name).
struct HeaderPairs {
  bool numbers = false;               // a field reads as a number: no header at all
  int32_t pairs = 0;                  // the pairs, when every column is in one
  std::vector<std::string> unpaired;  // else the columns that are not, in order
  bool odd = false;                   // the last column has none after it
};
HeaderPairs header_pairs(std::string_view line);

}  // namespace vetra
